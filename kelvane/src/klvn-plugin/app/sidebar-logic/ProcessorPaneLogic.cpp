/*
 * Turns the engine's processor type records into a list, then uses that list to decide what a slot
 * may hold and to build the type menu. Requests to the engine are only encoded here: each message
 * function returns a string, and passing it on is left to the caller. Default control placement
 * and the lookups of layout documents, control types and waveshaper groups need no type list.
 * Nothing changes between calls, since the static tables are constant once built.
 */
#include "sidebar-logic/ProcessorPaneLogic.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include <tao/json/value.hpp>

#include "json_records/JsonRules.h"
#include "json_records/ProcessorStorageJson.h"
#include "messaging/ClientSend.h"
#include "protocol/ClientToEngineMessageId.h"
#include "protocol/EngineToClientReaders.h"

namespace klvn::ui::app::edit_screen
{
using messaging::client::ClientToEngineMessageId;

namespace
{
std::string envelope(ClientToEngineMessageId id, tao::json::value payload)
{
    return messaging::client::encodeEnvelope(static_cast<std::int32_t>(id), payload);
}
} // namespace

// One bad record costs only its own entry, because an entry is appended after all its fields have
// been read. The order of the records is kept, and processorTypeMenu depends on it for grouping.
ProcessorTypeList readProcessorTypes(const std::vector<messaging::client::JsonRecord>& records)
{
    ProcessorTypeList list;
    list.reserve(records.size());
    for (const auto& r : records)
    {
        if (!r.value.is_object())
            continue;
        ProcessorTypeEntry e;
        try
        {
            // The id is the one required key. The results of the reads below are ignored, so a
            // record without a name or group still makes an entry.
            if (!json::readIfPresent(r.value, "id", e.id))
                continue;
            json::readTextIfPresent(r.value, "streamingName", e.streamingName);
            json::readTextIfPresent(r.value, "displayName", e.displayName);
            json::readTextIfPresent(r.value, "displayGroup", e.displayGroup);
            json::readBoolIfPresent(r.value, "groupOnly", e.groupOnly);
        }
        catch (const std::exception&)
        {
            continue;
        }
        list.push_back(std::move(e));
    }
    return list;
}

// The result points into the caller's list, so it must not outlive that list or a change to it.
// The first entry wins if an id occurs twice; an unknown id gives null.
const ProcessorTypeEntry* findProcessorType(const ProcessorTypeList& types, std::int32_t id)
{
    for (const auto& t : types)
        if (t.id == id)
            return &t;
    return nullptr;
}

// Type 0 fits every slot without a lookup, even while the list is empty. Any other type must be in
// the list, and a group-only type fits a group but not a zone.
bool typeFitsSlot(const ProcessorTypeList& types, std::int32_t type, bool forZone)
{
    if (type == 0)
        return true;
    const auto* e = findProcessorType(types, type);
    return e && !(forZone && e->groupOnly);
}

// A submenu collects a run of neighbouring entries with the same group, not all entries of that
// name: groups A, A, B, A give the submenus A, B and A. Only the exact text "none" puts an entry
// at the top level.
std::vector<MenuItem<std::int32_t>> processorTypeMenu(const ProcessorTypeList& types, bool forZone)
{
    using Item = MenuItem<std::int32_t>;
    std::vector<Item> menu{Item::sectionHeader("Processors"), Item::separator()}, submenus;
    // Starting at "none" keeps leading ungrouped entries out of a submenu. Any other group name
    // differs from it and pushes a submenu first, so submenus.back() below is never called on an
    // empty list.
    std::string group{"none"};
    for (const auto& t : types)
    {
        // Skipping before the group check means that a group holding only group-only types leaves
        // no empty submenu in a zone's menu.
        if (forZone && t.groupOnly)
            continue;
        if (t.displayGroup != group)
        {
            group = t.displayGroup;
            if (group != "none")
                submenus.push_back(Item::submenu(group, {}));
        }
        auto item = Item::item(t.displayName, t.id);
        if (group == "none")
            menu.push_back(std::move(item));
        else
            submenus.back().children.push_back(std::move(item));
    }
    // Submenus are held back until now so that ungrouped entries stay above them, even those that
    // come late in the list.
    std::move(submenus.begin(), submenus.end(), std::back_inserter(menu));
    return menu;
}

// The payload is positional, here and in the messages below, so the order of the array elements is
// part of the wire format.
std::string setProcessorTypeMessage(bool forZone, std::int32_t slot, std::int32_t type)
{
    return envelope(ClientToEngineMessageId::SetProcessorType,
                    tao::json::value::array({forZone, static_cast<std::int64_t>(slot),
                                             static_cast<std::int64_t>(type)}));
}

std::string copyLeadToAllMessage(bool forZone, std::int32_t slot)
{
    return envelope(ClientToEngineMessageId::CopyZoneOrGroupProcessorLeadToAll,
                    tao::json::value::array({forZone, static_cast<std::int64_t>(slot)}));
}

// Zone or group is told by the message id here, not by a leading flag in the payload. The target
// slot comes before the source slot.
std::string swapProcessorsMessage(bool forZone, std::int32_t target, std::int32_t source, bool copy)
{
    return envelope(forZone ? ClientToEngineMessageId::SwapZoneProcessors
                            : ClientToEngineMessageId::SwapGroupProcessors,
                    tao::json::value::array({static_cast<std::int64_t>(target),
                                             static_cast<std::int64_t>(source), copy}));
}

// Returns no message when the stored type does not fit the destination, for example a group-only
// processor pasted into a zone.
std::optional<std::string> pasteStorageMessage(bool forZone, std::int32_t slot,
                                               const ProcessorStorage& s,
                                               const ProcessorTypeList& types)
{
    if (!typeFitsSlot(types, s.type, forZone))
        return std::nullopt;
    return envelope(ClientToEngineMessageId::SetFullProcessorStorage,
                    tao::json::value::array({forZone, static_cast<std::int64_t>(slot),
                                             json::processorStorageToJson(s)}));
}

// Four cells to a row, sized from the width alone; the height is ignored, so rows may run past the
// area. With w = 200, d is 50 and rowH is 68: float 5 falls in column 1 of row 1, its cell starts
// at x + 50, y + 68, and its knob is 44 square, inset by 3.
DefaultLayoutCells defaultLayoutCells(int x, int y, int w, int, int numFloat, int numInt)
{
    // Clamping comes first because numFloat also sets where the switches start; a negative count
    // becomes 0.
    numFloat = std::clamp(numFloat, 0, maxProcessorFloatParams);
    numInt = std::clamp(numInt, 0, maxProcessorIntParams);
    const int d = static_cast<int>(w * 0.25);
    const int rowH = static_cast<int>(w * 0.25 + 18.0);
    auto cell = [&](int k) { return RectI{x + (k % 4) * d, y + (k / 4) * rowH, 0, 0}; };
    DefaultLayoutCells out;
    for (int i = 0; i < numFloat; ++i)
    {
        const auto c = cell(i);
        // The floor of 6 keeps the side from going negative when the cells are narrower than the
        // two insets of 3.
        const int side = std::max(d, 6) - 6;
        out.floatKnobs.push_back({c.x + 3, c.y + 3, side, side});
        out.floatLabels.push_back({c.x, c.y + d, std::max(d, 0), 18});
    }
    for (int i = 0; i < numInt; ++i)
    {
        // Switches carry on in the cell after the last knob: with 3 floats the first switch takes
        // cell 3, the end of the first row.
        const auto c = cell(numFloat + i);
        out.intSwitches.push_back({c.x, c.y, std::max(d, 0), std::max(d, 0)});
        out.intLabels.push_back({c.x, c.y + d, std::max(d, 0), 18});
    }
    return out;
}

namespace
{
// Types may share a document, as 11 and 12 do. The map is ordered by id, which makes
// typesWithLayoutDocuments ascending.
const std::map<std::int32_t, const char*>& layoutDocuments()
{
    static const std::map<std::int32_t, const char*> docs{
        {1, "filters/fast-svf.json"},
        {2, "filters/fast-svf-24.json"},
        {3, "filters/static-phaser.json"},
        {5, "filters/dorvel-classic.json"},
        {6, "filters/k35.json"},
        {7, "filters/linear-ladder.json"},
        {8, "filters/tripole.json"},
        {9, "filters/obxd-4pole.json"},
        {10, "filters/obxd-Xpander.json"},
        {11, "filters/warp.json"},
        {12, "filters/warp.json"},
        {13, "filters/vintage-ladder.json"},
        {14, "filters/sample-and-hold.json"},
        {15, "resonators/comb-filter.json"},
        {16, "filters/utility-filter.json"},
        {18, "modulation/tremolo.json"},
        {19, "modulation/phaser.json"},
        {20, "modulation/shepard.json"},
        {21, "modulation/chorus.json"},
        {22, "modulation/voice-flanger.json"},
        {23, "utility/volume-and-pan.json"},
        {24, "utility/stereo-tool.json"},
        {25, "utility/gain-matrix.json"},
        {26, "dynamics/compressor.json"},
        {27, "dynamics/autowah.json"},
        {28, "resonators/string-resonator.json"},
        {29, "generators/threeop.json"},
        {30, "resonators/tetrad-resonator.json"},
        {31, "eq/3-band-eq.json"},
        {34, "eq/tilt-eq.json"},
        {35, "distortion/bitcrusher.json"},
        {36, "distortion/slewer.json"},
        {37, "delay/microgate.json"},
        {38, "audio-rate-mod/ring-mod.json"},
        {39, "distortion/waveshaper.json"},
        {40, "audio-rate-mod/freq-shift-mod.json"},
        {41, "utility/widener.json"},
        {42, "delay/simple-delay.json"},
        {43, "audio-rate-mod/fm-filter.json"},
        {44, "audio-rate-mod/noise-am.json"},
        {45, "audio-rate-mod/phase-mod.json"},
        {46, "reverb/lifted-reverb1.json"},
        {47, "reverb/lifted-reverb2.json"},
        {48, "delay/lifted-delay.json"},
        {49, "distortion/treemonster.json"},
        {51, "generators/sineplus.json"},
        {52, "generators/tilt-noise.json"},
        {53, "generators/correlated-noise.json"},
    };
    return docs;
}
} // namespace

// An id outside the table, such as 4 or 17, gives nullopt, so callers need a path for types
// without a document. Only the name is looked up; the document is not opened.
std::optional<std::string> processorLayoutDocument(std::int32_t type)
{
    const auto& docs = layoutDocuments();
    if (const auto it = docs.find(type); it != docs.end())
        return std::string(it->second);
    return std::nullopt;
}

std::vector<std::int32_t> typesWithLayoutDocuments()
{
    std::vector<std::int32_t> out;
    for (const auto& [type, doc] : layoutDocuments())
        out.push_back(type);
    return out;
}

// The match is exact and case-sensitive.
bool isKnownProcessorControlType(const std::string& controlType)
{
    static const std::set<std::string> known{"knob",         "hslider",          "vslider",
                                             "value-edit",   "hamburger-stereo", "waveshaper-menu",
                                             "toggle",       "jog-updown",       "multiswitch",
                                             "integer-knob", "eq-display",       "sine+display",
                                             "label",        "ruled-label",      "line-segment"};
    return known.count(controlType) != 0;
}

// A flat list of (type, group name) pairs in menu order, where neighbours with the same name form
// a group. The order inside a group is not numeric (40 follows 1 in Saturator), so sorting by id
// would break the groups apart. Each id from 0 to 44 appears exactly once, which nothing here
// checks when a type is added.
std::vector<std::pair<std::int32_t, std::string>> waveshaperMenuGroups()
{
    static const auto groups = []
    {
        std::vector<std::pair<std::int32_t, std::string>> g;
        auto add = [&g](const char* name, std::initializer_list<std::int32_t> types)
        {
            for (const auto t : types)
                g.emplace_back(t, name);
        };
        add("Saturator", {0, 1, 40, 2, 3, 41});
        add("Effect", {4, 5});
        add("Harmonic", {6, 7, 8, 9, 17, 18, 19, 20, 21, 22, 23});
        add("Rectifiers", {10, 11, 12, 13});
        add("Wavefolder", {42, 14, 15, 16, 43, 44});
        add("Fuzz", {24, 26, 27, 25, 28});
        add("Trigonometric", {29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39});
        return g;
    }();
    return groups;
}
} // namespace klvn::ui::app::edit_screen
