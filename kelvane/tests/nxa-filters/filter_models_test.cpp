/*
 * Checks the tables that turn a model number and a configuration into a filter type, sub-type,
 * display name and kernel, then the unit that relies on such a choice. The lookups form a chain: a
 * configuration is listed for a model, resolves to a type and sub-type, and that pair selects a
 * kernel. The last two tests follow FourLaneFilter itself, where prepare() must succeed before the
 * kernel is run or restsInSilence() is asked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <xmmintrin.h>

#include "nxa/filters/BasicKernels.h"
#include "nxa/filters/FilterModels.h"

using namespace nxa::filters;

TEST(FilterModels, EachModelHasItsNumberOfConfigurationsAndEachResolves)
{
    // Model number and how many configurations it offers. The count can be smaller than the
    // product of the separate choices: model 16 has 5 passbands, 2 slopes and 4 drives, yet 23
    // configurations instead of 40. Adding or removing a configuration means changing this table
    // too.
    const std::pair<std::int32_t, std::size_t> counts[] = {
        {16, 23}, {24, 4}, {32, 9},  {34, 14},  {48, 12},  {53, 4},  {64, 6}, {69, 8},
        {71, 15}, {80, 6}, {96, 60}, {101, 40}, {112, 12}, {128, 7}, {133, 1}};
    for (const auto& [model, count] : counts)
    {
        const auto configurations = availableModelConfigurations(model, true);
        EXPECT_EQ(configurations.size(), count) << model;
        EXPECT_TRUE(std::is_sorted(configurations.begin(), configurations.end()));
        for (const auto& c : configurations)
        {
            const auto resolved = resolveModelConfiguration(model, c);
            // An assertion rather than an expectation, because the lines below dereference the
            // optional.
            ASSERT_TRUE(resolved) << modelConfigurationName(model, c);
            // Types start at 1, since 0 stands for no valid type.
            EXPECT_GE(resolved->first, 1);
            EXPECT_LE(resolved->first, 41);
            EXPECT_GE(resolved->second, 0); // a filter effect keeps the sub-type in a byte
            EXPECT_LE(resolved->second, 255);
        }
    }
    // Numbers that name no filter model give an empty list and an empty optional, not an error.
    for (std::int32_t model : {0, 17, 200, -16})
    {
        EXPECT_TRUE(availableModelConfigurations(model, true).empty()) << model;
        EXPECT_FALSE(resolveModelConfiguration(model, {}));
    }
}

TEST(FilterModels, ConfigurationsResolveToTheirTypeAndSubType)
{
    struct Case
    {
        std::int32_t model;
        ModelConfiguration c;
        std::int32_t type; // 0: invalid
        std::int32_t subType;
    };
    // The sub-type's meaning depends on the type. For model 16, sub-type 1 is Mild on the notch
    // but Driven on the 24 dB lowpass. Rows with type 0 are combinations the model does not offer,
    // such as a 12 dB lowpass with Mild.
    const Case cases[] = {
        {16, {passband::Lowpass, slope::Slope12, drive::Mild, 0}, 0, 0},
        {16, {passband::Notch, slope::Slope12, drive::Mild, 0}, ClassicNotch12, 1},
        {16, {passband::Lowpass, slope::Slope24, drive::Driven, 0}, ClassicLowpass24, 1},
        {16, {passband::Bandpass, slope::Slope24, drive::Clean, 0}, ClassicBandpass24, 2},
        {128, {0, slope::NegativeVariableMix, 0, 0}, CombPositive, 5},
        {128, {0, slope::NegativeMix100, 0, 0}, CombNegative, 1},
        {71, {passband::Highpass, slope::Slope24, 0, 0}, 0, 0},
        {71, {passband::Bandpass, slope::Slope24, 0, 0}, OBXpander, 8},
        {96, {passband::Notch, 0, drive::OJD, sub_model::Stage3}, CutoffWarpNotch, 10},
        {101, {passband::Allpass, 0, drive::SoftClip, sub_model::Stage1}, ResonanceWarpAllpass, 4},
        {101, {passband::Lowpass, 0, drive::OJD, sub_model::Stage1}, 0, 0},
        {112, {passband::HighLowHigh, 0, 0, sub_model::Third}, Tripole, 10},
        {34,
         {passband::Lowpass, slope::Slope24, drive::Driven, sub_model::Compensated},
         CascadeSVFLowpass,
         3},
        {32, {passband::Bell, 0, 0, 0}, FastSVF, 6},
        {133, {}, SampleAndHold, 0},
    };
    for (const auto& c : cases)
    {
        const auto resolved = resolveModelConfiguration(c.model, c.c);
        SCOPED_TRACE(modelConfigurationName(c.model, c.c));
        // For an invalid row only the empty result counts, and its sub-type column is not looked
        // at.
        if (c.type == 0)
            EXPECT_FALSE(resolved);
        else
        {
            ASSERT_TRUE(resolved);
            EXPECT_EQ(resolved->first, c.type);
            EXPECT_EQ(resolved->second, c.subType);
        }
    }
}

TEST(FilterModels, NamesAndAvailableValues)
{
    EXPECT_EQ(modelConfigurationName(16, {passband::Lowpass, slope::Slope12, drive::Standard, 0}),
              "Dorvel Classic Lowpass 12 dB Standard");
    EXPECT_EQ(modelConfigurationName(133, {}), "Sample & Hold");
    EXPECT_EQ(modelConfigurationName(32, {passband::Lowpass, 0, 0, 0}), "Fast SVF Lowpass");
    // Two drive numbers share one name, so a drive cannot be found again from its name alone.
    EXPECT_EQ(driveNameOf(50), "Mild");
    EXPECT_EQ(driveNameOf(24), "Mild");
    EXPECT_EQ(slopeNameOf(83), "Postive Feedback, Mix 50%");
    // This name is a C string, so it needs a comparison of characters. EXPECT_EQ would compare the
    // pointers.
    EXPECT_STREQ(modelNameOf(17), "MODEL_ERROR");
    EXPECT_STREQ(modelNameOf(0), "None");
    // An unknown number yields an error text that can still be shown or logged.
    EXPECT_EQ(passbandNameOf(5), "PASSTYPE_ERROR");
    EXPECT_EQ(subModelNameOf(1), "SUBMODEL_ERROR");

    using V = std::vector<std::int32_t>;
    EXPECT_EQ(availablePassbands(16, true), (V{4, 8, 12, 16, 24}));
    EXPECT_EQ(availableSlopes(16, true), (V{18, 36}));
    EXPECT_EQ(availableDrives(16, true), (V{16, 18, 20, 24}));
    // A choice the model does not have is listed as a single 0, the value that its configurations
    // carry in that field.
    EXPECT_EQ(availableSubModels(16, true), (V{0}));
    EXPECT_EQ(availablePassbands(32, true), (V{4, 8, 12, 16, 20, 24, 80, 96, 112}));
    EXPECT_EQ(availableSubModels(34, true), (V{112}));
    EXPECT_EQ(availableDrives(71, true), (V{0}));
    // Model 133 lists no slopes at all, so code that reads the first entry has to check for an
    // empty list.
    EXPECT_EQ(availableSlopes(133, false), (V{}));
}

TEST(KernelSelection, PicksTheKernelOfEachTypeAndSubType)
{
    EXPECT_EQ(kernelFor(0, 0), nullptr);
    EXPECT_EQ(kernelFor(42, 0), nullptr);
    // A sub-type outside the known ones gives no kernel here, while the notch below accepts even
    // 99 and uses the clean form.
    EXPECT_EQ(kernelFor(ClassicLowpass12, 3), nullptr);
    EXPECT_EQ(kernelFor(ClassicNotch12, 99), cleanBiquad12Kernel);
    EXPECT_EQ(kernelFor(ClassicBandpass12, 3), drivenBiquad12Kernel);
    // 0x204 is 512 + 4. The 512 selects the long comb whatever the low part says, although 4 alone
    // selects the variable mix on the negative comb.
    EXPECT_EQ(kernelFor(CombPositive, 0x204), combLongKernel);
    for (std::uint32_t s : {4u, 5u, 6u})
        EXPECT_EQ(kernelFor(CombNegative, s), combVariableMixKernel);
    for (std::uint32_t s : {2u, 3u, 7u})
        EXPECT_EQ(kernelFor(CombPositive, s), combFixedMixKernel);
    // Sub-type 3 goes with four stages, and 4 is already past the end.
    EXPECT_EQ(kernelFor(DorvelLadder, 3), dorvelLadderKernel<4>);
    EXPECT_EQ(kernelFor(DorvelLadder, 4), nullptr);
}

TEST(KernelSelection, PrepareResetsTheUnitAndRefusesConfigurationsTheModelLacks)
{
    FourLaneFilter unit;
    // No model is a valid state: the unit passes its input through instead of lacking a kernel.
    unit.model = 0;
    EXPECT_TRUE(unit.prepare());
    EXPECT_EQ(unit.kernel, passThroughKernel);
    EXPECT_TRUE(unit.valid);

    unit.model = static_cast<std::int32_t>(FilterModel::DorvelClassicFilter);
    unit.configuration = {passband::Lowpass, slope::Slope24, drive::Clean, 0};
    // Leftovers of an earlier run, put in the registers and in one maker, which prepare() has to
    // clear. Otherwise the new filter would start with the old one's memory and glide from its
    // coefficients.
    unit.state.registers[7] = _mm_set1_ps(3.0f);
    unit.makers[1].firstRun = false;
    unit.makers[1].targets[2] = 5.0f;
    ASSERT_TRUE(unit.prepare());
    EXPECT_EQ(unit.kernel, cleanBiquad24Kernel);
    EXPECT_EQ(unit.type, ClassicLowpass24);
    EXPECT_EQ(unit.subType, 2);
    EXPECT_TRUE(unit.makers[1].firstRun);
    EXPECT_EQ(unit.makers[1].targets[2], 0.0f);
    alignas(16) float r[4];
    _mm_store_ps(r, unit.state.registers[7]);
    EXPECT_EQ(r[0], 0.0f);

    unit.configuration = {passband::Lowpass, slope::Slope12, drive::Mild, 0};
    EXPECT_FALSE(unit.prepare());
    // A refusal shows in the return value, in valid and in type 0. The kernel pointer does not
    // reveal it, because it is still non-null.
    EXPECT_FALSE(unit.valid);
    EXPECT_EQ(unit.type, 0);
    EXPECT_EQ(unit.kernel, cleanBiquad24Kernel); // the previous kernel stays
}

TEST(KernelSelection, OnlyALinearUnitWhoseRegistersHoldNothingAudibleRestsInSilence)
{
    FourLaneFilter unit;
    unit.model = static_cast<std::int32_t>(FilterModel::CytomicSVF);
    unit.configuration = {passband::Lowpass, 0, 0, 0};
    ASSERT_TRUE(unit.prepare());
    EXPECT_TRUE(unit.restsInSilence());
    // Only lane 0 is active and gets coefficients, and the output and register checks below read
    // that lane alone.
    unit.laneActive[0] = 1;
    unit.makers[0].computeCoefficients(0.f, 0.7f, static_cast<std::uint32_t>(unit.type),
                                       static_cast<std::uint32_t>(unit.subType), 0.f);
    LaneCoefficients::copyToUnitState(unit);

    // An impulse leaves the resonant lowpass ringing, and it says so.
    unit.kernel(unit.state, _mm_set1_ps(1.f));
    EXPECT_FALSE(unit.restsInSilence());
    for (int n = 0; n < 64; ++n)
        unit.kernel(unit.state, _mm_setzero_ps());
    EXPECT_FALSE(unit.restsInSilence());

    // With denormals flushed, as the process call runs, the ringing never reaches 0: the
    // registers circle far below anything audible, which counts as rest.
    const unsigned savedCsr = _mm_getcsr();
    // Sets flush-to-zero (0x8000) and denormals-are-zero (0x0040) on top of the current flags.
    _mm_setcsr(savedCsr | 0x8040);
    {
        // The decay runs on a copy, so the original unit keeps its coefficients for the glide
        // check further down.
        auto ringing = unit;
        int blocks = 0;
        // The limit of 65536 blocks, about a million samples, turns a filter that never settles
        // into a failed check instead of an endless loop.
        for (; blocks < 1 << 16 && !ringing.restsInSilence(); ++blocks)
            for (int n = 0; n < 16; ++n)
                ringing.kernel(ringing.state, _mm_setzero_ps());
        EXPECT_TRUE(ringing.restsInSilence()) << "still ringing after " << blocks << " blocks";
        alignas(16) float registers[4];
        _mm_store_ps(registers, ringing.state.registers[0]);
        // 1e-30 is -600 dB relative to 1.
        EXPECT_LT(std::fabs(registers[0]), 1e-30f);
    }
    // The control register belongs to the thread, so later tests would inherit the changed flags.
    // The block above uses only expectations, because a failing assertion would return before this
    // line.
    _mm_setcsr(savedCsr);

    // With its memory empty, silence gives exact zeros while the coefficients glide.
    unit.state.registers[0] = unit.state.registers[1] = _mm_set1_ps(-0.f);
    // A coefficient still in motion must not prevent rest. Only what the registers hold matters,
    // because empty registers and zero input give zero for any finite coefficients.
    unit.state.coefficientDeltas[0] = _mm_set1_ps(1e-3f);
    ASSERT_TRUE(unit.restsInSilence());
    for (int n = 0; n < 4096; ++n)
    {
        alignas(16) float out[4];
        _mm_store_ps(out, unit.kernel(unit.state, _mm_setzero_ps()));
        // The comparison treats 0 and -0 as equal, so the sign of the silence does not matter.
        ASSERT_EQ(out[0], 0.f) << n;
    }
    EXPECT_TRUE(unit.restsInSilence());

    unit.model = 0;
    ASSERT_TRUE(unit.prepare());
    EXPECT_TRUE(unit.restsInSilence());

    // A kernel with memory beyond the registers or a nonlinear one never claims to rest.
    unit.model = static_cast<std::int32_t>(FilterModel::DorvelClassicFilter);
    unit.configuration = {passband::Lowpass, slope::Slope24, drive::Clean, 0};
    ASSERT_TRUE(unit.prepare());
    EXPECT_FALSE(unit.restsInSilence());
}
