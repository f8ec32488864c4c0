/*
 * Draws the selected variant's sample and turns mouse gestures on it into edits of its markers.
 * The view (scroll, zoom and size) maps samples to pixels, and from it two caches are built: peak
 * columns by rebuildPaths, and handle rectangles with snap points by rebuildHandles. A change of
 * view or size refreshes both, whereas a drag step refreshes just the handles, as it leaves the
 * peaks alone. The sample is looked up afresh for each rebuild, press, drag step and paint.
 * Painting goes through a short-lived LayerPainter that derives the shared geometry once and draws
 * the layers over one another.
 */
#include "mapping-pane/SampleWaveform.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "theme/ThemeApplier.h"
#include "editor-services/ToolkitConversions.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace klvn::ui::app::edit_screen
{
using theme::ColorMap;

namespace
{
juce::Font interMedium(int size)
{
    return nxa::jucegui::style::toJuceFont(theme::ThemeApplier::interMediumFor(size));
}
} // namespace

SampleWaveform::SampleWaveform(VariantEditModel& o, SamplePeakCache& p, ColourSource c)
    : owner(o), peaks(p), colours(std::move(c))
{
}

// Asks the colour source on each call, so a changed colour map takes effect at the next paint.
juce::Colour SampleWaveform::colour(std::uint32_t id, float alpha) const
{
    const auto c = colours().get(id, alpha);
    return juce::Colour(c.r, c.g, c.b, c.a);
}

// An unset source and a source without a sample give the same empty result, so callers need one
// check for both.
std::optional<ShownSample> SampleWaveform::lookUp() const
{
    return sampleSource ? sampleSource() : std::nullopt;
}

void SampleWaveform::rebuildHandles()
{
    ++handleRebuilds;
    const auto shown = lookUp();
    if (!shown || !shown->frames.usable())
        return;
    const auto L = shown->frames.frameCount;
    handles = WaveformHandles::build(view, owner.selected(), L);
    // Each snap point pairs a pixel with its sample. The pixel depends on scroll, zoom and width,
    // so the list has to be rebuilt with the handles. Only the start of a marker attracts a drag,
    // although paintFileMarkers draws its end as well.
    drags.snapPoints.clear();
    for (const auto& [start, end] : shown->markers)
        drags.snapPoints.emplace_back(view.sampleToPixel(start, true, owner.selected(), L), start);
    repaint();
}

void SampleWaveform::rebuildPaths()
{
    ++pathRebuilds;
    // Cleared before the lookup, so a sample that is gone, unusable or missing leaves no old peaks
    // behind. This method requests no repaint; its callers do so, directly or through
    // rebuildHandles.
    columns.clear();
    const auto shown = lookUp();
    if (!shown || !shown->frames.usable() || shown->missing)
        return;
    const auto& pyramid = peaks.pyramidFor(shown->key, shown->frames);
    // At most two channels are requested, because the painter lays out one lane or two.
    columns =
        buildPeakColumns(view, owner.selected(), pyramid, std::min(shown->frames.channels, 2));
}

void SampleWaveform::setHorizontalView(double start, double zoom)
{
    view.hStart = start;
    view.hZoom = zoom;
    rebuildPaths();
    rebuildHandles();
}

void SampleWaveform::setVerticalView(double start, double zoom)
{
    view.vStart = start;
    view.vZoom = zoom;
    rebuildPaths();
    rebuildHandles();
}

void SampleWaveform::resized()
{
    // The view needs the new size first, since both rebuilds convert samples to pixels through it.
    view.width = getWidth();
    view.height = getHeight();
    rebuildPaths();
    rebuildHandles();
}

void SampleWaveform::visibilityChanged()
{
    if (isVisible())
    {
        // Brings the peaks up to date on becoming visible; hiding needs no work.
        rebuildPaths();
        repaint();
    }
}

void SampleWaveform::mouseDown(const juce::MouseEvent& e)
{
    // Tested before anything else, so that a popup click (on macOS also a Ctrl-click) opens the
    // menu and does not grab a handle.
    if (e.mods.isPopupMenu())
    {
        if (onPopupMenu)
            onPopupMenu();
        return;
    }
    if (e.mods.isMiddleButtonDown())
    {
        // Target 0 means that nothing is held, so mouseDrag ignores the moves that follow a
        // middle-button press.
        drags.dragTarget = 0;
        return;
    }
    const auto shown = lookUp();
    if (!shown || !shown->frames.usable())
        return;
    drags.mouseDown(e.getPosition().x, e.getPosition().y, modifiersOf(e), handles, view,
                    owner.selected(), shown->frames.frameCount, owner);
}

void SampleWaveform::mouseDrag(const juce::MouseEvent& e)
{
    if (drags.dragTarget == 0)
        return;
    // Looked up again at each step, because the sample can change or vanish while the button is
    // held.
    const auto shown = lookUp();
    if (!shown || !shown->frames.usable())
        return;
    drags.mouseDrag(e.position.x, e.position.y, modifiersOf(e), view, owner.selected(),
                    &shown->frames, owner);
    // A drag step moves a marker: the handles follow, the peaks stay as they are.
    rebuildHandles();
}

void SampleWaveform::mouseDoubleClick(const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

void SampleWaveform::mouseUp(const juce::MouseEvent&)
{
    // The gesture is finished first, so that the handles are rebuilt from the markers as it left
    // them.
    drags.mouseUp(owner);
    rebuildHandles();
}

void SampleWaveform::mouseMove(const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto over = [&](const RectI& r) { return r.contains(p.x, p.y); };
    // The marker handles are tested before the fade handles, so where the two overlap the
    // left-right cursor wins.
    if (over(handles.start) || over(handles.end) || over(handles.loopStart) ||
        over(handles.loopEnd))
        setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
    else if (over(handles.loopStartFade) || over(handles.loopEndFade))
        setMouseCursor(juce::MouseCursor::UpDownLeftRightResizeCursor);
    else
        setMouseCursor(juce::MouseCursor::NormalCursor);
}

void SampleWaveform::paint(juce::Graphics& g)
{
    g.fillAll(colour(ColorMap::bg_2));
    g.setColour(colour(ColorMap::bg_3));
    g.drawRoundedRectangle(getLocalBounds().toFloat().reduced(1), 3.f, 1.f);
    // On an inactive tab the background and the frame are all that is drawn.
    if (!tabActive)
        return;
    const auto area = getLocalBounds().reduced(2);
    const auto shown = lookUp();
    if (!shown)
    {
        g.setColour(colour(ColorMap::generic_content_medium));
        g.setFont(interMedium(11));
        g.drawText("Drop sample here to activate variant", area, juce::Justification::centred);
        return;
    }
    // Checked ahead of the frames, so a missing sample gets its message whatever its frames say. A
    // sample that is neither missing nor usable leaves the frame empty.
    if (shown->missing)
    {
        g.setColour(colour(ColorMap::generic_content_high));
        g.setFont(interMedium(14));
        // The three centred texts are set apart by changing their boxes: trimming 45 from the
        // bottom raises the centre by 22.5 pixels, and shifting by 30 with a trim of 30 lowers it
        // by 15. In an area 200 high the centres lie at 77.5, 100 and 115 from its top.
        g.drawText("Missing Sample - Please Run Resolution", area.withTrimmedBottom(45),
                   juce::Justification::centred);
        g.setColour(colour(ColorMap::generic_content_medium));
        g.setFont(interMedium(11));
        g.drawText("Right mouse on group zone part to launch for now", area,
                   juce::Justification::centred);
        g.drawText(juce::String::fromUTF8(shown->pathUtf8.c_str()),
                   area.translated(0, 30).withTrimmedBottom(30), juce::Justification::centred);
        return;
    }
    if (shown->frames.usable())
        paintWaveform(g, *shown);
}

// Paints the waveform's layers, each by a function of its own, in the order they overlap: the
// grid, the lanes of the sample, the loop, its crossfade, the file's markers, the handles, the
// normalisation note and the playheads. The geometry they share is worked out once.
struct SampleWaveform::LayerPainter
{
    // Two peak columns lists mean two lanes, one above the other; any other count is laid out as a
    // single full-height lane. The lanes are built in the body, once the members they depend on
    // are set.
    LayerPainter(SampleWaveform& w, juce::Graphics& gr, const ShownSample& s)
        : wave(w), g(gr), shown(s), area(w.getLocalBounds().reduced(2)), v(w.owner.selected()),
          L(s.frames.frameCount), width(w.getWidth()), two(w.columns.size() == 2)
    {
        buildLanes();
    }

    // Pixel positions of a sample: P as the played direction shows it, U unreversed.
    int P(std::int64_t f) const { return wave.view.sampleToPixel(f, true, v, L); }
    int U(std::int64_t f) const { return wave.view.sampleToPixel(f, false, v, L); }
    // Turns a height fraction (0 at the top of the sample, 1 at the bottom) into a pixel row under
    // the vertical scroll and zoom. With vStart 0.25, vZoom 2 and an area 200 high starting at 2,
    // the fraction 0.25 lands on 2 and 0.5 on 102.
    float laneY(double t) const
    {
        return static_cast<float>((t - wave.view.vStart) * wave.view.vZoom * area.getHeight() +
                                  area.getY());
    }
    juce::Colour colour(std::uint32_t id, float alpha = 1.f) const
    {
        return wave.colour(id, alpha);
    }

    void paintGridLines()
    {
        g.setColour(colour(ColorMap::grid_secondary));
        // The fractions are the centre lines of the lanes. Unzoomed at a height of 200, two lanes
        // get lines at 50 and 150, a single one at 100.
        for (const double t : two ? std::vector<double>{0.25, 0.75} : std::vector<double>{0.5})
            g.fillRect(
                0.f,
                static_cast<float>((t - wave.view.vStart) * wave.getHeight() * wave.view.vZoom),
                static_cast<float>(width), 1.f);
    }

    // Each lane: the part above its centre line and the part below, filled with gradients
    // that fade towards the centre, and the outlines of the maxima and minima.
    void buildLanes()
    {
        for (std::size_t c = 0; c < wave.columns.size(); ++c)
        {
            const auto& cols = wave.columns[c];
            LanePaths lp;
            // The second of two lanes has base 0.5 and span 0.5, so its top, middle and bottom are
            // the fractions 0.5, 0.75 and 1.
            const double base = two ? 0.5 * static_cast<double>(c) : 0.0;
            const double span = two ? 0.5 : 1.0;
            lp.top = laneY(base);
            lp.middle = laneY(base + span / 2);
            lp.bottom = laneY(base + span);
            // Measured against the full view height, as the grid lines are, and not against the
            // inset area: the peak columns were built from this same view, and the clipping below
            // compares their values with the centre.
            const float centre = static_cast<float>(wave.view.vZoom *
                                                    ((two ? 0.25 + base : 0.5) - wave.view.vStart) *
                                                    wave.view.height);
            if (!cols.empty())
            {
                // Pixel rows grow downwards, so min keeps a value on or above the centre line and
                // max keeps it on or below. With the centre at 100 and a column from 60 to 130,
                // the positive part covers 60 to 100 and the negative part 100 to 130. A column
                // from 60 to 80 lies wholly above, and its negative part collapses to a line at
                // 100.
                lp.positive.startNewSubPath(cols.front().x, std::min(cols.front().yMax, centre));
                lp.negative.startNewSubPath(cols.front().x, std::max(cols.front().yMin, centre));
                lp.maxOutline.startNewSubPath(cols.front().x, cols.front().yMax);
                lp.minOutline.startNewSubPath(cols.front().x, cols.front().yMin);
                for (const auto& col : cols)
                {
                    lp.positive.lineTo(col.x, std::min(col.yMax, centre));
                    lp.negative.lineTo(col.x, std::max(col.yMin, centre));
                    lp.maxOutline.lineTo(col.x, col.yMax);
                    lp.minOutline.lineTo(col.x, col.yMin);
                }
                // Walks back from right to left along the opposite edge, so that closing the path
                // encloses the band between the two edges.
                for (auto it = cols.rbegin(); it != cols.rend(); ++it)
                {
                    lp.positive.lineTo(it->x, std::min(it->yMin, centre));
                    lp.negative.lineTo(it->x, std::max(it->yMax, centre));
                }
                lp.positive.closeSubPath();
                lp.negative.closeSubPath();
            }
            lanes.push_back(std::move(lp));
        }
    }
    // Fills the whole lanes; callers set the clip region beforehand to limit the colour to their
    // stretch. The gradient is opaque at a lane's outer edges and drops to an alpha factor of 0.32
    // at its middle.
    void fillLanes(std::uint32_t id)
    {
        const auto full = colour(id), faint = colour(id, 0.32f);
        for (const auto& lp : lanes)
        {
            g.setGradientFill(
                juce::ColourGradient(full, 0.f, lp.top, faint, 0.f, lp.middle, false));
            g.fillPath(lp.positive);
            g.setGradientFill(
                juce::ColourGradient(faint, 0.f, lp.middle, full, 0.f, lp.bottom, false));
            g.fillPath(lp.negative);
        }
    }
    void strokeOutlines(juce::Colour c)
    {
        g.setColour(c);
        for (const auto& lp : lanes)
        {
            g.strokePath(lp.maxOutline, juce::PathStrokeType(0.5f));
            g.strokePath(lp.minOutline, juce::PathStrokeType(0.5f));
        }
    }

    // The sample outside the played region in the dim accent, inside it in the bright one.
    void paintLanes()
    {
        // In reverse the start can lie to the right of the end, so the two are put in pixel order
        // first.
        const int lo = std::min(P(v.startSample), P(v.endSample));
        const int hi = std::max(P(v.startSample), P(v.endSample));
        if (lo >= 0)
        {
            // The saved state restores the clip when the block ends. Clip regions intersect, so
            // without it the stretches to the right would be cut down to this one and vanish.
            juce::Graphics::ScopedSaveState save(g);
            g.reduceClipRegion(area.getX(), area.getY(), std::max(lo - area.getX(), 0),
                               area.getHeight());
            fillLanes(ColorMap::accent_1b);
        }
        if (width >= hi)
        {
            juce::Graphics::ScopedSaveState save(g);
            // The area begins at pixel 2, so adding its x and subtracting 2 gives hi itself: for
            // hi = 300 the clip starts at 300.
            const int from = area.getX() + hi - 2;
            g.reduceClipRegion(from, area.getY(), std::max(area.getRight() - from, 0),
                               area.getHeight());
            fillLanes(ColorMap::accent_1b);
        }
        // Both ends are held within the component. A region scrolled off to the left, say from -50
        // to -10, becomes 0 to 0 and paints nothing.
        const int a = std::min(std::max(lo, 0), width), b = std::min(std::max(hi, 0), width);
        juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(a, area.getY(), std::max(b - a, 0), area.getHeight());
        fillLanes(ColorMap::accent_1a);
        strokeOutlines(colour(ColorMap::accent_1a));
    }

    void paintLoop()
    {
        if (!v.loopActive)
            return;
        // Clamping cuts the loop to its visible part: pixels -40 to 120 give a rectangle from 0 to
        // 120. The ends may be swapped in reverse, hence the min and abs below.
        const int ls = std::clamp(P(v.startLoop), 0, width);
        const int le = std::clamp(P(v.endLoop), 0, width);
        const juce::Rectangle<int> loop(std::min(ls, le), area.getY(), std::abs(le - ls),
                                        area.getHeight());
        // The background goes over the lanes already painted here, then a tint, and the same lane
        // paths are filled again in the loop's colours. Run before paintLanes, this would be
        // painted over.
        g.setColour(colour(ColorMap::bg_2));
        g.fillRect(loop);
        g.setColour(colour(ColorMap::accent_2b, 0.2f));
        g.fillRect(loop);
        juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(loop);
        fillLanes(ColorMap::accent_2a);
        strokeOutlines(colour(ColorMap::accent_1a));
        strokeOutlines(colour(ColorMap::accent_2a, 0.32f));
    }

    // The crossfade: a fade-out ending at the loop end and a fade-in ending at the loop start,
    // bent by the curve on a forward loop.
    void paintLoopCrossfade()
    {
        const auto D = v.loopFadeMargin();
        if (!v.loopActive || D <= 0)
            return;
        g.setColour(colour(ColorMap::generic_content_medium));
        // k sets the bend: 0 is a straight line, which any direction but forward gets. Negative
        // curves count as 0, and above 1.5 k stays at the value it has at 1.5.
        const float k = v.loopDirection != 0 ? 0.f
                        : v.loopCurve > 1.5f ? 1.8639611f
                                             : std::max(v.loopCurve, 0.f) * 1.2426407f;
        // Without a forward loop the length is rounded down to an even number: 101 becomes 100.
        const auto length = v.loopDirection == 0 ? D : (D / 2) * 2;
        for (const bool fadeIn : {false, true})
        {
            const auto M = fadeIn ? v.startLoop : v.endLoop;
            const int c = U(M - length), d = U(M);
            if (!((c >= 0 && c <= width) || (d >= 0 && d <= width)))
                continue;
            // One segment per pixel, and at least two, which also keeps the division below from
            // dividing by zero when both ends fall on one pixel.
            int n = std::abs(d - c);
            if (n < 3)
                n = 2;
            juce::Path curve;
            for (int i = 0; i <= n; ++i)
            {
                const float r = static_cast<float>(i) / static_cast<float>(n);
                const float gg = fadeIn ? r : 1.f - r;
                const float x = static_cast<float>(c) + r * static_cast<float>(d - c);
                // The gain is 0 at gg = 0 and 1 at gg = 1 whatever k is, so the bend moves just
                // the middle. At gg = 0.5 it is 0.5 for k = 0, and about 0.707 for a curve of 1 (k
                // = 1.2426407). It is subtracted from the bottom because rows grow downwards.
                const float y =
                    static_cast<float>(area.getBottom()) -
                    (2 * k / (gg + 1) + (1 - k)) * gg * static_cast<float>(area.getHeight());
                if (i == 0)
                    curve.startNewSubPath(x, y);
                else
                    curve.lineTo(x, y);
            }
            g.strokePath(curve, juce::PathStrokeType(1.f));
        }
    }

    void paintFileMarkers()
    {
        if (shown.markers.empty())
            return;
        g.setColour(colour(ColorMap::grid_primary));
        for (const auto& [start, end] : shown.markers)
            for (const auto f : {start, end})
                g.fillRect(P(f), area.getY(), 1, area.getHeight());
    }

    void handleLabel(const RectI& r, const char* text)
    {
        g.setColour(colour(ColorMap::bg_1));
        g.setFont(nxa::jucegui::style::toJuceFont(theme::ThemeApplier::interBoldFor(10)));
        g.drawText(text, toJuceRectangle(r), juce::Justification::centred);
    }
    void paintPlayedRegionHandles()
    {
        // In reverse the playback begins at the end sample, so the letters S and E trade places
        // while the handles keep their markers.
        const bool rev = v.playReverse;
        const auto& handles = wave.handles;
        if (const int m = U(v.startSample); m >= 0 && m <= width)
        {
            g.setColour(colour(ColorMap::accent_1a));
            g.fillRect(m, area.getY(), 1, area.getHeight());
            g.fillRect(toJuceRectangle(handles.start));
            handleLabel(handles.start, rev ? "E" : "S");
        }
        // The line is drawn one pixel beside the marker, at 399 for o = 400. At o = 0 that would
        // be pixel -1 in forward play, which is why the test is stricter than the one for the
        // start.
        if (const int o = U(v.endSample); o > 0 && o <= width)
        {
            g.setColour(colour(ColorMap::accent_1a));
            g.fillRect(rev ? o + 1 : o - 1, area.getY(), 1, area.getHeight());
            g.fillRect(toJuceRectangle(handles.end));
            handleLabel(handles.end, rev ? "S" : "E");
        }
    }

    // Two strokes run from the corners of one side and meet at the middle of the other. In forward
    // play the start handle points right and the end handle left, both into the loop; in reverse
    // both flip.
    void chevron(const RectI& r, bool pointRight)
    {
        const auto box = toJuceRectangle(r).reduced(3).toFloat();
        const float from = pointRight ? box.getX() : box.getRight();
        const float to = pointRight ? box.getRight() : box.getX();
        g.setColour(colour(ColorMap::bg_1));
        g.drawLine(from, box.getY(), to, box.getCentreY());
        g.drawLine(from, box.getBottom(), to, box.getCentreY());
    }
    void paintLoopHandles()
    {
        if (!v.loopActive)
            return;
        const bool rev = v.playReverse;
        const auto& handles = wave.handles;
        if (const int x = U(v.startLoop); x >= 0 && x <= width)
        {
            g.setColour(colour(ColorMap::accent_2a));
            g.fillRect(toJuceRectangle(handles.loopStart));
            g.fillRect(x, area.getY(), 1, area.getHeight());
            chevron(handles.loopStart, !rev);
        }
        if (const int x = U(v.endLoop); x > 0 && x <= width)
        {
            g.setColour(colour(ColorMap::accent_2a));
            g.fillRect(toJuceRectangle(handles.loopEnd));
            g.fillRect(rev ? x + 1 : x - 1, area.getY(), 1, area.getHeight());
            chevron(handles.loopEnd, rev);
        }
        for (const auto* r : {&handles.loopStartFade, &handles.loopEndFade})
            if (r->x + r->w >= 0 && r->x <= width)
            {
                g.setColour(colour(ColorMap::accent_2a));
                g.fillRect(toJuceRectangle(*r));
                const auto box = toJuceRectangle(*r).reduced(3).toFloat();
                g.setColour(colour(ColorMap::bg_1));
                g.drawLine(box.getX(), box.getY(), box.getRight(), box.getBottom());
                g.drawLine(box.getX(), box.getBottom(), box.getRight(), box.getY());
            }
    }

    void paintNormalization()
    {
        // A gain of 1 changes nothing and gets no note; the tolerance absorbs floating-point
        // rounding.
        if (std::abs(v.normalizationAmplitude - 1.f) <= 0.00001f)
            return;
        g.setColour(colour(ColorMap::generic_content_medium));
        g.setFont(interMedium(11));
        g.drawText("Norm: " + normalizationDecibelsText(v.normalizationAmplitude) + " dB",
                   juce::Rectangle<int>(10, 2, width, 40), juce::Justification::topLeft, true);
    }

    // The positions the voices playing this variant have reached.
    void paintPlayheads()
    {
        for (const auto p : wave.playheads)
        {
            const int x = P(p);
            // A voice outside the visible stretch is skipped, not held at the edge.
            if (x < 0 || x >= width)
                continue;
            g.setColour(colour(ColorMap::generic_content_low));
            g.fillRect(x, 0, 1, wave.getHeight());
            g.setColour(colour(ColorMap::generic_content_high));
            const int h = wave.getHeight();
            // The 5-pixel dot starts 2 pixels left of and above its target, which centres it on
            // the line and about the lane's middle: at a height of 200, two lanes have dots from
            // 48 and 148.
            for (const int top :
                 two ? std::vector<int>{h / 4 - 2, 3 * h / 4 - 2} : std::vector<int>{h / 2 - 2})
                g.fillEllipse(static_cast<float>(x - 2), static_cast<float>(top), 5.f, 5.f);
        }
    }

    // One channel's shapes: two closed paths to fill, two open outlines to stroke, and the pixel
    // rows between which the gradients run. Built once, they are painted several times in
    // different colours and clips.
    struct LanePaths
    {
        juce::Path positive, negative, maxOutline, minOutline;
        float top, middle, bottom;
    };

    SampleWaveform& wave;
    juce::Graphics& g;
    const ShownSample& shown;
    const juce::Rectangle<int> area;
    // Refers to the model's selected variant without copying it; the painter lives for a single
    // paintWaveform call.
    const VariantPoints& v;
    const std::int64_t L;
    const int width;
    const bool two;
    std::vector<LanePaths> lanes;
};

void SampleWaveform::paintWaveform(juce::Graphics& g, const ShownSample& shown)
{
    // The loop repaints its stretch from the background up, so the crossfade, the markers and the
    // handles have to come after it. The playheads come last and stay visible over everything.
    LayerPainter layers(*this, g, shown);
    layers.paintGridLines();
    layers.paintLanes();
    layers.paintLoop();
    layers.paintLoopCrossfade();
    layers.paintFileMarkers();
    layers.paintPlayedRegionHandles();
    layers.paintLoopHandles();
    layers.paintNormalization();
    layers.paintPlayheads();
}

void SampleWaveform::addPlayhead(std::int64_t position)
{
    // Positions are kept without duplicates and add up until clearPlayheads. One that is already
    // shown changes nothing, so it costs no repaint.
    if (playheads.insert(position).second)
        repaint();
}

void SampleWaveform::clearPlayheads()
{
    // With nothing to remove the picture is already right, and repeated calls cause no repaints.
    if (playheads.empty())
        return;
    playheads.clear();
    repaint();
}
} // namespace klvn::ui::app::edit_screen
