// The group's own modulators measured on rendered audio: a group LFO on the group's level gives
// a tremolo of the set rate and depth, a group envelope on the level or on a processor parameter
// rises over its set time (at either oversampling setting), a group phasor on the level moves it
// by the phasor's value, and none of it allocates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "../engine/render_test_support.h"
#include "../support/audio_allocation_scope.h"
#include "dsp/processor/Processor.h"
#include "dsp/processor/ProcessorStorage.h"
#include "engine/GroupMatrixIds.h"

using namespace klvn;
namespace proc = klvn::dsp::processor;
namespace ids = klvn::engine::group_matrix_ids;
using Shape = modulation::ModulatorStorage::ModulatorShape;

namespace
{
// Multiplies the block by its first float parameter.
class ScaleProcessor : public proc::Processor
{
  public:
    explicit ScaleProcessor(const proc::ProcessorFactoryArgs& a)
    {
        setupProcessor(scaleType, a.pool, *a.storage, a.floats, a.ints, false);
        floatParamCount = 1;
        floatParamMetadata[0] = floatParamMetadata[0].withBounds(0.f, 16.f);
    }
    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float) override
    {
        for (int i = 0; i < 32; ++i)
        {
            outL[i] = inL[i] * floatValues[0];
            outR[i] = inR[i] * floatValues[0];
        }
    }
    static constexpr proc::ProcessorType scaleType{1};
};

struct ScaleTypeScope
{
    ScaleTypeScope() { proc::registerProcessorType<ScaleProcessor>(ScaleProcessor::scaleType); }
    ~ScaleTypeScope() { proc::setProcessorFactory(ScaleProcessor::scaleType, nullptr); }
};

constexpr double rate{48000.0};
constexpr double dryRms{0.25 / std::numbers::sqrt2};
constexpr std::size_t window{48}; // one cycle of the 1 kHz test tone

// A part-0 group with one zone over a stereo 1 kHz sine of amplitude 0.25.
struct ModRig
{
    explicit ModRig(std::int16_t oversample)
        : zone(rig.addZone(0, test::makeSine(1000.0, 0.25f, 2), oversample)),
          group(*zone.parentGroup)
    {
        group.outputInfo.oversample = oversample;
    }
    void route(int row, modulation::shared::SourceIdentifier source,
               modulation::shared::TargetIdentifier target, float depth)
    {
        auto& r = group.routingTable.routes[static_cast<std::size_t>(row)];
        r.source = source;
        r.target = target;
        r.depth = depth;
    }
    /// The left output's level relative to the dry tone, one value per tone cycle.
    std::vector<double> playLevels(int blocks)
    {
        group.rebuildModulation();
        std::vector<double> levels;
        if (!rig.play(zone))
            return levels;
        std::vector<float> l;
        rig.render(blocks, &l);
        for (std::size_t w = 0; w + window <= l.size(); w += window)
        {
            double s{0.0};
            for (std::size_t i = w; i < w + window; ++i)
                s += static_cast<double>(l[i]) * l[i];
            levels.push_back(std::sqrt(s / window) / dryRms);
        }
        return levels;
    }
    test::RenderRig rig;
    engine::Zone& zone;
    engine::Group& group;
};

// Seconds at which `levels` first reaches `value`, interpolated between windows.
double timeOfRise(const std::vector<double>& levels, double value)
{
    for (std::size_t i = 1; i < levels.size(); ++i)
        if (levels[i - 1] < value && levels[i] >= value)
        {
            const double f = (value - levels[i - 1]) / (levels[i] - levels[i - 1]);
            return (static_cast<double>(i - 1) + f + 0.5) * window / rate;
        }
    return -1.0;
}
} // namespace

TEST(GroupModulators, AGroupLfoOnTheLevelGivesATremoloOfItsRateAndDepth)
{
    // A sine LFO at 2^3 = 8 Hz adds +-0.2 to the level, applied cubed: the tone swings between
    // 0.8^3 and 1.2^3 of its dry level, 8 times a second, oversampled or not.
    for (const std::int16_t oversample : {0, 2})
    {
        SCOPED_TRACE(::testing::Message() << "oversample " << oversample);
        ModRig g(oversample);
        auto& lfo = g.group.modulatorStorage[0];
        lfo.modulatorShape = Shape::lsine;
        lfo.rate = 3.f;
        g.route(0, ids::lfoOutput(0), ids::amplitude(), 0.2f);
        const auto levels = g.playLevels(3000); // one second
        ASSERT_FALSE(levels.empty());

        const std::vector<double> settled(levels.begin() + 50, levels.end());
        EXPECT_NEAR(*std::max_element(settled.begin(), settled.end()), 1.728, 0.01);
        EXPECT_NEAR(*std::min_element(settled.begin(), settled.end()), 0.512, 0.01);

        // Rises through the dry level, interpolated, give the tremolo's period.
        std::vector<double> rises;
        for (std::size_t i = 1; i < levels.size(); ++i)
            if (levels[i - 1] < 1.0 && levels[i] >= 1.0)
                rises.push_back(static_cast<double>(i - 1) +
                                (1.0 - levels[i - 1]) / (levels[i] - levels[i - 1]));
        ASSERT_GE(rises.size(), 6u);
        const double periodSeconds =
            (rises.back() - rises.front()) / static_cast<double>(rises.size() - 1) * window / rate;
        EXPECT_NEAR(1.0 / periodSeconds, 8.0, 0.05);
    }
}

TEST(GroupModulators, AGroupPhasorOnTheLevelMovesItByThePhasorsValue)
{
    // With the song position at rest a phasor of one cycle a beat holds its phase: 0.5 adds
    // 0.4 * 0.5 to the level, applied cubed (1.2^3); a phasor no row reads leaves it dry.
    struct Case
    {
        bool routed;
        double level;
    };
    for (const auto& c : {Case{true, 1.728}, Case{false, 1.0}})
    {
        SCOPED_TRACE(c.routed ? "routed" : "not routed");
        ModRig g(0);
        g.group.miscSourceStorage.phasors[0].phase = 0.5f;
        if (c.routed)
            g.route(0, ids::phasor(0), ids::amplitude(), 0.4f);
        const auto levels = g.playLevels(300); // 100 ms
        ASSERT_FALSE(levels.empty());
        EXPECT_NEAR(levels.back(), c.level, 0.01);
    }
}

TEST(GroupModulators, AGroupEnvelopeRisesOverItsAttackTime)
{
    ScaleTypeScope types;
    // An attack of 0.5 lasts 2 * 12501^0.5 - 2 ms; a linear attack is halfway at half of it.
    const double attackSeconds = (2.0 * std::sqrt(12501.0) - 2.0) / 1000.0;
    struct Case
    {
        std::string what;
        bool onProcessor; // else on the group's level
        std::int16_t oversample;
    };
    const Case cases[] = {
        {"level", false, 0},
        {"level, oversampled", false, 2},
        {"processor gain", true, 0},
        {"processor gain, oversampled", true, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ModRig g(c.oversample);
        auto& eg = g.group.egStorage[1];
        eg.attack = 0.5f;
        eg.sustain = 1.f;
        // The level is applied cubed; the scale processor passes its gain straight on.
        double half{0.5 * 0.5 * 0.5}, nine{0.9 * 0.9 * 0.9};
        if (c.onProcessor)
        {
            g.group.setProcessorType(0, ScaleProcessor::scaleType);
            auto& st = g.group.processorStorage[0];
            st.mix = 1.f;
            st.floatParams[0] = 0.f;
            // The row spans the gain's range 0..16: 1/16 brings the full envelope to gain 1.
            g.route(3, ids::envelope(1), ids::processorFloat(0, 0), 1.f / 16.f);
            half = 0.5;
            nine = 0.9;
        }
        else
        {
            g.group.outputInfo.amplitude = 0.f;
            g.route(3, ids::envelope(1), ids::amplitude(), 1.f);
        }
        const auto levels = g.playLevels(1200); // 400 ms
        ASSERT_FALSE(levels.empty());
        EXPECT_NEAR(timeOfRise(levels, half), 0.5 * attackSeconds, 0.003);
        EXPECT_NEAR(timeOfRise(levels, nine), 0.9 * attackSeconds, 0.003);
        EXPECT_NEAR(levels.back(), 1.0, 0.01); // held at the sustain level
    }
}

TEST(GroupModulators, RunningEveryKindOfGroupModulatorAllocatesNothing)
{
    ScaleTypeScope types;
    ModRig g(2);
    g.group.setProcessorType(0, ScaleProcessor::scaleType);
    g.group.processorStorage[0].mix = 1.f;
    g.group.processorStorage[0].floatParams[0] = 1.f;
    const Shape shapes[4]{Shape::lsine, Shape::step, Shape::lenv, Shape::lnoise};
    for (int k = 0; k < 4; ++k)
    {
        g.group.modulatorStorage[static_cast<std::size_t>(k)].modulatorShape = shapes[k];
        g.route(k, ids::lfoOutput(static_cast<std::uint32_t>(k)), ids::pan(), 0.1f);
    }
    g.group.modulatorStorage[3].triggerMode = modulation::ModulatorStorage::TriggerMode::Release;
    g.route(4, ids::envelope(0), ids::processorFloat(0, 0), 0.5f);
    g.route(5, ids::follower(0), ids::amplitude(), -0.2f);
    g.route(6, ids::phasor(0), ids::pan(), 0.1f);
    g.group.rebuildModulation();
    ASSERT_NE(g.rig.play(g.zone), nullptr);
    g.rig.render(50);
    {
        test::AudioScope audio;
        const int before = test::audioAllocations.load();
        for (int i = 0; i < 4; ++i)
        {
            g.rig.e.noteOn(0, 0, static_cast<std::int16_t>(60 + i), -1, 0.8, 0.f);
            g.rig.render(30);
            g.rig.e.noteOff(0, 0, static_cast<std::int16_t>(60 + i), -1, 0.f);
        }
        g.rig.render(400);
        EXPECT_EQ(test::audioAllocations.load() - before, 0);
    }
}
