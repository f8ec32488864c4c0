// Edits of a zone's mapping floats (message 24) while a note sounds, heard on the rendered
// output: the level, the pan and the pitch move to their new values over the zone's value lag
// instead of stepping at the block the edit reaches.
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

// A held note on one zone over `sound`, with message 24 setting the float at `offset` of the
// zone's mapping record to `target` once `before` blocks have played; then `after` blocks.
Rendered renderAnEdit(std::shared_ptr<sample::Sample> sound, std::size_t offset, float target,
                      int before, int after)
{
    test::RenderRig rig;
    auto& zone = rig.addZone(0, std::move(sound));
    auto& sm = *rig.e.selectionManager;
    sm.selectedPart = 0;
    sm.leadZone[0] = {0, 0, 0};
    sm.selectedZones[0] = {{0, 0, 0}};
    EXPECT_NE(rig.play(zone, 60), nullptr);
    Rendered out;
    rig.render(before, &out.left, &out.right);
    {
        std::lock_guard guard(rig.e.engineMutex);
        messaging::client::dispatchClientMessage(
            test::envelope(test::ClientId::UpdateZoneMappingFloatValue,
                           value::array({static_cast<std::int64_t>(offset), target})),
            rig.e, *rig.e.messageController);
    }
    rig.render(after, &out.left, &out.right);
    return out;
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
} // namespace
