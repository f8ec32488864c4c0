/*
 * nxa::voice_effects::filter::FiltersPlusPlus: one filter model of the filter library run on a
 * stereo (or mono) signal, one instance per host configuration and model.
 *
 * Parameters (read from the host's arrays every block): floats 0 cutoff and 1 second-channel
 * cutoff (semitones relative to 440 Hz), 2 resonance (0..1), 3 the model's extra value; ints
 * 0 "Stereo" and 1..4 positions in the model's passband, slope, drive and sub-model lists.
 *
 * Per block the effect compares the parameters (cutoffs with the key-tracking pitch added while
 * key tracking is on) with those of the last block: an integer change prepares the filter again
 * for the selected configuration (its state restarts from silence), a float change computes new
 * coefficients, which the library glides towards; otherwise the coefficients keep gliding. A
 * configuration the library rejects is reported on standard output and replaced by the Fast SVF
 * lowpass until the switches change. Left and right run in lanes 0 and 1 of one four-lane unit.
 *
 * A mono block of a Fast SVF runs on lane 0 alone, from and to lane 0's coefficient maker. What
 * such a block reads lies in few cache lines: the last block's parameters, the block's flags,
 * the unit's type and sub-type, the count of designs and the lane forms of the kernel in one,
 * then the unit's first three (lane 0's scalars, lane 0's coefficients and increments, its
 * targets and last request) and the first line of its state. A block of the last block's form
 * writes nothing of the unit's first line and reads only lane 0's scalars there, so one that
 * joins a batch and leaves its design to the batch's run touches the unit only at the run. The
 * record's second line (the other block forms, the extra value's range and its last conversion) is
 * read only by a design that reads the extra value. A block that joins a batch leaves its flags at
 * the join, so that neither the batch's kernel nor the block's end comes back to the record's line.
 *
 * Guards: a non-finite parameter or pitch counts as its last finite value, and a block whose
 * output is not finite is silenced and restarts the filter, so a fault upstream never leaves the
 * filter stuck on NaN.
 *
 * Threads: the audio thread of the owning processor; allocates nothing (the model's tables are
 * built before audio runs) and logs only a rejected configuration.
 */
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <nxa/filters/FilterUnit.h>

#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"
#include "nxa/voice_effects/filter/FilterEffectDescriptions.h"

namespace nxa::voice_effects::filter
{
/// Filters take settled blocks (tests turn them off to compare with the full path).
inline bool settledFilterBlocksAllowed{true};
/// Mono filter blocks run on lane 0 alone where they may (tests turn it off to compare with the
/// four-lane block).
inline bool laneFilterBlocksAllowed{true};
/// Mono filter blocks that join a batch take the batch's raw coefficient sets designed from the
/// same inputs (tests turn it off to compare with each filter designing its own).
inline bool sharedFilterDesignsAllowed{true};
/// Mono Fast SVF blocks that join a batch once its shared sets stopped looking (or were taken
/// seldom, see LaneBlockBatch::designsTogether) leave their design to the batch's run while the
/// batch takes them (see LaneBlockBatch::defersDesigns; tests turn it off to compare with each
/// designing its own at once).
inline bool deferredFilterDesignsAllowed{true};

template <typename VFXConfig, std::int32_t Model>
class FiltersPlusPlus : public core::VoiceEffectTemplateBase<VFXConfig>
{
    using Base = core::VoiceEffectTemplateBase<VFXConfig>;

  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr std::int32_t model{Model};
    static constexpr int numFloatParams{4};
    static constexpr int numIntParams{5};
    static constexpr float unsetFloat{-1000.f};

    FiltersPlusPlus() noexcept
    {
        // What a block reads of the record, the lane forms included, is its first line; the
        // unit starts a line of its own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        static_assert(offsetof(FiltersPlusPlus, lastFloatParams) % 64 == 0 &&
                      offsetof(FiltersPlusPlus, blockKernels) +
                              offsetof(nxa::filters::FilterUnitBlockKernels, mono) <=
                          offsetof(FiltersPlusPlus, lastFloatParams) + 64 &&
                      offsetof(FiltersPlusPlus, filter) % 64 == 0);
#pragma GCC diagnostic pop
        filter.model = Model;
        filter.sampleRate = filter.sampleRateReciprocal = 1.0;
        filter.laneActive[0] = filter.laneActive[1] = 1;
        for (auto& m : filter.makers)
        {
            m.blockSize = 32;
            m.blockSizeReciprocal = 1.f / 32.f;
        }
    }

    ParamMetaData paramAt(int index) const
    {
        return filterFloatParamAt(Model, index, keytrack, this->getIntParam(0) > 0);
    }
    ParamMetaData intParamAt(int index) const
    {
        return filterIntParamAt(Model, index, this->intValues);
    }

    /// Prepares for the processor's current rate: change detection reset, rates into the unit
    /// and its makers, the filter set up for the current switches.
    void initVoiceEffect() noexcept
    {
        resetChangeDetection();
        const float r = this->getSampleRate();
        filter.sampleRate = static_cast<double>(r);
        filter.sampleRateReciprocal = 1.0 / static_cast<double>(r);
        for (auto& m : filter.makers)
        {
            m.sampleRate = r;
            m.sampleRateReciprocal = 1.f / r;
            m.blockSize = blockSize;
            m.blockSizeReciprocal = 1.f / static_cast<float>(blockSize);
        }
        setupFilter();
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        upperLanesClear = false;
        updateCoefficients(pitch, this->getIntParam(0) > 0 ? Form::stereo : Form::linked,
                           this->floatValues, this->intValues);
        runStereoBlock(inL, inR, outL, outR);
    }

    void processMonoToMono(const float* in, float* out, float pitch)
    {
        const bool glideKept =
            updateCoefficients(pitch, Form::mono, this->floatValues, this->intValues);
        if (runsOnLane0())
        {
            // Lane 0 alone, from and to its maker: the state's coefficient vectors, which the
            // four-lane block would fill from the maker and empty into it again, are not
            // touched.
            finishLaneBlock(
                out, glideKept,
                blockKernels.monoLane(filter.state, filter.makers[0], in, out, blockSize));
            return;
        }
        processMonoBlockOnUnit(in, out);
    }

    /// processMonoToMono, except that a block which runs on lane 0 alone joins `batch` (when it
    /// may) in place of running its kernel: then the answer is `out`, which the batch writes
    /// when it runs (so it must stay valid until then), and the block ends with
    /// `finishBatchedMonoToMono` on it once the batch ran (otherwise the block ran into `out`
    /// and the answer is null). Nothing else touches the filter in between. A settled block
    /// joins only when the batch allows it (`settledJoin`): its lane in the batch runs the
    /// one-lane kernel's operations on the same state and maker, and its end only checks the
    /// output. `floats` and `ints` are the host's arrays of the parameters
    /// (those `floatValues` and `intValues` point at), passed by an owner that holds them.
    float* processMonoToMonoInBatch(const float* in, float* out, float pitch,
                                    nxa::filters::LaneBlockBatch& batch, const float* floats,
                                    const std::int32_t* ints)
    {
        const bool glideKept =
            updateCoefficients(pitch, Form::mono, floats, ints,
                               sharedFilterDesignsAllowed ? &batch.designs : nullptr, &batch);
        if (runsOnLane0())
        {
            const auto lanes = blockKernels.lanes;
            if ((batch.settledJoin || !settledBlock()) && batch.accepts(lanes, blockSize))
                return batch.join(lanes, blockSize, filter.state, filter.makers[0], in, out,
                                  settlesOnKernelAnswer(glideKept));
            finishLaneBlock(
                out, glideKept,
                blockKernels.monoLane(filter.state, filter.makers[0], in, out, blockSize));
            return nullptr;
        }
        processMonoBlockOnUnit(in, out);
        return nullptr;
    }
    /// The end of a block that joined: its flags were left at the join (see
    /// `settlesOnKernelAnswer`), so it only checks the output.
    void finishBatchedMonoToMono(float* out)
    {
        if (notFinite(out, nullptr))
            recoverFromNonFinite(out, out);
    }

    /// processStereo, except that a block whose channels may run as two lanes of `batch`
    /// joins it (left then right) in place of running its kernel: then the answer is true,
    /// the batch writes `outL` and `outR` when it runs (so they must stay valid until then),
    /// and the block ends with `finishBatchedStereo` on them once the batch ran (otherwise the
    /// block ran and the answer is false). Nothing else touches the filter in between. Each
    /// channel's lane runs the stereo kernel's operations on that channel's lane of the state
    /// and on its maker, which hold what the kernel would find in the state's coefficient
    /// vectors; the makers then lead the state (`unitStateBehind`). A settled block joins in
    /// any block (its alone the one-voice stereo kernel, which costs more than its two lanes).
    /// `floats` and `ints` are as for processMonoToMonoInBatch.
    bool processStereoInBatch(const float* inL, const float* inR, float* outL, float* outR,
                              float pitch, nxa::filters::LaneBlockBatch& batch, const float* floats,
                              const std::int32_t* ints)
    {
        upperLanesClear = false;
        updateCoefficients(pitch, ints[0] > 0 ? Form::stereo : Form::linked, floats, ints);
        const auto lanes = blockKernels.lanes;
        if (!outerLanesClear || !laneFilterBlocksAllowed || !joinsWithLanesLeft(batch, lanes))
        {
            runStereoBlock(inL, inR, outL, outR);
            return false;
        }
        pairSettled = settledBlock();
        if (!pairSettled)
            unitStateBehind = rightLaneBehind = true;
        batch.join(lanes, blockSize, filter.state, filter.makers[0], inL, outL, nullptr, 0);
        batch.join(lanes, blockSize, filter.state, filter.makers[1], inR, outR, nullptr, 1);
        return true;
    }
    /// The end of a stereo block that joined: what processStereo does after its kernel (the
    /// lanes left their coefficients in the makers already).
    void finishBatchedStereo(float* outL, float* outR)
    {
        if (!pairSettled)
            coefficientsSettled = !blockChanged && sameMaker(settleBefore[0], filter.makers[0]) &&
                                  sameMaker(settleBefore[1], filter.makers[1]);
        if (notFinite(outL, outR))
            recoverFromNonFinite(outL, outR);
    }

  protected:
    // Whether a stereo block may join `batch` on two lanes. A batch of this form with one lane
    // left runs first (its blocks' outputs then wait in their owners' lines, as they would
    // until the owner's run), so that the block joins the emptied batch rather than run alone;
    // not while a paused block waits, whose end the run would take out of its order.
    [[gnu::always_inline]] bool joinsWithLanesLeft(nxa::filters::LaneBlockBatch& batch,
                                                   void (*lanes)(const nxa::filters::LaneBlockJob*,
                                                                 int, int)) const noexcept
    {
        if (batch.accepts(lanes, blockSize, 2))
            return true;
        if (batch.count != nxa::filters::LaneBlockBatch::capacity - 1 || batch.paused ||
            !batch.accepts(lanes, blockSize))
            return false;
        batch.run();
        return batch.accepts(lanes, blockSize, 2);
    }

    // processStereo's block after `updateCoefficients`.
    [[gnu::always_inline]] void runStereoBlock(const float* inL, const float* inR, float* outL,
                                               float* outR) noexcept
    {
        const bool settled = beginCoefficientBlock();
        bool failed{false};
        if (const auto block = blockKernels.stereo)
        {
            block(filter.state, inL, inR, outL, outR, blockSize);
            failed = notFinite(outL, outR);
        }
        else
        {
            float check{0.f};
            for (int i = 0; i < blockSize; ++i)
            {
                alignas(16) float v[4];
                const auto out = filter.kernel(filter.state, _mm_setr_ps(inL[i], inR[i], 0.f, 0.f));
                _mm_store_ps(v, out);
                outL[i] = v[0];
                outR[i] = v[1];
                check += (v[0] + v[1]) * 0.f;
            }
            failed = check != 0.f;
        }
        endCoefficientBlock(settled);
        if (failed)
            recoverFromNonFinite(outL, outR);
    }

    // The block changed nothing and the filter settled: it runs the kernel alone.
    [[gnu::always_inline]] bool settledBlock() const noexcept
    {
        return !blockChanged && coefficientsSettled && settledFilterBlocksAllowed;
    }

    // A mono block may run on lane 0 alone: a lane form exists and lanes 1 to 3 of the state
    // are clear. A settled block does too: its maker holds what the state's lane 0 would, and
    // the kernel leaves it so.
    [[gnu::always_inline]] bool runsOnLane0() const noexcept
    {
        return blockKernels.monoLane && upperLanesClear && laneFilterBlocksAllowed;
    }

    // After a block on lane 0. One that was not settled settled when its glide and its kernel
    // left lane 0's maker bit for bit as they found it (`glideKept`, the answer of
    // updateCoefficients, and `coefficientsKept`, the kernel's); then the state's coefficient
    // vectors owe the maker's values to a settled block on the four-lane state (see
    // `unitStateBehind`).
    [[gnu::always_inline]] void finishLaneBlock(float* out, bool glideKept,
                                                bool coefficientsKept) noexcept
    {
        if (!settledBlock())
        {
            coefficientsSettled = !blockChanged && glideKept && coefficientsKept;
            unitStateBehind = unitStateBehind || coefficientsSettled;
        }
        if (notFinite(out, nullptr))
            recoverFromNonFinite(out, out);
    }

    // At a lane block's join, while the record's line is at hand, what finishLaneBlock would do
    // after the kernel, so that neither the kernel nor the block's end comes back to the line
    // (between the join and the end, the batch's other voices render theirs and evict it). A
    // settled block stays settled (its kernel keeps the held coefficients) and one that changed
    // or whose glide moved lane 0's maker (`glideKept` false) does not settle: the kernel's answer
    // is not needed.
    // Only a block that may settle has the kernel write its answer into `coefficientsSettled`,
    // and the state then owes the maker's values as when it settles (a block that stays unsettled
    // leaves the maker moved, so the next block that copies it in comes first).
    [[gnu::always_inline]] bool* settlesOnKernelAnswer(bool glideKept) noexcept
    {
        if (settledBlock())
            return nullptr;
        coefficientsSettled = false;
        if (blockChanged || !glideKept)
            return nullptr;
        unitStateBehind = true;
        return &coefficientsSettled;
    }

    // The mono block on the four-lane state, after `updateCoefficients`.
    [[gnu::always_inline]] void processMonoBlockOnUnit(const float* in, float* out) noexcept
    {
        outerLanesClear = false;
        const auto& blocks = blockKernels;
        const bool settled = beginCoefficientBlock();
        bool failed{false};
        if (const auto block = blocks.mono)
        {
            block(filter.state, in, out, blockSize);
            failed = notFinite(out, nullptr);
        }
        else
        {
            float check{0.f};
            for (int i = 0; i < blockSize; ++i)
            {
                alignas(16) float v[4];
                _mm_store_ps(v, filter.kernel(filter.state, _mm_set1_ps(in[i])));
                out[i] = v[0];
                check += v[0] * 0.f;
            }
            failed = check != 0.f;
        }
        endCoefficientBlock(settled);
        if (failed)
            recoverFromNonFinite(out, out);
    }

  public:
    /// Whether silence in gives nothing audible out from here on (a linear filter whose memory
    /// holds nothing above -600 dBFS).
    bool restsInSilence() const noexcept
    {
        return filter.restsInSilence();
    }
    /// Whether the kernel of the configuration the switches select is linear in its input
    /// (nxa::filters::kernelIsLinear). Asked of the switches rather than of the prepared unit,
    /// which takes changed switches only at its next block; a configuration the model does not
    /// have answers false.
    bool linearInSignal() const noexcept
    {
        const auto resolved =
            nxa::filters::resolveModelConfiguration(Model, configurationFromParams());
        return resolved && nxa::filters::kernelIsLinear(nxa::filters::kernelFor(
                               static_cast<std::uint32_t>(resolved->first),
                               static_cast<std::uint32_t>(resolved->second)));
    }

    /// The configuration the switches select (positions clamped into the model's lists).
    nxa::filters::ModelConfiguration configurationFromParams() const noexcept
    {
        return filterConfigurationFromParams(Model, this->intValues);
    }

    /// Prepares the unit for the selected configuration; a rejected one is reported and
    /// replaced by the Fast SVF lowpass (the model is restored at the next set-up).
    void setupFilter() noexcept
    {
        coefficientsSettled = false;
        upperLanesClear = true;
        outerLanesClear = true;
        rightLaneBehind = false;
        filter.model = Model;
        filter.configuration = configurationFromParams();
        filter.valid = false;
        if (!filter.prepare())
        {
            filter.model = 32;
            filter.configuration = {nxa::filters::passband::Lowpass, 0, 0, 0};
            const bool ok = filter.prepare();
            if (!ok)
                filter.kernel = nxa::filters::passThroughKernel;
            reportInvalidFilterConfiguration(ok);
        }
        takePreparedFilter();
        filterExtraParamRange(filter.model, filter.configuration, extraParamRange[0],
                              extraParamRange[1]);
    }

  protected:
    /// After the unit was prepared: its kernel's block forms, its type and its sub-type.
    void takePreparedFilter() noexcept
    {
        blockKernels = nxa::filters::blockKernelsFor(filter.kernel);
        designType = static_cast<std::uint8_t>(filter.type);
        designSubType = static_cast<std::uint8_t>(filter.subType);
    }

    enum class Form : std::uint8_t
    {
        none,
        stereo,
        linked,
        mono
    };

  public:
    // ---- the block's record: one cache line, then the unit ----
    /// The last block's parameters (cutoffs with the key-tracking pitch), for the change
    /// detection.
    alignas(64) float lastFloatParams[4]{unsetFloat, unsetFloat, unsetFloat, unsetFloat};
    std::int32_t lastIntParams[5]{-1, -1, -1, -1, -1};
    bool keytrack{false};
    /// Lanes 1 to 3 of the unit's state hold the zeros `prepare` left: no stereo block ran
    /// since. A mono block keeps them so (on a finite input; any other is silenced and
    /// prepares the filter again), so it may run on lane 0 alone.
    bool upperLanesClear{true};
    /// The last block changed no parameter and left the coefficient makers of lanes 0 and 1 as
    /// it found them, and the unit's state holds what they would give it: a further block
    /// without changes would glide, copy and copy back to the same values, so it runs the
    /// kernel alone.
    bool coefficientsSettled{false};
    /// The block's parameters differed from the last block's.
    bool blockChanged{true};
    /// The last block's form. The unit's active lanes are this form's: a block of another form
    /// sets them (and designs), see detectChanges.
    Form lastForm{Form::none};
    /// Lane 0's maker holds coefficients that the unit's state may not: lane blocks settled
    /// since the state last took them, which the state takes at the next block that runs on it.
    bool unitStateBehind{false};
    /// The unit's type and sub-type as the filter was last prepared (both fit in a byte for
    /// every configuration), for the designs: a block that leaves its design to a batch's run then
    /// reads nothing of the unit's first line at its join.
    std::uint8_t designType{0};
    std::uint8_t designSubType{0};
    /// How many times coefficients were computed (a block without changes computes none).
    /// Counted in this line, which every block that computes them reads anyway.
    std::uint32_t coefficientUpdates{0};
    /// The block forms of the filter's kernel, taken whenever the filter is prepared (the lane
    /// forms, which come first, end the record's line).
    nxa::filters::FilterUnitBlockKernels blockKernels{};
    float extraParamRange[2]{0.f, 1.f};
    /// The fast SVF's last converted extra setting (clamped) and its amplitude.
    float extraSetting{0.f};
    float extraAmplitude{1.f};
    bool extraConverted{false};
    nxa::filters::FourLaneFilter filter{};

  protected:
    /// Whether the block's output is not finite, as the sample-by-sample check finds it: each
    /// sample times 0 is a zero, or NaN for an infinity or NaN, of `a` alone or of `a` + `b`
    /// when `b` is given. Four lanes at a time, each summing its samples' products (zeros, or
    /// NaN once any is): the block failed when a lane holds NaN.
    static bool notFinite(const float* a, const float* b) noexcept
    {
        static_assert(blockSize % 4 == 0);
        const __m128 zero = _mm_setzero_ps();
        const auto product = [&](int i) noexcept
        {
            __m128 x = _mm_loadu_ps(a + i);
            if (b)
                x = _mm_add_ps(x, _mm_loadu_ps(b + i));
            return _mm_mul_ps(x, zero);
        };
        __m128 sum = product(0);
        for (int i = 4; i < blockSize; i += 4)
            sum = _mm_add_ps(sum, product(i));
        return _mm_movemask_ps(_mm_cmpunord_ps(sum, sum)) != 0;
    }

    void resetChangeDetection() noexcept
    {
        coefficientsSettled = false;
        for (auto& f : lastFloatParams)
            f = unsetFloat;
        for (auto& v : lastIntParams)
            v = -1;
        lastForm = Form::none;
    }

    // A non-finite value stands in for the last finite one (0 before there is one).
    static float finiteOr(float v, float last) noexcept
    {
        if (std::isfinite(v))
            return v;
        return last == unsetFloat ? 0.f : last;
    }

    /// Reads this block's parameters from `floats` and `ints` (the host's arrays) into `values`
    /// (cutoffs with the key-tracking pitch) and compares them with the last block's; a changed
    /// integer sets the filter up again. True when coefficients must be computed.
    [[gnu::always_inline]] bool detectChanges(float pitch, Form form, const float* floats,
                                              const std::int32_t* ints, float (&values)[4]) noexcept
    {
        const float k = keytrack && std::isfinite(pitch) ? pitch : 0.f;
        // The four settings side by side, each as finiteOr takes it: the cutoffs plus k, the
        // others plus -0 (which leaves every value, a zero's sign included, as it is).
        const __m128 last = _mm_load_ps(lastFloatParams);
        const __m128 read = _mm_add_ps(_mm_setr_ps(floats[0], floats[1], floats[2], floats[3]),
                                       _mm_setr_ps(k, k, -0.f, -0.f));
        const __m128 finite =
            _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.f), read), _mm_set1_ps(INFINITY));
        const __m128 fallback = _mm_andnot_ps(_mm_cmpeq_ps(last, _mm_set1_ps(unsetFloat)), last);
        const __m128 now = _mm_or_ps(_mm_and_ps(finite, read), _mm_andnot_ps(finite, fallback));
        const bool formChanged = form != lastForm;
        // The unit's active lanes are those of the last block's form, and a block of another
        // form designs: the lanes are set here and not at each design, so that a design writes
        // nothing of the unit's first line (a deferred design's join stays on the record's line).
        // The comb sets its own lanes at each design.
        if (formChanged) [[unlikely]]
        {
            filter.laneActive[0] = 1;
            filter.laneActive[1] = form == Form::mono ? 0 : 1;
            filter.laneActive[2] = filter.laneActive[3] = 0;
        }
        bool changed = formChanged || _mm_movemask_ps(_mm_cmpneq_ps(now, last)) != 0;
        _mm_store_ps(lastFloatParams, now);
        _mm_storeu_ps(values, now);
        // The five switches: the first four in one comparison, then the fifth.
        static_assert(numIntParams == 5);
        const __m128i same =
            _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ints)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(lastIntParams)));
        const bool intsChanged = _mm_movemask_epi8(same) != 0xffff || ints[4] != lastIntParams[4];
        if (intsChanged)
        {
            for (int i = 0; i < numIntParams; ++i)
                lastIntParams[i] = ints[i];
            setupFilter();
        }
        lastForm = form;
        return changed || intsChanged;
    }

    /// The block's coefficients from the parameters in `floats` and `ints`. With `shared`, a
    /// mono filter's lane 0 takes a raw set designed there from the same inputs (see
    /// SharedLaneDesigns), or leaves its own there; once `shared` stopped looking or `batch`
    /// designs together, a Fast SVF block that joins `batch` next leaves its design to the
    /// batch's run. True when the block, without changes and not settled, glided lane 0 alone
    /// (a mono block on lane 0) and the glide left its maker as it was.
    [[gnu::always_inline]] bool
    updateCoefficients(float pitch, Form form, const float* floats, const std::int32_t* ints,
                       nxa::filters::SharedLaneDesigns* shared = nullptr,
                       nxa::filters::LaneBlockBatch* batch = nullptr) noexcept
    {
        float values[4];
        auto& lane0 = filter.makers[0];
        auto& lane1 = filter.makers[1];
        blockChanged = detectChanges(pitch, form, floats, ints, values);
        if (!blockChanged)
        {
            if (coefficientsSettled && settledFilterBlocksAllowed)
                return false;
            // The block may settle. On lane 0 the glide and the kernel say whether they moved
            // the maker; otherwise the makers before the glide are kept, to compare after the
            // kernel.
            if (form == Form::mono && runsOnLane0())
                return lane0.smoothTowardsLastRequest();
            settleBefore[0] = lane0;
            if (form != Form::mono)
                settleBefore[1] = lane1;
            lane0.smoothTowards(lane0.lastRequested);
            if (form == Form::stereo)
                lane1.smoothTowards(lane1.lastRequested);
            else if (form == Form::linked)
                lane1 = lane0; // both lanes glide as one, first-run flag included
            return false;
        }
        const float resonance = std::clamp(values[2], 0.f, 1.f);
        const std::uint32_t type = designType;
        const std::uint32_t subType = designSubType;
        // A design that does not read the extra value (the Fast SVF's lowpass, the imported
        // presets' filter) takes 0 for it: its range and its conversion, in the record's second
        // line, are not read, and lanes that glide alike share a set whatever their setting.
        const float extra =
            nxa::filters::designReadsExtra(type, subType)
                ? extraValue(std::clamp(values[3], extraParamRange[0], extraParamRange[1]))
                : 0.f;
        if (shared && form == Form::mono)
        {
            // The join that follows (processMonoToMonoInBatch) asks the same of a changed block.
            if ((!shared->looking() || batch->designsTogether) && batch->defersDesigns &&
                type == nxa::filters::FastSVF && runsOnLane0() &&
                batch->accepts(blockKernels.lanes, blockSize) && deferredFilterDesignsAllowed)
            {
                batch->deferDesign(lane0, values[0], resonance, subType, extra);
                ++coefficientUpdates;
                return false;
            }
            lane0.computeCoefficients(values[0], resonance, type, subType, extra, *shared);
        }
        else
            lane0.computeCoefficients(values[0], resonance, type, subType, extra);
        ++coefficientUpdates;
        if (form == Form::stereo)
            lane1.computeCoefficients(values[1], resonance, type, subType, extra);
        else if (form == Form::linked)
            lane1 = lane0;
        return false;
    }

    // Fast SVF: decibels to the amplitude 10^(g / 40); the other models take the value as is.
    // A gliding cutoff computes coefficients every block on the same setting, whose amplitude
    // the last conversion kept.
    float extraValue(float clamped) noexcept
    {
        if (filter.model != 32)
            return clamped;
        if (!extraConverted ||
            std::bit_cast<std::uint32_t>(clamped) != std::bit_cast<std::uint32_t>(extraSetting))
        {
            extraAmplitude = this->dbToLinear(clamped * 0.5f);
            extraSetting = clamped;
            extraConverted = true;
        }
        return extraAmplitude;
    }

    /// Silences the block and restarts the filter after a non-finite output. Rare (a fault
    /// upstream), so kept out of the blocks' paths: the lane block's finish needs no frame.
    [[gnu::noinline, gnu::cold]] void recoverFromNonFinite(float* outL, float* outR) noexcept
    {
        for (int i = 0; i < blockSize; ++i)
            outL[i] = outR[i] = 0.f;
        filter.prepare();
        takePreparedFilter();
        upperLanesClear = true;
        outerLanesClear = true;
        rightLaneBehind = false;
        resetChangeDetection();
        for (int i = 0; i < numIntParams; ++i)
            lastIntParams[i] = this->getIntParam(i);
    }

    static bool sameMaker(const nxa::filters::LaneCoefficients& a,
                          const nxa::filters::LaneCoefficients& b) noexcept
    {
        return std::memcmp(a.coefficients, b.coefficients, sizeof(a.coefficients)) == 0 &&
               std::memcmp(a.coefficientDeltas, b.coefficientDeltas, sizeof(a.coefficientDeltas)) ==
                   0 &&
               std::memcmp(a.targets, b.targets, sizeof(a.targets)) == 0 &&
               a.firstRun == b.firstRun;
    }

    /// After `updateCoefficients`: whether the block is a settled one, which leaves the unit's
    /// state as it is; any other copies the makers into it.
    bool beginCoefficientBlock() noexcept
    {
        if (!blockChanged && coefficientsSettled && settledFilterBlocksAllowed)
        {
            if (unitStateBehind) [[unlikely]]
                copyMakersToUnitState();
            return true;
        }
        copyMakersToUnitState();
        return false;
    }

    /// The makers of the active lanes into the unit's state, and the right channel's maker
    /// too when a stereo block in a batch left it ahead of the state: a block of another form
    /// (a mono one on the four-lane state) then runs that lane on the coefficients the right
    /// channel's last block ended with, as after a stereo block on the state itself.
    void copyMakersToUnitState() noexcept
    {
        if (rightLaneBehind) [[unlikely]]
            copyRightMakerToUnitState();
        nxa::filters::LaneCoefficients::copyToUnitState(filter);
        unitStateBehind = false;
    }

    [[gnu::noinline, gnu::cold]] void copyRightMakerToUnitState() noexcept
    {
        auto& state = filter.state;
        const auto& right = filter.makers[1];
        for (int k = 0; k < 8; ++k)
        {
            alignas(16) float values[4], deltas[4];
            _mm_store_ps(values, state.coefficients[k]);
            _mm_store_ps(deltas, state.coefficientDeltas[k]);
            values[1] = right.coefficients[k];
            deltas[1] = right.coefficientDeltas[k];
            state.coefficients[k] = _mm_load_ps(values);
            state.coefficientDeltas[k] = _mm_load_ps(deltas);
        }
        rightLaneBehind = false;
    }

    /// After the kernel of a block that was not settled: the makers take the state's
    /// coefficients back, and a block without changes settled when it left the makers of the
    /// lanes it uses as it found them.
    void endCoefficientBlock(bool settled) noexcept
    {
        if (settled)
            return;
        filter.copyCoefficientsBackToMakers();
        coefficientsSettled =
            !blockChanged && sameMaker(settleBefore[0], filter.makers[0]) &&
            (lastForm == Form::mono || sameMaker(settleBefore[1], filter.makers[1]));
    }

    /// The makers of lanes 0 and 1 before the glide of a block without changes.
    nxa::filters::LaneCoefficients settleBefore[2]{};
    /// Lanes 2 and 3 of the unit's state hold the zeros `prepare` left (no mono block ran on the
    /// four-lane state since): a stereo block gives them zeros and leaves them so, so its two
    /// channels may run as lanes of a batch, which leaves those lanes alone.
    bool outerLanesClear{true};
    /// The stereo block that joined a batch was a settled one.
    bool pairSettled{false};
    /// A stereo block that joined a batch left the right channel's maker ahead of lane 1 of
    /// the unit's state (see `copyMakersToUnitState`).
    bool rightLaneBehind{false};
};
} // namespace nxa::voice_effects::filter
