// The phaser's and the circle flanger's sweeps measured on rendered audio as a periodic
// envelope at their rates.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace modulation_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;
using klvn::test::renderThrough;
using klvn::test::sineWave;
using klvn::test::toneAmplitude;

// A processor that plays (no metadata) over its own pool, for the types with delay lines.
struct PlayingSlot
{
    klvn::test::RecordingPool pool;
    ProcessorSlot slot;
    explicit PlayingSlot(ProcessorType type, bool os = false) : slot(type, os, false, &pool, false)
    {
    }
};

// How periodic the envelope of `y` is at `period` samples: the correlation of the envelope
// with itself one period on, and its swing.
std::pair<double, double> envelopePeriodicity(const std::vector<float>& y, std::size_t period)
{
    const std::size_t w = period / 24;
    const auto env = klvn::test::peakEnvelope(y, w);
    const std::size_t lag = 24, skip = 24;
    double m = 0;
    for (std::size_t i = skip; i < env.size(); ++i)
        m += env[i];
    m /= static_cast<double>(env.size() - skip);
    double num = 0, den = 0, lo = 1e9, hi = -1e9;
    for (std::size_t i = skip; i + lag < env.size(); ++i)
    {
        num += (env[i] - m) * (env[i + lag] - m);
        den += (env[i] - m) * (env[i] - m);
        lo = std::min(lo, env[i]);
        hi = std::max(hi, env[i]);
    }
    return {num / den, hi - lo};
}

TEST(ModulationProcessors, SweepsRepeatAtTheirRate)
{
    struct Case
    {
        ProcessorType type;
        int rateParam;
        double hz; // the tone the sweep moves across
    };
    for (const auto& c : {Case{19, 3, 440}, Case{22, 2, 880}})
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.type << (os ? " OS" : ""));
            PlayingSlot ps(c.type, os);
            auto& s = ps.slot;
            s.floats[c.rateParam] = 1.f; // 2 Hz: a period of half a second
            if (c.type == 19)
                s.floats[4] = 1.f;
            const auto y =
                renderThrough(s, sineWave(c.hz, 1.f, static_cast<std::size_t>(s.rate * 3), s.rate));
            const auto [corr, swing] =
                envelopePeriodicity(y.left, static_cast<std::size_t>(s.rate / 2));
            EXPECT_GT(corr, 0.9);
            EXPECT_GT(swing, 0.1);
        }
}

} // namespace modulation_processor_test
