/*
 * Turns a filter's model and configuration into the function that processes its samples.
 * FourLaneFilter::prepare clears the running state, resolves model and configuration into a type
 * and subtype, and has kernelFor pick a function pointer, null meaning that there is none.
 * restsInSilence later goes by the stored pointer to decide whether the registers count as empty.
 */
#include "nxa/filters/BasicKernels.h"
#include "nxa/filters/CharacterKernels.h"
#include "nxa/filters/FilterModels.h"
#include "nxa/filters/LadderKernels.h"
#include "nxa/filters/StateVariableKernels.h"

namespace nxa::filters
{
namespace
{
template <std::size_t N>
FilterUnitKernel fromTable(const FilterUnitKernel (&table)[N], std::uint32_t subType) noexcept
{
    // N is deduced from the array, so the accepted range follows the table's length. bandpass12
    // has five entries: subtype 4 gives cleanBiquad12Kernel, 5 gives null.
    return subType < N ? table[subType] : nullptr;
}

FilterUnitKernel combKernelFor(std::uint32_t subType) noexcept
{
    // The 0x200 bit is tested first and wins over the low values: 4 gives combVariableMixKernel,
    // but 0x204 gives combLongKernel.
    if ((subType & 0x200u) != 0)
        return combLongKernel;
    if (subType == 4 || subType == 5 || subType == 6)
        return combVariableMixKernel;
    return combFixedMixKernel;
}
} // namespace

FilterUnitKernel kernelFor(std::uint32_t type, std::uint32_t subType) noexcept
{
    // Each table is indexed by subtype, so the order of entries matters. The biquad kernels appear
    // in lowpass, highpass and bandpass tables alike; what tells those responses apart must
    // therefore come from the state they are given, not from the function.
    static const FilterUnitKernel lowpass12[] = {svfLowpass12Kernel, drivenBiquad12Kernel,
                                                 cleanBiquad12Kernel};
    static const FilterUnitKernel lowpass24[] = {svfLowpass24Kernel, drivenBiquad24Kernel,
                                                 cleanBiquad24Kernel};
    static const FilterUnitKernel highpass12[] = {svfHighpass12Kernel, drivenBiquad12Kernel,
                                                  cleanBiquad12Kernel};
    static const FilterUnitKernel highpass24[] = {svfHighpass24Kernel, drivenBiquad24Kernel,
                                                  cleanBiquad24Kernel};
    static const FilterUnitKernel bandpass12[] = {svfBandpass12Kernel, drivenBiquad12Kernel,
                                                  cleanBiquad12Kernel, drivenBiquad12Kernel,
                                                  cleanBiquad12Kernel};
    static const FilterUnitKernel bandpass24[] = {svfBandpass24Kernel, drivenBiquad24Kernel,
                                                  cleanBiquad24Kernel};
    static const FilterUnitKernel ladder[] = {dorvelLadderKernel<1>, dorvelLadderKernel<2>,
                                              dorvelLadderKernel<3>, dorvelLadderKernel<4>};
    switch (type)
    {
    case ClassicLowpass12:
        return fromTable(lowpass12, subType);
    case ClassicLowpass24:
        return fromTable(lowpass24, subType);
    case DorvelLadder:
        return fromTable(ladder, subType);
    case ClassicHighpass12:
        return fromTable(highpass12, subType);
    case ClassicHighpass24:
        return fromTable(highpass24, subType);
    case ClassicBandpass12:
        return fromTable(bandpass12, subType);
    case ClassicBandpass24:
        return fromTable(bandpass24, subType);
    case ClassicNotch12:
    case ClassicAllpass:
        return cleanBiquad12Kernel;
    case ClassicNotch24:
        return cleanBiquad24Kernel;
    case CombPositive:
    case CombNegative:
        return combKernelFor(subType);
    case SampleAndHold:
        return sampleAndHoldKernel;
    case VintageLadder:
    {
        // Subtypes share a kernel in pairs: 0 and 1, 2 and 3, 4 and 5. Any difference within a
        // pair has to come from the filter state.
        static const FilterUnitKernel vintage[] = {
            rungeKuttaLadderKernel,  rungeKuttaLadderKernel,      huovilainenLadderKernel,
            huovilainenLadderKernel, huovilainen2010LadderKernel, huovilainen2010LadderKernel};
        return fromTable(vintage, subType);
    }
    case ResonanceWarpLowpass:
    case ResonanceWarpHighpass:
    case ResonanceWarpNotch:
    case ResonanceWarpBandpass:
    case ResonanceWarpAllpass:
        return resonanceWarpKernelFor(subType);
    case Tripole:
        return tripoleKernelFor(subType);
    case FastSVF:
        // There is no range check here: every nonzero subtype gets the general kernel, never null.
        return subType == 0 ? fastSvfLowpassKernel : fastSvfKernel;
    case CascadeSVFLowpass:
    case CascadeSVFHighpass:
    case CascadeSVFBandpass:
    case CascadeSVFNotch:
    case CascadeSVFPeak:
    case CascadeSVFAllpass:
        return cascadeSvfKernelFor(type, subType);
    case OBX2PoleLowpass:
    case OBX2PoleHighpass:
    case OBX2PoleNotch:
    case OBX2PoleBandpass:
        return obx2PoleKernel;
    case OBX4Pole:
    case OBXpander:
        return obx4PoleKernelFor(type, subType);
    case K35Lowpass:
        return k35LowpassKernel;
    case K35Highpass:
        return k35HighpassKernel;
    case DiodeLadder:
        return diodeLadderKernelFor(subType);
    case CutoffWarpLowpass:
    case CutoffWarpHighpass:
    case CutoffWarpNotch:
    case CutoffWarpBandpass:
    case CutoffWarpAllpass:
        return cutoffWarpKernelFor(subType);
    default:
        return nullptr;
    }
}

// True for the pass-through whatever its registers hold, and for the two Fast SVF kernels when
// registers 0 and 1 are below the floor. Any other kernel gives false, even with all registers at
// zero.
bool FourLaneFilter::restsInSilence() const noexcept
{
    if (kernel == passThroughKernel)
        return true;
    // The Fast SVF kernels keep their memory in registers 0 and 1; a stable linear filter fed
    // zeros only shrinks what they hold, so registers below the floor stay inaudible.
    if (kernel != fastSvfLowpassKernel && kernel != fastSvfKernel)
        return false;
    // Registers circling below 1e-30 (-600 dBFS), where flushed products keep them from
    // reaching 0, count as empty.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 floor = _mm_set1_ps(1e-30f);
    // The mask drops the sign bit so that magnitudes are compared. One lane at or above the floor
    // in either register is enough to make the result false for all four.
    const __m128 loud = _mm_or_ps(_mm_cmpge_ps(_mm_and_ps(state.registers[0], magnitude), floor),
                                  _mm_cmpge_ps(_mm_and_ps(state.registers[1], magnitude), floor));
    return _mm_movemask_ps(loud) == 0;
}

bool FourLaneFilter::prepare() noexcept
{
    for (auto& r : state.registers)
        r = _mm_setzero_ps();
    // Clearing the makers along with the registers keeps coefficients and deltas of an earlier
    // model from leaking into the next one. Their sample rates are left alone.
    for (auto& maker : makers)
    {
        maker.firstRun = true;
        for (int k = 0; k < 8; ++k)
            maker.coefficients[k] = maker.coefficientDeltas[k] = maker.targets[k] = 0.0f;
    }
    for (int k = 0; k < 8; ++k)
        state.coefficients[k] = state.coefficientDeltas[k] = _mm_setzero_ps();
    // The state has one rate for all lanes and takes it from makers[3], so that maker's rate must
    // be set before this call.
    state.sampleRate = makers[3].sampleRate;
    state.sampleRateReciprocal = makers[3].sampleRateReciprocal;

    // Model 0 needs no lookup; type, subType and lookedUpConfiguration keep their earlier values
    // on this path.
    if (model == 0)
    {
        kernel = passThroughKernel;
        valid = true;
        return true;
    }
    lookedUpConfiguration = configuration;
    const auto resolved = resolveModelConfiguration(model, configuration);
    type = resolved ? resolved->first : 0;
    subType = resolved ? resolved->second : 0;
    // This records only that the lookup found a pair. It can be true while the function returns
    // false, when no kernel exists for that pair.
    valid = resolved.has_value();
    if (type == 0)
        return false;
    const FilterUnitKernel chosen =
        kernelFor(static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(subType));
    if (chosen == nullptr)
        return false;
    // The pointer is written only on success. After a false return it still holds the earlier
    // kernel, with registers and coefficients already zeroed.
    kernel = chosen;
    return true;
}
} // namespace nxa::filters
