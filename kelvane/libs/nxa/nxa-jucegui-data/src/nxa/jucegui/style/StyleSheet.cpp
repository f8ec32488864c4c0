/*
 * Resolves colours and fonts by walking from a class through its declared bases and asking the
 * concrete sheet for an exact pair at each stop. The inheritance map and the property set are
 * shared by the whole process, while stored values and memos belong to one sheet. A change to the
 * map is noticed through its generation number at the next lookup, and a change to stored values
 * empties the memos at once. The palettes store values under a few general classes, so most widget
 * classes find theirs only after `initializeStyleSheets` has declared the bases.
 */
#include "nxa/jucegui/style/StyleSheet.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include <logging/Log.h>

namespace nxa::jucegui::style
{
namespace
{
// An alpha of 0.5 gives 127.5, which becomes the even 128. `nearbyint` follows the current
// rounding mode, which is to nearest unless the program changes it.
std::uint8_t alphaByte(float alpha)
{
    // Written as a negation so that a NaN also ends here and never reaches the conversion to a
    // byte.
    if (!(alpha > 0.f))
        return 0;
    if (alpha >= 1.f)
        return 255;
    // Rounded to the nearest, halves to even, as the toolkit's colours do.
    return static_cast<std::uint8_t>(std::nearbyint(alpha * 255.f));
}
} // namespace

Colour Colour::withAlpha(float alpha) const
{
    return {alphaByte(alpha), r, g, b};
}

Colour Colour::brighter(float amount) const
{
    // Amounts of 0 or more keep k within 0..1 and the result within a byte. With amount 0.1, a
    // channel of 37 is 218 away from 255; that distance shrinks to 198.18, and 56.82 is cut to 56.
    const float k = 1.f / (1.f + amount);
    const auto up = [k](std::uint8_t x)
    { return static_cast<std::uint8_t>(255 - (k * static_cast<float>(255 - x))); };
    return {a, up(r), up(g), up(b)};
}

Colour Colour::darker(float amount) const
{
    // The same factor applied to the channel itself: 240 with amount 0.1 becomes 218.18, cut to
    // 218. Black stays black.
    const float k = 1.f / (1.f + amount);
    const auto down = [k](std::uint8_t x)
    { return static_cast<std::uint8_t>(k * static_cast<float>(x)); };
    return {a, down(r), down(g), down(b)};
}

void ClassRegistry::extend(const std::string& cls, const std::string& base)
{
    auto& list = bases[cls];
    // A repeated pair returns before the counter moves, so declaring the same classes again leaves
    // the memos of existing sheets valid.
    if (std::find(list.begin(), list.end(), base) != list.end())
        return;
    list.push_back(base);
    ++changes;
}

// The reference points into the map. A later `extend` on the same class may reallocate the list,
// so don't add bases to a class while iterating over it.
const std::vector<std::string>& ClassRegistry::basesOf(const std::string& cls) const
{
    static const std::vector<std::string> none;
    const auto it = bases.find(cls);
    return it == bases.end() ? none : it->second;
}

std::size_t ClassRegistry::pairCount() const
{
    std::size_t n = 0;
    for (const auto& [cls, list] : bases)
        n += list.size();
    return n;
}

ClassRegistry& StyleSheet::declarations()
{
    // Created on the first call, so declarations made from another file's static initialisers work
    // whatever order those run in.
    static ClassRegistry registry;
    return registry;
}

const std::set<std::pair<std::string, std::string>>& StyleSheet::declaredProperties()
{
    static std::set<std::pair<std::string, std::string>> pairs;
    return pairs;
}

void StyleSheet::extendInheritanceMap(const std::string& derived, const std::string& base)
{
    declarations().extend(derived, base);
}

StyleSheet::Declaration StyleSheet::addClass(const std::string& cls)
{
    // Records nothing by itself: the map and the property set change only through the calls
    // chained on the returned object.
    return Declaration(cls);
}

StyleSheet::Declaration& StyleSheet::Declaration::withBaseClass(const std::string& base)
{
    extendInheritanceMap(cls, base);
    return *this;
}

StyleSheet::Declaration& StyleSheet::Declaration::withProperty(const std::string& property)
{
    // The accessor gives callers a read-only view, and this is the one place that writes through
    // it. The cast is well defined because the static set itself is not const. The generation is
    // left alone, since lookups never consult the declared properties.
    const_cast<std::set<std::pair<std::string, std::string>>&>(declaredProperties())
        .emplace(cls, property);
    return *this;
}

namespace
{
// The lists only point at their elements. Initialised in place in a static table, those elements
// live as long as the table; a row built from a function's temporary list would be left dangling.
struct ClassDeclaration
{
    const char* cls;
    std::initializer_list<const char*> bases;
    std::initializer_list<const char*> properties;
};

// The library's classes: each with its bases, in the order lookups try them, and the
// properties it declares.
const ClassDeclaration libraryClasses[] = {
    {"base", {}, {"background", "background_hover"}},
    {"selectableRegion", {}, {"backgroundSelected"}},
    {"outlined", {}, {"outline", "brightoutline"}},
    {"value_bearing", {}, {"value", "value.hover", "valuelabel", "valuelabel.hover", "valuebg"}},
    {"modulation_value_bearing",
     {},
     {"modulation_value", "modulation_value.off", "modulation_value.hover",
      "modulation_value.hover.off", "modulation_opposite_value", "modulation_opposite_value.off",
      "modulation_opposite_value.hover", "modulation_opposite_value.hover.off",
      "modulated_by_selected", "modulated_by_other"}},
    {"value_gutter", {}, {"gutter", "gutter.hover"}},
    {"graphical_handle",
     {},
     {"handle", "handle.hover", "modulation_handle", "modulation_handle.hover", "handle_outline"}},
    {"baselabel", {}, {"labelcolor", "labelcolor.hover", "labelfont"}},
    {"pushbutton", {"outlined"}, {"fill", "fill.hover", "fill.pressed"}},
    {"popupmenu",
     {"base", "baselabel", "outlined"},
     {"hightlightbackground", "hightlighttextcolor", "menufont"}},
    {"namedpanel",
     {"base", "selectableRegion", "outlined", "baselabel"},
     {"labelrule", "selectedtab", "accentedPanel"}},
    {"namedpaneldivider", {"outlined"}, {}},
    {"label", {"baselabel", "outlined"}, {}},
    {"line-segment", {"baselabel"}, {}},
    {"rule-label", {"baselabel"}, {}},
    {"glyph", {"baselabel"}, {}},
    {"windowpanel", {}, {"bgstart", "bgend"}},
    {"continuousparameditor",
     {"value_bearing", "modulation_value_bearing", "graphical_handle", "baselabel", "base",
      "outlined", "value_gutter"},
     {}},
    {"vslider", {"continuousparameditor"}, {}},
    {"hslider", {"continuousparameditor"}, {}},
    {"knob", {"continuousparameditor"}, {"knobbase.color"}},
    {"togglebutton", {"base", "pushbutton", "baselabel", "value_bearing"}, {}},
    {"menubutton", {"baselabel", "pushbutton"}, {"menuarrow.hover"}},
    {"textpushbutton", {"pushbutton", "baselabel", "value_bearing"}, {}},
    {"glyphbutton", {"pushbutton", "baselabel"}, {}},
    {"multiswitch", {"base", "outlined", "value_bearing", "baselabel"}, {"unselected.hover"}},
    {"jogupdownbutton", {"pushbutton", "baselabel", "value_bearing"}, {"jogbutton.hover"}},
    {"draggabletexteditor", {"base", "outlined", "baselabel", "value_bearing"}, {}},
    {"sevensegmentdisplay", {"baselabel"}, {}},
    {"vumeter", {"outlined"}, {"vu_gutter", "vu_gradstart", "vu_gradend", "vu_overload"}},
    {"tooltip", {"baselabel", "outlined", "base"}, {"datafont"}},
    {"ScrollBar", {"base", "outlined"}, {}},
    {"Viewport", {"base"}, {}},
    {"tabbedcomponent",
     {"base", "baselabel"},
     {"tabSelectedLabelColor", "tabUnselectedLabelColor", "tabUnselectedLabelColor.hover",
      "tabSelectedFillColor", "tabSelectedFillColor.hover", "tabUnselectedOutlineColor"}},
    {"typeinoverlay", {"outlined", "base", "baselabel", "value_bearing"}, {}},
    {"texteditor", {"outlined", "baselabel", "value_gutter"}, {}},
    {"tabluarizedtreeviewer",
     {"baselabel"},
     {"togglebox.color", "toggleglyph.color", "toggleglyphhover.color", "connector.color"}},
    {"compactplot", {}, {"plotAxis", "plotLine", "plotGradStart", "plotGradEnd"}},
    {"markdown",
     {"base", "baselabel", "outlined"},
     {"codefont", "codebackground", "codetext", "link", "heading", "quotebar"}},
    {"ModalBase", {"base", "outlined", "baselabel"}, {"titleFont"}},
    {"keybindingeditor", {"base", "outlined", "baselabel", "value_bearing"}, {}},
};
} // namespace

void StyleSheet::initializeStyleSheets(const std::function<void()>& userClassInitializer)
{
    for (const auto& d : libraryClasses)
    {
        auto declaration = addClass(d.cls);
        for (const auto* b : d.bases)
            declaration.withBaseClass(b);
        for (const auto* p : d.properties)
            declaration.withProperty(p);
    }
    // Run last, so bases the program adds to a library class are appended after the library's own
    // and are tried after them. An empty function is skipped because calling it would throw.
    if (userClassInitializer)
        userClassInitializer();
}

// Const because `walk` calls it from const lookups; it touches nothing but the mutable memos.
void StyleSheet::forgetLookups() const
{
    colourMemo.clear();
    fontMemo.clear();
}

// The lookup shared by colours and fonts: `find` answers for one class exactly, and `memo` is the
// map of the matching value type. Misses are remembered too, as empty optionals. The warning is
// written by `getColour` and `getFont` outside the memo, so a repeated miss is still reported each
// time.
template <typename T, typename Find>
std::optional<T> StyleSheet::walk(const std::string& cls, const std::string& property, Find&& find,
                                  std::unordered_map<std::string, std::optional<T>>& memo) const
{
    const auto& registry = declarations();
    std::string key;
    if (memoise)
    {
        // One generation number covers both memos, so both must be emptied together. If a colour
        // lookup cleared its own memo alone and then updated the number, the next font lookup
        // would trust stale entries. The number starts at the largest value, so the first lookup
        // also comes through here.
        if (memoGeneration != registry.generation())
        {
            forgetLookups();
            memoGeneration = registry.generation();
        }
        key.reserve(cls.size() + property.size() + 1);
        // The separator keeps pairs apart: without it, class "ab" with property "c" and class "a"
        // with property "bc" would share the key "abc". Names must not contain this byte
        // themselves.
        key.append(cls).push_back('\x1f');
        key.append(property);
        if (const auto it = memo.find(key); it != memo.end())
            return it->second;
    }
    // Depth first, the class before its bases and each base's bases before the next base. A
    // class met a second time on the path is a cycle and is not entered again.
    std::optional<T> found;
    // Holds pointers to the caller's string and to names inside the registry's lists, so the
    // registry must not be extended while a walk is running.
    std::vector<const std::string*> path;
    // For "knob" and "handle" in the dark palette, the walk tries knob, continuousparameditor,
    // value_bearing and modulation_value_bearing, then finds 0xFFD0D0D0 under graphical_handle and
    // stops; baselabel and the later bases are never asked.
    const auto visit = [&](const auto& self, const std::string& c) -> bool
    {
        // The path holds the classes between the start and this one, not every class seen, so a
        // base reached by two routes is simply asked twice. The size test bounds the recursion: at
        // most 65 classes can be on the path at once.
        if (std::find_if(path.begin(), path.end(), [&](const std::string* p) { return *p == c; }) !=
                path.end() ||
            path.size() > 64)
            return false;
        // An assignment, not a comparison: the answer is kept in `found` and then tested for
        // holding a value.
        if ((found = find(c)))
            return true;
        path.push_back(&c);
        for (const auto& b : registry.basesOf(c))
            if (self(self, b))
                return true;
        // Leaving the class lets a sibling branch enter it again. The early return above skips
        // this, which does no harm because a hit ends the whole walk.
        path.pop_back();
        return false;
    };
    visit(visit, cls);
    if (memoise)
        memo.emplace(std::move(key), found);
    return found;
}

std::optional<Colour> StyleSheet::getColourOptional(const std::string& cls,
                                                    const std::string& property) const
{
    return walk<Colour>(
        cls, property, [&](const std::string& c) { return findColour(c, property); }, colourMemo);
}

std::optional<Font> StyleSheet::getFontOptional(const std::string& cls,
                                                const std::string& property) const
{
    return walk<Font>(
        cls, property, [&](const std::string& c) { return findFont(c, property); }, fontMemo);
}

namespace
{
void reportMissing(const std::source_location& where, const char* what, const std::string& cls,
                   const std::string& property) noexcept
{
    // Building the text can throw as well as writing it. Dropping the line keeps the `noexcept`
    // promise, so a missing colour costs a log entry at worst and the caller still gets its
    // placeholder.
    try
    {
        logging::write(logging::Level::warning, std::string(where.file_name()) + ":" +
                                                    std::to_string(where.line()) + " " + what +
                                                    " Missing : " + cls + "::" + property);
    }
    catch (...)
    {
    }
}
} // namespace

Colour StyleSheet::getColour(const std::string& cls, const std::string& property,
                             std::source_location where) const
{
    if (auto c = getColourOptional(cls, property))
        return *c;
    reportMissing(where, "COLOUR", cls, property);
    return missingColour;
}

Font StyleSheet::getFont(const std::string& cls, const std::string& property,
                         std::source_location where) const
{
    if (auto f = getFontOptional(cls, property))
        return *f;
    reportMissing(where, "FONT", cls, property);
    return missingFont();
}

// Answers for the exact pair and knows nothing of bases, which `walk` supplies. The value is
// copied out, so later writes to the table do not affect it.
std::optional<Colour> StyleSheetBuiltInImpl::findColour(const std::string& cls,
                                                        const std::string& property) const
{
    const auto it = colours.find({cls, property});
    return it == colours.end() ? std::nullopt : std::optional(it->second);
}

std::optional<Font> StyleSheetBuiltInImpl::findFont(const std::string& cls,
                                                    const std::string& property) const
{
    const auto it = fonts.find({cls, property});
    return it == fonts.end() ? std::nullopt : std::optional(it->second);
}

void StyleSheetBuiltInImpl::setColour(const std::string& cls, const std::string& property, Colour c)
{
    colours[{cls, property}] = c;
    // The memo may hold a value inherited from a base, or a miss, that the new entry now
    // overrides. After "knob" and "handle" resolved through graphical_handle, a colour stored for
    // knob itself must win the next lookup.
    forgetLookups();
}

void StyleSheetBuiltInImpl::setFont(const std::string& cls, const std::string& property,
                                    const Font& f)
{
    fonts[{cls, property}] = f;
    // The unadjusted height. An adjustment made earlier is not applied to a font stored now; it
    // takes the next `setFontHeightAdjustment` call to include it.
    fontHeights[{cls, property}] = f.height;
    forgetLookups();
}

void StyleSheetBuiltInImpl::replaceFontsWithTypeface(const std::string& typeface,
                                                     const std::string& style)
{
    // Builds each font afresh, so bold and italic are switched off and kerning returns to 0; call
    // `setFontKerning` after this, not before. The recorded heights are untouched, so later height
    // adjustments still start from them.
    for (auto& [key, f] : fonts)
        f = Font{typeface, f.height, false, false, style, f.pointHeight};
    forgetLookups();
}

void StyleSheetBuiltInImpl::setFontHeightAdjustment(float delta)
{
    // Starts from the recorded height, not the current one: a font of 13 given +2 becomes 15, and
    // then given +3 becomes 16, not 18. A delta of -20 would make -7 and is held at 0.1.
    for (auto& [key, f] : fonts)
    {
        const auto h = fontHeights.find(key);
        f.height =
            std::clamp((h == fontHeights.end() ? f.height : h->second) + delta, 0.1f, 10000.f);
    }
    forgetLookups();
}

void StyleSheetBuiltInImpl::setFontKerning(float kerning)
{
    // Reaches the fonts stored so far; a font stored afterwards keeps the kerning it came with.
    for (auto& [key, f] : fonts)
        f.kerning = kerning;
    forgetLookups();
}

namespace
{
// Lies outside the 32-bit colours, which is why the columns are 64 bits wide. In 32 bits, -1 would
// be the same pattern as 0xFFFFFFFF, opaque white, which the table uses.
constexpr std::int64_t unset = -1;
struct PaletteRow
{
    const char* cls;
    const char* property;
    // An `unset` entry leaves the pair to inheritance: the dark togglebutton has no "value" of its
    // own and takes 0xFFFF9000 from value_bearing.
    std::int64_t dark, light;
};
// The library's two ready palettes; the rows derived from other colours are written apart.
const PaletteRow paletteRows[] = {
    {"base", "background", 0xFF252528, 0xFFF0F0F0},
    {"base", "background_hover", 0xFF505050, unset},
    {"selectableRegion", "backgroundSelected", 0xFF454548, 0xFFD0D0D0},
    {"outlined", "outline", 0xFF505050, 0xFFA0A0A0},
    {"outlined", "brightoutline", 0xFF707070, 0xFF707070},
    {"baselabel", "labelcolor", 0xFFDCDCDC, 0xFF1E1E1E},
    {"baselabel", "labelcolor.hover", 0xFFF0F0EB, 0xFF1E1E28},
    {"namedpanel", "labelrule", 0xFF707070, 0xFF323232},
    {"namedpanel", "selectedtab", 0xFFFF9000, 0xFF000032},
    {"namedpanel", "accentedPanel", 0xFFFF9000, 0xFF000032},
    {"windowpanel", "bgstart", 0xFF3B3D40, 0xFFDCDCDC},
    {"windowpanel", "bgend", 0xFF1B1D20, 0xFFC8C8C8},
    {"popupmenu", "hightlightbackground", 0xFF353025, 0xFFDDDDFF},
    {"popupmenu", "hightlighttextcolor", 0xFFFFFFD0, 0xFF000030},
    {"menubutton", "menuarrow.hover", 0xFFFF9000, 0xFF2020D0},
    {"togglebutton", "value", unset, 0xFF1010FF},
    {"togglebutton", "labelcolor", unset, 0xFF606090},
    {"jogupdownbutton", "jogbutton.hover", 0xFFFF9000, 0xFF2020D0},
    {"jogupdownbutton", "fill", 0xFF151515, unset},
    {"jogupdownbutton", "labelcolor", 0xFFEEEEEE, unset},
    {"jogupdownbutton", "labelcolor.hover", 0xFFFFFFFF, unset},
    {"value_bearing", "value", 0xFFFF9000, 0xFF3030A0},
    {"value_bearing", "value.hover", 0xFFFFA030, 0xFF5050C0},
    {"value_bearing", "valuelabel", 0xFF201020, 0xFFE0E0F0},
    {"value_bearing", "valuelabel.hover", 0xFF302010, 0xFFF0F0FF},
    {"multiswitch", "unselected.hover", 0xFF505050, 0xFFD0D0E0},
    {"multiswitch", "valuebg", 0xFF302000, 0xFFC0C0F0},
    {"value_gutter", "gutter", 0xFF050500, 0xFFB5B5D5},
    {"value_gutter", "gutter.hover", 0xFF402500, 0xFFC5C5E0},
    {"graphical_handle", "handle", 0xFFD0D0D0, 0xFF303060},
    {"graphical_handle", "handle_outline", 0xFF0F0900, 0xFFA0A9FF},
    {"graphical_handle", "handle.hover", 0xFFFFE0C0, 0xFF404080},
    {"graphical_handle", "modulation_handle", 0xFFA0F0A0, 0xFFA0F0A0},
    {"graphical_handle", "modulation_handle.hover", 0xFFB0FFB0, 0xFFB0FFB0},
    {"modulation_value_bearing", "modulated_by_other", 0xFF204020, 0xFFA5C5A5},
    {"modulation_value_bearing", "modulated_by_selected", 0xFF305030, 0xFFA4E5A5},
    {"modulation_value_bearing", "modulation_value", 0xFF20A020, 0xFF20A020},
    {"modulation_value_bearing", "modulation_opposite_value", 0xFF208020, 0xFF208020},
    {"modulation_value_bearing", "modulation_value.hover", 0xFF40A040, 0xFF40A040},
    {"modulation_value_bearing", "modulation_opposite_value.hover", 0xFF408040, 0xFF408040},
    {"knob", "knobbase.color", 0xFF525252, 0xFFC2C2C2},
    {"vumeter", "vu_gutter", 0xFF000000, 0xFFA0A0A0},
    {"vumeter", "vu_gradstart", 0xFFC8C864, 0xFF32325A},
    {"vumeter", "vu_gradend", 0xFF6464DC, 0xFF5A5AAA},
    {"vumeter", "vu_overload", 0xFFC83232, 0xFFC83232},
    {"tabbedcomponent", "tabSelectedLabelColor", 0xFFFF9000, unset},
    {"tabbedcomponent", "tabUnselectedLabelColor", 0xFFAFA0A0, unset},
    {"tabbedcomponent", "tabSelectedFillColor", 0xFF0A0A0A, unset},
    {"tabbedcomponent", "tabUnselectedOutlineColor", 0xFFA0A0A0, unset},
    {"tabluarizedtreeviewer", "togglebox.color", 0xFFBEBEBE, 0xFF505050},
    {"tabluarizedtreeviewer", "toggleglyph.color", 0xFFFFFFFF, 0xFF000000},
    {"tabluarizedtreeviewer", "toggleglyphhover.color", 0xFFFF5A50, 0xFFFF5A50},
    {"tabluarizedtreeviewer", "connector.color", 0xFFA0A0A0, 0xFFA0A0A0},
    {"compactplot", "plotAxis", 0xFF505050, 0xFF505050},
    {"compactplot", "plotGradStart", 0xFFFF9000, 0xFFFF9000},
    {"compactplot", "plotLine", 0xFFFFFFFF, 0xFFFFFFFF},
    {"markdown", "codebackground", 0xFF151518, 0xFFE4E4EA},
    {"markdown", "codetext", 0xFFD8D8D0, 0xFF303030},
    {"markdown", "link", 0xFF5AA8FF, 0xFF2040C8},
    {"markdown", "heading", 0xFFFF9000, 0xFF202070},
    {"markdown", "quotebar", 0xFF707070, 0xFF909090},

};

// Nothing is cleared first, so a pair that is unset in the chosen palette keeps whatever the sheet
// already held for it.
void fillPalette(StyleSheetBuiltInImpl& sheet, bool dark)
{
    const Font label{"", 13.f};
    for (const auto& row : paletteRows)
    {
        // The names are compared as text, since comparing the bare pointers would test addresses.
        // The label font is stored when this row comes up, so removing or renaming the row would
        // leave "labelfont" unset and give the tooltip font below the 36-high placeholder.
        if (row.cls == std::string_view("namedpanel") &&
            row.property == std::string_view("labelrule"))
            sheet.setFont("baselabel", "labelfont", label);
        const auto v = dark ? row.dark : row.light;
        if (v != unset)
            sheet.setColour(row.cls, row.property, Colour::fromARGB(static_cast<std::uint32_t>(v)));
    }
    sheet.setFont("popupmenu", "menufont", Font{"", 14.f});
    // Must follow the loop that stores this pair. It is an exact hit, so it works even before any
    // class has been declared.
    const auto base = sheet.getColour("base", "background");
    if (dark)
    {
        // Buttons get lighter from rest to hover to pressed: the dark background's red of 37
        // becomes 56, 73 and 87.
        sheet.setColour("pushbutton", "fill", base.brighter(0.1f));
        sheet.setColour("pushbutton", "fill.hover", base.brighter(0.2f));
        sheet.setColour("pushbutton", "fill.pressed", base.brighter(0.3f));
    }
    else
    {
        // Here they get darker instead, because a light background leaves little room towards
        // white: 240 becomes 218 at rest and 208 under the pointer.
        sheet.setColour("pushbutton", "fill", base.darker(0.1f));
        sheet.setColour("pushbutton", "fill.hover", base.darker(0.15f));
        sheet.setColour("pushbutton", "fill.pressed", base.darker(0.2f));
    }
    // The same colour as "plotGradStart" in both palettes with alpha 51, so the gradient fades out
    // without changing hue.
    sheet.setColour("compactplot", "plotGradEnd", Colour::fromARGB(0xFFFF9000).withAlpha(0.2f));
    // The data font is the label font of this sheet, written before it.
    sheet.setFont("tooltip", "datafont", sheet.getFont("baselabel", "labelfont"));
    sheet.setFont("markdown", "codefont", Font{"<Monospaced>", 13.f});
}
} // namespace

// Each write inside empties the memos, so later lookups see the new palette. Style consumers are
// not told; a widget that caches colours has to re-read them in `onStyleChanged`.
void StyleSheetBuiltInImpl::fillDarkPalette()
{
    fillPalette(*this, true);
}
void StyleSheetBuiltInImpl::fillLightPalette()
{
    fillPalette(*this, false);
}
} // namespace nxa::jucegui::style
