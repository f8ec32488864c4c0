/*
 * Draws the selected variant's sample and lets its markers be dragged. sampleSource supplies the
 * sample, which each rebuild stores in shown; rebuildPaths then fills columns and rebuildHandles
 * fills handles, and paint and the mouse methods work from these stored results. A change of view
 * must therefore rebuild both, while a drag passes its edit to the owner model and rebuilds only
 * the handles. Playheads are a separate set, filled and cleared from outside.
 */
#include "SampleWaveform.h"

#include <algorithm>

namespace klvn::ui::app::edit_screen
{
using theme::ColorMap;

namespace
{
juce::Rectangle<int> toRect(const HandleRect& r)
{
    return {r.x, r.y, r.w, r.h};
}
} // namespace

SampleWaveform::SampleWaveform(VariantEditModel& o, SamplePeakCache& p, ColourSource c)
    : owner(o), peaks(p), colours(std::move(c))
{
}

// The colour map is asked for at every call and not kept, so the next paint picks up a changed
// theme.
juce::Colour SampleWaveform::colour(std::uint32_t id, float alpha) const
{
    const auto c = colours().get(id, alpha);
    return juce::Colour(c.r, c.g, c.b, c.a);
}

// Asks the source for the sample again, so shown is refreshed here too and the next drag step
// works with the current sample.
void SampleWaveform::rebuildHandles()
{
    ++handleRebuilds;
    shown = sampleSource ? sampleSource() : std::nullopt;
    if (!shown || !shown->frames.usable())
        return;
    handles = WaveformHandles::build(view, owner.selected(), shown->frames.frameCount);
    repaint();
}

// Does not repaint; the callers here follow it with rebuildHandles or repaint. The columns are
// cleared first, so a missing or unusable sample leaves none of the previous peaks behind. The
// channel count is capped at two: a file with 6 channels passes min(6, 2) = 2.
void SampleWaveform::rebuildPaths()
{
    ++pathRebuilds;
    columns.clear();
    shown = sampleSource ? sampleSource() : std::nullopt;
    if (!shown || !shown->frames.usable() || shown->missing)
        return;
    const auto& pyramid = peaks.pyramidFor(shown->key, shown->frames);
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
    view.width = getWidth();
    view.height = getHeight();
    rebuildPaths();
    rebuildHandles();
}

void SampleWaveform::visibilityChanged()
{
    if (isVisible())
    {
        rebuildPaths();
        repaint();
    }
}

void SampleWaveform::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (onPopupMenu)
            onPopupMenu();
        return;
    }
    if (!shown)
        return;
    drags.mouseDown(e.getPosition().x, e.getPosition().y, modifiersOf(e), handles, view,
                    owner.selected(), shown->frames.frameCount, owner);
}

void SampleWaveform::mouseDrag(const juce::MouseEvent& e)
{
    // A dragTarget of 0 means that no drag is in progress, so the movement is ignored.
    if (!shown || drags.dragTarget == 0)
        return;
    drags.mouseDrag(e.position.x, e.position.y, modifiersOf(e), view, owner.selected(),
                    &shown->frames, owner);
    // A drag step moves a marker: the handles follow, the peaks stay as they are.
    rebuildHandles();
}

void SampleWaveform::mouseUp(const juce::MouseEvent&)
{
    drags.mouseUp(owner);
    rebuildHandles();
}

void SampleWaveform::mouseMove(const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto over = [&](const HandleRect& r) { return r.contains(p.x, p.y); };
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
    const auto area = getLocalBounds().reduced(2);
    // The index is taken modulo 16, so 17 would read entry 1.
    if (!owner.points[owner.selectedVariation % 16].active && !shown)
        return;
    if (!shown)
    {
        g.setColour(colour(ColorMap::generic_content_medium));
        g.setFont(11.f);
        g.drawText("Drop sample here to activate variant", area, juce::Justification::centred);
        return;
    }
    if (shown->missing)
    {
        g.setColour(colour(ColorMap::generic_content_high));
        g.setFont(14.f);
        g.drawText("Missing Sample - Please Run Resolution", area.withTrimmedBottom(45),
                   juce::Justification::centred);
        return;
    }
    const auto& v = owner.selected();
    const auto L = shown->frames.frameCount;
    const auto P = [&](std::int64_t f) { return view.sampleToPixel(f, true, v, L); };
    // min and max put the two edges in order, so the clip widths below hold even when the start
    // lies to the right of the end.
    const int lo = std::min(P(v.startSample), P(v.endSample));
    const int hi = std::max(P(v.startSample), P(v.endSample));
    for (const auto& lane : columns)
    {
        if (lane.empty())
            continue;
        // One closed outline per lane: forward along the yMax edge, then backward along yMin.
        juce::Path fill;
        fill.startNewSubPath(lane.front().x, lane.front().yMax);
        for (const auto& c : lane)
            fill.lineTo(c.x, c.yMax);
        for (auto it = lane.rbegin(); it != lane.rend(); ++it)
            fill.lineTo(it->x, it->yMin);
        fill.closeSubPath();
        {
            // The same path is filled three times under different clips. In a component 404 pixels
            // wide the area runs from x 2 to 402; with lo 100 and hi 300 the clips are 98, 102 and
            // 200 wide, together 400. The max with 0 avoids a negative width when an edge is
            // scrolled out of view. Each saved state restores the clip, since a further reduction
            // would otherwise intersect with the one before.
            juce::Graphics::ScopedSaveState save(g);
            g.reduceClipRegion(area.getX(), area.getY(), std::max(lo - area.getX(), 0),
                               area.getHeight());
            g.setColour(colour(ColorMap::accent_1b));
            g.fillPath(fill);
        }
        {
            juce::Graphics::ScopedSaveState save(g);
            g.reduceClipRegion(hi, area.getY(), std::max(area.getRight() - hi, 0),
                               area.getHeight());
            g.setColour(colour(ColorMap::accent_1b));
            g.fillPath(fill);
        }
        juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(lo, area.getY(), std::max(hi - lo, 0), area.getHeight());
        g.setColour(colour(ColorMap::accent_1a));
        g.fillPath(fill);
    }
    if (v.loopActive)
    {
        // Clamped to the component, so a loop edge far outside the view ends the shading at the
        // border.
        const int ls = std::clamp(P(v.startLoop), 0, getWidth());
        const int le = std::clamp(P(v.endLoop), 0, getWidth());
        g.setColour(colour(ColorMap::accent_2b, 0.2f));
        g.fillRect(std::min(ls, le), area.getY(), std::abs(le - ls), area.getHeight());
    }
    g.setColour(colour(ColorMap::accent_1a));
    g.fillRect(toRect(handles.start));
    g.fillRect(toRect(handles.end));
    g.setColour(colour(ColorMap::accent_2a));
    if (v.loopActive)
    {
        g.fillRect(toRect(handles.loopStart));
        g.fillRect(toRect(handles.loopEnd));
        g.fillRect(toRect(handles.loopStartFade));
        g.fillRect(toRect(handles.loopEndFade));
    }
    // The positions the voices playing this variant have reached.
    g.setColour(colour(ColorMap::generic_content_high));
    for (const auto p : playheads)
    {
        // The right edge is excluded: a line at area.getRight() would already lie outside the
        // area.
        const int x = view.sampleToPixel(p, false, v, L);
        if (x >= area.getX() && x < area.getRight())
            g.fillRect(x, area.getY(), 1, area.getHeight());
    }
}

void SampleWaveform::addPlayhead(std::int64_t position)
{
    // insert tells whether the position is new, so several voices at one position give one line
    // and one repaint.
    if (playheads.insert(position).second)
        repaint();
}

void SampleWaveform::clearPlayheads()
{
    if (playheads.empty())
        return;
    playheads.clear();
    repaint();
}
} // namespace klvn::ui::app::edit_screen
