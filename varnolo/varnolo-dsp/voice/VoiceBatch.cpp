#include "voice/VoiceBatch.h"

#include "dispatch/TargetClones.h"
#include "voice/ReedRender.h"

#include <cmath>
#include <cstdint>

namespace varnolo
{

namespace
{

constexpr int kLanes = 4; // voices to a vector
constexpr int kModes = kReedModeCount;

// Four doubles, one per voice; arithmetic on it is plain IEEE arithmetic lane by lane.
using Lanes = double __attribute__((vector_size(8 * kLanes)));
using Mask = long long __attribute__((vector_size(8 * kLanes))); // a comparison's result
using Index = int __attribute__((vector_size(4 * kLanes)));

// Four voices in vectors: their reed modes and their pickups.
struct Group
{
    PianoVoice* v[kLanes];
    int lanes;

    Lanes x[kModes], y[kModes], cosW[kModes], sinW[kModes], amplitude[kModes];
    Lanes envelope[kModes], decay[kModes], dampFactor[kModes];
    Lanes nonlinear;
    Mask damped, fundamentalNonlinear;
    bool anyDamped;
    // Samples to the next phasor renormalisation of each lane (at every nonzero multiple of
    // the renormalisation period of the lane's sample index), and the soonest of them.
    uint64_t renormAt[kLanes];
    uint64_t nextRenorm;

    Lanes hpOut, prevSignal, prevCap, hpCoeff, scale, restLevel, origin, step, lastPoint, curve,
        gain;
    Index lastInterval;
    const double* intervals[kLanes];

    [[gnu::always_inline]] void load(PianoVoice* const* voices, int count)
    {
        // Unused lanes repeat voice 0, so that they compute ordinary numbers; they are not stored.
        lanes = count;
        for (int l = 0; l < kLanes; ++l)
            v[l] = voices[l < count ? l : 0];
        for (int k = 0; k < kModes; ++k)
            for (int l = 0; l < kLanes; ++l)
            {
                const ReedMode& m = v[l]->reed.modes[size_t(k)];
                x[k][l] = m.x;
                y[k][l] = m.y;
                cosW[k][l] = m.cosW;
                sinW[k][l] = m.sinW;
                amplitude[k][l] = m.amplitude;
                envelope[k][l] = m.envelope;
                decay[k][l] = m.decay;
                dampFactor[k][l] = m.dampFactor;
            }
        anyDamped = false;
        nextRenorm = UINT64_MAX;
        for (int l = 0; l < kLanes; ++l)
        {
            const PianoVoice& voice = *v[l];
            const Pickup& p = voice.pickup;
            const PickupSpline& table = *p.pickupTable;
            nonlinear[l] = voice.reed.nonlinearCoeff;
            damped[l] = voice.reed.damperActive ? -1 : 0;
            anyDamped = anyDamped || (l < lanes && voice.reed.damperActive);
            const uint64_t index = voice.reed.sampleIndex;
            const uint64_t phase = index % detail::kReedRenormalisePeriod;
            renormAt[l] = phase == 0 && index != 0 ? 0 : detail::kReedRenormalisePeriod - phase;
            if (l < lanes && renormAt[l] < nextRenorm)
                nextRenorm = renormAt[l];

            hpOut[l] = p.hpOut;
            prevSignal[l] = p.prevSignal;
            prevCap[l] = p.prevCap;
            hpCoeff[l] = p.hpCoeff;
            scale[l] = p.polarity * p.pickupScale;
            restLevel[l] = p.restLevel;
            origin[l] = table.origin;
            step[l] = table.step;
            lastPoint[l] = double(table.values.size() - 1);
            lastInterval[l] = int(table.values.size() - 2);
            curve[l] = table.step * table.step / 6.0;
            gain[l] = voice.level;
            intervals[l] = table.intervals;
        }
        fundamentalNonlinear = nonlinear > 0.0;
    }

    // Samples first .. first + piece of the reeds' displacement (ReedModel's loop).
    [[gnu::always_inline]] void reed(uint32_t first, uint32_t piece, Lanes* displacement)
    {
        const Lanes zero = {};
        for (uint32_t j = 0; j < piece; ++j)
        {
            const uint32_t i = first + j;
            // The damper is past its ramp: the full damping factor every sample.
            if (anyDamped)
                for (int k = 0; k < kModes; ++k)
                    envelope[k] = damped ? envelope[k] * dampFactor[k] : envelope[k];

            // The onset window is over, so its factor is 1 and leaves every product unchanged.
            Lanes sample = zero;
            for (int k = 0; k < kModes; ++k)
                sample += amplitude[k] * x[k] * envelope[k];
            // Attack noise is over: the pickup gets the displacement alone.
            displacement[j] = zero + sample;

            for (int k = 0; k < kModes; ++k)
            {
                const Lanes xn = cosW[k] * x[k] + sinW[k] * y[k];
                const Lanes yn = cosW[k] * y[k] - sinW[k] * x[k];
                x[k] = xn;
                y[k] = yn;
            }
            if (i == nextRenorm)
                renormalise(i);

            for (int k = 1; k < kModes; ++k)
                envelope[k] *= decay[k];
            // A loud fundamental decays faster at first.
            const Lanes l0 = envelope[0] * decay[0];
            envelope[0] = fundamentalNonlinear ? l0 * (1.0 - nonlinear * l0) : l0;
        }
    }

    // Rounding slowly moves the phasors off the unit circle; pull back those of the lanes whose
    // sample index has reached a multiple of the period at sample i.
    void renormalise(uint64_t i)
    {
        nextRenorm = UINT64_MAX;
        for (int l = 0; l < lanes; ++l)
        {
            if (renormAt[l] == i)
            {
                for (int k = 0; k < kModes; ++k)
                {
                    const double norm = std::sqrt(x[k][l] * x[k][l] + y[k][l] * y[k][l]);
                    if (norm > 0.0)
                    {
                        x[k][l] /= norm;
                        y[k][l] /= norm;
                    }
                }
                renormAt[l] += detail::kReedRenormalisePeriod;
            }
            nextRenorm = renormAt[l] < nextRenorm ? renormAt[l] : nextRenorm;
        }
    }

    // One pickup sample (Pickup::process times the voice's level) for a displacement.
    [[gnu::always_inline]] void pickup(const Lanes& displacement, Lanes& out)
    {
        const Lanes zero = {};
        const Lanes position = scale * displacement + kPickupRestPosition;

        // PickupSpline::eval, lane by lane; a lane that is not a number reads point 0 and
        // returns the not-a-number position, as eval does.
        const Lanes p = (position - origin) / step;
        const Mask is_number = p == p;
        Lanes pc = is_number ? p : zero;
        pc = pc < zero ? zero : pc;
        pc = lastPoint < pc ? lastPoint : pc;
        Index k = __builtin_convertvector(pc, Index);
        k = lastInterval < k ? lastInterval : k;
        const Lanes t = pc - __builtin_convertvector(k, Lanes);
        const Lanes u = 1.0 - t;
        // Each lane's interval in one aligned load (values k, k + 1, second derivatives k, k + 1),
        // then turned round into one vector per quantity.
        Lanes r0, r1, r2, r3;
        __builtin_memcpy(&r0, __builtin_assume_aligned(intervals[0] + 4 * k[0], 32), sizeof(Lanes));
        __builtin_memcpy(&r1, __builtin_assume_aligned(intervals[1] + 4 * k[1], 32), sizeof(Lanes));
        __builtin_memcpy(&r2, __builtin_assume_aligned(intervals[2] + 4 * k[2], 32), sizeof(Lanes));
        __builtin_memcpy(&r3, __builtin_assume_aligned(intervals[3] + 4 * k[3], 32), sizeof(Lanes));
        const Lanes t0 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6);
        const Lanes t1 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
        const Lanes t2 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6);
        const Lanes t3 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
        const Lanes v0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
        const Lanes s0 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
        const Lanes v1 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
        const Lanes s1 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
        const Lanes spline =
            u * v0 + t * v1 + curve * ((u * u * u - u) * s0 + (t * t * t - t) * s1);
        const Lanes response = (is_number ? spline : p) - restLevel;

        const Lanes cap = 1.0 + 0.0125 * response;
        const Lanes cm = (prevCap + cap) / 2.0;
        hpOut = ((cm - hpCoeff) * hpOut - (response - prevSignal)) / (hpCoeff + cm);
        prevSignal = response;
        prevCap = cap;
        out = Pickup::kOutputGain * hpOut * gain;
    }

    [[gnu::always_inline]] void store(uint32_t count)
    {
        for (int l = 0; l < lanes; ++l)
        {
            PianoVoice& voice = *v[l];
            for (int k = 0; k < kModes; ++k)
            {
                ReedMode& m = voice.reed.modes[size_t(k)];
                m.x = x[k][l];
                m.y = y[k][l];
                m.envelope = envelope[k][l];
            }
            voice.reed.sampleIndex += count;
            if (voice.reed.damperActive && count > 0)
            {
                for (uint32_t i = 0; i < count; ++i)
                    voice.reed.damperCount += 1.0;
                voice.reed.damperRampDone = true;
            }
            voice.pickup.hpOut = hpOut[l];
            voice.pickup.prevSignal = prevSignal[l];
            voice.pickup.prevCap = prevCap[l];
        }
    }
};

} // namespace

// Built for AVX2 and for plain x86-64 (dispatch/TargetClones.h).
VARNOLO_TARGET_CLONES void renderVoiceBatch(PianoVoice* const* voices, int lanes, double* out,
                                            uint32_t count)
{
    Group g;
    g.load(voices, lanes);

    // The reeds and the pickups run as two passes over pieces of the block: each pass's serial
    // chain is short (the phasor rotation; the high-pass), while one pass over both would chain
    // the mode sum, the spline and the high-pass of a sample into one long dependency that the
    // processor cannot overlap with the next sample.
    constexpr uint32_t kPiece = 64;
    Lanes displacement[kPiece];
    for (uint32_t first = 0; first < count; first += kPiece)
    {
        const uint32_t piece = count - first < kPiece ? count - first : kPiece;
        g.reed(first, piece, displacement);
        for (uint32_t j = 0; j < piece; ++j)
        {
            Lanes y;
            g.pickup(displacement[j], y);
            for (int l = 0; l < kLanes; ++l)
                out[size_t(first + j) * kLanes + size_t(l)] = y[l];
        }
    }
    g.store(count);
}

} // namespace varnolo
