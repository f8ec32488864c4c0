/*
 * Draws small symbols in a requested colour, from embedded SVG artwork or by direct vector
 * drawing, and offers a component that shows one of them. paintGlyph chooses the route: a kind
 * outside the enumeration gets a warning mark, a kind with a resource path is drawn from SVG, and
 * the rest are drawn by code. Parsed SVGs are shared through a process-wide cache and recoloured
 * around each draw. The component passes mouse presses, drags and releases to its parent and keeps
 * only hovering for its tooltip.
 */
#include "nxa/jucegui/components/GlyphPainter.h"

#include "nxa/jucegui/components/TooltipHost.h"

#include <cmath>
#include <map>
#include <memory>

#include "nxa/jucegui/components/EmbeddedResources.h"

namespace nxa::jucegui::components
{
namespace
{
// Indexed by GlyphType, so the order must match the enumeration and the names in glyphName. A null
// entry marks a glyph that paintVectorGlyph draws. If the list were too short, the remaining
// entries would be null as well, and a glyph with no vector case would draw nothing.
constexpr const char* svgNames[GlyphPainter::numGlyphTypes] = {"up",
                                                               "down",
                                                               "left",
                                                               "right",
                                                               "ellipsis-h",
                                                               "ellipsis-v",
                                                               "up-down",
                                                               "left-right",
                                                               "plus",
                                                               "minus",
                                                               "plus-minus",
                                                               "reverse",
                                                               "forward-backward",
                                                               "pan",
                                                               "volume",
                                                               "tuning",
                                                               "metronome",
                                                               nullptr,
                                                               "arrow-ltor",
                                                               "add-mod",
                                                               "mul-mod",
                                                               "step-count",
                                                               nullptr,
                                                               nullptr,
                                                               "routing-pre-fx",
                                                               "routing-pre-fader",
                                                               "routing-post-fader",
                                                               "folder",
                                                               "file-music",
                                                               "favorite",
                                                               "save",
                                                               "search",
                                                               "settings",
                                                               "close",
                                                               "edit",
                                                               "show-info",
                                                               "link",
                                                               "lock",
                                                               "pin",
                                                               "unpin",
                                                               "power",
                                                               "memory",
                                                               "midi",
                                                               "speaker",
                                                               "portamento",
                                                               "curve",
                                                               "polyphony",
                                                               nullptr,
                                                               "freeze",
                                                               "note-priority",
                                                               nullptr,
                                                               nullptr,
                                                               nullptr,
                                                               "exclusive-group",
                                                               "grellis-logo",
                                                               "kelvane-logo"};

// The colour that is looked for in the SVG artwork and swapped for the requested one. Artwork in
// another colour keeps its own.
const juce::Colour placeholderColour{0xFFAFAFAF};

/// Parsed glyphs by path, kept for the life of the process; an entry may be empty.
std::map<std::string, std::unique_ptr<juce::Drawable>>& glyphCache()
{
    // Created on first use. Access is not locked, so it belongs on the message thread, where JUCE
    // normally paints components.
    static std::map<std::string, std::unique_ptr<juce::Drawable>> cache;
    return cache;
}

void strokeArc(juce::Graphics& g, float cx, float cy, float r, float from, float to)
{
    juce::Path p;
    // JUCE measures these angles in radians clockwise from the top, so -pi/4 to pi/4 is a quarter
    // circle centred on twelve o'clock.
    p.addCentredArc(cx, cy, r, r, 0.f, from, to, true);
    g.strokePath(p, juce::PathStrokeType(1.f));
}

// Draws in the colour already set on the graphics context, so the caller must set it first. Most
// shapes are sized from m, the shorter side, to keep their proportions in an oblong area.
void paintVectorGlyph(juce::Graphics& g, const juce::Rectangle<int>& r, GlyphPainter::GlyphType t)
{
    const int x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const int m = std::min(w, h);
    const auto pi = juce::MathConstants<float>::pi;
    switch (t)
    {
    case GlyphPainter::KEYBOARD:
    {
        // Four vertical lines and a base line form three white keys, and two filled bars on the
        // inner lines are the black keys. With m at 30, c is 24, the lines stand at 0, 8, 16 and
        // 24, and each bar is 4.8 wide and 14.4 high.
        const float c = static_cast<float>(std::max(m - 6, 0));
        const float left = static_cast<float>(x + (w - m) / 2 + 3);
        const float top = static_cast<float>(y + (h - m) / 2 + 3);
        const float bottom = top + c;
        for (const float f : {0.f, c / 3.f, 2.f * c / 3.f, c})
            g.drawLine(left + f, top, left + f, bottom, 1.f);
        g.drawLine(left, bottom, left + c, bottom, 1.f);
        for (const float f : {c / 3.f, 2.f * c / 3.f})
            g.fillRect(left + f - 0.1f * c, top, 0.2f * c, 0.6f * c);
        break;
    }
    case GlyphPainter::SMALL_POWER_LIGHT:
    case GlyphPainter::SMALL_POWER_LIGHT_OFF:
    {
        // On and off share the same circle and differ only in being filled or outlined. With m at
        // 20 the radius is 7.
        const float rad = 0.35f * static_cast<float>(m);
        const float cx = static_cast<float>(x + w / 2), cy = static_cast<float>(y + h / 2);
        const juce::Rectangle<float> box(cx - rad, cy - rad, 2 * rad, 2 * rad);
        if (t == GlyphPainter::SMALL_POWER_LIGHT)
            g.fillEllipse(box);
        else
            g.drawEllipse(box, 1.f);
        break;
    }
    case GlyphPainter::FIVE_DOTS:
    {
        g.drawRoundedRectangle(
            juce::Rectangle<int>(x + 3, y + 3, std::max(w - 6, 0), std::max(h - 6, 0)).toFloat(),
            2.f, 1.f);
        const float H = static_cast<float>(std::max(h - 6, 0));
        const float ox = static_cast<float>(x + 3), oy = static_cast<float>(y + 3);
        // These are the dots' top left corners as fractions of the inner height. Adding half the
        // dot size of 0.15 puts the centres at 0.25, 0.5 and 0.75.
        const float spots[5][2] = {{0.175f, 0.175f},
                                   {0.675f, 0.175f},
                                   {0.425f, 0.425f},
                                   {0.175f, 0.675f},
                                   {0.675f, 0.675f}};
        for (const auto& s : spots)
            g.fillEllipse(ox + s[0] * H, oy + s[1] * H, 0.15f * H, 0.15f * H);
        break;
    }
    case GlyphPainter::ARCS_UP:
    {
        const float s = 0.6f * static_cast<float>(m);
        const float cx = static_cast<float>(x) + 0.5f * static_cast<float>(w);
        // The arcs share a centre on the bottom edge of a box of side s placed in the middle of
        // the area. For a 20 by 20 area s is 12, the centre lies 16 below the top, and the radii
        // are 3.6, 6.6 and 9.6.
        const float cy = static_cast<float>(y) + 0.5f * (static_cast<float>(h) - s) + s;
        for (int i = 0; i < 3; ++i)
            strokeArc(g, cx, cy, (0.3f + 0.25f * static_cast<float>(i)) * s, -pi / 4, pi / 4);
        break;
    }
    case GlyphPainter::ARCS_SIDES:
    {
        const float s = 0.4f * static_cast<float>(m);
        const float cx = static_cast<float>(x + w / 2), cy = static_cast<float>(y + h / 2);
        for (int i = 0; i < 3; ++i)
        {
            const float rad = (0.3f + 0.25f * static_cast<float>(i)) * s;
            // The first arc faces left and the second right, each a quarter circle around the same
            // centre. With m at 20 the radii are 2.4, 4.4 and 6.4.
            strokeArc(g, cx, cy, rad, -3 * pi / 4, -pi / 4);
            strokeArc(g, cx, cy, rad, pi / 4, 3 * pi / 4);
        }
        break;
    }
    case GlyphPainter::THREE_BARS:
    {
        const float ox = static_cast<float>(x + (w - m) / 2 + 1);
        const float oy = static_cast<float>(y + (h - m) / 2 + 1);
        const float e = static_cast<float>(std::max(m - 2, 0));
        // The half pixel centres each one-pixel bar on its line, at 0.3, 0.5 and 0.7 of e. With m
        // at 22, e is 20, the bars start at 5.5, 9.5 and 13.5, and their centres are at 6, 10 and
        // 14.
        const float y0 = 0.3f * e - 0.5f;
        for (int i = 0; i < 3; ++i)
            g.fillRoundedRectangle(ox + 2.f, oy + y0 + 0.2f * e * static_cast<float>(i), e - 4.f,
                                   1.f, 1.f);
        break;
    }
    // Kinds that have SVG artwork are not drawn here.
    default:
        break;
    }
}

/// The mark of a kind outside the enumeration: alternating one-pixel bands inside a margin.
void paintMissingTarget(juce::Graphics& g, const juce::Rectangle<int>& r)
{
    const int n = std::min(r.getWidth(), r.getHeight());
    // Each pass fills a smaller rectangle over the previous one, leaving a one-pixel ring of it
    // visible. For a 24-pixel square the first fill is inset by 4 and 16 wide, and from an inset
    // of 12 nothing is left to fill. For sizes below 2 the start is negative, and those passes are
    // skipped.
    for (int i = std::min(n, 6) - 2; i <= n - 1; ++i)
    {
        if (i < 0)
            continue;
        g.setColour(i % 2 == 0 ? juce::Colour(0xFFFF0000) : juce::Colour(0xFF000000));
        g.fillRect(r.getX() + i, r.getY() + i, std::max(r.getWidth() - 2 * i, 0),
                   std::max(r.getHeight() - 2 * i, 0));
    }
}
} // namespace

std::string GlyphPainter::resourcePathFor(GlyphType type)
{
    // An empty result stands both for an invalid type and for a glyph without artwork. paintGlyph
    // therefore checks the range first to tell them apart. The range test must also come before
    // the array is indexed.
    if (type < 0 || type >= numGlyphTypes || !svgNames[type])
        return {};
    return std::string("res/glyphs/") + svgNames[type] + ".svg";
}

GlyphPainter::GlyphPainter(GlyphType g) : style::ComponentStyleConsumer("glyph"), glyph(g)
{
    // The lambda reads the tooltip when it is called, so text set after construction is still
    // used.
    explainOnIdleHover(*this, [this] { return tooltip; });
}

void GlyphPainter::mouseEnter(const juce::MouseEvent& e)
{
    // Without a tooltip the glyph does not register for idle hovering, which is why mouseMove
    // checks the registration before restarting the timer.
    if (tooltip.empty())
        return;
    registerForIdle();
    resetIdleTimer();
    lastIdleX = e.x;
    lastIdleY = e.y;
}

void GlyphPainter::mouseMove(const juce::MouseEvent& e)
{
    if (isRegisteredForIdle())
        restartIdleOnMove(e.x, e.y);
}

void GlyphPainter::mouseExit(const juce::MouseEvent&)
{
    unregisterForIdle();
    // The end callback runs only if an idle hover was in progress. The flag is cleared afterwards
    // in either case, so the next visit starts fresh.
    if (idleHoverActive && onIdleHoverEnd)
        onIdleHoverEnd();
    idleHoverActive = false;
}

void GlyphPainter::mouseDown(const juce::MouseEvent& e)
{
    // JUCE delivers a press to the topmost component, so a glyph lying on a button would otherwise
    // swallow it. Drag and release are forwarded in the same way, which gives the parent the whole
    // gesture in its own coordinates.
    if (auto* p = getParentComponent())
        p->mouseDown(e.getEventRelativeTo(p));
}

void GlyphPainter::mouseDrag(const juce::MouseEvent& e)
{
    if (auto* p = getParentComponent())
        p->mouseDrag(e.getEventRelativeTo(p));
}

void GlyphPainter::mouseUp(const juce::MouseEvent& e)
{
    if (auto* p = getParentComponent())
        p->mouseUp(e.getEventRelativeTo(p));
}

void GlyphPainter::paint(juce::Graphics& g)
{
    auto c = colour("labelcolor");
    if (!isEnabled())
        c = c.withAlpha(0.5f);
    paintGlyph(g, getLocalBounds(), glyph, c);
}

void GlyphPainter::paintGlyph(juce::Graphics& g, const juce::Rectangle<int>& into, GlyphType type,
                              const juce::Colour& as)
{
    // Set before branching because paintVectorGlyph draws in the current colour. The SVG route
    // receives the colour as an argument instead.
    g.setColour(as);
    if (type < 0 || type >= numGlyphTypes)
    {
        paintMissingTarget(g, into);
        return;
    }
    const auto path = resourcePathFor(type);
    if (path.empty())
    {
        paintVectorGlyph(g, into, type);
        return;
    }
    // The size the artwork is taken to have, used to work out the scale. It is not the size on
    // screen.
    const int size = type == SHOW_INFO ? 16 : 24;
    paintSvgGlyph(g, into, path, placeholderColour, size, size, as);
}

void GlyphPainter::paintSvgGlyph(juce::Graphics& g, const juce::Rectangle<int>& into,
                                 const std::string& path, const juce::Colour& placeholder,
                                 int width, int height, const juce::Colour& as)
{
    auto& cache = glyphCache();
    auto it = cache.find(path);
    if (it == cache.end())
    {
        const auto bytes = resources::find(path);
        if (!bytes)
        {
            // Nothing is stored, so the next paint tries again.
            g.setColour(juce::Colour(0xFFFF0000));
            g.fillRect(into);
            return;
        }
        // Data that cannot be parsed gives a null drawable, which is stored too, so the parse is
        // not repeated at every paint. The null is handled below by filling the area with a colour
        // different from the one for a missing resource.
        it = cache.emplace(path, juce::Drawable::createFromImageData(bytes->data(), bytes->size()))
                 .first;
    }
    auto* d = it->second.get();
    if (!d)
    {
        g.setColour(juce::Colour(0xFFDA70D6));
        g.fillRect(into);
        return;
    }
    // A width or height of zero or less means the drawable's own size. If that is not positive
    // either, nothing is drawn, which also keeps the division below away from zero.
    const float w = width > 0 ? static_cast<float>(width) : d->getWidth();
    const float h = height > 0 ? static_cast<float>(height) : d->getHeight();
    if (w <= 0.f || h <= 0.f)
        return;
    // The smaller ratio keeps the proportions and fits both sides. Artwork of 24 by 24 in an area
    // of 48 by 30 has ratios 2 and 1.25, so it is drawn 30 by 30 from the area's top left corner.
    const float scale =
        std::min(static_cast<float>(into.getWidth()) / w, static_cast<float>(into.getHeight()) / h);
    d->replaceColour(placeholder, as);
    d->draw(g, 1.f,
            juce::AffineTransform::scale(scale).translated(static_cast<float>(into.getX()),
                                                           static_cast<float>(into.getY())));
    // The drawable is shared through the cache, so the placeholder colour has to be put back.
    // Otherwise the next call would not find it and the glyph would keep this call's colour.
    d->replaceColour(as, placeholder);
}
// Gives a readable name that GlyphButton falls back on when it has no tooltip or title. The list
// follows the enumeration's order, as svgNames does, so a new glyph needs an entry at the same
// position in both.
std::string GlyphPainter::glyphName(GlyphType type)
{
    static constexpr const char* names[numGlyphTypes] = {
        "Up",
        "Down",
        "Left",
        "Right",
        "More",
        "More",
        "Up and down",
        "Left and right",
        "Add",
        "Remove",
        "Plus or minus",
        "Reverse",
        "Forward and backward",
        "Pan",
        "Volume",
        "Tuning",
        "Metronome",
        "Keyboard",
        "Modulates",
        "Additive modulation",
        "Multiplicative modulation",
        "Step count",
        "Power on",
        "Power off",
        "Pre-effects routing",
        "Pre-fader routing",
        "Post-fader routing",
        "Folder",
        "Music file",
        "Favorite",
        "Save",
        "Search",
        "Settings",
        "Close",
        "Edit",
        "Show info",
        "Link",
        "Lock",
        "Pin",
        "Unpin",
        "Power",
        "Memory",
        "MIDI",
        "Speaker",
        "Portamento",
        "Curve",
        "Polyphony",
        "Five dots",
        "Freeze",
        "Note priority",
        "Arcs up",
        "Arcs to the sides",
        "Three bars",
        "Exclusive group",
        "Grellis",
        "Kelvane",
    };
    // A type outside the enumeration gives an empty string, and the range test keeps it from
    // indexing the array.
    return type >= 0 && type < numGlyphTypes ? names[type] : "";
}
} // namespace nxa::jucegui::components
