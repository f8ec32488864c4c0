/*
 * Draws centred text with a horizontal rule on either side, the rule positions being worked out
 * from the measured text width at each paint.
 */
#include "nxa/jucegui/components/RuledLabel.h"

#include <cmath>

namespace nxa::jucegui::components
{
RuledLabel::RuledLabel(int g) : style::ComponentStyleConsumer("label"), gap(g) {}

void RuledLabel::setText(const std::string& t)
{
    text = t;
    setTitle(juce::String::fromUTF8(t.c_str()));
    repaint();
}

// Works from its arguments alone. Text 60 wide in a width of 200 with gap 4 gives rules from 0 to
// 66 and from 134 to 200. A side with no room left gets no rule, so the result can be empty.
std::vector<juce::Line<int>> RuledLabel::rulesFor(int textWidth, int width, int height, int gap)
{
    std::vector<juce::Line<int>> rules;
    const int y = height / 2;
    const int leftEnd = (width - textWidth) / 2 - gap;
    const int rightStart = (textWidth + width) / 2 + gap;
    if (leftEnd > 0)
        rules.emplace_back(0, y, leftEnd, y);
    if (width - rightStart > 0)
        rules.emplace_back(rightStart, y, width, y);
    return rules;
}

void RuledLabel::paint(juce::Graphics& g)
{
    const auto f = font("labelfont");
    const auto label = juce::String::fromUTF8(text.c_str());
    auto ink = colour("labelcolor");
    // Only the text dims when disabled; the rules keep their full colour.
    if (!isEnabled())
        ink = ink.withMultipliedAlpha(0.5f);
    g.setColour(ink);
    g.setFont(f);
    g.drawText(label, getLocalBounds(), juce::Justification::centred, true);
    const auto tw = static_cast<int>(std::ceil(f.getStringWidthFloat(label)));
    g.setColour(colour("brightoutline"));
    for (const auto& r : rulesFor(tw, getWidth(), getHeight(), gap))
        g.drawHorizontalLine(r.getStartY(), static_cast<float>(r.getStartX()),
                             static_cast<float>(r.getEndX()));
}
} // namespace nxa::jucegui::components
