/*
 * Three ladder filter kernels, each turning one four-lane sample into one output sample. They keep
 * their memory in the state's registers and move their coefficients by one full delta per call,
 * split over however many passes they make. Each gives the coefficient slots and registers its own
 * meaning, so state left by one kernel can't be carried over to another.
 */
#include "nxa/filters/LadderKernels.h"

#include <numbers>

#include "KernelMath.h"

namespace nxa::filters
{
using namespace kernel_math;

namespace
{
struct LadderState
{
    FourLane s[4];
};

LadderState derivatives(const LadderState& at, FourLane u, FourLane omega, FourLane k,
                        FourLane g) noexcept
{
    const FourLane c1 = ladderClip(at.s[0]);
    const FourLane c2 = ladderClip(at.s[1]);
    const FourLane c3 = ladderClip(at.s[2]);
    const FourLane c4 = ladderClip(at.s[3]);
    // The feedback is k times the last stage less g times the input, so a positive g puts back
    // some of the level that feedback takes away. With u = 1, k = 2, g = 0.5 and the last stage at
    // 0, the clipper gets 2 instead of 1.
    const FourLane drive = ladderClip(sub(u, mul(k, sub(at.s[3], mul(g, u)))));
    return {{mul(omega, sub(drive, c1)), mul(omega, sub(c1, c2)), mul(omega, sub(c2, c3)),
             mul(omega, sub(c3, c4))}};
}

LadderState offset(const LadderState& s, FourLane h, const LadderState& d) noexcept
{
    LadderState out;
    for (int i = 0; i < 4; ++i)
        out.s[i] = add(s.s[i], mul(h, d.s[i]));
    return out;
}

FourLane huovilainenTune(FourLane c) noexcept
{
    const FourLane c2 = square(c);
    const FourLane fcr = add(
        add(add(mul(lanes(1.873f), mul(c2, c)), mul(lanes(0.4995f), c2)), mul(lanes(-0.649f), c)),
        lanes(0.9988f));
    const FourLane argument = mul(lanes(-std::numbers::pi_v<float>), mul(fcr, c));
    // The factor 70 offsets the division by 70 in saturated70, so for small signals a stage moves
    // by 1 - e^argument of its distance to the input. At c = 0 the result is 0 and the stages hold
    // still; at c = 0.1 it is about 17.9.
    return mul(lanes(70.0f), sub(lanes(1.0f), rationalExp(argument)));
}

FourLane huovilainenResonance(FourLane c, FourLane r) noexcept
{
    const FourLane acr =
        add(add(mul(lanes(-3.9364f), square(c)), mul(lanes(1.8409f), c)), lanes(0.9968f));
    // The polynomial corrects the resonance for the cutoff: with r = 1 the result is about 3.99 at
    // c = 0 and 4.57 at c = 0.1.
    return mul(lanes(4.0f), mul(r, acr));
}

FourLane saturated70(FourLane v) noexcept
{
    // The factor is 1/70, so rationalTanh's clamp at 5 is reached when v is 350.
    return rationalTanh(mul(v, lanes(0.014285714f)));
}
} // namespace

FourLane rungeKuttaLadderKernel(FourLaneFilterState& st, FourLane x)
{
    // Each sample is integrated in four fourth-order Runge-Kutta steps of a quarter sample period.
    const FourLane h = lanes(st.sampleRateReciprocal * 0.25f);
    const FourLane halfStep = mul(h, lanes(0.5f));
    const FourLane sixth = mul(h, lanes(1.0f / 6.0f));
    LadderState s{{st.registers[0], st.registers[1], st.registers[2], st.registers[3]}};
    FourLane outputs[4];
    for (int i = 0; i < 4; ++i)
    {
        // Four quarter steps add up to one delta per sample. The coefficients then stay fixed
        // through the four slope evaluations of this sub-step.
        step<0, 1, 2>(st, 0.25f);
        const FourLane omega = st.coefficients[0];
        const FourLane k = st.coefficients[1];
        const FourLane g = st.coefficients[2];
        // The sample followed by three zeros.
        const FourLane u = i == 0 ? x : _mm_setzero_ps();
        const LadderState k1 = derivatives(s, u, omega, k, g);
        const LadderState k2 = derivatives(offset(s, halfStep, k1), u, omega, k, g);
        const LadderState k3 = derivatives(offset(s, halfStep, k2), u, omega, k, g);
        const LadderState k4 = derivatives(offset(s, h, k3), u, omega, k, g);
        // The stages are updated only after all four slopes are known, since every slope starts
        // from the same s.
        for (int j = 0; j < 4; ++j)
            s.s[j] = add(
                s.s[j],
                mul(sixth, add(add(k1.s[j], mul(lanes(2.0f), add(k2.s[j], k3.s[j]))), k4.s[j])));
        outputs[i] = s.s[3];
    }
    for (int j = 0; j < 4; ++j)
        st.registers[j] = s.s[j];
    // A four-tap decimating filter over the sub-step outputs, oldest first.
    const FourLane fir =
        add(add(mul(lanes(-0.063684396f), outputs[0]), mul(lanes(0.57315916f), outputs[2])),
            outputs[3]);
    // outputs[1] has no term, but its sub-step still has to run because it advances s. If all
    // sub-step outputs were 1, the result would be about 2.264.
    return mul(lanes(1.5f), fir);
}

FourLane huovilainenLadderKernel(FourLaneFilterState& st, FourLane x)
{
    auto* R = st.registers;
    // Two passes are made per sample. The first uses cutoff and resonance as they were before
    // stepping, so they must be read ahead of the half step; g1 is read after it.
    const FourLane cutoffBefore = st.coefficients[2];
    const FourLane resonanceBefore = st.coefficients[1];
    step<0, 1, 2, 3>(st, 0.5f);
    const FourLane g1 = st.coefficients[3];
    const FourLane tune1 = huovilainenTune(cutoffBefore);
    const FourLane res1 = huovilainenResonance(cutoffBefore, resonanceBefore);

    // R[12] holds the mean of the last sample's two final-stage outputs. R[7] to R[10] are the
    // stage outputs and R[4] to R[6] the saturated values of the first three.
    const FourLane t0 = saturated70(sub(x, mul(res1, sub(R[12], mul(g1, x)))));
    const FourLane y1 = add(R[7], mul(tune1, sub(t0, R[4])));
    const FourLane t1 = saturated70(y1);
    const FourLane y2 = add(R[8], mul(tune1, sub(t1, R[5])));
    const FourLane t2 = saturated70(y2);
    const FourLane y3 = add(R[9], mul(tune1, sub(t2, R[6])));
    const FourLane t3 = saturated70(y3);
    const FourLane y4 = add(R[10], mul(tune1, sub(t3, saturated70(R[10]))));

    const FourLane tune2 = huovilainenTune(st.coefficients[2]);
    const FourLane res2 = huovilainenResonance(st.coefficients[2], st.coefficients[1]);
    step<0, 1, 2, 3>(st, 0.5f);
    const FourLane g2 = st.coefficients[3];
    // As in the first pass, the feedback is the mean of the two latest final-stage outputs: the
    // previous sample's second pass, in R[11], and this sample's first.
    const FourLane feedback = mul(lanes(0.5f), add(R[11], y4));
    const FourLane t0b = saturated70(sub(x, mul(res2, sub(feedback, mul(g2, x)))));
    // t1, t2 and t3 already are the saturated first-pass outputs, so only y4 needs saturating anew
    // for the last stage.
    const FourLane y1b = add(y1, mul(tune2, sub(t0b, t1)));
    const FourLane t1b = saturated70(y1b);
    const FourLane y2b = add(y2, mul(tune2, sub(t1b, t2)));
    const FourLane t2b = saturated70(y2b);
    const FourLane y3b = add(y3, mul(tune2, sub(t2b, t3)));
    const FourLane t3b = saturated70(y3b);
    const FourLane y4b = add(y4, mul(tune2, sub(t3b, saturated70(y4))));

    R[7] = R[0] = y1b;
    R[8] = R[1] = y2b;
    R[9] = R[2] = y3b;
    R[10] = R[3] = y4b;
    R[4] = t1b;
    R[5] = t2b;
    R[6] = t3b;
    R[11] = y4b;
    const FourLane out = mul(lanes(0.5f), add(y4, y4b));
    R[12] = out;
    return out;
}

FourLane huovilainen2010LadderKernel(FourLaneFilterState& st, FourLane x)
{
    auto* R = st.registers;
    const FourLane r = st.coefficients[1];
    const FourLane g = st.coefficients[2];
    const FourLane compensation = st.coefficients[3];
    const FourLane a = mul(lanes(4.0f), x);
    const FourLane v = sub(a, mul(r, add(mul(compensation, a), R[9])));
    // The only saturation in this kernel; the four stages after it are linear. The factor 70
    // restores the level, so small inputs pass almost unchanged.
    FourLane in = mul(lanes(70.0f), saturated70(v));
    for (int n = 0; n < 4; ++n)
    {
        // A one-pole with a zero at -0.3.
        const FourLane y = add(
            R[4 + n],
            mul(g, sub(add(mul(lanes(0.76923078f), in), mul(lanes(0.23076923f), R[n])), R[4 + n])));
        // The input must be stored before it is replaced by y, which feeds the next stage.
        R[n] = in;
        R[4 + n] = y;
        in = y;
    }
    R[9] = in;
    // Stepping last means this sample used the coefficients as they stood on entry.
    step<0, 1, 2, 3>(st);
    // With r = 0, a small steady x is raised to 4x on the way in and leaves as 0.5x.
    return mul(lanes(0.125f), in);
}
} // namespace nxa::filters
