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

void play_chord(PianoEngine& engine)
{
    for (uint8_t n : {48, 55, 60, 64})
        engine.note_on(n, 0.8f);
}

TEST(PianoEngine, CircuitsRunAtTwiceTheHostRateBelow88200Hz)
{
    struct Case
    {
        double rate;
        double model_rate;
        bool oversampling;
        uint32_t ramp_length;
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
        engine.set_sample_rate(c.rate);
        EXPECT_EQ(engine.host_rate(), c.rate);
        EXPECT_EQ(engine.model_rate(), c.model_rate);
        EXPECT_EQ(engine.oversampling(), c.oversampling);
        EXPECT_EQ(engine.chain().preamp.sample_rate(), c.model_rate);
        EXPECT_EQ(engine.chain().tremolo.sample_rate(), c.model_rate);
        EXPECT_EQ(engine.volume_ramp.length, c.ramp_length);
        EXPECT_EQ(engine.depth_ramp.length, c.ramp_length);
        EXPECT_EQ(engine.speaker_ramp.length, c.ramp_length);
    }
}

TEST(PianoEngine, RateChangeLetsSoundingVoicesRingOnAtTheirOwnRate)
{
    PianoEngine engine(44100.0);
    engine.reset();
    engine.note_on(60, 0.7f);
    render(engine, 1000);
    engine.set_sample_rate(96000.0);
    const VoiceSlot& s = engine.slots()[0];
    ASSERT_EQ(s.state, VoiceSlotState::Held);
    EXPECT_EQ(s.voice->sample_rate, 44100.0);
    // The 0.6 s warm-up at the new rate ran with the voice sounding, unheard.
    EXPECT_EQ(s.voice->reed.sample_index, 1000u + 57600u);
}

TEST(PianoEngine, RateThatIsNotAPositiveNumberIsIgnored)
{
    PianoEngine a(48000.0), b(48000.0);
    for (PianoEngine* e : {&a, &b})
    {
        e->set_sample_rate(48000.0);
        e->reset();
        play_chord(*e);
        render(*e, 2000);
    }
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0,
                       -44100.0})
        a.set_sample_rate(bad);
    EXPECT_EQ(a.host_rate(), 48000.0);
    EXPECT_EQ(a.volume_ramp.length, 240u);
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
        play_chord(*e);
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
    engine.prepare_reset();
    engine.reset();
    std::vector<float> out(1024);
    const size_t before = tests::allocation_count();
    for (int round = 0; round < 2; ++round)
    {
        engine.set_sustain(true);
        for (int n = 0; n < 70; ++n) // past 64: steals and fades
            engine.note_on(uint8_t(30 + n), 0.7f);
        for (int n = 0; n < 70; n += 2)
            engine.note_off(uint8_t(30 + n));
        engine.render(out.data(), 1024);
        engine.set_sustain(false);
        engine.render(out.data(), 333);
        engine.reset(); // a copy of the prepared settled chain
    }
    EXPECT_EQ(tests::allocation_count(), before);
}

TEST(PianoEngine, NonFiniteVoiceSilencesOneBlockAndIsFreed)
{
    constexpr uint32_t kBlock = 256;
    PianoEngine engine(44100.0), idle(44100.0);
    for (PianoEngine* e : {&engine, &idle})
        e->reset();
    engine.note_on(60, 0.8f);
    engine.note_on(67, 0.8f);
    engine.slot_for_test(0).voice->level = std::numeric_limits<double>::quiet_NaN();

    // No voice sound at all in this block: exactly what an engine with no voices gives.
    EXPECT_EQ(render(engine, kBlock, kBlock), render(idle, kBlock, kBlock));
    EXPECT_EQ(engine.slots()[0].state, VoiceSlotState::Free);
    EXPECT_FALSE(engine.slots()[0].voice.has_value());
    // The healthy voice was rendered twice (once discarded) and sounds on.
    ASSERT_EQ(engine.slots()[1].state, VoiceSlotState::Held);
    EXPECT_EQ(engine.slots()[1].voice->reed.sample_index, 2 * kBlock);
    const std::vector<float> next = render(engine, 4 * kBlock, kBlock);
    EXPECT_TRUE(std::all_of(next.begin(), next.end(), [](float x) { return std::isfinite(x); }));
    EXPECT_GT(peak(next), 1e-3f);
}

TEST(PianoEngine, NonFiniteFadingVoiceIsDroppedAlone)
{
    PianoEngine engine(44100.0);
    engine.reset();
    engine.note_on(60, 0.8f);
    VoiceSlot& s = engine.slot_for_test(0);
    s.fade_voice = *s.voice;
    s.fade_voice->level = std::numeric_limits<double>::infinity();
    s.fade_length = s.fade_remaining = 220;
    render(engine, 64, 64);
    EXPECT_FALSE(s.fade_voice.has_value());
    EXPECT_EQ(s.fade_remaining, 0u);
    EXPECT_EQ(s.state, VoiceSlotState::Held);
    EXPECT_TRUE(s.voice.has_value());
}

TEST(PianoEngine, ResetFreesEveryVoiceAndJumpsTheRamps)
{
    PianoEngine engine(48000.0);
    engine.set_sample_rate(48000.0);
    engine.reset();
    engine.set_sustain(true);
    for (int n = 0; n < 70; ++n)
        engine.note_on(uint8_t(33 + n % 64), 0.9f);
    engine.volume_ramp.retarget(0.3);
    render(engine, 3000);
    engine.volume_ramp.retarget(0.6); // still moving at the reset

    engine.reset();
    for (const VoiceSlot& s : engine.slots())
    {
        EXPECT_EQ(s.state, VoiceSlotState::Free);
        EXPECT_FALSE(s.voice.has_value());
        EXPECT_FALSE(s.fade_voice.has_value());
        EXPECT_EQ(s.fade_remaining, 0u);
    }
    EXPECT_EQ(engine.note_counter(), 0u);
    EXPECT_FALSE(engine.sustain_down());
    EXPECT_EQ(engine.volume_ramp.current, 0.6);
    EXPECT_EQ(engine.volume_ramp.remaining, 0u);

    // No voice sounds any more.
    EXPECT_LT(peak(render(engine, 4800)), 1e-6f);
}

// After a reset the circuits are where 0.6 s of silence take a freshly built chain: the tremolo
// is swinging and the LDR lit, so a note sounds exactly as after such a warm-up, and not as it
// would from a chain that has not settled.
TEST(PianoEngine, ResetLeavesTheChainAsAFreshOneAfterTheWarmUp)
{
    PianoEngine played(48000.0), warmed(48000.0), cold(48000.0);
    play_chord(played);
    render(played, 7000);
    played.reset();
    render(warmed, 28800, 512); // 0.6 s of silence in the warm-up's pieces
    for (PianoEngine* e : {&played, &warmed, &cold})
        play_chord(*e);
    const std::vector<float> after_reset = render(played, 4000);
    EXPECT_EQ(after_reset, render(warmed, 4000));
    EXPECT_NE(after_reset, render(cold, 4000));
}

// A reset that copies the settled chain prepared beforehand sounds exactly like one that
// settles there and then.
TEST(PianoEngine, ResetByCopyEqualsResetBySettling)
{
    PianoEngine copied(48000.0), settled(48000.0);
    for (PianoEngine* e : {&copied, &settled})
        e->set_sample_rate(48000.0); // drops any settled chain
    copied.prepare_reset();
    EXPECT_TRUE(copied.reset_is_prepared());
    EXPECT_FALSE(settled.reset_is_prepared());

    for (PianoEngine* e : {&copied, &settled})
    {
        play_chord(*e);
        render(*e, 5000);
        e->reset();
        play_chord(*e);
    }
    EXPECT_EQ(render(copied, 6000), render(settled, 6000));
    // The settle is kept, so the next reset is a copy too.
    EXPECT_TRUE(settled.reset_is_prepared());
}

TEST(PianoEngine, ResetSettlesAgainForNewTargets)
{
    PianoEngine engine(44100.0), fresh(44100.0);
    engine.prepare_reset();
    engine.depth_ramp.retarget(0.9);
    engine.speaker_ramp.retarget(0.4);
    EXPECT_FALSE(engine.reset_is_prepared());
    engine.reset();
    EXPECT_EQ(engine.depth_ramp.current, 0.9);

    // The same as adopting a chain settled elsewhere for those targets.
    fresh.depth_ramp.retarget(0.9);
    fresh.speaker_ramp.retarget(0.4);
    fresh.adopt_settled(PianoEngine::settle_for(44100.0, 0.9, 0.8, 0.4));
    EXPECT_TRUE(fresh.reset_is_prepared());
    fresh.reset();
    for (PianoEngine* e : {&engine, &fresh})
        play_chord(*e);
    EXPECT_EQ(render(engine, 4000), render(fresh, 4000));

    // A chain settled for another rate is not taken.
    PianoEngine other(44100.0);
    other.adopt_settled(PianoEngine::settle_for(48000.0, 0.5, 0.8, 0.0));
    EXPECT_FALSE(other.reset_is_prepared());
}

} // namespace
} // namespace varnolo
