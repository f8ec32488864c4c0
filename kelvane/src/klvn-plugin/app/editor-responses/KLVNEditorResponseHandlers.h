/*
 * The editor's receiving side: the decoding of each engine-to-client message and the responses
 * that store it in the editor model and tell the panes that show it.
 *
 * `dispatchInboundMessage` decodes one encoded message (msgpack {"id", "object"}), reads its
 * payload by id with the protocol readers and calls the response for it. A message that cannot
 * be decoded (not msgpack, no object, an id outside 0..46, no "object", a payload of the wrong
 * shape) or whose indices lie outside the editor's tables is logged on the "warnings" channel and
 * dropped: the payload is read whole before anything is stored, so nothing of it is applied.
 * Messages 1, 2, 38 and 46 are read and change nothing.
 *
 * What a response needs of the editor window (switching screens, the channel-use label, the
 * theme, revealing a file) goes through `EditorActions`, which the window implements and tests
 * replace.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "editor-responses/EditorModel.h"

namespace klvn::ui::app
{
class EditorActions
{
  public:
    virtual ~EditorActions() = default;
    /// Shows screen 0 play, 1 edit or 2 mixer (and mirrors "main_screen" to the engine).
    virtual void setActiveScreen(std::int32_t screen) = 0;
    /// The engine reported the channel-use flavour: relabel, refresh, send nothing back.
    virtual void setOmniFlavorFromEngine(std::int32_t flavour) = 0;
    /// Reloads the colour map chosen in the user defaults.
    virtual void loadColormapFromDefaults() = 0;
    /// Installs a colour map from its JSON text as the edited theme; false when it does not parse.
    virtual bool installEditedColormap(const std::string& text) = 0;
    virtual bool pathExists(const std::string& path) = 0;
    /// Shows the file or folder in the system's file browser.
    virtual void revealPath(const std::string& path) = 0;
    /// The model changed in a way that needs a repaint.
    virtual void repaintEditor() {}
    /// Stored: the structure of all parts (8), the selection (29), a new selected part (27),
    /// one part's configuration or names (24, 25). The sidebar follows them (the last two through
    /// `selectedPartChanged` and `partChanged` below).
    virtual void structureChanged() {}
    virtual void selectionChanged() {}
    /// The error was added to the model's alert; the window shows it, or adds it to the alert it
    /// shows.
    virtual void showAlert(const std::string& /*title*/, const std::string& /*message*/) {}
    /// The screens that show what a report changed: the edit screen for a newly selected part
    /// (27) and a macro of the selected part (35, 36; `valueOnly` for 36), the mixer and the
    /// edit screen for the stored tab choices (30), the mixer for a bus effect (31) or a bus's
    /// sends (32), the play screen for a part's configuration or names (24, 25).
    virtual void selectedPartChanged() {}
    virtual void macroChanged(std::int16_t /*part*/, std::int16_t /*index*/, bool /*valueOnly*/) {}
    virtual void tabSelectionsChanged() {}
    virtual void busEffectChanged(std::int32_t /*bus*/, std::int32_t /*slot*/) {}
    /// Message 23 stored a processor slot of the lead zone (forZone) or group.
    virtual void processorSlotChanged(bool /*forZone*/, std::int32_t /*slot*/) {}
    /// Message 9 stored the processor type list, by which the slots' storage records are read.
    virtual void processorTypesChanged() {}
    /// Message 17 (forZone) or 18 stored the output record of the lead zone or group.
    virtual void outputInfoChanged(bool /*forZone*/) {}
    virtual void busSendChanged(std::int32_t /*bus*/) {}
    virtual void partChanged(std::int16_t /*part*/) {}
    /// A part effect slot (31 with bus -1) was stored.
    virtual void partEffectChanged(std::int32_t /*part*/, std::int32_t /*slot*/) {}
    /// A part's keyswitch table (21) was stored.
    virtual void keyswitchTableChanged(std::int16_t /*part*/) {}
    /// The names or file locations the header shows changed; `force` when the engine sent new
    /// file locations, so the header lists the neighbouring files again.
    virtual void patchNamesChanged(bool /*force*/) {}
    /// A long operation started (1), ended (0) or changed its text.
    virtual void longOperationChanged(std::int32_t /*flag*/, const std::string& /*text*/) {}
    /// The missing-sample list (`PaneStates::missingSampleItems`) was replaced.
    virtual void missingSamplesChanged() {}
    /// The engine's SCL and KBM texts arrived.
    virtual void tuningTextsChanged() {}
    /// The engine status arrived.
    virtual void engineStatusChanged() {}
    /// Modulation data of the lead zone or group arrived (message 5 with the envelope number,
    /// 10 to 13, 14 with the modulator slot, 15, 16; `index` -1 where there is none).
    virtual void modulationChanged(bool /*forZone*/, std::int32_t /*message*/,
                                   std::int32_t /*index*/)
    {
    }
    /// Stored: the lead zone's mapping (6), its variants (7) or one part's zone structure (28),
    /// for the mapping and sample tabs.
    virtual void zoneMappingChanged() {}
    virtual void zoneVariantsChanged() {}
    virtual void partStructureChanged() {}
    /// The lead group's trigger conditions (20) or a learned key (22) arrived, for the group
    /// cards.
    virtual void groupTriggersChanged() {}
    virtual void noteLearned(std::int16_t /*key*/) {}
    /// The engine's edited theme was applied, or its absence sent the editor back to its own.
    virtual void colormapChangedByEngine() {}
    /// Browser data changed (33): every browser pane reads its locations again.
    virtual void browserDataChanged() {}
    /// The browser workers' backlog (34) for every browser pane's header; -1 keeps a half.
    virtual void browserWorkerStatus(std::int32_t /*scan*/, std::int32_t /*write*/) {}
    /// The stored browser source and directory (30), for the edit screen's browser pane.
    virtual void browserStateArrived(std::int32_t /*source*/, const std::string& /*path*/) {}
};

/// The parameter descriptions of effect slots (message 31) already read, by their encoded bytes:
/// slots of one effect type carry the same twelve descriptions, so a refresh reads each set once.
/// It holds only what reading those bytes gives, so using it changes no result.
using EffectDescriptionsByBytes =
    std::map<std::string, std::array<nxa::basic_blocks::params::ParamMetaData, 12>, std::less<>>;

/// Handed to every inbound handler.
struct EditorResponder
{
    EditorModel& model;
    EditorActions& actions;
    /// The part last announced to the edit screen; -1 so the first one always reaches it.
    std::int16_t lastAnnouncedPart{-1};
    /// Messages logged and dropped so far.
    std::uint64_t droppedMessages{0};
    /// Replies to round trips through the audio thread handled so far.
    std::uint64_t audioTripsReplies{0};
    EffectDescriptionsByBytes effectDescriptions{};
};

/// Decodes one encoded engine-to-client message and runs its handler. Never throws.
void dispatchInboundMessage(std::string_view encoded, EditorResponder& responder);

/// Marks the messages of one drain's batch that a later message of the batch makes redundant: an
/// engine structure (8), zone or group matrix metadata (10, 12) or part structure (28) whose bytes
/// a later message repeats. Their handlers replace what they store whole and count nothing, so
/// handling only the last copy leaves the model and the panes as handling every copy would; the
/// engine's full refresh repeats its large structure messages.
std::vector<bool> supersededInBatch(const std::deque<std::string>& batch);

/// The title of the alert that shows an engine's report: a warning's title after "Warning: "
/// (alone when it already says it warns, as "Import Warnings" does); any other report's title as
/// it is.
std::string engineReportTitle(std::int32_t severity, const std::string& title);

/// Reads a tab selection's stored number: the text's leading decimal integer with an optional
/// sign; a text that does not start with one reads as 0, and a number beyond the 32-bit range
/// reads as that range's end (so it is out of every pane's range).
std::int32_t leadingNumber(const std::string& text);
} // namespace klvn::ui::app
