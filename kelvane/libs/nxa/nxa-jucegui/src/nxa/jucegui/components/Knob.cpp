/*
 * Paints rotary knobs for continuous and discrete sources and handles the mouse for the discrete
 * one. Both paint methods reduce their source to fractions of its range in a KnobGeometry and hand
 * it to paintKnobBody(), which knows nothing of the source. That function paints back to front:
 * gutter, value arc, modulation, handle mark, body, pointer and modulation dot. A discrete drag
 * runs from mouseDown() through mouseDrag() to mouseUp(), sharing isDraggingValue and lastDragY.
 */
#include "nxa/jucegui/components/Knob.h"

#include <cmath>

#include "nxa/jucegui/components/TextPushButton.h"

namespace nxa::jucegui::components
{
// Half the width of the gap and of the handle mark, as a fraction of the knob's range. It shrinks
// as the knob grows: width 3 gives 0.2, width 60 about 0.0064. Below 3 the argument of asin would
// exceed 1 or divide by zero, hence the early return.
float knobGapHalfWidth(int w)
{
    if (w < 3)
        return 0.f;
    return static_cast<float>(std::asin(3.0 / w) * 0.8 / (2.0 * juce::MathConstants<double>::pi));
}

namespace
{
// Strokes the arc between two range fractions, inside a square of side w. d is the distance from
// the square's edge to the middle of the stroke, and the radius stops at 0 for tiny knobs.
void strokeKnobArc(juce::Graphics& g, float w, float d, float f1, float f2, float width)
{
    juce::Path p;
    const float r = std::max(w - 2.f * d, 0.f) * 0.5f;
    p.addCentredArc(w * 0.5f, w * 0.5f, r, r, 0.f, knobAngle(f1), knobAngle(f2), true);
    g.strokePath(p, juce::PathStrokeType(width));
}

// Picks the fraction the value arc grows from: 1 is the minimum, 2 the maximum, 3 the default
// value. Other settings use the centre for a bipolar source and the minimum otherwise.
float arcStartFor(int arcStart, bool bipolar, float defaultFraction)
{
    switch (arcStart)
    {
    case 1:
        return 0.f;
    case 2:
        return 1.f;
    case 3:
        return defaultFraction;
    default:
        return bipolar ? 0.5f : 0.f;
    }
}
} // namespace

void paintKnobBody(juce::Graphics& g, juce::Component& c, style::ComponentStyleConsumer& s,
                   int arcStart, const KnobGeometry& k)
{
    const int wi = std::max(c.getWidth(), 0);
    const float w = static_cast<float>(wi);
    const int gi = knobGutterWidth(wi);
    const float gw = static_cast<float>(gi);
    const bool enabled = c.isEnabled();
    const float a = enabled ? 1.f : 0.166f;

    // Arcs.
    const float q = knobGapHalfWidth(wi);
    // Half the stroke width plus one pixel, so the gutter's outer edge stays one pixel inside the
    // component.
    const float d = gw * 0.5f + 1.f;
    // The gap at the centre is drawn just for a bipolar source with arcStart 0; an explicit start
    // gets an unbroken gutter.
    const bool split = k.bipolar && arcStart == 0;
    const auto gutter = enabled ? s.colour(k.hovered ? "gutter.hover" : "gutter")
                                : s.colour("gutter").withAlpha(0.5f);
    const float e = enabled ? 1.f : 0.3f;
    g.setColour(gutter);
    if (split)
    {
        strokeKnobArc(g, w, d, 0.f, 0.5f - q, gw);
        strokeKnobArc(g, w, d, 0.5f + q, 1.f, gw);
    }
    else
        strokeKnobArc(g, w, d, 0.f, 1.f, gw);
    const float v = k.value01;
    // Sorting the two ends lets the arc run from low to high whichever side of the start the value
    // lies on.
    const float lo = std::min(k.arcStartFraction, v), hi = std::max(k.arcStartFraction, v);
    g.setColour(s.colour(k.hovered ? "value.hover" : "value").withAlpha(e));
    if (split)
    {
        // The end at the centre stops short of the gap. A value of 0.3 fills 0.3 to 0.5 - q, and
        // 0.8 fills 0.5 + q to 0.8.
        if (lo < 0.5f)
            strokeKnobArc(g, w, d, lo, hi - q, gw);
        else
            strokeKnobArc(g, w, d, lo + q, hi, gw);
    }
    else
        strokeKnobArc(g, w, d, lo, hi, gw);

    if (k.modulationDepth)
    {
        const float m = *k.modulationDepth;
        g.setColour(s.colour("modulation_value"));
        // The reach of the modulation is cut off at the range ends: value 0.8 with depth 0.3 draws
        // 0.8 to 1, and a bipolar one also 0.5 to 0.8. A negative depth works too, since the ends
        // are sorted before drawing.
        const float up = std::clamp(v + m, 0.f, 1.f);
        strokeKnobArc(g, w, d, std::min(v, up), std::max(v, up), 0.7f * gw);
        if (k.modulationBipolar)
        {
            const float down = std::clamp(v - m, 0.f, 1.f);
            strokeKnobArc(g, w, d, std::min(v, down), std::max(v, down), 0.7f * gw);
        }
    }

    if (enabled)
    {
        g.setColour(s.colour("handle"));
        // Drawn after the arcs so that the mark at the current value lies on top of them.
        strokeKnobArc(g, w, d, v - q, v + q, gw);
    }

    // Body and pointer.
    const auto base = s.colour("knobbase.color");
    // A fully transparent base colour turns off both the body and the pointer.
    if (base.getAlpha() != 0)
    {
        const auto cb = base.withAlpha(a);
        const float centre = static_cast<float>(wi / 2);
        const auto circle = juce::Rectangle<float>(gw, gw, std::max(0.f, w - 2.f * gw),
                                                   std::max(0.f, w - 2.f * gw));
        {
            // This inner scope undoes the tilt of the shading before the pointer gets its own
            // rotation; otherwise the two angles would add up.
            juce::Graphics::ScopedSaveState state(g);
            g.addTransform(juce::AffineTransform::rotation(-0.3f, centre, centre));
            // A gutter under 5 pixels means a small knob, which gets a flat disc instead of
            // shading and a rim.
            if (gi < 5)
            {
                g.setColour(cb);
                g.fillEllipse(circle);
            }
            else
            {
                g.setGradientFill(
                    juce::ColourGradient::vertical(cb.brighter(0.2f), 0.f, cb.darker(0.3f), w));
                g.fillEllipse(circle);
                // The inner disc runs dark to light, against the outer one, which makes the 3
                // pixel ring look raised.
                g.setGradientFill(
                    juce::ColourGradient::vertical(cb.darker(0.15f), 0.f, cb.brighter(0.25f), w));
                g.fillEllipse(circle.reduced(3.f));
                g.setColour(cb.darker(0.4f));
                g.drawEllipse(circle, 1.f);
            }
        }
        juce::Graphics::ScopedSaveState state(g);
        g.addTransform(juce::AffineTransform::rotation(knobAngle(v), centre, centre));
        // Laid out pointing straight up from the inner edge of the gutter; the rotation above
        // turns it to the value.
        const auto pointer = juce::Rectangle<float>(w * 0.5f - 1.f, gw, 2.f, wi < 20 ? 3.f : 8.f);
        const auto handle = s.colour("handle");
        if (k.hovered)
        {
            g.setColour(handle.withAlpha(a));
            g.fillRect(pointer);
        }
        else
        {
            g.setColour(handle.withAlpha(0.2f));
            g.fillRect(pointer);
            g.setColour(handle.withAlpha(0.4f));
            g.drawRect(pointer, 0.5f);
        }
    }

    if (k.modulationDisplay == 1 || k.modulationDisplay == 2)
    {
        const int small = wi < 20 ? 1 : 0;
        // The inset sets the dot's size. At width 40, display 1 gives inset 15 and a dot of 10,
        // display 2 gives 12 and 16. Below width 20 the correction brings both to the same inset,
        // for example 5 at width 16.
        const int inset =
            k.modulationDisplay == 1 ? wi / 2 + 2 * small - 5 : wi / 2 + 5 * small - 8;
        const float side = std::max(0.f, w - 2.f * static_cast<float>(inset));
        g.setColour(
            s.colour(k.modulationDisplay == 1 ? "modulated_by_selected" : "modulated_by_other"));
        g.fillEllipse(static_cast<float>(inset), static_cast<float>(inset), side, side);
    }
}

void Knob::paint(juce::Graphics& g)
{
    auto* s = continuous();
    if (!s)
    {
        g.fillAll(juce::Colour(0xFFFF0000));
        return;
    }
    const float span = s->getMax() - s->getMin();
    // The default as a fraction, so -1 to 1 with default 0 gives 0.5. An empty range gives 0
    // instead of dividing by zero.
    const float def = span != 0.f ? (s->getDefaultValue() - s->getMin()) / span : 0.f;
    KnobGeometry k{s->getValue01(), arcStartFor(arcStart, s->isBipolar(), def), s->isBipolar(),
                   isHovered};
    if (auto* m = continuousModulatable())
    {
        k.modulationDisplay = modulationDisplay;
        // The depth stays unset outside modulation editing, and paintKnobBody() then draws no
        // modulation arcs.
        if (isEditingMod)
            k.modulationDepth = m->getModulationValuePM1();
        k.modulationBipolar = m->isModulationBipolar();
    }
    paintKnobBody(g, *this, *this, arcStart, k);
    if (drawLabel)
    {
        g.setColour(colour(isHovered ? "labelcolor.hover" : "labelcolor"));
        g.setFont(font("labelfont"));
        const int w = std::max(getWidth(), 0);
        // The knob fills a square as wide as the component, and the label gets the height left
        // below: 40 by 55 leaves 15 pixels.
        drawFittedLabel(g, s->getLabel(), {0, w, w, std::max(0, getHeight() - w)});
    }
}

void DiscreteKnob::paint(juce::Graphics& g)
{
    if (!source)
    {
        g.fillAll(juce::Colour(0xFFFF0000));
        return;
    }
    const float span = static_cast<float>(source->getMax() - source->getMin());
    const float def =
        span != 0.f ? static_cast<float>(source->getDefaultValue() - source->getMin()) / span : 0.f;
    paintKnobBody(g, *this, *this, arcStart,
                  {source->getValueAsFraction(), arcStartFor(arcStart, source->isBipolar(), def),
                   source->isBipolar(), isHovered});
}

void DiscreteKnob::mouseDown(const juce::MouseEvent& e)
{
    if (!source)
        return;
    if (e.mods.isPopupMenu())
    {
        showPopup(e.mods);
        return;
    }
    // Set for plain presses and not for popup ones, so that drag and release can tell whether an
    // edit was begun.
    isDraggingValue = true;
    lastDragY = e.position.y;
    if (onBeginEdit)
        onBeginEdit();
}

void DiscreteKnob::mouseDrag(const juce::MouseEvent& e)
{
    if (!source || !isDraggingValue)
        return;
    const double dy = e.position.y - lastDragY;
    // A full sweep takes 150 pixels, and moving up raises the value. With a range of 10, 16 pixels
    // up gives about 1.07 and moves one step.
    const double s = (source->getMax() - source->getMin()) * (dy / -150.0);
    // Smaller moves return without touching lastDragY, so slow travel adds up until it exceeds one
    // step.
    if (!(std::fabs(s) > 1.0))
        return;
    const int n = static_cast<int>(std::round(s));
    // The upper bound is raised to the minimum for an inverted range, because std::clamp needs its
    // bounds in order.
    const int next = std::clamp(source->getValue() + n, source->getMin(),
                                std::max(source->getMin(), source->getMax()));
    source->setValueFromGUI(next);
    lastDragY = e.position.y;
    notifyAccessibilityValueChanged();
    repaint();
}

void DiscreteKnob::mouseUp(const juce::MouseEvent&)
{
    // Ends just the edits that mouseDown() began; after a popup press there is nothing to close.
    if (isDraggingValue && onEndEdit)
        onEndEdit();
    isDraggingValue = false;
}

// A custom handler replaces the built-in menu entirely. The fallback uses source, which
// mouseDown() has already checked.
void DiscreteKnob::showPopup(const juce::ModifierKeys& m)
{
    if (onPopupMenu)
    {
        onPopupMenu(m);
        return;
    }
    DiscreteParamMenuBuilder builder;
    builder.source = source;
    builder.showMenu(this);
}
} // namespace nxa::jucegui::components
