// The voice's sample generators: increments from pitch, the automatic-oversampling test, the loop
// rule, the start offset and marker refresh; and voices rendered through the engine, measured
// for pitch and level with the sinc kernels over float and 16-bit samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "../engine/render_test_support.h"
#include "dsp/StaticTables.h"
#include "modulation/ModulationShared.h"
#include "nxa/basic_blocks/dsp/ProcessorFeatures.h"
#include "voice/GeneratorIncrement.h"
#include "voice/SampleGenerators.h"

using namespace klvn;
using modulation::shared::fourCharCode;

namespace voice_generators_test
{
constexpr std::int64_t unity{1 << 24};

TEST(VoiceGenerators, IncrementFollowsThePitchAndTheSampleRate)
{
    dsp::pitchTables.initialize();
    struct Row
    {
        double semitones;
        double sampleRate;
        double outputRate;
        double expected; // increment / 2^24
    };
    // Between the fine table's rows too: at the first row's edge, across the last pair and
    // below the root, where both rows' weights count.
    const std::array<Row, 11> rows{{
        {0.0, 48000, 48000, 1.0},
        {0.00004, 48000, 48000, std::exp2(0.00004 / 12.0)},
        {0.9999, 48000, 48000, std::exp2(0.9999 / 12.0)},
        {-3.2373, 44100, 48000, std::exp2(-3.2373 / 12.0) * 44100.0 / 48000.0},
        {12.0, 48000, 48000, 2.0},
        {-12.0, 48000, 48000, 0.5},
        {7.0, 48000, 48000, 1.4983071},
        {0.5, 48000, 48000, 1.0293022},
        {0.0, 44100, 48000, 0.91875},
        {0.0, 48000, 96000, 0.5},
        {-300.0, 48000, 48000, std::exp2(-256.0 / 12.0)}, // saturates about 256 semitones down
    }};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.semitones);
        const auto inc = voice::generatorIncrement(r.semitones, r.sampleRate, 1.0 / r.outputRate);
        // Within float table precision, and the increment's whole units at the bottom.
        EXPECT_NEAR(static_cast<double>(inc) / unity, r.expected,
                    std::max(r.expected * 2e-6, 1.0 / unity));
    }
    EXPECT_EQ(voice::generatorIncrement(0.0, 48000, 1.0 / 48000), unity) << "exactly 2^24 at root";
    const auto up = voice::generatorIncrement(400.0, 48000, 1.0 / 48000);
    EXPECT_GT(up, 0);
    EXPECT_NEAR(static_cast<double>(up) / unity, std::exp2(256.0 / 12.0), 2e3);
}

TEST(VoiceGenerators, TheRoundingFormGivesThePlainIncrementBitForBit)
{
    // A processor with AVX2 plays the rounding form: it must give the plain form's increment
    // for every pitch, or the same notes would sound different on another processor.
    if (!nxa::basic_blocks::dsp::processorHasAvx2())
        GTEST_SKIP() << "no AVX2";
    dsp::pitchTables.initialize();
    std::vector<double> pitches;
    // Whole semitones and the fine table's row edges (just below, at and just above each
    // thousandth, the last pair's rows among them), the clamps' ends and beyond, and a spread of
    // arbitrary pitches.
    for (int s = -260; s <= 260; ++s)
        for (const double fraction :
             {0.0, 0.001, 0.0015, 0.4995, 0.998, 0.9985, 0.999, 0.99949, 0.9995, 0.9999})
            for (const double nudge : {-1e-12, 0.0, 1e-12})
                pitches.push_back(s + fraction + nudge);
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (int k = 0; k < 20000; ++k)
    {
        state = state * 6364136223846793005u + 1442695040888963407u;
        pitches.push_back(static_cast<double>(state >> 11) * 0x1p-53 * 540.0 - 270.0);
    }
    for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0})
        for (const double p : pitches)
            ASSERT_EQ(voice::generatorIncrementThroughRounding(p, rate, 1.0 / 48000),
                      voice::incrementThroughPitchTables<false>(p, rate, 1.0 / 48000))
                << "pitch " << p << " at " << rate;
}

TEST(VoiceGenerators, AutomaticOversamplingFromAboutASemitoneAndANoteUpExceptForHolds)
{
    dsp::pitchTables.initialize();
    const auto oneUp = voice::generatorIncrement(1.0, 48000, 1.0 / 48000);
    const auto twoUp = voice::generatorIncrement(2.0, 48000, 1.0 / 48000);
    for (int type : {0, 1, 4})
    {
        EXPECT_FALSE(voice::generatorWantsOversampling(oneUp, type));
        EXPECT_TRUE(voice::generatorWantsOversampling(twoUp, type));
        EXPECT_TRUE(voice::generatorWantsOversampling(-twoUp, type));
    }
    EXPECT_FALSE(voice::generatorWantsOversampling(twoUp, dsp::interpolationAntiAliasedHold));
    EXPECT_FALSE(voice::generatorWantsOversampling(twoUp, dsp::interpolationHold));
}

TEST(VoiceGenerators, ASampleGatedEnvelopeOnlyKeepsCountedLoops)
{
    voice::GeneratorVariant v;
    v.loopActive = true;
    for (int mode : {0, 1, 2})
    {
        v.loopMode = mode;
        EXPECT_TRUE(voice::generatorLoopEngaged(v, false));
        EXPECT_EQ(voice::generatorLoopEngaged(v, true), mode == 2) << mode;
    }
    v.loopActive = false;
    EXPECT_FALSE(voice::generatorLoopEngaged(v, false));
}

struct FloatSample
{
    std::vector<float> store;
    voice::SampleFrames frames;
    explicit FloatSample(int n) : store(static_cast<std::size_t>(n) + 16, 0.25f)
    {
        frames.floatData[0] = store.data() + 8;
        frames.channels = 1;
        frames.frameCount = n;
    }
};

TEST(VoiceGenerators, StartOffsetMovesForwardFromTheStartAndBackFromTheEnd)
{
    FloatSample s(1000);
    voice::GeneratorVariant v;
    v.startSample = 100;
    v.endSample = 900;
    for (bool reverse : {false, true})
    {
        v.playReverse = reverse;
        voice::SampleGenerator g;
        ASSERT_TRUE(voice::startSampleGenerator(g, s.frames, v, false, unity, 16));
        voice::applyGeneratorStartOffset(g, 0.5f);
        EXPECT_EQ(g.playhead.position, reverse ? 400 : 600);
        voice::applyGeneratorStartOffset(g, 1.f);
        EXPECT_EQ(g.playhead.position, reverse ? 100 : 900) << "held inside the play region";
    }
}

TEST(VoiceGenerators, MarkersAreClampedAtStartAndRefreshSkipsAChangedSample)
{
    FloatSample s(64);
    voice::GeneratorVariant v;
    v.startSample = -5;
    v.endSample = 5000; // a file that got shorter since the markers were set
    v.startLoop = 40;
    v.endLoop = 9000;
    v.loopActive = true;
    voice::SampleGenerator g;
    ASSERT_TRUE(voice::startSampleGenerator(g, s.frames, v, true, unity, 16));
    EXPECT_EQ(g.playhead.playStart, 0);
    EXPECT_EQ(g.playhead.playEnd, 64);
    EXPECT_EQ(g.playhead.loopStart, 40);
    EXPECT_EQ(g.playhead.loopEnd, 64);

    std::array<float, 32> l{}, r{};
    voice::SampleGenerator same = g;
    voice::runSampleGenerator(g, l.data(), r.data(), 16, true);
    EXPECT_EQ(r[5], l[5]) << "a one-channel sample reaches both sides";
    std::array<float, 32> l2{}, r2{};
    r2.fill(7.f);
    voice::runSampleGenerator(same, l2.data(), r2.data(), 16, true, false);
    EXPECT_EQ(l2, l);
    EXPECT_EQ(r2[0], 7.f) << "a voice that keeps its signal mono reads only the left side";
    v.endLoop = 50;
    voice::refreshSampleGenerator(g, v, 65);
    EXPECT_EQ(g.playhead.loopEnd, 64) << "another frame count: the sample changed";
    voice::refreshSampleGenerator(g, v, 64);
    EXPECT_EQ(g.playhead.loopEnd, 50);
}

// A sine of `hz` at its own `rate`, as float or 16-bit frames.
std::shared_ptr<sample::Sample> sineSample(double hz, std::uint32_t rate, bool int16,
                                           double seconds = 1.0)
{
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    auto s = std::make_shared<sample::Sample>();
    s->frameCount = frames;
    s->channels = 2;
    s->sampleRate = rate;
    s->displayName = "generated";
    for (int c = 0; c < 2; ++c)
    {
        if (int16)
            s->allocateInt16Channel(c, frames);
        else
            s->allocateFloatChannel(c, frames);
        for (std::uint32_t i = 0; i < frames; ++i)
        {
            const double v = 0.5 * std::sin(2.0 * std::numbers::pi * hz * i / rate);
            if (int16)
                s->getInt16ChannelData(c)[i] = static_cast<std::int16_t>(std::lround(v * 32767));
            else
                s->getFloatChannelData(c)[i] = static_cast<float>(v);
        }
    }
    return s;
}

TEST(VoiceGenerators, AVoicePlaysAtItsMeasuredPitchAndLevelThroughTheSincKernels)
{
    struct Case
    {
        bool int16;
        std::uint32_t sampleRate;
        std::int16_t key;
        bool reverse;
    };
    const std::array<Case, 8> cases{{
        {false, 48000, 60, false},
        {true, 48000, 60, false},
        {false, 44100, 60, false},
        {true, 44100, 67, false},
        {false, 48000, 72, false},
        {true, 48000, 53, false},
        {false, 96000, 60, false},
        {true, 48000, 64, true},
    }};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << (c.int16 ? "int16" : "float") << " at " << c.sampleRate
                                          << " key " << c.key << (c.reverse ? " reverse" : ""));
        test::RenderRig rig;
        auto& zone = rig.addZone(0, sineSample(1000.0, c.sampleRate, c.int16));
        zone.variantData.variants[0].interpolationType = dsp::interpolationSinc;
        zone.variantData.variants[0].playReverse = c.reverse;
        ASSERT_NE(rig.play(zone, c.key), nullptr);
        std::vector<float> left, right;
        rig.render(400, &left, &right);
        // A 1 kHz sine at its own rate sounds at 1 kHz x 2^((key - 60) / 12) whatever that rate.
        const double hz = 1000.0 * std::exp2((c.key - 60) / 12.0);
        EXPECT_NEAR(test::frequencyOf(left, 512), hz, hz * 5e-4);
        EXPECT_NEAR(test::rms(left, 512), 0.35355, 0.0035);
        EXPECT_NEAR(test::rms(right, 512), 0.35355, 0.0035);
    }
}

TEST(VoiceGenerators, AutomaticOversamplingKeepsATonePushedPastNyquistFromAliasing)
{
    // A 20 kHz sine an octave up is 40 kHz: at the engine rate it folds back to 8 kHz at full
    // level; rendered at twice the rate and decimated it is filtered out. "Auto" does so for
    // notes well above the sample's rate, never for the hold interpolations or small steps up.
    struct Case
    {
        std::int16_t oversample; // the group's mode: 0 off, 1 auto, 2 on
        int interpolation;
        std::int16_t key;
        bool generatorsOversampled;
        bool aliases;
    };
    const std::array<Case, 6> cases{{
        {1, dsp::interpolationLinear, 72, true, false},
        {1, dsp::interpolationSinc, 72, true, false},
        {2, dsp::interpolationLinear, 72, true, false},
        {0, dsp::interpolationLinear, 72, false, true},
        {1, dsp::interpolationHold, 72, false, true},
        {1, dsp::interpolationLinear, 61, false, false},
    }};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "mode " << c.oversample << " interpolation "
                                          << c.interpolation << " key " << c.key);
        test::RenderRig rig;
        auto& zone = rig.addZone(0, sineSample(20000.0, 48000, false), c.oversample);
        zone.variantData.variants[0].interpolationType = c.interpolation;
        auto* v = rig.play(zone, c.key);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->generatorOversampled, c.generatorsOversampled);
        std::vector<float> left;
        rig.render(300, &left);
        const double level = test::rms(left, 1024);
        if (c.key == 61)
            continue; // 21.2 kHz: below Nyquist, no alias to measure
        if (c.aliases)
            EXPECT_GT(level, 0.35355 * 0.5) << "the folded tone";
        else
            EXPECT_LT(level, 0.35355 * 1e-3) << "the tone above Nyquist is filtered (-60 dB)";
    }
}

TEST(VoiceGenerators, SincKeepsHighFrequenciesWhereLinearInterpolationDullsThem)
{
    // A 9 kHz sine played a fifth up sounds at 13.5 kHz: the sinc passes it at its level,
    // linear interpolation loses several per cent.
    double sincLevel{0.0}, linearLevel{0.0};
    for (int type : {dsp::interpolationSinc, dsp::interpolationLinear})
    {
        test::RenderRig rig;
        auto& zone = rig.addZone(0, sineSample(9000.0, 48000, false));
        zone.variantData.variants[0].interpolationType = type;
        ASSERT_NE(rig.play(zone, 67), nullptr);
        std::vector<float> left;
        rig.render(300, &left);
        EXPECT_NEAR(test::frequencyOf(left, 512), 9000.0 * 1.4983071, 13.5);
        (type == dsp::interpolationSinc ? sincLevel : linearLevel) = test::rms(left, 512);
    }
    EXPECT_NEAR(sincLevel, 0.35355, 0.0035);
    EXPECT_LT(linearLevel, 0.35355 * 0.95);
}

TEST(VoiceGenerators, LoopsHoldTheVoicePastTheSampleEndUnlessTheEnvelopeFollowsTheSample)
{
    // A 0.25 s sample of whole 1 kHz periods, looped over all of it: two seconds later it still
    // plays at its pitch; with a sample-gated envelope the loop is not engaged and the voice ends.
    for (bool sampleGated : {false, true})
    {
        SCOPED_TRACE(sampleGated ? "sample-gated" : "gated");
        test::RenderRig rig;
        auto& zone = rig.addZone(0, sineSample(1000.0, 48000, false, 0.25));
        auto& v = zone.variantData.variants[0];
        v.loopActive = true;
        v.loopMode = 0;
        if (sampleGated)
            zone.egStorage[0].gateMode = modulation::modulators::AdsrStorage::GateMode::SampleGated;
        auto* voice = rig.play(zone, 60);
        ASSERT_NE(voice, nullptr);
        std::vector<float> left;
        rig.render(6000, &left); // 2 s
        if (sampleGated)
        {
            EXPECT_FALSE(voice->isVoiceAssigned);
            continue;
        }
        EXPECT_TRUE(voice->isVoiceAssigned);
        const std::vector<float> tail(left.end() - 4800, left.end());
        EXPECT_NEAR(test::frequencyOf(tail), 1000.0, 1.0);
        EXPECT_NEAR(test::rms(tail), 0.35355, 0.0035);
    }
}

TEST(VoiceGenerators, PositionSourcesFollowTheSampleAndACountedLoop)
{
    // 4,800 frames with a counted loop over the second half, three passes in all. The voice
    // works its position sources out for the rows that read them: a row at depth 0 on the
    // pitch offset reads the play-region position as its source or as its via.
    for (const bool via : {false, true})
    {
        SCOPED_TRACE(via ? "read as a via" : "read as a source");
        test::RenderRig rig;
        auto& zone = rig.addZone(0, test::makeDC(0.5f, 1, 4800));
        auto& v = zone.variantData.variants[0];
        v.loopActive = true;
        v.loopMode = 2;
        v.loopCountWhenCounted = 3;
        v.startLoop = 2400;
        v.endLoop = 4800;
        auto& row = zone.routingTable.routes[0];
        const modulation::shared::SourceIdentifier position{fourCharCode("zvsr"),
                                                            fourCharCode("sppc"), 0};
        const modulation::shared::SourceIdentifier velocity{fourCharCode("zmid"),
                                                            fourCharCode("velo"), 0};
        row.source = via ? velocity : position;
        if (via)
            row.sourceVia = position;
        row.target = {fourCharCode("zmap"), fourCharCode("ptof"), 0};
        row.depth = 0.f;
        auto* voice = rig.play(zone, 60);
        ASSERT_NE(voice, nullptr);
        const auto& rs = voice->renderState;
        rig.render(100); // 1,600 frames: before the loop
        EXPECT_NEAR(rs.samplePositionSource, 1600.f / 4800.f, 1e-4f);
        EXPECT_EQ(rs.inLoopSource, 0.f);
        EXPECT_EQ(rs.loopProgressSource, 0.f);
        rig.render(200); // 4,800 frames: at the loop end, no pass completed yet
        EXPECT_EQ(rs.inLoopSource, 1.f);
        EXPECT_NEAR(rs.loopPositionSource, 1.f, 1e-3f);
        EXPECT_EQ(rs.loopProgressSource, 0.f);
        rig.render(100); // the wrap to 2,401, then 1,599 frames on: one pass of three completed
        EXPECT_NEAR(rs.loopProgressSource, 1.f / 3.f, 1e-6f);
        EXPECT_NEAR(rs.loopPositionSource, 1600.f / 2400.f, 1e-4f);
    }
}

TEST(VoiceGenerators, OneMissingSampleInAUnisonNoteSilencesTheNote)
{
    test::RenderRig rig;
    auto& zone = rig.addZone(0, sineSample(1000.0, 48000, false));
    zone.variantData.variantPlaybackMode = 4;
    zone.variantData.variants[1] = zone.variantData.variants[0];
    zone.samplePointers[1] = std::make_shared<sample::Sample>();
    zone.samplePointers[1]->isMissing = true;
    auto* voice = rig.play(zone, 60);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->renderState.generatorCount, 0);
}
} // namespace voice_generators_test
