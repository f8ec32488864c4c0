/*
 * klvn::ui::app::EditorLook: how the editor looks to its screens and panes (the look role of
 * EditorRoles.h): the style sheet and its theme applier, the active colour map's colours, the
 * drop hints' panel, the shared tooltip, and the repaint and the cursor of the whole editor.
 *
 * Ownership: the style sheet is shared with the components it is installed on; the applier is
 * owned here.
 *
 * Threads: every member on the user-interface thread (the host's main thread).
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "theme/ThemeApplier.h"
#include "nxa/jucegui/components/ToolTip.h"
#include "nxa/jucegui/style/StyleSheet.h"

namespace klvn::ui::app
{
class EditorLook
{
  public:
    virtual ~EditorLook();

    /// The editor's own style sheet (never one shared with another editor), filled by the
    /// theme applier from the active colour map and installed on the editor's whole tree.
    std::shared_ptr<nxa::jucegui::style::StyleSheetBuiltInImpl> styleSheet;
    std::unique_ptr<theme::ThemeApplier> themeApplier;
    /// Installs the sheet again on the editor's tree and its look-and-feel, after a change.
    virtual void restyle() = 0;
    /// A colour of the active colour map; knob_fill is transparent while knob bodies are off.
    virtual juce::Colour themeColor(std::uint32_t id, float alpha = 1.f) const = 0;
    /// The panel of a drop hint: the area filled with the background colour and then the
    /// outline colour at alpha 0.35, outlined 2 pixels wide, and the rows (if any) in the text
    /// colour and Inter Medium 13, one per line of the font's height plus 4, centred as a block.
    virtual void drawTextRowsPanel(juce::Graphics& g, juce::Rectangle<float> area,
                                   std::uint32_t outlineId, std::uint32_t backgroundId,
                                   std::uint32_t textId,
                                   const std::vector<std::string>& rows) const = 0;
    /// Repaints the whole editor (a sidebar's drag marks reach over the other panes).
    virtual void repaintEditor() = 0;
    /// The cursor over the whole editor (the wait cursor while a file is read).
    virtual void setEditorMouseCursor(const juce::MouseCursor& cursor) = 0;

    /// Sizes the shared tooltip to its contents, shows it on top (without the focus) and places
    /// it beside `near`: by the component's "klvn-tooltip-position" bits when it carries them,
    /// else at its right edge, tops aligned.
    virtual void showTooltip(const juce::Component& near) = 0;
    /// The same, except that a component without the bits gets the tooltip's top-left corner at
    /// `at` (in the component's coordinates).
    virtual void showTooltip(const juce::Component& near, juce::Point<int> at) = 0;
    virtual void hideTooltip() = 0;
    /// Replaces the tooltip's title and rows (one plain row per text) and resizes it; it is
    /// neither shown nor moved.
    virtual void setTooltipContents(const std::string& title,
                                    const std::vector<std::string>& rows) = 0;
    virtual void
    updateTooltipContents(const std::string& title,
                          const std::vector<nxa::jucegui::components::ToolTip::Row>& rows) = 0;
};
} // namespace klvn::ui::app
