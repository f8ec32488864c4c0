// The morph EQ measured on rendered audio: the flat presets are a level ramp alone, morph 0
// and 1 give each chosen preset's own response, a comb preset's notch sits at its frequency,
// and "Gain" lifts the peaking bands.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace morph_eq_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;

double gainDb(ProcessorSlot& s, double hz)
{
    const auto [re, im] = klvn::test::steadyResponse(s, hz, 0.01, 1.0, true);
    return 20 * std::log10(std::hypot(re, im));
}

ProcessorSlot* morphSlot(bool os, int first, int second, float morph)
{
    auto* s = new ProcessorSlot(33, os);
    s->ints[0] = first;
    s->ints[1] = second;
    s->floats[0] = morph;
    return s;
}

TEST(MorphEqProcessor, FlatIsALevelRampAlone)
{
    ProcessorSlot s(33, false);
    const auto in = klvn::test::sineWave(997.0, 0.5f, 480, 48000.0);
    const auto y = klvn::test::renderThrough(s, in).left;
    // The first block fades in from silence; after it the signal passes untouched.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(y[i], in[i] * (i + 1) / 16.f, 1e-6);
    for (std::size_t i = 16; i < y.size(); ++i)
        ASSERT_EQ(y[i], in[i]);
}

TEST(MorphEqProcessor, EndsOfTheMorphAreEachPresetsResponse)
{
    struct Pair
    {
        int a, b;
    };
    for (const bool os : {false, true})
        for (const auto& p : {Pair{0, 1}, Pair{7, 9}, Pair{4, 12}})
            for (const double hz : {150.0, 700.0, 1200.0, 2500.0, 6000.0})
            {
                SCOPED_TRACE(testing::Message()
                             << p.a << "/" << p.b << " at " << hz << (os ? " OS" : ""));
                std::unique_ptr<ProcessorSlot> at0(morphSlot(os, p.a, p.b, 0.f)),
                    onlyA(morphSlot(os, p.a, p.a, 0.5f)), at1(morphSlot(os, p.a, p.b, 1.f)),
                    onlyB(morphSlot(os, p.b, p.b, 0.5f));
                EXPECT_NEAR(gainDb(*at0, hz), gainDb(*onlyA, hz), 0.05);
                EXPECT_NEAR(gainDb(*at1, hz), gainDb(*onlyB, hz), 0.05);
            }
}

TEST(MorphEqProcessor, PresetsShapeWhereTheySay)
{
    // "Combs": notches of -80 dB at 440 Hz and 880 Hz; between them the level comes back up.
    std::unique_ptr<ProcessorSlot> combs(morphSlot(false, 4, 4, 0.f));
    EXPECT_LT(gainDb(*combs, 440.0), -40.0);
    EXPECT_LT(gainDb(*combs, 880.0), -40.0);
    EXPECT_GT(gainDb(*combs, 620.0), -10.0);
    // "Formant A1" at -40 dB with a 60 dB band 1.6 octaves wide at 708 Hz: about +20 dB there
    // (its neighbour at 1.1 kHz adds a little), far below the level elsewhere; "Gain" moves
    // the bands by its decibels.
    std::unique_ptr<ProcessorSlot> formant(morphSlot(false, 7, 7, 0.f));
    const double peak = gainDb(*formant, 708.0);
    EXPECT_NEAR(peak, 20.0, 1.5);
    EXPECT_LT(gainDb(*formant, 60.0), peak - 30.0);
    std::unique_ptr<ProcessorSlot> lifted(morphSlot(false, 7, 7, 0.f));
    lifted->floats[3] = -6.f;
    EXPECT_NEAR(gainDb(*lifted, 708.0), peak - 6.0, 1.0);
}
} // namespace morph_eq_processor_test
