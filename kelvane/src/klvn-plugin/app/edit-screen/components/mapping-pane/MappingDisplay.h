/*
 * The mapping tab on JUCE: the zone map above the keyboard strip, both on one key axis, left of
 * the column of mapping fields (206 pixels) that edit the lead zone's mapping. It owns the
 * toolkit-free model that all of them edit through and takes the engine's part structure and the
 * lead zone's mapping into it.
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

#include "ColorMap.h"
#include "MappingDrops.h"
#include "MappingFields.h"
#include "MappingPaneLogic.h"
#include "ZoneLayoutDisplay.h"

namespace nxa::jucegui::components
{
struct DraggableTextEditableValue;
struct DraggableTextEditableDiscreteValue;
struct GlyphPainter;
struct Label;
struct TickSeparatorLabel;
} // namespace nxa::jucegui::components

namespace klvn::ui::app::edit_screen
{
class MappingDisplay : public juce::Component,
                       public juce::FileDragAndDropTarget,
                       public juce::DragAndDropTarget
{
  public:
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
    /// Both axes of the map and the strip's keys: start of the visible range and zoom factor.
    void setHorizontalView(double start, double zoom);
    void setVerticalView(double start, double zoom);

    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paintOverChildren(juce::Graphics& g) override;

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
    /// What a file drop needs of the editor (the prompt, the error, the sidebar).
    MappingDropHost dropHost;
    /// Draws the editor's text-rows panel (area, outline, background and text colour ids, rows)
    /// for the part and multi drop hints; installed by whoever holds the editor.
    std::function<void(juce::Graphics&, juce::Rectangle<float>, std::uint32_t, std::uint32_t,
                       std::uint32_t, const std::vector<std::string>&)>
        drawTextRowsPanel;

    /// The drag over the display: its item count, the kind of a single dragged file (0 none,
    /// 1 multi, 2 part, 3 instrument, 4 sample) and its name, and the half of the map it is over.
    bool isDraggingOver{false};
    int dragItemCount{0};
    int dropKind{0};
    std::string dropName;
    bool dropOnLeftHalf{false};

    MappingDisplayModel model;
    std::unique_ptr<ZoneLayoutDisplay> layoutDisplay;
    std::unique_ptr<ZoneLayoutKeyboard> layoutKeyboard;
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
    PointF layoutPoint(juce::Point<int> p) const;
    bool onLeftHalf(int x) const;
    ColourSource colours;
};
} // namespace klvn::ui::app::edit_screen
