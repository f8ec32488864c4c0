/*
 * Runs nonlinear filter models on four lanes at once, one sample per call. Each kernel calls step
 * on the coefficient slots it reads, works out its output from the input and the registers in the
 * filter state, and leaves the registers ready for the next call. The slots are laid out by the
 * design formulas in CoefficientFormulas.cpp, so an order changed in one file has to change in the
 * other. Variants are template instances, and the lookup functions turn a sub-type number into an
 * instance, or into a null pointer when it is out of range.
 */
#include "nxa/filters/CharacterKernels.h"

#include <cmath>

#include "KernelMath.h"
#include "nxa/filters/BasicKernels.h"
#include "nxa/filters/StateVariableKernels.h"

namespace nxa::filters
{
using namespace kernel_math;

// The state-variable loop is solved directly for its high output y. The damping comes from the
// band register as the previous sample left it, so the solution stays a plain division although
// the damping depends on the signal.
FourLane obx2PoleKernel(FourLaneFilterState& st, FourLane x)
{
    step<0, 1, 2, 3, 4>(st);
    const auto* c = st.coefficients;
    auto* R = st.registers;
    const FourLane g = c[0];
    const FourLane m = c[2];
    // The diode pair's resistance as a polynomial of the first integrator.
    const FourLane v = mul(lanes(0.0876f), R[0]);
    // Horner form of a quartic in v that equals 1 at v = 0, so a filter at rest has f = c[1], or
    // c[1] - 0.035 when pushed. The positive fourth-power term raises the damping for large swings
    // of either sign.
    FourLane d = add(mul(lanes(0.0103592f), v), lanes(0.00920833f));
    d = add(mul(d, v), lanes(0.185f));
    d = add(mul(d, v), lanes(0.05f));
    d = add(mul(d, v), lanes(1.0f));
    const FourLane pushed = _mm_cmpeq_ps(c[4], lanes(1.0f));
    const FourLane f = add(sub(d, selectLanes(pushed, lanes(1.035f), lanes(1.0f))), c[1]);
    const FourLane twoFPlusG = add(mul(lanes(2.0f), f), g);
    const FourLane y =
        div(sub(sub(x, mul(twoFPlusG, R[0])), R[1]), add(lanes(1.0f), mul(g, twoFPlusG)));
    // b and l are formed from the old registers; each register then takes its output plus the same
    // increment once more, which is the trapezoidal integrator's state for the next sample.
    const FourLane b = add(R[0], mul(g, y));
    R[0] = add(b, mul(g, y));
    const FourLane l = add(R[1], mul(g, b));
    R[1] = add(l, mul(g, b));
    // obx2Pole sets m to 0 for lowpass, 1 for highpass and 0.5 for notch, which gives l, y and
    // half their sum here. Bandpass has m = 0.5 with c[3] = 1: the test m < 0.5 fails and
    // bandToHigh gives 0.5 * b.
    const FourLane crossfade = add(mul(sub(lanes(1.0f), m), l), mul(m, y));
    const FourLane lowToBand = add(mul(sub(lanes(0.5f), m), l), mul(m, b));
    const FourLane bandToHigh = add(mul(sub(lanes(1.0f), m), b), mul(sub(m, lanes(0.5f)), y));
    const FourLane threeWay = selectLanes(_mm_cmplt_ps(m, lanes(0.5f)), lowToBand, bandToHigh);
    const FourLane out = selectLanes(_mm_cmpeq_ps(c[3], _mm_setzero_ps()), crossfade, threeWay);
    return mul(lanes(0.74f), out);
}

namespace
{
// Selects the weighted sum of ladder input and stage outputs that obx4PoleKernel returns. With one
// stage written as a factor L, High12 is (1 - L)^2, Notch12 is (1 - L)^2 + L^2 and Band18And6 is
// -L (1 - L)^3.
enum class Obx4Mix
{
    Y1,
    Y2,
    Y3,
    Y4,
    Legacy,
    Morph,
    High6,
    High12,
    High18,
    Band12,
    Band24,
    Notch12,
    Phaser18,
    Band12And6,
    Band18And6,
    NotchLow12And6,
    PhaserLow18And6
};

// Four one-pole stages with the last fed back to the input. The solve for y0 treats the loop as
// linear; the arctangent acts afterwards on the first stage's register, so it reaches the loop
// with the next sample.
template <Obx4Mix Mix> FourLane obx4PoleKernel(FourLaneFilterState& st, FourLane x) noexcept
{
    // Slots 4 to 7 carry the stage weights of the morph, which the other mixes do not read.
    if constexpr (Mix == Obx4Mix::Morph)
        step<0, 1, 2, 3, 4, 5, 6, 7>(st);
    else
        step<0, 1, 2, 3>(st);
    const auto* c = st.coefficients;
    auto* R = st.registers;
    const FourLane g = c[0];
    const FourLane resonance = c[1];
    const FourLane onePlusG = add(lanes(1.0f), g);
    const FourLane G = div(g, onePlusG);
    // Each stage gives G * input + R / (1 + g), so y4 = G^4 * y0 + estimate. Putting that into y0
    // = x - resonance * y4 yields the division for y0 below.
    const FourLane estimate =
        div(add(mul(add(mul(add(mul(G, R[0]), R[1]), G), R[2]), G), R[3]), onePlusG);
    const FourLane G4 = square(square(G));
    const FourLane y0 = div(sub(x, mul(resonance, estimate)), add(lanes(1.0f), mul(resonance, G4)));

    const FourLane e1 = mul(sub(y0, R[0]), G);
    const FourLane y1 = add(R[0], e1);
    alignas(16) float drive[4];
    alignas(16) float gainIn[4];
    alignas(16) float gainOut[4];
    alignas(16) float s1[4];
    _mm_store_ps(drive, add(y1, e1));
    _mm_store_ps(gainIn, c[2]);
    _mm_store_ps(gainOut, c[3]);
    // The arctangent is taken lane by lane, and inactive lanes skip the call and get a zero
    // register. obx4Pole makes c[3] the reciprocal of c[2], so small values pass almost unchanged
    // while the register stays within pi / 2 * c[3], about 71 at 44 kHz.
    for (int lane = 0; lane < 4; ++lane)
        s1[lane] =
            st.laneActive[lane] != 0 ? gainOut[lane] * std::atan(gainIn[lane] * drive[lane]) : 0.0f;
    R[0] = _mm_load_ps(s1);

    const FourLane e2 = mul(sub(y1, R[1]), G);
    const FourLane y2 = add(R[1], e2);
    R[1] = add(y2, e2);
    const FourLane e3 = mul(sub(y2, R[2]), G);
    const FourLane y3 = add(R[2], e3);
    R[2] = add(y3, e3);
    const FourLane e4 = mul(sub(y3, R[3]), G);
    const FourLane y4 = add(R[3], e4);
    R[3] = add(y4, e4);

    const FourLane two = lanes(2.0f);
    const FourLane three = lanes(3.0f);
    FourLane M;
    // Mix is a compile-time constant and each enumerator has a case; one added without a case
    // would leave M unset.
    switch (Mix)
    {
    case Obx4Mix::Y1:
        M = y1;
        break;
    case Obx4Mix::Y2:
        M = y2;
        break;
    case Obx4Mix::Y3:
        M = y3;
        break;
    case Obx4Mix::Y4:
        M = y4;
        break;
    case Obx4Mix::Legacy:
        M = add(y3, y4);
        break;
    case Obx4Mix::Morph:
        M = add(add(mul(c[4], y1), mul(c[5], y2)), add(mul(c[6], y3), mul(c[7], y4)));
        break;
    case Obx4Mix::High6:
        M = sub(y0, y1);
        break;
    case Obx4Mix::High12:
        M = add(sub(y0, mul(two, y1)), y2);
        break;
    case Obx4Mix::High18:
        M = sub(add(sub(y0, mul(three, y1)), mul(three, y2)), y3);
        break;
    case Obx4Mix::Band12:
        M = mul(two, sub(y2, y1));
        break;
    case Obx4Mix::Band24:
        M = mul(two, add(sub(y2, mul(two, y3)), y4));
        break;
    case Obx4Mix::Notch12:
        M = add(sub(y0, mul(two, y1)), mul(two, y2));
        break;
    case Obx4Mix::Phaser18:
        M = sub(add(sub(y0, mul(three, y1)), mul(lanes(6.0f), y2)), mul(lanes(4.0f), y3));
        break;
    case Obx4Mix::Band12And6:
        M = sub(sub(mul(two, y2), y1), y3);
        break;
    case Obx4Mix::Band18And6:
        M = add(sub(sub(mul(three, y2), y1), mul(three, y3)), y4);
        break;
    case Obx4Mix::NotchLow12And6:
        M = sub(sub(mul(two, y2), y1), mul(two, y3));
        break;
    case Obx4Mix::PhaserLow18And6:
        M = add(sub(sub(mul(three, y2), y1), mul(lanes(6.0f), y3)), mul(lanes(4.0f), y4));
        break;
    }
    // Feedback cuts the steady level of y4 to 1 / (1 + resonance), and this factor gives part of
    // it back: at resonance 3.5 it is 2.575, or 1.545 after the 0.6.
    return mul(mul(add(lanes(1.0f), mul(lanes(0.45f), resonance)), M), lanes(0.6f));
}

// The first three stages are coupled to the stages after them as well as to the one before. All
// four run whatever Tap is, because the feedback needs every stage's register.
template <int Tap> FourLane diodeLadderKernel(FourLaneFilterState& st, FourLane x) noexcept
{
    step<0, 1, 2, 3, 4, 5, 6, 7>(st);
    const auto* c = st.coefficients;
    auto* R = st.registers;
    const FourLane G = c[0];
    const FourLane D = add(lanes(1.0f), c[2]);
    const FourLane h = mul(lanes(0.5f), c[2]);
    // These are the divisors diodeLadder used for slots 3 to 6. _mm_rcp_ps is only an estimate,
    // good to about 12 bits, so an exact division here would change the output.
    const FourLane overD = _mm_rcp_ps(D);
    const FourLane overD3 = _mm_rcp_ps(sub(D, mul(c[3], h)));
    const FourLane overD4 = _mm_rcp_ps(sub(D, mul(c[4], h)));
    const FourLane overD5 = _mm_rcp_ps(sub(D, mul(c[5], c[2])));
    const FourLane f4 = mul(R[3], overD);
    // f3 and f2 read R[4] and R[5] as the previous call left them, while f1 takes the new f2. The
    // stores to R[4] and R[5] therefore have to come after both reads.
    const FourLane f3 = mul(add(mul(h, R[4]), R[2]), overD3);
    const FourLane f2 = mul(add(mul(h, R[5]), R[1]), overD4);
    const FourLane f1 = mul(add(mul(c[2], f2), R[0]), overD5);
    const FourLane p2 = mul(add(mul(h, f3), R[1]), overD4);
    const FourLane p3 = mul(mul(c[3], add(mul(h, f4), R[2])), overD3);
    R[4] = f4;
    R[5] = f3;
    R[6] = f2;
    const FourLane sigma =
        add(add(mul(mul(mul(c[3], c[4]), c[5]), f1), mul(mul(c[3], c[4]), p2)), add(p3, f4));
    // sigma is the registers' share of the fed back signal and c[1] the gain once round the
    // stages, hence the divisor. The input is boosted along with the feedback, 5.8 times at the
    // design's maximum of 16.
    const FourLane u = div(sub(mul(add(lanes(1.0f), mul(lanes(0.3f), c[7])), x), mul(c[7], sigma)),
                           add(lanes(1.0f), mul(c[1], c[7])));
    const FourLane e1 =
        mul(G, sub(add(add(mul(add(lanes(1.0f), mul(c[5], c[6])), u), f2), mul(c[5], f1)), R[0]));
    const FourLane y1 = add(R[0], e1);
    R[0] = add(y1, e1);
    const FourLane e2 =
        mul(G, sub(mul(lanes(0.5f),
                       add(add(mul(add(lanes(1.0f), mul(c[4], c[5])), y1), f3), mul(c[4], p2))),
                   R[1]));
    const FourLane y2 = add(R[1], e2);
    R[1] = add(y2, e2);
    const FourLane e3 =
        mul(G, sub(mul(lanes(0.5f), add(add(mul(add(lanes(1.0f), mul(c[3], c[4])), y2), f4), p3)),
                   R[2]));
    const FourLane y3 = add(R[2], e3);
    R[2] = add(y3, e3);
    const FourLane e4 = mul(G, sub(mul(lanes(0.5f), y3), R[3]));
    const FourLane y4 = add(R[3], e4);
    R[3] = add(y4, e4);
    if constexpr (Tap == 1)
        return mul(lanes(0.125f), y1);
    else if constexpr (Tap == 2)
        return mul(lanes(0.3f), y2);
    else if constexpr (Tap == 3)
        return mul(lanes(0.6f), y3);
    else
        return mul(lanes(1.2f), y4);
}

enum class WarpSaturator
{
    Tanh,
    SoftClip,
    Ojd
};

// Each stage is a biquad in transposed direct form II whose feedback terms see the saturated q,
// while the next stage gets the unsaturated y times c[5]. The stages share one coefficient set but
// own two registers each, so four stages use R[0] to R[7].
template <int Stages, WarpSaturator Sat>
FourLane cutoffWarpKernel(FourLaneFilterState& st, FourLane x) noexcept
{
    const auto* c = st.coefficients;
    auto* R = st.registers;
    FourLane u = x;
    for (int j = 0; j < Stages; ++j)
    {
        FourLane& a = R[2 * j];
        FourLane& b = R[2 * j + 1];
        const FourLane y = add(mul(c[2], u), a);
        FourLane q;
        if constexpr (Sat == WarpSaturator::Tanh)
            q = rationalTanh(y);
        else if constexpr (Sat == WarpSaturator::SoftClip)
            q = cubicSoftClip(y);
        else
            q = ojdSaturate(y);
        // a takes in the old b, so b may only be overwritten after this line.
        a = add(sub(mul(c[3], u), mul(c[0], q)), b);
        b = sub(mul(c[4], u), mul(c[1], q));
        u = mul(c[5], y);
    }
    step<0, 1, 2, 3, 4, 5>(st);
    return u;
}
} // namespace

// u solves the feedback loop as if it were linear; the saturator is then applied once to that
// solution instead of being iterated. R[2] and R[1] have to be read for u before their updates.
FourLane k35LowpassKernel(FourLaneFilterState& st, FourLane x)
{
    step<0, 1, 2, 3, 4, 5, 6, 7>(st);
    const auto* c = st.coefficients;
    auto* R = st.registers;
    const FourLane G = c[0];
    // Lanes that were never given coefficients hold k = 0.
    const FourLane k = _mm_max_ps(c[3], lanes(0.01f));
    const FourLane e1 = mul(sub(x, R[0]), G);
    const FourLane l1 = add(R[0], e1);
    R[0] = add(l1, e1);
    const FourLane u = mul(add(add(mul(c[1], R[2]), mul(c[2], R[1])), l1), c[4]);
    // Slots 6 and 7 add up to 1 and fade the saturator in: a saturation of 0 gives w = u, 0.5
    // gives an even blend of u and rationalTanh(0.5 * u), and 2 gives rationalTanh(2 * u) alone.
    const FourLane w = add(mul(c[7], u), mul(c[6], rationalTanh(mul(c[5], u))));
    const FourLane e2 = mul(sub(w, R[2]), G);
    const FourLane l2 = add(R[2], e2);
    R[2] = add(l2, e2);
    const FourLane z = mul(k, l2);
    const FourLane e3 = mul(sub(z, R[1]), G);
    R[1] = add(R[1], mul(lanes(2.0f), e3));
    return div(z, k);
}

// Here k multiplies the signal before the saturator and is divided out at the end, so low
// resonance drives the tanh less. In the lowpass k comes after the saturator.
FourLane k35HighpassKernel(FourLaneFilterState& st, FourLane x)
{
    step<0, 1, 2, 3, 4, 5, 6, 7>(st);
    const auto* c = st.coefficients;
    auto* R = st.registers;
    const FourLane G = c[0];
    const FourLane k = _mm_max_ps(c[3], lanes(0.01f));
    const FourLane e1 = mul(sub(x, R[1]), G);
    const FourLane l1 = add(R[1], e1);
    R[1] = add(l1, e1);
    const FourLane h1 = sub(x, l1);
    const FourLane u = mul(mul(add(add(mul(c[2], R[2]), mul(c[1], R[0])), h1), c[4]), k);
    const FourLane w = add(mul(c[7], u), mul(c[6], rationalTanh(mul(c[5], u))));
    const FourLane e2 = mul(sub(w, R[2]), G);
    const FourLane l2 = add(R[2], e2);
    R[2] = add(l2, e2);
    const FourLane e3 = mul(sub(sub(w, l2), R[0]), G);
    R[0] = add(R[0], mul(lanes(2.0f), e3));
    return div(w, k);
}

// The sub-type is the table index. Entry 5 of fourPole has to stay Morph, because obx4Pole fills
// the stage weights for just that number; under OBXpander the same 5 means High12.
FilterUnitKernel obx4PoleKernelFor(std::uint32_t type, std::uint32_t subType) noexcept
{
    static constexpr FilterUnitKernel fourPole[] = {
        obx4PoleKernel<Obx4Mix::Y1>,     obx4PoleKernel<Obx4Mix::Y2>,
        obx4PoleKernel<Obx4Mix::Y3>,     obx4PoleKernel<Obx4Mix::Y4>,
        obx4PoleKernel<Obx4Mix::Legacy>, obx4PoleKernel<Obx4Mix::Morph>};
    static constexpr FilterUnitKernel xpander[] = {obx4PoleKernel<Obx4Mix::Y1>,
                                                   obx4PoleKernel<Obx4Mix::Y2>,
                                                   obx4PoleKernel<Obx4Mix::Y3>,
                                                   obx4PoleKernel<Obx4Mix::Y4>,
                                                   obx4PoleKernel<Obx4Mix::High6>,
                                                   obx4PoleKernel<Obx4Mix::High12>,
                                                   obx4PoleKernel<Obx4Mix::High18>,
                                                   obx4PoleKernel<Obx4Mix::Band12>,
                                                   obx4PoleKernel<Obx4Mix::Band24>,
                                                   obx4PoleKernel<Obx4Mix::Notch12>,
                                                   obx4PoleKernel<Obx4Mix::Phaser18>,
                                                   obx4PoleKernel<Obx4Mix::Band12And6>,
                                                   obx4PoleKernel<Obx4Mix::Band18And6>,
                                                   obx4PoleKernel<Obx4Mix::NotchLow12And6>,
                                                   obx4PoleKernel<Obx4Mix::PhaserLow18And6>};
    if (type == OBX4Pole)
        return subType < 6 ? fourPole[subType] : nullptr;
    if (type == OBXpander)
        return subType < 15 ? xpander[subType] : nullptr;
    return nullptr;
}

FilterUnitKernel diodeLadderKernelFor(std::uint32_t subType) noexcept
{
    static constexpr FilterUnitKernel taps[] = {diodeLadderKernel<1>, diodeLadderKernel<2>,
                                                diodeLadderKernel<3>, diodeLadderKernel<4>};
    return subType < 4 ? taps[subType] : nullptr;
}

// The index is 4 * saturator + stages - 1, so 5 is two SoftClip stages. The stageGain table in
// warp relies on the same order.
FilterUnitKernel cutoffWarpKernelFor(std::uint32_t subType) noexcept
{
    using S = WarpSaturator;
    static constexpr FilterUnitKernel members[] = {
        cutoffWarpKernel<1, S::Tanh>,     cutoffWarpKernel<2, S::Tanh>,
        cutoffWarpKernel<3, S::Tanh>,     cutoffWarpKernel<4, S::Tanh>,
        cutoffWarpKernel<1, S::SoftClip>, cutoffWarpKernel<2, S::SoftClip>,
        cutoffWarpKernel<3, S::SoftClip>, cutoffWarpKernel<4, S::SoftClip>,
        cutoffWarpKernel<1, S::Ojd>,      cutoffWarpKernel<2, S::Ojd>,
        cutoffWarpKernel<3, S::Ojd>,      cutoffWarpKernel<4, S::Ojd>};
    return subType < 12 ? members[subType] : nullptr;
}
} // namespace nxa::filters
