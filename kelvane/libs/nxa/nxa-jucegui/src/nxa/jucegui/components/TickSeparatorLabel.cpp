#include "nxa/jucegui/components/TickSeparatorLabel.h"

namespace nxa::jucegui::components
{
TickSeparatorLabel::TickSeparatorLabel(int k) : style::ComponentStyleConsumer("rule-label"), kind(k)
{
    setAccessible(false);
    setInterceptsMouseClicks(false, false);
}

std::vector<juce::Line<float>> TickSeparatorLabel::linesFor(int kind, juce::Rectangle<float> b)
{
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    const float d = kind >= 2 ? 1.f : 0.f;
    const float l = x + d, r = x + w - d, t = y + d, bo = y + h - d;
    switch (kind)
    {
    case 0:
        return {{l, y + h / 2, r, y + h / 2}};
    case 1:
        return {{x + w / 2, t, x + w / 2, bo}};
    case 2:
        return {{l, t, r, t}, {l, t, l, bo}};
    case 3:
        return {{l, t, r, t}, {r, t, r, bo}};
    case 4:
        return {{l, bo, r, bo}, {l, t, l, bo}};
    case 5:
        return {{l, bo, r, bo}, {r, t, r, bo}};
    default:
        return {};
    }
}

void TickSeparatorLabel::paint(juce::Graphics& g)
{
    g.setColour(colour("labelcolor"));
    for (const auto& line : linesFor(kind, getLocalBounds().toFloat()))
        g.drawLine(line, 1.0f);
}
} // namespace nxa::jucegui::components
