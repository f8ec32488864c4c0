/*
 * The concrete processor classes, one per type and variant (the oversampled ones prefixed with
 * OS), and what each type answers independently of its sound: key tracking, dependent
 * parameters, its mono paths and its tail.
 *
 * Every type runs through `ProcessorShim`, which answers the per-type facts of `shimTraits` and
 * the registry. A type whose sound is not built yet passes its input through unchanged and
 * describes its parameters with neutral records (named by position, range 0 to 1, default 0),
 * so slots of every type can be stored, described, edited and played.
 *
 * Include only where processors are constructed (and in tests): it brings every class.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "dsp/processor/Processor.h"

namespace klvn::dsp::processor
{
/// When a mono input becomes stereo: never, or when an integer parameter is above zero, or
/// when it is not zero. `noMonoPath`: the type has no mono path at all.
enum class MonoToStereoRule : uint8_t
{
    noMonoPath,
    never,
    intPositive,
    intNonZero
};

struct ShimTraits
{
    bool keytrack{false};
    bool defaultKeytrack{false};
    bool dependent{false};
    MonoToStereoRule monoToStereo{MonoToStereoRule::noMonoPath};
    int8_t monoToStereoInt{0};
    int16_t tailSamples{0};    // a fixed tail in samples
    float tailRateFactor{0.f}; // or a tail of this many seconds at the processor's own rate
};

namespace shim_detail
{
using R = MonoToStereoRule;
constexpr ShimTraits filterModel{true, false, true, R::intPositive, 0, 10, 0.f};
constexpr ShimTraits stereoOnly{false, false, false, R::noMonoPath, 0, 0, 0.f};
constexpr ShimTraits monoNever{false, false, false, R::never, 0, 0, 0.f};

constexpr std::array<ShimTraits, processorTypeCount> table = []
{
    std::array<ShimTraits, processorTypeCount> t{};
    for (int i : {1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})
        t[i] = filterModel;
    t[3] = {true, false, true, R::intPositive, 1, 10, 0.f};
    t[15] = {true, true, true, R::intPositive, 0, 10, 0.f};
    t[16] = {true, false, true, R::never, 0, 0, 0.f};
    t[18] = {true, false, true, R::intPositive, 2, 0, 0.f};
    t[19] = {true, false, false, R::intPositive, 1, 10, 0.f};
    t[20] = {false, false, false, R::intPositive, 0, 10, 0.f};
    t[21] = {false, false, false, R::intPositive, 1, 0, 0.05f};
    t[22] = {true, false, true, R::intPositive, 0, 0, 0.05f};
    t[23] = t[24] = t[25] = stereoOnly;
    t[26] = {true, false, false, R::never, 0, 0, 0.f};
    t[27] = {true, false, false, R::noMonoPath, 0, 10, 0.f};
    t[28] = {true, true, true, R::intPositive, 0, 10, 0.f};
    t[29] = {true, true, true, R::never, 0, 0, 0.f};
    t[30] = {true, true, true, R::intPositive, 0, 0, 0.1f};
    t[31] = t[32] = monoNever;
    t[33] = {false, false, false, R::never, 0, 10, 0.f};
    t[34] = {true, false, false, R::never, 0, 0, 0.f};
    t[35] = {true, false, true, R::noMonoPath, 0, 10, 0.f};
    t[36] = monoNever;
    t[37] = {false, false, false, R::never, 0, 10, 0.f};
    t[38] = {true, false, false, R::never, 0, 0, 0.f};
    t[39] = {true, false, true, R::never, 0, 0, 0.f};
    t[40] = {true, false, true, R::intNonZero, 0, 10, 0.f};
    t[41] = stereoOnly;
    t[42] = {false, false, true, R::intPositive, 0, 0, 0.25f};
    t[43] = {true, true, true, R::intPositive, 0, 10, 0.f};
    t[44] = {false, false, false, R::intPositive, 1, 0, 0.f};
    t[45] = {true, true, false, R::never, 0, 0, 0.f};
    t[46] = t[47] = {false, false, false, R::noMonoPath, 0, 10, 0.f};
    t[48] = stereoOnly; // its tail follows its delay times, which come with its sound
    t[49] = stereoOnly;
    t[50] = {true, true, true, R::intPositive, 3, 0, 0.f};
    t[51] = {true, true, true, R::intPositive, 2, 0, 0.f};
    t[52] = t[53] = {false, false, true, R::intPositive, 0, 0, 0.f};
    return t;
}();
} // namespace shim_detail

constexpr const ShimTraits& shimTraits(ProcessorType type) noexcept
{
    return shim_detail::table[static_cast<std::size_t>(type)];
}

/// The processor of type `Type`, plain (factor 1: 16-sample blocks at the owner's rate) or
/// oversampled (factor 2: 32-sample blocks at twice the rate).
template <ProcessorType Type, int Factor> class ProcessorShim : public Processor
{
    static_assert(Type > 0 && Type < processorTypeCount && Factor >= 1 && Factor <= 2);
    static constexpr const ShimTraits& traits = shim_detail::table[Type];

  public:
    static constexpr ProcessorType processorType{Type};
    static constexpr int blockSize{processorBlockSize * Factor};

    ProcessorShim(engine::Engine* engine, ProcessorMemoryPool* pool, ProcessorStorage& storage,
                  float* floats, int32_t* ints, bool buildMetadata)
    {
        (void)engine;
        setupProcessor(Type, pool, storage, floats, ints, buildMetadata);
    }

    void onSampleRateChanged() override
    {
        if (initialised)
            init();
    }

    ProcessorControlDescription getControlDescription() const override
    {
        auto d = Processor::getControlDescription();
        d.supportsKeytrack = traits.keytrack;
        d.hasDependentParameters = traits.dependent;
        for (int i = 0; i < floatParamCount; ++i)
            d.supportsTemposync = d.supportsTemposync || floatParamMetadata[i].allowsTemposync;
        return d;
    }

    void resetValuesToDefaults() override
    {
        for (int i = 0; i < getProcessorIntParamCount(Type); ++i)
            intValues[i] = static_cast<int32_t>(intMetadata(i).defaultValue);
        for (int i = 0; i < getProcessorFloatParamCount(Type); ++i)
            floatValues[i] = floatMetadata(i).defaultValue;
    }

    void init() override { initialised = true; }

    bool getKeytrack() const override { return traits.keytrack && keytracked; }
    bool setKeytrack(bool on) override
    {
        if (!traits.keytrack || on == keytracked)
            return false;
        keytracked = on;
        return true;
    }
    bool getDefaultKeytrack() const override { return traits.defaultKeytrack; }
    bool hasDependentParameters() const override { return traits.dependent; }
    bool makeValuesConsistent() override { return traits.dependent; }

    void buildParamMetadata() override
    {
        for (int i = 0; i < maxProcessorFloatParams; ++i)
            floatParamMetadata[i] = i < floatParamCount ? floatMetadata(i) : ParamMetaData{};
        for (int i = 0; i < maxProcessorIntParams; ++i)
            intParamMetadata[i] = i < intParamCount ? intMetadata(i) : ParamMetaData{};
    }

    int16_t getStreamingVersion() const override { return getProcessorStreamingVersion(Type); }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float) override
    {
        std::copy_n(inL, blockSize, outL);
        std::copy_n(inR, blockSize, outR);
    }
    bool canProcessMono() const override
    {
        return traits.monoToStereo != MonoToStereoRule::noMonoPath;
    }
    bool makesStereoFromMono() const override
    {
        const auto v = intValues ? intValues[traits.monoToStereoInt] : 0;
        switch (traits.monoToStereo)
        {
        case MonoToStereoRule::intPositive:
            return v > 0;
        case MonoToStereoRule::intNonZero:
            return v != 0;
        default:
            return false;
        }
    }
    void processMonoToMono(const float* in, float* out, float) override
    {
        if (canProcessMono())
            std::copy_n(in, blockSize, out);
    }
    void processMonoToStereo(const float* in, float* outL, float* outR, float pitch) override
    {
        if (traits.monoToStereo == MonoToStereoRule::intPositive ||
            traits.monoToStereo == MonoToStereoRule::intNonZero)
            processStereo(in, in, outL, outR, pitch);
    }
    int getTailLength() const override
    {
        if (traits.tailRateFactor > 0.f)
            return static_cast<int>(sampleRate * traits.tailRateFactor);
        return traits.tailSamples;
    }

    bool isInitialised() const noexcept { return initialised; }

  private:
    // Neutral records for a type whose own descriptions come with its sound.
    static ParamMetaData floatMetadata(int i)
    {
        return ParamMetaData().withName("Parameter " + std::to_string(i + 1));
    }
    static ParamMetaData intMetadata(int i)
    {
        auto md = ParamMetaData().withName("Option " + std::to_string(i + 1));
        md.type = ParamMetaData::INTEGER;
        return md;
    }

    bool initialised{false};
    bool keytracked{false};
};

namespace procimpl
{
#define KLVN_PROCESSOR_CLASSES(Name, Type)                                                         \
    class Name final : public ProcessorShim<Type, 1>                                               \
    {                                                                                              \
      public:                                                                                      \
        using ProcessorShim::ProcessorShim;                                                        \
    };                                                                                             \
    class OS##Name final : public ProcessorShim<Type, 2>                                           \
    {                                                                                              \
      public:                                                                                      \
        using ProcessorShim::ProcessorShim;                                                        \
    };

KLVN_PROCESSOR_CLASSES(CytomicSVF, 1)
KLVN_PROCESSOR_CLASSES(CytomicSVFCascade, 2)
KLVN_PROCESSOR_CLASSES(StaticPhaser, 3)
KLVN_PROCESSOR_CLASSES(DorvelClassicFilter, 5)
KLVN_PROCESSOR_CLASSES(K35Filter, 6)
KLVN_PROCESSOR_CLASSES(DiodeLadderFilter, 7)
KLVN_PROCESSOR_CLASSES(TripoleFilter, 8)
KLVN_PROCESSOR_CLASSES(OBX4PFilter, 9)
KLVN_PROCESSOR_CLASSES(OBXpanderFilter, 10)
KLVN_PROCESSOR_CLASSES(CutoffWarpFilter, 11)
KLVN_PROCESSOR_CLASSES(ResWarpFilter, 12)
KLVN_PROCESSOR_CLASSES(VintageLadder, 13)
KLVN_PROCESSOR_CLASSES(SNHFilter, 14)
KLVN_PROCESSOR_CLASSES(CombFilter, 15)
KLVN_PROCESSOR_CLASSES(UtilityFilters, 16)
KLVN_PROCESSOR_CLASSES(Tremolo, 18)
KLVN_PROCESSOR_CLASSES(Phaser, 19)
KLVN_PROCESSOR_CLASSES(ShepardPhaser, 20)
KLVN_PROCESSOR_CLASSES(Chorus, 21)
KLVN_PROCESSOR_CLASSES(Flanger, 22)
KLVN_PROCESSOR_CLASSES(VolPan, 23)
KLVN_PROCESSOR_CLASSES(StereoTool, 24)
KLVN_PROCESSOR_CLASSES(GainMatrix, 25)
KLVN_PROCESSOR_CLASSES(Compressor, 26)
KLVN_PROCESSOR_CLASSES(AutoWah, 27)
KLVN_PROCESSOR_CLASSES(StringResonator, 28)
KLVN_PROCESSOR_CLASSES(ThreeOpPhaseMod, 29)
KLVN_PROCESSOR_CLASSES(TetradResonator, 30)
KLVN_PROCESSOR_CLASSES(EQ3Band, 31)
KLVN_PROCESSOR_CLASSES(EQGraphic6Band, 32)
KLVN_PROCESSOR_CLASSES(MorphEQ, 33)
KLVN_PROCESSOR_CLASSES(TiltEQ, 34)
KLVN_PROCESSOR_CLASSES(BitCrusher, 35)
KLVN_PROCESSOR_CLASSES(Slewer, 36)
KLVN_PROCESSOR_CLASSES(MicroGate, 37)
KLVN_PROCESSOR_CLASSES(RingMod, 38)
KLVN_PROCESSOR_CLASSES(WaveShaper, 39)
KLVN_PROCESSOR_CLASSES(FreqShiftMod, 40)
KLVN_PROCESSOR_CLASSES(Widener, 41)
KLVN_PROCESSOR_CLASSES(ShortDelay, 42)
KLVN_PROCESSOR_CLASSES(FMFilter, 43)
KLVN_PROCESSOR_CLASSES(NoiseAM, 44)
KLVN_PROCESSOR_CLASSES(PhaseMod, 45)
KLVN_PROCESSOR_CLASSES(LiftedReverb1, 46)
KLVN_PROCESSOR_CLASSES(LiftedReverb2, 47)
KLVN_PROCESSOR_CLASSES(LiftedDelay, 48)
KLVN_PROCESSOR_CLASSES(TreeMonster, 49)
KLVN_PROCESSOR_CLASSES(EllipticBlepWaveforms, 50)
KLVN_PROCESSOR_CLASSES(SinePlus, 51)
KLVN_PROCESSOR_CLASSES(GenTiltNoise, 52)
KLVN_PROCESSOR_CLASSES(GenCorrelatedNoise, 53)
#undef KLVN_PROCESSOR_CLASSES
} // namespace procimpl
} // namespace klvn::dsp::processor
