// The engine's audio-thread work allocates nothing: notes, pedals, controllers, bend and
// aftertouch, voice stealing, release regions, effect buses and the block render. The global
// allocation functions of this test program count the test thread's allocations while armed.
#include "SynthTestSupport.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "../support/AllocationCountingOperators.h"

namespace
{
// Each round sends every kind of event, renders, lifts everything and renders on. Round 0 runs
// uncounted; rounds 1 to 3 repeat it with shifted keys while allocations are counted.
TEST(SynthRealtime, EventsAndRendersAllocateNothing)
{
    synth_test::TempDir dir;
    dir.write("tone.wav", audio_test::wav16(1, 48000, audio_test::sine16(48000, 1, 375.0, 48000)));
    sfz::Synth synth;
    synth.setSampleRate(48000.0f);
    synth.setSamplesPerBlock(256);
    synth.setNumVoices(8);
    ASSERT_TRUE(synth.loadSfzString(
        dir.path("instrument.sfz"),
        "<effect> bus=fx1 type=gain gain=-6 fx1tomain=50\n"
        "<global> sample=tone.wav loop_mode=loop_continuous loop_start=0 loop_end=47999 "
        "ampeg_release=0.05 effect1=30\n"
        "<group> lokey=36 hikey=84 group=1 polyphony=6\n<region>\n"
        "<region> trigger=release loop_mode=one_shot volume=-12\n"
        "<region> key=-1 on_locc20=64 on_hicc20=127 loop_mode=one_shot\n"
        "<region> key=90 volume_oncc1=-6 pitch_oncc129=50\n"));

    std::vector<float> left(256);
    std::vector<float> right(256);
    const auto round = [&](int offset)
    {
        for (int i = 0; i < 12; ++i)
        {
            // Keys run from 40 to 79 in steps of five, shifted by the round: offset 1 gives 41,
            // 46, 51 and so on. Twelve notes against polyphony=6 in the group force voices to be
            // stolen.
            synth.noteOn(i * 7, 40 + ((i * 5 + offset) % 40), 0.8f);
            if (i % 3 == 0)
                synth.noteOff(i * 11, 40 + (((i - 1) * 5 + offset) % 40), 0.3f);
        }
        synth.controllerChange(3, 64, 1.0f);
        synth.noteOn(17, 90, 0.5f);
        synth.controllerChange(30, 20, 1.0f);
        synth.pitchBend(40, 0.4f);
        synth.channelAftertouch(50, 0.6f);
        synth.polyAftertouch(60, 90, 0.7f);
        synth.controllerChange(70, 1, 0.5f);
        synth.renderBlock(sfz::AudioSpan<float>({left.data(), right.data()}, 256));
        // Controller 64 is still down here, so the note-offs come first and the pedal lifts only
        // afterwards. Controller 20 also returns to 0, so the next round can move it into the 64
        // to 127 range again.
        for (int key = 36; key <= 90; ++key)
            synth.noteOff(5, key, 0.2f);
        synth.controllerChange(9, 64, 0.0f);
        synth.controllerChange(10, 20, 0.0f);
        // Twenty blocks are 5120 frames, about 107 ms, which outlasts the 50 ms ampeg_release.
        for (int block = 0; block < 20; ++block)
            synth.renderBlock(sfz::AudioSpan<float>({left.data(), right.data()}, 256));
    };

    round(0); // streams the sample's tail and settles every list
    for (int r = 1; r <= 3; ++r)
    {
        // The count is copied out so that the expectation below, which may allocate its message,
        // runs after the counter's scope has closed.
        std::size_t made = 0;
        {
            tamsel::test::AllocationCount count;
            round(r);
            made = count.made();
        }
        EXPECT_EQ(made, 0u) << "round " << r;
    }
    sfz::drainRealtimeLog();
}
} // namespace
