// Member table of the processor slot storage.

#include <array>

#include "dsp/processor/ProcessorStorage.h"
#include "utils/MemberMetadataTable.h"

namespace klvn
{
using namespace member_metadata_detail;
using dsp::processor::ProcessorStorage;

namespace
{
const MemberMetaDataWarmupRegistration<ProcessorStorage> processorWarmup;

ParamMetaData mixRecord()
{
    return ParamMetaData().asPercent().withName("Mix");
}
} // namespace

template <>
const ParamMetaData& memberMetaData<ProcessorStorage>(const ProcessorStorage& record,
                                                      uint64_t position, bool keepDefault)
{
    using R = ProcessorStorage;
    static const auto table = Table::forRecord<R>({
        row(offsetof(R, mix), mixRecord()),
        row(offsetof(R, outputLevel),
            ParamMetaData().asDecibelFromAmplitude(18).withName("Output")),
    });
    // One Mix record per processor type, its default the type's default mix, built with the
    // table. Handing out a prebuilt record keeps the answer fixed for every caller: a single
    // record rewritten per call would race between the threads that ask.
    static const auto mixByType = []
    {
        std::array<ParamMetaData, dsp::processor::processorTypeCount> m;
        for (int t = 0; t < dsp::processor::processorTypeCount; ++t)
            m[t] = withDefault(mixRecord(), dsp::processor::getProcessorDefaultMix(t));
        return m;
    }();

    const auto& found = table.lookup(position);
    if (position == offsetof(R, mix) && !keepDefault && record.type >= 0 &&
        record.type < dsp::processor::processorTypeCount)
        return mixByType[static_cast<std::size_t>(record.type)];
    return found;
}

template <> std::span<const RecordMember> recordMembers<ProcessorStorage>()
{
    using R = ProcessorStorage;
    using dsp::processor::maxProcessorFloatParams;
    using dsp::processor::maxProcessorIntParams;
    static constexpr auto members = []
    {
        std::array<RecordMember, 4 + maxProcessorFloatParams * 2 + maxProcessorIntParams + 5> m{};
        std::size_t i = 0;
        m[i++] = int32Member(offsetof(R, pitchControl), 0, 4);
        // The type changes only through setting the slot's type, which rebuilds the processor.
        m[i++] = int32Member(offsetof(R, type), 0, dsp::processor::processorTypeCount - 1, false);
        m[i++] = floatMember(offsetof(R, mix));
        m[i++] = floatMember(offsetof(R, outputLevel));
        for (int p = 0; p < maxProcessorFloatParams; ++p)
            m[i++] = floatMember(offsetof(R, floatParams) + sizeof(float) * p);
        for (int p = 0; p < maxProcessorFloatParams; ++p)
            m[i++] = boolMember(offsetof(R, deactivated) + sizeof(bool) * p);
        for (int p = 0; p < maxProcessorIntParams; ++p)
            m[i++] = int32Member(offsetof(R, intParams) + sizeof(int32_t) * p, int32Min, int32Max);
        m[i++] = boolMember(offsetof(R, isActive));
        m[i++] = boolMember(offsetof(R, isKeytracked));
        m[i++] = boolMember(offsetof(R, isTemposynced));
        m[i++] = int16Member(offsetof(R, streamingVersion), -1, int16Max, false);
        m[i++] = boolMember(offsetof(R, procTypeConsistent));
        return m;
    }();
    return members;
}
} // namespace klvn
