// The stored names of the omni flavour, its setter, and the stop of all its sounds. The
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
constexpr std::array<std::string_view, 3> omniNames{"omni", "mpe", "choct"};

using utils::nameInTable;
using utils::valueInTable;

} // namespace

std::string_view EngineSettings::toStringOmniFlavor(OmniFlavor flavor) noexcept
{
    return nameInTable(omniNames, flavor, "wtf");
}
EngineSettings::OmniFlavor EngineSettings::fromStringOmniFlavor(std::string_view name) noexcept
{
    return static_cast<OmniFlavor>(valueInTable<std::int32_t>(omniNames, name, OMNI));
}

void Engine::setOmniFlavor(OmniFlavor flavor)
{
    runtimeConfig.omniFlavor = flavor;
    onPartConfigurationUpdated();
}

void Engine::stopSounds(bool immediately) noexcept
{
    if (immediately)
        playback->manager.fadeOutAllVoices();
    else
        playback->manager.releaseAllVoices();
}
} // namespace klvn::engine
