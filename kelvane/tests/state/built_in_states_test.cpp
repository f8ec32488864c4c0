// The built-in states: which parts play on which channels, the names they give, the synthesizer
// state's zone, selection and modulation row, the synthesizer playing at the keys' pitches with
// its envelope opening the filter, and names that are not built in.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../engine/sample_load_test_support.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "dsp/processor/ProcessorRegistry.h"
#include "engine/Zone.h"
#include "modulation/ModulationShared.h"
#include "patch_io/PatchIO.h"
#include "selection/SelectionManager.h"
#include "json/EngineState.h"
#include "json_records/StreamContext.h"

namespace klvn::test
{
namespace
{
using namespace klvn::test::loading;

std::string saved(LoadRig& rig)
{
    json::ScopedStreamReason reason(json::StreamReason::DAW);
    return json::streamEngineState(rig.e, false);
}

TEST(BuiltInStates, TheSamplerStatesSetPartsChannelsAndNames)
{
    for (const bool multi : {false, true})
    {
        SCOPED_TRACE(multi);
        LoadRig rig;
        rig.call(
            [&]
            {
                rig.part(3).addGroup(std::make_unique<engine::Group>());
                EXPECT_TRUE(patch_io::initFromResourceBundle(rig.e, multi ? "InitSamplerMulti.dat"
                                                                          : "InitSampler.dat"));
            });
        for (int p = 0; p < 16; ++p)
        {
            EXPECT_EQ(rig.part(p).configuration.active, multi || p == 0) << p;
            EXPECT_EQ(rig.part(p).configuration.channel, p);
            EXPECT_TRUE(rig.part(p).groups.empty());
            EXPECT_STREQ(rig.part(p).names.name.data(), "Default Part");
        }
        EXPECT_EQ(rig.e.selectionManager->multiName, multi ? "Init 16 Part" : "Init");
        EXPECT_EQ(rig.e.audioPauseCount.load(), 0);
    }
}

TEST(BuiltInStates, TheSynthStateHoldsItsGeneratorAndFilterZone)
{
    LoadRig rig;
    rig.call([&] { EXPECT_TRUE(patch_io::initFromResourceBundle(rig.e, "InitSynth.dat")); });
    EXPECT_EQ(rig.e.selectionManager->multiName, "Init Synth");
    EXPECT_STREQ(rig.part(0).names.name.data(), "Synth");
    ASSERT_NE(rig.e.zoneAt(0, 0, 0), nullptr);
    const auto& zone = rig.zone(0, 0, 0);
    EXPECT_EQ(zone.mapping.rootKey, 66);
    EXPECT_EQ(zone.processorStorage[0].type,
              dsp::processor::fromProcessorStreamingName("osc-ebwf"));
    EXPECT_EQ(zone.processorStorage[1].type,
              dsp::processor::fromProcessorStreamingName("filt-cytomic"));
    EXPECT_FLOAT_EQ(zone.processorStorage[1].floatParams[0], -9.950418f);
    EXPECT_FLOAT_EQ(zone.processorStorage[0].mix, 0.5f);
}

TEST(BuiltInStates, TheSynthStateSelectsItsZoneAndRoutesTheSecondEnvelopeToTheCutoff)
{
    LoadRig rig;
    rig.call([&] { EXPECT_TRUE(patch_io::initFromResourceBundle(rig.e, "InitSynth.dat")); });
    const auto& s = *rig.e.selectionManager;
    EXPECT_EQ(s.selectedPart, 0);
    EXPECT_EQ(s.leadZone[0], (engine::ZoneAddress{0, 0, 0}));
    EXPECT_TRUE(s.selectedZones[0].contains(engine::ZoneAddress{0, 0, 0}));
    EXPECT_TRUE(s.selectedGroups[0].contains(engine::ZoneAddress{0, 0, -1}));
    EXPECT_EQ(rig.e.otherTabSelections.size(), 9u);
    EXPECT_EQ(rig.e.otherTabSelections.at("multi.pgz"), "zone");

    using modulation::shared::fourCharCode;
    const auto& row = rig.zone(0, 0, 0).routingTable.routes[0];
    EXPECT_TRUE(row.active);
    ASSERT_TRUE(row.source && row.target);
    EXPECT_EQ(*row.source, (modulation::shared::SourceIdentifier{fourCharCode("zneg"),
                                                                 fourCharCode("eg2 "), 0}));
    EXPECT_EQ(*row.target, (modulation::shared::TargetIdentifier{fourCharCode("proc"),
                                                                 fourCharCode("fp 0"), 1}));
    EXPECT_FLOAT_EQ(row.depth, 0.2810281f);
    EXPECT_FALSE(row.sourceVia || row.curve);
}

// RMS of the first difference over the RMS: rises with the share of high partials.
double brightness(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double d{0.0};
    double e{0.0};
    for (std::size_t i = from + 1; i < to; ++i)
    {
        d += (x[i] - x[i - 1]) * static_cast<double>(x[i] - x[i - 1]);
        e += x[i] * static_cast<double>(x[i]);
    }
    return e > 0.0 ? std::sqrt(d / e) : 0.0;
}

// The fundamental from the autocorrelation: the shortest lag whose correlation comes within 5% of
// the best one (a saw's partials make zero crossings unreliable), refined by a parabola.
double periodPitch(const std::vector<float>& x, std::size_t from, std::size_t length)
{
    const auto correlation = [&](std::size_t lag)
    {
        double s{0.0};
        for (std::size_t i = from; i < from + length; ++i)
            s += static_cast<double>(x[i]) * x[i + lag];
        return s;
    };
    std::vector<double> r(1001, 0.0);
    double best{0.0};
    for (std::size_t lag = 20; lag <= 1000; ++lag)
        best = std::max(best, r[lag] = correlation(lag));
    for (std::size_t lag = 21; lag < 1000; ++lag)
        if (r[lag] >= 0.95 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
        {
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            const double shift = a - 2.0 * b + c != 0.0 ? 0.5 * (a - c) / (a - 2.0 * b + c) : 0.0;
            return 48000.0 / (static_cast<double>(lag) + shift);
        }
    return 0.0;
}

struct SynthTake
{
    std::vector<float> held;     // 0.6 s from the note-on
    std::vector<float> released; // 1 s from the note-off
};

SynthTake playSynth(std::int16_t key, bool withRow = true)
{
    LoadRig rig;
    rig.call([&] { EXPECT_TRUE(patch_io::initFromResourceBundle(rig.e, "InitSynth.dat")); });
    if (!withRow)
        rig.zone(0, 0, 0).routingTable.routes[0].active = false;
    SynthTake take;
    rig.e.noteOn(0, 0, key, -1, 1.0, 0.f);
    rig.render(48000 * 6 / 10 / engine::blockSize, &take.held);
    rig.e.noteOff(0, 0, key, -1, 0.0);
    rig.render(48000 / engine::blockSize, &take.released);
    return take;
}

TEST(BuiltInStates, TheSynthStatePlaysTheKeysPitchAndItsEnvelopeOpensTheFilter)
{
    std::vector<double> pitches;
    for (const std::int16_t key : {57, 69, 81})
    {
        SCOPED_TRACE(key);
        const auto take = playSynth(key);
        ASSERT_TRUE(allFinite(take.held));
        const double level = rms(take.held, 2400);
        EXPECT_GT(level, 0.02);
        EXPECT_LT(peakOf(take.held.data(), static_cast<int>(take.held.size())), 4.f);
        const double expected = 440.0 * std::pow(2.0, (key - 69) / 12.0);
        // In tune with the key: the note's pitch in some octave (the octave is the generator's).
        const double pitch = periodPitch(take.held, 4800, 9600);
        ASSERT_GT(pitch, 20.0);
        const double octaves = std::log2(pitch / expected);
        EXPECT_NEAR(octaves, std::round(octaves), 0.01) << pitch;
        pitches.push_back(pitch);
        // The release ends the note.
        const std::vector<float> tail(take.released.end() - 4800, take.released.end());
        EXPECT_LT(rms(tail), level * 1e-3);
    }
    // Twelve keys up is one octave up.
    EXPECT_NEAR(pitches[1] / pitches[0], 2.0, 0.01);
    EXPECT_NEAR(pitches[2] / pitches[1], 2.0, 0.01);
    // The second envelope decays to nothing, closing the filter it had opened: the start is
    // brighter than the end, and brighter than the same note without the modulation row.
    const auto routed = playSynth(57);
    const auto plain = playSynth(57, false);
    const double start = brightness(routed.held, 480, 4800);
    EXPECT_GT(start, brightness(routed.held, 24000, 28800) * 1.5);
    EXPECT_GT(start, brightness(plain.held, 480, 4800) * 1.5);
}

TEST(BuiltInStates, ANameThatIsNotBuiltInChangesNothing)
{
    LoadRig rig;
    const auto before = saved(rig);
    rig.call([&] { EXPECT_FALSE(patch_io::initFromResourceBundle(rig.e, "initsampler.dat")); });
    EXPECT_EQ(saved(rig), before);
}
} // namespace
} // namespace klvn::test
