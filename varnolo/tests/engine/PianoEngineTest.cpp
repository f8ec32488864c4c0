// The engine as a whole: sample rates, buffers, the guards against non-finite voices, and reset
// with its settled circuit chain.

#include "AllocationCounter.h"
#include "engine/PianoEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace varnolo
{
namespace
{

std::vector<float> render(PianoEngine& engine, uint32_t samples, uint32_t block = 256)
{
    std::vector<float> out(samples, -1.0f);
    for (uint32_t done = 0; done < samples;)
    {
        const uint32_t n = std::min(block, samples - done);
        engine.render(out.data() + done, n);
        done += n;
    }
    return out;
}

float peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

void playChord(PianoEngine& engine)
{
    for (uint8_t n : {48, 55, 60, 64})
        engine.noteOn(n, 0.8f);
}

TEST(PianoEngine, CircuitsRunAtTwiceTheHostRateBelow88200Hz)
{
    struct Case
    {
        double rate;
        double modelRate;
        bool oversampling;
        uint32_t rampLength;
    };
    const Case cases[] = {
        {96000.0, 96000.0, false, 480},
        {44100.0, 88200.0, true, 220},
        {48000.0, 96000.0, true, 240},
        {88200.0, 88200.0, false, 441},
    };
    PianoEngine engine(44100.0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        engine.setSampleRate(c.rate);
        EXPECT_EQ(engine.hostRate(), c.rate);
        EXPECT_EQ(engine.modelRate(), c.modelRate);
        EXPECT_EQ(engine.oversampling(), c.oversampling);
        EXPECT_EQ(engine.getChain().preamp.getSampleRate(), c.modelRate);
        EXPECT_EQ(engine.getChain().tremolo.getSampleRate(), c.modelRate);
        EXPECT_EQ(engine.volumeRamp.length, c.rampLength);
        EXPECT_EQ(engine.depthRamp.length, c.rampLength);
        EXPECT_EQ(engine.speakerRamp.length, c.rampLength);
    }
}

TEST(PianoEngine, RateChangeLetsSoundingVoicesRingOnAtTheirOwnRate)
{
    PianoEngine engine(44100.0);
    engine.reset();
    engine.noteOn(60, 0.7f);
    render(engine, 1000);
    engine.setSampleRate(96000.0);
    const VoiceSlot& s = engine.getSlots()[0];
    ASSERT_EQ(s.state, VoiceSlotState::Held);
    EXPECT_EQ(s.voice->sampleRate, 44100.0);
    // The 0.6 s warm-up at the new rate ran with the voice sounding, unheard.
    EXPECT_EQ(s.voice->reed.sampleIndex, 1000u + 57600u);
}

TEST(PianoEngine, RateThatIsNotAPositiveNumberIsIgnored)
{
    PianoEngine a(48000.0), b(48000.0);
    for (PianoEngine* e : {&a, &b})
    {
        e->setSampleRate(48000.0);
        e->reset();
        playChord(*e);
        render(*e, 2000);
    }
    for (double bad : {std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), 0.0, -44100.0})
        a.setSampleRate(bad);
    EXPECT_EQ(a.hostRate(), 48000.0);
    EXPECT_EQ(a.volumeRamp.length, 240u);
    // Not even a warm-up ran: the output carries on exactly as if nothing had been called.
    EXPECT_EQ(render(a, 4000), render(b, 4000));
}

TEST(PianoEngine, LongBlockAfterASmallReserveStillRendersEverySample)
{
    PianoEngine a(44100.0), b(44100.0);
    for (PianoEngine* e : {&a, &b})
    {
        e->reserve(512);
        e->reset();
        playChord(*e);
    }
    const std::vector<float> whole = render(a, 10000, 10000);
    ASSERT_EQ(std::count(whole.begin(), whole.end(), -1.0f), 0);
    EXPECT_TRUE(std::all_of(whole.begin(), whole.end(), [](float x) { return std::isfinite(x); }));
    EXPECT_GT(peak(whole), 1e-3f);
    // The same as small blocks, to the bit: block size never changes the sound.
    EXPECT_EQ(whole, render(b, 10000, 500));
}

TEST(PianoEngine, AudioThreadCallsAllocateNothingWithinTheReservedSize)
{
    PianoEngine engine(48000.0);
    engine.reserve(1024);
    engine.prepareReset();
    engine.reset();
    std::vector<float> out(1024);
    const size_t before = tests::allocationCount();
    for (int round = 0; round < 2; ++round)
    {
        engine.setSustain(true);
        for (int n = 0; n < 70; ++n) // past 64: steals and fades
            engine.noteOn(uint8_t(30 + n), 0.7f);
        for (int n = 0; n < 70; n += 2)
            engine.noteOff(uint8_t(30 + n));
        engine.render(out.data(), 1024);
        engine.setSustain(false);
        engine.render(out.data(), 333);
        engine.reset(); // a copy of the prepared settled chain
    }
    EXPECT_EQ(tests::allocationCount(), before);
}

TEST(PianoEngine, NonFiniteVoiceSilencesOneBlockAndIsFreed)
{
    constexpr uint32_t kBlock = 256;
    PianoEngine engine(44100.0), idle(44100.0);
    for (PianoEngine* e : {&engine, &idle})
        e->reset();
    engine.noteOn(60, 0.8f);
    engine.noteOn(67, 0.8f);
    engine.slotForTest(0).voice->level = std::numeric_limits<double>::quiet_NaN();

    // No voice sound at all in this block: exactly what an engine with no voices gives.
    EXPECT_EQ(render(engine, kBlock, kBlock), render(idle, kBlock, kBlock));
    EXPECT_EQ(engine.getSlots()[0].state, VoiceSlotState::Free);
    EXPECT_FALSE(engine.getSlots()[0].voice.has_value());
    // The healthy voice was rendered twice (once discarded) and sounds on.
    ASSERT_EQ(engine.getSlots()[1].state, VoiceSlotState::Held);
    EXPECT_EQ(engine.getSlots()[1].voice->reed.sampleIndex, 2 * kBlock);
    const std::vector<float> next = render(engine, 4 * kBlock, kBlock);
    EXPECT_TRUE(std::all_of(next.begin(), next.end(), [](float x) { return std::isfinite(x); }));
    EXPECT_GT(peak(next), 1e-3f);
}

TEST(PianoEngine, NonFiniteFadingVoiceIsDroppedAlone)
{
    PianoEngine engine(44100.0);
    engine.reset();
    engine.noteOn(60, 0.8f);
    VoiceSlot& s = engine.slotForTest(0);
    s.fadeVoice = *s.voice;
    s.fadeVoice->level = std::numeric_limits<double>::infinity();
    s.fadeLength = s.fadeRemaining = 220;
    render(engine, 64, 64);
    EXPECT_FALSE(s.fadeVoice.has_value());
    EXPECT_EQ(s.fadeRemaining, 0u);
    EXPECT_EQ(s.state, VoiceSlotState::Held);
    EXPECT_TRUE(s.voice.has_value());
}

TEST(PianoEngine, ResetFreesEveryVoiceAndJumpsTheRamps)
{
    PianoEngine engine(48000.0);
    engine.setSampleRate(48000.0);
    engine.reset();
    engine.setSustain(true);
    for (int n = 0; n < 70; ++n)
        engine.noteOn(uint8_t(33 + n % 64), 0.9f);
    engine.volumeRamp.retarget(0.3);
    render(engine, 3000);
    engine.volumeRamp.retarget(0.6); // still moving at the reset

    engine.reset();
    for (const VoiceSlot& s : engine.getSlots())
    {
        EXPECT_EQ(s.state, VoiceSlotState::Free);
        EXPECT_FALSE(s.voice.has_value());
        EXPECT_FALSE(s.fadeVoice.has_value());
        EXPECT_EQ(s.fadeRemaining, 0u);
    }
    EXPECT_EQ(engine.getNoteCounter(), 0u);
    EXPECT_FALSE(engine.getSustainDown());
    EXPECT_EQ(engine.volumeRamp.current, 0.6);
    EXPECT_EQ(engine.volumeRamp.remaining, 0u);

    // No voice sounds any more.
    EXPECT_LT(peak(render(engine, 4800)), 1e-6f);
}

// After a reset the circuits are where 0.6 s of silence take a freshly built chain: the tremolo
// is swinging and the LDR lit, so a note sounds exactly as after such a warm-up, and not as it
// would from a chain that has not settled.
TEST(PianoEngine, ResetLeavesTheChainAsAFreshOneAfterTheWarmUp)
{
    PianoEngine played(48000.0), warmed(48000.0), cold(48000.0);
    playChord(played);
    render(played, 7000);
    played.reset();
    render(warmed, 28800, 512); // 0.6 s of silence in the warm-up's pieces
    for (PianoEngine* e : {&played, &warmed, &cold})
        playChord(*e);
    const std::vector<float> afterReset = render(played, 4000);
    EXPECT_EQ(afterReset, render(warmed, 4000));
    EXPECT_NE(afterReset, render(cold, 4000));
}

// prepareReset for targets that have moved leaves the chain exactly where 0.6 s of silence at
// those targets take a freshly built one, and a reset copies it.
TEST(PianoEngine, PreparedResetEqualsAFreshChainWarmedAtTheNewTargets)
{
    PianoEngine engine(48000.0), warmed(48000.0);
    engine.depthRamp.retarget(0.9);
    engine.speakerRamp.retarget(0.4);
    engine.volumeRamp.retarget(0.6);
    EXPECT_FALSE(engine.resetIsPrepared());
    engine.prepareReset();
    EXPECT_TRUE(engine.resetIsPrepared());
    playChord(engine);
    render(engine, 3000);
    engine.reset();

    const uint32_t length = warmed.depthRamp.length;
    warmed.depthRamp = ParamRamp::at(0.9, length);
    warmed.speakerRamp = ParamRamp::at(0.4, length);
    warmed.volumeRamp = ParamRamp::at(0.6, length);
    render(warmed, 28800, 512); // 0.6 s of silence in the warm-up's pieces
    for (PianoEngine* e : {&engine, &warmed})
        playChord(*e);
    EXPECT_EQ(render(engine, 4000), render(warmed, 4000));

    // A chain settled for another rate is not taken.
    PianoEngine other(44100.0);
    other.depthRamp.retarget(0.9);
    other.adoptSettled(PianoEngine(48000.0).settleFor(0.9, 0.8, 0.0));
    EXPECT_FALSE(other.resetIsPrepared());
}

// Automation moves the targets on the audio thread, where nothing may be settled. A reset then
// copies the chain settled for the earlier targets and jumps the ramps; the circuits settle
// toward the new targets while running, and the sound converges on that of an exact reset.
TEST(PianoEngine, ResetForMovedTargetsNeverSettlesAndConvergesOnTheExactReset)
{
    PianoEngine moved(44100.0), exact(44100.0);
    for (PianoEngine* e : {&moved, &exact})
    {
        e->depthRamp.retarget(1.0);
        e->speakerRamp.retarget(0.7);
        e->volumeRamp.retarget(0.3);
    }
    exact.prepareReset();
    const uint64_t settles = PianoEngine::settlesOnThisThread();
    const size_t allocations = tests::allocationCount();
    moved.reset();
    EXPECT_EQ(PianoEngine::settlesOnThisThread(), settles);
    EXPECT_EQ(tests::allocationCount(), allocations);
    EXPECT_EQ(moved.depthRamp.current, 1.0);
    EXPECT_EQ(moved.speakerRamp.current, 0.7);
    EXPECT_EQ(moved.volumeRamp.current, 0.3);

    exact.reset();
    for (PianoEngine* e : {&moved, &exact})
        playChord(*e);
    const std::vector<float> a = render(moved, 44100), b = render(exact, 44100);
    float difference = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        difference = std::max(difference, std::fabs(a[i] - b[i]));
    // From the first sample on, more than 100 dB below the chord.
    EXPECT_GT(peak(b), 1e-3f);
    EXPECT_LT(difference, 1e-5f * peak(b));
}

} // namespace
} // namespace varnolo
