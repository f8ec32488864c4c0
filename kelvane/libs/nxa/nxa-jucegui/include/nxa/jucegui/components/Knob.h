/*
 * nxa::jucegui::components::Knob and DiscreteKnob: the rotary controls (style class "knob") over
 * the continuous and discrete editor bases. The knob is the square at the top of the component;
 * a value's fraction f points at (2f - 1) * 0.8 pi clockwise from straight up. A gutter arc, a
 * value arc from `arcStart`, a handle tick and, when the sheet's "knobbase.color" is visible, a
 * body with a pointer. Without a source a knob paints red.
 *
 * A discrete knob steps by whole values while dragged: 150 pixels cover the range.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <optional>

#include "nxa/jucegui/components/ContinuousParamEditor.h"
#include "nxa/jucegui/components/DiscreteParamEditor.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
/// The gutter width of a knob `w` pixels wide: 5, or 3 under 21 pixels.
inline int knobGutterWidth(int w)
{
    return w < 21 ? 3 : 5;
}
/// The angle of a fraction of the range, clockwise from straight up.
inline float knobAngle(float f)
{
    return (2.f * f - 1.f) * 0.8f * 3.14159265358979f;
}
/// Half the gap of a split gutter, in fractions; none under 3 pixels.
float knobGapHalfWidth(int w);

template <typename T> struct KnobFor : public T, public style::ComponentStyleConsumer
{
    template <typename... Args>
    explicit KnobFor(Args&&... args)
        : T(std::forward<Args>(args)...), style::ComponentStyleConsumer("knob")
    {
    }
    int arcStart{0};
};

struct KnobGeometry
{
    float value01{0.f};
    float arcStartFraction{0.f};
    bool bipolar{false};
    bool hovered{false};
    /// The modulation parts of a modulatable source: the indicator (1 selected, 2 other, else
    /// none) and, while the depth is edited, the depth and whether it is bipolar.
    int modulationDisplay{0};
    std::optional<float> modulationDepth;
    bool modulationBipolar{false};
};

/// The arcs, body and pointer of a knob `w` pixels wide, painted by both knob kinds.
void paintKnobBody(juce::Graphics& g, juce::Component& c, style::ComponentStyleConsumer& s,
                   int arcStart, const KnobGeometry& k);

struct Knob : public KnobFor<ContinuousParamEditor>
{
    Knob() : KnobFor<ContinuousParamEditor>(ContinuousParamEditor::VERTICAL) {}
    void paint(juce::Graphics& g) override;
    bool drawLabel{false};
};

struct DiscreteKnob : public KnobFor<DiscreteParamEditor>
{
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void showPopup(const juce::ModifierKeys& m) override;

    bool isDraggingValue{false};
    float lastDragY{0.f};
};
} // namespace nxa::jucegui::components
