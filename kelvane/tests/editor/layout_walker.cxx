// The walk paints the tree with its own copy of JUCE's painting order (Component::
// paintComponentAndChildren), so that it knows which component each drawing call comes from,
// into a software renderer that notes every glyph and checks, around every later call, whether
// that call changed the pixels of a glyph drawn before.
#include "layout_walker.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <sstream>
#include <typeinfo>
#include <unordered_map>

#include "editor-services/ReadableColour.h"

namespace klvn::test
{
namespace
{
using juce::Rectangle;

/// A glyph as drawn: who drew it, where (pixels of the image drawn into), in what.
struct GlyphMark
{
    const juce::Component* owner{nullptr};
    int run{0};
    int glyph{0};
    juce::juce_wchar character{0};
    Rectangle<int> box;     // ink box, device pixels of `target`
    Rectangle<int> visible; // the part of `box` inside the clip
    bool clippedInside{false};
    const juce::ImagePixelData* target{nullptr};
    juce::Point<int> layerOffset; // of `target` within the picture
    float baseline{0}, x{0}, height{0}, horizontalScale{1};
    juce::Font font; // as set, in the drawing component's units
    bool solidInk{false};
    juce::Colour ink, background;
    bool overDrawing{false};               // what lay below was not one plain colour
    const juce::Component* under{nullptr}; // painted later over the glyph's box
    const juce::Component* coveredBy{nullptr};
    int coveringRun{-1};
};

/// A component as painted: the clip it painted in (device pixels of the picture) and how many
/// glyphs had been drawn before it.
struct Painted
{
    const juce::Component* component{nullptr};
    Rectangle<int> clip;
    std::size_t marksBefore{0};
};

struct Run
{
    const juce::Component* owner{nullptr};
    std::vector<int> glyphs;
    juce::String text;
};

int channelDistance(juce::PixelARGB a, juce::PixelARGB b)
{
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
}

/// The most frequent colour of an area of an image.
std::optional<juce::Colour> commonest(juce::Image image, Rectangle<int> area)
{
    area = area.getIntersection(image.getBounds());
    if (area.isEmpty())
        return std::nullopt;
    const juce::Image::BitmapData data(image, area.getX(), area.getY(), area.getWidth(),
                                       area.getHeight(), juce::Image::BitmapData::readOnly);
    std::unordered_map<juce::uint32, int> counts;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            ++counts[data.getPixelColour(x, y).getARGB()];
    const auto best = std::max_element(counts.begin(), counts.end(),
                                       [](auto& a, auto& b) { return a.second < b.second; });
    return juce::Colour(best->first);
}

/// The most frequent colour of an area and the share of its pixels close to it.
struct Ground
{
    juce::Colour colour;
    float share{1.0f};
};
Ground groundOf(juce::Image image, Rectangle<int> area)
{
    const auto c = commonest(image, area);
    area = area.getIntersection(image.getBounds());
    if (!c || area.isEmpty())
        return {};
    const juce::Image::BitmapData data(image, area.getX(), area.getY(), area.getWidth(),
                                       area.getHeight(), juce::Image::BitmapData::readOnly);
    int near = 0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto p = data.getPixelColour(x, y);
            near += std::max({std::abs(p.getRed() - c->getRed()),
                              std::abs(p.getGreen() - c->getGreen()),
                              std::abs(p.getBlue() - c->getBlue())}) <= 40;
        }
    return {*c, static_cast<float>(near) / static_cast<float>(area.getWidth() * area.getHeight())};
}

/// The characters of a typeface by glyph number, for the printable texts the editors show.
juce::juce_wchar characterOf(const juce::Font& font, int glyph)
{
    static std::map<juce::String, std::unordered_map<int, juce::juce_wchar>> tables;
    const auto key = font.getTypefaceName() + "/" + font.getTypefaceStyle();
    auto [it, fresh] = tables.try_emplace(key);
    if (fresh)
    {
        juce::String chars;
        for (juce::juce_wchar c = 0x21; c < 0x7f; ++c)
            chars += juce::String::charToString(c);
        chars += juce::String(
            juce::CharPointer_UTF8("\xe2\x80\xa6\xc2\xb0\xc2\xb5\xcf\x86\xe2\x99\xaf\xe2\x99\xad"
                                   "\xe2\x80\x93\xc2\xb7\xc3\x97\xc2\xb1\xe2\x86\x92\xe2\x80\xa2"
                                   "\xe2\x96\xb6\xe2\x96\xbc\xe2\x96\xb2"));
        juce::Array<int> glyphs;
        juce::Array<float> xs;
        juce::Font probe(font);
        probe.getGlyphPositions(chars, glyphs, xs);
        auto p = chars.getCharPointer();
        for (int i = 0; i < glyphs.size() && !p.isEmpty(); ++i)
            it->second.try_emplace(glyphs[i], p.getAndAdvance());
    }
    const auto found = it->second.find(glyph);
    return found == it->second.end() ? juce::juce_wchar('?') : found->second;
}

using Renderer = juce::LowLevelGraphicsSoftwareRenderer;
using RectangleListRegion = juce::RenderingHelpers::ClipRegions<
    juce::RenderingHelpers::SoftwareRendererSavedState>::RectangleListRegion;

class Recorder : public Renderer
{
  public:
    explicit Recorder(const juce::Image& picture) : Renderer(picture) {}

    const juce::Component* painting{nullptr};
    std::vector<GlyphMark> marks;
    std::vector<Painted> painted;

    /// Notes that `c` starts painting in the current clip.
    void startPainting(const juce::Component& c)
    {
        painting = &c;
        if (stack->clip && layers.empty())
            painted.push_back({&c, stack->clip->getClipBounds(), marks.size()});
    }
    /// The glyphs (indices into `marks`) whose shown part (or, with `byBox`, whose whole box)
    /// meets the area.
    std::vector<int> marksIn(Rectangle<int> area, bool byBox = false) const
    {
        std::vector<int> out;
        if (area.isEmpty())
            return out;
        for (int cy = area.getY() / cell; cy <= (area.getBottom() - 1) / cell; ++cy)
            for (int cx = area.getX() / cell; cx <= (area.getRight() - 1) / cell; ++cx)
                if (const auto it = grid.find(key(cx, cy)); it != grid.end())
                    for (int i : it->second)
                        if ((byBox ? marks[static_cast<std::size_t>(i)].box
                                   : marks[static_cast<std::size_t>(i)].visible)
                                .intersects(area))
                            out.push_back(i);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    void drawGlyph(int glyphNumber, const juce::AffineTransform& t) override
    {
        auto mark = measure(glyphNumber, t);
        if (!mark)
        {
            Renderer::drawGlyph(glyphNumber, t);
            return;
        }
        const auto ground = groundOf(stack->image, mark->visible);
        mark->background = ground.colour;
        mark->overDrawing = ground.share < 0.75f;
        chainRun(*mark);
        const int run = mark->run;
        covering(mark->visible, run, [&] { Renderer::drawGlyph(glyphNumber, t); });
        marks.push_back(*mark);
        addToGrid(static_cast<int>(marks.size()) - 1);
    }
    void fillRect(const Rectangle<int>& r, bool replace) override
    {
        covering(device(r.toFloat()), -1, [&] { Renderer::fillRect(r, replace); });
    }
    void fillRect(const Rectangle<float>& r) override
    {
        covering(device(r), -1, [&] { Renderer::fillRect(r); });
    }
    void fillRectList(const juce::RectangleList<float>& list) override
    {
        covering(device(list.getBounds()), -1, [&] { Renderer::fillRectList(list); });
    }
    void fillPath(const juce::Path& p, const juce::AffineTransform& t) override
    {
        covering(device(p.getBoundsTransformed(t)), -1, [&] { Renderer::fillPath(p, t); });
    }
    void drawImage(const juce::Image& im, const juce::AffineTransform& t) override
    {
        covering(device(im.getBounds().toFloat().transformedBy(t)), -1,
                 [&] { Renderer::drawImage(im, t); });
    }
    void drawLine(const juce::Line<float>& l) override
    {
        covering(device(Rectangle<float>(l.getStart(), l.getEnd()).expanded(1.f)), -1,
                 [&] { Renderer::drawLine(l); });
    }
    void beginTransparencyLayer(float opacity) override
    {
        const auto at =
            stack->clip ? stack->clip->getClipBounds().getPosition() : juce::Point<int>();
        layers.push_back(layers.empty() ? at : layers.back() + at);
        Renderer::beginTransparencyLayer(opacity);
    }
    void endTransparencyLayer() override
    {
        Renderer::endTransparencyLayer();
        if (!layers.empty())
            layers.pop_back();
    }

  private:
    std::optional<GlyphMark> measure(int glyphNumber, const juce::AffineTransform& t)
    {
        if (!stack->clip)
            return std::nullopt;
        const auto& font = stack->font;
        juce::Path outline;
        if (auto typeface = font.getTypefacePtr())
            typeface->getOutlineForGlyph(glyphNumber, outline);
        if (outline.isEmpty())
            return std::nullopt;
        const float h = font.getHeight(), hs = font.getHorizontalScale();
        const auto toDevice = stack->transform.getTransformWith(t);
        const auto box = outline.getBoundsTransformed(juce::AffineTransform::scale(h * hs, h))
                             .transformedBy(toDevice)
                             .getSmallestIntegerContainer();
        GlyphMark m;
        m.owner = painting;
        m.glyph = glyphNumber;
        m.character = characterOf(font, glyphNumber);
        m.box = box;
        m.visible = box.getIntersection(stack->clip->getClipBounds());
        if (auto* list = dynamic_cast<RectangleListRegion*>(stack->clip.get()))
        {
            auto inside = list->clip;
            inside.clipTo(box);
            std::int64_t area = 0;
            for (const auto& r : inside)
                area += static_cast<std::int64_t>(r.getWidth()) * r.getHeight();
            m.clippedInside =
                area < static_cast<std::int64_t>(m.visible.getWidth()) * m.visible.getHeight();
        }
        m.target = stack->image.getPixelData();
        m.layerOffset = layers.empty() ? juce::Point<int>() : layers.back();
        const auto origin = juce::Point<float>().transformedBy(toDevice);
        m.x = origin.x;
        m.baseline = origin.y;
        m.height = h * std::sqrt(std::abs(toDevice.getDeterminant()));
        m.horizontalScale = hs;
        m.font = font;
        if (stack->fillType.isColour())
        {
            m.solidInk = true;
            m.ink = stack->fillType.colour; // a colour fill's opacity is its colour's alpha
        }
        return m;
    }

    /// A glyph continues the last one's run when the same component draws it in the same font
    /// on the same baseline a little to its right.
    void chainRun(GlyphMark& m)
    {
        if (!marks.empty())
        {
            const auto& last = marks.back();
            if (last.owner == m.owner && last.target == m.target &&
                std::abs(last.baseline - m.baseline) < 0.5f && last.height == m.height &&
                last.horizontalScale == m.horizontalScale && last.ink == m.ink && m.x > last.x &&
                m.x - last.x < 2.0f * m.height)
            {
                m.run = last.run;
                return;
            }
        }
        m.run = runs++;
    }

    static constexpr int cell{64};

    /// Runs a drawing call; a glyph drawn before whose pixels it changes is covered by the
    /// component drawing (`run` >= 0: a glyph of that run).
    template <typename Draw> void covering(Rectangle<int> area, int run, Draw&& draw)
    {
        const bool transparent =
            stack->fillType.isColour() &&
            (stack->fillType.colour.getAlpha() == 0 || stack->fillType.getOpacity() <= 0.0f);
        if (area.isEmpty() || transparent || !stack->clip)
        {
            draw();
            return;
        }
        const auto* target = stack->image.getPixelData();
        std::vector<int> candidates;
        for (int i : marksIn(area))
            if (marks[static_cast<std::size_t>(i)].target == target &&
                !(run >= 0 && marks[static_cast<std::size_t>(i)].run == run))
                candidates.push_back(i);
        std::vector<std::vector<juce::PixelARGB>> before;
        for (int i : candidates)
            before.push_back(pixels(marks[i].visible.getIntersection(area)));
        draw();
        for (std::size_t k = 0; k < candidates.size(); ++k)
        {
            auto& m = marks[candidates[k]];
            if (m.coveredBy)
                continue;
            const auto after = pixels(m.visible.getIntersection(area));
            int changed = 0;
            for (std::size_t p = 0; p < after.size() && p < before[k].size(); ++p)
                changed += channelDistance(after[p], before[k][p]) > 24;
            if (changed > 1)
            {
                m.coveredBy = painting;
                m.coveringRun = run;
            }
        }
    }

    std::vector<juce::PixelARGB> pixels(Rectangle<int> area) const
    {
        std::vector<juce::PixelARGB> out;
        area = area.getIntersection(stack->image.getBounds());
        if (area.isEmpty())
            return out;
        const juce::Image::BitmapData data(stack->image, area.getX(), area.getY(), area.getWidth(),
                                           area.getHeight(), juce::Image::BitmapData::readOnly);
        out.reserve(static_cast<std::size_t>(area.getWidth() * area.getHeight()));
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                out.push_back(
                    *reinterpret_cast<const juce::PixelARGB*>(data.getPixelPointer(x, y)));
        return out;
    }

    void addToGrid(int i)
    {
        // Indexed by the whole box, so that a glyph hidden under an overlay is found by it.
        const auto& b = marks[static_cast<std::size_t>(i)].box;
        if (b.isEmpty())
            return;
        for (int cy = b.getY() / cell; cy <= (b.getBottom() - 1) / cell; ++cy)
            for (int cx = b.getX() / cell; cx <= (b.getRight() - 1) / cell; ++cx)
                grid[key(cx, cy)].push_back(i);
    }
    static std::int64_t key(int cx, int cy) { return (static_cast<std::int64_t>(cy) << 32) ^ cx; }

    Rectangle<int> device(Rectangle<float> user) const
    {
        if (!stack->clip)
            return {};
        return user.transformedBy(stack->transform.getTransform())
            .getSmallestIntegerContainer()
            .getIntersection(stack->clip->getClipBounds());
    }

    std::unordered_map<std::int64_t, std::vector<int>> grid;
    std::vector<juce::Point<int>> layers;
    int runs{0};
};

/// Paints `c` and its children as Component::paintComponentAndChildren does, telling the
/// recorder which component draws.
void paintTree(juce::Component& c, juce::Graphics& g, Recorder& r)
{
    const auto clipBounds = g.getClipBounds();
    {
        juce::Graphics::ScopedSaveState s(g);
        for (auto* child : c.getChildren())
            if (child->isVisible() && child->isOpaque() && !child->isTransformed())
                g.excludeClipRegion(child->getBounds());
        if (!g.isClipEmpty())
        {
            r.startPainting(c);
            c.paint(g);
        }
    }
    const auto& children = c.getChildren();
    for (int i = 0; i < children.size(); ++i)
    {
        auto& child = *children.getUnchecked(i);
        if (!child.isVisible())
            continue;
        juce::Graphics::ScopedSaveState s(g);
        if (child.isTransformed())
            g.addTransform(child.getTransform());
        else if (!clipBounds.intersects(child.getBounds()))
            continue;
        if (!g.reduceClipRegion(child.getBounds()))
            continue;
        if (!child.isTransformed())
            for (int j = i + 1; j < children.size(); ++j)
            {
                auto& sibling = *children.getUnchecked(j);
                if (sibling.isOpaque() && sibling.isVisible() && !sibling.isTransformed())
                    g.excludeClipRegion(sibling.getBounds());
            }
        if (g.isClipEmpty())
            continue;
        g.setOrigin(child.getPosition());
        if (child.getAlpha() < 1.0f)
        {
            g.beginTransparencyLayer(child.getAlpha());
            paintTree(child, g, r);
            g.endTransparencyLayer();
        }
        else
            paintTree(child, g, r);
    }
    juce::Graphics::ScopedSaveState s(g);
    r.painting = &c;
    c.paintOverChildren(g);
}

std::string className(const juce::Component& c)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(c).name(), nullptr, nullptr, &status), std::free);
    std::string s = status == 0 && name ? name.get() : typeid(c).name();
    // Templates keep their outer name; namespaces go.
    if (const auto lt = s.find('<'); lt != std::string::npos)
        s = s.substr(0, lt);
    if (const auto colon = s.rfind("::"); colon != std::string::npos)
        s = s.substr(colon + 2);
    return s;
}

std::string segment(const juce::Component& c)
{
    auto s = className(c);
    auto label = c.getTitle().isNotEmpty() ? c.getTitle() : c.getName();
    if (label.isNotEmpty())
        return s + "\"" + label.toStdString() + "\"";
    if (auto* parent = c.getParentComponent())
    {
        int same = 0, at = 0;
        for (auto* sibling : parent->getChildren())
            if (typeid(*sibling) == typeid(c) && sibling->getTitle().isEmpty() &&
                sibling->getName().isEmpty())
            {
                if (sibling == &c)
                    at = same;
                ++same;
            }
        if (same > 1)
            s += "[" + std::to_string(at) + "]";
    }
    return s;
}

bool globMatch(const char* pattern, const char* text)
{
    if (*pattern == '\0')
        return *text == '\0';
    if (*pattern == '*')
        return globMatch(pattern + 1, text) || (*text && globMatch(pattern, text + 1));
    return *text == *pattern && globMatch(pattern + 1, text + 1);
}

bool inside(const juce::Component& c, const juce::Component* ancestor)
{
    return ancestor && (&c == ancestor || ancestor->isParentOf(&c));
}

struct Walk
{
    juce::Component& root;
    const WalkOptions& options;
    float scale;
    std::vector<LayoutViolation> found;
    std::set<std::tuple<int, std::string, std::string>> seen;

    void report(LayoutFault fault, const juce::Component& c, const std::string& detail)
    {
        auto path = componentPath(root, c);
        for (const auto& a : options.allowed)
            if (a.fault == fault && globMatch(a.pathPattern.c_str(), path.c_str()))
                return;
        if (seen.emplace(static_cast<int>(fault), path, detail).second)
            found.push_back({fault, std::move(path), detail});
    }

    bool coversByDesign(const juce::Component* c) const
    {
        for (; c; c = c->getParentComponent())
            if (options.coversByDesign && options.coversByDesign(*c))
                return true;
        return false;
    }

    /// The component's area in the picture's pixels.
    Rectangle<int> inPicture(const juce::Component& c) const
    {
        return root.getLocalArea(&c, c.getLocalBounds())
            .toFloat()
            .transformedBy(juce::AffineTransform::scale(scale))
            .getSmallestIntegerContainer();
    }

    /// Whether the glyph box leaves the view of a viewport above the component (scrolling).
    bool scrolledOut(const juce::Component& c, Rectangle<int> box) const
    {
        for (auto* p = c.getParentComponent(); p && p != root.getParentComponent();
             p = p->getParentComponent())
            if (dynamic_cast<const juce::Viewport*>(p) && !inPicture(*p).contains(box))
                return true;
        return false;
    }

    void checkRuns(const std::vector<GlyphMark>& marks)
    {
        std::map<int, Run> runs;
        for (int i = 0; i < static_cast<int>(marks.size()); ++i)
        {
            auto& run = runs[marks[i].run];
            run.owner = marks[i].owner;
            run.glyphs.push_back(i);
            run.text += juce::String::charToString(marks[i].character);
        }
        for (const auto& [id, run] : runs)
            checkRun(marks, run, runs);
    }

    void checkRun(const std::vector<GlyphMark>& marks, const Run& run,
                  const std::map<int, Run>& runs)
    {
        if (!run.owner)
            return;
        const auto& owner = *run.owner;
        const auto text = "\"" + run.text.toStdString() + "\"";
        std::vector<double> ratios;
        bool hidden = false, cutGlyphs = false, anyVisible = false;
        std::size_t overDrawing = 0;
        for (int i : run.glyphs)
        {
            const auto& m = marks[static_cast<std::size_t>(i)];
            if ((m.coveredBy && coversByDesign(m.coveredBy) && !inside(owner, m.coveredBy)) ||
                (m.under && coversByDesign(m.under) && !inside(owner, m.under)))
            {
                hidden = true;
                continue;
            }
            if (m.under && !m.coveredBy)
                report(LayoutFault::textCovered, owner,
                       text + " lies under " + componentPath(root, *m.under));
            if (m.overDrawing && !m.visible.isEmpty())
                ++overDrawing;
            if (m.coveredBy)
            {
                if (m.coveringRun >= 0 && runs.count(m.coveringRun))
                    report(LayoutFault::textCovered, owner,
                           text + " overlaps the text \"" +
                               runs.at(m.coveringRun).text.toStdString() + "\" of " +
                               componentPath(root, *m.coveredBy));
                else if (m.coveredBy == &owner)
                    report(LayoutFault::textCovered, owner,
                           text + " is drawn over by the component's own drawing");
                else
                    report(LayoutFault::textCovered, owner,
                           text + " drawn over by " + componentPath(root, *m.coveredBy));
            }
            const bool cut = m.clippedInside || m.visible.getWidth() < m.box.getWidth() - 1 ||
                             m.visible.getHeight() < m.box.getHeight() * 4 / 5;
            if (cut && !scrolledOut(owner, m.box + m.layerOffset))
                cutGlyphs = true;
            if (m.visible.isEmpty())
                continue;
            anyVisible = true;
            if (m.solidInk && m.background.getAlpha() == 255 && owner.isEnabled())
                ratios.push_back(contrastRatio(m.background.overlaidWith(m.ink), m.background));
        }
        // A text partly under an overlay or a menu shows cut at the cover's edge, as it should.
        if (cutGlyphs && anyVisible && !hidden)
            report(LayoutFault::textCut, owner, text + " is cut by its clip");
        if (overDrawing * 2 > run.glyphs.size())
            report(LayoutFault::textCovered, owner, text + " is drawn over other drawing");
        if (hidden)
            return;
        checkShortened(marks, run, owner, text);
        if (marks[static_cast<std::size_t>(run.glyphs.front())].horizontalScale < 0.98f)
            report(LayoutFault::textSqueezed, owner, text + " is squeezed to fit");
        if (!ratios.empty())
        {
            std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
            const auto ratio = ratios[ratios.size() / 2];
            if (ratio < options.minimumContrast)
            {
                const auto& m = marks[static_cast<std::size_t>(run.glyphs.front())];
                std::ostringstream s;
                s << text << " contrast " << std::round(ratio * 100) / 100 << ":1 ("
                  << m.ink.toDisplayString(true) << " on " << m.background.toDisplayString(false)
                  << ")";
                report(LayoutFault::lowContrast, owner, s.str());
            }
        }
    }

    /// Whether the run is only part of a text it means to show: the start of one of the
    /// component's own texts (with or without the dots JUCE puts after it), or a text ending in
    /// an ellipsis that none of them has.
    void checkShortened(const std::vector<GlyphMark>& marks, const Run& run,
                        const juce::Component& owner, const std::string& text)
    {
        // Whitespace draws no glyph, so the run is compared with the component's texts without
        // their spaces: a button titled "Load..." is not shortened.
        const auto bare = [](const juce::String& s) { return s.removeCharacters(" \t\n"); };
        std::vector<juce::String> own{owner.getTitle(), owner.getName()};
        std::vector<juce::String> meant;
        if (options.textsOf)
            meant = options.textsOf(owner);
        own.insert(own.end(), meant.begin(), meant.end());
        for (const auto& s : own)
            if (s.isNotEmpty() && bare(s) == run.text)
                return;
        // JUCE shortens with up to three dots; some widgets shorten with the ellipsis character.
        auto body = run.text;
        while (body.endsWithChar('.') || body.getLastCharacter() == 0x2026)
            body = body.dropLastCharacters(1);
        const auto n = run.glyphs.size();
        if ((n >= 3 && run.text.endsWith("...")) ||
            (n >= 2 && run.text.getLastCharacter() == 0x2026))
        {
            report(LayoutFault::textElided, owner, text + " is shortened");
            return;
        }
        for (const auto& s : meant)
            if (const auto whole = bare(s);
                whole.length() > body.length() && whole.startsWith(body) && whole != run.text)
            {
                const auto& font = marks[static_cast<std::size_t>(run.glyphs.front())].font;
                std::ostringstream detail;
                detail << text << " is shortened from \"" << s.toStdString() << "\" (which needs "
                       << std::ceil(font.getStringWidthFloat(s)) << " px in its font, in "
                       << owner.getWidth() << " px)";
                report(LayoutFault::textElided, owner, detail.str());
                return;
            }
    }

    void checkIcon(const juce::Component& c, juce::Image picture)
    {
        const auto area = inPicture(c).getIntersection(picture.getBounds());
        const auto ground = commonest(picture, area);
        if (!ground)
            return;
        double best = 1.0;
        const juce::Image::BitmapData data(picture, area.getX(), area.getY(), area.getWidth(),
                                           area.getHeight(), juce::Image::BitmapData::readOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                best = std::max(best, contrastRatio(data.getPixelColour(x, y), *ground));
        if (best < options.minimumContrast)
        {
            std::ostringstream s;
            s << "icon contrast " << std::round(best * 100) / 100 << ":1 on "
              << ground->toDisplayString(false);
            report(LayoutFault::glyphContrast, c, s.str());
        }
    }

    /// Whether nothing later in the painting order covers the component's centre.
    bool onTop(juce::Component& c) const
    {
        auto at = root.getLocalPoint(&c, c.getLocalBounds().getCentre());
        juce::Component* top = &root;
        for (bool deeper = true; deeper;)
        {
            deeper = false;
            const auto& children = top->getChildren();
            for (int i = children.size(); --i >= 0;)
            {
                auto* child = children.getUnchecked(i);
                if (child->isVisible() && child->getBoundsInParent().contains(at))
                {
                    at = child->getLocalPoint(top, at);
                    top = child;
                    deeper = true;
                    break;
                }
            }
        }
        return top == &c || c.isParentOf(top);
    }

    /// An icon-only control says what it does: more than one word, and more than its glyph's
    /// name.
    void checkExplained(const juce::Component& c)
    {
        if (!options.iconExplanation)
            return;
        const auto explanation = options.iconExplanation(c);
        if (!explanation)
            return;
        const auto said = juce::String(explanation->text).trim();
        if (said.isEmpty())
            report(LayoutFault::iconUnexplained, c, "has no tooltip");
        else if (said.equalsIgnoreCase(juce::String(explanation->glyphName).trim()) ||
                 !said.containsAnyOf(" \t"))
            report(LayoutFault::iconUnexplained, c,
                   "explains itself only as \"" + said.toStdString() + "\"");
    }

    void checkTree(juce::Component& c, const juce::Image& picture)
    {
        if (options.drawsIcon && options.drawsIcon(c) && c.isEnabled() && onTop(c))
            checkIcon(c, picture);
        checkExplained(c);
        std::vector<juce::Component*> shown;
        for (auto* child : c.getChildren())
            if (child->isVisible() && !child->getBounds().isEmpty())
                shown.push_back(child);
        const bool viewed = dynamic_cast<juce::Viewport*>(c.getParentComponent()) != nullptr;
        for (std::size_t i = 0; i < shown.size(); ++i)
        {
            auto& a = *shown[i];
            const auto ab = a.getBoundsInParent();
            if (!viewed && !c.getLocalBounds().contains(ab) && !coversByDesign(&a) &&
                !dynamic_cast<juce::Viewport*>(&c))
                report(LayoutFault::outsideParent, a,
                       "bounds " + ab.toString().toStdString() + " leave the parent's " +
                           c.getLocalBounds().toString().toStdString());
            for (std::size_t j = i + 1; j < shown.size(); ++j)
            {
                auto& b = *shown[j];
                if (coversByDesign(&a) || coversByDesign(&b))
                    continue;
                const auto overlap = ab.getIntersection(b.getBoundsInParent());
                if (!overlap.isEmpty())
                    report(LayoutFault::siblingsOverlap, a,
                           "overlaps " + segment(b) + " by " + overlap.toString().toStdString());
            }
            checkTree(a, picture);
        }
    }
};
} // namespace

const char* layoutFaultName(LayoutFault f)
{
    switch (f)
    {
    case LayoutFault::textCut:
        return "text cut";
    case LayoutFault::textElided:
        return "text elided";
    case LayoutFault::textSqueezed:
        return "text squeezed";
    case LayoutFault::textCovered:
        return "text covered";
    case LayoutFault::lowContrast:
        return "low contrast";
    case LayoutFault::glyphContrast:
        return "icon contrast";
    case LayoutFault::siblingsOverlap:
        return "siblings overlap";
    case LayoutFault::outsideParent:
        return "outside parent";
    case LayoutFault::iconUnexplained:
        return "icon unexplained";
    }
    return "?";
}

std::string componentPath(const juce::Component& root, const juce::Component& c)
{
    std::vector<std::string> parts;
    for (auto* p = &c; p; p = p->getParentComponent())
    {
        parts.push_back(segment(*p));
        if (p == &root)
            break;
    }
    std::string path;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        path += (path.empty() ? "" : "/") + *it;
    return path;
}

double contrastRatio(juce::Colour a, juce::Colour b)
{
    return klvn::ui::app::shared::contrastRatio(a, b);
}

std::vector<LayoutViolation> walkLayout(juce::Component& root, const WalkOptions& options)
{
    float scale = options.scale;
    if (scale <= 0.0f)
        scale =
            root.isTransformed() ? std::sqrt(std::abs(root.getTransform().getDeterminant())) : 1.0f;
    const auto size = root.getLocalBounds().toFloat() * scale;
    juce::Image picture(juce::Image::ARGB, std::max(1, juce::roundToInt(size.getWidth())),
                        std::max(1, juce::roundToInt(size.getHeight())), true,
                        juce::SoftwareImageType());
    Recorder recorder(picture);
    {
        juce::Graphics g(recorder);
        g.addTransform(juce::AffineTransform::scale(scale));
        g.reduceClipRegion(root.getLocalBounds());
        paintTree(root, g, recorder);
    }
    Walk walk{root, options, scale, {}, {}};
    // A component painted after a glyph, over its box, lies over that text even where it left
    // the pixels alone (a transparent button over a tab's label).
    for (const auto& p : recorder.painted)
    {
        const auto& c = *p.component;
        if (c.getLocalBounds().isEmpty())
            continue;
        const auto area = p.clip.getIntersection(walk.inPicture(c));
        // JUCE leaves an opaque overlay's area out of the clip of what lies below it, so a
        // text under an overlay or a menu is matched by its whole box, not what shows.
        const bool overlay = walk.coversByDesign(&c);
        for (int i : recorder.marksIn(area, overlay))
        {
            auto& m = recorder.marks[static_cast<std::size_t>(i)];
            if (static_cast<std::size_t>(i) >= p.marksBefore || m.under || m.owner == &c ||
                c.isParentOf(m.owner) || m.layerOffset != juce::Point<int>())
                continue;
            const auto overlap = (overlay ? m.box : m.visible).getIntersection(area);
            if (overlap.getWidth() * overlap.getHeight() >= 2)
                m.under = &c;
        }
    }
    walk.checkRuns(recorder.marks);
    walk.checkTree(root, picture);
    if (options.picture)
        *options.picture = picture;
    return walk.found;
}

std::string describeViolations(const std::vector<LayoutViolation>& violations)
{
    std::string out;
    for (const auto& v : violations)
        out += std::string(layoutFaultName(v.fault)) + ": " + v.path + ": " + v.detail + "\n";
    return out;
}
} // namespace klvn::test
