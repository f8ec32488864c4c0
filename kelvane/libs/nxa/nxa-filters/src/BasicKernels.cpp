/*
 * Runs state-variable, biquad, ladder, sample-and-hold and comb filters, one sample of four lanes
 * per call. A kernel ramps the coefficients it uses by their increments, forms its output from the
 * input and the stored history, and leaves that history ready for the next call, so calls must
 * follow sample order. The state-variable and biquad kernels also keep a gain register: the level
 * in one sample sets how strongly the registers written in the next are scaled down. The comb
 * keeps its history in the lanes' delay lines, not in registers, and reads them through one shared
 * interpolation table.
 */
#include "nxa/filters/BasicKernels.h"

#include "nxa/basic_blocks/tables/SincTable.h"

namespace nxa::filters
{
using namespace nxa::basic_blocks::dsp;

namespace
{
/// Ck := Ck + dCk for the listed slots; returns nothing, the slots hold the stepped values.
template <int... Slots> void step(FourLaneFilterState& s) noexcept
{
    ((s.coefficients[Slots] = _mm_add_ps(s.coefficients[Slots], s.coefficientDeltas[Slots])), ...);
}

FourLane add(FourLane a, FourLane b) noexcept
{
    return _mm_add_ps(a, b);
}
FourLane sub(FourLane a, FourLane b) noexcept
{
    return _mm_sub_ps(a, b);
}
FourLane mul(FourLane a, FourLane b) noexcept
{
    return _mm_mul_ps(a, b);
}

/// max(0.1, 1 - drive v^2): the gain register that tames the classic kernels' resonance.
FourLane gainAfter(FourLane drive, FourLane v) noexcept
{
    // The floor keeps a loud sample from wiping the memory or flipping its sign: drive 0.5 gives
    // 0.5 at v = 1, but at v = 2 the raw value is -1 and 0.1 is used.
    return _mm_max_ps(lanes(0.1f), sub(lanes(1.0f), mul(drive, mul(v, v))));
}

enum class Response
{
    Lowpass,
    Highpass,
    Bandpass
};

struct SvfOutputs
{
    FourLane low;
    FourLane high;
    FourLane band;
    // Band value after the first of the two passes; the one-section kernel derives its gain from
    // this one, not from `band`.
    FourLane firstBand;
};

/// One state-variable section of two passes over its band and low registers.
SvfOutputs svfSection(FourLane u, FourLane& band, FourLane& low, FourLane f, FourLane q,
                      FourLane g) noexcept
{
    // Both passes take the same input u, so the section runs at twice the sample rate. From empty
    // registers with u = 1, f = 0.5, q = 1: B = 0.5, L2 = 0.25, H2 = 0.25, B2 = 0.625.
    const FourLane L = add(low, mul(f, band));
    const FourLane H = sub(sub(u, L), mul(q, band));
    const FourLane B = add(band, mul(f, H));
    const FourLane L2 = add(L, mul(f, B));
    const FourLane H2 = sub(sub(u, L2), mul(q, B));
    const FourLane B2 = add(B, mul(f, H2));
    // Only the stored values are scaled by g; the outputs returned below are not. A gain of 0, as
    // in a zeroed state, leaves both registers empty for that sample.
    band = mul(g, B2);
    low = mul(g, L2);
    return {L2, H2, B2, B};
}

template <Response R> FourLane pick(const SvfOutputs& o) noexcept
{
    if constexpr (R == Response::Lowpass)
        return o.low;
    else if constexpr (R == Response::Highpass)
        return o.high;
    else
        return o.band;
}

template <Response R, bool TwoSections>
FourLane svfKernel(FourLaneFilterState& s, FourLane x) noexcept
{
    step<0, 1, 2, 3>(s);
    const FourLane f = s.coefficients[0];
    const FourLane q = s.coefficients[1];
    // Read before the gain is rewritten below, so both sections use the gain set by the previous
    // sample.
    const FourLane g = s.registers[2];
    auto* r = s.registers;
    const SvfOutputs first = svfSection(x, r[0], r[1], f, q, g);
    if constexpr (!TwoSections)
    {
        r[2] = gainAfter(s.coefficients[2], first.firstBand);
        return mul(s.coefficients[3], pick<R>(first));
    }
    else
    {
        // The second section filters the chosen response of the first, with the same coefficients
        // but its own registers 3 and 4.
        const SvfOutputs second = svfSection(pick<R>(first), r[3], r[4], f, q, g);
        r[2] = gainAfter(s.coefficients[2], second.band);
        return mul(s.coefficients[3], pick<R>(second));
    }
}

/// The rotation form: y from the old registers, then both registers rotated.
FourLane drivenSection(const FourLaneFilterState& s, FourLane u, FourLane& a, FourLane& b,
                       FourLane g) noexcept
{
    const auto* c = s.coefficients;
    const FourLane y = add(add(mul(c[4], a), mul(c[5], b)), mul(c[6], u));
    // Both new values need the old a and b, so neither register may be written until both are
    // worked out.
    const FourLane newA = mul(g, add(sub(mul(c[0], a), mul(c[1], b)), mul(c[2], u)));
    const FourLane newB = mul(g, add(mul(c[1], a), mul(c[0], b)));
    a = newA;
    b = newB;
    return y;
}

template <bool TwoSections> FourLane drivenKernel(FourLaneFilterState& s, FourLane x) noexcept
{
    // Slot 3 is left out because the driven form never reads it; slot 7 is the drive of the gain.
    step<0, 1, 2, 4, 5, 6, 7>(s);
    auto* r = s.registers;
    const FourLane g = r[2];
    FourLane y = drivenSection(s, x, r[0], r[1], g);
    if constexpr (TwoSections)
        y = drivenSection(s, y, r[3], r[4], g);
    r[2] = gainAfter(s.coefficients[7], y);
    return y;
}

/// The lattice form with all coefficients taken as they stand.
FourLane cleanSection(const FourLaneFilterState& s, FourLane u, FourLane& a, FourLane& b,
                      FourLane g) noexcept
{
    const auto* c = s.coefficients;
    // With c0 = c1 = 0, c2 = c3 = 1 and g = 1, a and b hold the last two inputs and y is c4 u + c5
    // a + c6 b, a plain three-tap sum; c0 and c1 bring in the feedback.
    const FourLane p = sub(mul(c[3], u), mul(c[1], b));
    const FourLane q = sub(mul(c[2], p), mul(c[0], a));
    const FourLane r = add(mul(c[0], p), mul(c[2], a));
    const FourLane y =
        add(add(mul(c[6], add(mul(c[1], u), mul(c[3], b))), mul(c[5], r)), mul(c[4], q));
    a = mul(g, q);
    b = mul(g, r);
    return y;
}

const nxa::basic_blocks::tables::SincTable& combSincTable() noexcept
{
    static const nxa::basic_blocks::tables::SincTable table;
    return table;
}

// The comb's interpolation table is built while the library loads, not on an audio thread.
[[maybe_unused]] const auto& combSincTableAtLoad = combSincTable();

enum class CombMix
{
    // Output mix coefficients 2 and 3 are used as they stand, without ramping.
    Fixed,
    Variable
};

template <int N, CombMix Mix> FourLane combKernel(FourLaneFilterState& s, FourLane x) noexcept
{
    if constexpr (Mix == CombMix::Variable)
        step<0, 1, 2, 3>(s);
    else
        step<0, 1>(s);
    // The delay in samples becomes fixed point with 8 fractional bits: 100.5 gives 25728, that is
    // 100 whole samples and a fraction of 128, which selects row 127.
    const __m128i scaled = _mm_cvtps_epi32(mul(s.coefficients[0], lanes(256.0f)));
    alignas(16) std::int32_t position[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(position), scaled);

    const auto& sinc = combSincTable();
    alignas(16) float tap[4] = {0, 0, 0, 0};
    for (int lane = 0; lane < 4; ++lane)
    {
        // An inactive lane's delay line is not touched, as its pointer may be null; its tap stays
        // 0.
        if (s.laneActive[lane] == 0)
            continue;
        const auto e = static_cast<std::uint32_t>(position[lane]);
        const std::uint32_t delay = e >> 8;
        const float* row = sinc.narrow[255 - (e & 255u)];
        const float* line = s.delayLines[lane];
        // The unsigned subtraction may wrap below zero; the mask brings it back into the ring,
        // which requires N to be a power of two. For delay 100 and write position 200 the taps are
        // 94 to 105, 106 down to 95 samples old, centred on 100.5. The whole delay must lie
        // between 6 and N - 6, or the taps cross the write position.
        const std::uint32_t readPosition =
            (static_cast<std::uint32_t>(s.writePositions[lane]) - delay - 6u) &
            static_cast<std::uint32_t>(N - 1);
        float sum = 0.0f;
        for (int k = 0; k < 12; ++k)
            sum += row[k] * line[readPosition + k];
        tap[lane] = sum;
    }
    const FourLane t = _mm_load_ps(tap);
    alignas(16) float written[4];
    // The soft clip bounds what enters the line to -1..1, so feedback cannot grow without limit.
    _mm_store_ps(written, cubicSoftClip(add(x, mul(s.coefficients[1], t))));
    for (int lane = 0; lane < 4; ++lane)
    {
        if (s.laneActive[lane] == 0)
            continue;
        float* line = s.delayLines[lane];
        const std::int32_t w = s.writePositions[lane];
        line[w] = written[lane];
        // The first samples are repeated past the end of the ring, so that the twelve taps can run
        // on to N + 10 without wrapping.
        if (w < combMirror)
            line[w + N] = written[lane];
        s.writePositions[lane] = (w + 1) & (N - 1);
    }
    return add(mul(s.coefficients[2], x), mul(s.coefficients[3], t));
}
} // namespace

FourLane cubicSoftClip(FourLane x) noexcept
{
    // At the clamp of 1.5 the cubic reaches 1.5 - 0.5 = 1 with zero slope, so the curve joins its
    // flat part smoothly.
    const FourLane v = clampLanes(x, lanes(-1.5f), lanes(1.5f));
    return sub(v, mul(lanes(0.14814815f), mul(v, mul(v, v))));
}

FourLane ladderSoftClip(FourLane x) noexcept
{
    // Nearly linear at ordinary levels; at the clamp of 12 it gives 12 - 0.5 = 11.5.
    const FourLane v = clampLanes(x, lanes(-12.0f), lanes(12.0f));
    return sub(v, mul(lanes(0.00028935185f), mul(v, mul(v, v))));
}

FourLane passThroughKernel(FourLaneFilterState&, FourLane input)
{
    return input;
}

FourLane svfLowpass12Kernel(FourLaneFilterState& s, FourLane x)
{
    return svfKernel<Response::Lowpass, false>(s, x);
}
FourLane svfHighpass12Kernel(FourLaneFilterState& s, FourLane x)
{
    return svfKernel<Response::Highpass, false>(s, x);
}
FourLane svfBandpass12Kernel(FourLaneFilterState& s, FourLane x)
{
    return svfKernel<Response::Bandpass, false>(s, x);
}
FourLane svfLowpass24Kernel(FourLaneFilterState& s, FourLane x)
{
    return svfKernel<Response::Lowpass, true>(s, x);
}
FourLane svfHighpass24Kernel(FourLaneFilterState& s, FourLane x)
{
    return svfKernel<Response::Highpass, true>(s, x);
}
FourLane svfBandpass24Kernel(FourLaneFilterState& s, FourLane x)
{
    return svfKernel<Response::Bandpass, true>(s, x);
}

FourLane drivenBiquad12Kernel(FourLaneFilterState& s, FourLane x)
{
    return drivenKernel<false>(s, x);
}
FourLane drivenBiquad24Kernel(FourLaneFilterState& s, FourLane x)
{
    return drivenKernel<true>(s, x);
}

FourLane cleanBiquad12Kernel(FourLaneFilterState& s, FourLane x)
{
    auto* c = s.coefficients;
    auto* r = s.registers;
    // p and q use the coefficients as they stood before this sample's step, r and y the
    // stepped ones.
    const FourLane p = sub(mul(c[3], x), mul(c[1], r[1]));
    const FourLane q = sub(mul(c[2], p), mul(c[0], r[0]));
    // Moving this step changes the output while coefficients ramp; with zero increments the order
    // makes no difference.
    step<0, 1, 2, 3, 4, 5, 6>(s);
    const FourLane rr = add(mul(c[0], p), mul(c[2], r[0]));
    const FourLane y =
        add(add(mul(c[6], add(mul(c[1], x), mul(c[3], r[1]))), mul(c[5], rr)), mul(c[4], q));
    const FourLane g = r[2];
    r[0] = mul(g, q);
    r[1] = mul(g, rr);
    step<7>(s);
    r[2] = gainAfter(c[7], y);
    return y;
}

FourLane cleanBiquad24Kernel(FourLaneFilterState& s, FourLane x)
{
    step<0, 1, 2, 3, 4, 5, 6, 7>(s);
    auto* r = s.registers;
    // The gain sits in register 4 here, since the second section occupies 2 and 3; the one-section
    // form keeps it in register 2.
    const FourLane g = r[4];
    const FourLane first = cleanSection(s, x, r[0], r[1], g);
    const FourLane y = cleanSection(s, first, r[2], r[3], g);
    r[4] = gainAfter(s.coefficients[7], y);
    return y;
}

template <int Stages> FourLane dorvelLadderKernel(FourLaneFilterState& s, FourLane x)
{
    step<0, 1, 2>(s);
    const FourLane gain = s.coefficients[0];
    const FourLane f = s.coefficients[1];
    const FourLane k = s.coefficients[2];
    auto* r = s.registers;
    // Sums the last stage's two previous outputs without halving, so a steady output of 1 feeds
    // back 2k.
    const FourLane feedback = mul(k, add(r[3], r[4]));
    r[0] = ladderSoftClip(add(r[0], mul(f, sub(sub(mul(gain, x), feedback), r[0]))));
    r[1] = add(r[1], mul(f, sub(r[0], r[1])));
    r[2] = add(r[2], mul(f, sub(r[1], r[2])));
    // Must come before register 3 is updated, or the older output is lost. All four stages run
    // whatever `Stages` is, because the feedback needs the last one.
    r[4] = r[3];
    r[3] = add(r[3], mul(f, sub(r[2], r[3])));
    return r[Stages - 1];
}

// The template body is visible only here, so other translation units can link just these four
// stage counts.
template FourLane dorvelLadderKernel<1>(FourLaneFilterState&, FourLane);
template FourLane dorvelLadderKernel<2>(FourLaneFilterState&, FourLane);
template FourLane dorvelLadderKernel<3>(FourLaneFilterState&, FourLane);
template FourLane dorvelLadderKernel<4>(FourLaneFilterState&, FourLane);

FourLane sampleAndHoldKernel(FourLaneFilterState& s, FourLane x)
{
    step<0, 1>(s);
    auto* r = s.registers;
    const FourLane phase = add(r[0], s.coefficients[0]);
    const FourLane sampled = cubicSoftClip(sub(x, mul(s.coefficients[1], r[1])));
    // With a step of 0.25 from phase 0, the first sample is taken and the phase becomes -0.75; it
    // then reaches exactly 0, which does not trigger, and the fifth sample is taken. Subtracting 1
    // rather than resetting keeps the fraction, so the average rate holds for steps up to 1.
    const FourLane take = _mm_cmpgt_ps(phase, _mm_setzero_ps());
    r[1] = selectLanes(take, sampled, r[1]);
    r[0] = selectLanes(take, sub(phase, lanes(1.0f)), phase);
    return r[1];
}

FourLane combFixedMixKernel(FourLaneFilterState& s, FourLane x)
{
    return combKernel<shortCombLength, CombMix::Fixed>(s, x);
}

FourLane combVariableMixKernel(FourLaneFilterState& s, FourLane x)
{
    return combKernel<shortCombLength, CombMix::Variable>(s, x);
}

FourLane combLongKernel(FourLaneFilterState& s, FourLane x)
{
    // Each active lane's line must hold longCombLength + combMirror floats and its write position
    // must start below longCombLength, since the position is masked only after the write.
    return combKernel<longCombLength, CombMix::Fixed>(s, x);
}
} // namespace nxa::filters
