/*
 * Maps a group slot's pitch choice to its stream name and back through one table whose positions
 * are the enum's numbers, so reordering the table would change what already stored names mean.
 */
#include "protocol/ProcessorStorage.h"
#include "utils/NameTable.h"

#include <array>

namespace klvn::dsp::processor
{
namespace
{
constexpr std::array<std::string_view, 5> pitchNames{"const", "prio", "lat", "hi", "lo"};
constexpr int32_t priorityPitch{ProcessorStorage::priorityNotePitch};
} // namespace

std::string_view ProcessorStorage::toStringGroupProcessorPitch(int32_t pitch) noexcept
{
    return utils::nameInTable(pitchNames, pitch, pitchNames[priorityPitch]);
}

int32_t ProcessorStorage::fromStringGroupProcessorPitch(std::string_view name) noexcept
{
    return utils::valueInTable(pitchNames, name, priorityPitch);
}
} // namespace klvn::dsp::processor
