/*
 * Converts the library's colour and font descriptions to JUCE objects, caches embedded typefaces
 * and built-in sheets, and hands sheets and settings to the consumers in a component tree. Font
 * conversion tries an embedded typeface first and falls back to a font looked up by name. Both
 * caches are tied to JUCE's shutdown through objects that clear their own static pointer. When a
 * sheet is installed, each consumer receives it before its change callback runs, parents before
 * children.
 */
#include "nxa/jucegui/style/StyledComponent.h"

#include <map>

#include "nxa/jucegui/components/EmbeddedResources.h"

namespace nxa::jucegui::style
{
juce::Colour toJuceColour(const Colour& c)
{
    return juce::Colour(c.r, c.g, c.b, c.a);
}

namespace
{
// The typefaces made from the embedded font files, kept until JUCE shuts down.
struct EmbeddedTypefaces : juce::DeletedAtShutdown
{
    // Without this reset a request after shutdown would use the deleted cache instead of making a
    // new one.
    ~EmbeddedTypefaces() override { instance() = nullptr; }
    static EmbeddedTypefaces*& instance()
    {
        static EmbeddedTypefaces* cache{nullptr};
        return cache;
    }
    std::map<std::string, juce::Typeface::Ptr> faces;
};
} // namespace

juce::Typeface::Ptr embeddedTypeface(const std::string& family, bool bold)
{
    // The explicit std::string matters: a bare string literal converts to bool more readily than
    // to std::string, so this overload would call itself without end.
    return embeddedTypeface(family, std::string(bold ? "Bold" : "Regular"));
}

juce::Typeface::Ptr embeddedTypeface(const std::string& family, const std::string& style)
{
    if (family.empty())
        return nullptr;
    // Family "Abc" with an empty style gives the stem "fonts/Abc/Abc-Regular"; .ttf is tried
    // before .otf.
    const auto stem = "fonts/" + family + "/" + family + "-" + (style.empty() ? "Regular" : style);
    auto*& cache = EmbeddedTypefaces::instance();
    if (!cache)
        cache = new EmbeddedTypefaces;
    if (const auto it = cache->faces.find(stem); it != cache->faces.end())
        return it->second;
    juce::Typeface::Ptr face;
    for (const char* extension : {".ttf", ".otf"})
        if (const auto data = resources::find(stem + extension))
        {
            face = juce::Typeface::createSystemTypefaceFor(data->data(), data->size());
            break;
        }
    // A miss is stored as a null face, so the resources are not searched again for the same stem.
    cache->faces[stem] = face;
    return face;
}

juce::Font toJuceFont(const Font& f)
{
    int flags = juce::Font::plain;
    if (f.bold)
        flags |= juce::Font::bold;
    if (f.italic)
        flags |= juce::Font::italic;
    const auto sized = [&f](juce::Font font)
    {
        font = f.pointHeight ? font.withPointHeight(f.height) : font.withHeight(f.height);
        if (f.kerning != 0.f)
            font.setExtraKerningFactor(f.kerning);
        // Italic is applied here for all three kinds of font, which is why the constructor calls
        // below strip the italic flag.
        return f.italic ? font.italicised() : font;
    };
    if (f.typeface.empty())
        return sized(juce::Font(f.height, flags & ~juce::Font::italic));
    // A named style overrides the bold flag when choosing the embedded face; bold only picks
    // between Bold and Regular when the style is empty.
    const auto face = f.style.empty() ? embeddedTypeface(f.typeface, f.bold)
                                      : embeddedTypeface(f.typeface, f.style);
    if (face)
        return sized(juce::Font(face));
    return sized(juce::Font(juce::String::fromUTF8(f.typeface.c_str()), f.height,
                            flags & ~juce::Font::italic));
}

namespace
{
// The cache of the library's built-in sheets, emptied when JUCE shuts down so that a later
// request builds them anew.
struct BuiltInDeleteStyleResetter : juce::DeletedAtShutdown
{
    ~BuiltInDeleteStyleResetter() override
    {
        sheets().clear();
        instance() = nullptr;
    }
    static BuiltInDeleteStyleResetter*& instance()
    {
        static BuiltInDeleteStyleResetter* resetter{nullptr};
        return resetter;
    }
    static std::map<std::int32_t, std::shared_ptr<StyleSheet>>& sheets()
    {
        static std::map<std::int32_t, std::shared_ptr<StyleSheet>> cache;
        return cache;
    }
};
} // namespace

std::shared_ptr<StyleSheet> getBuiltInStyleSheet(StyleSheet::BuiltInTypes type)
{
    // The resetter has to exist before a sheet is cached, or nothing would empty the cache at
    // shutdown.
    if (!BuiltInDeleteStyleResetter::instance())
        BuiltInDeleteStyleResetter::instance() = new BuiltInDeleteStyleResetter;
    auto& cache = BuiltInDeleteStyleResetter::sheets();
    if (const auto it = cache.find(type); it != cache.end())
        return it->second;
    auto sheet = std::make_shared<StyleSheetBuiltInImpl>();
    if (type == StyleSheet::DARK)
        sheet->fillDarkPalette();
    else if (type == StyleSheet::LIGHT)
        sheet->fillLightPalette();
    cache[type] = sheet;
    return sheet;
}

StyleConsumer* nearestStyleConsumer(juce::Component* c)
{
    // The search includes `c` itself, and a null `c` gives null.
    for (; c; c = c->getParentComponent())
        if (auto* s = dynamic_cast<StyleConsumer*>(c))
            return s;
    return nullptr;
}

StyleConsumer* ComponentStyleConsumer::styledParent() const
{
    // The widget is the complete object that derives from both bases.
    const auto* self = dynamic_cast<const juce::Component*>(this);
    // Starts at the parent, since a search from the widget would find the widget itself.
    return self ? nearestStyleConsumer(self->getParentComponent()) : nullptr;
}

namespace
{
/// Calls `visit` on every descendant of `c` that is a `Consumer`, depth first.
template <typename Consumer, typename Visit> void visitConsumers(juce::Component& c, Visit&& visit)
{
    // This iterates the component's live child list, so a visit must not add or remove children of
    // `c`.
    for (auto* child : c.getChildren())
    {
        if (auto* s = dynamic_cast<Consumer*>(child))
            visit(*s);
        visitConsumers<Consumer>(*child, visit);
    }
}
} // namespace

void installStyle(juce::Component& root, const std::shared_ptr<StyleSheet>& sheet)
{
    // visitConsumers covers descendants only, so the root is handled separately and first.
    if (auto* s = dynamic_cast<StyleConsumer*>(&root))
    {
        s->setStyle(sheet);
        s->onStyleChanged();
    }
    visitConsumers<StyleConsumer>(root,
                                  [&](StyleConsumer& s)
                                  {
                                      s.setStyle(sheet);
                                      s.onStyleChanged();
                                  });
    if (root.isShowing())
        root.repaint();
}

void notifyOnStyleChanged(juce::Component& root)
{
    // The root gets no callback here, unlike in installStyle.
    visitConsumers<StyleConsumer>(root, [](StyleConsumer& s) { s.onStyleChanged(); });
}

void installSettings(juce::Component& root, const std::shared_ptr<Settings>& settings)
{
    if (auto* s = dynamic_cast<SettingsConsumer*>(&root))
        s->setSettingsOnly(settings);
    visitConsumers<SettingsConsumer>(root,
                                     [&](SettingsConsumer& s) { s.setSettingsOnly(settings); });
    root.repaint();
}
} // namespace nxa::jucegui::style
