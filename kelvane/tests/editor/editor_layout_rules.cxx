// The sampler editor's rules for the layout walker (editor_layout_rules.h).
#include "editor_layout_rules.h"

#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "other-screens/AboutScreen.h"
#include "missing-resolution/MissingResolutionScreen.h"
#include "editor-shared-ui/PartEffectsPane.h"
#include "edit-screen-ui/ProcessorPane.h"
#include "other-screens/TuningScreen.h"
#include "other-screens/WelcomeLogScreens.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/GlyphPainter.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/RuledLabel.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/components/ToolTip.h"
#include "nxa/jucegui/screens/ModalBase.h"

namespace klvn::test
{
namespace
{
namespace w = nxa::jucegui::components;

/// A processor pane puts a control's power light (its "Deactivate" toggle) on the top right
/// corner of the control, 4 pixels over it; an effect slot pane its "Active" light so too.
bool isPowerLight(const juce::Component& c)
{
    if (!dynamic_cast<const w::ToggleButton*>(&c))
        return false;
    if (c.getTitle().startsWith("Deactivate "))
        return c.findParentComponentOfClass<klvn::ui::app::edit_screen::ProcessorPane>() != nullptr;
    return c.getTitle() == "Active" &&
           c.findParentComponentOfClass<klvn::ui::app::shared::EffectSlotPane>() != nullptr;
}

/// What the layout places over other components on purpose: overlays, menus, the tooltip, the
/// processor panes' power lights.
bool coversByDesign(const juce::Component& c)
{
    namespace o = klvn::ui::app::other_screens;
    return dynamic_cast<const nxa::jucegui::screens::ModalBase*>(&c) ||
           dynamic_cast<const w::ToolTip*>(&c) || dynamic_cast<const o::AboutScreen*>(&c) ||
           dynamic_cast<const o::WelcomeScreen*>(&c) || dynamic_cast<const o::LogScreen*>(&c) ||
           dynamic_cast<const o::TuningScreen*>(&c) ||
           dynamic_cast<const klvn::ui::app::missing_resolution::MissingResolutionScreen*>(&c) ||
           std::string(typeid(c).name()).find("MenuWindow") != std::string::npos || isPowerLight(c);
}

bool drawsIcon(const juce::Component& c)
{
    if (dynamic_cast<const w::GlyphButton*>(&c) || dynamic_cast<const w::GlyphPainter*>(&c))
        return true;
    if (const auto* t = dynamic_cast<const w::ToggleButton*>(&c))
        return t->drawMode == w::ToggleButton::GLYPH ||
               t->drawMode == w::ToggleButton::GLYPH_WITH_BODY ||
               t->drawMode == w::ToggleButton::DUAL_GLYPH;
    return false;
}

juce::String fromUtf8(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}

/// The single-line texts the editor's widgets mean to show whole: labels, button and menu
/// texts, panel titles and tabs.
std::vector<juce::String> textsOf(const juce::Component& c)
{
    if (const auto* l = dynamic_cast<const w::Label*>(&c))
        return l->isMultiLine ? std::vector<juce::String>{} : std::vector{fromUtf8(l->text)};
    if (const auto* l = dynamic_cast<const w::RuledLabel*>(&c))
        return {fromUtf8(l->text)};
    if (const auto* b = dynamic_cast<const w::MenuButton*>(&c))
        return {fromUtf8(b->label)};
    if (const auto* b = dynamic_cast<const w::TextPushButton*>(&c))
        return {fromUtf8(b->label)};
    if (const auto* t = dynamic_cast<const w::ToggleButton*>(&c);
        t && t->drawMode == w::ToggleButton::LABELED)
        return {fromUtf8(t->label)};
    if (const auto* p = dynamic_cast<const w::NamedPanel*>(&c))
    {
        std::vector<juce::String> texts{fromUtf8(p->name)};
        for (const auto& tab : p->tabNames)
        {
            // The selected tab reads in brackets.
            texts.push_back(fromUtf8(tab));
            texts.push_back("[" + fromUtf8(tab) + "]");
        }
        return texts;
    }
    if (const auto* l = dynamic_cast<const juce::Label*>(&c))
        return {l->getText()};
    return {};
}

/// Whether a button's text is a lone sign standing for what it does ("!", "+").
bool isSign(const std::string& label)
{
    const auto s = fromUtf8(label).trim();
    return s.isNotEmpty() && !s.containsAnyOf("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789");
}

/// What an icon-only control of the editor says when the pointer rests on it: glyph buttons,
/// glyph toggles, the glyphs that stand for a field, and buttons that show a lone sign.
std::optional<IconExplanation> iconExplanation(const juce::Component& c)
{
    using G = w::GlyphPainter;
    if (const auto* b = dynamic_cast<const w::GlyphButton*>(&c))
        return IconExplanation{
            b->explanation(),
            b->isDualGlyph ? G::glyphName(b->glyph) + ", " +
                                 fromUtf8(G::glyphName(b->secondGlyph)).toLowerCase().toStdString()
                           : G::glyphName(b->glyph)};
    if (const auto* t = dynamic_cast<const w::ToggleButton*>(&c))
    {
        if (t->drawMode == w::ToggleButton::LABELED && isSign(t->label))
            return IconExplanation{t->explanation(), t->label};
        if (t->drawMode == w::ToggleButton::GLYPH ||
            t->drawMode == w::ToggleButton::GLYPH_WITH_BODY ||
            t->drawMode == w::ToggleButton::DUAL_GLYPH)
            return IconExplanation{t->explanation(), G::glyphName(t->onGlyph)};
        return std::nullopt;
    }
    if (const auto* g = dynamic_cast<const w::GlyphPainter*>(&c))
        return IconExplanation{g->tooltip, G::glyphName(g->glyph)};
    if (const auto* b = dynamic_cast<const w::TextPushButton*>(&c); b && isSign(b->label))
        return IconExplanation{b->tooltip, b->label};
    return std::nullopt;
}

/// What the layout places so on purpose, and why.
const std::vector<klvn::test::AllowedLayout>& allowedLayout()
{
    using F = LayoutFault;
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
        {F::lowContrast, "*/ModRow*/MenuButton\"*: none\"",
         "a modulation row's menus are drawn dimmed, at half alpha, while its target is none"},
        {F::textElided, "*/ModRow*/MenuButton*",
         "a modulation row's source and target menus shorten long names to their column; the "
         "menu they open lists them whole"},
        {F::textElided, "*/MenuWindow*/ItemComponent*",
         "a menu is as wide as its longest item, so an item's text ends in \"...\" only where "
         "it is its own (\"Keyboard Shortcuts...\")"},
        {F::textSqueezed, "*/MenuWindow*/ItemComponent*",
         "JUCE's menu items draw their shortcut keys at 95 % width"},
    };
    return allowed;
}

} // namespace

const std::vector<WalkedTheme>& walkedThemes()
{
    // The default theme reaches 3:1 everywhere. The other five tables pair their accent colours
    // with their backgrounds below that (values in accent_1b on accent_1b_alpha_a over bg_2,
    // selected tabs in accent_1a or accent_2a on bg_2, Lux2's teal values at about 1.7:1, KL1's
    // at 2.9:1): these themes are walked for text that vanishes, under 1.5:1, which no table
    // excuses. Celtic's and Lux2's tables also draw the group settings card's values (accent_1b
    // on its translucent tint over bg_3) at 1.5:1.
    static const std::vector<WalkedTheme> themes{
        {"Default", 0x77697265, 3.0, false}, {"KL1", 0x6B6C3120, 1.5, false},
        {"Celtic", 0x636C7463, 1.5, true},   {"GrayLow", 0x67726C77, 1.5, false},
        {"Lux2", 0x6C757832, 1.5, true},     {"Oceanor", 0x6F63656E, 1.5, false}};
    return themes;
}

WalkOptions WalkedTheme::options() const
{
    auto walk = editorWalkOptions(minimumContrast);
    if (faintGroupValues)
        walk.allowed.push_back({LayoutFault::lowContrast,
                                "*/GroupSettingsCard/DraggableTextEditableValue*",
                                "the theme's table draws the group values at 1.5:1 on their tint"});
    return walk;
}

WalkOptions editorWalkOptions(double minimumContrast)
{
    WalkOptions options;
    options.allowed = allowedLayout();
    options.coversByDesign = coversByDesign;
    options.drawsIcon = drawsIcon;
    options.textsOf = textsOf;
    options.iconExplanation = iconExplanation;
    options.minimumContrast = minimumContrast;
    return options;
}
} // namespace klvn::test
