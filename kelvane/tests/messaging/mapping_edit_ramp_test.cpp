// Float edits of a held note's zone mapping (message 24) and of its sounding group's output
// (message 44), heard on the rendered output: the level, the pan and the pitch move to their new
// values over the zone's value lag or the group's edit ramp instead of stepping at the block the
// edit reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "../engine/render_test_support.h"
#include "messaging_test_support.h"
#include "protocol/MappingRanges.h"

namespace
{
using namespace klvn;
using tao::json::value;

struct Rendered
{
    std::vector<float> left, right;
};

struct Edit
{
    int atBlock;
    test::ClientId id;
    value payload;
};

// A held note on one zone (selected, with its group) over `sound`; each edit is dispatched once
// its block is reached, and `blocks` blocks are rendered in all.
Rendered renderEdits(std::shared_ptr<sample::Sample> sound, const std::vector<Edit>& edits,
                     int blocks)
{
    test::RenderRig rig;
    auto& zone = rig.addZone(0, std::move(sound));
    auto& sm = *rig.e.selectionManager;
    sm.selectedPart = 0;
    sm.leadZone[0] = {0, 0, 0};
    sm.selectedZones[0] = {{0, 0, 0}};
    sm.leadGroup[0] = {0, 0, -1};
    sm.selectedGroups[0] = {{0, 0, -1}};
    EXPECT_NE(rig.play(zone, 60), nullptr);
    Rendered out;
    int rendered = 0;
    for (const auto& edit : edits)
    {
        rig.render(edit.atBlock - rendered, &out.left, &out.right);
        rendered = edit.atBlock;
        std::lock_guard guard(rig.e.engineMutex);
        messaging::client::dispatchClientMessage(test::envelope(edit.id, edit.payload), rig.e,
                                                 *rig.e.messageController);
    }
    rig.render(blocks - rendered, &out.left, &out.right);
    return out;
}

// Message 24 setting the float at `offset` of the zone's mapping record to `target` once
// `before` blocks have played; then `after` blocks.
Rendered renderAnEdit(std::shared_ptr<sample::Sample> sound, std::size_t offset, float target,
                      int before, int after)
{
    return renderEdits(std::move(sound),
                       {{before, test::ClientId::UpdateZoneMappingFloatValue,
                         value::array({static_cast<std::int64_t>(offset), target})}},
                       before + after);
}

float largestJump(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float jump{0.f};
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i)
        jump = std::max(jump, std::fabs(x[i] - x[i - 1]));
    return jump;
}

TEST(MappingEditRamp, LevelAndPanOfAHeldNoteGlideToTheirNewValues)
{
    using Mapping = engine::ZoneMappingData;
    const struct
    {
        const char* what;
        std::size_t offset;
        float target;
        bool rightChannel;
        // The largest step between two frames, as a share of the whole change of level: a
        // step taken at once spans the change within a block or less.
        float largestShare;
    } cases[] = {
        {"amplitude -12 dB", offsetof(Mapping, amplitude), -12.f, false, 1.f / 40.f},
        {"pan hard right, left side", offsetof(Mapping, pan), 1.f, false, 1.f / 8.f},
        {"pan hard left, right side", offsetof(Mapping, pan), -1.f, true, 1.f / 8.f},
    };
    const int before = 40, after = 60;
    const std::size_t edit = static_cast<std::size_t>(before) * engine::blockSize;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto r =
            renderAnEdit(test::makeDC(0.5f, 1, 48000), c.offset, c.target, before, after);
        const auto& x = c.rightChannel ? r.right : r.left;
        const float was = x[edit - 1];
        const float now = x.back();
        ASSERT_GT(std::fabs(was - now), 0.1f) << "the edit changes the level";
        EXPECT_EQ(largestJump(x, edit - 64, edit), 0.f) << "steady before the edit";
        EXPECT_LE(largestJump(x, edit - 1, x.size()), c.largestShare * std::fabs(was - now));
        // The glide lasts the lag's 25 blocks at 48 kHz, then holds the new level.
        const std::size_t settled = edit + 27 * engine::blockSize;
        EXPECT_GT(std::fabs(x[edit + 10 * engine::blockSize] - now), 0.1f * std::fabs(was - now));
        EXPECT_NEAR(x[settled], now, 1e-4f);
    }
}

TEST(MappingEditRamp, PitchOfAHeldNoteGlidesToTheNewOffset)
{
    const double hz = 2400.0;
    const int before = 40, after = 60;
    const auto r =
        renderAnEdit(test::makeSine(hz, 0.5f, 1), offsetof(engine::ZoneMappingData, pitchOffset),
                     12.f, before, after);
    const std::size_t edit = static_cast<std::size_t>(before) * engine::blockSize;
    const auto semitonesIn = [&](std::size_t from, std::size_t count)
    {
        const std::vector<float> window(r.left.begin() + static_cast<std::ptrdiff_t>(from),
                                        r.left.begin() + static_cast<std::ptrdiff_t>(from + count));
        return 12.0 * std::log2(test::frequencyOf(window) / hz);
    };
    EXPECT_NEAR(semitonesIn(edit - 256, 256), 0.0, 0.2) << "the old pitch";
    // The six blocks after the edit still sound near the old pitch, an octave below the new.
    EXPECT_LT(semitonesIn(edit, 96), 4.0);
    EXPECT_NEAR(semitonesIn(edit + 30 * engine::blockSize, 256), 12.0, 0.2) << "the new pitch";
}

// Message 44 setting the group's level or pan while its note sounds: the group's ramp carries
// the member there over 20 blocks. A second edit of the same member during
// the glide goes on from the value reached, and an undo right after an edit puts the old value
// back for good.
TEST(GroupEditRamp, LevelAndPanOfASoundingGroupGlideToTheirNewValues)
{
    using Output = engine::Group::GroupOutputInfo;
    using test::ClientId;
    const auto at = [](std::size_t offset, float v) {
        return value::array({static_cast<std::int64_t>(offset), v});
    };
    const int before = 40, blocks = 100;
    const std::size_t edit = static_cast<std::size_t>(before) * engine::blockSize;
    const struct
    {
        const char* what;
        std::vector<Edit> edits;
        bool rightChannel;
        // The whole change of the first edit and where the level lands, as shares of the level
        // before the edits; the largest step between two frames, as a share of that change.
        float change, lands, largestShare;
    } cases[] = {
        {"level 0.5 (cubed)",
         {{before, ClientId::UpdateGroupOutputFloatValue, at(offsetof(Output, amplitude), 0.5f)}},
         false,
         0.875f,
         0.125f,
         1.f / 40.f},
        {"level 0.5, then 0.7 halfway",
         {{before, ClientId::UpdateGroupOutputFloatValue, at(offsetof(Output, amplitude), 0.5f)},
          {before + 10, ClientId::UpdateGroupOutputFloatValue,
           at(offsetof(Output, amplitude), 0.7f)}},
         false,
         0.875f,
         0.343f,
         1.f / 40.f},
        {"pan hard right, left side",
         {{before, ClientId::UpdateGroupOutputFloatValue, at(offsetof(Output, pan), 1.f)}},
         false,
         1.f,
         0.f,
         1.f / 8.f},
        {"pan hard left, right side",
         {{before, ClientId::UpdateGroupOutputFloatValue, at(offsetof(Output, pan), -1.f)}},
         true,
         1.f,
         0.f,
         1.f / 8.f},
        {"level 0.5, undone at once",
         {{before, ClientId::UpdateGroupOutputFloatValue, at(offsetof(Output, amplitude), 0.5f)},
          {before + 2, ClientId::Undo, value(true)}},
         false,
         0.875f,
         1.f,
         1.f / 40.f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto r = renderEdits(test::makeDC(0.5f, 1, 48000), c.edits, blocks);
        const auto& x = c.rightChannel ? r.right : r.left;
        const float was = x[edit - 1];
        const float now = x.back();
        ASSERT_GT(std::fabs(was), 0.1f);
        EXPECT_NEAR(now, c.lands * was, 1e-4f);
        EXPECT_EQ(largestJump(x, edit - 64, edit), 0.f) << "steady before the edit";
        // A step taken at once would span the whole change within one block.
        const float change = c.change * std::fabs(was);
        EXPECT_LE(largestJump(x, edit - 1, x.size()), c.largestShare * change);
        if (c.edits.size() == 1)
        {
            EXPECT_GT(std::fabs(x[edit + 10 * engine::blockSize] - now), 0.2f * change)
                << "still on its way after half the ramp";
            EXPECT_NEAR(x[edit + 22 * engine::blockSize], now, 1e-4f) << "there after 20 blocks";
        }
    }
}
} // namespace
