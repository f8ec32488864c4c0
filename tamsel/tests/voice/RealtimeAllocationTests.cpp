// The audio-thread operations of voices, the voice manager and the modulation generators
// allocate nothing: the global allocation functions of this test program count the
// allocations the test thread makes while a counter is armed.
#include "VoiceFixture.h"

#include "../support/AllocationCountingOperators.h"

namespace voice_test
{
namespace
{
/// Counts the test thread's allocations while alive.
class AllocationCounter
{
  public:
    // Can be read while counting goes on; it neither stops nor resets the counter.
    long count() const { return static_cast<long>(counted.made()); }

  private:
    // Holding the count as a member ties it to this object's scope: counting starts when the
    // object is built and ends when it is destroyed.
    tamsel::test::AllocationCount counted;
};
} // namespace
} // namespace voice_test

namespace voice_test
{
namespace
{
// Voices are driven directly, without the synth, through three rounds of starting, stealing,
// choking, pedal holding and releasing. Anything made only once has to happen before the counter
// is built.
TEST_F(VoiceTest, StartingRenderingReleasingAndStealingAllocateNothing)
{
    std::vector<float> stereo[2];
    stereo[0] = sineCycles(480.0, 48000, 48000);
    stereo[1] = sineCycles(240.0, 48000, 48000);
    writeSample("stereo.wav", {stereo[0], stereo[1]});
    // One layer turns on as many per-voice parts as possible, so a single voice passes through the
    // filter, equaliser, envelopes, LFOs and smoothed controllers. Its polyphony of 3 also makes
    // it compete with itself.
    sfz::Layer& shaped = makeLayer({{"sample", "stereo.wav"},     {"loop_mode", "loop_continuous"},
                                    {"loop_start", "100"},        {"loop_end", "40000"},
                                    {"fil_type", "lpf_4p"},       {"cutoff", "3000"},
                                    {"eq1_freq", "500"},          {"eq1_gain", "6"},
                                    {"ampeg_attack", "0.01"},     {"ampeg_release", "0.02"},
                                    {"fileg_depth", "600"},       {"pitchlfo_freq", "5"},
                                    {"pitchlfo_depth", "30"},     {"amplitude_oncc1", "100"},
                                    {"amplitude_smoothcc1", "5"}, {"lfo1_freq", "2"},
                                    {"lfo1_volume", "3"},         {"eg1_time1", "0.1"},
                                    {"eg1_level1", "1"},          {"eg1_pitch", "50"},
                                    {"sample_quality", "10"},     {"polyphony", "3"}},
                                   true);
    // Group 2 is silenced by group 3, so starting the chooser layer turns off any generator voices
    // still sounding.
    sfz::Layer& generator = makeLayer({{"sample", "*saw"}, {"group", "2"}, {"off_by", "3"}});
    sfz::Layer& chooser = makeLayer({{"sample", "*sine"}, {"group", "3"}});
    manager.setGroupPolyphony(2, 2);
    controller(1, 0.7f);

    std::vector<float> left(blockSize), right(blockSize);
    sfz::ModMatrix& matrix = resources.getModMatrix();
    sfz::MidiState& midi = resources.getMidiState();
    auto renderBlocks = [&](int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // The calls nest: a cycle encloses all voices of a block, and beginVoice and endVoice
            // enclose one render. The clock advances only after the cycle, so all voices render
            // the block at the same time.
            matrix.beginCycle(blockSize);
            for (auto& voice : manager)
            {
                if (voice->isFree())
                    continue;
                matrix.beginVoice(voice->getId(), voice->getRegion()->id,
                                  voice->getTriggerEvent().value);
                voice->renderBlock(sfz::AudioSpan<float>({left.data(), right.data()}, blockSize));
                matrix.endVoice();
                if (voice->toBeCleanedUp())
                    voice->reset();
            }
            matrix.endCycle();
            midi.advanceClock(blockSize);
        }
    };
    auto start = [&](sfz::Layer& layer, int note, float velocity)
    {
        const sfz::VoiceTrigger trigger{sfz::VoiceTrigger::Type::NoteOn, note, velocity};
        midi.recordNoteOn(3, note, velocity);
        // Voices are choked first, then polyphony is enforced, and only then is a free voice
        // sought. If none is free, the note is dropped silently.
        for (auto& voice : manager)
            voice->turnOffIfOffBy(layer.getRegion(), 3, note);
        manager.enforcePolyphony(layer.getRegion(), 3, trigger);
        if (sfz::Voice* voice = manager.findFreeVoice())
        {
            voice->reset();
            voice->startVoice(layer, 3, trigger);
        }
    };

    // A first round outside the counter: the sinc table and the file's streaming are made.
    start(shaped, 60, 1.0f);
    renderBlocks(4);
    manager.reset();
    // Background loading has to finish before the counted part, so that the rounds start with the
    // file's data in place.
    resources.getFilePool().waitForPendingLoads();
    sfz::drainRealtimeLog();

    {
        // The counter sees an allocation of this thread.
        AllocationCounter probe;
        std::vector<int> allocated(16);
        // If the counting operators were not in effect, this would be 0 and the final expectation
        // would pass without proving anything.
        EXPECT_EQ(probe.count(), 1);
    }

    long allocations = 0;
    {
        AllocationCounter counter;
        for (int round = 0; round < 3; ++round)
        {
            // Six notes meet four voices. Even notes (60, 62, 64) use the shaped layer and odd
            // ones the generator, whose group allows two voices, so its third note exceeds the
            // limit. Velocities vary with the note: 60 gives 0.5 + 0.05 * 4 = 0.7.
            for (int note = 60; note < 66; ++note)
                start(note % 2 ? generator : shaped, note,
                      0.5f + 0.05f * static_cast<float>(note % 7));
            midi.recordController(10, 1, 0.2f);
            for (auto& voice : manager)
                voice->updatePedalState(10, 1, 0.2f);
            midi.recordPitchBend(50, 0.3f);
            midi.recordPolyAftertouch(60, 62, 0.4f);
            renderBlocks(3);
            start(chooser, 70, 0.9f);
            // The pedal goes down before the note-offs, so voices are held by it and released by
            // the pedal lift below, not by their own note-off.
            for (auto& voice : manager)
                voice->updatePedalState(0, 64, 1.0f);
            for (int note = 60; note < 66; ++note)
                for (auto& voice : manager)
                    voice->noteOffReceived(7, note, 0.0f);
            for (auto& voice : manager)
                voice->updatePedalState(20, 64, 0.0f);
            controllers.resetSmoothers();
            renderBlocks(8);
            (void)manager.playingNoteOnInRange(shaped.getRegion());
            (void)manager.withinTimerRange(shaped.getRegion(), midi.clock(), sampleRate);
        }
        // Resetting the voices is still inside the counted scope, so ending them must not allocate
        // either.
        manager.reset();
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
}
} // namespace
} // namespace voice_test
