// A mono voice whose zone pans it (the mapping pan) through one linear filter runs the filter
// mono and takes the pan after it. It must sound as with the pan ahead of the filter, which a
// row on the pan keeps (a pan a row drives may move, and a moving pan ahead of a filter is heard
// through the filter's memory): within -120 dBFS, batched and alone, oversampled or not, with
// the notes released. A filter that is not linear, and an output pan beside the mapping pan,
// keep the pan ahead: there both renders are the same sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../engine/render_test_support.h"
#include "modulation/ModulationShared.h"

using namespace klvn;
using modulation::shared::fourCharCode;

namespace mapping_pan_past_filter_test
{
constexpr std::int32_t fastSvf{1};
constexpr std::int32_t vintageLadder{13};

struct Setting
{
    const char* name;
    std::int32_t filterType;
    float mappingPan;
    float outputPan;
    /// Whether the pan may move past the filter (the renders then differ by rounding only).
    bool movesPastFilter;
};

// Three held notes of the looped mono sine through a resonant lowpass, the zone panned as `s`,
// then released; `rowOnPan`: a controller row (depth 0) drives the mapping pan. Left and right
// in turn.
std::vector<float> renderPannedNotes(const Setting& s, std::int16_t oversample, bool batches,
                                     bool rowOnPan)
{
    return test::renderBothChannels(
        batches,
        [&](test::RenderRig& rig, std::vector<float>& left, std::vector<float>& right)
        {
            auto& zone = test::addHeldSine(rig, 1, oversample);
            zone.mapping.keyboardRange = {0, 127, 0, 0};
            zone.mapping.pan = s.mappingPan;
            zone.outputInfo.pan = s.outputPan;
            zone.setProcessorType(0, s.filterType);
            auto& filter = zone.processorStorage[0];
            filter.floatParams[0] = -10.f;
            filter.floatParams[2] = 0.7f;
            if (rowOnPan)
            {
                auto& r = zone.routingTable.routes[0];
                r.source = {fourCharCode("zncc"), fourCharCode("m1cc"), 7};
                r.target = {fourCharCode("zmap"), fourCharCode("pan "), 0};
                r.depth = 0.f;
            }
            zone.onRoutingChanged();
            rig.e.markTreeChanged();
            for (const int key : {48, 60, 67})
                rig.e.noteOn(0, 0, static_cast<std::int16_t>(key), -1, 0.8, 0.f);
            rig.render(200, &left, &right);
            for (const int key : {48, 60, 67})
                rig.e.noteOff(0, 0, static_cast<std::int16_t>(key), -1, 0.0);
            rig.render(100, &left, &right);
        });
}

double peakDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double peak{0.0};
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        peak = std::max(peak, static_cast<double>(std::fabs(a[i] - b[i])));
    return peak;
}

TEST(MappingPanPastFilter, APannedMonoVoiceSoundsAsWithThePanAheadOfTheFilter)
{
    const Setting settings[]{
        {"left, linear filter", fastSvf, -0.6f, 0.f, true},
        {"hard right, linear filter", fastSvf, 1.f, 0.f, true},
        {"left, a filter that is not linear", vintageLadder, -0.6f, 0.f, false},
        {"left, the output panned too", fastSvf, -0.6f, 0.3f, false},
    };
    for (const std::int16_t oversample : {std::int16_t{0}, std::int16_t{2}})
        for (const bool batches : {false, true})
            for (const auto& s : settings)
            {
                SCOPED_TRACE(::testing::Message() << s.name << ", oversample " << oversample
                                                  << (batches ? ", batched" : ", alone"));
                const auto ahead = renderPannedNotes(s, oversample, batches, true);
                const auto after = renderPannedNotes(s, oversample, batches, false);
                ASSERT_EQ(ahead.size(), after.size());
                ASSERT_GT(test::rms(ahead), 1e-3);
                if (!s.movesPastFilter)
                {
                    EXPECT_TRUE(ahead == after);
                    continue;
                }
                // Not the same path (the rounding differs), yet the same signal: a gain ahead of
                // the filter and after it round apart, which the filter's low cutoff raises to
                // about 1e-6 of the peak here (a wrong gain or pan would differ by far more).
                EXPECT_FALSE(ahead == after);
                const double peak = peakDifference(ahead, std::vector<float>(ahead.size()));
                EXPECT_LT(peakDifference(ahead, after), 1e-5 * peak) << "peak " << peak;
                // The pan still places the voice: its louder side is the one it leans to.
                const std::vector<float> l(after.begin(), after.begin() + after.size() / 2);
                const std::vector<float> r(after.begin() + after.size() / 2, after.end());
                EXPECT_EQ(test::rms(l) > test::rms(r), s.mappingPan < 0.f);
            }
}
} // namespace mapping_pan_past_filter_test
