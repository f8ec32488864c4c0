#include "engine/Group.h"

namespace klvn::engine
{
namespace
{
constexpr bool overlaps(int64_t position, int64_t size, int64_t first, int64_t last) noexcept
{
    return position <= last && position + size - 1 >= first;
}
} // namespace

void Group::initializeModulator(int32_t) noexcept
{
    ++modulatorInitializations;
}

void Group::rebuildModulation() noexcept
{
    ++modulationRebuilds;
}

void Group::onOutputInfoChanged(Group& group, int64_t position, int64_t size) noexcept
{
    // Poly limit flag and count, play mode and note priority decide how the voice manager
    // treats the group's notes; the MIDI channel feeds an object of the group's own.
    if (overlaps(position, size, 27, 31) || overlaps(position, size, 48, 51) ||
        overlaps(position, size, 56, 63))
        ++group.voiceSettingRefreshes;
    if (overlaps(position, size, 40, 41))
        ++group.channelObjectRefreshes;
}
} // namespace klvn::engine
