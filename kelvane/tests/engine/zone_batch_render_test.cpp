// A group's zones end in their order whether their voices run their filters in batches or alone:
// zones of one voice and of several, with and without a filter, whose voices wait for a batch
// that fills in another zone, and zones whose only voice does not wait but follows zones that
// do. Batched and alone, every sample of the group's output must be the same.
#include <gtest/gtest.h>

#include <vector>

#include "render_test_support.h"

using namespace klvn;

namespace zone_batch_render_test
{
constexpr std::int32_t fastSvf{1};

struct SplitZone
{
    std::int16_t low, high;
    bool filtered;
};

// Five zones of one group over the keyboard (a filtered zone of two keys, a filtered one of one,
// one without a filter, a filtered one of three keys and a filtered one of one), every key struck
// together, held until the voices hold steady, then released one after another, with the filter
// batches on or off. Left and right in turn.
std::vector<float> renderSplitZones(std::int16_t oversample, bool batches)
{
    return test::renderBothChannels(
        batches,
        [&](test::RenderRig& rig, std::vector<float>& left, std::vector<float>& right)
        {
            const SplitZone split[]{
                {0, 47, true}, {48, 53, true}, {54, 59, false}, {60, 71, true}, {72, 127, true}};
            engine::Group* group{nullptr};
            std::vector<engine::Zone*> zones;
            for (const auto& s : split)
            {
                auto& zone = group ? test::addHeldSineTo(rig, *group, 1)
                                   : test::addHeldSine(rig, 1, oversample);
                group = zone.parentGroup;
                zones.push_back(&zone);
                zone.mapping.keyboardRange = {s.low, s.high, 0, 0};
                if (s.filtered)
                {
                    zone.setProcessorType(0, fastSvf);
                    zone.processorStorage[0].floatParams[0] = -10.f;
                    zone.processorStorage[0].floatParams[2] = 0.5f;
                }
            }
            rig.e.markTreeChanged();
            const std::int16_t keys[]{40, 50, 56, 62, 66, 69, 76, 44};
            for (const auto key : keys)
                rig.e.noteOn(0, 0, key, -1, 0.8, 0.f);
            rig.render(1, &left, &right);
            const std::int32_t voicesPerZone[]{2, 1, 1, 3, 1};
            for (std::size_t k = 0; k < zones.size(); ++k)
                EXPECT_EQ(zones[k]->activeVoiceCount, voicesPerZone[k]) << "zone " << k;
            rig.render(300, &left, &right);
            for (const auto key : keys)
            {
                rig.e.noteOff(0, 0, key, -1, 0.0);
                rig.render(30, &left, &right);
            }
            rig.render(200, &left, &right);
        });
}

TEST(ZoneBatchRender, ZonesOfOneAndSeveralVoicesSoundAsWithEachVoiceAlone)
{
    // Oversampling 1 lets the voices above the root key render at twice the rate and decimate
    // on their own (those of the zone of three keys and the last one's): with a batch at hand
    // a block, full or steady, pauses before its decimation until a second such block comes,
    // across the zones' ends, and one left paused ends when the batch runs.
    for (const std::int16_t oversample : {std::int16_t{0}, std::int16_t{2}, std::int16_t{1}})
    {
        SCOPED_TRACE(::testing::Message() << "oversample " << oversample);
        const auto alone = renderSplitZones(oversample, false);
        const auto batched = renderSplitZones(oversample, true);
        ASSERT_GT(test::rms(alone), 1e-3);
        EXPECT_TRUE(alone == batched);
    }
}
} // namespace zone_batch_render_test
