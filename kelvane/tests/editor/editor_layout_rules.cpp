// The sampler editor's rules for the layout walker (editor_layout_rules.h).
#include "editor_layout_rules.h"

#include <string>
#include <typeinfo>
#include <vector>

#include "AboutScreen.h"
#include "MissingResolutionScreen.h"
#include "TuningScreen.h"
#include "WelcomeLogScreens.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/GlyphPainter.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/components/ToolTip.h"
#include "nxa/jucegui/screens/ModalBase.h"

namespace klvn::test
{
namespace
{
namespace w = nxa::jucegui::components;

/// What the layout places over other components on purpose: overlays, menus, the tooltip.
bool coversByDesign(const juce::Component& c)
{
    namespace o = klvn::ui::app::other_screens;
    // The casts go through pointers, so a component of another type gives null and the next test
    // is tried. JUCE keeps its menu window class private to its own source, so no cast can name
    // it. The run-time type name is searched instead, for a part of it, because compilers may add
    // namespaces and length prefixes around the class name.
    return dynamic_cast<const nxa::jucegui::screens::ModalBase*>(&c) ||
           dynamic_cast<const w::ToolTip*>(&c) || dynamic_cast<const o::AboutScreen*>(&c) ||
           dynamic_cast<const o::WelcomeScreen*>(&c) || dynamic_cast<const o::LogScreen*>(&c) ||
           dynamic_cast<const o::TuningScreen*>(&c) ||
           dynamic_cast<const klvn::ui::app::missing_resolution::MissingResolutionScreen*>(&c) ||
           std::string(typeid(c).name()).find("MenuWindow") != std::string::npos;
}

// Decided by type for the glyph components, but by the current draw mode for toggles, so the
// answer for one toggle can change between walks.
bool drawsIcon(const juce::Component& c)
{
    if (dynamic_cast<const w::GlyphButton*>(&c) || dynamic_cast<const w::GlyphPainter*>(&c))
        return true;
    // The toggle's class alone does not settle it: in a mode other than these three the answer is
    // false. A new glyph mode has to be added here to count as an icon.
    if (const auto* t = dynamic_cast<const w::ToggleButton*>(&c))
        return t->drawMode == w::ToggleButton::GLYPH ||
               t->drawMode == w::ToggleButton::GLYPH_WITH_BODY ||
               t->drawMode == w::ToggleButton::DUAL_GLYPH;
    return false;
}

/// What the layout places so on purpose, and why.
const std::vector<klvn::test::AllowedLayout>& allowedLayout()
{
    using F = LayoutFault;
    // Built once, on the first call. Each entry holds one fault, a path pattern and the reason, so
    // a layout that shows two faults needs two entries, as the tab bar has for overlap and for
    // covered text. The pixel figures explain the overlap: a button at y 33, 16 high, fills rows
    // 33 to 48, and a glyph starting at y 48 shares the last one. Keep patterns narrow, since a
    // wider one would also excuse faults that nobody intended.
    static const std::vector<klvn::test::AllowedLayout> allowed{
        {F::siblingsOverlap, "*/AdsrPane*/Component/VSlider*",
         "the envelope pane puts its 20-pixel shape knobs at y 4, over the tops of the sliders "
         "that start at y 20"},
        {F::siblingsOverlap, "*/RoutingPane*/RoutingPaneContents/*",
         "the routing pane lays its path drawing behind the switch and the chain, and the chain "
         "container across the whole contents, under the knobs and the output menu"},
        {F::siblingsOverlap, "*/LfoPane*/Component/*LFOPane",
         "the LFO pane's shape button sits in the top left corner of the shape panel, which "
         "leaves it free"},
        {F::siblingsOverlap, "*/MappingZoneHeader/Label\"FILE\"",
         "the mapping header's \"FILE\" label and sample menu overlap by 2 pixels"},
        {F::siblingsOverlap, "*/VariantDisplay/VariantTabBar",
         "the sample tab's header controls lie over the strip above its tab bar, right of the "
         "tab buttons"},
        {F::outsideParent, "*/VariantDisplay/DraggableTextEditableDiscreteValue\"Sample Start\"",
         "the sample tab's first field starts at W - 68, 72 wide, and is clipped 4 pixels past "
         "the tab's right edge"},
        {F::siblingsOverlap, "*/ButtonBar/*",
         "JUCE's tab bar keeps the component behind its front tab across the tab buttons"},
        {F::textCovered, "*/ButtonBar/ButtonImpl*",
         "JUCE's tab bar keeps the component behind its front tab across the tab buttons"},
        {F::siblingsOverlap, "*/ZoomContainer/*",
         "the zoom container's scroll bars are w - 8 long and its magnifier 9 pixels square in "
         "the corner: they share a pixel"},
        {F::siblingsOverlap, "*/GroupSettingsCard/GlyphPainter*",
         "the group settings card's exclusive-group button (y 33, 16 high) and its glyph "
         "(y 48) share a pixel row"},
        {F::textElided, "*/BrowserPane*/ListView/*",
         "the browser's rows show locations and file names as long as they are, shortened to "
         "the row"},
        {F::lowContrast, "*/GroupSettingsCard", "the group cards' titles are generic_content_low"},
        {F::lowContrast, "*/GroupTriggersCard", "the group cards' titles are generic_content_low"},
        {F::lowContrast, "*/KeyBindingEditor*/Innards/Row*",
         "an unassigned shortcut reads \"Unassigned\" at alpha 0.4"},
    };
    return allowed;
}

} // namespace

// Gives each caller its own set of options, in which only the contrast limit varies. The limit is
// a ratio, so 3.0 stands for 3:1, and it is passed on unchecked.
WalkOptions editorWalkOptions(double minimumContrast)
{
    WalkOptions options;
    // This copies the shared list, so a caller can append its own exceptions to the result without
    // changing what later calls get.
    options.allowed = allowedLayout();
    // Both callbacks are plain functions without state, so the options stay usable after this call
    // returns.
    options.coversByDesign = coversByDesign;
    options.drawsIcon = drawsIcon;
    options.minimumContrast = minimumContrast;
    return options;
}
} // namespace klvn::test
