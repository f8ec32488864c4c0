/*
 * klvn::dsp::processor::Processor: the interface of one processor instance, and its
 * construction in a caller's buffer.
 *
 * Processors are built in place: voices in their own slot memory, the engine in a temporary
 * 20,480-byte buffer when it needs to know what a type offers (defaults, parameter descriptions,
 * keytrack support, streaming version). A type is made constructible by registering its factory
 * with `registerProcessorType<T>`, which checks at compile time that T fits the buffer.
 *
 * Threads: the factory table is written by registration (serialization side, before use) and
 * read with atomic loads, so looking a type up never locks.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

#include "dsp/processor/ProcessorRegistry.h"

namespace klvn::engine
{
class MemoryPool;
}

namespace klvn::dsp::processor
{
struct ProcessorControlDescription;
struct ProcessorStorage;

/// Size and alignment of a buffer that any processor type can be built in.
inline constexpr std::size_t processorBufferSize{20480};
inline constexpr std::size_t processorBufferAlign{64};
struct alignas(processorBufferAlign) ProcessorBuffer
{
    std::array<std::byte, processorBufferSize> bytes;
};

/// What a processor is built with. `pool` may be null (no engine yet).
struct ProcessorConstruction
{
    engine::MemoryPool* pool{nullptr};
    ProcessorStorage* storage{nullptr};
    float* floatParams{nullptr}; // nine values the processor reads and may rewrite
    int32_t* intParams{nullptr}; // five values
    bool initialise{true};
};

class Processor
{
  public:
    explicit Processor(const ProcessorConstruction& c) noexcept
        : pool(c.pool), storage(c.storage), floatParams(c.floatParams), intParams(c.intParams)
    {
    }
    virtual ~Processor() = default;
    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;

    double sampleRate{0.0};
    double sampleRateInv{0.0};
    virtual void onSampleRateChanged() {}
    /// Ready to run at the current sample rate.
    virtual void init() {}

    virtual bool defaultKeytrack() const { return false; }
    virtual void setKeytrack(bool on) { keytracked = on; }
    /// Writes the type's default values into the float and integer arrays.
    virtual void resetParametersToDefault() {}
    /// The optional second set-up step, and whether this processor wants it.
    virtual bool wantsSecondSetup() const { return false; }
    virtual void runSecondSetup() {}
    virtual void rebuildParameterMetadata() {}
    /// Fills `into` with the type's names, supports and parameter descriptions.
    virtual void fillDescription(ProcessorControlDescription& into) const = 0;
    virtual int16_t streamingVersion() const = 0;
    /// Integer parameter `index` changed from `oldValue`; may adjust `floats` (nine values).
    virtual void onIntParamChanged(int32_t index, int32_t oldValue, float* floats)
    {
        (void)index;
        (void)oldValue;
        (void)floats;
    }

  protected:
    engine::MemoryPool* pool;
    ProcessorStorage* storage;
    float* floatParams;
    int32_t* intParams;
    bool keytracked{false};
};

using ProcessorFactory = Processor* (*)(void* buffer, const ProcessorConstruction& c);

/// Builds the plain (not oversampled) processor of `type` in `buffer`; null for type 0, for a
/// type without a registered implementation and for a number outside the registry.
Processor* constructProcessorInPlace(ProcessorType type, ProcessorBuffer& buffer,
                                     const ProcessorConstruction& c) noexcept;
/// Ends a processor built by `constructProcessorInPlace`; null does nothing.
void destroyProcessorInPlace(Processor* processor) noexcept;

/// Sets the factory of `type` (null removes it); false for type 0 and numbers outside the
/// registry.
bool setProcessorFactory(ProcessorType type, ProcessorFactory factory) noexcept;

/// Makes type number `type` build a T.
template <typename T> bool registerProcessorType(ProcessorType type) noexcept
{
    static_assert(sizeof(T) <= processorBufferSize, "processor does not fit the buffer");
    static_assert(alignof(T) <= processorBufferAlign, "processor alignment exceeds the buffer's");
    return setProcessorFactory(
        type, [](void* b, const ProcessorConstruction& c) -> Processor* { return new (b) T(c); });
}
} // namespace klvn::dsp::processor
