// The graphic and tilt equalisers measured on rendered audio: each band's gain at its centre
// or on its shelf, transparency at 0 dB, the tilt about its frequency, key tracking.
#include "dsp/StaticTables.h"
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorStorage.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace eq_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;

struct Slot : ProcessorSlot
{
    using ProcessorSlot::ProcessorSlot;

    // Gain of the right channel at `hz`, steady state over the second half of half a second.
    double gainDb(double hz, float pitch = 0.f)
    {
        const auto [re, im] = klvn::test::steadyResponse(*this, hz, 0.1, 0.5, true, pitch);
        return 20 * std::log10(std::hypot(re, im));
    }
};

struct BandCase
{
    int band;
    float gain;
    double hz;
    double expectDb;
    double tolerance;
};

TEST(GraphicEqProcessor, EachBandReachesItsGain)
{
    const BandCase cases[] = {
        {3, 12.f, 1600.0, 12.0, 0.1}, {1, -9.f, 250.0, -9.0, 0.1},
        {0, -12.f, 20.0, -12.0, 0.6}, {5, 6.f, 20000.0, 6.0, 0.6},
        {3, 12.f, 100.0, 0.0, 0.3},   {3, 30.f, 1600.0, 30.0, 0.2}, // modulation past the range
    };
    for (const bool os : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "band " << c.band << " " << c.gain << " dB at "
                                            << c.hz << (os ? " OS" : ""));
            Slot s(32, os);
            s.floats[static_cast<std::size_t>(c.band)] = c.gain;
            EXPECT_NEAR(s.gainDb(c.hz), c.expectDb, c.tolerance);
        }
}

TEST(GraphicEqProcessor, FlatIsTransparentAndMonoMatchesStereo)
{
    Slot s(32, false);
    std::array<float, processorBlockSize> in{}, l{}, r{}, m{};
    for (int i = 0; i < processorBlockSize; ++i)
        in[static_cast<std::size_t>(i)] = std::sin(0.7f * static_cast<float>(i));
    s.p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
    EXPECT_EQ(l, in);
    Slot a(32, false), b(32, false);
    a.floats[2] = b.floats[2] = 7.f;
    a.p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
    b.p->processMonoToMono(in.data(), m.data(), 0.f);
    EXPECT_EQ(l, m);
}

// At its frequency the two shelves (k = 1.86) meet slightly above unity: the product of the
// analog low shelf by 1/A and high shelf by A at their corner.
double tiltPivotDb(double db)
{
    const double A = std::pow(10.0, db / 40.0), k = 1.86;
    auto corner = [k](double a) { return std::hypot(a * a - 1.0, k * a) / k; };
    return 20 * std::log10(corner(1.0 / A) * corner(A));
}

TEST(TiltEqProcessor, TiltsAboutItsFrequency)
{
    for (const bool os : {false, true})
    {
        SCOPED_TRACE(os ? "OS" : "plain");
        Slot s(34, os);
        s.floats[1] = 6.f;
        EXPECT_NEAR(s.gainDb(440.0), tiltPivotDb(6.0), 0.05);
        EXPECT_NEAR(s.gainDb(15.0), -6.0, 0.4);
        EXPECT_NEAR(s.gainDb(18000.0), 6.0, 0.5);
        Slot over(34, os);
        over.floats[1] = -40.f; // acts as -18
        EXPECT_NEAR(over.gainDb(15.0), 18.0, 1.0);
    }
    // Key tracked, the frequency is an offset from the note: with offset 0 and the note an
    // octave up, the balance point moves to 880 Hz.
    Slot t(34, false, true);
    t.floats[0] = 0.f;
    t.floats[1] = 6.f;
    EXPECT_NEAR(t.gainDb(880.0, 12.f), tiltPivotDb(6.0), 0.05);
    EXPECT_EQ(t.p->getControlDescription().floatControlDescriptions[0].name, "Frequency Offset");
}

TEST(EqDescriptions, GraphicBandsAndTilt)
{
    Slot g(32, false);
    const auto d = g.p->getControlDescription();
    EXPECT_EQ(d.floatControlDescriptions[3].name, "1.6kHz");
    EXPECT_EQ(d.floatControlDescriptions[3].minimum, -24.f);
    EXPECT_EQ(d.floatControlDescriptions[5].unit, "db");
    Slot t(34, false, true);
    t.p->resetValuesToDefaults();
    EXPECT_EQ(t.floats[0], 24.f); // the key-tracked default
    EXPECT_EQ(t.p->getControlDescription().floatControlDescriptions[1].maximum, 18.f);
}
} // namespace eq_processor_test
