/*
 * Draws equaliser response curves and turns mouse gestures on the band handles into parameter
 * edits. A rebuild fills `curves` from the effect, and finishRebuild then places the handles, so
 * paint only has to draw. Hovering marks handles, a press picks one, dragging writes through the
 * pane's float attachments and the release closes the gesture. Band k, counted from 0, owns three
 * consecutive parameters: 3k is its gain, 3k + 1 its frequency and 3k + 2 its bandwidth. Begin and
 * end calls to the pane must pair up, which `gestureOpen` and `wheelBand` keep track of.
 */
#include "edit-screen-ui/EqDisplay.h"

#include <cmath>
#include <cstdlib>

#include "editor-services/EditorLook.h"
#include "edit-screen-ui/ProcessorPane.h"
#include "theme/ColorMap.h"

namespace klvn::ui::app::edit_screen
{
using klvn::ui::theme::ColorMap;

void EqDisplayBase::BandSelect::setValueFromGUI(const int& v)
{
    value = v;
    if (onBandChanged)
        onBandChanged(v);
}

void EqDisplayBase::BandSelect::setValueAsString(const std::string& s)
{
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    // An unmoved `end` means that no number was read. The words "nan" and "inf" do parse, so they
    // need the second test.
    if (end == s.c_str() || !std::isfinite(d))
        return;
    const double band = std::trunc(d - 1.0);
    // Tested before the cast, because converting a double outside the range of int is undefined
    // behaviour.
    if (band < -1e9 || band > 1e9)
        return;
    setValueFromGUI(static_cast<int>(band));
}

namespace
{
juce::Colour colour(const ProcessorPane* pane, std::uint32_t id, float alpha = 1.f)
{
    if (pane && pane->editor)
        return pane->editor->look->themeColor(id, alpha);
    return juce::Colours::grey.withAlpha(alpha);
}

juce::Path curvePath(const Curve& c, int h, float zeroLine)
{
    juce::Path p;
    for (std::size_t i = 0; i < c.size(); ++i)
    {
        const float y = curveY(c[i].magnitude, h, zeroLine);
        if (i == 0)
            p.startNewSubPath(c[i].x, y);
        else
            p.lineTo(c[i].x, y);
    }
    return p;
}
} // namespace

void EqDisplayBase::paint(juce::Graphics& g)
{
    // Curves are rebuilt on demand: clearing `curvesValid` and repainting is enough to have them
    // computed again before they are drawn.
    if (!curvesValid)
        rebuildCurves();
    const auto b = getLocalBounds();
    const int w = b.getWidth(), h = b.getHeight();
    g.setColour(colour(pane, ColorMap::bg_1));
    g.fillRect(b);
    g.setColour(colour(pane, ColorMap::panel_outline_2));
    g.drawRect(b, 1);
    const float y0 = static_cast<float>(h) * zeroLineFraction;
    g.setColour(colour(pane, ColorMap::accent_2b));
    g.drawLine(0.f, y0, static_cast<float>(w), y0, 1.f);
    // Starts at 1 because curve 0 is the total, which is stroked afterwards so that it lies on top
    // of the bands.
    for (std::size_t k = 1; k < curves.size(); ++k)
    {
        if (curves[k].empty())
            continue;
        g.setColour(colour(pane, ColorMap::accent_1b, 0.7f));
        g.strokePath(curvePath(curves[k], h, zeroLineFraction), juce::PathStrokeType(1.f));
    }
    if (!curves.empty() && !curves[0].empty())
    {
        g.setColour(colour(pane, ColorMap::accent_1a));
        g.strokePath(curvePath(curves[0], h, zeroLineFraction), juce::PathStrokeType(3.f));
    }
    if (!drawHandles)
        return;
    for (std::size_t k = 0; k < handles.size(); ++k)
    {
        const auto& r = handles[k];
        const juce::Rectangle<float> grown(r.x - 5.f, r.y - 5.f, std::max(0.f, r.w + 10.f),
                                           std::max(0.f, r.h + 10.f));
        g.setColour(colour(pane, ColorMap::accent_1a));
        g.fillEllipse(grown);
        g.setColour(colour(pane, ColorMap::accent_2b));
        g.drawText(juce::String(static_cast<int>(k) + 1), grown, juce::Justification::centred,
                   false);
        if (handleHovered[k])
        {
            g.setColour(colour(pane, ColorMap::generic_content_high));
            g.drawEllipse(grown, 1.f);
        }
    }
}

void EqDisplayBase::finishRebuild()
{
    handles.assign(static_cast<std::size_t>(bandCount), {});
    // Unlike the handles, the hover flags of existing bands are kept. A rebuild under a resting
    // pointer therefore leaves the band hovered, and editBandwidth can still find it without a
    // mouse move.
    handleHovered.resize(static_cast<std::size_t>(bandCount), false);
    for (int k = 0; k < bandCount; ++k)
        handles[static_cast<std::size_t>(k)] =
            handleRect(pane->processorView, k, getWidth(), getHeight());
    curvesValid = true;
    repaint();
}

void EqDisplayBase::hoverAt(juce::Point<float> p)
{
    bool changed = false;
    for (std::size_t k = 0; k < handles.size(); ++k)
    {
        const bool on = handleHit(handles[k], p.x, p.y);
        changed = changed || on != handleHovered[k];
        handleHovered[k] = on;
    }
    if (wheelBand >= 0 && (static_cast<std::size_t>(wheelBand) >= handleHovered.size() ||
                           !handleHovered[static_cast<std::size_t>(wheelBand)]))
        endWheelBurst();
    if (changed)
        repaint();
}

void EqDisplayBase::pressAt(juce::Point<float> p, bool select)
{
    // A wheel gesture still open is closed first, so that the drag gets its own begin and end
    // pair.
    endWheelBurst();
    draggedHandle = -1;
    for (std::size_t k = 0; k < handles.size(); ++k)
        if (handleHit(handles[k], p.x, p.y))
        {
            draggedHandle = static_cast<int>(k);
            break;
        }
    if (draggedHandle < 0)
        return;
    if (!gestureOpen)
    {
        gestureOpen = true;
        // The gesture opens on the frequency parameter, index 4 for handle 1, but also covers the
        // gain at index 3, which dragTo writes too.
        pane->beginDisplayGesture(3 * draggedHandle + 1);
    }
    if (select && bandSelect && bandSelect->getValue() != draggedHandle)
    {
        bandSelect->setValueFromGUI(draggedHandle);
        pane->repaint();
    }
}

void EqDisplayBase::dragTo(juce::Point<float> p)
{
    if (draggedHandle < 0)
        return;
    const auto target = handleTargetAt(p.x, p.y, getWidth(), getHeight());
    if (!target)
        return;
    // A value outside its parameter's range is dropped, not clamped: the other one still moves.
    auto setIfInRange = [this](int index, float v)
    {
        if (index < 0 || index >= maxProcessorFloatParams)
            return;
        auto& att = pane->floatAttachments[static_cast<std::size_t>(index)];
        if (att && att->getMin() <= v && v <= att->getMax())
            att->setValueFromGUI(v);
    };
    setIfInRange(3 * draggedHandle + 1, target->semitones);
    setIfInRange(3 * draggedHandle, target->gainDb);
    repaint();
}

void EqDisplayBase::release()
{
    if (!gestureOpen)
        return;
    // Cleared before the call, since ending the gesture lets the pane's held rebuilds go ahead. No
    // member is touched after it.
    gestureOpen = false;
    pane->endDisplayGesture();
}

void EqDisplayBase::editBandwidth(const std::function<float(float)>& next)
{
    int band = -1;
    for (std::size_t k = 0; k < handleHovered.size(); ++k)
        if (handleHovered[k])
        {
            band = static_cast<int>(k);
            break;
        }
    if (band < 0)
        return;
    if (bandSelect && bandSelect->getValue() != band)
        bandSelect->setValueFromGUI(band);
    const int index = 3 * band + 2;
    if (index >= maxProcessorFloatParams)
        return;
    // The pane, and with it this display, may be rebuilt once the value is sent: keep the pane.
    auto* owner = pane;
    auto& att = owner->floatAttachments[static_cast<std::size_t>(index)];
    if (!att)
        return;
    const float v = next(att->getValue());
    if (att->getMin() <= v && v <= att->getMax())
    {
        // While the gesture is open the pane holds its rebuilds, so this display stays.
        if (wheelBand != band)
        {
            // Closes a burst on another band before opening this one. Going from band 0 to band 2
            // ends the first gesture, then begins one on index 3 * 2 + 2 = 8.
            endWheelBurst();
            owner->beginDisplayGesture(index);
            wheelBand = band;
        }
        att->setValueFromGUI(v);
    }
    owner->repaint();
}

void EqDisplayBase::endWheelBurst()
{
    if (wheelBand < 0)
        return;
    wheelBand = -1;
    pane->endDisplayGesture();
}

template <typename Fx, int N>
EqDisplaySupport<Fx, N>::EqDisplaySupport(ProcessorPane& p) : EqDisplayBase(p)
{
    curves.assign(N + 1, {});
    bandCount = N;
    fx.storage = &p.processorView;
    if constexpr (std::is_same_v<Fx, MorphEqFx>)
        morph = std::make_unique<MorphEqCurves>(&p.processorView);
    // Comes last because it needs `bandCount`, `fx.storage` and, for the morph equaliser, a
    // non-null `morph`. The component has no bounds yet, so this pass works with width 0;
    // EqNBandDisplay rebuilds in resized() once there is a real width.
    rebuildCurves();
}

template <typename Fx, int N> void EqDisplaySupport<Fx, N>::rebuildCurves()
{
    const int w = getWidth();
    curves.resize(N + 1);
    if constexpr (std::is_same_v<Fx, ParametricEqFx>)
    {
        std::array<Curve, 4> c;
        parametricCurves(fx, w, c);
        for (std::size_t k = 0; k < c.size(); ++k)
            curves[k] = std::move(c[k]);
        if (prepareBandCurve)
            for (int k = 0; k < N; ++k)
                prepareBandCurve(fx, k);
    }
    else if constexpr (std::is_same_v<Fx, GraphicEqFx>)
    {
        graphicCurve(fx, w, curves[0]);
    }
    else
    {
        std::array<Curve, 3> c;
        morph->compute(fx, w, c,
                       [this](int k)
                       {
                           if (prepareBandCurve)
                               prepareBandCurve(fx, k);
                       });
        for (std::size_t k = 0; k < c.size(); ++k)
            curves[k] = std::move(c[k]);
    }
    finishRebuild();
}

// The member templates are defined in this file, so each effect and band count in use needs a line
// here and a matching extern declaration in the header.
template class EqDisplaySupport<ParametricEqFx, 3>;
template class EqDisplaySupport<GraphicEqFx, 0>;
template class EqDisplaySupport<MorphEqFx, 2>;
} // namespace klvn::ui::app::edit_screen
