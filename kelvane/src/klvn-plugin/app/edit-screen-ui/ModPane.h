/*
 * The modulation matrix panes of the edit screen: `ModPane<Traits>` shows the 18 routing rows of
 * the lead zone's matrix ("MOD MATRIX") or of the lead group's ("GROUP MOD MATRIX") in a
 * scrolling viewport, six rows to the visible area; each `ModRow<Traits>` edits one row with its
 * power toggle, source and via menus, depth slider (through the cubic throw), curve and target
 * menus and application-mode button. The decisions live in ModPaneLogic.h.
 *
 * The pane owns the editor's copies of the matrix metadata and the routing table; the rows edit
 * their row of the copy in place and send it. The pane sends nothing itself.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "nxa/jucegui/component-adapters/ThrowRescaler.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/GlyphPainter.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/Sliders.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/ToggleButton.h"

#include "editor-services/HasEditor.h"
#include "editor-services/KeyBindings.h"
#include "sidebar-logic/ModPaneLogic.h"
#include "connectors/PayloadDataAttachment.h"

namespace klvn::ui::app
{
struct MatrixPaneState;
}

namespace klvn::ui::app::edit_screen
{
struct ModPaneZoneTraits
{
    static constexpr bool forZone{true};
    static constexpr const char* title{"MOD MATRIX"};
};
struct ModPaneGroupTraits
{
    static constexpr bool forZone{false};
    static constexpr const char* title{"GROUP MOD MATRIX"};
};

template <typename Traits> struct ModPane;

template <typename Traits>
struct ModRow : juce::Component, HasEditor, KeyCommandTarget, juce::DragAndDropTarget
{
    ModRow(const EditorRoles* e, int index, ModPane<Traits>& pane);
    ~ModRow() override;

    void refreshRow();
    void pushRowUpdate(bool resend);
    void applyChange(const RowChange& change);
    void runMenuChoice(const RowMenuChoice& choice);
    /// Shows a menu whose choices run on this row while it exists.
    void showRowMenu(const Menu& menu);
    void showSourceMenu(bool forVia);
    void showCurveMenu();
    void showTargetMenu();
    void showRowContextMenu();
    /// The depth slider's right click: the target's name, the depth type-in in the target's
    /// units and, where the target allows it, the application mode.
    void showDepthPopup();
    /// Applies a depth typed in the target's units; reports a text that does not convert.
    void applyTypedDepth(const std::string& text);
    /// Fills the editor's tooltip with the depth tooltip.
    void updateDepthTooltip();
    /// The same, shown beside the depth slider.
    void showDepthTooltip();

    RoutingRow& row();

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    bool handleKeyCommand(KeyCommands command) override;

    bool isInterestedInDragSource(const SourceDetails& d) override;
    void itemDragEnter(const SourceDetails&) override;
    void itemDragMove(const SourceDetails&) override {}
    void itemDragExit(const SourceDetails&) override;
    void itemDropped(const SourceDetails& d) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

    using RowAttachment = connectors::PayloadDataAttachment<RoutingRow>;

    int index;
    ModPane<Traits>* pane;
    bool isDragOver{false};
    bool targetAllowsMultiplicative{false};
    RowView view;
    /// The depth tooltip as last built: at the start of a depth gesture, on hover and after each
    /// change or wheel step.
    DepthTooltip tooltip;

    std::unique_ptr<connectors::BooleanPayloadDataAttachment<RoutingRow>> powerAttachment;
    std::unique_ptr<RowAttachment> depthAttachment;
    std::unique_ptr<nxa::jucegui::component_adapters::CubicThrowRescaler<RowAttachment>>
        depthRescaler;
    std::unique_ptr<nxa::jucegui::components::ToggleButton> powerButton;
    std::unique_ptr<nxa::jucegui::components::MenuButton> sourceButton, sourceViaButton,
        curveButton, targetButton;
    std::unique_ptr<nxa::jucegui::components::GlyphPainter> sourceTimesGlyph, viaTimesGlyph,
        depthArrowGlyph, applicationGlyph;
    std::unique_ptr<nxa::jucegui::components::TextPushButton> makeConsistentButton;
    std::unique_ptr<nxa::jucegui::components::GlyphButton> applicationModeButton;
    std::unique_ptr<nxa::jucegui::components::HSliderFilled> depthSlider;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ModRow)
};

template <typename Traits> struct ModPane : nxa::jucegui::components::NamedPanel, HasEditor
{
    ModPane(const EditorRoles* e, bool forZone);
    ~ModPane() override;

    void setActive(bool active);
    void rebuildRows(bool force);
    void refreshRows();
    void resized() override;

    /// Messages 10 / 12: the metadata, as the response handler kept it.
    void receiveMatrixMetadata(const MatrixMetadata& md);
    /// Messages 11 / 13: every row, extra payloads included.
    void receiveRoutingTable(const RoutingRows& rows);
    /// Both from the editor model's record of this pane.
    void refreshFromModel(const MatrixPaneState& state);

    EditorSends* sendPath() const;
    void showMenu(juce::PopupMenu menu);

    std::array<std::unique_ptr<ModRow<Traits>>, numModRows> rows;
    MatrixMetadata matrixMetadata;
    RoutingRows routingTable{};
    bool forZone;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<juce::Component> content;
    std::optional<RoutingRow> clipboard;
    /// Where the rows' messages go; the editor's send path unless a test replaces it.
    EditorSends* sendsOverride{nullptr};
    /// Shows a menu; the editor's asynchronous popup unless a test replaces it.
    std::function<void(juce::PopupMenu)> menuSeam;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ModPane)
};

using ZoneModPane = ModPane<ModPaneZoneTraits>;
using GroupModPane = ModPane<ModPaneGroupTraits>;
} // namespace klvn::ui::app::edit_screen
