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
    if (family.empty())
        return nullptr;
    const auto key = "fonts/" + family + "/" + family + (bold ? "-Bold.ttf" : "-Regular.ttf");
    auto*& cache = EmbeddedTypefaces::instance();
    if (!cache)
        cache = new EmbeddedTypefaces;
    if (const auto it = cache->faces.find(key); it != cache->faces.end())
        return it->second;
    juce::Typeface::Ptr face;
    if (const auto data = resources::find(key))
        face = juce::Typeface::createSystemTypefaceFor(data->data(), data->size());
    cache->faces[key] = face;
    return face;
}

juce::Font toJuceFont(const Font& f)
{
    int flags = juce::Font::plain;
    if (f.bold)
        flags |= juce::Font::bold;
    if (f.italic)
        flags |= juce::Font::italic;
    if (f.typeface.empty())
        return juce::Font(f.height, flags);
    if (const auto face = embeddedTypeface(f.typeface, f.bold))
    {
        juce::Font font(face);
        font.setHeight(f.height);
        return f.italic ? font.italicised() : font;
    }
    return juce::Font(juce::String::fromUTF8(f.typeface.c_str()), f.height, flags);
}

StyleConsumer* nearestStyleConsumer(juce::Component* c)
{
    for (; c; c = c->getParentComponent())
        if (auto* s = dynamic_cast<StyleConsumer*>(c))
            return s;
    return nullptr;
}

StyleConsumer* ComponentStyleConsumer::styledParent() const
{
    // The widget is the complete object that derives from both bases.
    const auto* self = dynamic_cast<const juce::Component*>(this);
    return self ? nearestStyleConsumer(self->getParentComponent()) : nullptr;
}

namespace
{
/// Calls `visit` on every descendant of `c` that is a `Consumer`, depth first.
template <typename Consumer, typename Visit> void visitConsumers(juce::Component& c, Visit&& visit)
{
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
