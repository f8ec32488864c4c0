// Drawing on the windowing library: fonts, the drawing context, bitmaps and image files.

#include "JuceInternal.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace VSTGUI
{

namespace
{

// Fonts shared by the whole program. registerFontFile() fills it and the toJuceFont() functions
// read it. A family may be present with an empty style map, so a lookup has to test for that as
// well as for a missing key.
struct FontRegistry
{
    // Not recursive: code that holds it must not call toJuceFont() or registeredTypeface(), which
    // lock it themselves.
    std::mutex mutex;
    // family (lower case) → typefaces by style (bold, italic bits)
    std::map<std::string, std::map<int, juce::Typeface::Ptr>> families;
    // Spelled as in the font files and kept in order of registration, because the first entry
    // stands in for unknown families.
    std::vector<std::string> names;
    std::string fallbackFamily;
    // A text face with the fallback's glyphs for what it lacks, by text face.
    std::map<juce::Typeface*, juce::Typeface::Ptr> mixed;
};

FontRegistry& fontRegistry()
{
    // Built on the first call, which the language makes thread-safe. Later access to the contents
    // still needs the mutex.
    static FontRegistry registry;
    return registry;
}

std::string lower(std::string s)
{
    // The cast matters: std::tolower is undefined for a negative char, which bytes of UTF-8 text
    // above 0x7F can be.
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Gives the style key of the registry: 0 regular, 1 bold, 2 italic, 3 both. Underline is left out
// because it is set on the font, not chosen as a face.
int styleBits(int32_t style)
{
    return ((style & kBoldFace) ? 1 : 0) | ((style & kItalicFace) ? 2 : 0);
}

juce::Colour toJuce(const CColor& c, float alpha = 1.f)
{
    // The clamp keeps the product within a byte: alpha 200 at 0.5 gives 100, and a factor of 1.7
    // counts as 1. The colour stays unpremultiplied.
    return juce::Colour(c.red, c.green, c.blue,
                        static_cast<uint8_t>(std::lround(c.alpha * std::clamp(alpha, 0.f, 1.f))));
}

juce::Rectangle<float> toJuce(const CRect& r)
{
    return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.getWidth()),
            static_cast<float>(r.getHeight())};
}

} // namespace

juce::Font detail::toJuceFont(const CFontDesc& desc)
{
    const float height = static_cast<float>(desc.getSize() > 0 ? desc.getSize() : 12);
    auto& registry = fontRegistry();
    {
        std::lock_guard lock(registry.mutex);
        auto it = registry.families.find(lower(desc.getName()));
        if (it != registry.families.end() && !it->second.empty())
        {
            // For example, bold italic gives 3. If the family has just a regular face, that face
            // is taken and both styles are then requested through setBold() and setItalic().
            const int want = styleBits(desc.getStyle());
            auto face = it->second.find(want);
            bool synthesise = false;
            if (face == it->second.end())
            {
                face = it->second.find(0);
                if (face == it->second.end())
                    face = it->second.begin();
                synthesise = true;
            }
            juce::Font font(face->second);
            font.setHeight(height);
            if (synthesise && (want & 1))
                font.setBold(true);
            if (synthesise && (want & 2))
                font.setItalic(true);
            font.setUnderline((desc.getStyle() & kUnderlineFace) != 0);
            return font;
        }
    }
    // An unregistered family: the first registered one stands in, so text looks alike on every
    // machine; else the system's sans-serif.
    std::string fallback;
    {
        // The name is copied out and the lock released before the recursive call below, which
        // takes the same mutex again.
        std::lock_guard lock(registry.mutex);
        if (!registry.names.empty())
            fallback = registry.names.front();
    }
    if (!fallback.empty() && lower(fallback) != lower(desc.getName()))
    {
        CFontDesc stand(fallback, desc.getSize(), desc.getStyle());
        return toJuceFont(stand);
    }
    int flags = juce::Font::plain;
    if (desc.getStyle() & kBoldFace)
        flags |= juce::Font::bold;
    if (desc.getStyle() & kItalicFace)
        flags |= juce::Font::italic;
    if (desc.getStyle() & kUnderlineFace)
        flags |= juce::Font::underlined;
    return juce::Font(juce::Font::getDefaultSansSerifFontName(), height, flags);
}

juce::Typeface::Ptr detail::registeredTypeface(const std::string& family, bool bold, bool italic)
{
    auto& registry = fontRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.families.find(lower(family));
    if (it == registry.families.end() || it->second.empty())
        return nullptr;
    // Same key and same order of choice as in toJuceFont(), but the face is returned as it is,
    // without asking for a missing bold or italic.
    auto face = it->second.find((bold ? 1 : 0) | (italic ? 2 : 0));
    if (face == it->second.end())
        face = it->second.find(0);
    return face == it->second.end() ? it->second.begin()->second : face->second;
}

void PlatformFactory::setFallbackFontFamily(const std::string& family)
{
    {
        auto& registry = fontRegistry();
        std::lock_guard lock(registry.mutex);
        registry.fallbackFamily = family;
        // The cached faces were built with the previous fallback, so they are dropped and made
        // again on demand.
        registry.mixed.clear();
    }
    juce::Font::setFallbackFontName(juce::String::fromUTF8(family.c_str()));
    juce::Font::setFallbackFontStyle("Regular");
    // A face of that name looked up before may be a stand-in of the system's.
    juce::Typeface::clearTypefaceCache();
}

bool PlatformFactory::registerFontFile(const std::string& path)
{
    juce::File file(juce::String::fromUTF8(path.c_str()));
    juce::MemoryBlock data;
    // The size is tested before loading, so an empty file or one over 64 MB is never read into
    // memory.
    if (file.getSize() <= 0 || file.getSize() > 64 * 1024 * 1024 || !file.loadFileAsData(data))
        return false;
    auto typeface = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
    if (!typeface || typeface->getName().isEmpty())
        return false;
    const std::string family = typeface->getName().toStdString();
    const std::string style = lower(typeface->getStyle().toStdString());
    // The key comes from the style name in the font: "Bold Oblique" sets both bits and gives 3,
    // "Regular" leaves 0.
    int bits = 0;
    if (style.find("bold") != std::string::npos)
        bits |= 1;
    if (style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos)
        bits |= 2;
    if (bits == 0 && style != "regular" && style != "normal" && style != "book" && !style.empty())
        bits = -1; // light, medium and the like are kept apart from the four styles
    auto& registry = fontRegistry();
    std::lock_guard lock(registry.mutex);
    // This creates the family's entry even when the face is not stored below, which is how a
    // family can have an empty style map.
    auto& faces = registry.families[lower(family)];
    // The first face registered for a style stays; a later file with the same family and style
    // does not replace it.
    if (bits >= 0 && !faces.count(bits))
        faces[bits] = typeface;
    if (std::find(registry.names.begin(), registry.names.end(), family) == registry.names.end())
        registry.names.push_back(family);
    return true;
}

int PlatformFactory::registerFontsFromFolder(const std::string& folder)
{
    // With an error code the walk does not throw: a missing or unreadable folder ends the loop,
    // and what was found up to then is still registered.
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    {
        const auto ext = lower(it->path().extension().string());
        if ((ext == ".ttf" || ext == ".otf") && it->is_regular_file(ec))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    int count = 0;
    for (const auto& f : files)
        count += registerFontFile(f.string()) ? 1 : 0;
    return count;
}

std::vector<std::string> PlatformFactory::registeredFontFamilies() const
{
    auto& registry = fontRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.names;
}

CCoord fontLineHeight(const CFontDesc& font)
{
    // Goes through toJuceFont(), so a size of zero or less gives the height of the default size,
    // 12.
    return detail::toJuceFont(font).getHeight();
}

namespace
{
// Whether a face draws a character of its own: a face that lacks one draws its "missing" glyph,
// the one it also draws for a private-use character no text font has.
bool covers(juce::Typeface& face, juce::juce_wchar c)
{
    // ASCII is taken as present without comparing outlines, which also keeps the common case
    // cheap.
    if (c < 0x80)
        return true;
    juce::Path glyph, missing;
    face.getOutlineForGlyph(static_cast<int>(c), glyph);
    face.getOutlineForGlyph(0x10FFFD, missing);
    return glyph != missing;
}

// A text face that takes the glyphs it lacks from the fallback face.
class MixedTypeface : public juce::CustomTypeface
{
  public:
    MixedTypeface(juce::Typeface::Ptr text, juce::Typeface::Ptr fallback)
        : textFace(std::move(text)), fallbackFace(std::move(fallback))
    {
        // Name, style and ascent come from the text face, so lines keep its metrics even where
        // glyphs come from the fallback. The space is the default character.
        setCharacteristics(textFace->getName(), textFace->getStyle(), textFace->getAscent(), L' ');
    }
    // The library asks for a glyph the first time it is needed; addGlyph() then stores it, so the
    // outline comparison is not repeated for that character.
    bool loadGlyphIfPossible(juce::juce_wchar c) override
    {
        // The fallback is used just when the text face lacks the character and the fallback has
        // it. If both lack it, the text face draws its own missing glyph.
        juce::Typeface& source =
            covers(*textFace, c) || !covers(*fallbackFace, c) ? *textFace : *fallbackFace;
        juce::Path path;
        source.getOutlineForGlyph(static_cast<int>(c), path);
        // The advance width is taken from the same face as the outline, so a borrowed glyph keeps
        // its own spacing.
        addGlyph(c, path, source.getStringWidth(juce::String::charToString(c)));
        return true;
    }

  private:
    juce::Typeface::Ptr textFace, fallbackFace;
};
} // namespace

// Returns the plain font wherever mixing cannot help: ASCII text, no registered fallback with a
// face, a text face that is the fallback, or no character that the fallback alone can supply.
juce::Font detail::toJuceFont(const CFontDesc& desc, const juce::String& text)
{
    // Called before any lock is taken here, since it locks the registry itself.
    juce::Font font = toJuceFont(desc);
    bool plain = true;
    for (auto c : text)
        plain = plain && c < 0x80;
    if (plain)
        return font;
    auto& registry = fontRegistry();
    juce::Typeface::Ptr face = font.getTypefacePtr(), fallback;
    {
        std::lock_guard lock(registry.mutex);
        if (registry.fallbackFamily.empty())
            return font;
        auto it = registry.families.find(lower(registry.fallbackFamily));
        if (it == registry.families.end() || it->second.empty())
            return font;
        // The fallback's face with the lowest style key is used whatever style the text has:
        // regular if there is one.
        fallback = it->second.begin()->second;
    }
    if (!face || face == fallback)
        return font;
    // Comparing outlines can be slow, so it runs outside the lock, on typeface pointers that keep
    // both faces alive.
    bool lacking = false;
    for (auto c : text)
        lacking = lacking || (!covers(*face, c) && covers(*fallback, c));
    if (!lacking)
        return font;
    juce::Typeface::Ptr mixed;
    {
        std::lock_guard lock(registry.mutex);
        // One mixed face is kept per text face, so glyphs already loaded are reused by later
        // texts. The raw pointer is a sound key because the mixed face holds a reference to its
        // text face, so the address cannot be reused while the entry exists.
        auto& entry = registry.mixed[face.get()];
        if (!entry)
            entry = new MixedTypeface(face, fallback);
        mixed = entry;
    }
    // A font made from a typeface does not know the earlier settings, so height and underline are
    // carried over.
    juce::Font result(mixed);
    result.setHeight(font.getHeight());
    result.setUnderline(font.isUnderlined());
    return result;
}

CCoord textWidth(const CFontDesc& font, const std::string& text)
{
    const auto t = juce::String::fromUTF8(text.c_str());
    // Picks the font from the text just as drawString() does, so the measured width includes
    // fallback glyphs and matches what is drawn.
    return detail::toJuceFont(font, t).getStringWidthFloat(t);
}

CDrawContext::CDrawContext(std::unique_ptr<Impl> impl) : pimpl(std::move(impl))
{
    clipRect = pimpl->bounds;
    font = *kNormalFont;
}

CDrawContext::~CDrawContext() = default;

// A null font changes nothing. A size of zero or less and a negative style mean "keep the font's
// own"; style 0 is a real value and makes the font plain.
void CDrawContext::setFont(const CFontDesc* f, CCoord size, int32_t style)
{
    if (!f)
        return;
    font = *f;
    if (size > 0)
        font.setSize(size);
    if (style >= 0)
        font.setStyle(style);
}

// The rectangle is relative to the current origin; applyClip() adds the origin to reach the
// coordinates of the graphics object. It replaces the former clip and is not intersected with it.
void CDrawContext::setClipRect(const CRect& clip)
{
    clipRect = clip;
    pimpl->applyClip(clipRect, origin);
}

CRect& CDrawContext::getClipRect(CRect& clip) const
{
    clip = clipRect;
    return clip;
}

void CDrawContext::resetClipRect()
{
    clipRect = pimpl->bounds;
    // The bounds ignore the origin but clipRect is relative to it: with bounds from 0 and an
    // origin at 10, the clip starts at -10, which applyClip() moves back to 0.
    clipRect.offset(-origin.x, -origin.y);
    pimpl->applyClip(clipRect, origin);
}

// Moves the origin for as long as this object lives. Nested transforms must end in reverse order,
// as scoped objects do, since each puts back the clip it saw at its start.
CDrawContext::Transform::Transform(CDrawContext& c, const CPoint& off) : context(c), offset(off)
{
    savedClip = c.clipRect;
    c.origin.offset(off);
    // The clip moves against the origin and so covers the same pixels: 0 to 100 with an offset of
    // 10 becomes -10 to 90. The graphics object therefore needs no update here.
    c.clipRect.offset(-off.x, -off.y);
}

CDrawContext::Transform::~Transform()
{
    context.origin.offset(-offset.x, -offset.y);
    context.clipRect = savedClip;
    // The clip may have been changed inside the scope, so the graphics object has to be given the
    // saved one again.
    context.pimpl->applyClip(context.clipRect, context.origin);
}

void CDrawContext::Impl::applyClip(const CRect& clip, const CPoint& origin)
{
    // The library can only shrink a clip, so the state saved by the constructor is restored to get
    // the full region back, then saved again for the next call and for the destructor. This also
    // discards the colour and font set on the graphics object, so drawing code must set its own
    // each time.
    g.restoreState();
    g.saveState();
    CRect r = clip;
    r.offset(origin);
    // Rounds outward to whole pixels: 0.5 to 10.2 becomes 0 to 11, so partly covered edge pixels
    // are still painted.
    const auto area = toJuce(r).getSmallestIntegerContainer();
    g.reduceClipRegion(area);
}

namespace
{

juce::Path toJucePath(const CGraphicsPath& path, const CPoint& origin)
{
    juce::Path p;
    const float ox = static_cast<float>(origin.x), oy = static_cast<float>(origin.y);
    auto pt = [&](const CPoint& c)
    { return juce::Point<float>(static_cast<float>(c.x) + ox, static_cast<float>(c.y) + oy); };
    // Whether a subpath is under way that the next element continues. Closed shapes and Close
    // reset it, so a following line or arc starts a new subpath at its own first point.
    bool open = false;
    for (const auto& e : path.getElements())
    {
        CRect r = e.rect;
        r.offset(origin);
        switch (e.kind)
        {
        case CGraphicsPath::Element::MoveTo:
            p.startNewSubPath(pt(e.p1));
            open = true;
            break;
        case CGraphicsPath::Element::LineTo:
            if (!open)
                p.startNewSubPath(pt(e.p1));
            else
                p.lineTo(pt(e.p1));
            open = true;
            break;
        case CGraphicsPath::Element::Bezier:
            if (!open)
                p.startNewSubPath(pt(e.p1));
            // With no subpath open, the curve starts at its own first control point.
            p.cubicTo(pt(e.p1), pt(e.p2), pt(e.p3));
            open = true;
            break;
        case CGraphicsPath::Element::Arc:
        {
            // Our angles run clockwise from the positive x axis; the library's from 12 o'clock.
            double start = e.startAngle, end = e.endAngle;
            // Moves the end by full turns until it lies in the drawing direction. Clockwise from
            // 270 to 90 becomes 270 to 450, a half turn; counter-clockwise from 0 to 90 becomes 0
            // to -270. Equal angles stay an empty sweep.
            if (e.clockwise)
            {
                while (end < start)
                    end += 360;
            }
            else
            {
                while (end > start)
                    end -= 360;
            }
            const auto rad = [](double deg)
            { return static_cast<float>((deg + 90.0) * juce::MathConstants<double>::pi / 180.0); };
            // Adding 90 degrees turns angle 0 into 3 o'clock. The last argument starts a new
            // subpath when none is open; otherwise a straight line joins the current point to the
            // start of the arc, which the pie in drawArc() relies on.
            const auto c = toJuce(r).getCentre();
            p.addCentredArc(c.x, c.y, static_cast<float>(r.getWidth() / 2),
                            static_cast<float>(r.getHeight() / 2), 0.f, rad(start), rad(end),
                            !open);
            open = true;
            break;
        }
        case CGraphicsPath::Element::Ellipse:
            p.addEllipse(toJuce(r));
            open = false;
            break;
        case CGraphicsPath::Element::Rect:
            p.addRectangle(toJuce(r));
            open = false;
            break;
        case CGraphicsPath::Element::RoundRect:
            p.addRoundedRectangle(toJuce(r), static_cast<float>(e.radius));
            open = false;
            break;
        case CGraphicsPath::Element::Close:
            p.closeSubPath();
            open = false;
            break;
        }
    }
    return p;
}

} // namespace

void CDrawContext::drawLine(const CPoint& start, const CPoint& end)
{
    auto& g = pimpl->g;
    g.setColour(toJuce(frameColor, globalAlpha));
    juce::Line<float> line(
        static_cast<float>(start.x + origin.x), static_cast<float>(start.y + origin.y),
        static_cast<float>(end.x + origin.x), static_cast<float>(end.y + origin.y));
    // Moves both ends to pixel centres: a horizontal line at y = 10 goes to 10.5 and, at width 1,
    // fills exactly row 10 instead of blurring over two rows.
    if (!(drawMode & kAntiAliasing) && lineWidth <= 1)
    {
        // Aliased hairlines fill the pixels they pass, like a pixel grid line.
        line = {std::floor(line.getStartX()) + 0.5f, std::floor(line.getStartY()) + 0.5f,
                std::floor(line.getEndX()) + 0.5f, std::floor(line.getEndY()) + 0.5f};
    }
    // Dash lengths are in units of the line width: a dash of 3 at width 2 is drawn 6 long.
    if (!lineStyle.getDashLengths().empty())
    {
        std::vector<float> dashes;
        for (double d : lineStyle.getDashLengths())
            dashes.push_back(static_cast<float>(d * lineWidth));
        g.drawDashedLine(line, dashes.data(), static_cast<int>(dashes.size()),
                         static_cast<float>(lineWidth));
        return;
    }
    g.drawLine(line, static_cast<float>(lineWidth));
}

void CDrawContext::drawRect(const CRect& rect, CDrawStyle style)
{
    auto& g = pimpl->g;
    CRect r = rect;
    r.offset(origin);
    if (style != kDrawStroked)
    {
        g.setColour(toJuce(fillColor, globalAlpha));
        g.fillRect(toJuce(r));
    }
    if (style != kDrawFilled)
    {
        g.setColour(toJuce(frameColor, globalAlpha));
        const float w = static_cast<float>(lineWidth);
        // A stroke lies half on each side of its path, so the path is pulled in to keep the frame
        // inside the rectangle: 0 to 10 at width 2 gives a path from 1 to 9.
        auto jr = toJuce(r).reduced(w / 2);
        juce::Path p;
        p.addRectangle(jr);
        g.strokePath(p, juce::PathStrokeType(w));
    }
}

void CDrawContext::drawEllipse(const CRect& rect, CDrawStyle style)
{
    auto& g = pimpl->g;
    CRect r = rect;
    r.offset(origin);
    if (style != kDrawStroked)
    {
        g.setColour(toJuce(fillColor, globalAlpha));
        g.fillEllipse(toJuce(r));
    }
    if (style != kDrawFilled)
    {
        g.setColour(toJuce(frameColor, globalAlpha));
        g.drawEllipse(toJuce(r), static_cast<float>(lineWidth));
    }
}

void CDrawContext::drawArc(const CRect& rect, float startAngle, float endAngle, CDrawStyle style)
{
    SharedPointer<CGraphicsPath> path = owned(createGraphicsPath());
    if (style != kDrawStroked)
    {
        // Starting at the centre makes the filled part a pie slice: a line out to the arc, the
        // arc, and the closing line back. The origin is not added here because drawGraphicsPath()
        // does that.
        path->beginSubpath(rect.getCenter());
        path->addArc(rect, startAngle, endAngle, true);
        path->closeSubpath();
        drawGraphicsPath(path, kPathFilled);
    }
    if (style != kDrawFilled)
    {
        // The stroke uses a path of its own with the arc alone, so the two straight edges of the
        // slice are not outlined.
        SharedPointer<CGraphicsPath> arc = owned(createGraphicsPath());
        arc->addArc(rect, startAngle, endAngle, true);
        drawGraphicsPath(arc, kPathStroked);
    }
}

void CDrawContext::drawPoint(const CPoint& point, const CColor& color)
{
    pimpl->g.setColour(toJuce(color, globalAlpha));
    pimpl->g.fillRect(juce::Rectangle<float>(static_cast<float>(point.x + origin.x),
                                             static_cast<float>(point.y + origin.y), 1.f, 1.f));
}

void CDrawContext::drawString(const std::string& text, const CRect& rect, CHoriTxtAlign align, bool)
{
    if (text.empty())
        return;
    auto& g = pimpl->g;
    CRect r = rect;
    r.offset(origin);
    const auto t = juce::String::fromUTF8(text.c_str());
    // The font has to be chosen for this text, as the choice depends on which characters the
    // family lacks.
    g.setFont(detail::toJuceFont(font, t));
    g.setColour(toJuce(fontColor, globalAlpha));
    const auto justification = align == kLeftText    ? juce::Justification::centredLeft
                               : align == kRightText ? juce::Justification::centredRight
                                                     : juce::Justification::centred;
    // Text is centred vertically whatever the alignment; the last argument turns off shortening
    // with an ellipsis.
    g.drawText(t, toJuce(r), justification, false);
}

void CDrawContext::drawString(const std::string& text, const CPoint& baseline, bool)
{
    auto& g = pimpl->g;
    const auto t = juce::String::fromUTF8(text.c_str());
    g.setFont(detail::toJuceFont(font, t));
    g.setColour(toJuce(fontColor, globalAlpha));
    // The library takes a whole-pixel baseline here, so the position is rounded after adding the
    // origin: 10.6 becomes 11.
    g.drawSingleLineText(t, static_cast<int>(std::lround(baseline.x + origin.x)),
                         static_cast<int>(std::lround(baseline.y + origin.y)));
}

CCoord CDrawContext::getStringWidth(const std::string& text)
{
    return textWidth(font, text);
}

void CDrawContext::drawBitmap(CBitmap* bitmap, const CRect& destRect, const CPoint& offset,
                              float alpha)
{
    if (bitmap)
        bitmap->draw(this, destRect, offset, alpha);
}

CGraphicsPath* CDrawContext::createRoundRectGraphicsPath(const CRect& rect, CCoord radius)
{
    // The new path is handed to the caller, who has to release it, for instance by wrapping it in
    // owned().
    auto* path = new CGraphicsPath;
    path->addRoundRect(rect, radius);
    return path;
}

void CDrawContext::drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode)
{
    if (!path)
        return;
    auto& g = pimpl->g;
    auto p = toJucePath(*path, origin);
    if (mode == kPathStroked)
    {
        g.setColour(toJuce(frameColor, globalAlpha));
        const auto cap =
            lineStyle.getLineCap() == CLineStyle::kLineCapRound    ? juce::PathStrokeType::rounded
            : lineStyle.getLineCap() == CLineStyle::kLineCapSquare ? juce::PathStrokeType::square
                                                                   : juce::PathStrokeType::butt;
        const auto join =
            lineStyle.getLineJoin() == CLineStyle::kLineJoinRound   ? juce::PathStrokeType::curved
            : lineStyle.getLineJoin() == CLineStyle::kLineJoinBevel ? juce::PathStrokeType::beveled
                                                                    : juce::PathStrokeType::mitered;
        g.strokePath(p, juce::PathStrokeType(static_cast<float>(lineWidth), join, cap));
        return;
    }
    // Decides whether overlapping subpaths leave holes: even-odd leaves a shape inside another
    // empty, while non-zero fills it if both run the same way.
    p.setUsingNonZeroWinding(mode != kPathFilledEvenOdd);
    g.setColour(toJuce(fillColor, globalAlpha));
    g.fillPath(p);
}

void CDrawContext::fillLinearGradient(CGraphicsPath* path, const CGradient& gradient,
                                      const CPoint& startPoint, const CPoint& endPoint,
                                      bool evenOdd)
{
    if (!path || gradient.getColorStops().empty())
        return;
    auto& g = pimpl->g;
    auto p = toJucePath(*path, origin);
    p.setUsingNonZeroWinding(!evenOdd);
    const auto& stops = gradient.getColorStops();
    // The first and last stops give the colours at the two end points, even if they lie further
    // in. With a first stop at 0.2, its colour is set at 0 and again at 0.2 below, so the gradient
    // is flat up to there. A single stop fills evenly.
    juce::ColourGradient fill(
        toJuce(stops.begin()->second, globalAlpha), static_cast<float>(startPoint.x + origin.x),
        static_cast<float>(startPoint.y + origin.y), toJuce(stops.rbegin()->second, globalAlpha),
        static_cast<float>(endPoint.x + origin.x), static_cast<float>(endPoint.y + origin.y),
        false);
    for (const auto& [at, colour] : stops)
        if (at > 0 && at < 1)
            fill.addColour(at, toJuce(colour, globalAlpha));
    g.setGradientFill(fill);
    g.fillPath(p);
}

CBitmap::CBitmap(const CPoint& size, double scaleFactor)
    : pimpl(std::make_unique<Impl>()), scale(scaleFactor > 0 ? scaleFactor : 1)
{
    // Points become pixels, rounded up so that no part is lost: 10.5 points at scale 2 make 21
    // pixels. Sizes of zero or less give one pixel.
    const int w =
        std::clamp(static_cast<int>(std::ceil(size.x * scale)), 1, static_cast<int>(kMaxImageSide));
    const int h =
        std::clamp(static_cast<int>(std::ceil(size.y * scale)), 1, static_cast<int>(kMaxImageSide));
    // The image starts transparent. A software image keeps its pixels in ordinary memory in the
    // ARGB layout that copyPremultipliedPixels() reads.
    pimpl->image = juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

CBitmap::CBitmap(const std::string& resourceName) : pimpl(std::make_unique<Impl>())
{
    std::string path = resourceName;
    // A name starting with a slash is used as a full path; others are joined to the resource
    // folder with one slash between. If loading fails the image stays invalid, which isLoaded()
    // reports.
    if (path.empty() || path.front() != '/')
    {
        std::string base = getPlatformFactory().getResourceBasePath();
        if (!base.empty() && base.back() != '/')
            base += '/';
        path = base + resourceName;
    }
    pimpl->image = detail::loadImageFile(path);
}

CBitmap::~CBitmap() = default;

bool CBitmap::isLoaded() const
{
    return pimpl->image.isValid();
}
CCoord CBitmap::getWidth() const
{
    // Size in points, not pixels: 200 pixels at scale 2 are 100 points wide.
    return pimpl->image.isValid() ? pimpl->image.getWidth() / scale : 0;
}
CCoord CBitmap::getHeight() const
{
    return pimpl->image.isValid() ? pimpl->image.getHeight() / scale : 0;
}
uint32_t CBitmap::getPixelWidth() const
{
    return pimpl->image.isValid() ? static_cast<uint32_t>(pimpl->image.getWidth()) : 0;
}
uint32_t CBitmap::getPixelHeight() const
{
    return pimpl->image.isValid() ? static_cast<uint32_t>(pimpl->image.getHeight()) : 0;
}

void CBitmap::draw(CDrawContext* context, const CRect& destRect, const CPoint& offset, float alpha)
{
    if (!context || !pimpl->image.isValid())
        return;
    auto& g = context->impl().g;
    CRect dest = destRect;
    dest.offset(context->getOffset());
    const auto area = toJuce(dest);
    // Saved and restored as a pair, so the state beneath, on which applyClip() depends, is left as
    // it was.
    g.saveState();
    g.reduceClipRegion(area.getSmallestIntegerContainer());
    g.setOpacity(std::clamp(alpha * context->getGlobalAlpha(), 0.f, 1.f));
    // Bitmap pixels map to dest points through the scale factor, from the offset on.
    const float s = static_cast<float>(1.0 / scale);
    // The bitmap is not stretched to the rectangle: its point `offset` lands on the top left
    // corner and the clip cuts off the rest. At scale 2 and offset 20, pixel column 40 falls on
    // the left edge.
    g.drawImageTransformed(pimpl->image, juce::AffineTransform::scale(s).translated(
                                             area.getX() - static_cast<float>(offset.x),
                                             area.getY() - static_cast<float>(offset.y)));
    g.restoreState();
}

CColor CBitmap::getPixel(uint32_t x, uint32_t y) const
{
    if (!pimpl->image.isValid() || x >= getPixelWidth() || y >= getPixelHeight())
        return kTransparentCColor;
    // The library turns the stored premultiplied values back into a straight colour, so dark or
    // faint pixels may differ slightly from what setPixel() was given.
    const auto c = pimpl->image.getPixelAt(static_cast<int>(x), static_cast<int>(y));
    return {c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha()};
}

void CBitmap::setPixel(uint32_t x, uint32_t y, const CColor& color)
{
    if (!pimpl->image.isValid() || x >= getPixelWidth() || y >= getPixelHeight())
        return;
    pimpl->image.setPixelAt(static_cast<int>(x), static_cast<int>(y), toJuce(color));
}

std::vector<uint32_t> CBitmap::copyPremultipliedPixels() const
{
    std::vector<uint32_t> out;
    if (!pimpl->image.isValid())
        return out;
    const int w = pimpl->image.getWidth(), h = pimpl->image.getHeight();
    // Rows follow one another from the top without padding, so pixel (x, y) is at index y * w + x.
    out.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
    juce::Image::BitmapData data(pimpl->image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto* px = reinterpret_cast<const juce::PixelARGB*>(data.getPixelPointer(x, y));
            out.push_back(px->getNativeARGB());
        }
    return out;
}

CBitmapPixelAccess* CBitmapPixelAccess::create(CBitmap* bitmap, bool)
{
    return bitmap && bitmap->isLoaded() ? new CBitmapPixelAccess(bitmap) : nullptr;
}

bool CBitmapPixelAccess::setPosition(uint32_t px, uint32_t py)
{
    // An outside position is refused and the former one kept, so x and y stay within the bitmap.
    if (px >= getBitmapWidth() || py >= getBitmapHeight())
        return false;
    x = px;
    y = py;
    return true;
}

juce::Image detail::loadImageFile(const std::string& path)
{
    // Read at most 64 MB, check the declared size before decoding, and decode with a decoder
    // that reports truncated and malformed data.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    {
        bytes.insert(bytes.end(), chunk, chunk + n);
        // Tested after each chunk, so at most one chunk beyond the limit is held. The limit also
        // keeps the size within the int that the decoder takes.
        if (bytes.size() > 64u * 1024u * 1024u)
        {
            std::fclose(f);
            return {};
        }
    }
    std::fclose(f);
    if (bytes.empty())
        return {};
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp) ||
        w <= 0 || h <= 0 || static_cast<uint32_t>(w) > CBitmap::kMaxImageSide ||
        static_cast<uint32_t>(h) > CBitmap::kMaxImageSide)
        return {};
    // The final 4 asks for RGBA whatever the file holds, so the loop can step by four bytes;
    // pictures without alpha come out opaque. `comp` still reports the file's own channel count.
    unsigned char* rgba =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp, 4);
    if (!rgba)
        return {};
    // Not cleared, because the loop below writes all pixels.
    juce::Image image(juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    {
        // The inner block ends the pixel access before the image is returned.
        juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const unsigned char* s =
                    rgba +
                    (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
                auto* px = reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(x, y));
                // Premultiplied exactly: c * a / 255, integer division.
                const unsigned a = s[3];
                px->setARGB(uint8_t(a), uint8_t(s[0] * a / 255), uint8_t(s[1] * a / 255),
                            uint8_t(s[2] * a / 255));
            }
    }
    stbi_image_free(rgba);
    return image;
}

std::unique_ptr<CDrawContext::Impl> detail::makeContextImpl(juce::Graphics& g, const CRect& bounds)
{
    // The result refers to `g` without owning it, so the graphics object must outlive it. Its
    // constructor saves the state that the destructor restores.
    auto impl = std::make_unique<CDrawContext::Impl>(g, bounds);
    return impl;
}

COffscreenContext::COffscreenContext(const CPoint& size, double scaleFactor)
    : bitmap(makeOwned<CBitmap>(size, scaleFactor))
{
    auto& image = bitmap->impl().image;
    auto graphics = std::make_unique<juce::Graphics>(image);
    // Must come before the Impl is made: applyClip() returns to the state saved in its
    // constructor, so a scale added later would be lost at the first clip change. At scale 2, a
    // 100 by 50 context draws on 200 by 100 pixels in point coordinates.
    graphics->addTransform(
        juce::AffineTransform::scale(static_cast<float>(bitmap->getScaleFactor())));
    auto impl = std::make_unique<CDrawContext::Impl>(*graphics, CRect(0, 0, size.x, size.y));
    // Moving the pointer leaves the graphics object where it is, so the reference in the Impl
    // stays valid. The Impl's destructor restores the state before its members, this one included,
    // are destroyed.
    impl->ownedGraphics = std::move(graphics);
    context = owned(new CDrawContext(std::move(impl)));
}

COffscreenContext::~COffscreenContext() = default;

SharedPointer<CBitmap> COffscreenContext::finish()
{
    // Lets go of the context, and with it the graphics object drawing into the image, before the
    // bitmap is handed out. Drawing has to be done by then; a second call returns the same bitmap.
    context = nullptr;
    return bitmap;
}

} // namespace VSTGUI
