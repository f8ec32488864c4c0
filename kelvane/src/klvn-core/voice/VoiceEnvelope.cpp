// The envelope generator's stage logic, time scale and curve shapes.
#include "voice/VoiceEnvelope.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/StaticTables.h"

namespace klvn::voice
{
namespace
{
// Normalised stage times below this count as zero in `restart` and in the skip checks of
// `processBlock`, so such a stage takes no block of its own.
constexpr float envelopeSkipTime{1e-6f};

// Note lengths in beats, row k standing for the synced time k / 32; row 0 is never read.
constexpr std::array<double, 33> envelopeNoteValueBeats{
    1.0 / 48, 1.0 / 32, 1.0 / 24, 3.0 / 64, 1.0 / 16, 1.0 / 12, 3.0 / 32, 1.0 / 8, 1.0 / 6,
    3.0 / 16, 1.0 / 4,  1.0 / 3,  3.0 / 8,  1.0 / 2,  2.0 / 3,  3.0 / 4,  1.0,     4.0 / 3,
    3.0 / 2,  2.0,      8.0 / 3,  3.0,      4.0,      16.0 / 3, 6.0,      8.0,     32.0 / 3,
    12.0,     16.0,     64.0 / 3, 24.0,     32.0,     48.0};

// Progress p of a curved segment; k = -8 s|s| for the attack, +8 s|s| for decay and release.
inline float envelopeCurve(float p, float shape, bool attack) noexcept
{
    // As the shape nears 0, k does too and the quotient below tends to 0/0; the straight line is
    // its limit.
    if (std::fabs(shape) < 0.0001f)
        return p;
    // Dividing by expm1(k) pins the curve to 0 at p = 0 and 1 at p = 1. With shape 0.5 and p =
    // 0.5, an attack has k = -2 and gives about 0.73 (fast first), a decay has k = 2 and gives
    // about 0.27 (slow first).
    const float k = (attack ? -8.f : 8.f) * shape * std::fabs(shape);
    return std::expm1(k * p) / std::expm1(k);
}

inline float envelopeFraction(float x) noexcept
{
    return x - std::floor(x);
}

template <int N> dsp::EnvelopeTimeTable& envelopeTimeTableFor() noexcept
{
    return N == 16 ? dsp::firstEnvelopeTimeTable : dsp::secondEnvelopeTimeTable;
}
} // namespace

template <int N> void VoiceEnvelope<N>::prepareTables() noexcept
{
    // Both tables are filled whichever N this is called on; `timeToRate` reads them for times from
    // 1/512 up.
    dsp::firstEnvelopeTimeTable.initialize();
    dsp::secondEnvelopeTimeTable.initialize();
}

template <int N> double VoiceEnvelope<N>::tempoSyncBeats(float x) noexcept
{
    const double t = 32.0 * std::clamp(static_cast<double>(x), 0.0, 1.0);
    const int b = static_cast<int>(t);
    if (b >= 32)
        return 48.0;
    const double f = t - b;
    // The first step runs from 0 beats up to row 1, so a synced time of 0 is truly zero.
    const double lower = b == 0 ? 0.0 : envelopeNoteValueBeats[static_cast<std::size_t>(b)];
    return (1.0 - f) * lower + f * envelopeNoteValueBeats[static_cast<std::size_t>(b + 1)];
}

// Returns the phase a stage gains per block of N samples, before the rate multiplier. A time of
// zero gives 1, the whole stage in one block; very short times may give more than 1.
template <int N> float VoiceEnvelope<N>::timeToRate(float x) noexcept
{
    if (tempoSync)
    {
        const double beats = tempoSyncBeats(x);
        if (!(beats > 0.0))
            return 1.f;
        // With a tempo ratio of 1 a beat lasts half a second: at 48000 Hz, N = 16 and 1 beat the
        // rate is 32 / 48000, or 1500 blocks.
        return static_cast<float>(tempoRatio * 2.0 * N / (sampleRate * beats));
    }
    if (!(x > 0.f))
        return 1.f;
    const auto sr = static_cast<float>(sampleRate);
    // One time is remembered, so a steady stage converts once; asking for another stage's rate
    // replaces it. Synced times return earlier, as the tempo may move while x stays.
    if (x == cachedTime && sr == cachedSampleRate)
        return cachedRate;
    double rate{1.0};
    // Close to zero the time is computed directly, as 2 (e^(9.43x) - 1) milliseconds: a logarithm,
    // which the table holds, would run off to infinity there.
    if (x < 1.f / 512.f)
    {
        const double seconds = (std::exp(9.4335641860962 * x + 0.6931471824646) - 2.0) / 1000.0;
        rate = seconds > 0.0 ? N / (sampleRate * seconds) : 1.0;
    }
    else
    {
        const auto& table = envelopeTimeTableFor<N>().values;
        // The clamp keeps i at 1022 or below, so that entry i + 1 is at most 1023 even for x = 1.
        const double p = std::min(static_cast<double>(x), 0.9999999999) * 1023.0;
        const int i = static_cast<int>(p);
        const double f = p - i;
        const double v = (1.0 - f) * table[i] + f * table[i + 1];
        // The table value is the base-2 logarithm of 1 / seconds, so interpolating it blends times
        // by ratio.
        rate = N / sampleRate * std::exp2(v);
    }
    cachedTime = x;
    cachedSampleRate = sr;
    cachedRate = static_cast<float>(rate);
    return cachedRate;
}

// Begins from silence, whatever the envelope was doing; `restart` carries on from the current
// level instead.
template <int N> void VoiceEnvelope<N>::start(float delayTime, float attackTime) noexcept
{
    phase = 0.f;
    attackStart = delayStart = releaseStart = 0.f;
    output = 0.f;
    if (delayTime < 1e-5f)
    {
        if (attackTime == 0.f)
        {
            stage = s_hold;
            output = 1.f;
        }
        else
            stage = s_attack;
    }
    else
        stage = s_delay;
    // The block is filled too, so a reader sees the starting level before the first
    // `processBlock`.
    std::fill(outputBlock, outputBlock + N, output);
}

template <int N> void VoiceEnvelope<N>::restart(float delayTime, float attackTime) noexcept
{
    // The level reached becomes the start of the delay or attack, so a retrigger does not drop to
    // 0 first; only a skipped attack jumps, to 1.
    const float v = output;
    phase = 0.f;
    if (delayTime < envelopeSkipTime)
    {
        attackStart = v;
        if (attackTime < envelopeSkipTime)
        {
            stage = s_hold;
            output = 1.f;
        }
        else
        {
            stage = s_attack;
            output = v;
        }
    }
    else
    {
        delayStart = v;
        stage = s_delay;
        output = v;
    }
}

template <int N> void VoiceEnvelope<N>::processBlock(const Inputs& in) noexcept
{
    tempoSync = in.tempoSync;
    tempoRatio = in.tempoRatio;
    const float mult = in.rateMultiplier;
    const float S = in.sustain;
    float value = output;

    // Moving `output` as well makes a held sustain follow its setting at once, with a flat block
    // rather than a ramp.
    if (stage == s_sustain && in.gate)
        output = value = S;

    bool ended{false};
    // Relies on the stage order: release and what follows it must not enter release again while
    // the gate stays off.
    if (stage < s_release && !in.gate)
    {
        if (in.release == 0.f)
        {
            stage = s_finished;
            value = 0.f;
            ended = true;
        }
        else
        {
            stage = s_release;
            releaseStart = in.fill ? outputBlock[0] : output;
            phase = 0.f;
        }
    }

    if (!ended)
    {
        // The order of these four checks lets zero-length stages collapse within one block, from
        // delay right through to sustain.
        if (stage == s_delay && in.delay < envelopeSkipTime)
        {
            stage = s_attack;
            phase = 0.f;
        }
        if (stage == s_attack && in.attack < envelopeSkipTime)
        {
            stage = s_hold;
            phase = 0.f;
            value = 1.f;
        }
        if (stage == s_hold && in.hold < envelopeSkipTime)
        {
            stage = s_decay;
            phase = 0.f;
        }
        if (stage == s_decay && in.decay < envelopeSkipTime)
        {
            stage = s_sustain;
            phase = 0.f;
            value = S;
        }

        switch (stage)
        {
        case s_delay:
        {
            const float rd = timeToRate(in.delay);
            phase += mult * rd;
            value = delayStart;
            if (phase > 1.f)
            {
                // The overshoot is rescaled to the next stage's speed. With delay rate 0.3 and
                // attack rate 0.1, phase 1.2 leaves 0.2, which becomes 0.067 and is then capped at
                // 0.02, so the attack starts near its beginning.
                const float r = envelopeFraction(phase);
                if (in.attack > 0.f)
                {
                    stage = s_attack;
                    attackStart = delayStart;
                    phase = std::min(0.02f, std::min(1.f, timeToRate(in.attack) / rd) * r);
                }
                else if (in.hold > 0.f)
                {
                    stage = s_hold;
                    phase = std::min(1.f, timeToRate(in.hold) / rd) * r;
                    value = 1.f;
                }
                else if (in.decay > 0.f)
                {
                    stage = s_decay;
                    phase = std::min(0.02f, std::min(1.f, timeToRate(in.decay) / rd) * r);
                    value = 1.f;
                }
                else
                {
                    stage = s_sustain;
                    value = S;
                }
            }
            break;
        }
        case s_attack:
        {
            const float ra = timeToRate(in.attack);
            phase += mult * ra;
            if (phase <= 1.f)
                value =
                    attackStart + (1.f - attackStart) * envelopeCurve(phase, in.attackShape, true);
            else
            {
                const bool toHold = in.hold > 0.f;
                stage = toHold ? s_hold : s_decay;
                // `ra` was taken before this call. A zero decay needs no test here, since the next
                // block's skip check passes it on to sustain.
                const float next = timeToRate(toHold ? in.hold : in.decay);
                phase = std::min(1.f, next / ra) * envelopeFraction(phase);
                value = 1.f;
            }
            break;
        }
        case s_hold:
        {
            const float rh = timeToRate(in.hold);
            phase += mult * rh;
            value = 1.f;
            if (phase > 1.f)
            {
                if (in.decay > 0.f)
                {
                    stage = s_decay;
                    phase = std::min(1.f, timeToRate(in.decay) / rh) * envelopeFraction(phase);
                }
                else
                {
                    stage = s_sustain;
                    value = S;
                }
            }
            break;
        }
        case s_decay:
            // The sustain level is read afresh each block, so moving it bends a decay under way.
            // With S = 0.25 and a curve value of 0.27 the level is 0.25 + 0.75 * 0.73, about 0.8.
            phase += mult * timeToRate(in.decay);
            if (phase <= 1.f)
                value = S + (1.f - S) * (1.f - envelopeCurve(phase, in.decayShape, false));
            else
            {
                stage = s_sustain;
                value = S;
            }
            break;
        case s_sustain:
            value = S;
            break;
        case s_release:
            // The fall is scaled from `releaseStart`, so a note let go during its attack does not
            // jump to full level first.
            phase += mult * timeToRate(in.release);
            if (phase <= 1.f)
                value = releaseStart * (1.f - envelopeCurve(phase, in.releaseShape, false));
            else
            {
                stage = s_finished;
                value = 0.f;
            }
            break;
        default:
            value = 0.f;
            break;
        }
    }

    if (in.fill)
    {
        // The ramp starts at the previous end level and stops one step short of `value`, which
        // opens the next block: from 0 to 0.8 with N = 16 it runs 0, 0.05 up to 0.75. `output`
        // must therefore change only after the loop.
        const float step = (value - output) * (1.f / static_cast<float>(N));
        for (int k = 0; k < N; ++k)
            outputBlock[k] = output + step * static_cast<float>(k);
    }
    output = value;
}

// The member templates are defined in this unit, so block sizes other than these two would not
// link.
template struct VoiceEnvelope<16>;
template struct VoiceEnvelope<32>;
} // namespace klvn::voice
