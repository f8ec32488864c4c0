// The audio-rate modulation processors measured on rendered audio: the phase modulation's
// index from its sidebands, its silence on silence, its gains and carrier; the FM filter's
// sweep as sidebands; the noise AM's thresholds, which leave the signal alone where it should.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace audio_rate_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;
using klvn::test::renderThrough;
using klvn::test::sineWave;
using klvn::test::toneAmplitude;

TEST(AudioRateProcessors, PhaseModSidebandsShowItsIndex)
{
    // The carrier (note 0: it turns at 220 Hz) modulated by a 50 Hz input: for a small index
    // the second sidebands stand to the first as index / 4. The index is the input times the
    // input gain times the up-sampler's 0.5; +12 dB of depth raises it 3.98 times.
    for (const bool os : {false, true})
        for (const float depth : {0.f, 12.f})
        {
            SCOPED_TRACE(testing::Message() << depth << (os ? " OS" : ""));
            ProcessorSlot s(45, os, false);
            s.floats[0] = 0.f;
            s.floats[2] = depth;
            s.storage.deactivated[1] = true; // the input unfiltered
            const double rate = s.rate;
            const auto y =
                renderThrough(s, sineWave(50, 0.05f, static_cast<std::size_t>(rate), rate), true)
                    .left;
            const auto from = static_cast<std::size_t>(rate / 2);
            const double j1 = toneAmplitude(y, 270, rate, from),
                         j2 = toneAmplitude(y, 320, rate, from);
            const double index = 0.05 * 0.5 * 3.1415 * std::pow(10.0, depth / 20);
            EXPECT_NEAR(4 * j2 / j1, index, 0.1 * index);
            EXPECT_NEAR(toneAmplitude(y, 170, rate, from), j1, 0.05 * j1); // symmetric
            EXPECT_LT(toneAmplitude(y, 220, rate, from), 0.2 * j1);        // the carrier cancelled
        }
}

// A carrier that turns more than a cycle per block (here 12.5 kHz, 26 radians a block) keeps its
// frequency: its phase is wrapped back each block instead of growing until float steps of it no
// longer hold the increment. After ten seconds its first sideband is where and as strong as it
// was in the first second.
TEST(AudioRateProcessors, PhaseModKeepsAFastCarrierInTune)
{
    ProcessorSlot s(45, false, false);
    s.floats[0] = 70.f; // 440 x 2^(70/12) Hz: the carrier turns at half of it
    s.storage.deactivated[1] = true;
    const double rate = s.rate;
    const double carrier = 440.0 * std::exp2(70.0 / 12.0) / 2.0;
    const auto n = static_cast<std::size_t>(rate);
    const auto y = renderThrough(s, sineWave(50, 0.05f, 10 * n, rate), true).left;
    const std::vector<float> first(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
    const std::vector<float> last(y.end() - static_cast<std::ptrdiff_t>(n), y.end());
    const double early = toneAmplitude(first, carrier + 50, rate, n / 2);
    EXPECT_GT(early, 0.005);
    EXPECT_NEAR(toneAmplitude(last, carrier + 50, rate, n / 2), early, 0.05 * early);
}

TEST(AudioRateProcessors, PhaseModIsSilentOnSilenceAndSetsItsGains)
{
    ProcessorSlot s(45, false, false);
    const auto y = renderThrough(s, std::vector<float>(4800, 0.f), true).left;
    for (const float v : y)
        ASSERT_EQ(v, 0.f);
    using Effect = nxa::voice_effects::modulation::PhaseMod<KLVNVFXConfig<1>>;
    struct Case
    {
        float depth;
        double in, out;
    };
    for (const auto& c :
         {Case{0.f, 3.1415, 3.1415}, Case{-12.f, 0.78908, 12.507}, Case{12.f, 12.507, 2.2238},
          Case{-48.f, 0.012507, 789.1}, Case{48.f, 789.1, 0.78908}})
    {
        s.floats[2] = c.depth;
        renderThrough(s, std::vector<float>(16, 0.f), true);
        const Effect& e = *static_cast<procimpl::PhaseMod*>(s.p);
        EXPECT_NEAR(e.inputGain(), c.in, 0.002 * c.in) << c.depth;
        EXPECT_NEAR(e.outputGain(), c.out, 0.002 * c.out) << c.depth;
    }
    // The carrier's increment per up-sampled sample, plain at 48 kHz and oversampled at 96.
    for (const bool os : {false, true})
    {
        ProcessorSlot p(45, os, false);
        p.floats[0] = 0.f;
        p.p->setKeytrackPitch(0.f);
        // Each slot is cast only to the processor it holds.
        if (!os)
            EXPECT_NEAR(static_cast<const Effect&>(*static_cast<procimpl::PhaseMod*>(p.p))
                            .carrierIncrement(),
                        0.0143990, 1e-6);
        else
            EXPECT_NEAR(
                static_cast<const nxa::voice_effects::modulation::PhaseMod<KLVNVFXConfig<2>>&>(
                    *static_cast<procimpl::OSPhaseMod*>(p.p))
                    .carrierIncrement(),
                0.0071995, 1e-6);
    }
    EXPECT_FALSE(s.p->makesStereoFromMono());
    EXPECT_EQ(s.p->getTailLength(), 0);
}

TEST(AudioRateProcessors, FMFilterSweepsItsCutoffAtTheModulatorRate)
{
    for (const float depth : {0.f, 0.3f})
    {
        SCOPED_TRACE(depth);
        ProcessorSlot s(43, false, false);
        s.floats[0] = 12.f * std::log2(1000.f / 440.f); // cutoff at the tone
        s.floats[2] = depth;
        s.floats[4] = -12.f; // a 220 Hz modulator
        s.p->setKeytrackPitch(0.f);
        const auto y = renderThrough(s, sineWave(1000, 0.5f, 48000, 48000), true).left;
        const double side = toneAmplitude(y, 1220, 48000, 24000);
        if (depth == 0.f)
            EXPECT_LT(side, 1e-3);
        else
            EXPECT_GT(side, 0.02);
    }
    // Without a sweep it filters: a tone far above the cutoff is cut.
    ProcessorSlot s(43, false, false);
    s.floats[0] = 0.f;
    s.floats[2] = 0.f;
    s.floats[3] = 0.f;
    s.p->setKeytrackPitch(0.f);
    const auto lowTone = renderThrough(s, sineWave(110, 1.f, 48000, 48000), true).left;
    EXPECT_NEAR(toneAmplitude(lowTone, 110, 48000, 24000), 0.94, 0.03);
    const auto highTone = renderThrough(s, sineWave(7040, 1.f, 48000, 48000), true).left;
    EXPECT_LT(toneAmplitude(highTone, 7040, 48000, 24000), 0.01);
    EXPECT_EQ(s.p->getTailLength(), 10);
}

// The 18 Hz high-pass after the filter has Q 1: a tone at its corner passes at unity, an octave
// below at 0.277 (a low-pass at 25 kHz in front passes both untouched).
TEST(AudioRateProcessors, FMFilterOffsetHighPassHasQOne)
{
    for (const auto& [hz, gain] :
         {std::pair{18.0, 1.0}, std::pair{9.0, 0.277}, std::pair{72.0, 1.0}})
    {
        SCOPED_TRACE(hz);
        ProcessorSlot s(43, false, false);
        s.floats[0] = 70.f;
        s.floats[2] = 0.f;
        s.floats[3] = 0.f;
        s.p->setKeytrackPitch(0.f);
        const auto y = renderThrough(s, sineWave(hz, 0.5f, 4 * 48000, 48000), true).left;
        EXPECT_NEAR(toneAmplitude(y, hz, 48000, 2 * 48000) / 0.5, gain, 0.03 * gain + 0.01);
    }
}

TEST(AudioRateProcessors, NoiseAMLeavesTheSignalWhereItsThresholdSays)
{
    struct Case
    {
        const char* what;
        int mode;
        float threshold, depth;
        bool unchanged;
    };
    for (const auto& c :
         {Case{"depth 0, one", 0, 0.f, 0.f, true}, Case{"depth 0, two", 1, 0.f, 0.f, true},
          Case{"one, threshold at the peak", 0, 0.8f, 1.f, true},
          Case{"one below zero, threshold at the peak", -3, 0.8f, 1.f, true},
          Case{"two, threshold 1", 1, 1.f, 1.f, true},
          Case{"two above one, threshold 1", 5, 1.f, 1.f, true},
          Case{"one, threshold 0", 0, 0.f, 1.f, false},
          Case{"two, threshold 0.5", 1, 0.5f, 1.f, false}})
        for (const bool mono : {true, false})
        {
            SCOPED_TRACE(testing::Message() << c.what << (mono ? " mono" : " stereo"));
            ProcessorSlot s(44, false);
            s.ints[0] = c.mode;
            s.floats[0] = c.threshold;
            s.floats[1] = c.depth;
            const auto in = sineWave(300, 0.8f, 4800, 48000);
            const auto y = renderThrough(s, in, mono);
            double diff = 0;
            for (std::size_t i = 0; i < y.left.size(); ++i)
                diff = std::max(diff, static_cast<double>(std::abs(y.left[i] - in[i])));
            if (c.unchanged)
                EXPECT_EQ(diff, 0.0);
            else
                EXPECT_GT(diff, 0.05);
        }
    ProcessorSlot s(44, false, true);
    EXPECT_FALSE(s.p->getControlDescription().supportsKeytrack);
    EXPECT_FALSE(s.p->getDefaultKeytrack());
    EXPECT_TRUE(ProcessorSlot(45, false).p->getDefaultKeytrack());
    EXPECT_TRUE(ProcessorSlot(43, false).p->getDefaultKeytrack());
}
} // namespace audio_rate_processor_test
