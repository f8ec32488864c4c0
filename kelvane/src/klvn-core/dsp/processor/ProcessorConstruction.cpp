// The two constructor tables (plain and oversampled) behind `constructProcessorInPlace`, and the
// test hook that stands another class in for a type.
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorStorage.h"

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
#define KLVN_TABLE_ENTRY(Name, Type)                                                               \
    t.plain[Type] = &buildInPlace<Name>;                                                           \
    t.oversampled[Type] = &buildInPlace<OS##Name>;                                                 \
    t.filled[Type] = true;
    KLVN_TABLE_ENTRY(CytomicSVF, 1)
    KLVN_TABLE_ENTRY(CytomicSVFCascade, 2)
    KLVN_TABLE_ENTRY(StaticPhaser, 3)
    KLVN_TABLE_ENTRY(DorvelClassicFilter, 5)
    KLVN_TABLE_ENTRY(K35Filter, 6)
    KLVN_TABLE_ENTRY(DiodeLadderFilter, 7)
    KLVN_TABLE_ENTRY(TripoleFilter, 8)
    KLVN_TABLE_ENTRY(OBX4PFilter, 9)
    KLVN_TABLE_ENTRY(OBXpanderFilter, 10)
    KLVN_TABLE_ENTRY(CutoffWarpFilter, 11)
    KLVN_TABLE_ENTRY(ResWarpFilter, 12)
    KLVN_TABLE_ENTRY(VintageLadder, 13)
    KLVN_TABLE_ENTRY(SNHFilter, 14)
    KLVN_TABLE_ENTRY(CombFilter, 15)
    KLVN_TABLE_ENTRY(UtilityFilters, 16)
    KLVN_TABLE_ENTRY(Tremolo, 18)
    KLVN_TABLE_ENTRY(Phaser, 19)
    KLVN_TABLE_ENTRY(ShepardPhaser, 20)
    KLVN_TABLE_ENTRY(Chorus, 21)
    KLVN_TABLE_ENTRY(Flanger, 22)
    KLVN_TABLE_ENTRY(VolPan, 23)
    KLVN_TABLE_ENTRY(StereoTool, 24)
    KLVN_TABLE_ENTRY(GainMatrix, 25)
    KLVN_TABLE_ENTRY(Compressor, 26)
    KLVN_TABLE_ENTRY(AutoWah, 27)
    KLVN_TABLE_ENTRY(StringResonator, 28)
    KLVN_TABLE_ENTRY(ThreeOpPhaseMod, 29)
    KLVN_TABLE_ENTRY(TetradResonator, 30)
    KLVN_TABLE_ENTRY(EQ3Band, 31)
    KLVN_TABLE_ENTRY(EQGraphic6Band, 32)
    KLVN_TABLE_ENTRY(MorphEQ, 33)
    KLVN_TABLE_ENTRY(TiltEQ, 34)
    KLVN_TABLE_ENTRY(BitCrusher, 35)
    KLVN_TABLE_ENTRY(Slewer, 36)
    KLVN_TABLE_ENTRY(MicroGate, 37)
    KLVN_TABLE_ENTRY(RingMod, 38)
    KLVN_TABLE_ENTRY(WaveShaper, 39)
    KLVN_TABLE_ENTRY(FreqShiftMod, 40)
    KLVN_TABLE_ENTRY(Widener, 41)
    KLVN_TABLE_ENTRY(ShortDelay, 42)
    KLVN_TABLE_ENTRY(FMFilter, 43)
    KLVN_TABLE_ENTRY(NoiseAM, 44)
    KLVN_TABLE_ENTRY(PhaseMod, 45)
    KLVN_TABLE_ENTRY(LiftedReverb1, 46)
    KLVN_TABLE_ENTRY(LiftedReverb2, 47)
    KLVN_TABLE_ENTRY(LiftedDelay, 48)
    KLVN_TABLE_ENTRY(TreeMonster, 49)
    KLVN_TABLE_ENTRY(EllipticBlepWaveforms, 50)
    KLVN_TABLE_ENTRY(SinePlus, 51)
    KLVN_TABLE_ENTRY(GenTiltNoise, 52)
    KLVN_TABLE_ENTRY(GenCorrelatedNoise, 53)
#undef KLVN_TABLE_ENTRY
    return t;
}();

// Every implemented type has both variants; type 0 and the placeholders have none.
constexpr bool tablesMatchTheRegistry = []
{
    for (int t = 0; t < processorTypeCount; ++t)
    {
        const bool expected = t != 0 && t != 4 && t != 17;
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
