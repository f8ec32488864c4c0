/*
 * nxa::voice_effects::generator::EllipticBlepWaveforms: an analog-style oscillator ("Saw",
 * "Semisine", "Pulse", "Triangle" or "Sine"), band-limited by an elliptic residual filter,
 * hard-synced to a slave "Sync" semitones above, and stacked as up to seven detuned unison
 * voices that drift slowly in pitch and spread across the stereo field. It generates; its
 * input is not read.
 *
 * Each voice runs a master and a slave phase (the slave restarts whenever the master wraps)
 * and forms the naive waveform from the slave phase. Every discontinuity of the waveform, a
 * step in value or in slope, adds to eight complex one-pole states the difference between the
 * step through an elliptic low-pass (poles near 20 kHz, and a gentle high-pass near 20 Hz) and
 * the bare step, at the fractional time it happened; the states' real parts added to the naive
 * value give the band-limited wave, which then passes a fixed eighth-order allpass. The poles
 * and residues come from the step table of the oscillator's rate (the nearest prepared rate,
 * looked up without locking or allocating; without any the effect writes silence).
 *
 * Every block: the unison layout (voice i at -1 .. 1, each at gain 1 / sqrt(count)), the
 * equal-power pans (stereo forms), each voice's pitch (note, "Tune", "Detune" of up to one
 * semitone, or twelve with "Extend Unison", and half of "Drift" times a slow random walk), the
 * pulse width and the output level, the cube of "Level". Only the selected wave's bank of
 * oscillators runs; the others keep their state. The unison count is held within 1 .. 7 and a
 * wave outside 0 .. 4 writes silence.
 *
 * Floats: 0 "Tune" / "Frequency", 1 "Sync", 2 "Pulse Width", 3 "Detune", 4 "Unison Width", 5
 * "Drift", 6 "Level". Ints: 0 "Wave", 1 "Unison Count", 2 "Extend Unison", 3 "Stereo", 4
 * "Randomize Phase".
 *
 * Threads: the audio thread of the owning processor; nothing allocated.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <type_traits>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::generator
{
// Each block, render picks the bank of the selected wave, and renderVoices lays out the unison,
// sets each voice's pitch targets and runs that wave's step function sample by sample, summing the
// voices before the level is applied. Every step function keeps the same order: advance both
// phases, decay the residual states by one sample, add a correction for each jump or corner just
// passed, then let finish add the states to the naive value. That order matters, because a new
// correction is already aged to the current sample. Each voice has its own oscillator in every
// bank, all sharing one step table.
template <typename VFXConfig>
class EllipticBlepWaveforms : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    using Table = std::remove_cvref_t<decltype(*Config::blepTable(1.0))>;
    using Complex = std::complex<float>;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr int maxVoices{7};

    /// The fixed allpass after the residual filter.
    static constexpr float allpassCoefficients[8]{-1.14040196f,   0.871771276f,  -0.541429102f,
                                                  0.284016699f,   -0.12366157f,  0.044047609f,
                                                  -0.0110629732f, 0.00160113955f};

    EllipticBlepWaveforms()
    {
        // Gives every oscillator a table before initVoiceEffect knows the real rate; render writes
        // silence while the pointer is null.
        const Table* t = Config::blepTable(44100.0);
        for (auto* bank : banks())
            for (auto& o : *bank)
                o.table = t;
    }

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
            if (keytrack)
                return ParamMetaData().asSemitoneRange(-48.f, 48.f).withName("Tune");
            return withShortName(ParamMetaData().asFrequencyInSemitones().withName("Frequency"),
                                 "Tune");
        case 1:
            return ParamMetaData().asSemitoneRange(0.f, 48.f).withName("Sync");
        case 2:
        {
            auto r = withShortName(ParamMetaData().asPercent().withName("Pulse Width"), "PW");
            r.hasTextForm = true;
            r.defaultValue = 0.5f;
            return r;
        }
        case 3:
        {
            // The display scale mirrors the factor in setVoicePitch: the default 0.1 reads as 10
            // cents, or as 120 cents with the extended range.
            auto r = ParamMetaData().withLinearDisplay(
                "cents", this->getIntParam(2) != 0 ? 1200.f : 100.f, 0.f);
            r.defaultValue = 0.1f;
            return r.withName("Detune");
        }
        case 4:
        {
            auto r =
                withShortName(ParamMetaData().asPercent().withName("Unison Width"), "Uni Width");
            r.hasTextForm = true;
            r.defaultValue = 1.f;
            return r;
        }
        case 5:
        {
            auto r = ParamMetaData().asPercent().withName("Drift");
            r.hasTextForm = true;
            return r;
        }
        case 6:
            return ParamMetaData().asDecibelFromAmplitude(0.f).withName("Level");
        default:
        {
            auto r = ParamMetaData().asPercent();
            return r.withName("Unknown " + std::to_string(index));
        }
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        auto offOn = [](const char* name)
        {
            auto r = ParamMetaData().asSwitch();
            r.defaultValue = 0.f;
            return r.withName(name);
        };
        switch (index)
        {
        case 0:
        {
            // These values must match the cases of the switch in render.
            auto r = ParamMetaData().withDiscreteValueList(
                {{0, "Saw"}, {1, "Semisine"}, {2, "Pulse"}, {3, "Triangle"}, {4, "Sine"}}, false);
            r.minimum = 0.f;
            r.maximum = 4.f;
            return r.withName("Wave");
        }
        case 1:
        {
            auto r = ParamMetaData().withBounds(1.f, 7.f).withLinearDisplay("", 1.f, 0.f);
            r.type = ParamMetaData::INTEGER;
            r.defaultValue = 1.f;
            return r.withName("Unison Count");
        }
        case 2:
            return offOn("Extend Unison");
        case 3:
        {
            auto r = this->stereoParamMetaData();
            r.defaultValue = 0.f;
            return r;
        }
        case 4:
            return offOn("Randomize Phase");
        default:
            return ParamMetaData().withName("error");
        }
    }

    void initVoiceEffect() noexcept
    {
        const auto sr = static_cast<double>(static_cast<float>(this->getSampleRate()));
        const Table* t = Config::blepTable(sr);
        for (int i = 0; i < maxVoices; ++i)
        {
            // All banks are prepared, not only the selected one, so the wave can change later
            // without another init.
            for (auto* bank : banks())
            {
                auto& o = (*bank)[i];
                o.sampleRate = sr;
                o.sampleRateInv = 1.0 / sr;
                o.table = t;
                for (auto& s : o.residualStates)
                    s = {};
                o.firstSample = true;
            }
            driftValue[i] = 0.f;
            // A draw of 32767 gives 0.0005, which setVoicePitch scales to about 0.16. The voices
            // thus begin at different points of their drift.
            driftState[i] =
                static_cast<float>(static_cast<double>(walk.walk15()) / 32767.0 * 0.0005);
        }
        const int count = std::min<int>(this->getIntParam(1), maxVoices);
        // Without randomizing, the phases stay as they are. The count is tested because the raw
        // parameter, unlike unisonCount, has no lower bound here.
        if (this->getIntParam(4) != 0 && count > 0)
        {
            const double r = this->noteToPitchRatio(this->getFloatParam(1));
            for (int i = 0; i < count; ++i)
            {
                // One draw per voice is shared by all banks, so a voice has the same start phase
                // whichever wave is selected.
                const float u = rng.uniform24(0.f, 1.f);
                for (auto* bank : banks())
                {
                    auto& o = (*bank)[i];
                    // The smoother is put directly at the sync ratio, since the slave phase below
                    // is derived from that same ratio and a ramp would pull the two apart.
                    o.syncRatio.current = o.syncRatio.target = r;
                    o.syncRatio.delta = 0.0;
                    o.syncRatio.first = false;
                    o.masterPhase = u;
                    // The slave has run r times as far as the master, less its whole cycles: r = 2
                    // and u = 0.7 give 1.4, so the slave starts at 0.4.
                    const float ru = static_cast<float>(r * static_cast<double>(u));
                    o.slavePhase = ru - std::floor(ru);
                }
            }
        }
    }

    void processStereo(const float*, const float*, float* outL, float* outR, float pitch)
    {
        render(outL, outR, pitch);
    }
    void processMonoToMono(const float*, float* out, float pitch)
    {
        // Mono blocks do not compute pans, so the next stereo block is made to work them out
        // again.
        pansValid = false;
        render(out, nullptr, pitch);
    }

    bool keytrack{true};

  private:
    /// A value ramped linearly across a block from the previous target to the new one.
    struct LineSmoother
    {
        // The owner adds `delta` to `current` once per sample, so `step` spreads a change over
        // exactly one block.
        double current{0.0}, target{0.0}, delta{0.0};
        double step{1.0 / blockSize};
        bool first{true};

        // Starts from the old target rather than from `current`, which drops the rounding error of
        // the additions. The very first call jumps to the value with a delta of 0. Going from 1 to
        // 2 in a block of 8 gives a delta of 0.125.
        void newTarget(double v) noexcept
        {
            current = target;
            target = v;
            if (first)
            {
                current = v;
                first = false;
            }
            delta = (v - current) * step;
        }
    };
    // The state of one voice for one wave. Phases count cycles, from 0 to 1, and phaseIncrement is
    // in cycles per sample: 440 Hz at 44100 Hz is about 0.00998. The smoothers are advanced in
    // finish, except pulseWidth, which stepPulse advances itself.
    struct BlepOscillator
    {
        Complex residualStates[8]{};
        const Table* table{nullptr};
        float allpassState[8]{};
        float masterPhase{0.f}, slavePhase{0.f};
        // Read only by stepSemisine, which fills the states with their steady values on its first
        // sample.
        bool firstSample{true};
        LineSmoother syncRatio{1.0, 1.0};
        LineSmoother phaseIncrement{};
        double sampleRate{1.0}, sampleRateInv{1.0};
        // the pulse's
        LineSmoother pulseWidth{0.5, 0.5};
        float pulseLevel{1.f};
        // the triangle's
        float previousSlavePhase{0.f};
    };
    using Bank = BlepOscillator[maxVoices];

    static ParamMetaData withShortName(ParamMetaData r, const char* s)
    {
        r.shortName = s;
        return r;
    }
    // The order differs from the "Wave" values, which does no harm because the callers treat all
    // banks alike. Do not index it by wave.
    std::array<Bank*, 5> banks() noexcept
    {
        return {&sawVoices, &semisineVoices, &sineVoices, &triangleVoices, &pulseVoices};
    }

    // The product written out, without the extra handling of NaN and infinity that the
    // std::complex operator may bring into the inner loop.
    static Complex times(Complex a, Complex b) noexcept
    {
        return {a.real() * b.real() - a.imag() * b.imag(),
                a.real() * b.imag() + a.imag() * b.real()};
    }
    // The divisor must not be zero. The callers pass 1 minus a decay factor, which stays away from
    // zero while the poles decay.
    static Complex over(Complex a, Complex b) noexcept
    {
        const float d = b.real() * b.real() + b.imag() * b.imag();
        return {(a.real() * b.real() + a.imag() * b.imag()) / d,
                (a.imag() * b.real() - a.real() * b.imag()) / d};
    }
    // Integrating a decaying exponential divides it by its pole: once for a step in value, twice
    // for a step in slope.
    static const Complex* residues(const Table& t, int order) noexcept
    {
        return order == 1 ? t.residuesOverPole : t.residuesOverPole2;
    }
    // Staying below 1 keeps the row index in addDiscontinuity at steps - 1 or less, so that
    // reading row k + 1 never passes the end of the table.
    static float clampT(float t) noexcept { return std::min(std::max(t, 0.f), 0.999999f); }

    static void rotateStates(BlepOscillator& o) noexcept
    {
        // Row k of the table holds each pole's decay over k / steps of a sample, so the last row
        // is one full sample. This runs once per sample, before any new step is added.
        const auto& last = o.table->partialSteps[Table::steps];
        for (int i = 0; i < 8; ++i)
            o.residualStates[i] = times(o.residualStates[i], last[i]);
    }
    /// A step of size a and order b (1 value, 2 slope) t samples before the current sample.
    static void addDiscontinuity(BlepOscillator& o, float a, int b, float t) noexcept
    {
        // The table has residues for orders 1 and 2 only.
        if (b >= 3)
            return;
        const auto& tb = *o.table;
        // The decay for the fraction t is interpolated between two rows. With 100 steps, t = 0.255
        // gives c = 25.5, so the result lies halfway between rows 25 and 26.
        const float c = static_cast<float>(Table::steps) * t;
        const auto k = static_cast<int>(std::floor(c));
        const float f = c - static_cast<float>(k);
        const Complex* ab = residues(tb, b);
        for (int i = 0; i < 8; ++i)
        {
            const Complex e0 = tb.partialSteps[k][i], e1 = tb.partialSteps[k + 1][i];
            const Complex e{e0.real() + (e1.real() - e0.real()) * f,
                            e0.imag() + (e1.imag() - e0.imag()) * f};
            // Added, not assigned: several steps may fall in one sample, and the tails of earlier
            // ones are still decaying.
            o.residualStates[i] += a * times(ab[i], e);
        }
    }
    /// The steady state of an endless past train of steps, one every T samples, the latest t0
    /// samples ago.
    static void prechargePeriodic(BlepOscillator& o, float a, int b, float T, float t0) noexcept
    {
        // The negated comparisons also turn away NaN.
        if (b >= 3 || !(T > 0.f) || !(t0 >= 0.f))
            return;
        const auto& tb = *o.table;
        const Complex* ab = residues(tb, b);
        for (int i = 0; i < 8; ++i)
        {
            const Complex p = tb.scaledPoles[i];
            // The steps lie t0, t0 + T, t0 + 2T and so on in the past, so their decays form a
            // geometric series with the sum exp(p * t0) / (1 - exp(p * T)). With T = 100 and t0 =
            // 25 these are the steps 25, 125, 225 ... samples ago.
            const Complex num = std::exp(p * t0), den = Complex{1.f, 0.f} - std::exp(p * T);
            o.residualStates[i] += a * over(times(ab[i], num), den);
        }
    }
    /// The steady state of an injection of a times the residue at every sample.
    static void prechargeConstant(BlepOscillator& o, float a, int b) noexcept
    {
        if (b >= 3)
            return;
        const auto& tb = *o.table;
        const Complex* ab = residues(tb, b);
        // The same series with one injection per sample: the ratio is the decay over one sample,
        // the last row of the table.
        for (int i = 0; i < 8; ++i)
            o.residualStates[i] +=
                a * over(ab[i], Complex{1.f, 0.f} - tb.partialSteps[Table::steps][i]);
    }
    static float phaseAllpass(BlepOscillator& o, float x) noexcept
    {
        const float* c = allpassCoefficients;
        float* s = o.allpassState;
        // The feedforward coefficients are the feedback ones in reverse order, which leaves the
        // level of every frequency unchanged and alters only its phase. Changing one use of `c`
        // without its mirror image would break that.
        const float y = c[7] * x + s[0];
        // The order must ascend, since s[j] takes the old value of s[j + 1].
        for (int j = 0; j < 7; ++j)
            s[j] = c[6 - j] * x + s[j + 1] - c[j] * y;
        s[7] = x - c[7] * y;
        return y;
    }
    /// The last steps of every sample: the band-limited value through the allpass, and the
    /// smoothers' advance.
    static float finish(BlepOscillator& o, float naive) noexcept
    {
        float x = 0.f;
        // Only the real parts are summed; the imaginary parts merely carry the rotation of the
        // states.
        for (const auto& s : o.residualStates)
            x += s.real();
        x += naive;
        const float y = phaseAllpass(o, x);
        // Advanced after use, so the first sample of a block still runs at the previous target.
        o.phaseIncrement.current += o.phaseIncrement.delta;
        o.syncRatio.current += o.syncRatio.delta;
        return y;
    }
    // The sum is formed in double and then stored as float. Nothing is wrapped here: the step
    // functions need the overshoot past 1 to find when the wrap happened.
    static void advancePhases(BlepOscillator& o, double inc, double si) noexcept
    {
        o.masterPhase = static_cast<float>(static_cast<double>(o.masterPhase) + inc);
        o.slavePhase = static_cast<float>(static_cast<double>(o.slavePhase) + si);
    }
    /// The master wrapped: a value step from the naive shape at the slave's phase at that
    /// instant down to `restart`, then the slave restarts with the master.
    template <typename Shape>
    static void masterWrap(BlepOscillator& o, double inc, double r, float restart,
                           Shape&& shape) noexcept
    {
        float& m = o.masterPhase;
        float& s = o.slavePhase;
        // The overshoot divided by the increment is the time since the wrap: a master at 1.004
        // with an increment of 0.01 wrapped 0.4 samples ago.
        const float t = (m - 1.f) / static_cast<float>(inc);
        // Rewinds the slave to that instant. Both phases must still be unwrapped for the master,
        // so this has to come before restartSlave.
        const float w = s - static_cast<float>(r) * t * static_cast<float>(inc);
        addDiscontinuity(o, restart - shape(w), 1, clampT(t));
    }
    // The slave is placed where it would be had it started at 0 at the wrap: a master at 1.004 and
    // a ratio of 2 give a master of 0.004 and a slave of 0.008.
    static void restartSlave(BlepOscillator& o, double r) noexcept
    {
        o.masterPhase = o.masterPhase - 1.f;
        o.slavePhase = static_cast<float>(static_cast<double>(o.masterPhase) * r);
    }

    static float saw(float s) noexcept { return 2.f * s - 1.f; }
    static float stepSaw(BlepOscillator& o) noexcept
    {
        const double inc = o.phaseIncrement.current, r = o.syncRatio.current, si = inc * r;
        advancePhases(o, inc, si);
        rotateStates(o);
        // A master wrap takes precedence, since restarting the slave throws away any wrap of its
        // own in this sample. At a ratio of 1 the slave stands at 1 when the master wraps, so the
        // step is -1 - 1 = -2, the full fall of the saw.
        if (o.masterPhase >= 1.f)
        {
            masterWrap(o, inc, r, -1.f, saw);
            restartSlave(o, r);
        }
        else if (o.slavePhase >= 1.f)
        {
            o.slavePhase -= 1.f;
            // The phase is already reduced, so dividing it by the slave increment gives the time
            // since the wrap.
            addDiscontinuity(o, -2.f, 1,
                             clampT(static_cast<float>(static_cast<double>(o.slavePhase) / si)));
        }
        return finish(o, saw(o.slavePhase));
    }

    static constexpr double piSquared{9.869604401089358};
    // A rational approximation of (pi / 2) * sin(pi * s) - 1, valid for s from 0 to 1. It starts
    // and ends at -1, averages about 0 and peaks near 0.571: at s = 0.5, d is 90 and k is 32400 /
    // 32400 = 1.
    static float semi(float s) noexcept
    {
        const double d = static_cast<double>(s * 0.5f) * 360.0;
        const double k = 4.0 * d * (180.0 - d) / (40500.0 - (180.0 - d) * d);
        return static_cast<float>(k * 3.141592653589793 * 0.5 - 1.0);
    }
    static float stepSemisine(BlepOscillator& o) noexcept
    {
        const double inc = o.phaseIncrement.current, r = o.syncRatio.current, si = inc * r;
        // The mean number of slave wraps per sample. A ratio of 2.5 completes 2 cycles before the
        // master restarts it, hence the floor.
        const double q = std::floor(r) * inc;
        if (o.firstSample)
        {
            o.firstSample = false;
            if (si > 0.0 && q > 0.0)
            {
                // Pretends the wave has always been running, so the note does not begin with the
                // residual filter settling. The slope jumps from -pi^2 / 2 to pi^2 / 2 per cycle
                // at each wrap, which is pi^2 * si per sample.
                prechargePeriodic(o, static_cast<float>(piSquared * si), 2,
                                  static_cast<float>(1.0 / q),
                                  static_cast<float>(static_cast<double>(o.slavePhase) / si));
                prechargeConstant(o, -static_cast<float>(piSquared * si * q), 2);
            }
        }
        advancePhases(o, inc, si);
        rotateStates(o);
        // The corners all bend the same way, so their corrections would add up to an offset.
        // Taking away their mean rate, corner size times corners per sample, balances the states;
        // the precharge above includes the same constant.
        const float c = static_cast<float>(piSquared * si * q);
        for (int i = 0; i < 8; ++i)
            o.residualStates[i] -= c * o.table->residuesOverPole2[i];
        // The slave's wrap is handled before the master's, so at a ratio of 1 the corner is
        // counted first and masterWrap then finds a value step of about 0.
        if (o.slavePhase >= 1.f)
        {
            const auto t = static_cast<float>(static_cast<double>(o.slavePhase - 1.f) / si);
            addDiscontinuity(o, static_cast<float>(piSquared * r * inc), 2, clampT(t));
            o.slavePhase -= 1.f;
        }
        if (o.masterPhase >= 1.f)
        {
            // The shape holds only for phases up to 1, so no value step is formed if the slave is
            // still beyond that; the restart happens in any case.
            if (o.slavePhase < 1.f)
                masterWrap(o, inc, r, -1.f, semi);
            restartSlave(o, r);
        }
        return finish(o, semi(o.slavePhase));
    }

    // The naive wave is just pulseLevel, 1 until the slave passes the pulse width and -1 after it.
    // The edges are tested in the order master wrap, fall, slave wrap, so a sample that holds both
    // a fall and a slave wrap gets both corrections.
    static float stepPulse(BlepOscillator& o) noexcept
    {
        const double inc = o.phaseIncrement.current, r = o.syncRatio.current, si = inc * r;
        const double pw = o.pulseWidth.current;
        advancePhases(o, inc, si);
        rotateStates(o);
        float& s = o.slavePhase;
        if (o.masterPhase >= 1.f)
        {
            // If the level is already 1 the restart causes no jump, so no step is added.
            if (o.pulseLevel == -1.f)
            {
                const auto t = static_cast<float>(static_cast<double>(o.masterPhase - 1.f) / inc);
                addDiscontinuity(o, 2.f, 1, clampT(t));
            }
            restartSlave(o, r);
            o.pulseLevel = 1.f;
        }
        // Testing the level as well makes the falling edge happen once per cycle, though the phase
        // stays above the width for many samples.
        if (static_cast<double>(s) > pw && o.pulseLevel > 0.f)
        {
            const auto t = static_cast<float>((static_cast<double>(s) - pw) / si);
            o.pulseLevel = -1.f;
            addDiscontinuity(o, -2.f, 1, clampT(t));
        }
        if (s > 1.f)
        {
            const auto t = static_cast<float>(static_cast<double>(s - 1.f) / si);
            o.pulseLevel = 1.f;
            addDiscontinuity(o, 2.f, 1, clampT(t));
            s -= 1.f;
        }
        const float y = finish(o, o.pulseLevel);
        o.pulseWidth.current += o.pulseWidth.delta;
        // Removes the mean of the pulse. At a width of 0.25 the wave is 1 for a quarter and -1 for
        // three quarters, a mean of -0.5, and 2 * 0.25 - 1 is that same -0.5.
        return static_cast<float>(static_cast<double>(y) - (2.0 * pw - 1.0));
    }

    // The same rational approximation applied to each half cycle, with the sign flipped for the
    // second: s = 0.25 gives 1 and s = 0.75 gives -1.
    static float sine(float s) noexcept
    {
        float g = 4.f;
        if (s > 0.5f)
        {
            s -= 0.5f;
            g = -4.f;
        }
        const double d = static_cast<double>(s) * 360.0;
        return static_cast<float>(g * d * (180.0 - d) / (40500.0 - (180.0 - d) * d));
    }
    static float stepSine(BlepOscillator& o) noexcept
    {
        const double inc = o.phaseIncrement.current, r = o.syncRatio.current, si = inc * r;
        advancePhases(o, inc, si);
        rotateStates(o);
        if (o.masterPhase >= 1.f)
        {
            // If the slave is also at or past 1 it has ended its cycle, where the sine is back at
            // 0, so no value step is added.
            if (o.slavePhase < 1.f)
                masterWrap(o, inc, r, 0.f, sine);
            restartSlave(o, r);
        }
        else if (o.slavePhase >= 1.f)
            o.slavePhase -= 1.f;
        return finish(o, sine(o.slavePhase));
    }

    // The wave starts at 0 and falls to -1 at s = 0.25, then rises to 1 at s = 0.75. The corners
    // tested in stepTriangle are these two.
    static float tri(float s) noexcept
    {
        double u = static_cast<double>(s) - 0.25;
        if (s < 0.25f)
            u += 1.0;
        return static_cast<float>(u < 0.5 ? 4.0 * u - 1.0 : 3.0 - 4.0 * u);
    }
    static float stepTriangle(BlepOscillator& o) noexcept
    {
        const double inc = o.phaseIncrement.current, r = o.syncRatio.current, si = inc * r;
        // Taken before the advance; a corner was passed when the old phase lies below it and the
        // new one does not.
        const float p = o.previousSlavePhase;
        advancePhases(o, inc, si);
        rotateStates(o);
        float& s = o.slavePhase;
        if (o.masterPhase >= 1.f)
        {
            if (s < 1.f)
                masterWrap(o, inc, r, 0.f, tri);
            restartSlave(o, r);
        }
        else if (s >= 1.f)
            s -= 1.f;
        else if (si < 0.25)
        {
            // The slope goes from -4 to 4 per cycle at the trough, a change of 8, and by -8 at the
            // peak; times inc * r this is the change per sample. Below a quarter cycle per sample,
            // a step can pass at most one of the two corners.
            if (s >= 0.25f && p < 0.25f)
                addDiscontinuity(o, static_cast<float>(inc * r * 8.0), 2,
                                 clampT(static_cast<float>((static_cast<double>(s) - 0.25) / si)));
            else if (s >= 0.75f && p < 0.75f)
                addDiscontinuity(o, static_cast<float>(inc * r * -8.0), 2,
                                 clampT(static_cast<float>((static_cast<double>(s) - 0.75) / si)));
        }
        o.previousSlavePhase = s;
        return finish(o, tri(s));
    }

    int unisonCount() const noexcept { return std::clamp<int>(this->getIntParam(1), 1, maxVoices); }
    /// The unison layout, and the pans when `stereo` asks for them.
    void layOutUnison(bool stereo) noexcept
    {
        const int n = unisonCount();
        if (n != lastVoiceCount)
        {
            // Dividing by the square root of the count keeps the summed power of unrelated voices
            // about the same. For 5 voices the spread is 2 / 4 = 0.5, which places them at -1,
            // -0.5, 0, 0.5 and 1.
            voiceGain = 1.0 / std::sqrt(static_cast<double>(n));
            spread = n >= 2 ? 2.0 / (n - 1) : 1.0;
            voiceCount = n;
            lastVoiceCount = n;
            pansValid = false;
        }
        const float width = this->getFloatParam(4);
        // The negated test makes a NaN width count as changed.
        if (!(width == lastWidth))
        {
            pansValid = false;
            lastWidth = width;
        }
        if (!stereo || pansValid)
            return;
        // The first three terms of the sine series, close enough for angles from 0 to pi / 2.
        auto s = [](float x) { return (x * x * 0.008333334f - 0.16666667f) * x * x * x + x; };
        for (int i = 0; i < voiceCount; ++i)
        {
            // A width of 0 puts every voice in the centre, where theta is pi / 4 and both gains
            // are about 0.707; the squares of the two gains add up to about 1 at every position.
            const float q = std::clamp(position(i) * width, -1.f, 1.f);
            const float theta = (q * 0.5f + 0.5f) * 1.5707964f;
            panRight[i] = s(theta);
            panLeft[i] = s(1.5707964f - theta);
        }
        pansValid = true;
    }
    float position(int i) const noexcept
    {
        // A lone voice sits at 0, so it is neither detuned nor moved off centre.
        return static_cast<float>(i * spread + (voiceCount == 1 ? 0.0 : -1.0));
    }
    /// The drift walk and the pitch of unison voice i.
    void setVoicePitch(BlepOscillator& o, int i, float pitch, double syncRatio) noexcept
    {
        // Runs once per block for each sounding voice. The factor just below 1 pulls the walk back
        // towards 0, so it cannot wander off without limit.
        driftState[i] = driftState[i] * 0.99999f +
                        (static_cast<float>(walk.walk15()) / 32767.f * 2.f - 1.f) * 1e-5f;
        driftValue[i] = driftState[i] * 316.22775f;
        // The outermost voices get the full detune: 0.1 with the extended range is 1.2 semitones
        // down for the first voice and up for the last.
        const float detune =
            position(i) * ((this->getIntParam(2) != 0 ? 12.f : 1.f) * this->getFloatParam(3));
        const auto note = static_cast<float>(
            static_cast<double>(0.5f * (driftValue[i] * this->getFloatParam(5))) +
            static_cast<double>(this->getFloatParam(0)) +
            (keytrack ? static_cast<double>(pitch) : 0.0) + static_cast<double>(detune));
        // The note counts semitones from A440. The increment ramps across the block, so pitch
        // changes glide instead of stepping.
        o.phaseIncrement.newTarget(static_cast<float>(
            static_cast<double>(this->noteToPitchRatio(note) * 440.f) * o.sampleRateInv));
        o.syncRatio.newTarget(syncRatio);
    }

    template <typename Step>
    void renderVoices(Bank& bank, Step step, float* outL, float* outR, float pitch) noexcept
    {
        // Must come first: it sets voiceCount and the spread and gain used below. A null outR
        // marks the mono form, which needs no pans.
        layOutUnison(outR != nullptr);
        const double r = this->noteToPitchRatio(this->getFloatParam(1));
        const auto gain = static_cast<float>(voiceGain);
        for (int i = 0; i < voiceCount; ++i)
        {
            auto& o = bank[i];
            setVoicePitch(o, i, pitch, r);
            // Each voice runs through the whole block before the next, so its smoothers advance
            // exactly blockSize times for each new target.
            for (int k = 0; k < blockSize; ++k)
            {
                const float v = gain * step(o);
                if (outR)
                {
                    const float l = panLeft[i] * v, rr = v * panRight[i];
                    // The first voice overwrites the buffer and the others add to it, so the
                    // output needs no clearing beforehand.
                    outL[k] = i == 0 ? l : outL[k] + l;
                    outR[k] = i == 0 ? rr : outR[k] + rr;
                }
                else
                    outL[k] = i == 0 ? v : outL[k] + v;
            }
        }
    }
    void render(float* outL, float* outR, float pitch) noexcept
    {
        const int wave = this->getIntParam(0);
        // Testing one oscillator is enough, because the constructor and initVoiceEffect give all
        // of them the same table.
        if (wave < 0 || wave > 4 || !sawVoices[0].table)
        {
            std::fill_n(outL, blockSize, 0.f);
            if (outR)
                std::fill_n(outR, blockSize, 0.f);
            return;
        }
        switch (wave)
        {
        case 0:
            renderVoices(sawVoices, stepSaw, outL, outR, pitch);
            break;
        case 1:
            renderVoices(semisineVoices, stepSemisine, outL, outR, pitch);
            break;
        case 2:
        {
            // Keeps both parts of the pulse at 1 percent of the cycle or more. The targets are set
            // before rendering, for the same count of voices that layOutUnison will use.
            const double w = std::clamp(this->getFloatParam(2), 0.01f, 0.99f);
            for (int i = 0; i < unisonCount(); ++i)
                pulseVoices[i].pulseWidth.newTarget(w);
            renderVoices(pulseVoices, stepPulse, outL, outR, pitch);
            break;
        }
        case 3:
            renderVoices(triangleVoices, stepTriangle, outL, outR, pitch);
            break;
        default:
            renderVoices(sineVoices, stepSine, outL, outR, pitch);
        }
        const float level = std::clamp(this->getFloatParam(6), 0.f, 1.f);
        // The cube gives finer control at low settings: a level of 0.5 becomes 0.125.
        levelRamp.setTarget(level * level * level);
        levelRamp.multiplyBlock(outL);
        if (outR)
            levelRamp.multiplyBlock(outR);
    }

    core::BlockRamp<blockSize> levelRamp;
    Bank sawVoices, semisineVoices, pulseVoices, triangleVoices, sineVoices;
    float panLeft[maxVoices]{}, panRight[maxVoices]{};
    float driftValue[maxVoices]{}, driftState[maxVoices]{};
    int voiceCount{1};
    double voiceGain{1.0}, spread{1.0};
    // Starts at 1 to match the defaults of voiceCount, voiceGain and spread, which are already
    // right for a single voice.
    int lastVoiceCount{1};
    float lastWidth{-10000.f};
    bool pansValid{false};
    // `rng` draws the start phases and `walk` the drift, so switching "Randomize Phase" takes no
    // draws from the drift sequence.
    core::EffectRandom rng, walk;
};
} // namespace nxa::voice_effects::generator
