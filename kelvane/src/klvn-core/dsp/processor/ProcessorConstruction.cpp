// The two constructor tables (plain and oversampled) behind `constructProcessorInPlace`, and the
// test hook that stands another class in for a type.
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorStorage.h"
#include "dsp/processor/ProcessorTypeList.h"

#include <atomic>
#include <cstring>

namespace klvn::dsp::processor
{
namespace
{
using InPlaceConstructor = Processor* (*)(engine::Engine*, void*, ProcessorMemoryPool*,
                                          ProcessorStorage&, float*, int32_t*, bool);

template <typename T>
Processor* buildInPlace(engine::Engine* engine, void* buffer, ProcessorMemoryPool* pool,
                        ProcessorStorage& storage, float* floats, int32_t* ints, bool buildMetadata)
{
    static_assert(sizeof(T) <= processorBufferSize, "processor does not fit the slot buffer");
    static_assert(alignof(T) <= processorBufferAlign, "processor alignment exceeds the buffer's");
    // Every class starts from cleared memory, whatever the buffer held before.
    std::memset(buffer, 0, sizeof(T));
    return new (buffer) T(engine, pool, storage, floats, ints, buildMetadata);
}

struct ConstructorTables
{
    std::array<InPlaceConstructor, processorTypeCount> plain{};
    std::array<InPlaceConstructor, processorTypeCount> oversampled{};
    // Which types have both entries. The check below reads these flags, not the pointers:
    // with sanitizers gcc does not fold a function's address against null at compile time.
    std::array<bool, processorTypeCount> filled{};
};

constexpr ConstructorTables constructorTables = []
{
    using namespace procimpl;
    ConstructorTables t{};
#define KLVN_CONSTRUCTORS(number, Class, ...)                                                      \
    t.plain[number] = &buildInPlace<Class>;                                                        \
    t.oversampled[number] = &buildInPlace<OS##Class>;                                              \
    t.filled[number] = true;
#define KLVN_NO_CONSTRUCTORS(number)
    KLVN_PROCESSOR_TYPES(KLVN_CONSTRUCTORS, KLVN_NO_CONSTRUCTORS)
#undef KLVN_CONSTRUCTORS
#undef KLVN_NO_CONSTRUCTORS
    return t;
}();

// Every implemented type has both variants; type 0 and the placeholders have none.
constexpr bool tablesMatchTheRegistry = []
{
    for (int t = 0; t < processorTypeCount; ++t)
    {
        const bool expected = t != 0 && !isProcessorPlaceholder(t);
        if (constructorTables.filled[t] != expected)
            return false;
    }
    return true;
}();
static_assert(tablesMatchTheRegistry);

std::array<std::atomic<ProcessorFactory>, processorTypeCount>& standIns() noexcept
{
    static std::array<std::atomic<ProcessorFactory>, processorTypeCount> table{};
    return table;
}
} // namespace

Processor* constructProcessorInPlace(ProcessorType type, engine::Engine* engine,
                                     ProcessorMemoryPool* pool, ProcessorBuffer& buffer,
                                     std::size_t bufferSize, ProcessorStorage& storage,
                                     float* floats, int32_t* ints, bool oversampled,
                                     bool buildMetadata)
{
    (void)bufferSize; // every class fits a slot buffer, checked when the tables are built
    if (type <= 0 || type >= processorTypeCount || !isProcessorImplemented(type))
        return nullptr;
    const auto index = static_cast<std::size_t>(type);
    if (const auto standIn = standIns()[index].load(std::memory_order_acquire))
        return standIn(buffer.bytes.data(),
                       {engine, pool, &storage, floats, ints, oversampled, buildMetadata});
    const auto build =
        oversampled ? constructorTables.oversampled[index] : constructorTables.plain[index];
    return build(engine, buffer.bytes.data(), pool, storage, floats, ints, buildMetadata);
}

bool setProcessorFactory(ProcessorType type, ProcessorFactory factory) noexcept
{
    if (type <= 0 || type >= processorTypeCount)
        return false;
    standIns()[static_cast<std::size_t>(type)].store(factory, std::memory_order_release);
    return true;
}
} // namespace klvn::dsp::processor
