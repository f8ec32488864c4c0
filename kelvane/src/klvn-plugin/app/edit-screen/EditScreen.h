/*
 * klvn::ui::app::edit_screen::EditScreen: the editor's main editing view (main screen 1,
 * "main_screen" = "multi"), below the header.
 *
 * The part, group and zone sidebar on the left, the sample browser on the right, and between
 * them one of three sides, chosen by the sidebar's tab: the zone side (macro, mapping and sample
 * tabs over the lead zone's four processors, its modulation matrix and routing, two envelopes
 * and the modulators), the group side (the same for the lead group) or the part edit screen.
 * Besides arranging its panes the screen re-applies their stored tab choices, counts the sounding
 * voices per zone for the sidebar and the mapping display, feeds the lead zone's playing
 * positions to the sample tab, and turns the selection key commands into engine messages.
 *
 * The panes are owned here and are direct children; what each does is its own area's. The
 * screen never waits for the engine: a command sends one message and what is shown follows the
 * engine's report.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "edit-screen/EditScreenPanes.h"
#include "editor-window/EditorWindow.h"
#include "editor-services/HasEditor.h"
#include "editor-services/KeyBindings.h"
#include "protocol/EngineToClientReaders.h"

namespace klvn::ui::app::edit_screen
{
using messaging::client::WireZoneAddress;

/// One voice of the engine's voice display.
using VoiceDisplayEntry = clap_first::klvn_plugin::EngineVoiceReading;

class EditScreen : public juce::Component, public HasEditor
{
  public:
    /// The side shown in the column between sidebar and browser.
    enum Side : std::int32_t
    {
        noSide = 0,
        zoneSide = 1,
        groupSide = 2,
        partSide = 3
    };

    /// The panes of one side, each a hidden child of the screen until the side shows.
    template <typename SidePanes> struct ZoneOrGroupElements
    {
        ZoneOrGroupElements(EditScreen& screen, const EditorRoles* editor);
        void setVisible(bool visible);
        /// Lays the rows out from the bottom of the column (x, y, w, h).
        void layout(juce::Rectangle<int> column);

        std::unique_ptr<typename SidePanes::Routing> routing;
        std::unique_ptr<LfoPane> lfo;
        std::array<std::unique_ptr<AdsrPane>, 2> envelopes;
        std::unique_ptr<typename SidePanes::Modulation> modulation;
        std::array<std::unique_ptr<ProcessorPane>, 4> processors;
    };

    explicit EditScreen(const EditorRoles* e);
    ~EditScreen() override;

    /// 1 zone, 2 group, 3 part side; the current value changes nothing, a value outside 0..3
    /// is stored and changes no visibility.
    void setTabIndex(int value);
    int tabIndex() const noexcept { return shownSide; }
    void resized() override;

    /// Re-applies the stored tab choices of the sidebar and the panes.
    void onOtherTabSelection();
    /// The engine selected another part: the sidebar, the macro tab and the part side refresh.
    void onPartSelected();
    /// A macro of the selected part changed.
    void onMacroChanged(int part, int index);

    /// Recounts the sounding voices per zone and repaints the panes that mark them.
    void updatePlayingZones(std::span<const VoiceDisplayEntry> voices);
    /// Voices sounding in each zone; only zones with at least one are listed.
    const std::map<WireZoneAddress, std::uint64_t>& playingZones() const { return playing; }
    void clearSamplePlayheads();
    /// The mapping and sample tabs take the lead zone's mapping (6) and variants (7), the part's
    /// zones (28) and the lead zone of a new selection (29) from the editor model.
    void zoneMappingChanged();
    void zoneVariantsChanged();
    void partStructureChanged();
    void leadZoneChanged();
    /// The lead zone's amplitude envelope arrived (message 5): the sample tab ticks its
    /// sample-gated item and limits its loop modes by its gate mode.
    void zoneAmplitudeGateChanged();
    void addSamplePlayhead(int variant, std::int64_t position);
    /// Whether the sample tab is shown, so that playheads are worth feeding.
    bool sampleTabShown() const;

    /// Selects every zone (or every group) of the selected part in one message.
    void selectAll(bool forZone);
    /// Select all, copy, cut, paste, duplicate and delete; false (nothing sent) for another
    /// command or when it has nothing to act on.
    bool doSelectionKeyCommand(KeyCommands command, bool forZone);
    /// The selected zones (groups), else the lead alone when it names a group, else none.
    std::vector<WireZoneAddress> currentSelectionAddresses(bool forZone) const;

    std::unique_ptr<EditScreenBrowserPane> browser;
    std::unique_ptr<MacroMappingVariantPane> mappingPane;
    std::unique_ptr<PartGroupSidebar> sidebar;
    std::unique_ptr<PartEditScreen> partEditScreen;
    std::unique_ptr<ZoneOrGroupElements<ZoneSidePanes>> zoneElements;
    std::unique_ptr<ZoneOrGroupElements<GroupSidePanes>> groupElements;

  private:
    /// Gives the mapping tab what it reads of the screen: the sidebar, the sounding voices, the
    /// selection's key commands and the zone's amplitude envelope.
    void connectMappingPane();
    std::map<WireZoneAddress, std::uint64_t> playing;
    std::int32_t shownSide{noSide};
};
} // namespace klvn::ui::app::edit_screen
