// The ring modulator measured on rendered audio: a tone times the oscillator splits into the
// sum and difference frequencies, the oscillator follows the note while key tracked, and it
// keeps its amplitude over time.
#include "dsp/StaticTables.h"
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorStorage.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace ring_mod_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;

struct RingSlot : ProcessorSlot
{
    RingSlot(bool oversampled, bool keytrack) : ProcessorSlot(38, oversampled, keytrack) {}

    std::vector<float> render(double hz, double seconds, float pitch, bool dc = false)
    {
        const int blocks = static_cast<int>(seconds * rate / block);
        std::vector<float> out(static_cast<std::size_t>(blocks * block)), in(out.size());
        for (std::size_t n = 0; n < in.size(); ++n)
            in[n] = dc ? 1.f : static_cast<float>(std::sin(2 * std::numbers::pi * hz * n / rate));
        for (int b = 0; b < blocks; ++b)
            p->processMonoToMono(in.data() + b * block, out.data() + b * block, pitch);
        return out;
    }
    double amplitudeAt(const std::vector<float>& y, double hz) const
    {
        return klvn::test::toneAmplitude(y, hz, rate);
    }
};

TEST(RingModProcessor, SplitsAToneIntoSumAndDifference)
{
    for (const bool os : {false, true})
    {
        SCOPED_TRACE(os ? "OS" : "plain");
        RingSlot s(os, false); // Frequency 0: a 440 Hz oscillator
        const auto y = s.render(1000.0, 0.5, 0.f);
        EXPECT_EQ(y[0], 0.f); // a new oscillator starts at phase 0
        EXPECT_NEAR(s.amplitudeAt(y, 560.0), 0.5, 0.01);
        EXPECT_NEAR(s.amplitudeAt(y, 1440.0), 0.5, 0.01);
        EXPECT_LT(s.amplitudeAt(y, 1000.0), 0.01);
    }
}

TEST(RingModProcessor, FollowsTheNoteAndKeepsItsAmplitude)
{
    RingSlot tracked(false, true);
    EXPECT_EQ(tracked.p->getControlDescription().floatControlDescriptions[0].name,
              "Frequency Offset");
    // A constant input shows the oscillator itself: an octave up with the pitch.
    const auto y = tracked.render(0.0, 10.0, 12.f, true);
    std::vector<float> last(y.end() - 4800, y.end());
    EXPECT_NEAR(tracked.amplitudeAt(last, 880.0), 1.0, 0.01);
    float peak = 0.f;
    for (const float v : last)
        peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, 1.f, 2e-3); // no drift of the amplitude after ten seconds
}
// Near half the sample rate the rotation's shears are huge and tiny (tan(w/2) and sin(w)), and
// rounding could let the vector grow; it is brought back to length 1 every block, so the
// multiplier stays within +-1 at every such rate, over a minute.
TEST(RingModProcessor, KeepsItsAmplitudeNearHalfTheRate)
{
    for (const float semitones : {69.0f, 69.2f, 69.23f, 69.24f, 69.25f, 69.3f, 70.f})
    {
        SCOPED_TRACE(semitones);
        RingSlot s(false, false);
        s.floats[0] = semitones;
        const auto y = s.render(0.0, 60.0, 0.f, true);
        float peak = 0.f;
        for (const float v : y)
            peak = std::max(peak, std::abs(v));
        EXPECT_LE(peak, 1.f + 1e-4f);
        EXPECT_GT(peak, 0.5f);
    }
}
} // namespace ring_mod_processor_test
