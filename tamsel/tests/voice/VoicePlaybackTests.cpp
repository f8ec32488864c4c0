// Voices playing samples and generators: pitch, level, panning, loops, start offsets, delays,
// streamed tails, all measured on the rendered audio.
#include "VoiceFixture.h"

#include <algorithm>
#include <optional>
#include <random>

namespace voice_test
{
namespace
{
double frequencyOf(const Rendered& out, std::size_t begin, std::size_t end)
{
    return dsptest::zeroCrossingFrequency(slice(out.left, begin, end), sampleRate);
}

/// The largest step between neighbouring frames (a click shows as a large step).
float largestStep(std::span<const float> v)
{
    float largest = 0.0f;
    for (std::size_t i = 1; i < v.size(); ++i)
        largest = std::max(largest, std::abs(v[i] - v[i - 1]));
    return largest;
}

struct PitchCase
{
    const char* name;
    OpcodeList opcodes;
    int note;
    uint32_t fileRate;
    double expected;
};

class VoicePitchTest : public VoiceTest, public testing::WithParamInterface<PitchCase>
{
};

TEST_P(VoicePitchTest, PlaysAtTheExpectedFrequency)
{
    const PitchCase& c = GetParam();
    // One second of 440 Hz at the file's rate, key centre A4.
    writeSample("a440.wav", {sineCycles(440.0, c.fileRate, c.fileRate)}, c.fileRate);
    OpcodeList opcodes{{"sample", "a440.wav"}, {"pitch_keycenter", "69"}};
    opcodes.insert(opcodes.end(), c.opcodes.begin(), c.opcodes.end());
    sfz::Layer& layer = makeLayer(opcodes);
    ASSERT_NE(noteOn(layer, c.note), nullptr);
    const Rendered out = render(12000);
    EXPECT_NEAR(frequencyOf(out, 2000, 12000), c.expected, c.expected * 0.002) << c.name;
}

const PitchCase pitchCases[] = {
    {"unison", {}, 69, 48000, 440.0},
    {"octave up by key", {}, 81, 48000, 880.0},
    {"fifth down by key", {}, 62, 48000, 440.0 * std::pow(2.0, -7.0 / 12.0)},
    {"transpose", {{"transpose", "-12"}}, 69, 48000, 220.0},
    {"tune in cents", {{"tune", "100"}}, 69, 48000, 440.0 * std::pow(2.0, 1.0 / 12.0)},
    {"no key tracking", {{"pitch_keytrack", "0"}}, 81, 48000, 440.0},
    {"half key tracking", {{"pitch_keytrack", "50"}}, 81, 48000, 440.0 * std::sqrt(2.0)},
    {"file at 44.1 kHz", {}, 69, 44100, 440.0},
    {"file at 96 kHz", {}, 69, 96000, 440.0},
    {"nearest", {{"sample_quality", "0"}}, 74, 48000, 440.0 * std::pow(2.0, 5.0 / 12.0)},
    {"linear", {{"sample_quality", "1"}}, 74, 48000, 440.0 * std::pow(2.0, 5.0 / 12.0)},
    {"sinc 8", {{"sample_quality", "2"}}, 74, 48000, 440.0 * std::pow(2.0, 5.0 / 12.0)},
    {"sinc 72", {{"sample_quality", "10"}}, 74, 48000, 440.0 * std::pow(2.0, 5.0 / 12.0)},
    {"sine generator", {{"sample", "*sine"}}, 57, 48000, 220.0},
};

INSTANTIATE_TEST_SUITE_P(Cases, VoicePitchTest, testing::ValuesIn(pitchCases), caseName<PitchCase>);

TEST_F(VoiceTest, PitchBendAndTuningMoveThePitch)
{
    writeSample("a440.wav", {sineCycles(440.0, 48000, 48000)});
    sfz::Layer& layer = makeLayer({{"sample", "a440.wav"},
                                   {"pitch_keycenter", "69"},
                                   {"bend_up", "1200"},
                                   {"bend_down", "-1200"}});

    resources.getMidiState().recordPitchBend(0, 1.0f);
    ASSERT_NE(noteOn(layer, 69), nullptr);
    Rendered out = render(12000);
    EXPECT_NEAR(frequencyOf(out, 2000, 12000), 880.0, 2.0);

    manager.reset();
    resources.getMidiState().recordPitchBend(0, -0.5f);
    ASSERT_NE(noteOn(layer, 69), nullptr);
    out = render(12000);
    EXPECT_NEAR(frequencyOf(out, 2000, 12000), 440.0 / std::sqrt(2.0), 1.0);

    // A bend that arrives within the block takes over from its frame on.
    manager.reset();
    resources.getMidiState().recordPitchBend(0, 0.0f);
    ASSERT_NE(noteOn(layer, 69), nullptr);
    resources.getMidiState().recordPitchBend(128, 1.0f);
    out = render(12000);
    const auto unbent = sineCycles(440.0, 48000, 128);
    EXPECT_NEAR(out.left[100], unbent[100], 2e-3);
    EXPECT_NEAR(frequencyOf(out, 2000, 12000), 880.0, 2.0);

    // A 432 Hz reference retunes every key.
    manager.reset();
    resources.getMidiState().recordPitchBend(0, 0.0f);
    resources.getTuning().setTuningFrequency(432.0f);
    ASSERT_NE(noteOn(layer, 69), nullptr);
    out = render(12000);
    EXPECT_NEAR(frequencyOf(out, 2000, 12000), 432.0, 1.0);
}

TEST_F(VoiceTest, VibratoAtEightPointsFollowsTheLargestKernel)
{
    // A moving pitch gives every frame a speed of its own; the 8-point kernel then works out
    // each frame's position alone, and must land where the 72-point one does.
    writeSample("a440.wav", {sineCycles(440.0, 48000, 48000)});
    auto play = [&](const char* quality, const char* depth)
    {
        manager.reset();
        sfz::Layer& layer = makeLayer({{"sample", "a440.wav"},
                                       {"pitch_keycenter", "69"},
                                       {"pitchlfo_depth", depth},
                                       {"pitchlfo_freq", "6"},
                                       {"sample_quality", quality}});
        EXPECT_NE(noteOn(layer, 69), nullptr);
        return render(12000);
    };
    auto largestDifference = [](const Rendered& a, const Rendered& b)
    {
        float worst = 0.0f;
        for (std::size_t i = 200; i < 12000; ++i)
            worst = std::max(worst, std::abs(a.left[i] - b.left[i]));
        return worst;
    };
    const Rendered eight = play("2", "200");
    EXPECT_LT(largestDifference(eight, play("10", "200")), 2e-3f);
    // The vibrato is there: the render leaves the steady tone far behind.
    EXPECT_GT(largestDifference(eight, play("2", "0")), 0.1f);
}

TEST_F(VoiceTest, ShortLoopAtEightPointsFollowsTheLargestKernel)
{
    // A loop of 64 frames: every frame within half a kernel of its end reads taps across the
    // wrap, with weights taken from the interpolation table frame by frame.
    writeSample("loop.wav", {sineCycles(750.0, 48000, 4800)});
    auto play = [&](const char* quality)
    {
        manager.reset();
        sfz::Layer& layer = makeLayer({{"sample", "loop.wav"},
                                       {"pitch_keycenter", "60"},
                                       {"loop_mode", "loop_continuous"},
                                       {"loop_start", "0"},
                                       {"loop_end", "63"},
                                       {"sample_quality", quality}});
        EXPECT_NE(noteOn(layer, 63), nullptr);
        return render(9600);
    };
    const Rendered eight = play("2");
    const Rendered largest = play("10");
    float worst = 0.0f;
    for (std::size_t i = 200; i < 9600; ++i)
        worst = std::max(worst, std::abs(eight.left[i] - largest.left[i]));
    EXPECT_LT(worst, 2e-3f);
    EXPECT_NEAR(frequencyOf(eight, 200, 9600), 750.0 * std::pow(2.0, 3.0 / 12.0), 2.0);
}

struct LevelCase
{
    const char* name;
    OpcodeList opcodes;
    float velocity;
    double expectedDb; ///< relative to the sample's own level, per channel
};

class VoiceLevelTest : public VoiceTest, public testing::WithParamInterface<LevelCase>
{
};

TEST_P(VoiceLevelTest, ScalesTheSample)
{
    const LevelCase& c = GetParam();
    const auto source = sineCycles(480.0, 48000, 48000);
    writeSample("tone.wav", {source});
    OpcodeList opcodes{{"sample", "tone.wav"}, {"pitch_keycenter", "60"}};
    opcodes.insert(opcodes.end(), c.opcodes.begin(), c.opcodes.end());
    sfz::Layer& layer = makeLayer(opcodes);
    ASSERT_NE(noteOn(layer, 60, c.velocity), nullptr);
    const Rendered out = render(9600);
    const double reference = rmsDb(slice(source, 4800, 9600));
    EXPECT_NEAR(rmsDb(slice(out.left, 4800, 9600)) - reference, c.expectedDb, 0.1) << c.name;
}

const LevelCase levelCases[] = {
    {"unity", {}, 1.0f, 0.0},
    {"volume", {{"volume", "-6"}}, 1.0f, -6.0},
    {"group and master volume add", {{"group_volume", "-3"}, {"master_volume", "-3"}}, 1.0f, -6.0},
    {"amplitude", {{"amplitude", "50"}}, 1.0f, -6.02},
    {"velocity squared", {}, 0.5f, -12.04},
    {"no velocity tracking", {{"amp_veltrack", "0"}}, 0.25f, 0.0},
    {"key tracking", {{"amp_keytrack", "-1"}, {"amp_keycenter", "57"}}, 1.0f, -3.0},
    {"key crossfade in, gain curve",
     {{"xfin_lokey", "50"}, {"xfin_hikey", "70"}, {"xf_keycurve", "gain"}},
     1.0f,
     -6.02},
    {"velocity crossfade out, power curve",
     {{"xfout_lovel", "0"}, {"xfout_hivel", "127"}, {"amp_veltrack", "0"}},
     0.5f,
     -3.01},
};

INSTANTIATE_TEST_SUITE_P(Cases, VoiceLevelTest, testing::ValuesIn(levelCases), caseName<LevelCase>);

TEST_F(VoiceTest, PansMonoWithEqualPowerAndNarrowsStereo)
{
    const auto tone = sineCycles(480.0, 48000, 48000);
    writeSample("mono.wav", {tone});
    std::vector<float> inverted(tone.size());
    std::transform(tone.begin(), tone.end(), inverted.begin(), [](float v) { return -v; });
    writeSample("stereo.wav", {tone, inverted});
    const double reference = rmsDb(slice(tone, 4800, 9600));

    sfz::Layer& halfLeft = makeLayer({{"sample", "mono.wav"}, {"pan", "-50"}});
    ASSERT_NE(noteOn(halfLeft, 60), nullptr);
    Rendered out = render(9600);
    const double left = dsptest::rms(slice(out.left, 4800, 9600));
    const double right = dsptest::rms(slice(out.right, 4800, 9600));
    // Equal power: the two sides keep the centre's total power.
    EXPECT_NEAR(dsptest::toDb(std::sqrt(left * left + right * right)) - reference, 3.01, 0.05);
    EXPECT_GT(left, 2.0 * right);

    // Width 0 folds a stereo pair to its mid: opposite channels cancel.
    manager.reset();
    sfz::Layer& narrow = makeLayer({{"sample", "stereo.wav"}, {"width", "0"}});
    ASSERT_NE(noteOn(narrow, 60), nullptr);
    out = render(9600);
    EXPECT_LT(rmsDb(slice(out.left, 4800, 9600)), -100.0);

    // Width 100 keeps both channels as they are.
    manager.reset();
    sfz::Layer& wide = makeLayer({{"sample", "stereo.wav"}});
    ASSERT_NE(noteOn(wide, 60), nullptr);
    out = render(9600);
    EXPECT_NEAR(rmsDb(slice(out.right, 4800, 9600)) - reference, 0.0, 0.05);
    EXPECT_NEAR(out.right[5000], -out.left[5000], 1e-6);
}

class VoiceLoopTest : public VoiceTest, public testing::WithParamInterface<int>
{
};

TEST_P(VoiceLoopTest, LoopsWithoutAClickAtAnyQuality)
{
    // 40 whole cycles of a 480 Hz cosine between frames 1000 and 4999, then silence: a voice
    // that read past the loop's end instead of wrapping to its start would click at the seam.
    std::vector<float> samples(6000, 0.0f);
    for (std::size_t i = 0; i < 5000; ++i)
        samples[i] = 0.5f * static_cast<float>(std::cos(2.0 * std::numbers::pi * 480.0 *
                                                        static_cast<double>(i) / 48000.0));
    writeSample("cycle.wav", {samples});
    sfz::Layer& layer = makeLayer({{"sample", "cycle.wav"},
                                   {"loop_mode", "loop_continuous"},
                                   {"loop_start", "1000"},
                                   {"loop_end", "4999"},
                                   {"sample_quality", std::to_string(GetParam())},
                                   {"pitch_keycenter", "60"}});
    // Played a little sharp so the loop seam falls between frames.
    sfz::Voice* voice = noteOn(layer, 61);
    ASSERT_NE(voice, nullptr);
    const Rendered out = render(48000);
    EXPECT_TRUE(voice->isPlaying());
    // A cosine of amplitude 0.5 at 508.5 Hz moves at most 0.033 per frame; nearest-sample
    // playback, which sometimes skips a source frame, up to 0.063.
    EXPECT_LT(largestStep(slice(out.left, 1000, 48000)), GetParam() == 0 ? 0.07f : 0.04f);
    EXPECT_NEAR(rmsDb(slice(out.left, 24000, 48000)), rmsDb(slice(out.left, 1000, 4000)), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Qualities, VoiceLoopTest, testing::Values(0, 1, 2, 5, 10));

/// (quality, channels)
class VoiceSteadySpeedTest : public VoiceTest,
                             public testing::WithParamInterface<std::pair<int, int>>
{
};

TEST_P(VoiceSteadySpeedTest, SteadyNotesRenderTheSameFramesAsPerFrameSpeeds)
{
    // A steady speed takes the playback's fast runs; a second pitch-bend event of the same
    // value in every block makes the voice work out a speed for each frame instead. Both must
    // give the very same frames, through loop wraps, at low and high transpositions.
    const auto [quality, channels] = GetParam();
    std::minstd_rand random(11);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<std::vector<float>> samples(static_cast<std::size_t>(channels));
    for (auto& channel : samples)
        for (int i = 0; i < 20000; ++i)
            channel.push_back(noise(random));
    writeSample("noise.wav", samples);
    sfz::Layer& layer = makeLayer({{"sample", "noise.wav"},
                                   {"loop_mode", "loop_continuous"},
                                   {"loop_start", "1000"},
                                   {"loop_end", "18999"},
                                   {"tune", "13"},
                                   {"sample_quality", std::to_string(quality)},
                                   {"pitch_keycenter", "60"}});
    for (const int note : {61, 84, 12})
    {
        auto play = [&](bool perFrameSpeeds)
        {
            manager.reset();
            resources.getMidiState().recordPitchBend(0, 0.0f);
            EXPECT_NE(noteOn(layer, note), nullptr);
            Rendered whole;
            for (int block = 0; block < 150; ++block)
            {
                if (perFrameSpeeds)
                    resources.getMidiState().recordPitchBend(100, 0.0f);
                const Rendered out = render(blockSize);
                whole.left.insert(whole.left.end(), out.left.begin(), out.left.end());
                whole.right.insert(whole.right.end(), out.right.begin(), out.right.end());
            }
            return whole;
        };
        const Rendered steady = play(false);
        const Rendered perFrame = play(true);
        EXPECT_GT(rmsDb(slice(steady.left, 1000, steady.left.size())), -20.0) << note;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < steady.left.size(); ++i)
            differing += steady.left[i] != perFrame.left[i] || steady.right[i] != perFrame.right[i];
        EXPECT_EQ(differing, 0u) << "note " << note;
    }
}

INSTANTIATE_TEST_SUITE_P(QualitiesAndChannels, VoiceSteadySpeedTest,
                         testing::Values(std::pair{0, 1}, std::pair{1, 1}, std::pair{1, 2},
                                         std::pair{2, 1}, std::pair{2, 2}, std::pair{4, 2},
                                         std::pair{10, 1}));

TEST_F(VoiceTest, LoopModesDecideWhatANoteOffEnds)
{
    writeSample("cycle.wav", {sineCycles(480.0, 48000, 4800)});
    const OpcodeList loop{{"sample", "cycle.wav"},
                          {"pitch_keycenter", "60"},
                          {"loop_start", "0"},
                          {"loop_end", "3999"}};

    // No loop: the voice ends with the sample, held or not.
    sfz::Voice* voice = noteOn(makeLayer({{"sample", "cycle.wav"}, {"pitch_keycenter", "60"}}), 60);
    ASSERT_NE(voice, nullptr);
    render(4800 + blockSize);
    EXPECT_TRUE(voice->isFree());

    // loop_sustain: loops while held, then plays out to the end of the sample.
    OpcodeList sustain = loop;
    sustain.push_back({"loop_mode", "loop_sustain"});
    sustain.push_back({"ampeg_release", "10"});
    voice = noteOn(makeLayer(sustain), 60);
    ASSERT_NE(voice, nullptr);
    render(20000);
    EXPECT_TRUE(voice->isPlaying());
    noteOff(60);
    render(4800 + 2 * blockSize);
    EXPECT_TRUE(voice->isFree());

    // loop_continuous: loops on through a long release.
    OpcodeList continuous = loop;
    continuous.push_back({"loop_mode", "loop_continuous"});
    continuous.push_back({"ampeg_release", "10"});
    voice = noteOn(makeLayer(continuous), 60);
    ASSERT_NE(voice, nullptr);
    noteOff(60);
    render(20000);
    EXPECT_TRUE(voice->isPlaying());
    manager.reset();

    // one_shot: the note off changes nothing; the sample plays to its end.
    voice = noteOn(makeLayer({{"sample", "cycle.wav"}, {"loop_mode", "one_shot"}}), 60);
    ASSERT_NE(voice, nullptr);
    noteOff(60);
    const Rendered out = render(4000);
    EXPECT_FALSE(voice->isReleased());
    EXPECT_GT(rmsDb(slice(out.left, 3000, 4000)), -12.0);

    // loop_count: two passes through the loop, then on to the end.
    voice = noteOn(makeLayer({{"sample", "cycle.wav"},
                              {"loop_mode", "loop_continuous"},
                              {"loop_start", "0"},
                              {"loop_end", "3999"},
                              {"loop_count", "2"}}),
                   60);
    ASSERT_NE(voice, nullptr);
    render(2 * 4000 + 4800 + 2 * blockSize);
    EXPECT_TRUE(voice->isFree());
}

TEST_F(VoiceTest, OffsetsDelaysAndEndsPlaceTheSample)
{
    // A ramp: frame i holds i / 10000.
    std::vector<float> ramp(10000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 10000.0f;
    writeSample("ramp.wav", {ramp});

    sfz::Layer& layer = makeLayer({{"sample", "ramp.wav"},
                                   {"pitch_keycenter", "60"},
                                   {"offset", "2000"},
                                   {"delay", "0.01"},
                                   {"end", "4999"},
                                   {"sample_quality", "1"}});
    sfz::Voice* voice = noteOn(layer, 60, 1.0f, 100);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->getRemainingDelay(), 100 + 480);
    EXPECT_EQ(voice->getSourcePosition(), 2000);
    const Rendered out = render(5000);
    // Silent until the event's frame plus the region's 10 ms, then the ramp from frame 2000.
    EXPECT_EQ(*std::max_element(out.left.begin(), out.left.begin() + 580), 0.0f);
    EXPECT_NEAR(out.left[580], 0.2f, 1e-6);
    EXPECT_NEAR(out.left[581], 0.2001f, 1e-6);
    // The last frame played is the end frame; then the voice ends.
    EXPECT_NEAR(out.left[580 + 2999], 0.4999f, 1e-6);
    EXPECT_EQ(out.left[580 + 3000], 0.0f);
    EXPECT_TRUE(voice->isFree());
}

TEST_F(VoiceTest, ReadsTheStreamedTailPastTheHead)
{
    // A file four times the head: the voice plays the head, then the streamed rest.
    resources.getFilePool().setPreloadSize(4096);
    std::vector<float> ramp(40000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i + 1) / 40000.0f;
    writeSample("long.wav", {ramp});
    sfz::Layer& layer =
        makeLayer({{"sample", "long.wav"}, {"pitch_keycenter", "60"}, {"sample_quality", "1"}});
    sfz::Voice* voice = noteOn(layer, 60);
    ASSERT_NE(voice, nullptr);
    resources.getFilePool().waitForPendingLoads();
    const Rendered out = render(30000);
    for (std::size_t i : {0u, 4095u, 4096u, 4097u, 20000u, 29999u})
        EXPECT_NEAR(out.left[i], ramp[i], 1e-6) << "frame " << i;
}

TEST_F(VoiceTest, PlaysWhileTheTailStreamsWithoutReadingUnwrittenFrames)
{
    // Rendering starts at once: every frame is either the file's own value or, where the loader
    // has not got that far yet, silence.
    resources.getFilePool().setPreloadSize(1024);
    std::vector<float> ramp(200000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i + 1) / 200000.0f;
    writeSample("long.wav", {ramp, ramp});
    for (int round = 0; round < 3; ++round)
    {
        manager.reset();
        sfz::Layer& layer =
            makeLayer({{"sample", "long.wav"}, {"pitch_keycenter", "60"}, {"sample_quality", "1"}});
        ASSERT_NE(noteOn(layer, 60), nullptr);
        const Rendered out = render(150000);
        for (std::size_t i = 0; i < out.left.size(); ++i)
        {
            if (out.left[i] != 0.0f)
            {
                ASSERT_NEAR(out.left[i], ramp[i], 1e-6) << "frame " << i;
            }
        }
        EXPECT_NEAR(out.left[1000], ramp[1000], 1e-6); // the head plays at once
        // As the engine does before it empties the pool: no voice holds a file any more.
        manager.reset();
        resources.getFilePool().waitForPendingLoads();
        resources.getFilePool().clear();
    }
}

TEST_F(VoiceTest, RefusesRegionsThatCannotPlay)
{
    writeSample("tone.wav", {sineCycles(480.0, 48000, 4800)});
    sfz::Layer& disabled = makeLayer({{"sample", "tone.wav"}, {"end", "0"}});
    sfz::Voice& voice = manager[0];
    EXPECT_FALSE(voice.startVoice(disabled, 0, {sfz::VoiceTrigger::Type::NoteOn, 60, 1.0f}));
    EXPECT_TRUE(voice.toBeCleanedUp());
    voice.reset();
    EXPECT_TRUE(voice.isFree());

    // A sample the pool does not hold: no voice, a line for the log.
    sfz::Layer layer(9, "", resources.getMidiState());
    layer.getRegion().parseOpcode(sfz::Opcode("sample", "missing.wav"));
    EXPECT_FALSE(voice.startVoice(layer, 0, {sfz::VoiceTrigger::Type::NoteOn, 60, 1.0f}));
    EXPECT_EQ(manager.numActiveVoices(), 0);
    voice.reset();

    // A render of an idle voice overwrites the span with silence.
    std::vector<float> left(64, 1.0f), right(64, 1.0f);
    voice.renderBlock(sfz::AudioSpan<float>({left.data(), right.data()}, 64));
    EXPECT_EQ(*std::max_element(left.begin(), left.end()), 0.0f);
    EXPECT_EQ(*std::max_element(right.begin(), right.end()), 0.0f);
}

TEST_F(VoiceTest, RendersSilenceWhenTheBufferPoolHasNothingToLend)
{
    writeSample("tone.wav", {sineCycles(480.0, 48000, 48000)});
    sfz::Voice* voice = noteOn(makeLayer({{"sample", "tone.wav"}}), 60);
    ASSERT_NE(voice, nullptr);
    std::vector<sfz::BufferPool::MonoLoan> held;
    for (std::size_t i = 0; i < sfz::BufferPool::numMonoBuffers; ++i)
        held.push_back(resources.getBufferPool().getBuffer(blockSize));
    std::vector<float> left(blockSize, 1.0f), right(blockSize, 1.0f);
    voice->renderBlock(sfz::AudioSpan<float>({left.data(), right.data()}, blockSize));
    EXPECT_EQ(*std::max_element(left.begin(), left.end()), 0.0f);
    held.clear();
    sfz::drainRealtimeLog();
    const Rendered out = render(blockSize);
    EXPECT_GT(rmsDb(out.left), -20.0);
}
} // namespace
} // namespace voice_test

namespace voice_test
{
namespace
{
TEST_F(VoiceTest, WavetableRegionsPlayTheirFileAsAnOscillator)
{
    // One cycle of a sine, built into the cache as loading builds it.
    const auto cycle = sineCycles(1.0, 2048, 2048, 1.0f);
    ASSERT_NE(resources.getWavetableCache().getOrCreateFileWave(
                  "cycle.wav", [&] { return std::optional<std::vector<float>>(cycle); }),
              nullptr);
    sfz::Layer& layer =
        makeLayer({{"sample", "*sine"}, {"pitch_keycenter", "69"}, {"oscillator_phase", "0"}});
    layer.getRegion().sampleId = std::make_shared<sfz::FileId>("cycle.wav");
    layer.getRegion().oscillator = 1;
    ASSERT_NE(noteOn(layer, 81), nullptr);
    const Rendered out = render(12000);
    EXPECT_NEAR(frequencyOf(out, 2000, 12000), 880.0, 1.0);
    EXPECT_NEAR(rmsDb(slice(out.left, 2000, 12000)), dsptest::toDb(std::sqrt(0.5)), 0.2);

    // A file whose wave was never built gives no voice.
    manager.reset();
    layer.getRegion().sampleId = std::make_shared<sfz::FileId>("other.wav");
    EXPECT_EQ(noteOn(layer, 81), nullptr);
}

TEST_F(VoiceTest, HostileRegionsRenderFiniteAudioWithinTheSample)
{
    writeSample("short.wav", {sineCycles(480.0, 48000, 300), sineCycles(480.0, 48000, 300)});
    const OpcodeList cases[] = {
        {{"offset", "1000000"}},
        {{"end", "100000000"},
         {"loop_mode", "loop_continuous"},
         {"loop_start", "250"},
         {"loop_end", "100"}},
        {{"loop_mode", "loop_continuous"},
         {"loop_start", "0"},
         {"loop_end", "1"},
         {"sample_quality", "10"}},
        {{"loop_mode", "loop_sustain"}, {"loop_start", "299"}, {"loop_end", "299"}},
        {{"transpose", "127"}, {"tune", "9600"}, {"sample_quality", "10"}},
        {{"transpose", "-127"}, {"pitch_keytrack", "1200"}},
        {{"delay", "100"}, {"delay_random", "100"}},
        {{"fil_type", "hpf_6p"},
         {"cutoff", "100000"},
         {"resonance", "96"},
         {"fil_keytrack", "1200"}},
        {{"volume", "48"},
         {"amp_veltrack", "-100"},
         {"pan", "-100"},
         {"width", "-100"},
         {"position", "100"}},
        {{"offset_random", "100000"}, {"count", "3"}},
        {{"pitcheg_depth", "12000"},
         {"pitcheg_attack", "0.001"},
         {"amplfo_depth", "10"},
         {"amplfo_freq", "100"}},
    };
    for (const OpcodeList& extra : cases)
    {
        manager.reset();
        OpcodeList opcodes{{"sample", "short.wav"}};
        opcodes.insert(opcodes.end(), extra.begin(), extra.end());
        sfz::Voice* voice = noteOn(makeLayer(opcodes), 127, 1.0f);
        if (voice == nullptr)
            continue;
        noteOff(127, 100);
        const Rendered out = render(4096);
        for (std::size_t i = 0; i < out.left.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]))
                << opcodes[1].first << " frame " << i;
            ASSERT_LT(std::abs(out.left[i]), 1000.0f) << opcodes[1].first;
        }
    }
}

TEST_F(VoiceTest, SwitchVelocityPreviousTakesTheLastNoteVelocity)
{
    writeSample("tone.wav", {sineCycles(480.0, 48000, 4800)});
    sfz::Layer& layer = makeLayer({{"sample", "tone.wav"}, {"sw_vel", "previous"}});
    resources.getMidiState().recordNoteOn(0, 50, 0.25f);
    sfz::Voice* voice = noteOn(layer, 60, 0.9f);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->getTriggerEvent().value, 0.25f);
}
} // namespace
} // namespace voice_test
