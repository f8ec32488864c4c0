// What a group's routing rows tell the editor about their targets: the bound member's
// description, its stored value and its tempo-sync flag, and the rows sent with them.
#include <gtest/gtest.h>

#include "selection/GroupTargetDescriptions.h"
#include "selection_test_support.h"

using namespace klvn;
using namespace klvn::test;
using modulation::shared::fourCharCode;
using modulation::shared::TargetIdentifier;

namespace
{
TargetIdentifier target(const char* gid, const char* tid, std::uint32_t index = 0)
{
    return {fourCharCode(gid), fourCharCode(tid), index};
}
} // namespace

TEST_F(SelectionFixture, GroupTargetsAreDescribedByTheMembersTheyBind)
{
    auto& g = group(2);
    g.outputInfo.amplitude = 0.7f;
    g.modulatorStorage[1].rate = 2.5f;
    g.modulatorStorage[1].temposync = true;
    g.modulatorStorage[1].curveLfoStorage.deform = -0.25f;
    g.egStorage[3].sustain = 0.4f;
    g.egStorage[3].tsync = true;
    g.processorStorage[0].floatParams[1] = 3.f;
    g.processorDescription.writable()[0].numFloatParams = 2;
    g.processorDescription.writable()[0].floatControlDescriptions[1].name = "Resonance";

    const selection::GroupTargetDescriptions d(e(), g);
    struct Case
    {
        TargetIdentifier id;
        float base;
        const char* name;
        bool ts;
    };
    for (const auto& c : {Case{target("gout", "ampl"), 0.7f, "Volume", false},
                          Case{target("glfo", "rate", 1), 2.5f, "Rate", true},
                          Case{target("glfo", "cdfn", 1), -0.25f, "Deform", false},
                          Case{target("glfo", "rtrg", 1), 0.f, "Retrigger", false},
                          Case{target("genv", "sust", 3), 0.4f, "Sustain", false},
                          Case{target("genv", "atck", 3), g.egStorage[3].attack, "Attack", true},
                          Case{target("gprc", "fp 1", 0), 3.f, "Resonance", false}})
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(d.knowsTarget(c.id));
        EXPECT_FLOAT_EQ(d.targetBaseValue(c.id), c.base);
        EXPECT_EQ(d.targetMetadata(c.id).name, c.name);
        EXPECT_EQ(d.targetFeatureFlags(c.id).ts, c.ts);
    }
    EXPECT_FALSE(d.knowsTarget(target("gelf", "dpth", 3))) << "row depths are the rows' own";
    EXPECT_FALSE(d.knowsTarget(target("genv", "sust", 7)));
    EXPECT_FALSE(d.knowsTarget(target("zmap", "ampl")));
}

TEST_F(SelectionFixture, TheLeadGroupsRowsGoOutAnnotatedAndStayUnannotated)
{
    select({}, {{0, 2, -1}}, {}, {0, 2, -1});
    auto& row = group(2).routingTable.routes[0];
    row.source =
        modulation::shared::SourceIdentifier{fourCharCode("grlf"), fourCharCode("outp"), 0};
    row.target = target("gout", "pan ");
    sm().sendLeadGroupData(e(), 0, 2);
    const auto tables = client.withId(13);
    ASSERT_EQ(tables.size(), 1u);
    const auto& first = tables[0].object.at("routes").get_array().at(0);
    ASSERT_TRUE(first.find("extraPayload") != nullptr);
    EXPECT_EQ(client.withId(12).size(), 1u);
    EXPECT_FALSE(row.extraPayload.has_value());
}
