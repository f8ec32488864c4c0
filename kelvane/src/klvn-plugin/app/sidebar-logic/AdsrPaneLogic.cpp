/*
 * Turns an envelope pane's state (zone or group, pane index, tab, gate mode) into titles, a
 * storage key and menu items, and packs edits of one envelope into messages for the engine. The
 * functions share no state: what they need comes in as arguments, and the send functions hand
 * their message to the EditorSends they are given. Gate mode items carry the mode as their id, so
 * a caller can tell them from the group's own toggle by that number.
 */
#include "sidebar-logic/AdsrPaneLogic.h"

#include <array>
#include <tuple>

#include <fmt/format.h>
#include <tao/json/value.hpp>

#include "json_records/ModulatorStorageJson.h"

#include "editor-responses/EditorSends.h"

namespace klvn::ui::app::edit_screen
{
namespace
{
// Indexed by gate mode. adsrPaneTitle tests for 0 to 3 before reading, so that bound has to change
// along with the table.
constexpr std::array<const char*, 4> gateModeTitles{"AMP EG", "AMP EG (SemiGated)",
                                                    "AMP EG (OneShot)", "AMP EG (SampleGated)"};
constexpr std::array<const char*, 4> gateModeItems{"Gated (DAHDSR)", "No Sustain", "Oneshot",
                                                   "Sample Gated"};
} // namespace

std::string adsrPaneTitle(int paneIndex, bool forZone, std::int32_t gateMode,
                          const std::string& current)
{
    if (paneIndex != 0 || !forZone || gateMode < 0 || gateMode > 3)
        return current;
    return gateModeTitles[static_cast<std::size_t>(gateMode)];
}

std::string sustainLabel(std::int32_t gateMode)
{
    return gateMode == 1 || gateMode == 2 ? "B" : "S";
}

std::string envelopeTabKey(bool forZone)
{
    return forZone ? "multi.zone.eg" : "multi.group.eg";
}

std::vector<MenuItem<std::int32_t>> envelopeMenu(int paneIndex, bool forZone, int tab,
                                                 const AdsrStorage& s)
{
    using Item = MenuItem<std::int32_t>;
    std::vector<Item> m;
    std::string title;
    // Labels count from one while tab 0 stands for envelope 1, hence tab + 2: tab 2 on a zone
    // reads "EG 4".
    if (forZone)
        title = paneIndex == 0 ? std::string{"Amp EG"} : fmt::format("EG {}", tab + 2);
    else
        title = fmt::format("Group EG {}", paneIndex == 0 ? 1 : tab + 2);
    m.push_back(Item::sectionHeader(title));
    m.push_back(Item::separator());
    const auto mode = static_cast<std::int32_t>(s.gateMode);
    // Groups stop before mode 3, so a group that stores mode 3 gets a menu with no gate mode
    // marked as current.
    for (std::int32_t g = 0; g < (forZone ? 4 : 3); ++g)
        m.push_back(Item::item(gateModeItems[static_cast<std::size_t>(g)], g, g == mode));
    if (!forZone)
    {
        m.push_back(Item::separator());
        m.push_back(Item::item("Gate on Voice Sounding", groupGateMenuId, s.groupGate));
    }
    return m;
}

void sendEnvelopeFloat(EditorSends& sends, bool forZone, int envelope, std::int64_t position,
                       float value)
{
    // The envelope must be zero or more, because the unsigned cast would wrap a negative one to a
    // huge index.
    sends.send(ClientToEngineMessageId::UpdateZoneOrGroupEGFloatValue,
               std::make_tuple(forZone, static_cast<std::uint64_t>(envelope), position, value));
}

void sendEnvelopeBool(EditorSends& sends, bool forZone, int envelope, std::int64_t position,
                      bool value)
{
    sends.send(ClientToEngineMessageId::UpdateZoneOrGroupEGBoolValue,
               std::make_tuple(forZone, static_cast<std::uint64_t>(envelope), position, value));
}

void sendFullEnvelope(EditorSends& sends, bool forZone, int envelope, const AdsrStorage& s)
{
    tao::json::value record = tao::json::empty_object;
    json::adsrStorageToJson(record, s);
    sends.send(ClientToEngineMessageId::DoFullAdsrStorageUpdateForGroupsOrZones,
               tao::json::value::array({forZone, static_cast<std::int64_t>(envelope), record}));
}

void sendEnvelopeBeginEdit(EditorSends& sends, bool forZone, int envelope)
{
    sends.send(ClientToEngineMessageId::BeginEdit,
               std::make_tuple(std::int32_t{4}, forZone, std::int32_t{envelope}));
}
} // namespace klvn::ui::app::edit_screen
