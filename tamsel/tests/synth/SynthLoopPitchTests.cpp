// A sustained note on a loop of one period of a 480 Hz tone, loaded from an SFZ file with its WAV
// sample: the loop plays at the tone's pitch whether the SFZ names the loop (its last frame) or
// the WAV file's 'smpl' chunk does. A loop one frame off would play 17 cents out.
#include "SynthTestSupport.h"

#include "test_support/LoopedTone.h"

#include <vector>

namespace synth_loop_pitch_tests
{
constexpr int sampleRate = 48000;
constexpr int blockSize = 256;

TEST(SynthLoopPitch, SustainedNotesOnAShortLoopPlayInTune)
{
    const test_support::LoopedTone tone;
    for (const auto& c : test_support::sfzLoopCases(tone))
    {
        SCOPED_TRACE(c.name);
        synth_test::TempDir dir;
        tone.writeWav(dir.path("tone.wav"), c.fileLoop);
        sfz::Synth synth;
        synth.setSampleRate(static_cast<float>(sampleRate));
        synth.setSamplesPerBlock(blockSize);
        synth.setVolume(0.0f);
        // Offline rendering: every block waits for the sample data its voices stream.
        (void)synth_test::captureLog([&] { synth.enableFreewheeling(); });
        ASSERT_TRUE(synth.loadSfzString(dir.path("instrument.sfz"), c.region));
        synth.noteOn(0, 60, 1.0f);
        std::vector<float> left;
        std::vector<float> l(blockSize);
        std::vector<float> r(blockSize);
        for (int rendered = 0; rendered < sampleRate * 6 / 10; rendered += blockSize)
        {
            synth.renderBlock(sfz::AudioSpan<float>({l.data(), r.data()}, blockSize));
            left.insert(left.end(), l.begin(), l.end());
        }
        // From 0.2 s on the note has played 0.1 s of loop alone: 190 periods of it are measured.
        const double hz =
            test_support::risingCrossingFrequency(left, 9600, left.size(), double(sampleRate));
        EXPECT_NEAR(test_support::centsFrom(hz, tone.hz), 0.0, 1.0) << hz << " Hz";
    }
}
} // namespace synth_loop_pitch_tests
