/*
 * Paints horizontal, vertical and filled horizontal sliders from a continuous data source. Each
 * paint first asks paintableSource whether there is anything to draw, then layers the gutter, an
 * optional modulation tint, the value bar and the modulation bars, with handles last so that they
 * stay on top. Positions are recomputed from the source's 0 to 1 value each time, so nothing about
 * the value is cached here. Modulation bars need both the editing flag and a modulatable source.
 */
#include "nxa/jucegui/components/Sliders.h"

namespace nxa::jucegui::components
{
namespace
{
// Moves the origin by the full inset even when the size bottoms out at 0: a width of 10 with dx 7
// becomes an empty rectangle 7 pixels further right.
juce::Rectangle<int> reducedBy(juce::Rectangle<int> r, int dx, int dy)
{
    return {r.getX() + dx, r.getY() + dy, std::max(r.getWidth() - 2 * dx, 0),
            std::max(r.getHeight() - 2 * dy, 0)};
}

void paintNoSource(juce::Graphics& g, juce::Component& c, bool withText)
{
    g.fillAll(juce::Colour(0xFFFF0000));
    if (!withText)
        return;
    g.setColour(juce::Colours::white);
    g.drawText("NoSource", c.getLocalBounds(), juce::Justification::centred, true);
}

/// The source to paint, or none when the slider has drawn all it shows: red without a source,
/// nothing for a source that blocks mouse edits.
data::Continuous* paintableSource(ContinuousParamEditor& e, juce::Graphics& g, bool withText)
{
    auto* s = e.continuous();
    if (!s)
        paintNoSource(g, e, withText);
    return s && !s->blocksMouseEdits() ? s : nullptr;
}

juce::Colour hoverable(style::ComponentStyleConsumer& s, const std::string& property, bool hovered)
{
    return s.colour(hovered ? property + ".hover" : property);
}

// Null means no tint, which is the result for display values other than 1 and 2.
const char* modulationFill(int display)
{
    return display == 1 ? "modulated_by_selected" : display == 2 ? "modulated_by_other" : nullptr;
}

/// A bar between two positions along an axis (whichever comes first) over the cross span.
juce::Rectangle<float> barBetween(float a, float b, float crossStart, float crossSize,
                                  bool horizontal)
{
    const float lo = std::min(a, b), len = std::max(std::max(a, b) - lo, 0.f);
    return horizontal ? juce::Rectangle<float>(lo, crossStart, len, crossSize)
                      : juce::Rectangle<float>(crossStart, lo, crossSize, len);
}
} // namespace

// Centres the track vertically, but moves it up when text is shown below. With height 40,
// thickness 6 and handle radius 7, the centred track would start at 17 and is moved to 9, which
// still leaves the handle room above. A track already higher than that stays where it is.
juce::Rectangle<int> HSlider::sliderArea() const
{
    const int iy = (getHeight() - sliderTrackThickness) / 2;
    auto area = reducedBy(getLocalBounds(), sliderHandleRadius + 2, std::max(iy, 0));
    if ((showLabel || showValue) && area.getY() > sliderHandleRadius + 2)
        area.setPosition(area.getX(), sliderHandleRadius + 2);
    return area;
}

void HSlider::paint(juce::Graphics& g)
{
    auto* s = paintableSource(*this, g, true);
    if (!s)
        return;
    if (showLabel || showValue)
    {
        g.setColour(hoverable(*this, "labelcolor", isHovered));
        g.setFont(font("labelfont"));
        const auto text = reducedBy(getLocalBounds(), 2, 1);
        if (showLabel)
            g.drawText(juce::String::fromUTF8(s->getLabel().c_str()), text,
                       juce::Justification::bottomLeft, true);
        if (showValue)
            g.drawText(juce::String::fromUTF8(s->getValueAsString().c_str()), text,
                       juce::Justification::bottomRight, true);
    }
    const auto T = reducedBy(sliderArea(), 1, 1).toFloat();
    const float k = sliderTrackThickness * 0.25f;
    g.setColour(hoverable(*this, "gutter", isHovered));
    g.fillRoundedRectangle(T, k);
    if (const auto* fill = modulationFill(modulationDisplay))
    {
        g.setColour(colour(fill));
        g.fillRoundedRectangle(T.reduced(2.f), k);
    }
    // With the track starting at 10 and 100 wide, a value of 0.75 puts the handle at 85.5. A
    // bipolar source fills between the middle and the handle, 60 to 85.5; otherwise the fill runs
    // from 10 to 85.
    const float v = s->getValue01();
    const float hx = T.getX() + v * T.getWidth() + 0.5f;
    // Comes out as the vertical middle of the track.
    const float hy = T.getY() - 4.f + 0.5f * std::max(0.f, T.getHeight() + 8.f);
    g.setColour(hoverable(*this, "value", isHovered));
    if (s->isBipolar())
        g.fillRoundedRectangle(
            barBetween(hx, T.getX() + 0.5f * T.getWidth(), T.getY(), T.getHeight(), true), k);
    else
        g.fillRoundedRectangle(T.withWidth(v * T.getWidth()), k);

    // m stays null unless modulation is being edited and the source supports it; later steps test
    // m alone.
    auto* m = isEditingMod ? continuousModulatable() : nullptr;
    float A = 0.f;
    if (m)
    {
        const float depth = m->getModulationValuePM1();
        // The depth is signed and added to the value, so the sum is clamped to keep the bar on the
        // track. Value 0.75 with depth 0.5 ends at 1; the bipolar counterpart below ends at 0.25.
        A = std::clamp(v + depth, 0.f, 1.f);
        g.setColour(hoverable(*this, "modulation_value", isHovered));
        g.fillRoundedRectangle(
            barBetween(hx, T.getX() + A * T.getWidth(), T.getY(), T.getHeight(), true), k);
        if (m->isModulationBipolar())
        {
            const float B = std::clamp(v - depth, 0.f, 1.f);
            g.setColour(hoverable(*this, "modulation_opposite_value", isHovered));
            g.fillRoundedRectangle(
                barBetween(hx, T.getX() + B * T.getWidth(), T.getY(), T.getHeight(), true), k);
        }
    }
    const float D = 2.f * sliderHandleRadius;
    const auto handle = juce::Rectangle<float>(D, D).withCentre({hx, hy});
    g.setColour(hoverable(*this, "handle", isHovered));
    g.fillEllipse(handle);
    g.setColour(colour("handle_outline"));
    g.drawEllipse(handle, 1.f);
    if (m)
    {
        const auto mh =
            juce::Rectangle<float>(D, D).withCentre({T.getX() + A * T.getWidth() + 0.5f, hy});
        g.setColour(hoverable(*this, "modulation_handle", isHovered));
        g.fillEllipse(mh);
        g.setColour(colour("handle_outline"));
        g.drawEllipse(mh, 1.f);
    }
}

// The inset at both ends leaves room for the round handle at the extreme values. A slider narrower
// than its track gets no side inset.
juce::Rectangle<int> VSlider::sliderArea() const
{
    return reducedBy(getLocalBounds(), std::max((getWidth() - sliderTrackThickness) / 2, 0),
                     sliderHandleRadius + 2);
}

void VSlider::paint(juce::Graphics& g)
{
    auto* s = paintableSource(*this, g, false);
    if (!s)
        return;
    const auto area = sliderArea();
    g.setColour(hoverable(*this, "gutter", isHovered));
    g.fillRect(reducedBy(area, 2, 2));
    // A disabled slider shows its gutter and nothing else.
    if (!isEnabled())
        return;
    const auto T = reducedBy(area, 1, 1).toFloat();
    if (const auto* fill = modulationFill(modulationDisplay))
    {
        g.setColour(colour(fill));
        g.fillRect(reducedBy(area, 3, 3));
    }
    const float v = s->getValue01();
    // The y axis points down, so the value is inverted: on a track from 10 to 110, 0.75 gives 35
    // and the plain fill covers 35 to 110. The modulation ends below use 1 - A and 1 - B for the
    // same reason.
    const float vy = static_cast<float>(T.getY() + (1.0 - v) * T.getHeight());
    const float cx = T.getX() + T.getWidth() / 2.f;
    g.setColour(hoverable(*this, "value", isHovered));
    if (s->isBipolar())
        g.fillRect(
            barBetween(vy + 0.5f, T.getY() + 0.5f * T.getHeight(), T.getX(), T.getWidth(), false));
    else
        g.fillRect(juce::Rectangle<float>(T.getX(), vy, T.getWidth(), T.getBottom() - vy));
    auto* m = isEditingMod ? continuousModulatable() : nullptr;
    float A = 0.f;
    // One pixel narrower on each side than the value bar, so the value colour stays visible beside
    // the modulation bars.
    const auto across = reducedBy(area, 2, 2).toFloat();
    if (m)
    {
        const float depth = m->getModulationValuePM1();
        A = std::clamp(v + depth, 0.f, 1.f);
        g.setColour(hoverable(*this, "modulation_value", isHovered));
        g.fillRect(barBetween(vy + 0.5f, T.getY() + (1.f - A) * T.getHeight(), across.getX(),
                              across.getWidth(), false));
        if (m->isModulationBipolar())
        {
            const float B = std::clamp(v - depth, 0.f, 1.f);
            g.setColour(hoverable(*this, "modulation_opposite_value", isHovered));
            g.fillRect(barBetween(vy + 0.5f, T.getY() + (1.f - B) * T.getHeight(), across.getX(),
                                  across.getWidth(), false));
        }
    }
    const float D = 2.f * sliderHandleRadius;
    const auto handle = juce::Rectangle<float>(D, D).withCentre({cx, vy + 0.5f});
    g.setColour(hoverable(*this, "handle", isHovered));
    g.fillEllipse(handle);
    g.setColour(colour("handle_outline"));
    g.drawEllipse(handle, 0.5f);
    if (m)
    {
        const auto mh = juce::Rectangle<float>(D, D).withCentre(
            {cx, T.getY() + (1.f - A) * T.getHeight() + 0.5f});
        g.setColour(hoverable(*this, "modulation_handle", isHovered));
        g.fillEllipse(mh);
        g.setColour(colour("handle_outline"));
        g.drawEllipse(mh, 1.f);
    }
}

HSliderFilled::HSliderFilled()
{
    showLabel = false;
    showValue = false;
    repaint();
}

// Fills the whole width apart from a 2 pixel border and draws no label or value text. The position
// is marked by a thin line instead of a round handle.
void HSliderFilled::paint(juce::Graphics& g)
{
    auto* s = paintableSource(*this, g, true);
    if (!s)
        return;
    const auto area = juce::Rectangle<int>(0, verticalInset, getWidth(),
                                           std::max(getHeight() - 2 * verticalInset, 0));
    const auto G = reducedBy(area, 2, 2).toFloat();
    // Hover colours need an enabled slider here; a disabled one keeps the plain gutter and a half
    // transparent value.
    const bool hot = isHovered && isEnabled();
    g.setColour(colour(hot ? "gutter.hover" : "gutter"));
    g.fillRect(G);
    if (const auto* fill = modulationFill(modulationDisplay))
    {
        g.setColour(colour(fill));
        g.fillRect(G.reduced(2.f));
    }
    const float v = s->getValue01();
    // At width 104 the gutter runs from 2 to 102, so a value of 0.5 gives 52.5 and the line covers
    // 51.5 to 53.5.
    const float xv = G.getX() + v * G.getWidth() + 0.5f;
    g.setColour(hot ? colour("value.hover") : colour("value").withAlpha(isEnabled() ? 1.f : 0.5f));
    if (s->isBipolar())
        g.fillRect(barBetween(xv, G.getX() + 0.5f * G.getWidth(), G.getY(), G.getHeight(), true));
    else
        g.fillRect(G.withWidth(v * G.getWidth()));
    // Both bars start at the value position and end at a clamped sum or difference, so neither
    // leaves the gutter.
    if (auto* m = isEditingMod ? continuousModulatable() : nullptr)
    {
        const float depth = m->getModulationValuePM1();
        g.setColour(colour("modulation_value"));
        g.fillRect(barBetween(xv, G.getX() + std::clamp(v + depth, 0.f, 1.f) * G.getWidth(),
                              G.getY(), G.getHeight(), true));
        if (m->isModulationBipolar())
        {
            g.setColour(colour("modulation_opposite_value"));
            g.fillRect(barBetween(xv, G.getX() + std::clamp(v - depth, 0.f, 1.f) * G.getWidth(),
                                  G.getY(), G.getHeight(), true));
        }
    }
    if (isEnabled())
    {
        g.setColour(hoverable(*this, "handle", isHovered));
        g.fillRect(juce::Rectangle<float>(xv - 1.f, G.getY(), 2.f, G.getHeight()));
    }
}
} // namespace nxa::jucegui::components
