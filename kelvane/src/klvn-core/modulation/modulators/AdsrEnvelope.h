/*
 * klvn::modulation::modulators::AdsrEnvelope: the delay, attack, hold, decay, sustain, release
 * envelope of zones, groups and the envelope-shaped LFO, evaluated once per block.
 *
 * One block step advances the stage phase by the stage's per-block increment and yields one
 * control value in 0..1 (`output`); with the fill option it also writes a per-sample linear ramp
 * from the previous value (`outputBlock`). The caller supplies the gate and the modulated stage
 * values each block, and restarts the envelope through `start` / `restart` (or by writing the
 * fields itself).
 *
 * Stage times are normalised 0..1 and map to 2 * (12501^x - 1) ms (0 ms to 25 s; 0.5 is about
 * 222 ms) through a 1,024-entry table of log2(1 / T), or, with tempo sync, to a note length of
 * the 33-row beat table (0.5 is one beat, 1 is 48 beats). Below x = 1/512 the time is computed
 * directly with the same law, so the time grows steadily with x across the whole range.
 *
 * `BlockSize` is 16 (engine rate) or 32 (oversampled, reading the provider's oversampled rate);
 * a stage lasts the same time in both forms. With `RateTold` the owner tells the envelope each
 * time it sets its provider's rate (`takeProviderRate`), and a kept increment is given without
 * asking the provider: a timed block then leaves the provider's line unread.
 *
 * Threads: audio thread only. Nothing is allocated; the tables are read-only after their build.
 */
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

#include <xmmintrin.h>

#include "dsp/StaticTables.h"
#include "modulation/modulators/ModulatorSupport.h"
#include "utils/SampleRateSupport.h"

namespace klvn::modulation::modulators
{
/// The modulated values of one block, as a record (the voice hands its envelopes these).
/// Times and sustain are 0..1, shapes -1..1; `rateMultiplier` is a factor (2 to the modulated
/// rate in octaves); `tempoRatio` is host tempo / 120.
struct AdsrEnvelopeInputs
{
    float delay{0.f};
    float attack{0.f};
    float hold{0.f};
    float decay{0.f};
    float sustain{1.f};
    float release{0.5f};
    float attackShape{0.f};
    float decayShape{0.f};
    float releaseShape{0.f};
    bool gate{false};
    bool fill{false};
    float rateMultiplier{1.f};
    bool tempoSync{false};
    float tempoRatio{1.f};
};

template <int BlockSize, bool RateTold = false> class AdsrEnvelope
{
    static_assert(BlockSize == 16 || BlockSize == 32);

  public:
    static constexpr int blockSize{BlockSize};

    enum Stage : std::int8_t
    {
        s_delay = 0,
        s_attack = 1,
        s_hold = 2,
        s_decay = 3,
        s_sustain = 4,
        s_release = 5,
        s_finished = 9
    };

    /// Stages shorter than this are skipped.
    static constexpr float zeroTime{1e-6f};
    /// `decayStepRate` while no decay step is kept.
    static constexpr float noDecayStep{-1.0f};
    /// `cachedTime` while no increment is kept: no stage length above 0 equals it.
    static constexpr float noKeptTime{-1.0e9f};

    explicit AdsrEnvelope(const SampleRateSupport* provider = nullptr) noexcept
        : rateProvider(provider)
    {
        prepareModulatorTables();
    }

    float outputBlock[BlockSize]{};
    float output{0.0f};
    /// The level a held sustain block wrote into every sample (see `outputBlockSteady`); it,
    /// `sustainHeld` and the stage (a byte) fill what would be padding, so that an envelope's
    /// fields after its block take one cache line.
    float steadyFill{0.0f};
    /// The last curved segment's exponent k and expm1(k), the curve's denominator (see
    /// `keptCurve`); 0 and expm1(0) before any.
    float curveExponent{0.0f};
    float curveDenominator{0.0f};
    const SampleRateSupport* rateProvider{nullptr};

    float cachedTime{noKeptTime};
    float cachedIncrement{0.0f};
    float cachedSampleRate{0.0f};

    bool tempoSync{false};
    /// The last block held the sustain at a finite level with the gate open (filled or not).
    bool sustainHeld{false};
    /// `outputBlock` holds `steadyFill` in every sample (written by a held sustain block), so
    /// the next such block with the same level need not write it again.
    bool outputBlockSteady{false};
    std::int8_t stage{s_finished};
    float tempoFactor{1.0f};

    float phase{0.0f};
    float attackStart{0.0f};
    float releaseStart{0.0f};
    float delayLevel{0.0f};
    /// processDecayBlock<true> found the running decay's increment (`cachedIncrement`, for the
    /// length `cachedTime`) at the current rate, with this rate multiplier, and the next decay
    /// block on the same length and multiplier, unsynced, takes that step alone. No step is kept
    /// while it holds `noDecayStep`, which start and restart write: a multiplier is 2 to a power,
    /// so it is never negative and never has those bits.
    float decayStepRate{noDecayStep};

    /// A fresh start from level 0 (voice start): delay below 1e-5 starts in hold at 1 when the
    /// attack is exactly 0, else in attack from 0; otherwise in delay at 0.
    void start(float delay, float attack) noexcept
    {
        phase = 0.0f;
        output = 0.0f;
        if (delay < 1e-5f)
        {
            if (attack == 0.0f)
            {
                stage = s_hold;
                output = 1.0f;
            }
            else
            {
                attackStart = 0.0f;
                stage = s_attack;
            }
        }
        else
        {
            delayLevel = 0.0f;
            stage = s_delay;
        }
        // A gate drop in the first block releases from the start level, not the last note's.
        std::fill(outputBlock, outputBlock + BlockSize, output);
        outputBlockSteady = false;
        sustainHeld = false;
        decayStepRate = noDecayStep;
    }

    /// A restart from `level` (retrigger, or a start from 0): the delay holds the level, or the
    /// attack rises from it, or, with no attack either, the hold starts at 1.
    void restart(float delay, float attack, float level) noexcept
    {
        phase = 0.0f;
        output = level;
        if (delay < zeroTime)
        {
            attackStart = level;
            if (attack < zeroTime)
            {
                stage = s_hold;
                output = 1.0f;
            }
            else
                stage = s_attack;
        }
        else
        {
            delayLevel = level;
            stage = s_delay;
        }
        sustainHeld = false;
        decayStepRate = noDecayStep;
    }

    bool isFinished() const noexcept { return stage > s_release; }
    /// The last block held the sustain with the gate open and filled the output block with its
    /// level: another block on the same settings would leave everything as it is.
    bool holdsSustain() const noexcept { return stage == s_sustain && outputBlockSteady; }
    /// The same for an envelope whose block is not filled: the last block held the sustain with
    /// the gate open, so another on the same settings and gate would leave everything as it is.
    bool heldSustain() const noexcept { return stage == s_sustain && sustainHeld; }

    /// The per-block phase increment of a stage of normalised length `x`. A running stage asks
    /// for the same length block after block: that answer is kept and given here, in the
    /// caller, and only another length, rate or tempo sync computes one. An envelope told of
    /// its rate knows the kept answer's rate to be the provider's (`takeProviderRate`).
    [[gnu::always_inline]] float phaseIncrementForTime(float x) noexcept
    {
        if (!tempoSync && x > 0.0f && x == cachedTime &&
            (RateTold || static_cast<float>(rate()) == cachedSampleRate))
            return cachedIncrement;
        return computePhaseIncrement(x);
    }

    /// Told that the provider's rate was set (with `RateTold`, after every write of it): a kept
    /// increment found at another rate is dropped, as `phaseIncrementForTime` would not give it.
    void takeProviderRate() noexcept
    {
        if (static_cast<float>(rate()) != cachedSampleRate)
            cachedTime = noKeptTime;
    }

    /// `phaseIncrementForTime` computed (and, unsynced, kept for the next call).
    [[gnu::noinline]] float computePhaseIncrement(float x) noexcept
    {
        if (!(x > 0.0f)) // 0, negative or not a number: the stage lasts one block
            x = 0.0f;
        if (tempoSync)
        {
            const float beats = temposyncBeats(x);
            if (beats <= 0.0f)
                return 1.0f;
            return tempoFactor * static_cast<float>(2.0 * BlockSize * rateInv()) / beats;
        }
        if (x == 0.0f)
            return 1.0f;
        // The kept answer for this length and rate is taken by phaseIncrementForTime.
        const auto sr = static_cast<float>(rate());
        float inc;
        if (x < 1.0f / 512.0f)
        {
            const double ms = std::max(
                std::exp(static_cast<double>(x) * 9.4335641860962 + 0.6931471824646) - 2.0, 1e-6);
            inc = static_cast<float>(BlockSize * rateInv() * 1000.0 / ms);
        }
        else
        {
            const auto& table = timeTable();
            const float c = std::min(x, 1.0f) * 1023.0f;
            const int i = std::min(static_cast<int>(c), dsp::EnvelopeTimeTable::size - 2);
            const float f = c - static_cast<float>(i);
            const float y = table.values[i] + (table.values[i + 1] - table.values[i]) * f;
            inc = powerOfTwo(y) * static_cast<float>(BlockSize * rateInv());
        }
        cachedTime = x;
        cachedIncrement = inc;
        cachedSampleRate = sr;
        return inc;
    }

    /// One block. Times are normalised (or beat-table positions with `sync`), sustain a level,
    /// shapes -1..1; `rateMultiplier` scales every increment; `tempo` is host tempo / 120.
    [[gnu::always_inline]] void processBlock(float delay, float attack, float hold, float decay,
                                             float sustain, float release, float aShape,
                                             float dShape, float rShape, bool gate, bool fill,
                                             float rateMultiplier, bool sync, float tempo) noexcept
    {
        if (processDecayBlock(decay, sustain, dShape, gate, fill, rateMultiplier, sync, tempo))
            return;
        tempoSync = sync;
        tempoFactor = tempo;

        if (stage == s_sustain && gate)
        {
            output = sustain;
            // A held sustain at a finite level: the block's line from the level to itself is
            // level + 0 in every sample, which a previous block may have written already.
            if (std::isfinite(sustain))
            {
                if (fill)
                {
                    const float level = sustain + 0.0f;
                    if (!outputBlockSteady || std::bit_cast<std::uint32_t>(level) !=
                                                  std::bit_cast<std::uint32_t>(steadyFill))
                    {
                        std::fill(outputBlock, outputBlock + BlockSize, level);
                        steadyFill = level;
                        outputBlockSteady = true;
                    }
                }
                sustainHeld = true;
                return;
            }
        }
        sustainHeld = false;

        float value = output;
        bool ran = false;
        if (stage < s_release && !gate)
        {
            if (release != 0.0f)
            {
                stage = s_release;
                releaseStart = fill ? outputBlock[0] : output;
                phase = 0.0f;
                value = releaseValue(rShape);
                ran = true;
            }
            else
            {
                stage = s_finished;
                value = 0.0f;
                ran = true;
            }
        }

        if (!ran)
        {
            if (stage == s_delay && delay < zeroTime)
            {
                stage = s_attack;
                phase = 0.0f;
            }
            if (stage == s_attack && attack < zeroTime)
            {
                stage = s_hold;
                phase = 0.0f;
            }
            if (stage == s_hold && hold < zeroTime)
            {
                stage = s_decay;
                phase = 0.0f;
            }
            if (stage == s_decay && decay < zeroTime)
            {
                stage = s_sustain;
                phase = 0.0f;
                value = sustain;
                ran = true;
            }
        }

        if (!ran)
            value = runStage(delay, attack, hold, decay, sustain, release, aShape, dShape, rShape,
                             rateMultiplier);

        if (fill)
            fillLineTo(value);
        output = value;
    }

    /// processBlock for a running decay with the gate open, the case of most blocks of a held
    /// note: the same steps as its general path takes there, without its questions about the
    /// other stages, and only the settings the decay reads. False (nothing changed) in any other
    /// case, which processBlock then takes.
    ///
    /// With `KeptStep` an unsynced decay takes the increment the block before it found, while its
    /// length and rate multiplier stay the same, without asking the rate again: for a caller
    /// whose rate provider keeps its rate from one start or restart of the envelope to the next.
    template <bool KeptStep = false>
    [[gnu::always_inline]] bool processDecayBlock(float decay, float sustain, float dShape,
                                                  bool gate, bool fill, float rateMultiplier,
                                                  bool sync, float tempo) noexcept
    {
        if (!(stage == s_decay && gate))
            return false;
        if constexpr (KeptStep)
        {
            // The step kept for this length and rate multiplier, unsynced: the block that kept
            // it left the tempo fields and `sustainHeld` as this one would leave them, so only the
            // phase, the level and the line are left to do. Equal bits are equal values here (a
            // kept length is above 0, and a NaN multiplier gives the same NaN step either way).
            const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
            if (bits(decay) == bits(cachedTime) && bits(rateMultiplier) == bits(decayStepRate) &&
                !sync)
            {
                phase += rateMultiplier * cachedIncrement;
                finishDecayBlock(sustain, dShape, fill);
                return true;
            }
            return takeDecayStep<true>(decay, sustain, dShape, fill, rateMultiplier, sync, tempo);
        }
        return takeDecayStep<false>(decay, sustain, dShape, fill, rateMultiplier, sync, tempo);
    }

    /// One block from a record of the same values.
    void processBlock(const AdsrEnvelopeInputs& in) noexcept
    {
        processBlock(in.delay, in.attack, in.hold, in.decay, in.sustain, in.release, in.attackShape,
                     in.decayShape, in.releaseShape, in.gate, in.fill, in.rateMultiplier,
                     in.tempoSync, in.tempoRatio);
    }

    /// The curve of a segment at phase u: linear for |shape| < 1e-4, else the exponential
    /// expm1(k u) / expm1(k) with k = 8 s|s| (decay, release) or -8 s|s| (attack). The
    /// denominator is kept for the last exponent (compared bit for bit): a running stage asks
    /// with the same shape block after block, and the kept value is the one expm1(k) would give
    /// again. The numerator is `sharedExpm1`'s.
    [[gnu::always_inline]] float keptCurve(float u, float shape, bool isAttack) noexcept
    {
        if (std::fabs(shape) < 1e-4f)
            return u;
        const float k = (isAttack ? -8.0f : 8.0f) * shape * std::fabs(shape);
        if (std::bit_cast<std::uint32_t>(k) != std::bit_cast<std::uint32_t>(curveExponent))
        {
            curveExponent = k;
            curveDenominator = std::expm1(k);
        }
        return sharedExpm1(k * u) / curveDenominator;
    }

    /// expm1(x), the library's, with the last argument asked for and its answer remembered: the
    /// voices of one note's layers, and notes struck together on the same settings, run their
    /// curves at the same phase and ask for the same argument one after another in a block. The
    /// same bits give the same answer (the library's function is deterministic, a not-a-number's
    /// payload included), so the remembered answer is the one another call would give.
    [[gnu::always_inline]] static float sharedExpm1(float x) noexcept
    {
        // The argument's bits in the low half, the answer's in the high half: one word, read and
        // written whole, so whichever thread wrote it last, the pair read is a true one. One word
        // for the process rather than one a thread, as a loaded library's thread storage is made
        // (allocated) at a thread's first use. expm1(0) = 0 exactly: the first pair is true too.
        static constinit std::atomic<std::uint64_t> last{0u};
        static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
        const auto bits = std::bit_cast<std::uint32_t>(x);
        const std::uint64_t kept = last.load(std::memory_order_relaxed);
        if (static_cast<std::uint32_t>(kept) == bits)
            return std::bit_cast<float>(static_cast<std::uint32_t>(kept >> 32));
        const float value = std::expm1(x);
        last.store(bits | (std::uint64_t{std::bit_cast<std::uint32_t>(value)} << 32),
                   std::memory_order_relaxed);
        return value;
    }

  private:
    /// processDecayBlock's step that asks the decay's length (and, with `Keep`, keeps the step
    /// found for the next block).
    template <bool Keep>
    [[gnu::always_inline]] bool takeDecayStep(float decay, float sustain, float dShape, bool fill,
                                              float rateMultiplier, bool sync, float tempo) noexcept
    {
        if (decay < zeroTime)
            return false;
        tempoSync = sync;
        tempoFactor = tempo;
        sustainHeld = false;
        phase += rateMultiplier * phaseIncrementForTime(decay);
        if constexpr (Keep)
        {
            // An unsynced length above 0 leaves its increment in `cachedIncrement`; any other
            // (synced, or not a number) never matches `cachedTime` next block.
            decayStepRate = sync ? noDecayStep : rateMultiplier;
        }
        finishDecayBlock(sustain, dShape, fill);
        return true;
    }

    /// A decay block's level after its phase moved on, landing on the sustain past its end, and
    /// its line.
    [[gnu::always_inline]] void finishDecayBlock(float sustain, float dShape, bool fill) noexcept
    {
        float value = sustain;
        if (phase <= 1.0f)
        {
            // The straight decay (the common one) asked here, so that it stays in line.
            const float shaped = isStraight(dShape) ? phase : keptCurve(phase, dShape, false);
            value = sustain + (1.0f - sustain) * (1.0f - shaped);
        }
        else
            stage = s_sustain;
        if (fill)
            fillLineTo(value);
        output = value;
    }

    double rate() const noexcept
    {
        if (!rateProvider)
            return 1.0;
        return BlockSize == 32 ? rateProvider->oversampledRate : rateProvider->sampleRate;
    }
    double rateInv() const noexcept
    {
        if (!rateProvider)
            return 1.0;
        return BlockSize == 32 ? rateProvider->oversampledRateInv : rateProvider->sampleRateInv;
    }
    static const dsp::EnvelopeTimeTable& timeTable() noexcept
    {
        return BlockSize == 32 ? dsp::secondEnvelopeTimeTable : dsp::firstEnvelopeTimeTable;
    }

    /// The block's line from `output` towards `value`: outputBlock[j] = p + (value - p) x j /
    /// BlockSize, four samples at a time. BlockSize is a power of two, so (d x j) / BlockSize is
    /// d x (j / BlockSize) rounded once, the fractions exact constants: one product a sample.
    /// The two can differ only where d x j / BlockSize lies below the smallest normal float, on
    /// a line that moves by less than 2^-122 in its block.
    [[gnu::always_inline]] void fillLineTo(float value) noexcept
    {
        outputBlockSteady = false;
        const __m128 p = _mm_set1_ps(output);
        const __m128 d = _mm_set1_ps(value - output);
        for (int k = 0; k < BlockSize; k += 4)
            _mm_storeu_ps(outputBlock + k,
                          _mm_add_ps(p, _mm_mul_ps(d, _mm_loadu_ps(lineFractions.data() + k))));
    }

    /// j / BlockSize for each sample j of a block's line.
    static constexpr std::array<float, BlockSize> lineFractions = []
    {
        std::array<float, BlockSize> f{};
        for (int j = 0; j < BlockSize; ++j)
            f[static_cast<std::size_t>(j)] = static_cast<float>(j) / static_cast<float>(BlockSize);
        return f;
    }();

    /// The release's level at its phase. In line, with the straight release (the common one)
    /// asked first, as in the decay block.
    [[gnu::always_inline]] float releaseValue(float rShape) noexcept
    {
        const float u = std::min(phase, 1.0f);
        return releaseStart * (1.0f - (isStraight(rShape) ? u : keptCurve(u, rShape, false)));
    }
    /// A segment of `shape` is straight (`curve` gives u): |shape| < 1e-4 as the bits' order
    /// without the sign (a NaN's lie above 1e-4's).
    static bool isStraight(float shape) noexcept
    {
        return (std::bit_cast<std::uint32_t>(shape) & 0x7fffffffu) <
               std::bit_cast<std::uint32_t>(1e-4f);
    }

    static float fraction(float p) noexcept { return p - std::floor(p); }

    [[gnu::always_inline]] float runStage(float delay, float attack, float hold, float decay,
                                          float sustain, float release, float aShape, float dShape,
                                          float rShape, float rateMultiplier) noexcept
    {
        switch (stage)
        {
        case s_delay:
        {
            const float r = phaseIncrementForTime(delay);
            phase += rateMultiplier * r;
            float value = delayLevel;
            if (phase > 1.0f)
            {
                const float f = fraction(phase);
                if (attack > 0.0f)
                {
                    stage = s_attack;
                    phase = std::min(std::min(1.0f, phaseIncrementForTime(attack) / r) * f, 0.02f);
                    attackStart = delayLevel;
                }
                else if (hold > 0.0f)
                {
                    stage = s_hold;
                    phase = std::min(1.0f, phaseIncrementForTime(hold) / r) * f;
                    value = 1.0f;
                }
                else if (decay > 0.0f)
                {
                    stage = s_decay;
                    phase = std::min(std::min(1.0f, phaseIncrementForTime(decay) / r) * f, 0.02f);
                    value = 1.0f;
                }
                else
                {
                    stage = s_sustain;
                    value = sustain;
                }
            }
            return value;
        }
        case s_attack:
        {
            const float r = phaseIncrementForTime(attack);
            phase += rateMultiplier * r;
            if (phase <= 1.0f)
                return attackStart + (1.0f - attackStart) * keptCurve(phase, aShape, true);
            const bool toHold = hold > 0.0f;
            const float next = phaseIncrementForTime(toHold ? hold : decay);
            stage = toHold ? s_hold : s_decay;
            phase = std::min(1.0f, next / r) * fraction(phase);
            return 1.0f;
        }
        case s_hold:
        {
            const float r = phaseIncrementForTime(hold);
            phase += rateMultiplier * r;
            if (phase > 1.0f)
            {
                if (decay > 0.0f)
                {
                    stage = s_decay;
                    phase = std::min(1.0f, phaseIncrementForTime(decay) / r) * fraction(phase);
                }
                else
                {
                    stage = s_sustain;
                    return sustain;
                }
            }
            return 1.0f;
        }
        case s_decay:
        {
            phase += rateMultiplier * phaseIncrementForTime(decay);
            if (phase <= 1.0f)
                return sustain + (1.0f - sustain) * (1.0f - keptCurve(phase, dShape, false));
            stage = s_sustain;
            return sustain;
        }
        case s_sustain:
            return sustain;
        case s_release:
        {
            phase += rateMultiplier * phaseIncrementForTime(release);
            if (phase <= 1.0f)
                return releaseValue(rShape);
            stage = s_finished;
            return 0.0f;
        }
        default:
            return 0.0f;
        }
    }
};
// A block's output and the fields after it take whole cache lines, so that an envelope of an
// array that starts a line spans two lines (three at 32 samples), not three or four.
static_assert(sizeof(AdsrEnvelope<16>) == 128 && sizeof(AdsrEnvelope<32>) == 192);
static_assert(sizeof(AdsrEnvelope<16, true>) == 128 && sizeof(AdsrEnvelope<32, true>) == 192);
} // namespace klvn::modulation::modulators
