/*
 * Converts aux tap points to and from their stream names and brings a bus record into the range
 * the mixer can run. Both name functions share one table and fall back to post_vca.
 */
#include "json_records/BusSendStorage.h"

#include <array>
#include <cmath>

#include "utils/NameTable.h"

namespace klvn::engine
{
namespace
{
// The order must follow the values of AuxLocation: index 0 is pre_fx, 2 is post_vca.
constexpr std::array<std::string_view, 3> auxLocationNames{"pre_fx", "post_fx_pre_vca", "post_vca"};
}

std::string_view BusSendStorage::toStringAuxLocation(AuxLocation location) noexcept
{
    return utils::nameInTable(auxLocationNames, location, auxLocationNames[2]);
}

BusSendStorage::AuxLocation BusSendStorage::fromStringAuxLocation(std::string_view name) noexcept
{
    return utils::valueInTable(auxLocationNames, name, post_vca);
}

void BusSendStorage::limitToValidValues() noexcept
{
    // Plug-in outputs are 1..20; anything past them plays through the main bus.
    if (pluginOutputBus > 20)
        pluginOutputBus = 0;
    for (auto& location : auxLocation)
        if (location != pre_fx && location != post_fx_pre_vca && location != post_vca)
            location = post_vca;
    for (auto& l : sendLevels)
        if (!std::isfinite(l))
            l = 0.f;
    if (!std::isfinite(level))
        level = 1.f;
    if (!std::isfinite(pan))
        pan = 0.f;
    // Comes last: a NaN send level differs from zero and would set the flag.
    recomputeHasSends();
}
} // namespace klvn::engine
