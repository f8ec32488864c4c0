#include "nxa/jucegui/components/ToggleButton.h"

#include "nxa/jucegui/components/TextPushButton.h"

namespace nxa::jucegui::components
{
std::string ToggleButton::explanation() const
{
    if (!tooltip.empty())
        return tooltip;
    if (drawMode != GLYPH && drawMode != GLYPH_WITH_BODY && drawMode != DUAL_GLYPH)
        return {};
    return getTitle().isNotEmpty() ? getTitle().toStdString() : GlyphPainter::glyphName(onGlyph);
}

void ToggleButton::paintOnFace(juce::Graphics& g)
{
    const auto b =
        juce::Rectangle<int>(1, 1, std::max(getWidth() - 2, 0), std::max(getHeight() - 2, 0))
            .toFloat();
    g.setColour(colour(isHovered ? "fill.hover" : "fill"));
    g.fillRoundedRectangle(b, 1.f);
    g.setColour(colour("value").withAlpha(isEnabled() ? 1.f : 0.5f));
    g.drawRoundedRectangle(b, 1.f, 1.f);
}

void ToggleButton::paint(juce::Graphics& g)
{
    bool on = source && source->getValue() != 0;
    const bool hovered = isHovered;
    if (drawMode < FILLED && drawBody)
    {
        if (on && drawMode != VALUE_TEXT)
            paintOnFace(g);
        else
        {
            paintButtonBody(g, *this, *this, isPressed, isHovered);
            on = false;
        }
    }
    if (drawMode == FILLED)
    {
        const auto fill = on ? colour(hovered ? "labelcolor.hover" : "labelcolor")
                             : colour(hovered ? "background_hover" : "background");
        const auto r =
            juce::Rectangle<int>(2, 2, std::max(getWidth() - 4, 0), std::max(getHeight() - 4, 0))
                .toFloat();
        g.setColour(fill);
        g.fillRoundedRectangle(r, 1.f);
        g.setColour(colour("brightoutline"));
        g.drawRoundedRectangle(r, 1.f, 1.f);
    }
    juce::Colour text;
    if (isEnabled())
        text = on ? colour(hovered ? "value.hover" : "value")
                  : colour(hovered ? "labelcolor.hover" : "labelcolor");
    else
        text = colour("labelcolor").withAlpha(0.5f);

    switch (drawMode)
    {
    case LABELED:
    case VALUE_TEXT:
        g.setFont(font("labelfont"));
        g.setColour(text);
        drawFittedLabel(g,
                        drawMode == LABELED ? label
                        : source            ? source->getValueAsString()
                                            : std::string("ERROR"),
                        getLocalBounds());
        break;
    case GLYPH_WITH_BODY:
        if (on)
            paintOnFace(g);
        else
            paintButtonBody(g, *this, *this, isPressed, isHovered);
        [[fallthrough]];
    case GLYPH:
    {
        const auto c = on ? colour(hovered ? "value.hover" : "value")
                          : colour(hovered ? "labelcolor.hover" : "labelcolor");
        auto glyph = onGlyph;
        if (!on && onGlyph == GlyphPainter::SMALL_POWER_LIGHT)
            glyph = hovered ? GlyphPainter::SMALL_POWER_LIGHT : GlyphPainter::SMALL_POWER_LIGHT_OFF;
        GlyphPainter::paintGlyph(g, getLocalBounds(), glyph, c);
        break;
    }
    case DUAL_GLYPH:
        GlyphPainter::paintGlyph(g, getLocalBounds(), on ? onGlyph : offGlyph,
                                 colour(hovered ? "value.hover" : "value"));
        break;
    default:
        break;
    }
}

void ToggleButton::mouseDown(const juce::MouseEvent& e)
{
    if (popupOnRightClick && e.mods.isPopupMenu())
    {
        showPopup(e.mods);
        return;
    }
    onBeginEdit();
}

void ToggleButton::mouseUp(const juce::MouseEvent& e)
{
    if (popupOnRightClick && e.mods.isPopupMenu())
        return;
    if (source)
    {
        source->setValueFromGUI(source->getValue() == 0 ? 1 : 0);
        notifyAccessibilityValueChanged();
    }
    onEndEdit();
    repaint();
}

bool ToggleButton::keyPressed(const juce::KeyPress& key)
{
    if (!source || !keyboardEditsEnabled())
        return false;
    const int code = key.getKeyCode();
    const bool shift = key.getModifiers().isShiftDown();
    if (accessibility::isPopupKey(key))
    {
        showPopup(juce::ModifierKeys());
        return true;
    }
    int v;
    if (code == juce::KeyPress::downKey || code == juce::KeyPress::endKey)
        v = source->getMin();
    else if (code == juce::KeyPress::upKey || code == juce::KeyPress::homeKey)
        v = source->getMax();
    else if (code == juce::KeyPress::deleteKey)
        v = source->getDefaultValue();
    else if (code == juce::KeyPress::returnKey && !shift)
        v = source->getValue() == 0 ? 1 : 0;
    else
        return false;
    setValueFromUser(v);
    return true;
}

std::string subordinateDiscrete::getLabel() const
{
    return parent->valueToString(parent->getMin() + index);
}

int subordinateDiscrete::getValue() const
{
    return parent->getValue() == parent->getMin() + index ? 1 : 0;
}

void subordinateDiscrete::setValueFromGUI(const int& v)
{
    if (v != 0)
        parent->setValueFromGUI(parent->getMin() + index);
}

ToggleButtonRadioGroup::~ToggleButtonRadioGroup()
{
    if (data && !data->isBeingDestroyed)
        data->removeGUIDataListener(this);
    for (auto& b : buttons)
        b->attachDataSource(nullptr);
}

void ToggleButtonRadioGroup::setSource(data::Discrete* s)
{
    data::switchDataSource(data, s, this);
    dataChanged();
    repaint();
}

void ToggleButtonRadioGroup::dropButtons()
{
    for (auto& b : buttons)
    {
        removeChildComponent(b.get());
        b->attachDataSource(nullptr);
    }
    buttons.clear();
    sources.clear();
}

void ToggleButtonRadioGroup::dataChanged()
{
    const int count = data ? std::max(data->getMax() - data->getMin() + 1, 0) : 0;
    if (data && static_cast<int>(buttons.size()) == count)
    {
        for (auto& b : buttons)
            b->dataChanged();
        return;
    }
    dropButtons();
    if (!data)
        return;
    for (int n = 0; n < count; ++n)
    {
        auto b = std::make_unique<ToggleButton>();
        b->label = data->valueToString(data->getMin() + n);
        b->setTitle(juce::String::fromUTF8(b->label.c_str()));
        b->forwardWheelToParent = true;
        addAndMakeVisible(*b);
        auto s = std::make_unique<subordinateDiscrete>(data, n);
        b->attachDataSource(s.get());
        buttons.push_back(std::move(b));
        sources.push_back(std::move(s));
    }
    if (isShowing())
        resized();
}

void ToggleButtonRadioGroup::sourceVanished(data::Discrete* s)
{
    if (s != data)
        return;
    if (!s->isBeingDestroyed)
        s->removeGUIDataListener(this);
    data = nullptr;
    dropButtons();
    repaint();
}

void ToggleButtonRadioGroup::resized()
{
    const auto k = static_cast<int>(buttons.size());
    if (k == 0)
        return;
    const double width = (getWidth() - 2.0 * k + 2.0) / k;
    const int w = std::max(static_cast<int>(width), 0);
    const int advance = static_cast<int>(width + 2.0);
    for (int i = 0; i < k; ++i)
        buttons[static_cast<std::size_t>(i)]->setBounds(i * advance, 0, w, getHeight());
}

void ToggleButtonRadioGroup::mouseWheelMove(const juce::MouseEvent&,
                                            const juce::MouseWheelDetails& w)
{
    if (!data)
        return;
    const int steps = -wheelAccumulator.jogFor(w.deltaY, w.isReversed);
    if (steps == 0)
        return;
    const int now = data->getValue();
    const int next =
        std::clamp(now - steps, data->getMin(), std::max(data->getMin(), data->getMax()));
    if (next != now)
        data->setValueFromGUI(next);
}
} // namespace nxa::jucegui::components
