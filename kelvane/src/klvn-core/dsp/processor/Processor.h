/*
 * klvn::dsp::processor::Processor: the base of every zone and group processor, the effect in
 * one of the four processor slots of a zone (run once per voice) or of a group (run once per
 * group), and its construction in a slot's buffer.
 *
 * The base holds what every processor needs from outside: its type, the value arrays it reads
 * (owned by the caller), pointers into the slot's stored settings, the memory pool and tempo it
 * may use, its sample rate (SampleRateSupport) and the descriptions of at most nine float and
 * five integer parameters. The virtual operations are how voices, groups, slot management and
 * the editor description code drive every type.
 *
 * Processors are built in place: every slot owns a `ProcessorBuffer`, and a processor of any
 * type is constructed into it by `constructProcessorInPlace` and later ended by
 * `destroyProcessorInPlace`, which never frees the buffer. No general allocation happens in
 * construction unless the parameter metadata is requested (its texts allocate).
 *
 * Threads: a processor is used by one thread for its whole life (the audio thread for voices
 * and groups; the thread applying a slot edit for a description processor). Nothing is locked.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

#include <nxa/basic_blocks/params/ParamMetaData.h>

#include "dsp/processor/BatchedMonoEntries.h"
#include "protocol/ProcessorControlDescription.h"
#include "dsp/processor/ProcessorMemoryPool.h"
#include "dsp/processor/ProcessorRegistry.h"
#include "utils/MoveableOnly.h"
#include "utils/SampleRateSupport.h"

namespace klvn::engine
{
class Engine;
} // namespace klvn::engine

namespace nxa::filters
{
struct LaneBlockBatch;
} // namespace nxa::filters

namespace klvn::dsp::processor
{
struct ProcessorStorage;

/// Size and alignment of a slot buffer that any processor type can be built in.
inline constexpr std::size_t processorBufferSize{20480};
inline constexpr std::size_t processorBufferAlign{64};
struct alignas(processorBufferAlign) ProcessorBuffer
{
    std::array<std::byte, processorBufferSize> bytes;
};

/// Samples per processing block: 16 at the engine rate, 32 at twice the rate when oversampled.
inline constexpr int processorBlockSize{16};
inline constexpr int oversampledProcessorBlockSize{32};

class Processor : public MoveableOnly<Processor>, public SampleRateSupport
{
  public:
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int reservationSlots{16};

    /// Rate and reciprocal 1.0, type 0, not bypassed, no pointers, no reservations, counts 0.
    Processor() noexcept;
    Processor(Processor&&) = delete;
    Processor& operator=(Processor&&) = delete;

    // ---- the operations, in dispatch order ----
    /// The owner has just stored a new rate and reciprocal.
    void onSampleRateChanged() override {}
    /// Gives back what the type holds (pool blocks); never frees the object's memory.
    virtual ~Processor();
    virtual ProcessorControlDescription getControlDescription() const;
    virtual int getIntParamCount() const { return intParamCount; }
    virtual int reservedIntValue() const { return 0; }
    virtual float reservedFloatValue() const { return 0.f; }
    /// Writes every parameter's metadata default into `floatValues` and `intValues`.
    virtual void resetValuesToDefaults() {}
    /// Prepares all state for the current sample rate and marks the processor initialised.
    virtual void init() {}
    /// The key-tracking pitch in semitones relative to note 69.
    virtual void setKeytrackPitch(float pitch) { (void)pitch; }
    virtual bool getKeytrack() const { return false; }
    /// Stores the keytrack flag; answers whether it changed.
    virtual bool setKeytrack(bool on)
    {
        (void)on;
        return false;
    }
    virtual bool getDefaultKeytrack() const { return false; }
    /// Whether changing an integer parameter can change float descriptions or values.
    virtual bool hasDependentParameters() const { return false; }
    virtual bool makeValuesConsistent() { return false; }
    /// Integer parameter `index` changed from `previous` to the value now in `intValues`;
    /// rewrites dependent values among the nine `floats`.
    virtual void onIntParamChanged(int32_t index, int32_t previous, float* floats)
    {
        (void)index;
        (void)previous;
        (void)floats;
    }
    /// Fills the float and integer metadata from the type's definitions, defaults past them.
    virtual void buildParamMetadata() {}
    /// The transport's tempo in beats per minute, read when the processor needs it.
    virtual void setTempoSource(const double* tempoBpm) { tempoSource = tempoBpm; }
    virtual const double* getTempoSource() const { return tempoSource; }
    virtual int16_t getStreamingVersion() const { return -1; }
    /// One block, stereo in, stereo out.
    virtual void processStereo(const float* inL, const float* inR, float* outL, float* outR,
                               float pitch) = 0;
    virtual bool canProcessMono() const { return false; }
    /// With the current integer values, whether a mono input becomes a stereo output.
    virtual bool makesStereoFromMono() const { return false; }
    virtual void processMonoToMono(const float* in, float* out, float pitch)
    {
        (void)in;
        (void)out;
        (void)pitch;
    }
    virtual void processMonoToStereo(const float* in, float* outL, float* outR, float pitch)
    {
        (void)in;
        (void)outL;
        (void)outR;
        (void)pitch;
    }
    /// processMonoToMono, except that a processor whose block can run beside other voices'
    /// may join `batch` in place of running its kernel: then the answer is where its output
    /// will be (`out`, which must stay valid until the owner ran the batch), and the block ends
    /// with `finishBatchedMonoToMono` on it once the owner ran the batch. Otherwise the block
    /// ran into `out` and the answer is null. `floats` and `ints`
    /// are the arrays `floatValues` and `intValues` point at, which the owner passes from where
    /// its block holds them, so that the block reads the values without the pointers.
    virtual float* processMonoToMonoInBatch(const float* in, float* out, float pitch,
                                            nxa::filters::LaneBlockBatch& batch,
                                            const float* floats, const int32_t* ints)
    {
        (void)batch;
        (void)floats;
        (void)ints;
        processMonoToMono(in, out, pitch);
        return nullptr;
    }
    /// Does nothing (a type that joins a batch ends its block here). Defined out of line: a body
    /// in line here is the one target the compiler can see, which it would guess, wrongly, at
    /// the owner's call before calling the type's.
    virtual void finishBatchedMonoToMono(float* out);
    /// processMonoToMonoInBatch and finishBatchedMonoToMono of this processor's type as plain
    /// functions; the base's call the two virtual operations.
    virtual BatchedMonoEntries batchedMonoEntries() const noexcept;
    /// processStereo, except that a processor whose stereo block can run as two lanes of
    /// `batch` beside other voices' blocks may join it in place of running its kernel: then the
    /// answer is true, the batch writes `outL` and `outR` when the owner runs it (so they must
    /// stay valid until then), and the block ends with `finishBatchedStereo` on them once the
    /// batch ran. Otherwise the block ran into them and the answer is false. `floats` and `ints`
    /// are as for processMonoToMonoInBatch. Only a type that answers `batchesStereoBlocks` joins.
    virtual bool processStereoInBatch(const float* inL, const float* inR, float* outL, float* outR,
                                      float pitch, nxa::filters::LaneBlockBatch& batch,
                                      const float* floats, const int32_t* ints);
    /// Does nothing (a type whose stereo block joins a batch ends it here). Out of line, as
    /// finishBatchedMonoToMono is.
    virtual void finishBatchedStereo(float* outL, float* outR);
    /// Whether this type's stereo block may join a batch (processStereoInBatch): asked once
    /// where the owner finds the slot that may join, so that others' stereo blocks never call
    /// the batched one.
    virtual bool batchesStereoBlocks() const noexcept { return false; }
    virtual void reservedVoidHook() {}
    /// Samples the processor keeps sounding after its input falls silent.
    virtual int getTailLength() const { return 0; }
    /// Whether the output stays silent (exactly 0, or far below anything audible) for as long
    /// as the input is 0 from here on: the processor keeps nothing of earlier input that could
    /// still sound and makes no sound of its own. A voice whose samples ended ends once each of its
    /// processors answers so. Types that cannot tell answer false. Audio thread.
    virtual bool restsInSilence() const noexcept { return false; }
    /// Whether, with the current integer values, the output is a linear function of the input
    /// (a sum of present and past inputs, each times what the parameters alone set), so that a
    /// gain on the input and the same gain on the output give the same signal to rounding.
    /// Types that cannot tell answer false. Audio thread.
    virtual bool linearInSignal() const noexcept { return false; }

    // ---- set-up and services ----
    /// The set-up every type's constructor runs after its own part is built: stores the type,
    /// pool and value arrays, points at the storage's flags, takes its keytrack flag and the
    /// type's parameter counts, forwards the queued reservations and, when asked, builds the
    /// parameter metadata.
    void setupProcessor(ProcessorType t, ProcessorMemoryPool* pool, ProcessorStorage& storage,
                        float* floats, int32_t* ints, bool buildMetadata);
    /// Reserves blocks of `size` at once when the pool may be used from here; otherwise queues
    /// the size (dropped when all 16 places are taken): before set-up for set-up to forward, and
    /// in a processor that describes a slot while audio runs for the slot code to serve (it
    /// allocates the blocks on its own thread and hands them to the audio thread).
    void requestPoolReservation(std::uint64_t size);
    void requestSingleBlockReservation(std::uint64_t size);
    /// Whether reservations may reach the pool from this processor's thread now.
    bool mayUsePool() const noexcept
    {
        return memoryPool && !(describesOnly && memoryPool->growthDeferred());
    }

    ProcessorType type{0};
    /// Runners skip a bypassed processor; owners set it from the slot's `isActive`.
    bool bypassed{false};
    /// Built with its metadata: the processor describes a slot. It may be built on the
    /// serialization thread while the audio thread uses the pool, so it never takes pool blocks
    /// (its effect stays silent), and it passes its reservations on only while audio is not
    /// running (the pool's growth is not deferred); otherwise it leaves the pool alone and keeps
    /// them in the two queues below, where the slot code finds them.
    bool describesOnly{false};
    std::array<std::uint64_t, reservationSlots> preReservePoolSizes{};
    std::array<std::uint64_t, reservationSlots> preReserveSingleBlockSizes{};
    const double* tempoSource{nullptr};
    ProcessorMemoryPool* memoryPool{nullptr};
    float* floatValues{nullptr}; // 9 values, owned by the caller
    int32_t* intValues{nullptr}; // 5 values, owned by the caller
    const bool* deactivatedFlags{nullptr};
    const bool* temposyncFlag{nullptr};
    int32_t floatParamCount{0};
    std::array<ParamMetaData, maxProcessorFloatParams> floatParamMetadata{};
    int32_t intParamCount{0};
    std::array<ParamMetaData, maxProcessorIntParams> intParamMetadata{};
};

/// Builds a processor of `type` into `buffer` and returns it; null for types 0, 4 and 17 (and
/// numbers outside the registry). `engine` provides the shared services some types take (it may
/// be null while no engine exists); `pool` may be null. `floats` (9) and `ints` (5) are the
/// arrays the processor reads for its whole life; `storage` must stay where it is as long. The
/// oversampled variant runs 32-sample blocks at twice the owner's rate.
Processor* constructProcessorInPlace(ProcessorType type, engine::Engine* engine,
                                     ProcessorMemoryPool* pool, ProcessorBuffer& buffer,
                                     std::size_t bufferSize, ProcessorStorage& storage,
                                     float* floats, int32_t* ints, bool oversampled,
                                     bool buildMetadata);
/// Ends a processor built by `constructProcessorInPlace`; null does nothing.
void destroyProcessorInPlace(Processor* processor) noexcept;

// ---- test support: replacing the built-in class of a type ---------------------------------

struct ProcessorFactoryArgs
{
    engine::Engine* engine{nullptr};
    ProcessorMemoryPool* pool{nullptr};
    ProcessorStorage* storage{nullptr};
    float* floats{nullptr};
    int32_t* ints{nullptr};
    bool oversampled{false};
    bool buildMetadata{false};
};
using ProcessorFactory = Processor* (*)(void* buffer, const ProcessorFactoryArgs& a);

/// Makes `type` build with `factory` instead of its own class (null restores the class); false
/// for type 0 and numbers outside the registry. For tests that stand in their own processors.
bool setProcessorFactory(ProcessorType type, ProcessorFactory factory) noexcept;

/// Makes type number `type` build a T, constructed from the factory arguments.
template <typename T> bool registerProcessorType(ProcessorType type) noexcept
{
    static_assert(sizeof(T) <= processorBufferSize, "processor does not fit the buffer");
    static_assert(alignof(T) <= processorBufferAlign, "processor alignment exceeds the buffer's");
    return setProcessorFactory(
        type, [](void* b, const ProcessorFactoryArgs& a) -> Processor* { return new (b) T(a); });
}
} // namespace klvn::dsp::processor
