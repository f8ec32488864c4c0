// The stored names of the engine's runtime settings, and the stop of all its sounds. The
// structure edits, the clipboard's copies and pastes and the sample loading are classes of the
// area above the engine (structure_edits/).
#include <array>
#include <string>

#include <fmt/format.h>

#include "engine/Engine.h"
#include "utils/NameTable.h"
#include "engine/EngineVoices.h"

namespace klvn::engine
{
namespace
{
constexpr std::array<std::string_view, 4> tuningModeNames{"12t", "mts", "mtsno", "sclkbm"};
constexpr std::array<std::string_view, 2> resolutionNames{"k", "tp"};
constexpr std::array<std::string_view, 3> omniNames{"omni", "mpe", "choct"};

using utils::nameInTable;
using utils::valueInTable;

} // namespace

std::string_view Engine::toStringTuningMode(TuningMode mode) noexcept
{
    return nameInTable(tuningModeNames, mode, "err");
}
std::string_view Engine::toStringTuningZoneResolution(TuningZoneResolution resolution) noexcept
{
    return nameInTable(resolutionNames, resolution, "err");
}
std::string_view Engine::toStringOmniFlavor(OmniFlavor flavor) noexcept
{
    return nameInTable(omniNames, flavor, "wtf");
}
Engine::TuningMode Engine::fromStringTuningMode(std::string_view name) noexcept
{
    return static_cast<TuningMode>(
        valueInTable<std::int32_t>(tuningModeNames, name, MTS_CONTINUOUS));
}
Engine::TuningZoneResolution Engine::fromStringTuningZoneResolution(std::string_view name) noexcept
{
    return static_cast<TuningZoneResolution>(
        valueInTable<std::int32_t>(resolutionNames, name, TUNED_PITCH));
}
Engine::OmniFlavor Engine::fromStringOmniFlavor(std::string_view name) noexcept
{
    return static_cast<OmniFlavor>(valueInTable<std::int32_t>(omniNames, name, OMNI));
}

void Engine::stopSounds(bool immediately) noexcept
{
    if (immediately)
        playback->manager.fadeOutAllVoices();
    else
        playback->manager.releaseAllVoices();
}
} // namespace klvn::engine
