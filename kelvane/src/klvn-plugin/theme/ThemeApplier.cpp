/*
 * Turns the active colour map into style sheet entries for the sampler editor's widget classes.
 * The constructor registers the custom classes and then loads the default map, but it writes to no
 * sheet; colours reach one through applyColorMapToStyleSheet, which recolorStylesheetWith also
 * runs after swapping a new map in. That mapping goes from the base widget classes to the
 * modulation, group, variant, header and channel strip classes. Its font writes stand on both
 * sides of one typeface replacement, so their order matters. The mapping dereferences the owned
 * map without a check, which is why recolorStylesheetWith turns a null map away.
 */
#include "theme/ThemeApplier.h"

#include <algorithm>
#include <utility>

namespace klvn::ui::theme
{
namespace
{
// The custom classes, each with its base, in declaration order. "header.menubutton" derives
// from two bases; "auzchannelstrip.vumeter" is spelt so wherever it is used.
constexpr std::pair<const char*, const char*> customClasses[] = {
    {"multi.modulation.jogbutton", "jogupdownbutton"},
    {"multi.modulation.toggle", "togglebutton"},
    {"multi.modulation.menu", "menubutton"},
    {"multi.modulation.compactplot", "compactplot"},
    {"multi.zone.modulation.multiswitch", "multiswitch"},
    {"multi.zone.modulation.namedpanel", "namedpanel"},
    {"multi.zone.modulation.vslider", "vslider"},
    {"multi.zone.modulation.knob", "knob"},
    {"multi.zone.modulation.draggabletexteditablevalue", "draggabletexteditor"},
    {"multi.zone.modulation.hsliderfilled", "hslider"},
    {"multi.group.namedpanel", "namedpanel"},
    {"multi.group.modulation.namedpanel", "namedpanel"},
    {"multi.group.multiswitch", "multiswitch"},
    {"multi.group.modulation.multiswitch", "multi.group.multiswitch"},
    {"multi.group.knob", "knob"},
    {"multi.group.vslider", "vslider"},
    {"multi.group.draggabletexteditablevalue", "draggabletexteditor"},
    {"multi.group.modulation.knob", "multi.group.knob"},
    {"multi.group.modulation.vslider", "multi.group.vslider"},
    {"multi.group.modulation.draggabletexteditablevalue", "multi.group.draggabletexteditablevalue"},
    {"multi.group.modulation.hsliderfilled", "hslider"},
    {"variant.draggable", "draggabletexteditor"},
    {"variant.togglebutton", "togglebutton"},
    {"header.textbutton", "textpushbutton"},
    {"header.togglebutton", "togglebutton"},
    {"header.menubutton", "menubutton"},
    {"header.menubutton", "glyphbutton"},
    {"header.menubutton.accent", "header.menubutton"},
    {"header.textbutton.panic", "header.textbutton"},
    {"util.label.highlight", "label"},
    {"channelstrip.namedpanel", "namedpanel"},
    {"channelstrip.vumeter", "vumeter"},
    {"auxchannelstrip.namedpanel", "namedpanel"},
    {"auzchannelstrip.vumeter", "vumeter"},
    {"auxchannelstrip.knob", "knob"},
    {"channelstrip.menubutton", "menubutton"},
};
} // namespace

// Walks customClasses from top to bottom. A base that is itself custom stands above the classes
// derived from it, as multi.group.knob stands above multi.group.modulation.knob; keep that order
// when adding rows, so that a base is declared before another row names it.
void ThemeApplier::declareCustomClasses()
{
    // Shared by all appliers of the process, because addClass is a static call that belongs to no
    // single sheet. A plain bool relies on the calls coming from one thread.
    static bool declared = false;
    if (declared)
        return;
    declared = true;
    // The two header.menubutton rows become two calls with the same class name, one for each base.
    for (const auto& [cls, base] : customClasses)
        nxa::jucegui::style::StyleSheet::addClass(cls).withBaseClass(base);
}

ThemeApplier::ThemeApplier(const ResourceLookup& resources)
{
    // Comes first so that the custom class names exist before a caller can write colours under
    // them or attach them to widgets.
    declareCustomClasses();
    // No warning callback is passed, so a default theme that cannot be read shows up only as the
    // opaque red map that createColorMap falls back to.
    colors = createColorMap(ColorMap::wireframe, resources);
}

// Takes ownership of the map. The previous map is destroyed here, so a reference obtained earlier
// from colorMap() must not be used after this call.
void ThemeApplier::recolorStylesheetWith(std::unique_ptr<ColorMap> map, Sheet& sheet)
{
    // With a null map both the active colours and the sheet stay as they were.
    if (!map)
        return;
    // The swap has to precede the mapping, which reads its colours from this member and not from
    // the argument.
    colors = std::move(map);
    applyColorMapToStyleSheet(sheet);
}

// Reads the map and writes only to the sheet. Entries written under a base class and under a class
// derived from it are separate, so a derived class needs lines here only for the properties in
// which it differs.
void ThemeApplier::applyColorMapToStyleSheet(Sheet& sheet) const
{
    using C = ColorMap;
    const auto& m = *colors;
    // An alpha of exactly 1 returns the stored colour with its own alpha, so the translucent
    // palette entries keep their translucency.
    const auto plain = [&m](std::uint32_t id) { return m.get(id, 1.f); };
    const auto hover = [&m](std::uint32_t id) { return m.getHover(id, 1.f); };
    const auto set = [&sheet](const char* cls, const char* prop, Colour c)
    { sheet.setColour(cls, prop, c); };
    // A value and its hover variant under "<prop>" and "<prop>.hover".
    const auto pair = [&](const char* cls, const char* prop, std::uint32_t id)
    {
        set(cls, prop, plain(id));
        set(cls, (std::string(prop) + ".hover").c_str(), hover(id));
    };
    // Picks a panel's outline colour, treating a fully transparent one as not given by the theme.
    const auto outline = [&](std::uint32_t outlineId, std::uint32_t fallbackId)
    {
        // A six-digit outline value reads with alpha 0, so it ends up in the fallback as well,
        // whatever its red, green and blue are.
        const auto c = plain(outlineId);
        return c.a == 0 ? plain(fallbackId).brighter(0.05f) : c;
    };
    // This font and the others built like it get their typeface from replaceFontsWithTypeface
    // further down, so they have to be set before that call.
    const Font small{"", 10.f, false, false, {}, true};

    // Base widget classes.
    set("base", "background", plain(C::bg_2));
    set("base", "background_hover", hover(C::bg_2));
    sheet.setFont("baselabel", "labelfont", Font{"", 11.f, false, false, {}, true});
    pair("baselabel", "labelcolor", C::generic_content_medium);
    set("outlined", "outline", plain(C::bg_1));
    set("outlined", "brightoutline", plain(C::generic_content_low));
    pair("pushbutton", "fill", C::bg_1);
    set("pushbutton", "fill.pressed", hover(C::bg_1));
    pair("value_bearing", "value", C::accent_1b);
    pair("value_bearing", "valuelabel", C::generic_content_medium);
    set("value_bearing", "valuebg", plain(C::accent_1b_alpha_a));
    pair("value_gutter", "gutter", C::gutter_2);
    set("knob", "knobbase.color", m.hasKnobs ? plain(C::knob_fill) : Colour{0, 0, 0, 0});
    pair("knob", "handle", C::generic_content_high);
    set("ScrollBar", "outline", plain(C::generic_content_low));
    pair("graphical_handle", "handle", C::generic_content_high);
    set("graphical_handle", "handle_outline", plain(C::generic_content_high).brighter(0.1f));
    set("vumeter", "vu_gutter", plain(C::gutter_2));
    set("vumeter", "vu_gradstart", plain(C::accent_1b));
    set("vumeter", "vu_gradend", plain(C::accent_1a));
    set("vumeter", "vu_overload", plain(C::warning_1a));
    set("draggabletexteditor", "background", plain(C::accent_1b_alpha_a));
    set("draggabletexteditor", "background_hover", plain(C::accent_1b_alpha_b));
    set("multiswitch", "background", plain(C::bg_2));
    set("multiswitch", "unselected.hover", hover(C::bg_2));
    set("jogupdownbutton", "jogbutton.hover", plain(C::accent_1a));
    set("tooltip", "background", plain(C::bg_1));
    set("windowpanel", "bgstart", plain(C::bg_main));
    set("windowpanel", "bgend", plain(C::bg_main).darker(0.05f));
    set("namedpanel", "background", plain(C::bg_2));
    set("namedpanel", "backgroundSelected", plain(C::bg_3));
    set("namedpanel", "labelrule", plain(C::generic_content_medium));
    set("namedpanel", "brightoutline", outline(C::panel_outline_2, C::bg_2));
    set("namedpanel", "selectedtab", plain(C::accent_1a));
    set("namedpanel", "accentedPanel", plain(C::accent_1b));
    set("menubutton", "menuarrow.hover", plain(C::accent_1a));
    pair("hslider", "value", C::accent_1b);
    pair("hslider", "handle", C::accent_1a);
    set("compactplot", "plotAxis", plain(C::generic_content_low));
    set("compactplot", "plotLine", plain(C::generic_content_high));
    set("compactplot", "plotGradStart", plain(C::accent_1a).withAlpha(0.7f));
    set("compactplot", "plotGradEnd", plain(C::accent_1a).withAlpha(0.2f));
    set("tabbedcomponent", "tabSelectedFillColor", plain(C::bg_3));
    set("tabbedcomponent", "tabSelectedLabelColor", plain(C::accent_1a));
    set("tabbedcomponent", "tabSelectedFillColor.hover", hover(C::bg_3));
    set("tabbedcomponent", "tabUnselectedOutlineColor", plain(C::bg_3));
    set("tabbedcomponent", "tabUnselectedLabelColor", plain(C::generic_content_medium));
    set("tabbedcomponent", "tabUnselectedLabelColor.hover", plain(C::generic_content_high));
    // These four widget classes share the 10 point label, one point below the 11 of baselabel.
    for (const char* cls : {"menubutton", "textpushbutton", "togglebutton", "multiswitch"})
        sheet.setFont(cls, "labelfont", small);
    // The slot buttons go from the 10 points of menubutton to 8.5. The entry sits under the custom
    // class, so the size of other menu buttons is untouched.
    sheet.setFont("channelstrip.menubutton", "labelfont", Font{"", 8.5f, false, false, {}, true});
    sheet.setFont("popupmenu", "menufont", Font{"", 12.f, false, false, {}, true});
    set("popupmenu", "hightlightbackground", plain(C::bg_3));
    set("popupmenu", "hightlighttextcolor", plain(C::accent_1a));

    // Every font so far in Inter Regular, then the faces that differ.
    sheet.replaceFontsWithTypeface("Inter", "Regular");
    // Must stay below the typeface replacement, which would otherwise turn this monospaced face
    // into Inter as well.
    sheet.setFont("tooltip", "datafont", monospaceFor(11));

    // Modulation classes.
    set("multi.modulation.jogbutton", "jogbutton.hover", plain(C::accent_2a));
    set("multi.modulation.menu", "menuarrow.hover", plain(C::accent_2a));
    pair("multi.modulation.toggle", "value", C::accent_2a);
    set("multi.modulation.compactplot", "plotGradStart", plain(C::accent_2a).withAlpha(0.7f));
    set("multi.modulation.compactplot", "plotGradEnd", plain(C::accent_2a).withAlpha(0.2f));

    // Zone modulation classes.
    const auto modulationSwitch = [&](const char* cls)
    {
        pair(cls, "value", C::accent_2a);
        set(cls, "valuebg", plain(C::accent_2a_alpha_a));
        pair(cls, "valuelabel", C::generic_content_high);
    };
    const auto modulationDraggable = [&](const char* cls)
    {
        pair(cls, "value", C::accent_2a);
        set(cls, "background", plain(C::accent_2a_alpha_a));
        set(cls, "background_hover", plain(C::accent_2a_alpha_b));
    };
    // The modulation matrix's depth bars are drawn in the modulation accent accent_2b. Where a
    // table makes that a grey (Celtic's and KL1's are), the bars would show no tint at all: they
    // take the theme's modulation tint instead, accent_2a_alpha_c made opaque.
    const auto depthBar = [&]
    {
        // Evaluated once, on the spot, into a pair of plain and hover colours that the zone and
        // the group depth bars share.
        const auto c = plain(C::accent_2b);
        const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
        // The spread of the channels relative to the largest one is the colour's saturation. For
        // 200, 150, 160 it is 50 / 200 = 0.25, so accent_2b is used; for 120, 110, 100 it is 20 /
        // 120, about 0.17, which counts as grey. The test for hi above 0 keeps black from dividing
        // by zero and sends it to the tint.
        if (hi > 0 && static_cast<float>(hi - lo) / static_cast<float>(hi) >= 0.2f)
            return std::pair{c, hover(C::accent_2b)};
        const auto tint = plain(C::accent_2a_alpha_c).withAlpha(1.f);
        // getHover takes a colour id and would start from the stored, translucent entry, so the
        // hover step is worked out here on the opaque tint. A factor of -0.1 darkens by 0.1, and a
        // factor of 0 passes zero to darker.
        return std::pair{tint, m.hoverFactor > 0.f ? tint.brighter(m.hoverFactor)
                                                   : tint.darker(-m.hoverFactor)};
    }();
    const auto depthBarValue = [&](const char* cls)
    {
        set(cls, "value", depthBar.first);
        set(cls, "value.hover", depthBar.second);
    };
    modulationSwitch("multi.zone.modulation.multiswitch");
    // Only the value colours come from depthBar; the handle below stays in accent_2a even when the
    // bar falls back to the tint.
    depthBarValue("multi.zone.modulation.hsliderfilled");
    pair("multi.zone.modulation.hsliderfilled", "handle", C::accent_2a);
    pair("multi.zone.modulation.vslider", "value", C::accent_2a);
    pair("multi.zone.modulation.knob", "value", C::accent_2a);
    set("multi.zone.modulation.namedpanel", "selectedtab", plain(C::accent_2a));
    modulationDraggable("multi.zone.modulation.draggabletexteditablevalue");
    set("multiswitch", "valuebg", plain(C::accent_1b_alpha_a));

    // Group classes.
    set("multi.group.namedpanel", "background", plain(C::bg_3));
    set("multi.group.namedpanel", "brightoutline", outline(C::panel_outline_3, C::bg_3));
    set("multi.group.multiswitch", "background", plain(C::gutter_3));
    set("multi.group.multiswitch", "unselected.hover", hover(C::gutter_3));
    set("multi.group.multiswitch", "valuebg", plain(C::bg_1));
    // Replaces the value, value background and label entries for modulation; the background and
    // unselected.hover entries were written for multi.group.multiswitch, the base of this class.
    modulationSwitch("multi.group.modulation.multiswitch");
    set("multi.group.modulation.namedpanel", "background", plain(C::bg_3));
    set("multi.group.modulation.namedpanel", "brightoutline", plain(C::bg_3).brighter(0.05f));
    set("multi.group.modulation.namedpanel", "selectedtab", plain(C::accent_2a));
    pair("multi.group.knob", "gutter", C::gutter_3);
    pair("multi.group.vslider", "gutter", C::gutter_3);
    // Only the value is written, since the gutter entry belongs to the base class
    // multi.group.vslider.
    pair("multi.group.modulation.vslider", "value", C::accent_2a);
    depthBarValue("multi.group.modulation.hsliderfilled");
    pair("multi.group.modulation.hsliderfilled", "handle", C::accent_2a);
    // This class derives from hslider directly and not from a group class, so its gutter has to be
    // written here.
    pair("multi.group.modulation.hsliderfilled", "gutter", C::bg_2);
    pair("multi.group.modulation.knob", "value", C::accent_2a);
    modulationDraggable("multi.group.modulation.draggabletexteditablevalue");

    // Variant classes.
    pair("variant.draggable", "value", C::accent_2a);
    set("variant.draggable", "background", plain(C::accent_2b).withAlpha(0.2f));
    set("variant.draggable", "background_hover", plain(C::accent_2b).withAlpha(0.32f));
    pair("variant.togglebutton", "value", C::accent_2a);

    // Header classes and their fonts.
    set("header.textbutton", "fill", plain(C::bg_2));
    set("header.textbutton", "fill.hover", plain(C::bg_3));
    pair("header.togglebutton", "fill", C::bg_2);
    set("header.menubutton", "fill", plain(C::bg_2));
    set("header.menubutton", "fill.hover", plain(C::bg_3));
    for (const char* cls : {"header.menubutton.accent", "header.textbutton.panic"})
    {
        set(cls, "labelcolor", plain(C::accent_1a));
        set(cls, "labelcolor.hover", plain(C::accent_1a));
    }
    // Set after the typeface replacement so that these labels keep the Medium face.
    for (const char* cls : {"header.textbutton", "header.togglebutton", "header.menubutton"})
        sheet.setFont(cls, "labelfont", interMediumFor(14));

    // Channel strips.
    set("channelstrip.vumeter", "vu_gutter", plain(C::bg_1));
    set("channelstrip.namedpanel", "backgroundSelected", plain(C::bg_2));
    set("channelstrip.namedpanel", "background", plain(C::bg_2));
    set("channelstrip.namedpanel", "accentedPanel", plain(C::accent_1a));
    set("auzchannelstrip.vumeter", "vu_gutter", plain(C::bg_1));
    set("auxchannelstrip.namedpanel", "backgroundSelected", plain(C::bg_3));
    set("auxchannelstrip.namedpanel", "background", plain(C::bg_3));
    set("auxchannelstrip.namedpanel", "accentedPanel", plain(C::accent_1a));
    // An aux strip's knobs ring their value in the knobs' gutter colour, unless that is the aux
    // strip's own background (as in the default theme, where both are #333333 and the ring
    // vanishes): then in bg_1, the strips' meter gutter.
    {
        // The comparison uses the theme's actual colours, so the choice is made anew for every map
        // that is applied.
        const auto ring = plain(C::gutter_2) == plain(C::bg_3) ? C::bg_1 : C::gutter_2;
        pair("auxchannelstrip.knob", "gutter", ring);
    }
    set("util.label.highlight", "labelcolor", plain(C::generic_content_highest));

    // Knob arcs are 3 pixels wide at every size.
    sheet.setSliderGutterWidth(6);
    sheet.setSliderHandleRadius(6);
    sheet.setKnobGutterWidths(3, 3, 25);
}
} // namespace klvn::ui::theme
