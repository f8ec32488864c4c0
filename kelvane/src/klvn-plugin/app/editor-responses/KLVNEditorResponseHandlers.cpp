/*
 * Applies encoded engine messages to the editor's model, one at a time. `dispatchInboundMessage`
 * first offers the bytes to a quick reader for effect slots, then decodes them and calls the table
 * entry whose position is the message id. That entry converts the whole payload, checks its
 * indices and passes it to one response function, which works on `r.model` and `r.actions`. A
 * payload that cannot be read throws, and ends as a logged and counted drop. Responses therefore
 * read whatever can throw before their first write, so that a bad payload leaves the model as it
 * was.
 */
#include "editor-responses/KLVNEditorResponseHandlers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <tao/json/value.hpp>

#include "json_records/ParamMetaDataJson.h"
#include "messaging/ClientMessageCodec.h"
#include "protocol/MsgpackValueReader.h"
#include "protocol/PayloadConversion.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{
/// Lists whose elements the editor passes on unread (matrix metadata, parameter descriptions).
template <> struct PayloadConversion<tao::json::value>
{
    static tao::json::value fromJson(const tao::json::value& v) { return v; }
};
} // namespace klvn::messaging::client

namespace klvn::ui::app
{
namespace
{
using messaging::client::EngineStatus;
using messaging::client::payloadFromJson;
using Json = tao::json::value;
using I16 = std::int16_t;
using I32 = std::int32_t;

// The engine keeps five envelopes and four modulators per zone and per group.
constexpr I32 numEnvelopes{5};
constexpr I32 numModulators{4};

// Parts run from 0 to numParts - 1. The responses that test this themselves return silently, while
// `handleSelectedPart` counts and logs a drop.
bool isPart(I32 part) noexcept
{
    return part >= 0 && part < numParts;
}

// The one place that counts a drop. An id of -1 means that the message failed before its id could
// be read.
void dropped(EditorResponder& r, I32 id, const std::string& why)
{
    ++r.droppedMessages;
    KLVN_LOG_WARNING(fmt::format("Editor dropped engine message {}: {}", id, why));
}

// The model gets the error first, so it already holds the text when the alert opens and the editor
// repaints.
void raiseError(EditorResponder& r, const std::string& title, const std::string& message)
{
    r.model.displayError(title, message);
    r.actions.showAlert(title, message);
    r.actions.repaintEditor();
}

// Gives a reference into the model. Callers must bind it with `auto&`, or they would change a
// copy.
PaneSet& paneSet(EditorResponder& r, bool forZone)
{
    return forZone ? r.model.panes.zone : r.model.panes.group;
}

// ---- Editor-wide state --------------------------------------------------------------------------

void receiveEngineReport(EditorResponder& r, const messaging::client::UserReport& report)
{
    // The file and line of the report are unpacked only to complete the binding; the user sees the
    // title and the message.
    const auto& [severity, title, message, file, line] = report;
    raiseError(r, engineReportTitle(severity, title), message);
}

void receiveLongOperationStatus(EditorResponder& r, const std::pair<I32, std::string>& status)
{
    auto& p = r.model.panes;
    p.activityText = status.second;
    // Only 1 (busy) and 0 (done) change the status and the wait cursor. Any other number replaces
    // just the text, so a progress text in the middle of an operation leaves the cursor as it is.
    // The action hears of every status.
    if (status.first == 1 || status.first == 0)
    {
        p.activityStatus = status.first;
        p.waitCursor = status.first == 1;
    }
    r.actions.longOperationChanged(status.first, status.second);
}

void receiveRunningEnvironment(EditorResponder& r, const EngineStatus& s)
{
    r.model.copies.environment = {s.isAudioRunning, s.sampleRate, s.runningEnvironment,
                                  s.runningHost};
    r.model.panes.aboutShows = r.model.copies.environment;
    r.actions.engineStatusChanged();
    r.actions.repaintEditor();
}

void receiveEngineStructure(EditorResponder& r, std::vector<JsonRecord> structure)
{
    r.model.panes.engineStructure = std::move(structure);
    r.actions.structureChanged();
}

void receiveProcessorTypes(EditorResponder& r, std::vector<JsonRecord> types)
{
    r.model.copies.processorTypes = std::move(types);
    r.actions.processorTypesChanged();
}

// The index of a stream name in `names`; an unknown name is a malformed payload.
template <std::size_t N>
I32 indexOfName(const EnumName& e, const std::array<const char*, N>& names, const char* what)
{
    // The position in the list is the number the editor works with: with the clipboard letters
    // below, "g" gives 2. The exception for an unknown name ends the message as a drop, so callers
    // look names up before they change the model.
    for (std::size_t i = 0; i < N; ++i)
        if (e.name == names[i])
            return static_cast<I32>(i);
    throw std::runtime_error(fmt::format("unknown {} '{}'", what, e.name));
}

void receiveClipboardType(EditorResponder& r, const EnumName& type)
{
    // Nothing, zones, groups, a sample variant, a part.
    static constexpr std::array<const char*, 5> letters{"n", "z", "g", "v", "p"};
    // The engine writes a type outside its enumeration as an empty name: nothing to paste.
    r.model.copies.clipboardType =
        type.name.empty() ? 0 : indexOfName(type, letters, "clipboard content");
}

void receiveKeyswitchTable(EditorResponder& r, const std::pair<I16, std::array<I32, 128>>& table)
{
    // The unsigned cast lets one comparison reject both ends: part -1 becomes 65535, which is not
    // below numParts.
    const auto part = static_cast<std::uint16_t>(table.first);
    if (part >= numParts)
        return;
    r.model.copies.keyswitchTables[part] = table.second;
    r.model.panes.partEditKeyswitchPart = part;
    r.actions.keyswitchTableChanged(static_cast<std::int16_t>(part));
    r.actions.repaintEditor();
}

void receivePartConfiguration(EditorResponder& r, std::pair<I16, JsonRecord> config)
{
    if (!isPart(config.first))
        return;
    const auto part = static_cast<std::size_t>(config.first);
    r.model.copies.partConfigurations[part] = std::move(config.second);
    // Set only once the record is stored. `EditorSends::updatePartFullConfig` refuses to send a
    // part until this flag is true.
    r.model.copies.partConfigurationReceived[part] = true;
    r.model.panes.partsChanged.push_back(config.first);
    r.actions.partChanged(config.first);
}

void receivePartNames(EditorResponder& r, std::pair<I16, JsonRecord> names)
{
    if (!isPart(names.first))
        return;
    r.model.copies.partNames[static_cast<std::size_t>(names.first)] = std::move(names.second);
    r.model.panes.partsChanged.push_back(names.first);
    r.actions.partChanged(names.first);
    // The patch name on show depends on the selected part, so names for another part are stored
    // without refreshing it. The flag is false for a part's names and true when
    // `receivePatchNames` brings those of the multi.
    if (names.first == r.model.copies.selectedPart)
    {
        ++r.model.panes.patchNameRefreshes;
        r.model.panes.lastPatchNameFlag = false;
        r.actions.patchNamesChanged(false);
    }
}

void receivePatchNames(EditorResponder& r, JsonRecord names)
{
    const auto& o = names.value;
    std::string name = "Default Multi";
    // Read while `names` is still whole, because `o` refers into it and the record is moved away
    // below. Without a "name" the multi is called "Default Multi"; a name that is not a string
    // throws before anything is stored.
    if (const auto* n = o.find("name"))
        name = payloadFromJson<std::string>(*n);
    r.model.copies.multiName = std::move(name);
    r.model.copies.patchNames = std::move(names);
    ++r.model.panes.patchNameRefreshes;
    r.model.panes.lastPatchNameFlag = true;
    r.actions.patchNamesChanged(true);
}

void receiveSelectedPart(EditorResponder& r, const I16& part)
{
    r.model.copies.selectedPart = part;
    // The engine may repeat the selection. The part is announced only when it differs from the
    // last one announced, while the patch name is refreshed each time.
    if (part != r.lastAnnouncedPart)
    {
        r.lastAnnouncedPart = part;
        r.model.panes.partsChanged.push_back(part);
        ++r.model.panes.editScreenSelectionRefreshes;
        r.actions.selectedPartChanged();
    }
    ++r.model.panes.patchNameRefreshes;
    r.model.panes.lastPatchNameFlag = false;
    r.actions.patchNamesChanged(false);
    r.actions.repaintEditor();
}

using AddressList = std::vector<WireZoneAddress>;
using SelectionPayload = std::tuple<std::optional<WireZoneAddress>, AddressList,
                                    std::optional<WireZoneAddress>, AddressList, AddressList>;

// Replaces the whole selection; nothing of the earlier one is kept. The lead zone and lead group
// are optional and are stored empty when the engine sends none.
void receiveSelection(EditorResponder& r, const SelectionPayload& selection)
{
    const auto& [leadZone, zones, leadGroup, groups, displayGroups] = selection;
    auto& c = r.model.copies;
    c.selectedZones = {zones.begin(), zones.end()};
    c.selectedGroups = {groups.begin(), groups.end()};
    c.leadZoneAddress = leadZone;
    c.leadGroupAddress = leadGroup;
    c.touchedGroups.clear();
    // Collects the groups of the selected zones and of the groups to display. The list holds
    // pointers so that the vectors are not copied. Negative group numbers name no group and are
    // left out: zones in groups 0 and 2 with display groups 2 and -1 give 0 and 2.
    for (const auto& list : {&zones, &displayGroups})
        for (const auto& a : *list)
            if (a.group >= 0)
                c.touchedGroups.insert(a.group);
    ++r.model.panes.sidebarSelectionRefreshes;
    r.actions.selectionChanged();
    r.actions.repaintEditor();
}

void receiveTabSelections(EditorResponder& r, const std::map<std::string, std::string>& tabs)
{
    auto& c = r.model.copies;
    auto& p = r.model.panes;
    c.tabSelection = tabs;
    // An absent key and an empty value look the same here. Both leave the pane's earlier value in
    // place, except for the zone names, which are then shown.
    const auto query = [&c](const char* key)
    {
        const auto it = c.tabSelection.find(key);
        return it == c.tabSelection.end() ? std::string{} : it->second;
    };
    if (const auto screen = query("main_screen"); !screen.empty())
    {
        if (screen == "play")
            r.actions.setActiveScreen(0);
        else if (screen == "multi")
            r.actions.setActiveScreen(1);
        else if (screen == "mixer")
            r.actions.setActiveScreen(2);
        else
            KLVN_LOG_WARNING("Unknown main screen " + screen);
    }
    // A number outside 0 to numBusses - 1 keeps the bus shown so far. Text without a leading
    // number reads as 0 and so picks bus 0.
    if (const auto bus = query("mixer_screen"); !bus.empty())
        if (const auto n = leadingNumber(bus); n >= 0 && n < numBusses)
            p.mixerBus = n;
    ++p.editScreenSelectionRefreshes;
    r.actions.tabSelectionsChanged();
    if (const auto source = query("browser.source"); !source.empty())
        p.browserSource = leadingNumber(source);
    if (const auto path = query("browser.path"); !path.empty())
        p.browserPath = path;
    // Announced only when a source came with the tabs. The action gets the path just received,
    // which may be empty, while `browserPath` keeps its last non-empty value.
    if (!query("browser.source").empty())
        r.actions.browserStateArrived(p.browserSource, query("browser.path"));
    if (const auto lock = query("mapping.lock"); !lock.empty())
        p.mappingLock = leadingNumber(lock) != 0;
    if (const auto all = query("variant.editall"); !all.empty())
        p.variantEditAll = leadingNumber(all) != 0;
    // Zone names are on by default: an absent or empty value gives true, "1" gives true and "0"
    // gives false.
    const auto names = query("mapping.zonenames");
    p.showZoneNames = names.empty() || leadingNumber(names) != 0;
}

void receiveBrowserRefresh(EditorResponder& r, const bool&)
{
    ++r.model.panes.browserRefreshes;
    r.actions.browserDataChanged();
}

void receiveBrowserWorkerStatus(EditorResponder& r, const std::pair<I32, I32>& status)
{
    auto& shown = r.model.panes.browserWorkerStatus;
    // In either half, -1 means unchanged. If (1, 2) is shown and (-1, 0) arrives, (1, 0) is shown
    // afterwards. The action still receives the pair as it came, including the -1.
    if (status.first != -1)
        shown.first = status.first;
    if (status.second != -1)
        shown.second = status.second;
    r.actions.browserWorkerStatus(status.first, status.second);
}

using MacroPayload = std::tuple<I16, I16, JsonRecord>;

void receiveMacro(EditorResponder& r, MacroPayload macro)
{
    auto& [part, index, record] = macro;
    if (!isPart(part) || index < 0 || index >= numMacrosPerPart)
        return;
    const auto p = static_cast<std::size_t>(part);
    const auto i = static_cast<std::size_t>(index);
    // The value must be read before the record is moved into the model. A record without "v"
    // leaves the macro's last known value in force.
    const auto* v = record.value.find("v");
    const float value = v ? payloadFromJson<float>(*v) : r.model.copies.macroValues[p][i];
    r.model.copies.macros[p][i] = std::move(record);
    r.model.copies.macroValues[p][i] = value;
    if (part == r.model.copies.selectedPart)
        r.actions.macroChanged(part, index, false);
}

void receiveMacroValue(EditorResponder& r, const std::tuple<I16, I16, float>& value)
{
    const auto& [part, index, v] = value;
    if (!isPart(part) || index < 0 || index >= numMacrosPerPart)
        return;
    const auto p = static_cast<std::size_t>(part);
    const auto i = static_cast<std::size_t>(index);
    r.model.copies.macroValues[p][i] = v;
    // The value is kept twice, in `macroValues` and as "v" in the macro's record. Both are written
    // here so that a reader of either one sees the same value.
    auto& record = r.model.copies.macros[p][i].value;
    record["v"] = static_cast<double>(v);
    // Macros of other parts are stored but not announced. The last argument tells a change of the
    // value alone (true) from a whole new record (false).
    if (part == r.model.copies.selectedPart)
        r.actions.macroChanged(part, index, true);
}

void receiveMissingSamples(EditorResponder& r, std::vector<JsonRecord> items)
{
    // Taken before the move below, after which `items` no longer tells whether there was anything
    // in it. An empty list clears both flags.
    const bool any = !items.empty();
    r.model.panes.missingSampleItems = std::move(items);
    r.model.copies.missingSamplesShown = any;
    r.model.panes.missingResolutionVisible = any;
    r.actions.missingSamplesChanged();
}

void receiveTuningStatus(EditorResponder& r, const std::pair<EnumName, EnumName>& status)
{
    // Both names are looked up before either is stored, so an unknown resolution cannot leave a
    // new mode beside an old resolution.
    const auto mode = indexOfName(status.first, tuningModeNames, "tuning mode");
    const auto resolution = indexOfName(status.second, tuningResolutionNames, "tuning resolution");
    auto& c = r.model.copies;
    c.tuningMode = mode;
    c.tuningZoneResolution = resolution;
    // The tuning menu remembers the last MTS-ESP mode and the last other one.
    (mode == 1 || mode == 2 ? c.lastTuningModeOneOrTwo : c.lastTuningModeOther) = mode;
}

void receiveTuningTexts(EditorResponder& r, const std::pair<std::string, std::string>& texts)
{
    r.model.copies.sclText = texts.first;
    r.model.copies.kbmText = texts.second;
    // The screen has its own copy of the texts, replaced here only while it is visible; the
    // model's copies are updated in either case.
    if (r.model.panes.tuningScreenVisible)
        r.model.panes.tuningScreenTexts = texts;
    r.actions.tuningTextsChanged();
}

void receiveMpeTuningAwareness(EditorResponder& r, const bool& aware)
{
    r.model.copies.mpeTuningAwareness = aware;
}

void receivePitchBendTuningAwareness(EditorResponder& r, const bool& aware)
{
    r.model.copies.pitchBendTuningAwareness = aware;
}

void receiveOmniFlavor(EditorResponder& r, const I32& flavour)
{
    r.actions.setOmniFlavorFromEngine(flavour);
}

void receiveColormap(EditorResponder& r, const std::string& text)
{
    // An empty text asks for the default colours, while any other text is a colour map to install.
    if (text.empty())
    {
        ++r.model.panes.colormapReloads;
        r.actions.loadColormapFromDefaults();
    }
    else
    {
        // If the text cannot be installed, the theme and the stored text stay as they were and no
        // change is announced, so the model does not name a map that is not in use.
        if (!r.actions.installEditedColormap(text))
            return;
        r.model.panes.customColormap = text;
        r.model.theme.id = customThemeId;
        r.model.theme.text = text;
    }
    r.actions.colormapChangedByEngine();
    r.actions.repaintEditor();
}

void receiveSampleNotFound(EditorResponder& r, const std::string& path)
{
    // Checked again on the editor's side: when the file can be found after all, it is revealed and
    // no error is raised.
    if (r.actions.pathExists(path))
    {
        r.actions.revealPath(path);
        return;
    }
    raiseError(r, "Sample Not Found", "The sample file is not on disk:\n\n" + path);
}

// ---- Zone and group panes -----------------------------------------------------------------------

using EnvelopePayload = std::tuple<bool, I32, bool, JsonRecord>;

// Envelope 0 has a pane of its own, and envelopes 1 to 4 share the second one. The number was
// checked against numEnvelopes beforehand. The gate mode is looked up before the pane is touched,
// because an unknown name throws.
void receiveEnvelope(EditorResponder& r, EnvelopePayload envelope)
{
    auto& [forZone, n, active, storage] = envelope;
    I32 gate = 0;
    if (active)
        if (const auto* g = storage.value.find("gateMode"))
        {
            // Gated (absent, the default), exponential, one-shot, quantized.
            static constexpr std::array<const char*, 4> gateModes{"g", "e", "o", "q"};
            gate = indexOfName(payloadFromJson<EnumName>(*g), gateModes, "gate mode");
        }
    // The shared pane keeps a record for each of its envelopes at n - 1. Envelope 3, for example,
    // goes to index 2 of pane 1.
    auto& pane = paneSet(r, forZone).envelopes[n == 0 ? 0 : 1];
    // The records stay in the pane; only the flag tells that they no longer apply.
    if (!active)
        pane.active = false;
    else if (n == 0)
    {
        pane.active = true;
        pane.shown = std::move(storage);
    }
    else
    {
        pane.active = true;
        // The shown record changes only if this envelope is the one on display. It has to be
        // copied before the move into `byIndex`, which empties `storage`.
        if (n - 1 == pane.displayedIndex)
            pane.shown = storage;
        pane.byIndex[n - 1] = std::move(storage);
    }
    // The copy first: the sample tab reads it when the panes hear of the envelope.
    if (forZone && n == 0)
        r.model.panes.zoneFirstEnvelopeGateMode = gate;
    r.actions.modulationChanged(forZone, 5, n);
}

void receiveZoneMapping(EditorResponder& r, std::pair<bool, JsonRecord> mapping)
{
    r.model.panes.mappingVariantActive = mapping.first;
    // Without an active zone the last mapping stays stored, and `mappingVariantActive` tells
    // whether it applies. `receiveZoneVariants` sets the same flag, so the later of the two
    // messages decides it.
    if (mapping.first)
        r.model.panes.mappingData = std::move(mapping.second);
    r.actions.zoneMappingChanged();
}

void receiveZoneVariants(EditorResponder& r, std::pair<bool, JsonRecord> variants)
{
    r.model.panes.mappingVariantActive = variants.first;
    if (variants.first)
        r.model.panes.variantsData = std::move(variants.second);
    r.actions.zoneVariantsChanged();
}

using MatrixMetadataPayload =
    std::tuple<bool, std::vector<Json>, std::vector<Json>, std::vector<Json>, std::vector<Json>>;

// One body serves both messages: 10 for zones and 12 for groups. The number is passed on so that
// listeners can tell which part of the modulation changed, and -1 stands in place of an index
// because the whole matrix is meant.
template <bool ForZone>
void receiveMatrixMetadata(EditorResponder& r, MatrixMetadataPayload metadata)
{
    auto& pane = paneSet(r, ForZone).matrix;
    pane.active = std::get<0>(metadata);
    // The lists of an inactive matrix are not read from the payload, so the pane keeps its earlier
    // ones.
    if (!pane.active)
    {
        r.actions.modulationChanged(ForZone, ForZone ? 10 : 12, -1);
        return;
    }
    pane.sources = std::move(std::get<1>(metadata));
    pane.targets = std::move(std::get<2>(metadata));
    pane.curves = std::move(std::get<3>(metadata));
    pane.sourceCodes = std::move(std::get<4>(metadata));
    r.actions.modulationChanged(ForZone, ForZone ? 10 : 12, -1);
}

// A table without a "routes" array throws on the first statement, before the pane changes, so code
// that reads the stored table can count on that array. Messages 11 (zones) and 13 (groups) share
// this body.
template <bool ForZone> void receiveRoutingTable(EditorResponder& r, JsonRecord table)
{
    (void)table.value.at("routes").get_array();
    auto& pane = paneSet(r, ForZone).matrix;
    pane.routingTable = std::move(table);
    ++pane.rowRefreshes;
    r.actions.modulationChanged(ForZone, ForZone ? 11 : 13, -1);
}

using ModulatorPayload = std::tuple<bool, bool, I32, JsonRecord>;

// An inactive message clears the storage of all modulators, not just the one at `index`, because
// the active flag belongs to the whole pane. An active one replaces only its own entry.
void receiveModulatorStorage(EditorResponder& r, ModulatorPayload modulator)
{
    auto& [forZone, active, index, storage] = modulator;
    auto& pane = paneSet(r, forZone).modulator;
    pane.active = active;
    if (!active)
        pane.storageByIndex.clear();
    else
        pane.storageByIndex[index] = std::move(storage);
    r.actions.modulationChanged(forZone, 14, index);
}

void receiveMiscSources(EditorResponder& r, std::pair<bool, JsonRecord> sources)
{
    paneSet(r, sources.first).modulator.miscSources = std::move(sources.second);
    r.actions.modulationChanged(sources.first, 15, -1);
}

void receiveAudioSource(EditorResponder& r, std::pair<bool, JsonRecord> source)
{
    paneSet(r, source.first).modulator.audioSource = std::move(source.second);
    r.actions.modulationChanged(source.first, 16, -1);
}

template <bool ForZone>
void receiveOutput(EditorResponder& r, const std::pair<bool, JsonRecord>& output)
{
    auto& routing = paneSet(r, ForZone).routing;
    routing.active = output.first;
    // Kept with or without a lead: the editor's copy always holds the last record received.
    routing.output = output.second;
    // Without a lead the record is stored but the pane's refresh count does not move. The action
    // is called in both cases.
    if (output.first)
        ++routing.refreshes;
    r.actions.outputInfoChanged(ForZone);
}

void receiveGroupTriggers(EditorResponder& r, JsonRecord conditions)
{
    auto& p = r.model.panes;
    // New trigger conditions end a pending key learn, so a key that arrives afterwards is not
    // stored as the learned one.
    p.learnArmed = false;
    p.groupTriggers = std::move(conditions);
    r.actions.groupTriggersChanged();
}

void receiveLearnedKey(EditorResponder& r, const I16& key)
{
    auto& p = r.model.panes;
    // The key is kept only if a learn was pending and the number is a MIDI key. A value such as -1
    // still ends the learn and is passed to the action, but `learnedKey` keeps its earlier value.
    if (p.learnArmed && key >= 0 && key <= 127)
        p.learnedKey = key;
    p.learnArmed = false;
    r.actions.noteLearned(key);
}

using ProcessorSlotPayload = std::tuple<bool, I32, bool, JsonRecord, JsonRecord>;

void receiveProcessorSlot(EditorResponder& r, ProcessorSlotPayload slotData)
{
    auto& [forZone, slot, present, description, storage] = slotData;
    // This flag and the type name are read before the pane is touched, since both conversions can
    // throw and the two records are moved away further down. A missing flag counts as consistent.
    const auto* consistent = storage.value.find("procTypeConsistent");
    const bool sameType = !consistent || payloadFromJson<bool>(*consistent);
    std::string typeName;
    if (const auto* n = description.value.find("typeDisplayName"))
        typeName = payloadFromJson<std::string>(*n);
    auto& set = paneSet(r, forZone);
    auto& pane = set.processors[static_cast<std::size_t>(slot)];
    // Holds for a slot with a single type; the branch for several types overrides it with true.
    pane.enabled = present;
    if (sameType)
    {
        pane.severalTypes = false;
        pane.description = std::move(description);
        pane.storage = std::move(storage);
        pane.title = typeName;
        pane.hasControls = true;
        pane.toggleBound = true;
    }
    else
    {
        // The selected zones or groups hold different processor types in this slot.
        pane.severalTypes = true;
        // The pane keeps the description and storage it had, because no single record fits the
        // whole selection. With `hasControls` and `toggleBound` off, the pane is marked as having
        // neither controls nor a bound toggle.
        pane.typeDisplayName = typeName;
        pane.enabled = true;
        pane.title = "Multiple";
        pane.hasControls = false;
        pane.toggleBound = false;
    }
    // Routing is counted as rebuilt for both outcomes.
    ++set.routing.rebuilds;
    r.actions.processorSlotChanged(forZone, slot);
}

void receivePartStructure(EditorResponder& r, std::vector<JsonRecord> structure)
{
    r.model.panes.partStructure = std::move(structure);
    r.actions.partStructureChanged();
}

using EffectDescriptions = std::array<nxa::basic_blocks::params::ParamMetaData, 12>;
using BusEffectPayload = std::tuple<I32, I32, I32, std::pair<EffectDescriptions, JsonRecord>>;

void receiveBusEffect(EditorResponder& r, BusEffectPayload effect)
{
    auto& [bus, part, slot, content] = effect;
    BusEffectSlot stored{std::move(content.first), std::move(content.second), true};
    // A slot with both numbers set goes into both maps, so it is copied here and moved only at the
    // second store. Bus 1 with part -1 fills the mixer map alone, bus -1 with part 3 the part map
    // alone, and two negative numbers store nothing.
    if (bus >= 0 && part >= 0)
        r.model.panes.mixerEffects[{bus, slot}] = stored;
    if (part >= 0)
        r.model.panes.partEffects[{part, slot}] = std::move(stored);
    else if (bus >= 0)
        r.model.panes.mixerEffects[{bus, slot}] = std::move(stored);
    if (bus >= 0)
        r.actions.busEffectChanged(bus, slot);
    else if (part >= 0)
        r.actions.partEffectChanged(part, slot);
}

// The bus, -1 (a bus, not a part) and the bus's sends.
using BusSendPayload = std::tuple<I32, I32, JsonRecord>;

void receiveBusSend(EditorResponder& r, BusSendPayload send)
{
    const auto bus = std::get<0>(send);
    // A negative bus passes the range check and is ignored here without being counted as a drop.
    if (bus >= 0)
    {
        r.model.panes.busSends[bus] = std::move(std::get<2>(send));
        r.actions.busSendChanged(bus);
    }
}

// For messages that the editor does not act on. `handle` still converts the payload first, so a
// malformed one is counted as dropped like any other.
template <typename T> void ignore(EditorResponder&, const T&) {}

// The reply to a request for a round trip through the audio thread: it changes nothing, and its
// count tells a waiting caller that everything the engine sent before it has been handled.
void receiveAudioTripsReply(EditorResponder& r, const std::int64_t&)
{
    ++r.audioTripsReplies;
}

// ---- Range checks -------------------------------------------------------------------------------
// A payload whose indices would address outside the editor's tables is dropped as malformed.

template <typename T> const char* outOfRange(const T&)
{
    // The general case, for payloads without a checked index. Overloads for particular payload
    // types win over this template. They must stand above `handle`, whose call sees only those
    // declared before it; one added further down would be passed over without an error.
    return nullptr;
}
const char* outOfRange(const EnvelopePayload& e)
{
    const auto n = std::get<1>(e);
    // The responses index with this number unchecked, so the test here is what keeps them inside
    // their tables.
    return n < 0 || n >= numEnvelopes ? "envelope number out of range" : nullptr;
}
const char* outOfRange(const ModulatorPayload& m)
{
    const auto i = std::get<2>(m);
    return i < 0 || i >= numModulators ? "modulator index out of range" : nullptr;
}
const char* outOfRange(const ProcessorSlotPayload& p)
{
    const auto s = std::get<1>(p);
    return s < 0 || s >= numProcessorSlots ? "processor slot out of range" : nullptr;
}
const char* outOfRange(const BusEffectPayload& b)
{
    const auto& [bus, part, slot, content] = b;
    // Only the upper limits are tested, because a negative bus or part is valid and means that the
    // effect does not belong to one. The slot has no such meaning and must lie within the range at
    // both ends.
    if (bus >= numBusses || part >= numParts)
        return "bus or part out of range";
    if (slot < 0 || slot >= numBusEffectSlots)
        return "effect slot out of range";
    return nullptr;
}
const char* outOfRange(const BusSendPayload& send)
{
    // Negative numbers are let through on purpose of the layout; `receiveBusSend` skips them.
    return std::get<0>(send) >= numBusses ? "bus out of range" : nullptr;
}

// ---- The table ----------------------------------------------------------------------------------

// Reads a payload out of the decoded message, which the handler owns, by the rules of
// `payloadFromJson`, but moves the JSON records and unread lists out of it instead of copying
// them: a full refresh of a large part is mostly such records.
template <typename T> struct Take
{
    // The fallback for types without records inside: it converts by copy and leaves the message as
    // it was.
    static T from(Json& v) { return payloadFromJson<T>(v); }
};
template <> struct Take<Json>
{
    // Leaves a moved-from value behind, so each element of a message may be taken only once.
    static Json from(Json& v) { return std::move(v); }
};
template <> struct Take<nxa::basic_blocks::params::ParamMetaData>
{
    static nxa::basic_blocks::params::ParamMetaData from(Json& v)
    {
        (void)v.get_object(); // a non-object is a type error
        nxa::basic_blocks::params::ParamMetaData md;
        json::paramMetaDataFromJson(v, md);
        return md;
    }
};
template <> struct Take<JsonRecord>
{
    static JsonRecord from(Json& v)
    {
        (void)v.get_object(); // a non-object is a type error
        // Checked before the move, so every record taken this way is known to hold an object, and
        // the responses can call `find` on it directly.
        return {std::move(v)};
    }
};
template <typename T> struct Take<std::vector<T>>
{
    static std::vector<T> from(Json& v)
    {
        // Anything but an array throws here. An empty array is valid and gives an empty vector.
        auto& a = v.get_array();
        std::vector<T> out;
        out.reserve(a.size());
        for (auto& e : a)
            out.push_back(Take<T>::from(e));
        return out;
    }
};
template <typename T, std::size_t N> struct Take<std::array<T, N>>
{
    static std::array<T, N> from(Json& v)
    {
        (void)messaging::client::detail::arrayOfSize<std::array<T, N>>(v, N);
        // The length was checked on the line above, so the loop can index all N elements. The
        // error for a wrong length comes before any element is moved.
        auto& a = v.get_array();
        std::array<T, N> out{};
        for (std::size_t i = 0; i < N; ++i)
            out[i] = Take<T>::from(a[i]);
        return out;
    }
};
template <typename U, typename V> struct Take<std::pair<U, V>>
{
    static std::pair<U, V> from(Json& v)
    {
        (void)messaging::client::detail::arrayOfSize<std::pair<U, V>>(v, 2);
        auto& a = v.get_array();
        // Two statements fix the order: the first element is read before the second, so if both
        // are bad, the error reported is that of the first.
        U first = Take<U>::from(a[0]);
        V second = Take<V>::from(a[1]);
        return {std::move(first), std::move(second)};
    }
};
template <typename... Ts> struct Take<std::tuple<Ts...>>
{
    using Tuple = std::tuple<Ts...>;
    static Tuple from(Json& v)
    {
        (void)messaging::client::detail::arrayOfSize<Tuple>(v, sizeof...(Ts));
        // The index sequence pairs each tuple type with the array element at the same position;
        // the check above has made sure that there are exactly as many.
        return fromArray(v.get_array(), std::index_sequence_for<Ts...>{});
    }
    template <std::size_t... Is>
    static Tuple fromArray(std::vector<Json>& a, std::index_sequence<Is...>)
    {
        // Braced initialisation reads the elements strictly in order.
        return Tuple{Take<std::tuple_element_t<Is, Tuple>>::from(a[Is])...};
    }
};

using Handler = void (*)(I32 id, Json& object, EditorResponder& r);

// Reads the payload whole, checks its indices, then hands it over (responses that keep a
// record take it by value, so that records are moved into the model, not copied).
template <typename Payload, auto Response> void handle(I32 id, Json& object, EditorResponder& r)
{
    // May throw halfway, with some records already moved out of the message. That does no harm,
    // because the message is discarded and the model has not been touched.
    auto payload = Take<Payload>::from(object);
    if (const char* why = outOfRange(payload))
    {
        dropped(r, id, why);
        return;
    }
    // Moved, so that a response taking its payload by value gets the records themselves. Responses
    // that take a const reference bind to the same object.
    Response(r, std::move(payload));
}

// Has its own handler because the range check is chosen by payload type, and a learned key
// (message 22) is also an I16, with a different range. It also puts the rejected number into the
// log text.
void handleSelectedPart(I32 id, Json& object, EditorResponder& r)
{
    const auto part = payloadFromJson<I16>(object);
    if (!isPart(part))
    {
        dropped(r, id, fmt::format("selected part {} out of range", part));
        return;
    }
    receiveSelectedPart(r, part);
}

using StringMap = std::map<std::string, std::string>;
using JsonRecords = std::vector<JsonRecord>;
using BoolRecord = std::pair<bool, JsonRecord>;
using PartRecord = std::pair<I16, JsonRecord>;

// The position is the message id, so the order must follow the engine's numbering, and a new
// message needs an entry at exactly its own place. Too many entries do not compile, but with too
// few the last places would hold null pointers.
constexpr std::array<Handler, messaging::client::numEngineToClientMessages> handlers{
    handle<messaging::client::UserReport, receiveEngineReport>, // 0
    handle<std::vector<messaging::client::ImportWarning>,
           ignore<std::vector<messaging::client::ImportWarning>>>,              // 1
    handle<StringMap, ignore<StringMap>>,                                       // 2
    handle<std::pair<I32, std::string>, receiveLongOperationStatus>,            // 3
    handle<EngineStatus, receiveRunningEnvironment>,                            // 4
    handle<EnvelopePayload, receiveEnvelope>,                                   // 5
    handle<BoolRecord, receiveZoneMapping>,                                     // 6
    handle<BoolRecord, receiveZoneVariants>,                                    // 7
    handle<JsonRecords, receiveEngineStructure>,                                // 8
    handle<JsonRecords, receiveProcessorTypes>,                                 // 9
    handle<MatrixMetadataPayload, receiveMatrixMetadata<true>>,                 // 10
    handle<JsonRecord, receiveRoutingTable<true>>,                              // 11
    handle<MatrixMetadataPayload, receiveMatrixMetadata<false>>,                // 12
    handle<JsonRecord, receiveRoutingTable<false>>,                             // 13
    handle<ModulatorPayload, receiveModulatorStorage>,                          // 14
    handle<BoolRecord, receiveMiscSources>,                                     // 15
    handle<BoolRecord, receiveAudioSource>,                                     // 16
    handle<BoolRecord, receiveOutput<true>>,                                    // 17
    handle<BoolRecord, receiveOutput<false>>,                                   // 18
    handle<EnumName, receiveClipboardType>,                                     // 19
    handle<JsonRecord, receiveGroupTriggers>,                                   // 20
    handle<std::pair<I16, std::array<I32, 128>>, receiveKeyswitchTable>,        // 21
    handle<I16, receiveLearnedKey>,                                             // 22
    handle<ProcessorSlotPayload, receiveProcessorSlot>,                         // 23
    handle<PartRecord, receivePartConfiguration>,                               // 24
    handle<PartRecord, receivePartNames>,                                       // 25
    handle<JsonRecord, receivePatchNames>,                                      // 26
    handleSelectedPart,                                                         // 27
    handle<JsonRecords, receivePartStructure>,                                  // 28
    handle<SelectionPayload, receiveSelection>,                                 // 29
    handle<StringMap, receiveTabSelections>,                                    // 30
    handle<BusEffectPayload, receiveBusEffect>,                                 // 31
    handle<BusSendPayload, receiveBusSend>,                                     // 32
    handle<bool, receiveBrowserRefresh>,                                        // 33
    handle<std::pair<I32, I32>, receiveBrowserWorkerStatus>,                    // 34
    handle<MacroPayload, receiveMacro>,                                         // 35
    handle<std::tuple<I16, I16, float>, receiveMacroValue>,                     // 36
    handle<JsonRecords, receiveMissingSamples>,                                 // 37
    handle<std::pair<std::string, bool>, ignore<std::pair<std::string, bool>>>, // 38
    handle<std::pair<EnumName, EnumName>, receiveTuningStatus>,                 // 39
    handle<std::pair<std::string, std::string>, receiveTuningTexts>,            // 40
    handle<bool, receiveMpeTuningAwareness>,                                    // 41
    handle<bool, receivePitchBendTuningAwareness>,                              // 42
    handle<I32, receiveOmniFlavor>,                                             // 43
    handle<std::string, receiveColormap>,                                       // 44
    handle<std::string, receiveSampleNotFound>,                                 // 45
    handle<std::int64_t, receiveAudioTripsReply>,                               // 46
};
// An effect slot (message 31) as the engine lays it out, {"id": 31, "object": [bus, part, slot,
// [descriptions, storage]]}, read without building the descriptions' JSON when the same bytes were
// read before. Every part is either matched byte for byte, read by the msgpack reader, or the
// same bytes as descriptions read before; anything else (another layout, bad input) answers
// false, and the message is then read the general way, which gives the same payload or the same
// error.
bool readBusEffectInEngineLayout(std::string_view m, EditorResponder& r)
{
    using messaging::client::maxNestingDepth;
    // The descriptions and the storage lie three levels down.
    constexpr std::size_t depthLeft{maxNestingDepth - 3};
    // In msgpack, 0x82 opens a map of two entries, 0xa2 and 0xa6 open strings of two and six
    // bytes, and 0x94 opens an array of four. The id 31 is 0x1f, written alone or after 0xd0
    // (signed byte) or 0xcc (unsigned byte).
    constexpr std::string_view prefixes[]{"\x82\xa2id\x1f\xa6object\x94",
                                          "\x82\xa2id\xd0\x1f\xa6object\x94",
                                          "\x82\xa2id\xcc\x1f\xa6object\x94"};
    const auto prefix = std::find_if(std::begin(prefixes), std::end(prefixes),
                                     [m](std::string_view p) { return m.starts_with(p); });
    if (prefix == std::end(prefixes))
        return false;
    // `m` is this function's own view, so consuming it leaves the caller's bytes whole for the
    // general reader.
    m.remove_prefix(prefix->size());
    std::optional<BusEffectPayload> payload;
    try
    {
        // Cuts the next whole value off the front of `m`. Each call depends on the ones before it,
        // so they must follow the order of the layout.
        const auto next = [&m]()
        {
            const auto n = protocol::msgpackValueLength(m, depthLeft);
            const auto part = m.substr(0, n);
            m.remove_prefix(n);
            return part;
        };
        const auto number = [&next]()
        { return payloadFromJson<I32>(protocol::readMsgpackValue(next(), depthLeft)); };
        // Three statements, because each call consumes bytes; as arguments of a single call their
        // order would not be fixed.
        const auto bus = number();
        const auto part = number();
        const auto slot = number();
        // 0x92 opens the array of two that holds the descriptions and the storage.
        if (!m.starts_with('\x92'))
            return false;
        m.remove_prefix(1);
        // No whole msgpack value's bytes begin with another whole value's, so the one kept key
        // that the rest of the message begins with, if any, is the greatest key not after it:
        // found so, the descriptions are not even stepped over.
        auto known = r.effectDescriptions.upper_bound(m);
        // If the kept keys are "ab" and "ad" and the rest is "abX", the first key after the rest
        // is "ad", and the one before it, "ab", is a prefix and matches. If no key lies before the
        // rest, there is nothing to compare.
        if (known != r.effectDescriptions.begin() && m.starts_with(std::prev(known)->first))
            m.remove_prefix((--known)->first.size());
        else
        {
            const auto descriptionBytes = next();
            auto read = protocol::readMsgpackValue(descriptionBytes, depthLeft);
            auto descriptions = Take<EffectDescriptions>::from(read);
            // A few effect types fill a session; a bound keeps odd senders from growing it.
            if (r.effectDescriptions.size() >= 64)
                r.effectDescriptions.clear();
            // `known` is set anew here, since clearing the map ends the life of any iterator found
            // before.
            known = r.effectDescriptions.emplace(descriptionBytes, std::move(descriptions)).first;
        }
        auto storage = protocol::readMsgpackValue(next(), depthLeft);
        // Bytes left over mean another layout. Nothing has been delivered yet, so the general
        // reader can still take the message from the start.
        if (!m.empty())
            return false;
        // The descriptions are copied out of the map, which keeps its own for the next message;
        // the storage is moved.
        payload.emplace(bus, part, slot, std::pair{known->second, Take<JsonRecord>::from(storage)});
    }
    catch (const std::exception&)
    {
        return false;
    }
    // Delivered outside the try block. A failure in the response must not be mistaken for another
    // layout, or the message would be read and applied a second time.
    if (const char* why = outOfRange(*payload))
        dropped(r, 31, why);
    else
        receiveBusEffect(r, std::move(*payload));
    return true;
}
} // namespace

// Reads an optional sign and the digits after it and ignores the rest: "12abc" gives 12, "-3"
// gives -3 and "+7" gives 7. Text that starts otherwise, a space included, gives 0, and so does an
// empty one.
std::int32_t leadingNumber(const std::string& text)
{
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        at = 1;
    std::int64_t n = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
    {
        n = n * 10 + (text[at] - '0');
        // Tested after each digit, so `n` never exceeds 2147483647 before it is multiplied and
        // cannot overflow its 64 bits. Larger numbers stop at the limit of their sign;
        // "-2147483648" also leaves here, with its exact value.
        if (n > 0x7fffffff)
            return negative ? INT32_MIN : INT32_MAX;
    }
    return static_cast<std::int32_t>(negative ? -n : n);
}

// Marks messages of a batch that a later, byte-identical message repeats. Going backwards, the
// last of each kind is kept: for A, B, A, A, with all of them eligible, the marks are true, false,
// true, false. The result has one entry for each message in the batch.
std::vector<bool> supersededInBatch(const std::deque<std::string>& batch)
{
    // The id as the engine lays its envelope out: {"id", "object"} with the id a fixint or a
    // one-byte signed or unsigned integer; a message laid out otherwise is never left out.
    const auto peekedId = [](std::string_view m)
    {
        // Six bytes guarantee that both m[4] and m[5] exist, even when the id takes only the first
        // of them.
        if (m.size() < 6 || m.substr(0, 4) != "\x82\xa2id")
            return -1;
        const auto b = static_cast<unsigned char>(m[4]);
        if (b <= 0x7f)
            return static_cast<int>(b);
        const auto next = static_cast<unsigned char>(m[5]);
        // A plain byte such as 0x1c is the id 28 itself, and so is 0xd0 or 0xcc followed by 0x1c.
        // Any other leading byte gives -1, which matches none of the ids below.
        return (b == 0xd0 || b == 0xcc) && next <= 0x7f ? static_cast<int>(next) : -1;
    };
    std::vector<bool> skip(batch.size(), false);
    // Holds views into the batch's strings, so the batch must not change while this runs.
    std::unordered_set<std::string_view> later;
    for (auto i = batch.size(); i-- > 0;)
    {
        const std::string_view m = batch[i];
        // These are the engine structure, the matrix metadata of zones and groups, and the part
        // structure. Each replaces its lists as a whole, so an earlier identical copy adds nothing
        // to the end result. The insertion fails when the same bytes were already seen further
        // back in the batch.
        if (const auto id = peekedId(m); id == 8 || id == 10 || id == 12 || id == 28)
            skip[i] = !later.insert(m).second;
    }
    return skip;
}

// Exceptions from decoding, conversion and the table's responses are caught here, so one bad
// message does not stop the caller from going on with the next.
void dispatchInboundMessage(std::string_view encoded, EditorResponder& r)
{
    // True means that the message is finished, whether applied or dropped for its range. False
    // means that nothing was applied or counted.
    if (readBusEffectInEngineLayout(encoded, r))
        return;
    // Stays -1 until the id is read, and the handlers below use it to report how far the message
    // got.
    I32 id = -1;
    try
    {
        auto message = messaging::client::decodeClientMessage(encoded);
        (void)message.get_object();
        id = messaging::client::clientMessageId(message);
        // The id indexes the table directly, so both ends are tested before the call.
        if (id < 0 || id >= messaging::client::numEngineToClientMessages)
        {
            dropped(r, id, "no such message");
            return;
        }
        auto* object = message.find("object");
        if (!object)
        {
            dropped(r, id, "no \"object\"");
            return;
        }
        // `object` points into `message`, which must outlive the call; the handler may move
        // records out of it.
        handlers[static_cast<std::size_t>(id)](id, *object, r);
    }
    catch (const std::exception& e)
    {
        // A response that throws also arrives here, and is logged with its id and the exception's
        // text.
        dropped(r, id, e.what());
    }
    catch (...)
    {
        dropped(r, id, "unknown failure");
    }
}
// Marks reports of severity 1 as warnings unless the title already says so. "Missing file" becomes
// "Warning: Missing file", while "Load WARNING" and titles of any other severity stay as they are.
std::string engineReportTitle(std::int32_t severity, const std::string& title)
{
    std::string lower = title;
    // Only the copy is put into lower case, so the title keeps its spelling. The parameter is an
    // unsigned char because `std::tolower` is undefined for negative values, which bytes of
    // non-ASCII text can have as plain char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (severity != 1 || lower.find("warning") != std::string::npos)
        return title;
    return "Warning: " + title;
}
} // namespace klvn::ui::app
