// Stream names of the zone's variant enumerations (declared in engine/Zone.h).
#include <array>
#include <string_view>

#include "engine/Zone.h"
#include "utils/NameTable.h"

namespace klvn::engine
{
namespace
{
// An entry's index is the value held in the zone and its text is what streams carry, so entries
// may be appended, but reordering or renaming them changes how stored patches read.
constexpr std::array<std::string_view, 2> playModeNames{"normal", "onrelease"};
constexpr std::array<std::string_view, 3> loopModeNames{"during_voice", "while_gated", "for_count"};
constexpr std::array<std::string_view, 2> loopDirectionNames{"forward", "alternate"};
constexpr std::array<std::string_view, 5> variantPlaybackModeNames{"frr", "truerand", "truenorep",
                                                                   "randcyc", "unison"};

} // namespace

std::string_view Zone::toStringPlayMode(int32_t mode) noexcept
{
    // A value outside the table gets the name of entry 0, so what is written can be read back; the
    // other toString functions do likewise.
    return utils::nameInTable(playModeNames, mode, playModeNames[0]);
}
int32_t Zone::fromStringPlayMode(std::string_view name) noexcept
{
    return utils::valueInTable(playModeNames, name, int32_t{0});
}
std::string_view Zone::toStringLoopMode(int32_t mode) noexcept
{
    return utils::nameInTable(loopModeNames, mode, loopModeNames[0]);
}
int32_t Zone::fromStringLoopMode(std::string_view name) noexcept
{
    // For example, for_count gives 2, and an unknown name gives 0, which is during_voice.
    return utils::valueInTable(loopModeNames, name, int32_t{0});
}
std::string_view Zone::toStringLoopDirection(int32_t direction) noexcept
{
    return utils::nameInTable(loopDirectionNames, direction, loopDirectionNames[0]);
}
int32_t Zone::fromStringLoopDirection(std::string_view name) noexcept
{
    return utils::valueInTable(loopDirectionNames, name, int32_t{0});
}
std::string_view Zone::toStringVariantPlaybackMode(int16_t mode) noexcept
{
    return utils::nameInTable(variantPlaybackModeNames, mode, variantPlaybackModeNames[0]);
}
int16_t Zone::fromStringVariantPlaybackMode(std::string_view name) noexcept
{
    // The fallback is an int16_t, unlike the int32_t of the others, to match the type this mode is
    // held in.
    return utils::valueInTable(variantPlaybackModeNames, name, int16_t{0});
}
} // namespace klvn::engine
