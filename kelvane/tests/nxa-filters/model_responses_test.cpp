/*
 * Measures whole models, chosen by model and configuration, in rendered audio with a 1 kHz cutoff
 * at 48 kHz. The checks tighten from rough differences between bands to closed-form passband
 * levels and the exact curve of an analog prototype, and the last test asks only that loud noise
 * stays finite. PreparedUnit carries the gain measurements: it prepares the unit once to learn
 * whether the configuration exists and again before each gain, so that every frequency starts from
 * cleared state. The noise test builds its units directly, because it varies the sample rate and
 * attaches delay lines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "filter_measurement.h"
#include "nxa/filters/FilterModels.h"
#include "nxa/filters/StateVariableKernels.h"

using namespace nxa::filters;

using namespace nxa::filters::test;

namespace
{
/// A unit prepared from a model and configuration, measured through a 1 kHz cutoff.
class PreparedUnit
{
  public:
    // The resonance, extra value and amplitude stay fixed for the object's life. To compare two
    // settings, a test builds two objects.
    PreparedUnit(FilterModel model, ModelConfiguration configuration, float resonance,
                 float extra = 0.0f, float amplitude = 0.25f)
        : resonance(resonance), extra(extra), amplitude(amplitude)
    {
        setUpUnit(unit);
        unit.model = static_cast<std::int32_t>(model);
        unit.configuration = configuration;
        prepared = unit.prepare();
    }

    // Whether the model offers the configuration. Tests that depend on it assert this before
    // measuring, because gainDb() ignores the result of its own prepare().
    bool prepared{false};

    float gainDb(float hz)
    {
        // Clears the registers and the makers' glide state, so a gain does not depend on which
        // frequencies were measured before. It has to come before the controls are built, since
        // they read the type and sub-type it sets.
        unit.prepare();
        const Controls controls{semitonesFor(1000.0f), resonance,
                                static_cast<std::uint32_t>(unit.type),
                                static_cast<std::uint32_t>(unit.subType), extra};
        return test::gainDb(unit, unit.kernel, controls, hz, amplitude);
    }

  private:
    // No delay lines are attached to it, and none of the tests puts a comb model through this
    // class.
    FourLaneFilter unit;
    float resonance;
    float extra;
    double amplitude;
};

// Which of the three measured gains, at 100 Hz, 1 kHz and 10 kHz, has to stand out from the
// others.
enum class Shape
{
    Lowpass,
    Highpass,
    Bandpass,
    Notch,
    Flat
};

struct Case
{
    FilterModel model;
    ModelConfiguration configuration;
    Shape shape;
    // For Flat this is instead the largest deviation from 0 dB, in either direction.
    float margin; // dB between the passed and the stopped band
    float resonance{0.3f};
    float amplitude{0.25f}; // small where the model saturates its states
};
} // namespace

TEST(ModelResponses, EachModelShapesTheSpectrumAsItsPassbandSays)
{
    using namespace passband;
    using namespace slope;
    using namespace drive;
    using namespace sub_model;
    // Fields a model does not use are 0. The margins leave room below the ideal slopes: 10 kHz is
    // one decade above the cutoff, where 6, 12 and 24 dB per octave have lost about 20, 40 and 80
    // dB. The 6 dB form of OBX4PFilter is therefore asked for 15 and its 24 dB form for 50.
    const Case cases[] = {
        {FilterModel::VintageLadder, {Lowpass, 0, 0, RungeKutta}, Shape::Lowpass, 40},
        {FilterModel::VintageLadder, {Lowpass, 0, 0, HuovilainenCompensated}, Shape::Lowpass, 40},
        {FilterModel::VintageLadder, {Lowpass, 0, 0, Huovilainen2010}, Shape::Lowpass, 40},
        {FilterModel::ResWarpFilter, {Lowpass, 0, Tanh, Stage1}, Shape::Lowpass, 25},
        {FilterModel::ResWarpFilter, {Lowpass, 0, SoftClip, Stage4}, Shape::Lowpass, 60},
        {FilterModel::ResWarpFilter, {Highpass, 0, Tanh, Stage2}, Shape::Highpass, 40},
        {FilterModel::ResWarpFilter, {Bandpass, 0, Tanh, Stage1}, Shape::Bandpass, 10},
        {FilterModel::ResWarpFilter, {Notch, 0, SoftClip, Stage1}, Shape::Notch, 15},
        {FilterModel::ResWarpFilter, {Allpass, 0, Tanh, Stage1}, Shape::Flat, 1, 0.3f, 0.01f},
        {FilterModel::TripoleFilter, {LowLowLow, 0, 0, Third}, Shape::Lowpass, 30, 0.0f, 0.01f},
        {FilterModel::TripoleFilter, {HighHighHigh, 0, 0, Third}, Shape::Highpass, 30, 0.0f, 0.01f},
        {FilterModel::OBX2PFilter, {Lowpass, 0, Standard, 0}, Shape::Lowpass, 25},
        {FilterModel::OBX2PFilter, {Lowpass, 0, Pushed, 0}, Shape::Lowpass, 25},
        {FilterModel::OBX2PFilter, {Highpass, 0, Standard, 0}, Shape::Highpass, 25},
        {FilterModel::OBX2PFilter, {Bandpass, 0, Standard, 0}, Shape::Bandpass, 6},
        {FilterModel::OBX2PFilter, {Notch, 0, Standard, 0}, Shape::Notch, 10},
        {FilterModel::OBX4PFilter, {Lowpass, Slope24, 0, 0}, Shape::Lowpass, 50},
        {FilterModel::OBX4PFilter, {Lowpass, Slope6, 0, 0}, Shape::Lowpass, 15},
        {FilterModel::OBX4PFilter, {Lowpass, Slope24, 0, Legacy24}, Shape::Lowpass, 35},
        {FilterModel::OBXpanderFilter, {Highpass, Slope12, 0, 0}, Shape::Highpass, 25},
        {FilterModel::OBXpanderFilter, {Bandpass, Slope12, 0, 0}, Shape::Bandpass, 6},
        {FilterModel::OBXpanderFilter, {Notch, Slope12, 0, 0}, Shape::Notch, 10},
        {FilterModel::K35Filter, {Lowpass, 0, SaturationNone, 0}, Shape::Lowpass, 25},
        {FilterModel::K35Filter, {Highpass, 0, SaturationMild, 0}, Shape::Highpass, 15},
        {FilterModel::DiodeLadderFilter, {Lowpass, Slope24, 0, 0}, Shape::Lowpass, 40},
        {FilterModel::DiodeLadderFilter, {Lowpass, Slope6, 0, 0}, Shape::Lowpass, 12},
        {FilterModel::CutoffWarpFilter, {Lowpass, 0, Tanh, Stage1}, Shape::Lowpass, 25},
        {FilterModel::CutoffWarpFilter, {Highpass, 0, SoftClip, Stage2}, Shape::Highpass, 40},
        {FilterModel::CutoffWarpFilter, {Bandpass, 0, OJD, Stage1}, Shape::Bandpass, 10},
        {FilterModel::CutoffWarpFilter, {Notch, 0, Tanh, Stage1}, Shape::Notch, 15},
        {FilterModel::CutoffWarpFilter, {Allpass, 0, Tanh, Stage1}, Shape::Flat, 1, 0.3f, 0.01f},
        {FilterModel::CytomicSVF, {Lowpass, 0, 0, 0}, Shape::Lowpass, 35},
        {FilterModel::CytomicSVF, {Highpass, 0, 0, 0}, Shape::Highpass, 35},
        {FilterModel::CytomicSVF, {Bandpass, 0, 0, 0}, Shape::Bandpass, 10},
        {FilterModel::CytomicSVF, {Notch, 0, 0, 0}, Shape::Notch, 20},
        {FilterModel::CytomicSVF, {Allpass, 0, 0, 0}, Shape::Flat, 0.5f},
        {FilterModel::CytomicSVFCascade, {Lowpass, Slope24, Standard, 0}, Shape::Lowpass, 60},
        {FilterModel::CytomicSVFCascade,
         {Lowpass, Slope24, Driven, Compensated},
         Shape::Lowpass,
         60},
        {FilterModel::CytomicSVFCascade, {Highpass, Slope24, Driven, 0}, Shape::Highpass, 60},
        {FilterModel::CytomicSVFCascade, {Bandpass, Slope24, Standard, 0}, Shape::Bandpass, 10},
        {FilterModel::CytomicSVFCascade, {Notch, Slope24, Standard, 0}, Shape::Notch, 15},
        {FilterModel::CytomicSVFCascade, {Allpass, Slope24, Standard, 0}, Shape::Flat, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(modelConfigurationName(static_cast<std::int32_t>(c.model), c.configuration));
        // A new unit for each row, so nothing set for one model reaches the next.
        PreparedUnit unit(c.model, c.configuration, c.resonance, 0.0f,
                          static_cast<float>(c.amplitude));
        ASSERT_TRUE(unit.prepared);
        // The outer two frequencies lie one decade on either side of the cutoff.
        const float low = unit.gainDb(100.0f);
        const float centre = unit.gainDb(1000.0f);
        const float high = unit.gainDb(10000.0f);
        // A gain is NaN once the output stops being finite. This has to be ruled out first,
        // because std::max(low, high) returns low when high is NaN, and a bandpass or notch row
        // could then pass on two good values.
        ASSERT_TRUE(std::isfinite(low) && std::isfinite(centre) && std::isfinite(high));
        // Apart from Flat, the shapes compare gains with each other, so a model whose passband is
        // not at 0 dB can still pass.
        switch (c.shape)
        {
        case Shape::Lowpass:
            EXPECT_GT(low - high, c.margin) << low << " " << high;
            break;
        case Shape::Highpass:
            EXPECT_GT(high - low, c.margin) << low << " " << high;
            break;
        case Shape::Bandpass:
            // Measured against the louder side, so the centre has to clear both.
            EXPECT_GT(centre - std::max(low, high), c.margin)
                << low << " " << centre << " " << high;
            break;
        case Shape::Notch:
            // Measured against the quieter side, so the centre has to lie below both.
            EXPECT_LT(centre, std::min(low, high) - c.margin)
                << low << " " << centre << " " << high;
            break;
        case Shape::Flat:
            for (float g : {low, centre, high})
                EXPECT_NEAR(g, 0.0f, c.margin);
            break;
        }
    }
}

TEST(ModelResponses, PassbandLevelsOfTheLaddersAndTheShelvesAndBell)
{
    using namespace passband;
    // Without resonance there is no feedback loss, so the passband has to sit at unity.
    EXPECT_NEAR(
        PreparedUnit(FilterModel::VintageLadder, {Lowpass, 0, 0, sub_model::Huovilainen}, 0.0f)
            .gainDb(50.0f),
        0.0f, 0.5f);
    // The 2010 form: input gain 4, output gain 1/8.
    EXPECT_NEAR(
        PreparedUnit(FilterModel::VintageLadder, {Lowpass, 0, 0, sub_model::Huovilainen2010}, 0.0f)
            .gainDb(50.0f),
        20.0f * std::log10(0.5f), 0.5f);
    // 12.04 dB, the gain 4 that follows from the extra value 2 used below.
    const float twelveDb = 20.0f * std::log10(4.0f);
    // The bell's extra value is the square root of its gain.
    PreparedUnit bell(FilterModel::CytomicSVF, {Bell, 0, 0, 0}, 0.3f, 2.0f);
    EXPECT_NEAR(bell.gainDb(1000.0f), twelveDb, 1.0f);
    // Far below the centre the bell has to leave the signal as it was, so the boost is local and
    // not an overall gain.
    EXPECT_NEAR(bell.gainDb(50.0f), 0.0f, 1.0f);
    PreparedUnit lowShelf(FilterModel::CytomicSVF, {LowShelf, 0, 0, 0}, 0.3f, 2.0f);
    // The shelves are measured far from the 1 kHz corner, at 30 Hz and 15 kHz, where one side has
    // reached its full gain and the other has returned to 0 dB.
    EXPECT_NEAR(lowShelf.gainDb(30.0f), twelveDb, 1.0f);
    EXPECT_NEAR(lowShelf.gainDb(15000.0f), 0.0f, 1.0f);
    PreparedUnit highShelf(FilterModel::CytomicSVF, {HighShelf, 0, 0, 0}, 0.3f, 2.0f);
    EXPECT_NEAR(highShelf.gainDb(30.0f), 0.0f, 1.0f);
    EXPECT_NEAR(highShelf.gainDb(15000.0f), twelveDb, 1.0f);
}

// A Fast SVF passband whose design does not read the extra value (designReadsExtra) sounds the
// same whatever the value is; the bell and the shelves, which read it, change with it.
TEST(ModelResponses, FastSvfPassbandsHearTheExtraValueWhereTheirDesignReadsIt)
{
    using namespace passband;
    const std::int32_t passbands[] = {Lowpass, Highpass, Bandpass,  Notch, Peak,
                                      Allpass, LowShelf, HighShelf, Bell};
    for (const auto p : passbands)
    {
        SCOPED_TRACE(testing::Message() << "passband " << p);
        // Serves only to learn the type and sub-type of the passband, which PreparedUnit keeps
        // private.
        FourLaneFilter probe;
        setUpUnit(probe);
        probe.model = static_cast<std::int32_t>(FilterModel::CytomicSVF);
        probe.configuration = {p, 0, 0, 0};
        ASSERT_TRUE(probe.prepare());
        const bool reads = designReadsExtra(static_cast<std::uint32_t>(probe.type),
                                            static_cast<std::uint32_t>(probe.subType));
        // For the bell the two values mean gains of 0.25 and 4, about -12 and +12 dB, which is far
        // more than the 1 dB that counts as a difference below.
        PreparedUnit quiet(FilterModel::CytomicSVF, {p, 0, 0, 0}, 0.3f, 0.5f);
        PreparedUnit loud(FilterModel::CytomicSVF, {p, 0, 0, 0}, 0.3f, 2.0f);
        bool differs{false};
        for (const float hz : {30.0f, 1000.0f, 15000.0f})
        {
            const float a = quiet.gainDb(hz);
            const float b = loud.gainDb(hz);
            if (!reads)
            {
                // Exact equality is intended: both units start cleared and get the same input, so
                // a value that is not read cannot change a single bit.
                EXPECT_EQ(a, b) << hz << " Hz";
            }
            // One frequency is not enough. The low shelf returns to 0 dB at 15 kHz and the high
            // shelf at 30 Hz whatever the extra value is, so a difference at any of the three
            // counts.
            differs = differs || std::abs(a - b) > 1.0f;
        }
        // Checked in both directions: a design that claims to read the value has to change with
        // it, and one that does not has to stay the same.
        EXPECT_EQ(differs, reads);
    }
}

// The state-variable models against the analog second-order sections they are built from,
// mapped by the bilinear transform (cutoff 1 kHz at 48 kHz, damping k = 2 - 2r): measured in
// rendered audio at frequencies around the cutoff.
TEST(ModelResponses, FastSvfFollowsItsAnalogPrototypeThroughTheBilinearTransform)
{
    using namespace passband;
    constexpr float resonance = 0.3f;
    // With a resonance of 0.3 this is 1.4.
    constexpr double k = 2.0 - 2.0 * resonance;
    // The bilinear transform bends the frequency axis by this tangent. Putting the cutoff and the
    // measured frequency through the same mapping makes them meet exactly at 1 kHz.
    const double warpedCutoff = std::tan(std::numbers::pi * 1000.0 / sampleRate);
    enum class Response
    {
        low,
        high,
        band,
        notch
    };
    // Gain in dB of the analog section at the frequency that the digital filter maps to hz.
    auto prototypeDb = [&](Response response, double hz)
    {
        // Frequency relative to the cutoff, 1 at 1 kHz. At 8 kHz it is tan(30 degrees) / 0.0655,
        // about 8.8, where the plain ratio would be 8.
        const double w = std::tan(std::numbers::pi * hz / sampleRate) / warpedCutoff;
        // The magnitude of 1 - w² + jkw. At the cutoff the real part vanishes and k is left.
        const double denominator = std::hypot(1.0 - w * w, k * w);
        // The band output has w and not k * w on top, so its peak is 1/k instead of 1.
        const double numerator = response == Response::low    ? 1.0
                                 : response == Response::high ? w * w
                                 : response == Response::band ? w
                                                              : std::fabs(1.0 - w * w);
        // At the notch's centre the numerator is 0 and the result is minus infinity, which the
        // loop below skips.
        return 20.0 * std::log10(numerator / denominator);
    };
    const std::pair<std::int32_t, Response> shapes[] = {{Lowpass, Response::low},
                                                        {Highpass, Response::high},
                                                        {Bandpass, Response::band},
                                                        {Notch, Response::notch}};
    for (const auto& [band, response] : shapes)
    {
        PreparedUnit unit(FilterModel::CytomicSVF, {band, 0, 0, 0}, resonance);
        ASSERT_TRUE(unit.prepared);
        // Whole numbers of Hz fit a whole number of cycles into the one second that is measured,
        // so no partial cycle skews the energies. That helps the tolerance to be as narrow as 0.05
        // dB.
        for (const float hz : {125.0f, 400.0f, 1000.0f, 2500.0f, 8000.0f})
        {
            const double expected = prototypeDb(response, hz);
            if (expected < -60.0)
                continue; // the notch's centre: depth is checked below
            EXPECT_NEAR(unit.gainDb(hz), expected, 0.05) << band << " at " << hz << " Hz";
        }
    }
    // At the cutoff the low, high and band outputs all have the gain 1/k.
    for (const std::int32_t band : {Lowpass, Highpass, Bandpass})
        EXPECT_NEAR(PreparedUnit(FilterModel::CytomicSVF, {band, 0, 0, 0}, resonance).gainDb(1000),
                    -20.0 * std::log10(k), 0.05)
            << band;
    // In theory the centre is a perfect null. Rendered audio keeps a small remainder, so a depth
    // is required instead of an exact value.
    EXPECT_LT(PreparedUnit(FilterModel::CytomicSVF, {Notch, 0, 0, 0}, resonance).gainDb(1000.0f),
              -50.0f);
}

// Gains below the cutoff (at 20 Hz, a 1 kHz cutoff) that follow in closed form from each
// family's feedback: the cascade's standard form loses 1/(1 + k) with k = 4r, its compensated
// form keeps unity; the four-pole OB form gives 0.6 (1 + 0.45 R) / (1 + R) with R = 3.5r.
TEST(ModelResponses, PassbandGainsFollowEachFamilysFeedback)
{
    using namespace passband;
    using namespace slope;
    using namespace drive;
    struct Expectation
    {
        FilterModel model;
        ModelConfiguration configuration;
        float resonance;
        // Amplitude ratio, converted to dB only at the comparison.
        double linearGain;
    };
    // Takes the resonance control r from 0 to 1. The results used below are 0.6 for 0, 0.39 for
    // 0.5 and about 0.343 for 1, so the passband sinks as the feedback rises, but more slowly than
    // 1 / (1 + R) alone would make it.
    auto ob = [](double r) { return 0.6 * (1.0 + 0.45 * 3.5 * r) / (1.0 + 3.5 * r); };
    // At r = 0.3 the cascade has k = 1.2, so its standard form gives 1 / 2.2, about -6.8 dB. At r
    // = 0 there is no feedback and nothing is lost.
    const Expectation cases[] = {
        {FilterModel::CytomicSVFCascade, {Lowpass, Slope24, Standard, 0}, 0.3f, 1.0 / 2.2},
        {FilterModel::CytomicSVFCascade, {Lowpass, Slope24, Standard, 0}, 0.0f, 1.0},
        {FilterModel::CytomicSVFCascade,
         {Lowpass, Slope24, Standard, sub_model::Compensated},
         0.3f,
         1.0},
        {FilterModel::OBX4PFilter, {Lowpass, Slope24, 0, 0}, 0.0f, ob(0.0)},
        {FilterModel::OBX4PFilter, {Lowpass, Slope24, 0, 0}, 0.5f, ob(0.5)},
        {FilterModel::OBX4PFilter, {Lowpass, Slope24, 0, 0}, 1.0f, ob(1.0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(modelConfigurationName(static_cast<std::int32_t>(c.model), c.configuration));
        // The small amplitude of 0.01 keeps saturating stages close to linear, which the closed
        // forms assume.
        PreparedUnit unit(c.model, c.configuration, c.resonance, 0.0f, 0.01f);
        ASSERT_TRUE(unit.prepared);
        // 20 Hz lies 50 times below the cutoff, where the poles hardly change the level and the
        // feedback loss is what remains.
        EXPECT_NEAR(unit.gainDb(20.0f), 20.0 * std::log10(c.linearGain), 0.1) << c.resonance;
    }
}

TEST(ModelResponses, TheOjdCurveMeetsItsCornerValues)
{
    // The curve is not symmetric. The points leave the input unchanged from -0.3 to 0.9, reach
    // full level at -1.7 below and 1.1 above, and stay there beyond. The point at -1 fits the
    // quadratic x + (x + 0.3)² / 2.8: -1 + 0.49 / 2.8 = -0.825, and the same expression arrives at
    // -1 when x is -1.7.
    const std::pair<float, float> points[] = {{-3.0f, -1.0f}, {-1.7f, -1.0f}, {-1.0f, -0.825f},
                                              {-0.3f, -0.3f}, {0.5f, 0.5f},   {0.9f, 0.9f},
                                              {1.1f, 1.0f},   {4.0f, 1.0f}};
    for (const auto& [in, out] : points)
    {
        alignas(16) float y[4];
        // All four lanes get the same input, so reading the first is enough.
        _mm_store_ps(y, ojdSaturate(_mm_set1_ps(in)));
        EXPECT_NEAR(y[0], out, 1e-5f) << in;
    }
}

TEST(ModelResponses, EveryConfigurationStaysFiniteOnLoudNoiseAtAnyResonanceAndRate)
{
    // A fixed seed makes each run play the same sequence, so a failure can be repeated.
    std::uint32_t seed = 1;
    auto noise = [&seed]
    {
        // The arithmetic is unsigned on purpose: it wraps modulo 2^32, where signed overflow would
        // be undefined.
        seed = seed * 1664525u + 1013904223u;
        // Reading the bits as signed and dividing by 2^31 gives -1 to 1, and doubling gives -2 to
        // 2. That is eight times the peak of the sines measured above, enough to push the
        // saturating models hard.
        return static_cast<float>(static_cast<std::int32_t>(seed)) / 2147483648.0f * 2.0f;
    };
    // One buffer per lane, kept outside the loops so that the many combinations reuse the memory.
    // It also has to outlive the units, which hold bare pointers into it.
    std::vector<float> lines[4];
    for (std::int32_t model : {16, 24, 32, 34, 48, 53, 64, 69, 71, 80, 96, 101, 112, 128, 133})
        for (const auto& configuration : availableModelConfigurations(model, true))
            for (float rate : {22050.0f, 32000.0f, 44100.0f, 192000.0f})
                for (float resonance : {0.0f, 0.7f, 1.0f})
                {
                    // A new unit for each combination of configuration, rate and resonance.
                    // setUpUnit() is not used because it fixes the rate at 48 kHz, and the rate
                    // has to be set on the unit as well as on each maker.
                    FourLaneFilter unit;
                    unit.model = model;
                    unit.configuration = configuration;
                    unit.sampleRate = rate;
                    unit.sampleRateReciprocal = 1.0 / rate;
                    for (int lane = 0; lane < 4; ++lane)
                    {
                        unit.laneActive[lane] = 1;
                        unit.makers[lane].sampleRate = rate;
                        unit.makers[lane].sampleRateReciprocal = 1.0f / rate;
                        // Comb models get a cleared line for each run, since the previous run's
                        // noise would otherwise still be circulating in it. For other models the
                        // line is only filled the first time, which saves clearing 131084 floats
                        // per lane in each combination.
                        if (model == static_cast<std::int32_t>(FilterModel::CombFilter) ||
                            lines[lane].empty())
                            lines[lane].assign(131072 + 12, 0.0f); // the combs start from silence
                        // Taken after assign(), which may move the buffer when it allocates.
                        unit.laneDelayLines[lane] = lines[lane].data();
                    }
                    ASSERT_TRUE(unit.prepare()) << modelConfigurationName(model, configuration);
                    for (int block = 0; block < 100; ++block)
                    {
                        // The cutoff sweeps the whole range while the noise plays.
                        const float cutoff = -60.0f + 130.0f * block / 99.0f;
                        // Runs from -60 to 70 semitones in steps of about 1.3, which is 13.75 Hz
                        // to roughly 25 kHz. At every rate but 192 kHz the end lies above half the
                        // sample rate, so the formulas also have to cope with a cutoff that cannot
                        // be reached.
                        for (auto& maker : unit.makers)
                            maker.computeCoefficients(
                                cutoff, resonance, static_cast<std::uint32_t>(unit.type),
                                static_cast<std::uint32_t>(unit.subType), 0.5f);
                        // The kernel works on the unit's state and not on the makers, so new
                        // coefficients take effect only after this copy.
                        LaneCoefficients::copyToUnitState(unit);
                        for (int i = 0; i < 16; ++i)
                        {
                            alignas(16) float y[4];
                            // Each lane gets its own noise value, unlike the gain measurements,
                            // which feed one sine to all four. The order in which the four
                            // arguments are evaluated is unspecified, which only decides the lane
                            // a value goes to.
                            _mm_store_ps(y, unit.kernel(unit.state, _mm_set_ps(noise(), noise(),
                                                                               noise(), noise())));
                            // All four lanes count here, while the gain measurement reads just the
                            // first. The assertion ends the whole test at the first bad sample,
                            // because a filter that has reached NaN would go on to report
                            // thousands more.
                            for (float v : y)
                                ASSERT_TRUE(std::isfinite(v))
                                    << modelConfigurationName(model, configuration) << " at "
                                    << rate << " Hz, resonance " << resonance << ", cutoff "
                                    << cutoff;
                        }
                        // Hands the coefficients back to the makers, so that the next block's
                        // glide continues from where this one ended.
                        unit.copyCoefficientsBackToMakers();
                    }
                }
}
