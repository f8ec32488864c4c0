// Stream names of the zone's variant enumerations (declared in engine/zone.h).
#include <array>
#include <string_view>

#include "engine/zone.h"

namespace klvn::engine
{
namespace
{
constexpr std::array<std::string_view, 2> playModeNames{"normal", "onrelease"};
constexpr std::array<std::string_view, 3> loopModeNames{"during_voice", "while_gated", "for_count"};
constexpr std::array<std::string_view, 2> loopDirectionNames{"forward", "alternate"};
constexpr std::array<std::string_view, 5> variantPlaybackModeNames{"frr", "truerand", "truenorep",
                                                                   "randcyc", "unison"};

template <std::size_t N, typename I>
std::string_view nameOf(const std::array<std::string_view, N>& names, I value) noexcept
{
    if (value < 0 || static_cast<std::size_t>(value) >= N)
        return names[0];
    return names[static_cast<std::size_t>(value)];
}

template <typename I, std::size_t N>
I valueOf(const std::array<std::string_view, N>& names, std::string_view name) noexcept
{
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name)
            return static_cast<I>(i);
    return I{0};
}
} // namespace

std::string_view Zone::toStringPlayMode(int32_t mode) noexcept
{
    return nameOf(playModeNames, mode);
}
int32_t Zone::fromStringPlayMode(std::string_view name) noexcept
{
    return valueOf<int32_t>(playModeNames, name);
}
std::string_view Zone::toStringLoopMode(int32_t mode) noexcept
{
    return nameOf(loopModeNames, mode);
}
int32_t Zone::fromStringLoopMode(std::string_view name) noexcept
{
    return valueOf<int32_t>(loopModeNames, name);
}
std::string_view Zone::toStringLoopDirection(int32_t direction) noexcept
{
    return nameOf(loopDirectionNames, direction);
}
int32_t Zone::fromStringLoopDirection(std::string_view name) noexcept
{
    return valueOf<int32_t>(loopDirectionNames, name);
}
std::string_view Zone::toStringVariantPlaybackMode(int16_t mode) noexcept
{
    return nameOf(variantPlaybackModeNames, mode);
}
int16_t Zone::fromStringVariantPlaybackMode(std::string_view name) noexcept
{
    return valueOf<int16_t>(variantPlaybackModeNames, name);
}
} // namespace klvn::engine
