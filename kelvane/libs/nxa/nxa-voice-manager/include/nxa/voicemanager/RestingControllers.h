#pragma once

#include <cstddef>
#include <cstdint>

namespace nxa::voicemanager
{
/// A MIDI 1.0 controller's value on a channel before any message sets it: pan (controller 10)
/// at its centre, 64, as MIDI players start it, and every other controller at 0.
constexpr std::int16_t restingControllerValue(std::size_t controller) noexcept
{
    return controller == 10 ? 64 : 0;
}
} // namespace nxa::voicemanager
