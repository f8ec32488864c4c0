// The utility filter and the static phaser measured on rendered audio: the four utility
// filters' corners and shelves, each switchable off; the phaser's all-pass chain, its phase at
// a stage and its feedback resonance.
#include "dsp/StaticTables.h"
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorStorage.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace svf_effects_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;

struct Slot : ProcessorSlot
{
    using ProcessorSlot::ProcessorSlot;

    // Complex response at `hz` of the left channel (steady state, second half of a second).
    std::pair<double, double> responseAt(double hz, float pitch = 0.f)
    {
        return klvn::test::steadyResponse(*this, hz, 0.01, 1.0, false, pitch);
    }
    double gainDb(double hz, float pitch = 0.f)
    {
        const auto [re, im] = responseAt(hz, pitch);
        return 20 * std::log10(std::hypot(re, im));
    }
};

// The analog second-order prototypes the trapezoidal filters follow, at the frequency the
// bilinear transform maps `hz` to: W = tan(pi hz / fs) / tan(pi fc / fs).
enum class Shape
{
    highPass,
    lowPass,
    lowShelf,
    highShelf
};
double prototypeDb(Shape shape, double fc, double hz, double fs, double k, double A = 1.0)
{
    const double W = std::tan(std::numbers::pi * hz / fs) /
                     std::tan(std::numbers::pi * std::min(fc / fs, 0.499));
    const double W2 = W * W;
    const double den = (1 - W2) * (1 - W2) + k * k * W2;
    double num = 0;
    switch (shape)
    {
    case Shape::highPass:
        num = W2 * W2;
        break;
    case Shape::lowPass:
        num = 1;
        break;
    case Shape::lowShelf: // (s^2 + kAs + A^2) / (s^2 + ks + 1)
        num = (A * A - W2) * (A * A - W2) + k * k * A * A * W2;
        break;
    case Shape::highShelf: // (A^2 s^2 + kAs + 1) / (s^2 + ks + 1)
        num = (1 - A * A * W2) * (1 - A * A * W2) + k * k * A * A * W2;
        break;
    }
    return 10 * std::log10(num / den);
}

// At their defaults the cuts sit at the edges of the band (13.75 Hz and about 25 kHz, both
// with k = 1) and the shelves are flat.
TEST(UtilityFilterProcessor, DefaultsLeaveTheBandAlmostFlat)
{
    for (const bool os : {false, true})
    {
        Slot s(16, os);
        for (const double hz : {40.0, 440.0, 5000.0, 15000.0})
        {
            const double expect = prototypeDb(Shape::highPass, 13.75, hz, s.rate, 1.0) +
                                  prototypeDb(Shape::lowPass, 25087.7, hz, s.rate, 1.0);
            EXPECT_NEAR(s.gainDb(hz), expect, 0.05) << hz << (os ? " OS" : "");
            EXPECT_NEAR(s.gainDb(hz), 0.0, 1.2);
        }
    }
}

struct UtilityCase
{
    const char* what;
    int unit;  // the filter under test; the others are switched off
    int index; // the parameter set
    float value;
    double hz;
    Shape shape;
    double k, A;
};

// Each filter alone against its prototype: the cuts around their corner, the shelves reaching
// twice their gain (A = 10^(gain / 20), the far side A^2).
TEST(UtilityFilterProcessor, EachFilterShapesItsBand)
{
    const double a12 = std::pow(10.0, -12.0 / 20.0), a6 = std::pow(10.0, 6.0 / 20.0);
    const UtilityCase cases[] = {
        {"low cut at its corner", 0, 0, 12.f, 880.0, Shape::highPass, 1.0, 1.0},
        {"low cut far below", 0, 0, 12.f, 55.0, Shape::highPass, 1.0, 1.0},
        {"resonant low cut", 0, 6, 0.9f, 1000.0, Shape::highPass, 0.2, 1.0},
        {"high cut far above", 1, 1, 12.f, 14080.0, Shape::lowPass, 1.0, 1.0},
        {"low shelf cut", 2, 4, -12.f, 20.0, Shape::lowShelf, 1.0, a12},
        {"low shelf at its corner", 2, 4, -12.f, 440.0, Shape::lowShelf, 1.0, a12},
        {"high shelf boost", 3, 5, 6.f, 18000.0, Shape::highShelf, 1.0, a6},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Slot s(16, false);
        s.floats[0] = s.floats[1] = s.floats[2] = s.floats[3] = 0.f; // corners at 440 Hz
        s.floats[static_cast<std::size_t>(c.index)] = c.value;
        for (int u = 0; u < 4; ++u)
            s.storage.deactivated[static_cast<std::size_t>(u)] = u != c.unit;
        const double fc = 440.0 * std::exp2(s.floats[static_cast<std::size_t>(c.unit)] / 12.0);
        EXPECT_NEAR(s.gainDb(c.hz), prototypeDb(c.shape, fc, c.hz, s.rate, c.k, c.A), 0.1);
    }
    Slot shelf(16, false);
    shelf.floats[2] = 0.f;
    shelf.floats[4] = -12.f;
    shelf.storage.deactivated = {true, true, false, true};
    EXPECT_NEAR(shelf.gainDb(10.0), -24.0, 0.2);
}

TEST(UtilityFilterProcessor, DeactivatedFiltersAndKeyTracking)
{
    Slot s(16, false);
    s.floats[0] = 24.f; // low cut at 1760 Hz
    EXPECT_LT(s.gainDb(110.0), -40.0);
    s.storage.deactivated[0] = true;
    EXPECT_NEAR(s.gainDb(110.0), 0.0, 0.3);

    // Key tracked, the corners are offsets from the note: the low cut (offset 12) an octave
    // above a note at pitch 12 sits at 1760 Hz.
    Slot t(16, false, true);
    t.floats[0] = 12.f;
    t.floats[1] = 96.f;
    EXPECT_NEAR(t.gainDb(1760.0, 12.f), 0.0, 0.3);
    EXPECT_LT(t.gainDb(110.0, 12.f), -40.0);
    EXPECT_EQ(t.p->getControlDescription().floatControlDescriptions[0].name, "Lo Cut Offset");
}

TEST(StaticPhaserProcessor, AllPassChainWithoutFeedback)
{
    for (const bool os : {false, true})
    {
        SCOPED_TRACE(os ? "OS" : "plain");
        Slot s(3, os);
        EXPECT_EQ(s.ints[0], 4); // four stages by default
        for (const double hz : {100.0, 440.0, 3000.0})
            EXPECT_NEAR(s.gainDb(hz), 0.0, 0.05) << hz;
        // One stage inverts the signal at its own frequency.
        Slot one(3, os);
        one.ints[0] = 1;
        const auto [re, im] = one.responseAt(440.0);
        EXPECT_NEAR(re, -1.0, 0.02);
        EXPECT_NEAR(im, 0.0, 0.02);
    }
}

TEST(StaticPhaserProcessor, FeedbackMakesResonancesAndStagesBound)
{
    Slot s(3, false);
    s.floats[4] = 1.f;
    double peak = 0.0;
    for (double hz = 100.0; hz < 3000.0; hz *= 1.05)
        peak = std::max(peak, s.gainDb(hz));
    EXPECT_GT(peak, 6.0);

    // A stored stage count beyond six runs six stages; none below one passes the input.
    Slot many(3, false);
    many.ints[0] = 40;
    EXPECT_NEAR(many.gainDb(440.0), 0.0, 0.05);
    Slot none(3, false);
    none.ints[0] = -3;
    const auto [re, im] = none.responseAt(440.0);
    EXPECT_NEAR(re, 1.0, 0.01);
    EXPECT_NEAR(im, 0.0, 0.01);
}

TEST(StaticPhaserProcessor, Descriptions)
{
    Slot s(3, false);
    const auto d = s.p->getControlDescription();
    EXPECT_EQ(d.floatControlDescriptions[2].name, "Spacing");
    EXPECT_EQ(d.floatControlDescriptions[2].defaultValue, 12.f);
    EXPECT_EQ(d.floatControlDescriptions[3].shortName, "Reso");
    EXPECT_TRUE(d.floatControlDescriptions[1].name.empty());
    EXPECT_EQ(d.intControlDescriptions[0].name, "Stages");
    EXPECT_EQ(d.intControlDescriptions[0].minimum, 1.f);
    EXPECT_EQ(d.intControlDescriptions[0].maximum, 6.f);
    EXPECT_EQ(d.intControlDescriptions[1].name, "Stereo");
    EXPECT_EQ(s.floats[3], 0.5f);
}
} // namespace svf_effects_processor_test
