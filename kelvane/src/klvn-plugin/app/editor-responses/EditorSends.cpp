/*
 * Turns the editor's requests into client messages, all through the `send` template of the class.
 * Flavour, part and tuning numbers are checked before they index a table, and a bad one sends
 * nothing. Enumerations travel as an object {"e": name}. Only the tab selection also writes to the
 * editor's copies, and it does so before it sends.
 */
#include "editor-responses/EditorSends.h"

#include <tao/json/value.hpp>

namespace klvn::ui::app
{
void EditorSends::doSelectionAction(const SelectionAction& action)
{
    // Wrapped in a list of one because the message carries a list, as in `doMultiSelectionAction`.
    send(ClientToEngineMessageId::ApplySelectionActions, std::vector<SelectionAction>{action});
}

void EditorSends::doMultiSelectionAction(const std::vector<SelectionAction>& actions)
{
    send(ClientToEngineMessageId::ApplySelectionActions, tao::json::value(actions));
}

void EditorSends::setTabSelection(EngineCopies& copies, const std::string& key,
                                  const std::string& value)
{
    copies.tabSelection[key] = value;
    send(ClientToEngineMessageId::UpdateOtherTabSelection, std::make_pair(key, value));
}

void EditorSends::playNote(std::int32_t key, float velocity, bool on)
{
    send(ClientToEngineMessageId::ProcessMidiFromGui, std::make_tuple(key, velocity, on));
}

void EditorSends::applyOmniFlavor(std::int32_t flavour)
{
    static constexpr const char* names[] = {"omni", "mpe", "choct"};
    if (flavour < 0 || flavour > 2)
        return;
    send(ClientToEngineMessageId::ApplyOmniFlavor, tao::json::value{{"e", names[flavour]}});
}

bool EditorSends::updatePartFullConfig(const EngineCopies& copies, std::int16_t part)
{
    if (part < 0 || part >= numParts)
        return false;
    const auto p = static_cast<std::size_t>(part);
    if (!copies.partConfigurationReceived[p])
        return false;
    send(ClientToEngineMessageId::UpdatePartFullConfig,
         tao::json::value::array({part, copies.partConfigurations[p].value}));
    return true;
}

void EditorSends::applyTuningStatus(std::int32_t mode, std::int32_t resolution)
{
    // Both numbers are checked together, so one bad number holds back the whole message.
    if (mode < 0 || mode >= static_cast<std::int32_t>(tuningModeNames.size()) || resolution < 0 ||
        resolution >= static_cast<std::int32_t>(tuningResolutionNames.size()))
        return;
    send(ClientToEngineMessageId::ApplyTuningStatus,
         tao::json::value::array({tao::json::value{{"e", tuningModeNames[mode]}},
                                  tao::json::value{{"e", tuningResolutionNames[resolution]}}}));
}

std::string mainScreenValue(std::int32_t screen)
{
    // `receiveTabSelections` maps the same three names back to 0, 1 and 2, so the two lists must
    // agree.
    switch (screen)
    {
    case 0:
        return "play";
    case 1:
        return "multi";
    case 2:
        return "mixer";
    default:
        return {};
    }
}
} // namespace klvn::ui::app
