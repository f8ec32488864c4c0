/*
 * The filter unit: four independent filters of one internal type, processed as one four-lane
 * vector per sample.
 *
 * For each lane a LaneCoefficients turns the musical controls into eight raw coefficients once
 * per block, moves its targets 20% of the way to them (the first block after preparation jumps)
 * and derives per-sample increments. copyToUnitState gathers the four lanes into the
 * FourLaneFilterState that every kernel receives; the kernel ramps each coefficient by its
 * increment sample by sample and keeps its filter memory in sixteen four-lane registers.
 *
 * Per block the owner: makes each active lane's coefficients (or calls smoothTowards with the
 * lane's lastRequested when no control changed), calls copyToUnitState, runs the kernel once per
 * sample, then copies each active lane of the state's coefficients back into its maker.
 *
 * Threads: the audio thread of the owning effect; nothing is locked or allocated.
 */
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "nxa/basic_blocks/dsp/FourLane.h"

namespace nxa::filters
{
using FourLane = nxa::basic_blocks::dsp::FourLane;

/// Internal filter types; the number selects the coefficient formula and, with the sub-type,
/// the kernel.
enum FilterUnitType : std::int32_t
{
    None = 0,
    ClassicLowpass12 = 1,
    ClassicLowpass24 = 2,
    DorvelLadder = 3,
    ClassicHighpass12 = 4,
    ClassicHighpass24 = 5,
    ClassicBandpass12 = 6,
    ClassicNotch12 = 7,
    CombPositive = 8,
    SampleAndHold = 9,
    VintageLadder = 10,
    OBX2PoleLowpass = 11,
    OBX4Pole = 12,
    K35Lowpass = 13,
    K35Highpass = 14,
    DiodeLadder = 15,
    CutoffWarpLowpass = 16,
    CutoffWarpHighpass = 17,
    CutoffWarpNotch = 18,
    CutoffWarpBandpass = 19,
    OBX2PoleHighpass = 20,
    OBX2PoleNotch = 21,
    OBX2PoleBandpass = 22,
    ClassicBandpass24 = 23,
    ClassicNotch24 = 24,
    CombNegative = 25,
    ClassicAllpass = 26,
    CutoffWarpAllpass = 27,
    ResonanceWarpLowpass = 28,
    ResonanceWarpHighpass = 29,
    ResonanceWarpNotch = 30,
    ResonanceWarpBandpass = 31,
    ResonanceWarpAllpass = 32,
    Tripole = 33,
    FastSVF = 34,
    OBXpander = 35,
    CascadeSVFLowpass = 36,
    CascadeSVFHighpass = 37,
    CascadeSVFBandpass = 38,
    CascadeSVFNotch = 39,
    CascadeSVFPeak = 40,
    CascadeSVFAllpass = 41,
};

/// The four-field configuration of a filter model.
struct ModelConfiguration
{
    std::int32_t passband{0};
    std::int32_t slope{0};
    std::int32_t drive{0};
    std::int32_t subModel{0};
    friend bool operator==(const ModelConfiguration&, const ModelConfiguration&) = default;
};

/// Everything a kernel reads and writes, on a cache line of its own: the first four registers
/// (all that the Fast SVF's lane blocks read of it), then the first four coefficients and their
/// increments (with those registers, all that the state-variable kernels of a lowpass read) lie
/// in three lines.
struct alignas(64) FourLaneFilterState
{
    FourLane registers[16]{};
    FourLane coefficients[8]{};
    FourLane coefficientDeltas[8]{};
    float* delayLines[4]{};
    std::int32_t laneActive[4]{};
    std::int32_t writePositions[4]{};
    float sampleRate{0};
    float sampleRateReciprocal{0};
};

/// One sample of four lanes: advances the coefficients it uses and its registers.
using FilterUnitKernel = FourLane (*)(FourLaneFilterState& state, FourLane input);

struct FourLaneFilter;
struct SharedLaneDesigns;

/// Whether the coefficient design of `type` with `subType` reads its extra value. The Fast
/// SVF's designs read it only for the bell (6) and the two shelves (7, 8); every other type
/// counts as reading it. A design that does not read it gives the same set whatever it is.
[[gnu::always_inline]] constexpr bool designReadsExtra(std::uint32_t type,
                                                       std::uint32_t subType) noexcept
{
    return type != FastSVF || subType == 6 || subType == 7 || subType == 8;
}

/// The coefficient maker of one lane. Its scalars come first, so that in a unit (FourLaneFilter)
/// lane 0's coefficients and increments fill one cache line and its targets and last request
/// the next.
struct LaneCoefficients
{
    bool firstRun{true};
    float sampleRate{48000.0f};
    float sampleRateReciprocal{1.0f / 48000.0f};
    int blockSize{16};
    float blockSizeReciprocal{1.0f / 16.0f};
    float coefficients[8]{};
    float coefficientDeltas[8]{};
    float targets[8]{};
    float lastRequested[8]{};

    /// Computes the raw coefficients of `type` (with its sub-type) for a cutoff in semitones
    /// relative to 440 Hz, a resonance (nominally 0..1) and the type's extra value, and smooths
    /// towards them. Types without a formula change nothing.
    void computeCoefficients(float cutoff, float resonance, std::uint32_t type,
                             std::uint32_t subType, float extra) noexcept
    {
        computeAndShareCoefficients(cutoff, resonance, type, subType, extra, nullptr);
    }

    /// computeCoefficients, taking the raw set from `shared` when a lane of another unit
    /// designed it this pass from the same inputs, and leaving its own there otherwise.
    void computeCoefficients(float cutoff, float resonance, std::uint32_t type,
                             std::uint32_t subType, float extra,
                             SharedLaneDesigns& shared) noexcept;

    /// computeCoefficients, leaving the raw set it designed (if the type has a formula) in
    /// `shared` when there is one.
    void computeAndShareCoefficients(float cutoff, float resonance, std::uint32_t type,
                                     std::uint32_t subType, float extra,
                                     SharedLaneDesigns* shared) noexcept;

    /// Takes a raw coefficient set: the first one after preparation is applied at once, later
    /// ones move the targets 20% of the way and set increments that reach them in one block.
    void smoothTowards(const float raw[8]) noexcept;

    /// smoothTowards(lastRequested), the glide of a block without a new request. True when it
    /// left the targets, the increments and the first-run flag bit for bit as they were.
    bool smoothTowardsLastRequest() noexcept;

    /// Gathers the makers of the unit's active lanes into its kernel state; inactive lanes
    /// keep what they held.
    static void copyToUnitState(FourLaneFilter& unit) noexcept;
};

/// Raw coefficient sets designed during one pass over many units (a group's voices in one
/// block), so that lanes whose cutoffs glide alike design theirs once. A raw set is a function
/// of the type, sub-type, cutoff, resonance and extra value and of the maker's sample rate and
/// its reciprocal alone; a set is taken only under the same inputs compared bit for bit, so it
/// is the one the lane would design itself, whatever was edited or re-rated before. The owner
/// keeps it for one pass (it starts empty); each lane still glides from its own state. The
/// last sets designed are kept, the newest looked at first: lanes that glide alike come one
/// after another (the voices of a zone, struck together). A pass whose lanes glide apart (a
/// drum kit's, struck at different times) stops looking after `giveUpAfter` sets in a row
/// that none took, and its further lanes design their own without keeping them.
struct SharedLaneDesigns
{
    static constexpr int capacity{2};
    static constexpr int giveUpAfter{4};
    /// The inputs as their bits (the cutoff, which differs most often, first), and the set, in
    /// 64 bytes (an entry's place is its index times a power of two).
    struct Entry
    {
        std::uint32_t cutoff;
        std::uint32_t resonance;
        std::uint32_t extra;
        std::uint32_t type;
        std::uint32_t subType;
        std::uint32_t sampleRate;
        std::uint32_t sampleRateReciprocal;
        float raw[8];
        std::uint32_t unused;

        [[gnu::always_inline]] bool designedFrom(std::uint32_t c, float resonanceIn, float extraIn,
                                                 std::uint32_t typeIn, std::uint32_t subTypeIn,
                                                 float rate, float rateReciprocal) const noexcept
        {
            return cutoff == c && resonance == std::bit_cast<std::uint32_t>(resonanceIn) &&
                   extra == std::bit_cast<std::uint32_t>(extraIn) && type == typeIn &&
                   subType == subTypeIn && sampleRate == std::bit_cast<std::uint32_t>(rate) &&
                   sampleRateReciprocal == std::bit_cast<std::uint32_t>(rateReciprocal);
        }
    };
    static_assert(sizeof(Entry) == 64);
    /// Only the first `count` are written or read; `newest` is the last one written, the other
    /// the one before it.
    Entry entries[capacity];
    int count{0};
    int newest{0};
    /// Sets kept since one was last taken.
    int untakenInARow{0};
    /// Sets kept and sets taken this pass.
    int keptCount{0};
    int takenCount{0};

    /// Whether lanes still look here (and keep what they design).
    [[gnu::always_inline]] bool looking() const noexcept { return untakenInARow < giveUpAfter; }
    /// Whether, after `giveUpAfter` sets kept, fewer than two were taken for each: a lane that
    /// took a set spares a whole design, but where most lanes design their own, their designs
    /// worked out together at the batch's run cost less than sharing the few sets.
    [[gnu::always_inline]] bool takenSeldom() const noexcept
    {
        return keptCount >= giveUpAfter && takenCount < 2 * keptCount;
    }

    /// The set designed under these inputs, or null: the newest entry, then the other.
    [[gnu::always_inline]] const float* find(float cutoff, float resonance, float extra,
                                             std::uint32_t type, std::uint32_t subType,
                                             float sampleRate,
                                             float sampleRateReciprocal) const noexcept
    {
        static_assert(capacity == 2);
        const auto c = std::bit_cast<std::uint32_t>(cutoff);
        if (count == 0)
            return nullptr;
        const Entry& a = entries[newest];
        if (a.designedFrom(c, resonance, extra, type, subType, sampleRate, sampleRateReciprocal))
            return a.raw;
        const Entry& b = entries[newest ^ 1];
        if (count == 2 &&
            b.designedFrom(c, resonance, extra, type, subType, sampleRate, sampleRateReciprocal))
            return b.raw;
        return nullptr;
    }
    /// A lane took a kept set.
    [[gnu::always_inline]] void taken() noexcept
    {
        untakenInARow = 0;
        ++takenCount;
    }
    /// Keeps a set designed under these inputs in place of the oldest; `low` holds its first
    /// four values, `high` the last four.
    void keep(float cutoff, float resonance, float extra, std::uint32_t type, std::uint32_t subType,
              float sampleRate, float sampleRateReciprocal, FourLane low, FourLane high) noexcept
    {
        newest = count == 0 ? 0 : newest ^ 1;
        if (count < capacity)
            ++count;
        ++untakenInARow;
        ++keptCount;
        auto& e = entries[newest];
        e.cutoff = std::bit_cast<std::uint32_t>(cutoff);
        e.resonance = std::bit_cast<std::uint32_t>(resonance);
        e.extra = std::bit_cast<std::uint32_t>(extra);
        e.type = type;
        e.subType = subType;
        e.sampleRate = std::bit_cast<std::uint32_t>(sampleRate);
        e.sampleRateReciprocal = std::bit_cast<std::uint32_t>(sampleRateReciprocal);
        _mm_storeu_ps(e.raw, low);
        _mm_storeu_ps(e.raw + 4, high);
    }
};

[[gnu::always_inline]] inline void
LaneCoefficients::computeCoefficients(float cutoff, float resonance, std::uint32_t type,
                                      std::uint32_t subType, float extra,
                                      SharedLaneDesigns& shared) noexcept
{
    if (!shared.looking())
        computeCoefficients(cutoff, resonance, type, subType, extra);
    else if (const float* raw = shared.find(cutoff, resonance, extra, type, subType, sampleRate,
                                            sampleRateReciprocal))
    {
        shared.taken();
        smoothTowards(raw);
    }
    else
        computeAndShareCoefficients(cutoff, resonance, type, subType, extra, &shared);
}

/// Returns its input: the kernel of model "None", and of a unit never prepared successfully.
FourLane passThroughKernel(FourLaneFilterState& state, FourLane input);

/// The kernel of an internal filter type and sub-type; none outside the type's table.
FilterUnitKernel kernelFor(std::uint32_t type, std::uint32_t subType) noexcept;

struct LaneBlockJob;

/// A kernel run over a block: on one mono input (every lane takes it, lane 0 is the output) or
/// on a stereo pair (lanes 0 and 1 from and to the two channels, lanes 2 and 3 given 0). Its
/// output and the state it leaves are bit for bit those of the kernel run sample by sample;
/// it keeps the state in registers between samples.
///
/// `monoLane` is the mono block on lane 0 alone, in scalar arithmetic with the same operations
/// in the same order: it takes its coefficients and increments from `lane` (lane 0's maker) and
/// writes the coefficients back there as the block leaves them, and of the state it reads and
/// writes lane 0 of the registers only. Where lanes 1 to 3 of the state hold zeros (registers,
/// coefficients and increments, as after `prepare`), which a mono block on a finite input
/// leaves as they are, its output, lane 0 of the registers and the maker are bit for bit those
/// of copying the maker into the state, the mono block and copying back. It answers whether the
/// block left the maker's coefficients bit for bit as they were.
///
/// `lanes` runs up to eight such lane blocks of different units at once (a batch's
/// `capacity`), block j in lane j of the vector: for each, bit for bit what `monoLane` does on
/// its own, its answer written to the job's `coefficientsKept` when that is not null.
///
/// The lane forms come first: a mono block that runs on lane 0 reads them alone.
struct FilterUnitBlockKernels
{
    bool (*monoLane)(FourLaneFilterState& state, LaneCoefficients& lane, const float* in,
                     float* out, int n){nullptr};
    void (*lanes)(const LaneBlockJob* jobs, int count, int n){nullptr};
    void (*mono)(FourLaneFilterState& state, const float* in, float* out, int n){nullptr};
    void (*stereo)(FourLaneFilterState& state, const float* inL, const float* inR, float* outL,
                   float* outR, int n){nullptr};
};

/// One mono block on one lane of a unit, as `monoLane` would run it on lane 0: that lane of the
/// unit's registers (the lane's float of register 0; register 1's is four floats on), the lane's
/// maker, the input, where the output goes and where the block says whether it left the
/// maker's coefficients as they were (null: nowhere, the owner does not need it). No initialisers:
/// a batch writes a job whole as the block joins and reads only its first `count`, so a batch made
/// for a pass (a zone run makes one for each of its blocks) leaves its eight jobs unwritten rather
/// than zero them.
struct LaneBlockJob
{
    float* registers;
    LaneCoefficients* lane;
    const float* in;
    float* out;
    bool* coefficientsKept;
};

/// Lane blocks of one block form and length waiting to run together, up to eight, each into the
/// output buffer its unit's owner gives (one that owner writes or reads again once the block
/// ends, so that the kernel's stores land on lines the owner touches anyway). The owner runs them
/// (`run`) before it reads the outputs.
struct LaneBlockBatch
{
    static constexpr int capacity{8};
    static constexpr int maxFrames{32};
    /// Only the first `count` jobs are written or read.
    alignas(64) LaneBlockJob jobs[capacity];
    void (*lanes)(const LaneBlockJob* jobs, int count, int n){nullptr};
    int frames{0};
    int count{0};
    /// A settled block (one that runs its kernel alone, its coefficients held) may join too:
    /// the owner allows it for held voices, whose blocks are otherwise few instructions.
    bool settledJoin{false};
    /// The raw coefficient sets the batch's owner designed this pass, for the lanes that
    /// glide alike (kept across `run`; the owner keeps the batch for one pass).
    SharedLaneDesigns designs;
    /// A block that stopped before its stages reach the batch, waiting for a second block of
    /// its kind to run a step of both together (its owner's; null: none), and the owner's
    /// function that ends it: the step for `block` alone when `partner` is null, else for both
    /// (`partner`'s block then goes on by itself), then `block`'s stages, which may join.
    void* paused{nullptr};
    void (*endPaused)(void* block, void* partner, LaneBlockBatch& batch){nullptr};
    /// Fast SVF designs left to `run` by blocks that joined once `designs` stopped looking (the
    /// lanes glide apart, as a drum kit's do) or once `designsTogether` was set (few lanes take
    /// a set, as a piano's in pairs): each design is a chain of dependent steps (the
    /// pitch table, two divisions, the glide), and the joined blocks' chains worked out back to
    /// back overlap in the processor, where each inside its own voice's block would wait
    /// between the whole of other voices' work. Such a design neither reads nor keeps a shared
    /// set, so leaving it to the run changes no other lane's. Only the first `designCount` are
    /// written or read. The overlap pays for the request's stores and the run's loop only when
    /// a run works out three or more: blocks leave their designs only while `defersDesigns`,
    /// which the last run that worked out designs left true if it worked out three or more
    /// (a pass of a few voices that glide apart then designs at once after its first run).
    struct DeferredDesign
    {
        LaneCoefficients* lane;
        float cutoff;
        float resonance;
        float extra;
        std::uint32_t subType;
        /// The lane's, taken at the request from the unit's first line, which the block has
        /// just read: the run's design starts from it rather than from a read of that line,
        /// by then often out of level 1, at the head of the design's chain.
        float sampleRateReciprocal;
    };
    bool defersDesigns{true};
    /// Set at the end of a run once `designs` saw its sets taken seldom (see
    /// SharedLaneDesigns::takenSeldom): the blocks that join later runs of the pass leave their
    /// designs to the run while `designs` still looks, rather than design at once to share.
    bool designsTogether{false};
    int designCount{0};
    DeferredDesign deferredDesigns[capacity];

    /// Whether a block of form `form` and `n` frames may join, on `width` lanes (a stereo
    /// block's channels take two).
    [[gnu::always_inline]] bool accepts(void (*form)(const LaneBlockJob*, int, int), int n,
                                        int width = 1) const noexcept
    {
        return form && (n == 16 || n == maxFrames) && count + width <= capacity &&
               (count == 0 || (form == lanes && n == frames));
    }
    /// Adds a block (`accepts` said so) whose `n` frames of output go to `out`, which must stay
    /// valid until the batch ran; returns `out`. Once the batch ran, `coefficientsKept` (unless
    /// null) holds the block's answer (see `monoLane`).
    /// `registerLane`: the lane of `state` the block runs on (`lane` is that lane's maker).
    [[gnu::always_inline]] float* join(void (*form)(const LaneBlockJob*, int, int), int n,
                                       FourLaneFilterState& state, LaneCoefficients& lane,
                                       const float* in, float* out, bool* coefficientsKept,
                                       int registerLane = 0) noexcept
    {
        lanes = form;
        frames = n;
        jobs[count++] = {reinterpret_cast<float*>(state.registers) + registerLane, &lane, in, out,
                         coefficientsKept};
        return out;
    }
    bool full() const noexcept { return count == capacity; }
    /// Leaves `lane`'s Fast SVF design of sub-type `subType` for these inputs, and the glide
    /// towards it, to `run`; the block joins next (`accepts` said so).
    [[gnu::always_inline]] void deferDesign(LaneCoefficients& lane, float cutoff, float resonance,
                                            std::uint32_t subType, float extra) noexcept
    {
        deferredDesigns[designCount++] = {&lane, cutoff,  resonance,
                                          extra, subType, lane.sampleRateReciprocal};
        // The maker's two lines that the glide reads and writes at the run (the design is most
        // often the voice's first touch of them in its block) come in while other voices join.
        _mm_prefetch(reinterpret_cast<const char*>(lane.coefficients), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(lane.targets), _MM_HINT_T0);
    }
    /// Works out the deferred designs in join order and glides each lane towards its set.
    void workOutDesigns() noexcept;
    /// Ends the paused block (alone), works out the deferred designs (the paused block's
    /// among them when its stages joined), runs the waiting blocks and empties the batch.
    void run() noexcept
    {
        if (paused) [[unlikely]]
            endPausedAlone();
        if (designCount > 0) [[unlikely]]
            workOutDesigns();
        if (count > 0)
            lanes(jobs, count, frames);
        count = 0;
        designsTogether = designsTogether || designs.takenSeldom();
    }
    /// Ends the paused block alone (the rare first step of `run`).
    [[gnu::noinline]] void endPausedAlone() noexcept
    {
        void* block = paused;
        paused = nullptr;
        endPaused(block, nullptr, *this);
    }
};

/// The block forms of `kernel` (both null for a kernel that has none).
FilterUnitBlockKernels blockKernelsFor(FilterUnitKernel kernel) noexcept;
/// Whether `kernel`'s output is a linear function of its input: each sample a sum of present
/// and past inputs times what the coefficients alone set, with nothing that saturates or
/// depends on the signal's level. Only the Fast SVF's kernels are known to be; the others
/// answer false.
bool kernelIsLinear(FilterUnitKernel kernel) noexcept;

/// A unit: the kernel, its state and the four lanes' makers. What a block of a mono filter on
/// lane 0 reads lies together: the model, types, active lanes and configuration, then lane 0's
/// maker (its scalars in the same line, its coefficients and increments in the next, its
/// targets and last request in the one after), then the first line of the state.
struct FourLaneFilter
{
    std::int32_t model{0}; // a FilterModel number; 0 none
    std::int32_t type{None};
    std::int32_t subType{0};
    std::int32_t laneActive[4]{};
    ModelConfiguration configuration{};
    LaneCoefficients makers[4]{};
    FourLaneFilterState state{};
    bool valid{false};
    double sampleRate{48000.0};
    double sampleRateReciprocal{1.0 / 48000.0};
    FilterUnitKernel kernel{passThroughKernel};
    ModelConfiguration lookedUpConfiguration{};
    float* laneDelayLines[4]{};

    /// Resets registers and coefficients, re-arms the makers, resolves the model's configuration
    /// and installs its kernel. False when the configuration is not the model's (then `valid`
    /// is false) or no kernel serves it; the previous kernel then stays.
    bool prepare() noexcept;

    /// Whether the unit can give nothing audible for as long as its input is 0: its kernel is
    /// linear, with no memory beyond its registers (the pass-through and the Fast SVF kernels),
    /// and every lane of those registers lies below 1e-30 (-600 dBFS; with denormals flushed a
    /// ringing Fast SVF circles there without reaching 0). Other kernels answer false.
    bool restsInSilence() const noexcept;

    /// After a block: each active lane's maker continues from where the kernel left its
    /// coefficients.
    void copyCoefficientsBackToMakers() noexcept;
};

// Lane 0's coefficients and increments start a cache line of the unit (which starts one).
static_assert(alignof(FourLaneFilter) == 64 &&
              (offsetof(FourLaneFilter, makers) + offsetof(LaneCoefficients, coefficients)) % 64 ==
                  0 &&
              offsetof(LaneCoefficients, coefficientDeltas) ==
                  offsetof(LaneCoefficients, coefficients) + 32);
} // namespace nxa::filters
