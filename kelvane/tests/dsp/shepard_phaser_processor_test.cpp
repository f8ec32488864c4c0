// The Shepard phaser measured on rendered audio: a probe tone's envelope repeats once per
// passing peak (every 2^-Rate seconds, whatever the count), each input feeds its own bank, and
// a stored peak count outside 4..12 is held there.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace shepard_phaser_processor_test
{
using klvn::test::ProcessorSlot;
using klvn::test::renderThrough;
using klvn::test::sineWave;

// The correlation of the envelope of `y` (windows of `window` samples) with itself `lag`
// windows on.
double envelopeCorrelation(const std::vector<float>& y, std::size_t window, std::size_t lag)
{
    const auto env = klvn::test::peakEnvelope(y, window);
    double m = 0;
    for (const double e : env)
        m += e;
    m /= static_cast<double>(env.size());
    double num = 0, den = 0;
    for (std::size_t i = 0; i + lag < env.size(); ++i)
    {
        num += (env[i] - m) * (env[i + lag] - m);
        den += (env[i] - m) * (env[i] - m);
    }
    return num / den;
}

TEST(ShepardPhaser, AProbesEnvelopeRepeatsOncePerPassingPeak)
{
    struct Case
    {
        float rate;
        int peaks;
    };
    for (const auto& c : {Case{1.f, 4}, Case{1.f, 8}, Case{2.f, 12}})
    {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.peaks);
        ProcessorSlot s(20, false);
        s.floats[1] = c.rate;
        s.ints[1] = c.peaks;
        const auto y = renderThrough(s, sineWave(440, 0.1f, 48000 * 4, s.rate)).left;
        const auto period = static_cast<std::size_t>(s.rate / std::exp2(c.rate));
        const std::size_t window = period / 20;
        EXPECT_GT(envelopeCorrelation(y, window, 20), 0.9);
        EXPECT_LT(envelopeCorrelation(y, window, 10), 0.5);
    }
}

TEST(ShepardPhaser, EachInputFeedsItsOwnBank)
{
    ProcessorSlot s(20, false);
    const std::vector<float> silence(9600, 0.f);
    const auto tone = sineWave(440, 0.5f, 9600, s.rate);
    const auto y = renderThrough(s, silence, false, 0.f, &tone);
    float left = 0, right = 0;
    for (std::size_t i = 0; i < y.left.size(); ++i)
        left = std::max(left, std::abs(y.left[i])), right = std::max(right, std::abs(y.right[i]));
    EXPECT_EQ(left, 0.f);
    EXPECT_GT(right, 0.01f);
    EXPECT_EQ(s.p->getTailLength(), 10);
}

TEST(ShepardPhaser, StoredPeakCountsOutsideTheRangeAreHeldInIt)
{
    using Sp = klvn::dsp::processor::procimpl::ShepardPhaser;
    for (const auto& [stored, used] :
         {std::pair{0, 4}, std::pair{1, 4}, std::pair{13, 12}, std::pair{-5, 4}})
    {
        ProcessorSlot s(20, false);
        s.ints[1] = stored;
        const auto y = renderThrough(s, sineWave(440, 0.5f, 4800, s.rate)).left;
        EXPECT_EQ(static_cast<Sp*>(s.p)->peakCountInUse(), used) << stored;
        EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](float v) { return std::isfinite(v); }));
    }
}
} // namespace shepard_phaser_processor_test
