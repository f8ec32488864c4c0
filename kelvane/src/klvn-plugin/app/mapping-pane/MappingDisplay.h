/*
 * The mapping tab on JUCE: the zone map above the keyboard strip, both on one key axis and
 * zoomed and scrolled together by one zoom container, left of the column of mapping fields (206
 * pixels) that edit the lead zone's mapping. It owns the toolkit-free model that all of them edit
 * through and takes the engine's part structure and the lead zone's mapping into it. While the
 * tab has the focus the selection's key commands go to the edit screen.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "theme/ColorMap.h"
#include "editor-services/KeyBindings.h"
#include "mapping-pane/MappingDrops.h"
#include "mapping-pane-logic/MappingFields.h"
#include "mapping-pane-logic/MappingPaneLogic.h"
#include "mapping-pane/ZoneLayoutDisplay.h"

namespace nxa::jucegui::components
{
struct DraggableTextEditableValue;
struct DraggableTextEditableDiscreteValue;
struct GlyphPainter;
struct Label;
struct TickSeparatorLabel;
struct ZoomContainer;
} // namespace nxa::jucegui::components

namespace klvn::ui::app::edit_screen
{
class MappingDisplay : public juce::Component,
                       public KeyCommandTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::DragAndDropTarget
{
  public:
    /// The zone map above the keyboard strip: the page of the zoom container, which writes its
    /// horizontal view into both and its vertical view into the map.
    class LayoutAndKeyboard;

    MappingDisplay(EngineCopies& copies, EditorSends& sends, ColourSource colours);
    ~MappingDisplay() override;

    /// The part's structure as the engine last sent it (engine-to-client message 28).
    void setZoneMappingSummaries(const std::vector<JsonRecord>& structure);
    /// The lead zone's mapping the fields and root-key drags start from.
    void setLeadZoneMapping(const ZoneMappingData& mapping);
    /// Engine-to-client message 6: the lead zone's mapping, or none (the fields go blank).
    void setLeadZoneMapping(bool present, const tao::json::value& mapping);
    /// The editor's lead zone changed (engine-to-client message 29).
    void setLeadZone(const WireZoneAddress& lead);
    void setActive(bool active);
    /// Both pitch-bend fields are live exactly when the zone keeps its own ranges.
    void updatePitchBendEnablement();
    /// Both axes of the map and the strip's keys: start of the visible range and zoom factor, as
    /// the zoom container sets them.
    void setHorizontalView(double start, double zoom);
    void setVerticalView(double start, double zoom);

    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paintOverChildren(juce::Graphics& g) override;
    /// A modifier pressed or let go during a drag changes where the samples would land.
    void modifierKeysChanged(const juce::ModifierKeys& mods) override;

    /// The selection's key commands go to the edit screen's handler for zones: in zone mode
    /// every one, in the other modes only copy and paste, unless zone edits are allowed there.
    /// Without an edit screen (no hooks) none is handled.
    bool handleKeyCommand(KeyCommands command) override;
    std::function<bool(KeyCommands)> editScreenCommand;
    /// Whether the edit screen edits zones (its zone side shows).
    std::function<bool()> editScreenInZoneMode;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    /// Rows dragged from the browser: one row, or every selected row when the dragged one
    /// belongs to the browser's selection.
    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragMove(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    /// The pitch-bend menu (right-click on the pitch-bend row), walked by the tests.
    juce::PopupMenu pitchBendMenu();
    /// The settings menu, opened by the zone header's menu button; installed by whoever holds
    /// the editor (MappingMenus.h).
    void showHamburgerMenu()
    {
        if (showSettingsMenu)
            showSettingsMenu();
    }
    std::function<void()> showSettingsMenu;
    /// The options the display's own menus open with (inside the editor, beside the target);
    /// installed by whoever holds the editor. Plain options without it.
    std::function<juce::PopupMenu::Options(juce::Component* target)> menuOptions;
    /// What a file drop needs of the editor (the prompt, the error, the sidebar).
    MappingDropHost dropHost;
    /// Draws the editor's text-rows panel (area, outline, background and text colour ids, rows)
    /// for the part and multi drop hints; installed by whoever holds the editor.
    std::function<void(juce::Graphics&, juce::Rectangle<float>, std::uint32_t, std::uint32_t,
                       std::uint32_t, const std::vector<std::string>&)>
        drawTextRowsPanel;

    /// The name of a single dragged file and the half of the map the drag is over (the rest of
    /// the drag's state is the model's, which the map and the strip preview).
    std::string dropName;
    bool dropOnLeftHalf{false};

    MappingDisplayModel model;
    /// Owns the map and the strip (through their `LayoutAndKeyboard`).
    std::unique_ptr<nxa::jucegui::components::ZoomContainer> zoomContainer;
    ZoneLayoutDisplay* layoutDisplay{nullptr};
    ZoneLayoutKeyboard* layoutKeyboard{nullptr};
    /// Stands where the zone header goes.
    juce::Component header;

    std::unique_ptr<SendsConnection> connection;
    std::unique_ptr<MappingFieldAttachments> fields;
    std::array<std::unique_ptr<nxa::jucegui::components::DraggableTextEditableDiscreteValue>,
               mapping_field::count>
        intEditors;
    std::array<std::unique_ptr<nxa::jucegui::components::DraggableTextEditableValue>,
               mapping_field::count>
        floatEditors;
    std::array<std::unique_ptr<nxa::jucegui::components::Label>, mapping_field::count> labels;
    std::array<std::unique_ptr<nxa::jucegui::components::GlyphPainter>, mapping_field::count>
        glyphs;
    std::array<std::unique_ptr<nxa::jucegui::components::TickSeparatorLabel>, 7> ticks;

  private:
    void buildFields();
    juce::Rectangle<int> layoutArea() const;
    void trackDrag(const juce::StringArray& files, int x, int y, bool entering);
    void trackItemDrag(const SourceDetails& details, bool entering);
    void endDrag();
    /// A point of this display in the zone map's pixels.
    PointF layoutPoint(juce::Point<int> p) const;
    void repaintDropPreview();
    bool onLeftHalf(int x) const;
    ColourSource colours;
};
} // namespace klvn::ui::app::edit_screen
