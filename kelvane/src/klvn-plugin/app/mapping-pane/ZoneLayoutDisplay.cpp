/*
 * Draws the zones as rectangles over key and velocity, together with a matching keyboard strip,
 * and hands mouse input to the gesture and keyboard logic. The mouse handlers turn an event into a
 * point, pass it on and mostly ask for a repaint, and painting then reads the state those objects
 * hold. The zones are kept as a picture that is drawn again only when its hashed key or its pixel
 * size changes, while voice marks, the drop preview and the selection band go over it at each
 * paint. Zone names are laid out and rasterised once into two caches, which are thinned out as new
 * summaries arrive. The display and the strip hold separate offsets and zooms, which must agree
 * for zones to stand over their keys.
 */
#include "mapping-pane/ZoneLayoutDisplay.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "theme/ThemeApplier.h"
#include "editor-services/ToolkitConversions.h"
#include "nxa/basic_blocks/params/ParamMetaData.h"
#include "nxa/jucegui/style/StyledComponent.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace klvn::ui::app::edit_screen
{
using theme::ColorMap;

namespace
{
/// Zones are drawn on whole pixels (edges rounded one by one, so that neighbours still touch):
/// the renderer fills those far faster than rectangles with fractional edges.
juce::Rectangle<int> snapped(const juce::Rectangle<float>& r)
{
    // Edges 10.4 to 20.6 and 20.6 to 30.7 become 10 to 21 and 21 to 31. Rounding the width 10.2
    // instead would end the first at 20 and leave a gap of one pixel.
    return juce::Rectangle<int>::leftTopRightBottom(
        juce::roundToInt(r.getX()), juce::roundToInt(r.getY()), juce::roundToInt(r.getRight()),
        juce::roundToInt(r.getBottom()));
}

PointF toPoint(const juce::MouseEvent& e)
{
    return {static_cast<double>(e.position.x), static_cast<double>(e.position.y)};
}

// Premultiplied pixels of four bytes, alpha last, blended over `dst` as the renderer blends
// them: each channel becomes src + dst x (256 - src alpha) / 256, held to 255. The products fit
// in 16 bits, so on SSE2 eight channels go at once.
inline std::uint32_t blendOver(std::uint32_t dst, std::uint32_t src) noexcept
{
    // Picks two of the four channels, each with eight free bits above it, so that one 32-bit
    // multiplication handles a pair without carrying into the neighbour.
    constexpr std::uint32_t mask = 0x00ff00ffu;
    // Holds both sums of a pair to 255 without a branch. A sum of 0x123 has 1 above its byte,
    // 0x100 - 1 gives 0xff, and the "or" fills the byte; a sum that fits gives 0x100, which the
    // mask removes.
    const auto held = [](std::uint32_t x)
    { return (x | (0x01000100u - ((x >> 8) & mask))) & mask; };
    // The factor runs from 256 at alpha 0, which leaves `dst` as it is, down to 1 at alpha 255,
    // where 255 x 1 / 256 drops to 0 and the source replaces the pixel.
    const std::uint32_t keep = 0x100u - (src >> 24);
    const std::uint32_t rb = (src & mask) + ((((dst & mask) * keep) >> 8) & mask);
    const std::uint32_t ag = ((src >> 8) & mask) + (((((dst >> 8) & mask) * keep) >> 8) & mask);
    return held(rb) | (held(ag) << 8);
}

#if defined(__SSE2__)
/// Two pixels of channels widened to 16 bits, blended with the 16-bit factors `keep`.
inline __m128i blendWide(__m128i dst, __m128i src, __m128i keep) noexcept
{
    // The largest product, 255 x 256 = 65280, still fits an unsigned 16-bit lane, so the low half
    // of the multiplication is the whole result. Sums can reach 510 here; the callers' saturating
    // pack brings them down to 255.
    return _mm_add_epi16(src, _mm_srli_epi16(_mm_mullo_epi16(dst, keep), 8));
}

/// The alpha of each of two widened pixels in all four of its lanes, as 256 - alpha.
inline __m128i keepOf(__m128i src) noexcept
{
    // Lane 3 of each pixel is its alpha, as the pixels store it last. The low shuffle copies it
    // across the first pixel and the high shuffle across the second.
    const auto alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, _MM_SHUFFLE(3, 3, 3, 3)),
                                           _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_sub_epi16(_mm_set1_epi16(256), alpha);
}
#endif

/// One colour over `count` pixels.
void blendColour(std::uint32_t* dst, std::uint32_t src, int count) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // The colour is widened once, before the loop: it is the same for all pixels, and so is the
    // factor made from its alpha.
    const __m128i wide = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(src)), zero);
    const __m128i keep = keepOf(wide);
    for (; i + 4 <= count; i += 4)
    {
        auto* at = reinterpret_cast<__m128i*>(dst + i);
        // Unaligned loads and stores are needed, as a zone's row can start at any pixel of the
        // picture.
        const __m128i d = _mm_loadu_si128(at);
        const __m128i lo = blendWide(_mm_unpacklo_epi8(d, zero), wide, keep);
        const __m128i hi = blendWide(_mm_unpackhi_epi8(d, zero), wide, keep);
        _mm_storeu_si128(at, _mm_packus_epi16(lo, hi));
    }
    // The last one to three pixels (the whole of an outline's side), one at a time.
    for (; i < count; ++i)
    {
        const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(dst[i])), zero);
        const __m128i b = blendWide(d, wide, keep);
        dst[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(b, b)));
    }
#else
    for (; i < count; ++i)
        dst[i] = blendOver(dst[i], src);
#endif
}

/// A row of a picture over `count` pixels.
void blendPixels(std::uint32_t* dst, const std::uint32_t* src, int count) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4)
    {
        auto* at = reinterpret_cast<__m128i*>(dst + i);
        const __m128i d = _mm_loadu_si128(at);
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // Unlike a single colour, a picture has its own alpha at each pixel, so the factors are
        // worked out anew for both halves of the four pixels.
        const __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
        const __m128i lo = blendWide(_mm_unpacklo_epi8(d, zero), slo, keepOf(slo));
        const __m128i hi = blendWide(_mm_unpackhi_epi8(d, zero), shi, keepOf(shi));
        _mm_storeu_si128(at, _mm_packus_epi16(lo, hi));
    }
#endif
    // Takes the one to three pixels left over on SSE2, and the whole row without it. The
    // arithmetic is the same in both, so no seam shows where the wide loop stops.
    for (; i < count; ++i)
        dst[i] = blendOver(dst[i], src[i]);
}
} // namespace

/// What the zone picture is drawn with. At a whole-number pixel density a rectangle of whole
/// pixels covers whole pixels of the picture, and at density 1 so does a label's picture at a
/// whole-pixel place: those are blended straight into the picture's pixels, exactly as the
/// renderer would blend them but without its clipping and edge tables per call (a part of 1,000
/// zones makes some ten thousand of them). Everything else goes through the graphics context.
class LayerCanvas
{
  public:
    // With a null `layer`, a density that is not a whole number or another pixel format, `pixels`
    // stays empty and all drawing goes through `graphics`. Otherwise both write into the same
    // picture, so the order of calls decides what lies on top. The direct paths follow neither the
    // clip region nor the transform of `graphics`; a caller that needs either must draw through
    // `g`.
    LayerCanvas(juce::Graphics& graphics, juce::Image* layer, float scale) : g(graphics)
    {
        const auto whole = std::lround(scale);
        if (layer != nullptr && whole >= 1 && std::abs(scale - static_cast<float>(whole)) < 1e-4f &&
            layer->getFormat() == juce::Image::ARGB)
        {
            // The pixel access is held for the canvas's whole life, so the canvas should be gone
            // before the picture is used elsewhere.
            pixels.emplace(*layer, juce::Image::BitmapData::readWrite);
            density = static_cast<int>(whole);
        }
    }

    // Takes logical pixels, as the graphics context does, and blends the colour over what is
    // there.
    void fill(juce::Rectangle<int> r, juce::Colour c)
    {
        if (!pixels || pixels->pixelStride != 4)
        {
            g.setColour(c);
            g.fillRect(r);
            return;
        }
        // Scaled to the picture's pixels first, then cut to the picture, since the rows below are
        // written without a bounds check. At density 2 a rectangle at (10, 5) of 20 x 8 becomes
        // (20, 10) of 40 x 16. A rectangle wholly outside leaves nothing to loop over.
        const auto area = (r * density).getIntersection({pixels->width, pixels->height});
        const std::uint32_t src = c.getPixelARGB().getNativeARGB();
        for (int y = area.getY(); y < area.getBottom(); ++y)
            blendColour(row(area.getX(), y), src, area.getWidth());
    }

    /// A gradient along one axis over a rectangle. At density 1 its colours are looked up as the
    /// renderer looks them up (its table, its fixed-point steps), a whole row or column at a time.
    void fillLinear(juce::Rectangle<int> r, const juce::ColourGradient& gradient)
    {
        // The renderer samples gradients at pixel centres.
        const juce::Point<float> centre{0.5f, 0.5f};
        // Moving the gradient's ends back by half a pixel lets the lookup below use plain pixel
        // indices in place of pixel centres.
        const auto p1 = gradient.point1 - centre, p2 = gradient.point2 - centre;
        const bool vertical = std::abs(p1.x - p2.x) < 0.001f;
        const bool horizontal = std::abs(p1.y - p2.y) < 0.001f;
        const float length = vertical ? p2.y - p1.y : p2.x - p1.x;
        // A slanted gradient, or one whose ends nearly coincide, is left to the renderer; the
        // second would also bring a division by almost zero below.
        if (!pixels || density != 1 || pixels->pixelStride != 4 || (!vertical && !horizontal) ||
            std::abs(length) < 0.001f)
        {
            g.setGradientFill(gradient);
            g.fillRect(r);
            return;
        }
        // `entries` is the last index of the table, not its size, so it can serve as the upper
        // bound of the clamp.
        const int entries = gradient.createLookupTable({}, table) - 1;
        // Table steps per pixel with 12 fractional bits. With a last index of 29 over 10 pixels
        // from 0, `scale` is 11878 and `start` is -5939; pixel 0 then reads entry 1 and pixel 9
        // entry 27. The 64-bit type keeps the product with a pixel index from overflowing on
        // short, steep gradients.
        const auto scale = static_cast<std::int64_t>(
            juce::roundToInt(static_cast<double>(std::int64_t{entries} << 12) / length));
        const auto start = static_cast<std::int64_t>(
            juce::roundToInt((vertical ? p1.y : p1.x) * static_cast<float>(scale)));
        const auto colourAt = [&](int at)
        {
            // Pixels before or after the gradient's ends take its first or last colour.
            const auto i = std::clamp<std::int64_t>((at * scale - start) >> 12, 0, entries);
            return table[static_cast<std::size_t>(i)].getNativeARGB();
        };
        const auto area = r.getIntersection({pixels->width, pixels->height});
        if (area.isEmpty())
            return;
        if (vertical)
        {
            for (int y = area.getY(); y < area.getBottom(); ++y)
                blendColour(row(area.getX(), y), colourAt(y), area.getWidth());
            return;
        }
        // For a horizontal gradient the rows are all alike, so one row of colours is looked up and
        // then blended down the rectangle. The buffer is a member so that later fades can use its
        // memory again.
        columns.resize(static_cast<std::size_t>(area.getWidth()));
        for (int x = 0; x < area.getWidth(); ++x)
            columns[static_cast<std::size_t>(x)] = colourAt(area.getX() + x);
        for (int y = area.getY(); y < area.getBottom(); ++y)
            blendPixels(row(area.getX(), y), columns.data(), area.getWidth());
    }

    /// An outline of whole pixels inside the rectangle, as four fills.
    void outline(const juce::Rectangle<int>& r, int thickness, juce::Colour c)
    {
        // Keeps the line no thicker than the rectangle: a height of 1 allows 1 pixel, a height of
        // 3 allows 2.
        const int t = std::min({thickness, r.getWidth() / 2 + 1, r.getHeight() / 2 + 1});
        if (r.isEmpty() || t <= 0)
            return;
        fill({r.getX(), r.getY(), r.getWidth(), t}, c);
        fill({r.getX(), r.getBottom() - t, r.getWidth(), t}, c);
        // The sides leave out the rows that the top and bottom lines took, so that a translucent
        // colour is not blended twice at the corners.
        fill({r.getX(), r.getY() + t, t, r.getHeight() - 2 * t}, c);
        fill({r.getRight() - t, r.getY() + t, t, r.getHeight() - 2 * t}, c);
    }

    /// A premultiplied picture with its corner at (x, y).
    void draw(const juce::Image& image, int x, int y)
    {
        if (!pixels || density != 1 || pixels->pixelStride != 4 ||
            image.getFormat() != juce::Image::ARGB)
        {
            // A picture is drawn with the opacity of the current colour, so an opaque one is set
            // first; what the last call left could fade the label.
            g.setColour(juce::Colours::black);
            g.drawImageAt(image, x, y);
            return;
        }
        const juce::Image::BitmapData from(image, juce::Image::BitmapData::readOnly);
        // A picture partly off the left or top edge is read from further in: with `x` at -5 the
        // area starts at column 0 and takes the picture's column 5.
        const auto area = juce::Rectangle<int>(x, y, from.width, from.height)
                              .getIntersection({pixels->width, pixels->height});
        if (from.pixelStride != 4)
            return;
        for (int py = area.getY(); py < area.getBottom(); ++py)
            blendPixels(row(area.getX(), py),
                        reinterpret_cast<const std::uint32_t*>(
                            from.getPixelPointer(area.getX() - x, py - y)),
                        area.getWidth());
    }

    // Open to the painting code for what the canvas has no call for, such as radial fades,
    // hatching and grid lines. It is a reference, so the context must outlive the canvas.
    juce::Graphics& g;

  private:
    // Takes picture pixels, not logical ones, and needs `pixels` to be set and the point to lie
    // inside; the callers see to both by their early returns and by cutting to the picture.
    std::uint32_t* row(int x, int y) const
    {
        return reinterpret_cast<std::uint32_t*>(pixels->getPixelPointer(x, y));
    }
    // Empty means that everything goes through `g`.
    std::optional<juce::Image::BitmapData> pixels;
    int density{1};
    juce::HeapBlock<juce::PixelARGB> table;
    std::vector<std::uint32_t> columns;
};

// The values are given by position, so their order must follow the members of `PointerModifiers`.
// The command key is Ctrl outside macOS, where it is the Command key.
PointerModifiers modifiersOf(const juce::MouseEvent& e)
{
    const auto& m = e.mods;
    return {m.isShiftDown(), m.isCommandDown(), m.isAltDown(), m.isPopupMenu(),
            m.isMiddleButtonDown()};
}

// For painting, where there is no mouse event to ask. Only the three keys are filled in; the
// button members keep their defaults.
PointerModifiers currentPointerModifiers()
{
    const auto m = juce::ModifierKeys::currentModifiers;
    PointerModifiers mods;
    mods.shift = m.isShiftDown();
    mods.ctrl = m.isCommandDown();
    mods.alt = m.isAltDown();
    return mods;
}

ZoneLayoutDisplay::ZoneLayoutDisplay(MappingDisplayModel& o, ColourSource c)
    : gestures(o), owner(o), colours(std::move(c))
{
}

// The theme is asked at each call rather than kept, so a changed theme shows at the next lookup.
juce::Colour ZoneLayoutDisplay::colour(std::uint32_t id, float alpha) const
{
    const auto c = colours().get(id, alpha);
    return juce::Colour(c.r, c.g, c.b, c.a);
}

void ZoneLayoutDisplay::resized()
{
    gestures.geometry.width = getWidth();
    gestures.geometry.height = getHeight();
    // Comes after the new size is stored, as the lead zone's bounds are worked out from the
    // geometry.
    gestures.refreshLeadZoneBounds();
}

// `offset` is a fraction of the whole key range and `zoom` a factor: a position f lands at width x
// (f - offset) x zoom. With offset 0.25 and zoom 2 the middle of the range, 0.5, lies at half the
// width. Neither value is limited here.
void ZoneLayoutDisplay::setHorizontalView(double offset, double zoom)
{
    gestures.geometry.hOffset = offset;
    gestures.geometry.hZoom = zoom;
    gestures.refreshLeadZoneBounds();
    repaint();
}

void ZoneLayoutDisplay::setVerticalView(double offset, double zoom)
{
    gestures.geometry.vOffset = offset;
    gestures.geometry.vZoom = zoom;
    gestures.refreshLeadZoneBounds();
    repaint();
}

void ZoneLayoutDisplay::zoneSummariesChanged()
{
    // The sweep compares each cached name with the zones' names, which is costly on a large part,
    // so it runs only once in 50 updates. In between, names no longer used merely take up memory.
    if (summaryUpdateCount == 50)
    {
        for (auto it = nameGlyphCache.begin(); it != nameGlyphCache.end();)
        {
            const bool used = std::any_of(owner.zoneSummaries.begin(), owner.zoneSummaries.end(),
                                          [&](const auto& s) { return s.name == it->first; });
            if (used)
                ++it;
            else
                it = nameGlyphCache.erase(it);
        }
        // The label pictures are dropped altogether, because their keys hold more than the name;
        // those still needed are made again at the next redraw of the zones. Labels of drop
        // previews share both caches and go in the same sweep.
        labelImageCache.clear();
        summaryUpdateCount = 0;
    }
    ++summaryUpdateCount;
    repaint();
}

void ZoneLayoutDisplay::mouseDown(const juce::MouseEvent& e)
{
    gestures.mouseDown(toPoint(e), modifiersOf(e));
    repaint();
}

void ZoneLayoutDisplay::mouseDrag(const juce::MouseEvent& e)
{
    gestures.mouseDrag(toPoint(e), modifiersOf(e));
    repaint();
}

void ZoneLayoutDisplay::mouseUp(const juce::MouseEvent& e)
{
    // Whatever shape the gesture had set is put back at once; the next mouse move picks the shape
    // for the new place.
    setMouseCursor(juce::MouseCursor::NormalCursor);
    gestures.mouseUp(toPoint(e), modifiersOf(e));
    repaint();
}

void ZoneLayoutDisplay::mouseDoubleClick(const juce::MouseEvent& e)
{
    gestures.mouseDoubleClick(toPoint(e));
}

void ZoneLayoutDisplay::mouseMove(const juce::MouseEvent& e)
{
    // In the order of `ZoneLayoutGestures::Cursor`.
    using C = juce::MouseCursor;
    static constexpr C::StandardCursorType shapes[] = {C::NormalCursor,
                                                       C::LeftRightResizeCursor,
                                                       C::UpDownResizeCursor,
                                                       C::TopLeftCornerResizeCursor,
                                                       C::TopRightCornerResizeCursor,
                                                       C::BottomRightCornerResizeCursor,
                                                       C::BottomLeftCornerResizeCursor,
                                                       C::DraggingHandCursor};
    // The cursor value is used directly as an index, so a value added to the enumeration needs its
    // shape here, at the same position.
    setMouseCursor(shapes[static_cast<std::size_t>(gestures.cursorAt(toPoint(e)))]);
}

// Paints one zone at half opacity with an outline. Without fades that is a single fill. With fades
// the zone is cut into nine pieces: four corners with radial gradients, four sides with linear
// ones and a plain middle. The outline follows the fills so that it lies over them.
void ZoneLayoutDisplay::paintZone(LayerCanvas& canvas, const ZoneMappingSummary& z,
                                  juce::Colour fill, juce::Colour outlineColour) const
{
    auto& g = canvas.g;
    const auto& geo = gestures.geometry;
    const auto r = snapped(toJuceRectangle(geo.rectangleForZone(z)));
    const auto c5 = fill.withAlpha(0.5f);
    // The same colour at alpha 0, not a plain transparent black, so that a fade changes only in
    // opacity and not in hue.
    const auto c0 = fill.withAlpha(0.f);
    const auto& k = z.keyboardRange;
    const auto& v = z.velocityRange;
    if (k.fadeStart == 0 && k.fadeEnd == 0 && v.fadeStart == 0 && v.fadeEnd == 0)
    {
        canvas.fill(r, c5);
        canvas.outline(r, 2, outlineColour);
        return;
    }
    const auto X = [&](double key) { return static_cast<float>(geo.keyToX(key)); };
    const auto Y = [&](double vel) { return static_cast<float>(geo.velocityToY(vel)); };
    // Larger velocities lie higher on screen, at smaller y, so the corners are sorted before the
    // rectangle is made. Neighbouring pieces compute a shared edge from the same value and round
    // it alike, which leaves no seam between them.
    const auto rect = [&](double ka, double kb, double va, double vb)
    {
        return snapped(juce::Rectangle<float>::leftTopRightBottom(
            std::min(X(ka), X(kb)), std::min(Y(va), Y(vb)), std::max(X(ka), X(kb)),
            std::max(Y(va), Y(vb))));
    };
    const double kS = k.keyStart, kE = k.keyEnd, kFL = k.fadeStart, kFH = k.fadeEnd;
    const double vS = v.velStart, vE = v.velEnd, vFL = v.fadeStart, vFH = v.fadeEnd;
    // The middle column runs from the end of the low fade to the start of the high one. The end
    // key is included, hence the + 1. Keys 60 to 71 with fades of 3 and 4 give 63 to 68, between a
    // left column of 60 to 63 and a right one of 68 to 72.
    const double kM1 = std::min(kS + kFL, kE - kFH), kM2 = std::max(kS + kFL, kE - kFH) + 1;
    const auto linear = [&](juce::Rectangle<int> a, juce::Point<int> from, juce::Colour cf,
                            juce::Point<int> to, juce::Colour ct)
    {
        // A side without a fade has no width or height and is passed over.
        if (!a.isEmpty())
            canvas.fillLinear(a, juce::ColourGradient(cf, from.toFloat(), ct, to.toFloat(), false));
    };
    // Full strength at the corner nearest the zone's middle, fading out over the piece's width.
    // The canvas has no direct path for radial gradients, so these go through the context.
    const auto radial = [&](juce::Rectangle<int> a, juce::Point<int> centre, juce::Point<int> edge)
    {
        if (a.isEmpty())
            return;
        g.setGradientFill(juce::ColourGradient(c5, centre.toFloat(), c0, edge.toFloat(), true));
        g.fillRect(a);
    };
    // Low keys and low velocities are the bottom left piece, so its inner corner is the top right.
    // The other corners follow by the same rule.
    auto a = rect(kS, kS + kFL, vS, vS + vFL);
    radial(a, a.getTopRight(), a.getTopLeft());
    a = rect(kS, kS + kFL, vE - vFH, vE);
    radial(a, a.getBottomRight(), a.getBottomLeft());
    a = rect(kS, kS + kFL, vS + vFL, vE - vFH);
    linear(a, {a.getX(), a.getY()}, c0, {a.getRight(), a.getY()}, c5);
    a = rect(kM1, kM2, vS, vS + vFL);
    linear(a, {a.getX(), a.getY()}, c5, {a.getX(), a.getBottom()}, c0);
    a = rect(kM1, kM2, vE - vFH, vE);
    linear(a, {a.getX(), a.getY()}, c0, {a.getX(), a.getBottom()}, c5);
    a = rect(kM1, kM2, vS + vFL, vE - vFH);
    canvas.fill(a, c5);
    a = rect(kE + 1 - kFH, kE + 1, vS + vFL, vE - vFH);
    linear(a, {a.getX(), a.getY()}, c5, {a.getRight(), a.getY()}, c0);
    a = rect(kE + 1 - kFH, kE + 1, vS, vS + vFL);
    radial(a, a.getTopLeft(), a.getTopRight());
    a = rect(kE + 1 - kFH, kE + 1, vE - vFH, vE);
    radial(a, a.getBottomLeft(), a.getBottomRight());
    canvas.outline(r, 3, outlineColour);
}

void ZoneLayoutDisplay::drawZoneLabel(LayerCanvas& canvas, const juce::Rectangle<float>& rect,
                                      const std::string& text, juce::Colour c)
{
    if (rect.getWidth() < 10 || rect.getHeight() < 10 || text.empty())
        return;
    // Laying out text is slow, so the full, untrimmed run and its bounds are kept by name, placed
    // at the origin and independent of the zone's size.
    auto found = nameGlyphCache.find(text);
    if (found == nameGlyphCache.end())
    {
        NameRun made;
        made.run.addJustifiedText(juce::Font(11.f), juce::String::fromUTF8(text.c_str()), 0, 0,
                                  1000, juce::Justification::topLeft);
        made.bounds = made.run.getBoundingBox(0, -1, false);
        found = nameGlyphCache.emplace(text, std::move(made)).first;
    }
    const auto T0 = found->second.bounds;
    // The label is centred in the part of the zone that is in view, so a zoomed zone reaching past
    // the edges still shows its name. The whole-pixel bounds also make the length below a whole
    // number.
    const auto V =
        rect.getSmallestIntegerContainer().toFloat().getIntersection(getLocalBounds().toFloat());
    if (V.isEmpty())
        return;
    // Text is turned only if the area is taller than wide and the name does not fit across with 16
    // pixels to spare. A name 60 wide in an area of 40 x 100 is turned, as 60 > 24, and then has
    // 84 pixels of length.
    const bool vertical = V.getWidth() < V.getHeight() && T0.getWidth() > V.getWidth() - 16;
    if (T0.getHeight() + 6 > (vertical ? V.getWidth() : V.getHeight()))
        return;
    const float L = (vertical ? V.getHeight() : V.getWidth()) - 16;
    if (L < 0)
        return;

    // The label drawn once per name, length, direction and colour: rotated glyphs are paths
    // that the renderer's glyph cache does not keep, and a large part names many zones.
    auto& key = labelKey;
    // The string is a member, so building the key for each label needs no new memory once it has
    // grown.
    key.assign(text);
    // Keeps the name apart from the number after it; otherwise "Kick1" with length 20 and "Kick"
    // with length 120 would give the same key.
    key += '\x1f';
    char digits[32];
    const auto appendNumber = [&](auto v)
    { key.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr); };
    appendNumber(static_cast<int>(L));
    key += vertical ? 'v' : 'h';
    appendNumber(c.getARGB());
    auto label = labelImageCache.find(key);
    if (label == labelImageCache.end())
    {
        LabelImage made;
        // A copy, since the trimming below must not shorten the cached run that labels of other
        // lengths start from.
        auto run = found->second.run;
        auto T = T0;
        bool firstPass = true;
        bool drawn = true;
        while (T.getWidth() > L)
        {
            const int n = run.getNumGlyphs();
            if (n == 0)
            {
                drawn = false;
                break;
            }
            // The first pass cuts by proportion and later ones take a glyph at a time. With 20
            // glyphs 100 wide and 75 pixels to fill, r is 5 and 15 glyphs stay. Each pass removes
            // at least one, so the loop ends by fitting or by running out of glyphs.
            const double r = firstPass ? n * (1.0 - L / T.getWidth()) : 1.0;
            run.removeRangeOfGlyphs(std::max(0, static_cast<int>(n - r)), -1);
            T = run.getBoundingBox(0, -1, false);
            firstPass = false;
        }
        // A single letter would say nothing, so no picture is made for it. The empty entry is
        // still cached, which spares the next paint the same trimming.
        if (drawn && run.getNumGlyphs() >= 2)
        {
            const auto rotation =
                vertical ? juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi)
                         : juce::AffineTransform();
            const juce::Rectangle<float> box(T.getX() - 4, T.getY() - 2,
                                             std::max(T.getWidth() + 8, 0.f),
                                             std::max(T.getHeight() + 4, 0.f));
            const auto turned = box.transformedBy(rotation);
            // Rounded down to whole pixels, so that moving the picture by its origin does not
            // shift the text by a fraction of a pixel.
            made.origin = {std::floor(turned.getX()), std::floor(turned.getY())};
            // Moves the run from the origin to be centred on a point. A quarter turn to the left
            // sends x to -y, so a turned name 60 wide reaches from 0 up to -60, and adding 30
            // spreads it evenly above and below. The level case also takes off the run's own top,
            // as its bounds need not start at 0.
            made.placement =
                vertical ? juce::Point<float>{(T.getHeight() - 4) / 2,
                                              (-T.getWidth()) / 2 + T.getWidth()}
                         : juce::Point<float>{-T.getWidth() / 2, -T.getHeight() / 2 - T.getY()};
            // Rounded up with a pixel to spare on both axes, so that smoothed edges are not cut
            // off.
            made.image = juce::Image(
                juce::Image::ARGB,
                static_cast<int>(std::ceil(turned.getRight() - made.origin.x)) + 1,
                static_cast<int>(std::ceil(turned.getBottom() - made.origin.y)) + 1, true);
            juce::Graphics gi(made.image);
            // Turns the run and then brings the turned box's top left corner to the picture's.
            gi.addTransform(rotation.translated(-made.origin.x, -made.origin.y));
            gi.setColour(colour(ColorMap::bg_2, 0.7f));
            gi.fillRoundedRectangle(box, 2.f);
            gi.setColour(c.withAlpha(0.1f));
            gi.drawRoundedRectangle(box, 2.f, 1.f);
            gi.setColour(c);
            run.draw(gi);
        }
        label = labelImageCache.emplace(key, std::move(made)).first;
    }
    const auto& made = label->second;
    // The entry of a name that was too short to show.
    if (!made.image.isValid())
        return;
    // The run's frame sits at the centre of the visible area, moved as the label's direction asks.
    const auto at = V.getCentre() + made.placement + made.origin;
    // Whole pixels, as the direct blending in `draw` needs, and so that the text stays as sharp as
    // it was rasterised.
    canvas.draw(made.image, juce::roundToInt(at.x), juce::roundToInt(at.y));
}

// One small square for each voice, filled from the bottom row up and from left to right; voices
// beyond the space are not shown. A zone of 40 x 60 has room for 4 in a row and 3 rows, so 12.
void ZoneLayoutDisplay::drawVoiceMarks(juce::Graphics& g, const juce::Rectangle<float>& r,
                                       int count) const
{
    if (count <= 0)
        return;
    g.setColour(juce::Colour(0xffffa500));
    const float ix = r.getX() + 2, iy = r.getY() + 2;
    const float iw = std::max(r.getWidth() - 4, 0.f), ih = std::max(r.getHeight() - 4, 0.f);
    // The top 25 pixels are kept free. In a lower zone the bottom is held to the top, so that no
    // row fits.
    const float top = iy + 25, bottom = std::max(iy + ih, top);
    // Too narrow for a cell of 8 pixels: one square as wide as the space stands for all voices,
    // however many there are.
    if (iw < 8)
    {
        const float side = std::trunc(iw);
        g.fillRoundedRectangle(ix, bottom - side, side, side, 1.f);
        return;
    }
    int drawn = 0;
    for (float rowTop = bottom - 8; rowTop >= top && drawn < count; rowTop -= 8)
        for (float x = ix; x + 8 <= ix + iw && drawn < count; x += 8, ++drawn)
            g.fillRoundedRectangle(x + 1, rowTop + 1, 6, 6, 1.f);
}

// Draws the frame and grid, then the zones from back to front: the unselected, the selected, and
// the lead zone on top, so that the zone being edited is not hidden by others it overlaps.
void ZoneLayoutDisplay::paintZoneLayer(LayerCanvas& canvas,
                                       const std::vector<const ZoneMappingSummary*>& shown)
{
    auto& g = canvas.g;
    const auto& geo = gestures.geometry;
    const float W = static_cast<float>(getWidth()), H = static_cast<float>(getHeight());
    const auto frame = colour(ColorMap::generic_content_low).withMultipliedAlpha(0.4f);
    g.setColour(frame);
    g.drawVerticalLine(1, 1, H);
    g.drawVerticalLine(static_cast<int>(W - 1), 1, H);
    g.drawHorizontalLine(1, 0, W);
    g.drawHorizontalLine(static_cast<int>(H - 1), 0, W);
    g.setColour(frame.withAlpha(0.2f));
    // The velocity grid gets finer with the zoom: quarters, then eighths from 2, then sixteenths
    // from 3. These steps are exact in binary, so adding them up does not drift.
    const double vs = geo.vZoom >= 3 ? 0.0625 : geo.vZoom >= 2 ? 0.125 : 0.25;
    for (double f = 0; f < 1; f += vs)
        g.drawHorizontalLine(static_cast<int>(H * (f - geo.vOffset) * geo.vZoom), 0, W);
    // 0.09375 is 12 / 128, one line per octave; from a zoom of 2 there is one every 6 keys.
    const double hs = geo.hZoom < 2 ? 0.09375 : 0.046875;
    for (double f = 0; f <= 1; f += hs)
        g.drawVerticalLine(static_cast<int>(W * (f - geo.hOffset) * geo.hZoom), 1, H);

    const auto drawOne = [&](const ZoneMappingSummary& z, std::uint32_t fill, std::uint32_t outline,
                             std::uint32_t label)
    {
        // Missing samples outrank the selection colours, with only the lead zone told apart by its
        // own warning colour.
        const bool missing = (z.features & summaryMissingSamples) != 0;
        const bool lead = owner.isLead(z.address);
        const auto f =
            colour(missing ? (lead ? ColorMap::warning_1a : ColorMap::warning_1b) : fill);
        const auto o =
            colour(missing ? (lead ? ColorMap::warning_1a : ColorMap::warning_1b) : outline);
        const auto l = colour(missing ? ColorMap::warning_1a : label);
        paintZone(canvas, z, f, o);
        const auto r = toJuceRectangle(geo.rectangleForZone(z));
        if ((z.features & summaryGroupLinked) != 0)
        {
            // Restores the clip region at the end of this block; left in place, it would cut off
            // the next zones where they are drawn through the context.
            juce::Graphics::ScopedSaveState save(g);
            g.reduceClipRegion(r.getSmallestIntegerContainer());
            g.setColour(o.withAlpha(0.4f));
            // The lines rise at 45 degrees, so they have to start one zone height left of the zone
            // to fill its upper left corner as well.
            for (float x = r.getX() - r.getHeight(); x < r.getRight(); x += 6)
                g.drawLine(x, r.getBottom(), x + r.getHeight(), r.getY(), 1.f);
        }
        if (owner.showZoneNames)
            drawZoneLabel(canvas, r, z.name, l);
    };
    for (const auto* z : shown)
        if (!owner.isSelected(z->address))
            drawOne(*z, ColorMap::accent_2b, ColorMap::accent_2a, ColorMap::accent_2a);
    for (const auto* z : shown)
        if (owner.isSelected(z->address) && !owner.isLead(z->address))
            drawOne(*z, ColorMap::accent_1b, ColorMap::accent_1b, ColorMap::accent_1a);
    if (owner.copies.leadZoneAddress)
        for (const auto& z : owner.zoneSummaries)
            if (owner.isLead(z.address))
                drawOne(z, ColorMap::accent_1a, ColorMap::accent_1a, ColorMap::accent_1a);
}

namespace
{
// FNV-1a over the values a picture is drawn from.
struct KeyHash
{
    // The running hash, starting from the standard 64-bit offset; the order in which values are
    // added matters.
    std::uint64_t h{1469598103934665603ull};
    void add(std::uint64_t v) noexcept
    {
        for (int i = 0; i < 8; ++i)
        {
            h ^= (v >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    }
    // Hashes the bit pattern, so the slightest change counts. Zero and minus zero differ too,
    // which costs no more than a needless redraw.
    void add(double v) noexcept
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        add(bits);
    }
    // Callers cast smaller integers to this type, as a plain int would be ambiguous between the
    // three overloads.
    void add(std::int64_t v) noexcept { add(static_cast<std::uint64_t>(v)); }
};
} // namespace

// The key by which `paint` decides whether the kept picture still holds. Whatever `paintZoneLayer`
// newly comes to depend on has to be added here, or the old picture stays on screen after it
// changes.
std::uint64_t ZoneLayoutDisplay::layerKey(const std::vector<const ZoneMappingSummary*>& shown,
                                          float scale) const
{
    const auto& geo = gestures.geometry;
    KeyHash k;
    for (const double v : {geo.width, geo.height, geo.hOffset, geo.hZoom, geo.vOffset, geo.vZoom,
                           static_cast<double>(scale), static_cast<double>(getWidth()),
                           static_cast<double>(getHeight())})
        k.add(v);
    k.add(static_cast<std::int64_t>(owner.showZoneNames));
    // The resolved colours are hashed, not their ids, so that another theme gives another key.
    for (const auto id : {ColorMap::accent_1a, ColorMap::accent_1b, ColorMap::accent_2a,
                          ColorMap::accent_2b, ColorMap::warning_1a, ColorMap::warning_1b,
                          ColorMap::bg_2, ColorMap::generic_content_low})
        k.add(static_cast<std::int64_t>(colour(id).getARGB()));
    const auto addAddress = [&k](const WireZoneAddress& a)
    {
        k.add(static_cast<std::int64_t>(a.part));
        k.add(static_cast<std::int64_t>(a.group));
        k.add(static_cast<std::int64_t>(a.zone));
    };
    if (owner.copies.leadZoneAddress)
        addAddress(*owner.copies.leadZoneAddress);
    // Ends the optional lead address, so that a lead zone cannot be mistaken for the first of the
    // shown zones.
    k.add(std::int64_t{-7});
    for (const auto* z : shown)
    {
        addAddress(z->address);
        const auto& r = z->keyboardRange;
        const auto& v = z->velocityRange;
        for (const int x : {int{r.keyStart}, int{r.keyEnd}, int{r.fadeStart}, int{r.fadeEnd},
                            int{v.velStart}, int{v.velEnd}, int{v.fadeStart}, int{v.fadeEnd}})
            k.add(static_cast<std::int64_t>(x));
        k.add(static_cast<std::int64_t>(z->features));
        k.add(static_cast<std::uint64_t>(std::hash<std::string>{}(z->name)));
        k.add(static_cast<std::int64_t>(owner.isSelected(z->address)));
    }
    return k.h;
}

void ZoneLayoutDisplay::paint(juce::Graphics& g)
{
    const auto& geo = gestures.geometry;
    // Fetched once and used for the key, the picture, the voice marks and the band, so that all
    // four agree within a paint.
    const auto shown = gestures.shownZones();
    // The lower limit keeps the division by `scale` below from failing.
    const float scale = std::max(g.getInternalContext().getPhysicalPixelScaleFactor(), 0.01f);
    const auto key = layerKey(shown, scale);
    // Rounded up so that the last, partly covered pixel is included: 301 wide at a density of 1.25
    // gives 376.25, so 377.
    const int pw = static_cast<int>(std::ceil(static_cast<float>(getWidth()) * scale));
    const int ph = static_cast<int>(std::ceil(static_cast<float>(getHeight()) * scale));
    if (pw <= 0 || ph <= 0)
        return;
    if (!zoneLayer.isValid() || key != zoneLayerKey || zoneLayer.getWidth() != pw ||
        zoneLayer.getHeight() != ph)
    {
        // Drawn at the screen's pixel density, so that copying it loses nothing; a picture of
        // the same size is cleared and drawn again in place.
        if (zoneLayer.isValid() && zoneLayer.getWidth() == pw && zoneLayer.getHeight() == ph)
            zoneLayer.clear(zoneLayer.getBounds());
        else
            zoneLayer = juce::Image(juce::Image::ARGB, pw, ph, true, juce::SoftwareImageType());
        // The context and the canvas live only in this block, so the direct pixel access has ended
        // before the picture is copied to the screen.
        juce::Graphics layer(zoneLayer);
        layer.addTransform(juce::AffineTransform::scale(scale));
        LayerCanvas canvas(layer, &zoneLayer, scale);
        paintZoneLayer(canvas, shown);
        zoneLayerKey = key;
        ++zoneLayerRedraws;
    }
    // Undoes the density the picture was drawn at, so that its pixels land one to one on the
    // screen's.
    g.drawImageTransformed(zoneLayer, juce::AffineTransform::scale(1.f / scale));

    // The voices playing each zone change on every tick: they go over the picture.
    if (voiceCountForZone)
        for (const auto* z : shown)
            drawVoiceMarks(g, toJuceRectangle(geo.rectangleForZone(*z)),
                           voiceCountForZone(z->address));
    paintDropPreview(g);

    using Mode = ZoneLayoutGestures::DragMode;
    if (gestures.dragMode == Mode::rubberBand || gestures.dragMode == Mode::drawZone)
    {
        const auto band = gestures.bandRectangle();
        const auto b = toJuceRectangle(band);
        if (gestures.dragMode == Mode::rubberBand)
        {
            // Outlines the zones the band touches so far, by the same geometry they were drawn
            // with.
            g.setColour(colour(ColorMap::generic_content_high));
            for (const auto* z : shown)
                if (geo.rectangleForZone(*z).intersects(band))
                    g.drawRect(toJuceRectangle(geo.rectangleForZone(*z)), 2.f);
            juce::Path p;
            p.addRectangle(b);
            juce::Path dashed;
            const float dashes[] = {5.f, 5.f};
            juce::PathStrokeType(1.f).createDashedStroke(dashed, p, dashes, 2);
            g.setColour(colour(ColorMap::generic_content_highest));
            g.fillPath(dashed);
        }
        else
        {
            g.setColour(colour(ColorMap::accent_2a, 0.3f));
            g.fillRect(b);
            g.setColour(colour(ColorMap::accent_2a));
            g.drawRect(b, 2.f);
        }
    }
}

void ZoneLayoutDisplay::paintDropPreview(juce::Graphics& g)
{
    // Uses the keys held at this moment, so the preview can change with a modifier while the mouse
    // stays still; it shows at the next repaint.
    const auto preview = gestures.dropPreview(currentPointerModifiers());
    if (preview.areas.empty())
        return;
    const auto accent = colour(ColorMap::accent_1a);
    g.setColour(accent.withMultipliedAlpha(0.4f));
    for (const auto& a : preview.areas)
        g.fillRect(toJuceRectangle(a));
    g.setColour(accent.withMultipliedAlpha(0.6f));
    for (const auto& d : preview.dividers)
        g.drawLine(static_cast<float>(d.from.x), static_cast<float>(d.from.y),
                   static_cast<float>(d.to.x), static_cast<float>(d.to.y), 1.f);
    if (!preview.label.empty())
    {
        // Without a picture of its own the canvas sends everything through `g`, which here is the
        // component's context. The label takes the first area, which exists because an empty
        // preview has returned above.
        LayerCanvas canvas(g, nullptr, 1.f);
        drawZoneLabel(canvas, toJuceRectangle(preview.areas.front()), preview.label, accent);
    }
}

// ---- ZoneLayoutKeyboard --------------------------------------------------------------------

ZoneLayoutKeyboard::ZoneLayoutKeyboard(MappingDisplayModel& o, ColourSource c)
    : logic(o), colours(std::move(c))
{
}

ZoneLayoutKeyboard::~ZoneLayoutKeyboard() = default;

void ZoneLayoutKeyboard::mouseDown(const juce::MouseEvent& e)
{
    // The strip's current size goes along with each press and drag, as the logic needs it to find
    // the key under the point.
    logic.mouseDown(e.position.x, e.position.y, getWidth(), getHeight());
    repaint();
}

void ZoneLayoutKeyboard::mouseDrag(const juce::MouseEvent& e)
{
    logic.mouseDrag(e.position.x, e.position.y, getWidth(), getHeight());
    repaint();
}

void ZoneLayoutKeyboard::mouseUp(const juce::MouseEvent&)
{
    logic.mouseUp();
    repaint();
}

void ZoneLayoutKeyboard::visibilityChanged()
{
    // Hiding the strip in the middle of a press lets go of the key here, without waiting for the
    // button to be released.
    if (!isVisible())
        logic.releaseHeldNote();
}

// Paints 128 keys and their states, then the octave labels from a kept picture. States are filled
// over one another, so the later one wins: sounding, keyswitch, root key, and the root of a drop
// on top.
void ZoneLayoutKeyboard::paint(juce::Graphics& g)
{
    const double W = getWidth();
    const float H = static_cast<float>(getHeight());
    const float keyWidth = static_cast<float>(std::max(logic.hZoom * W / 128.0, 0.0));
    const auto themed = [&](std::uint32_t id)
    {
        const auto c = colours().get(id);
        return juce::Colour(c.r, c.g, c.b, c.a);
    };
    const auto& owner = logic.owner;
    // -1 matches no key, so without an active mapping no root is marked.
    const int root = owner.active ? owner.mappingView.rootKey : -1;
    // An index outside the tables is held to the first or last one, which needs at least one table
    // to exist.
    const auto part = static_cast<std::size_t>(std::clamp<int>(
        owner.copies.selectedPart, 0, static_cast<int>(owner.copies.keyswitchTables.size()) - 1));
    const auto& keyswitches = owner.copies.keyswitchTables[part];
    std::array<bool, 128> dropRoots{};
    if (owner.layoutDisplay != nullptr)
        for (const auto& span : owner.layoutDisplay->dropPreview(currentPointerModifiers()).spans)
            if (span.rootKey >= 0 && span.rootKey <= 127)
                dropRoots[static_cast<std::size_t>(span.rootKey)] = true;
    // The same formula as the zones' grid. At width 512, offset 0.25 and zoom 2, key 64 starts at
    // 512 x 2 x (0.5 - 0.25) = 256 and is 8 pixels wide.
    const auto keyX = [&](int i)
    { return static_cast<float>(W * logic.hZoom * (i / 128.0 - logic.hOffset)); };
    for (int i = 0; i < 128; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        const juce::Rectangle<float> key(keyX(i), 0, keyWidth, H);
        // Key 0 is a C, so the remainder counts semitones above C and 1, 3, 6, 8 and 10 are the
        // black keys.
        const int n = i % 12;
        const bool black = n == 1 || n == 3 || n == 6 || n == 8 || n == 10;
        g.setColour(black ? juce::Colours::black : juce::Colours::white);
        g.fillRect(key);
        // A key sounding: orange while held, grey once released, red while this strip holds it.
        if (const auto voice = logic.voiceStates[k]; voice != 0)
        {
            if (i == logic.heldNote)
                g.setColour(juce::Colour(0xffff0000));
            else if (voice == 1)
                g.setColour(juce::Colour(0xffffa500));
            else
                g.setColour(black ? juce::Colour(128, 128, 144) : juce::Colour(192, 192, 208));
            g.fillRect(key);
        }
        if (keyswitches[k] != 0)
        {
            g.setColour(themed(keyswitches[k] == 2 ? ColorMap::accent_2a : ColorMap::accent_2b));
            g.fillRect(key);
        }
        if (i == root)
        {
            g.setColour(themed(ColorMap::accent_1b));
            g.fillRect(key);
        }
        if (dropRoots[k])
        {
            g.setColour(themed(ColorMap::accent_1a));
            g.fillRect(key);
        }
        g.setColour(juce::Colour(140, 140, 140));
        g.drawRect(key, 0.5f);
    }

    // An octave label at every C: black on a white tab that carries on the C key across the
    // strip's lower part, so that it reads on a white key while the black keys show above it.
    const float scale = std::max(g.getInternalContext().getPhysicalPixelScaleFactor(), 0.01f);
    // All that the label picture changes with; its colours are fixed, so the theme is not part of
    // it. The octave offset is shared and read atomically; relaxed order is enough, as nothing
    // else is read on the strength of it.
    const std::array<double, 6> key{
        W,
        H,
        logic.hZoom,
        logic.hOffset,
        static_cast<double>(
            nxa::basic_blocks::params::midiNoteOctaveOffset.load(std::memory_order_relaxed)),
        scale};
    const int pw = static_cast<int>(std::ceil(W * scale));
    const int ph = static_cast<int>(std::ceil(H * scale));
    if (pw <= 0 || ph <= 0)
        return;
    // The check for a valid picture covers the first paint, when nothing has been drawn yet.
    if (key != labelKey || !labelLayer.isValid())
    {
        labelKey = key;
        labelLayer = juce::Image(juce::Image::ARGB, pw, ph, true, juce::SoftwareImageType());
        juce::Graphics lg(labelLayer);
        lg.addTransform(juce::AffineTransform::scale(scale));
        const auto font = nxa::jucegui::style::toJuceFont(theme::ThemeApplier::interRegularFor(10));
        const float tabHeight = std::min(H, std::ceil(font.getHeight()) + 1.f);
        // Eleven labels, as the last C of the 128 keys is 12 x 10 = 120.
        for (int n = 0; n <= 10; ++n)
        {
            const auto text = juce::String(ZoneLayoutKeyboardLogic::octaveLabel(n));
            const float x = keyX(12 * n);
            // At least as wide as the key, and wider if the text needs it, in which case the tab
            // runs on over the next keys.
            const juce::Rectangle<float> tab(
                x, H - tabHeight, std::max(font.getStringWidthFloat(text) + 3.f, keyWidth),
                tabHeight);
            if (tab.getRight() <= 0.f || tab.getX() >= static_cast<float>(W))
                continue;
            lg.setColour(juce::Colours::white);
            lg.fillRect(tab);
            lg.setColour(juce::Colour(140, 140, 140));
            lg.drawRect(tab, 0.5f);
            juce::GlyphArrangement glyphs;
            glyphs.addFittedText(font, text, tab.getX() + 1.5f, tab.getY(), tab.getWidth() - 1.5f,
                                 tab.getHeight(), juce::Justification::centredLeft, 1);
            // The text is filled as an outline, so its shape follows the picture's scaling and the
            // fraction of a pixel at which the key starts.
            juce::Path outline;
            glyphs.createPath(outline);
            lg.setColour(juce::Colours::black);
            lg.fillPath(outline);
        }
    }
    // At density 1 the picture is copied as it is, with no transform involved.
    if (scale == 1.f)
        g.drawImageAt(labelLayer, 0, 0);
    else
        g.drawImageTransformed(labelLayer, juce::AffineTransform::scale(1.f / scale));
}
} // namespace klvn::ui::app::edit_screen
