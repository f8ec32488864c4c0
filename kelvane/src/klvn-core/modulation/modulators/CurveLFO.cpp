/*
 * Restarts a shaped LFO and moves its envelope on by one block at a time. A start picks the
 * waveform from the shape, places the generator's phase and sets the envelope to delay or attack.
 * Each envelope step then asks for the per-block increment of the running stage and returns a
 * level, with the gate deciding between hold and release. The generator keeps a pointer to the LFO
 * that owns it, so construction, copy and assignment each have to set it.
 */
#include "modulation/modulators/CurveLFO.h"

#include <algorithm>
#include <cmath>

namespace klvn::modulation::modulators
{
namespace
{
bool isNoise(int waveform) noexcept
{
    return waveform == CurveLFO::Generator::SMOOTH_NOISE ||
           waveform == CurveLFO::Generator::SH_NOISE;
}
} // namespace

// The comma expression prepares the tables before the generator is constructed with a pointer to
// one of them.
CurveLFO::CurveLFO(nxa::basic_blocks::dsp::RNG* source) noexcept
    : generator((prepareModulatorTables(), this), source, &dsp::sharedPowerOfTwoTable)
{
}

CurveLFO::CurveLFO(const CurveLFO& other) noexcept
    : SampleRateSupport(other), envelope(other.envelope), lastPhase(other.lastPhase),
      cycleCounter(other.cycleCounter), output(other.output), waveform(other.waveform),
      generator(other.generator), settings(other.settings), transport(other.transport),
      lastStartPhase(other.lastStartPhase), isDisplay(other.isDisplay)
{
    // The copied generator still points at the LFO it was copied from, which may change rate or be
    // destroyed independently of this one.
    generator.provider = this;
}

CurveLFO& CurveLFO::operator=(const CurveLFO& other) noexcept
{
    if (this == &other)
        return *this;
    SampleRateSupport::operator=(other);
    output = other.output;
    generator = other.generator;
    generator.provider = this;
    envelope = other.envelope;
    isDisplay = other.isDisplay;
    waveform = other.waveform;
    settings = other.settings;
    transport = other.transport;
    cycleCounter = other.cycleCounter;
    lastPhase = other.lastPhase;
    lastStartPhase = other.lastStartPhase;
    return *this;
}

int CurveLFO::waveformForShape(ModulatorStorage::ModulatorShape shape) noexcept
{
    using S = ModulatorStorage::ModulatorShape;
    switch (shape)
    {
    case S::lsine:
        return Generator::SINE;
    case S::lramp:
        return Generator::RAMP;
    case S::ltri:
        return Generator::TRI;
    case S::lstriramp:
        return Generator::SKEWED_TRI;
    case S::lpulse:
        return Generator::PULSE;
    case S::lnoise:
        return Generator::SMOOTH_NOISE;
    case S::lshn:
        return Generator::SH_NOISE;
    default:
        return Generator::SINE;
    }
}

// Works on the negated rate, so the fraction is measured up from the whole step below it. For
// example, 1.5 gives m = -2, r = 0.5 and a ratio of about 1.414, which is dotted, and the result
// is about 1.415. A ratio of 1.167 or less drops to the whole step.
float CurveLFO::snappedSyncRate(float rate) noexcept
{
    const float negated = -rate;
    const float m = std::floor(negated);
    const float r = negated - m;
    const float ratio = std::exp2(r);
    float snapped = 0.0f;
    if (ratio > 1.41f)
        snapped = 0.5849625f; // log2(1.5): dotted
    else if (ratio > 1.167f)
        snapped = 0.41503754f; // log2(4/3): triplet
    return -(m + snapped);
}

void CurveLFO::attack(float startPhase, float envelopeDelay,
                      ModulatorStorage::ModulatorShape shape) noexcept
{
    waveform = waveformForShape(shape);
    float previousStart = 0.0f;
    // A display start shifts the phase only by the change since the last start; any other start
    // applies the whole start phase to a reset generator.
    if (isDisplay)
    {
        generator.attackForDisplay(waveform);
        previousStart = lastStartPhase;
    }
    else
    {
        generator.reset();
        if (isNoise(waveform))
        {
            generator.needsNoiseRestart = true;
            generator.phase = 1.000001;
        }
    }
    if (startPhase != previousStart)
    {
        double p = static_cast<double>(startPhase - previousStart) + generator.phase;
        // Noise starts just past 1 and must not be wrapped: a start phase of 0.25 stays at about
        // 1.25, while another waveform at 1.2 becomes 0.2.
        if (isNoise(waveform))
            p = std::clamp(p, 0.0, 1.999999);
        else if (p > 1.0)
            p -= 1.0;
        generator.phase = p;
    }
    lastStartPhase = startPhase;

    envelope.phase = 0.0f;
    envelope.stage = envelopeDelay > 0.0f ? e_delay : e_attack;
    envelope.readIndex = blockSize;
    envelope.endOfCycle = false;
    cycleCounter = 0.0;
    const double ph = generator.phase;
    lastPhase = static_cast<float>(ph - std::floor(ph));
}

float CurveLFO::envelopeIncrement(float x) const noexcept
{
    if (envelope.tempoSync)
    {
        // A tempo factor of 1 is 120 beats a minute, hence two beats a second. A length of no
        // beats completes in one block.
        const float beats = temposyncBeats(x);
        if (beats <= 0.0f)
            return 1.0f;
        return envelope.tempoFactor * static_cast<float>(2.0 * blockSize * sampleRateInv) / beats;
    }
    // A negative or not-a-number length counts as 0, and lengths above 1 are capped.
    const double xx = x > 0.0f ? std::min(x, 1.0f) : 0.0f;
    return static_cast<float>(blockSize * sampleRateInv * 1000.0 /
                              (std::exp(xx * 9.4335641860962 + 0.6931471824646) + 2.0));
}

void CurveLFO::endCycle() noexcept
{
    envelope.stage = e_endOfCycle;
    envelope.endOfCycle = true;
    // Ten milliseconds as a sample count, for example 480 at 48 kHz.
    envelope.endOfCycleCountdown = static_cast<int32_t>(std::lround(0.01 * sampleRate));
}

// The phase is also the level in attack and release. Release never looks at the gate, so reopening
// it does not resume the attack; only a new start does.
float CurveLFO::stepEnvelope(float delay, float attackTime, float release, bool gate) noexcept
{
    auto& e = envelope;
    switch (e.stage)
    {
    case e_delay:
        e.phase += envelopeIncrement(delay);
        if (e.phase >= 1.0f)
        {
            if (gate)
            {
                // The overshoot carries into the attack: 1.2 starts it at 0.2. With the gate
                // closed, the delay still runs out, but the cycle ends without an attack.
                e.phase -= 1.0f;
                e.stage = e_attack;
            }
            else
                endCycle();
        }
        return 0.0f;
    case e_attack:
        if (gate)
        {
            e.phase += envelopeIncrement(attackTime);
            if (e.phase >= 1.0f)
            {
                e.phase = 1.0f;
                e.stage = e_hold;
                return 1.0f;
            }
            return e.phase;
        }
        // A gate drop still takes this block's rise, then release falls from the level reached
        // rather than from 1.
        e.phase = std::min(1.0f, e.phase + envelopeIncrement(attackTime));
        e.stage = e_release;
        return e.phase;
    case e_hold:
        if (gate)
            return 1.0f;
        e.phase = 1.0f;
        e.stage = e_release;
        return 1.0f;
    case e_release:
        e.phase -= envelopeIncrement(release);
        if (e.phase <= 0.0f)
        {
            e.phase = 0.0f;
            endCycle();
            return 0.0f;
        }
        return e.phase;
    default:
        return e.lastValue;
    }
}
} // namespace klvn::modulation::modulators
