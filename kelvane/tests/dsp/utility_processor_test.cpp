// Volume & Pan and Gain Matrix on rendered blocks: levels, the equal-power pan law, the
// channel matrix, and the one-block ramp after a change.
#include "dsp/StaticTables.h"
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorStorage.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace utility_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;

struct Slot : ProcessorSlot
{
    std::array<float, oversampledProcessorBlockSize> inL{}, inR{}, l{}, r{};

    Slot(ProcessorType type, bool oversampled) : ProcessorSlot(type, oversampled)
    {
        inL.fill(1.f);
        inR.fill(0.5f);
    }
    void run() { p->processStereo(inL.data(), inR.data(), l.data(), r.data(), 0.f); }
};

struct PanCase
{
    float volume, pan, left, right;
};

TEST(VolumeAndPanProcessor, LevelsAndPanLaw)
{
    const PanCase cases[] = {
        {0.f, 0.f, 1.f, 0.5f},
        {0.f, -1.f, 1.4206f, 0.f},
        {0.f, 1.f, 0.f, 0.5f * 1.4206f},
        {-6.f, 0.f, 0.50119f, 0.25059f},
        {-60.f, 0.f, 0.001f, 0.0005f},
        {0.f, 0.5f, 1.4142135f * std::sin(0.25f * 1.5707964f), 0.5f * 1.3065630f}};
    for (const bool os : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message()
                         << c.volume << " dB, pan " << c.pan << (os ? " OS" : ""));
            Slot s(23, os);
            s.floats = {c.volume, c.pan};
            s.run(); // the first block takes its values at once
            // The law's sines are fifth-order series: within 1e-3 of the true sines.
            EXPECT_NEAR(s.l[0], c.left, 1e-3);
            EXPECT_NEAR(s.r[0], c.right, 1e-3);
        }
}

TEST(VolumeAndPanProcessor, ChangesRampOverOneBlock)
{
    Slot s(23, false);
    s.run();
    s.floats[0] = -60.f;
    s.run();
    for (int i = 1; i < processorBlockSize; ++i)
        EXPECT_LT(s.l[static_cast<std::size_t>(i)], s.l[static_cast<std::size_t>(i - 1)]);
    EXPECT_NEAR(s.l[0], 1.f - (1.f - 0.001f) / 16.f, 1e-5);
    EXPECT_NEAR(s.l[15], 0.001f, 1e-6);
    s.run();
    EXPECT_NEAR(s.l[0], 0.001f, 1e-6);
}

TEST(GainMatrixProcessor, RoutesTheChannels)
{
    for (const bool os : {false, true})
    {
        Slot s(25, os);
        EXPECT_EQ(s.floats[0], 1.f);
        EXPECT_EQ(s.floats[3], 1.f);
        s.run();
        EXPECT_EQ(s.l[5], 1.f);
        EXPECT_EQ(s.r[5], 0.5f);

        Slot swap(25, os);
        swap.floats = {0.f, 1.f, 1.f, 0.f};
        swap.run();
        EXPECT_EQ(swap.l[5], 0.5f);
        EXPECT_EQ(swap.r[5], 1.f);

        Slot mix(25, os);
        mix.floats = {0.5f, -0.25f, 2.f, 0.f};
        mix.run();
        EXPECT_FLOAT_EQ(mix.l[5], 0.5f * 1.f + 2.f * 0.5f);
        EXPECT_FLOAT_EQ(mix.r[5], -0.25f);
    }
}

struct StereoToolCase
{
    const char* what;
    std::array<float, 4> params; // input pan, rotation, width, output balance
    float left, right;           // for the input (1, 0.5) once the width has settled
};

// Once the width gains settle (they approach their value by a quarter per block), width 1
// leaves the image, 0 folds it to mono, -1 swaps the channels; a quarter turn sends the left
// input right and the right one, inverted, left; the pans scale by the equal-power law.
TEST(StereoToolProcessor, ShapesTheStereoImage)
{
    const StereoToolCase cases[] = {
        {"defaults", {0.f, 0.f, 1.f, 0.f}, 1.f, 0.5f},
        {"mono", {0.f, 0.f, 0.f, 0.f}, 0.75f * 2.f, 0.75f * 2.f},
        {"swap", {0.f, 0.f, -1.f, 0.f}, 0.5f, 1.f},
        {"quarter turn", {0.f, 1.5707963f, 1.f, 0.f}, -0.5f, 1.f},
        {"input pan left", {-1.f, 0.f, 1.f, 0.f}, 1.4206f, 0.f},
        {"balance right", {0.f, 0.f, 1.f, 1.f}, 0.f, 0.5f * 1.4206f},
    };
    for (const bool os : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.what << (os ? " OS" : ""));
            Slot s(24, os);
            std::copy(c.params.begin(), c.params.end(), s.floats.begin());
            s.run();
            EXPECT_NEAR(s.l[0], 0.f, 0.1f); // the width gains start from 0
            for (int b = 0; b < 80; ++b)
                s.run();
            EXPECT_NEAR(s.l[3], c.left, 2e-3);
            EXPECT_NEAR(s.r[3], c.right, 2e-3);
        }
}

TEST(UtilityDescriptions, NamesAndRanges)
{
    Slot vp(23, false);
    const auto d = vp.p->getControlDescription();
    EXPECT_EQ(d.floatControlDescriptions[0].name, "Volume");
    EXPECT_EQ(d.floatControlDescriptions[0].minimum, -60.f);
    EXPECT_EQ(d.floatControlDescriptions[0].maximum, 24.f);
    EXPECT_EQ(d.floatControlDescriptions[1].formatValueForDisplay(-1.f).value_or(""), "L");
    EXPECT_EQ(d.floatControlDescriptions[1].formatValueForDisplay(0.f).value_or(""), "C");
    Slot st(24, false);
    const auto t = st.p->getControlDescription();
    EXPECT_EQ(t.floatControlDescriptions[3].shortName, "Out Balance");
    EXPECT_EQ(t.floatControlDescriptions[2].minimum, -2.f);
    EXPECT_EQ(st.floats[2], 1.f);
    EXPECT_NE(
        t.floatControlDescriptions[1].formatValueForDisplay(1.5707963f).value_or("").find("90"),
        std::string::npos);
    Slot gm(25, false);
    EXPECT_EQ(gm.p->getControlDescription().floatControlDescriptions[2].name, "R -> L");
}
} // namespace utility_processor_test
