/*
 * Maps a group processor's pitch choice to its name and back through one table, where the index of
 * a name is its number; whatever the table does not hold becomes "prio", so neither direction can
 * fail.
 */
#include "dsp/processor/processor.h"

#include <array>

namespace klvn::dsp::processor
{
namespace
{
constexpr std::array<std::string_view, 5> pitchNames{"const", "prio", "lat", "hi", "lo"};
constexpr int32_t priorityPitch{1};
} // namespace

std::string_view ProcessorStorage::toStringGroupProcessorPitch(int32_t pitch) noexcept
{
    if (pitch < 0 || static_cast<std::size_t>(pitch) >= pitchNames.size())
        return pitchNames[priorityPitch];
    return pitchNames[static_cast<std::size_t>(pitch)];
}

int32_t ProcessorStorage::fromStringGroupProcessorPitch(std::string_view name) noexcept
{
    for (std::size_t i = 0; i < pitchNames.size(); ++i)
        if (pitchNames[i] == name)
            return static_cast<int32_t>(i);
    return priorityPitch;
}
} // namespace klvn::dsp::processor
