// The identity counters start at 1 in a process: a program of its own, so that nothing built by
// other tests moves them first.
#include <gtest/gtest.h>

#include "../engine/engine_test_support.h"
#include "engine/Patch.h"

using namespace klvn;

namespace
{
std::vector<std::int32_t> partIndices(const engine::Engine& e)
{
    std::vector<std::int32_t> out;
    for (const auto& p : e.patch->parts)
        out.push_back(p->id.index);
    return out;
}

TEST(FirstIdentities, TheFirstEnginesOfAProcessNumberFromOne)
{
    test::SandboxedEngine first;
    EXPECT_EQ(first.engine->patch->id, (ObjectID{1, ObjectID::patchKind}));
    EXPECT_EQ(partIndices(*first.engine),
              (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));

    test::SandboxedEngine second;
    EXPECT_EQ(second.engine->patch->id, (ObjectID{2, ObjectID::patchKind}));
    EXPECT_EQ(partIndices(*second.engine),
              (std::vector<std::int32_t>{17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                         32}));

    engine::Group group;
    engine::Zone zone;
    EXPECT_EQ(group.id, (ObjectID{1, ObjectID::groupKind}));
    EXPECT_EQ(group.name, "Group::1");
    EXPECT_EQ(zone.id, (ObjectID{1, ObjectID::zoneKind}));
}
} // namespace
