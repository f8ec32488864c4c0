/*
 * klvn::ui::app::EditorModel: the editor's copies of engine state and what each screen and pane
 * was last told, without any toolkit.
 *
 * The inbound handlers (KLVNEditorResponseHandlers.h) write it; the editor's components read it
 * and the editor window applies the few actions that need a component (`EditorActions`). Each
 * pane's record keeps the last payload it was handed, so what a pane shows can be checked
 * without drawing it. Records that belong to the engine (mappings, envelopes, processors and the
 * like) are kept as the JSON objects they arrived as until their panes read them; the effect
 * slots' parameter descriptions, many and alike, are read into their own type on arrival.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nxa/basic_blocks/params/ParamMetaData.h"
#include "protocol/EngineToClientPayloads.h"
#include "protocol/EngineToClientReaders.h"

namespace klvn::ui::app
{
using messaging::client::EnumName;
using messaging::client::JsonRecord;
using messaging::client::WireZoneAddress;

inline constexpr int numParts{16};
inline constexpr int numMacrosPerPart{16};
inline constexpr int numBusses{21};
inline constexpr int numBusEffectSlots{4};
inline constexpr int numProcessorSlots{4};
/// The stream names of the tuning modes and zone resolutions, by value.
inline constexpr std::array<const char*, 4> tuningModeNames{"12t", "mts", "mtsno", "sclkbm"};
inline constexpr std::array<const char*, 2> tuningResolutionNames{"k", "tp"};

/// The running environment of message 4.
struct RunningEnvironment
{
    bool isAudioRunning{false};
    double sampleRate{0.0};
    std::string runningEnvironment;
    std::string runningHost;
    bool operator==(const RunningEnvironment&) const = default;
};

/// The one alert the editor shows; reports that arrive while it is open are added to it.
struct AlertState
{
    bool open{false};
    std::string title;
    std::string text;
    bool operator==(const AlertState&) const = default;
};

/// A pane that was handed a record and may be switched off.
struct RecordPane
{
    bool active{false};
    JsonRecord record;
    int updates{0};
    bool operator==(const RecordPane&) const = default;
};

/// An envelope pane: the storage shown, and one kept per envelope number for the indexed form.
struct EnvelopePane
{
    bool active{false};
    JsonRecord shown;
    std::map<std::int32_t, JsonRecord> byIndex; // keyed n - 1
    std::int32_t displayedIndex{0};
    bool operator==(const EnvelopePane&) const = default;
};

struct ProcessorPaneState
{
    bool enabled{false};
    bool severalTypes{false};
    std::string title;
    std::string typeDisplayName;
    JsonRecord description;
    JsonRecord storage;
    bool hasControls{false};
    bool toggleBound{false};
    bool operator==(const ProcessorPaneState&) const = default;
};

struct RoutingPaneState
{
    bool active{false};
    int refreshes{0};
    int rebuilds{0};
    /// The output record of message 17 (zone) or 18 (group) as it arrived, with or without a
    /// lead; the editor reads it into its data cache's copy, which the panes show and edit.
    JsonRecord output;
    bool operator==(const RoutingPaneState&) const = default;
};

struct ModulatorPaneState
{
    bool active{false};
    std::map<std::int32_t, JsonRecord> storageByIndex;
    JsonRecord miscSources;
    JsonRecord audioSource;
    bool operator==(const ModulatorPaneState&) const = default;
};

struct MatrixPaneState
{
    bool active{false};
    // The metadata's four lists as they arrived.
    std::vector<tao::json::value> sources;
    std::vector<tao::json::value> targets;
    std::vector<tao::json::value> curves;
    std::vector<tao::json::value> sourceCodes;
    JsonRecord routingTable;
    int rowRefreshes{0};
    bool operator==(const MatrixPaneState&) const = default;
};

/// The panes of the lead zone or of the lead group.
struct PaneSet
{
    RoutingPaneState routing;
    ModulatorPaneState modulator;
    std::array<EnvelopePane, 2> envelopes{};
    MatrixPaneState matrix;
    std::array<ProcessorPaneState, numProcessorSlots> processors{};
    bool operator==(const PaneSet&) const = default;
};

/// One bus or part effect slot of message 31: its twelve parameter descriptions read into the
/// editor's own type as they arrived, and its storage record.
struct BusEffectSlot
{
    std::array<nxa::basic_blocks::params::ParamMetaData, 12> descriptions{};
    JsonRecord storage;
    bool set{false};
    bool operator==(const BusEffectSlot&) const = default;
};

/// The last state of each screen and pane as the responses left it.
struct PaneStates
{
    // Header.
    std::int32_t activityStatus{0};
    std::string activityText;
    bool waitCursor{false};
    int patchNameRefreshes{0};
    bool lastPatchNameFlag{false};
    std::string channelUseLabel{"OMNI"};
    // Header meters, refreshed from what the engine publishes for display.
    float mainLevelLeft{0.f};
    float mainLevelRight{0.f};
    float processingLoad{0.f};
    std::int32_t voiceCount{0};
    std::optional<std::uint64_t> memoryBytes;
    std::string memoryLabel;
    int headerRepaints{0};
    // Repaints of the sidebar for changed zone activity.
    int zoneActivityRepaints{0};
    // Overlays and the edit screen's sidebar tab (0 parts, 1 groups, 2 zones).
    bool aboutVisible{false};
    bool logVisible{false};
    bool welcomeVisible{false};
    std::int32_t sidebarTab{2};
    // About and tuning screens.
    RunningEnvironment aboutShows;
    std::pair<std::string, std::string> tuningScreenTexts;
    bool tuningScreenVisible{false};
    // Sidebars and edit screen.
    std::vector<JsonRecord> engineStructure;
    int sidebarSelectionRefreshes{0};
    std::vector<std::int16_t> partsChanged;
    int editScreenSelectionRefreshes{0};
    std::int32_t partEditKeyswitchPart{-1};
    // Mapping and sample tabs.
    bool mappingVariantActive{false};
    JsonRecord mappingData;
    JsonRecord variantsData;
    std::vector<JsonRecord> partStructure;
    bool mappingLock{false};
    bool variantEditAll{false};
    bool showZoneNames{true};
    std::int32_t zoneFirstEnvelopeGateMode{0};
    /// The folder of the file last chosen to exchange a zone's sample.
    std::filesystem::path exchangeSampleFolder;
    // Zone and group panes.
    PaneSet zone;
    PaneSet group;
    // Group triggers card.
    JsonRecord groupTriggers;
    bool learnArmed{false};
    std::int16_t learnedKey{-1};
    // Mixer, part effects and sends.
    std::int32_t mixerBus{0};
    std::map<std::pair<std::int32_t, std::int32_t>, BusEffectSlot> mixerEffects;
    std::map<std::pair<std::int32_t, std::int32_t>, BusEffectSlot> partEffects;
    std::map<std::int32_t, JsonRecord> busSends;
    // Browser panes.
    int browserRefreshes{0};
    std::pair<std::int32_t, std::int32_t> browserWorkerStatus{-1, -1};
    std::int32_t browserSource{-1};
    std::string browserPath;
    // Missing samples.
    std::vector<JsonRecord> missingSampleItems;
    bool missingResolutionVisible{false};
    // Theme.
    int colormapReloads{0};
    std::string customColormap;
    bool operator==(const PaneStates&) const = default;
};

/// The editor-side copies of engine state.
struct EngineCopies
{
    RunningEnvironment environment;
    std::vector<JsonRecord> processorTypes;
    std::int32_t clipboardType{0};
    std::array<std::array<std::int32_t, 128>, numParts> keyswitchTables{};
    std::array<JsonRecord, numParts> partConfigurations{};
    /// Set once the part's configuration arrived; until then the copy is a default record that
    /// must not be sent back whole.
    std::array<bool, numParts> partConfigurationReceived{};
    std::array<JsonRecord, numParts> partNames{};
    std::string multiName{"Default Multi"};
    JsonRecord patchNames;
    std::int16_t selectedPart{0};
    std::set<WireZoneAddress> selectedZones;
    std::set<WireZoneAddress> selectedGroups;
    std::optional<WireZoneAddress> leadZoneAddress;
    std::optional<WireZoneAddress> leadGroupAddress;
    std::set<std::int32_t> touchedGroups;
    std::map<std::string, std::string> tabSelection;
    std::array<std::array<JsonRecord, numMacrosPerPart>, numParts> macros{};
    std::array<std::array<float, numMacrosPerPart>, numParts> macroValues{};
    bool missingSamplesShown{false};
    /// 0 twelve-tone equal, 1 MTS-ESP continuous, 2 MTS-ESP at note-on, 3 SCL/KBM.
    std::int32_t tuningMode{0};
    /// 0 keys, 1 tuned pitch.
    std::int32_t tuningZoneResolution{0};
    std::int32_t lastTuningModeOneOrTwo{1};
    std::int32_t lastTuningModeOther{0};
    std::string sclText;
    std::string kbmText;
    bool mpeTuningAwareness{true};
    bool pitchBendTuningAwareness{true};
    std::int32_t omniFlavor{0};
    bool operator==(const EngineCopies&) const = default;
};

/// Theme identifiers beside the built-in ones: an edited theme, and one from a theme file.
inline constexpr std::int32_t customThemeId{0x63757374}; // 'cust'
inline constexpr std::int32_t fileThemeId{0x66636d70};   // 'fcmp'

/// The colour theme in use: its four-character identifier, whether knob bodies are drawn, and
/// the theme document it was loaded from (empty until a theme is chosen).
struct ThemeState
{
    std::int32_t id{0x77697265}; // 'wire'
    bool knobFill{false};
    std::string text;
    bool operator==(const ThemeState&) const = default;
};

struct EditorModel
{
    EngineCopies copies;
    ThemeState theme;
    PaneStates panes;
    AlertState alert;
    std::int32_t activeScreen{1};
    bool operator==(const EditorModel&) const = default;

    /// Opens the alert, or adds to the open one: two line breaks, "[" title "]" and the message.
    void displayError(const std::string& title, const std::string& message)
    {
        if (alert.open)
        {
            alert.text += "\n\n[" + title + "]" + message;
            return;
        }
        alert = {true, title, message};
    }
};
} // namespace klvn::ui::app
