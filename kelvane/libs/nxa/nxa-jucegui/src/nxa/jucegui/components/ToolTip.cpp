#include "nxa/jucegui/components/ToolTip.h"

#include <cmath>

namespace nxa::jucegui::components
{
namespace
{
juce::String tipText(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}

/// The width of the text laid out on one line, whitespace included.
float textWidth(const juce::Font& f, const std::string& s)
{
    juce::GlyphArrangement ga;
    ga.addLineOfText(f, tipText(s), 0.f, 0.f);
    return ga.getBoundingBox(0, -1, true).getWidth();
}
} // namespace

ToolTip::ToolTip() : style::ComponentStyleConsumer("tooltip")
{
    setSize(100, 100);
}

juce::Colour ToolTip::tooltipColour(const std::string& property)
{
    return style::toJuceColour(style()->getColour("tooltip", property));
}

juce::Font ToolTip::tooltipFont(const std::string& property)
{
    return style::toJuceFont(style()->getFont("tooltip", property));
}

void ToolTip::setTooltipTitleAndData(const std::string& title, const std::vector<Row>& rows)
{
    tooltipTitle = title;
    tooltipData = rows;
    resetSizeFromData();
    repaint();
}

int ToolTip::getRowHeight(int row)
{
    if (!style() || row < 0 || row >= static_cast<int>(tooltipData.size()))
        return 0;
    const auto& r = tooltipData[static_cast<std::size_t>(row)];
    const auto data = tooltipFont("datafont").getHeight();
    const auto label = tooltipFont("labelfont").getHeight();
    if (r.leftIsMonospace && r.centerIsMonospace && r.rightIsMonospace)
        return static_cast<int>(data);
    if (!r.leftIsMonospace && !r.centerIsMonospace && !r.rightIsMonospace)
        return static_cast<int>(label);
    return static_cast<int>(std::max(data, label));
}

int ToolTip::getRowWidth(int row)
{
    if (!style() || row < 0 || row >= static_cast<int>(tooltipData.size()))
        return 0;
    const auto& r = tooltipData[static_cast<std::size_t>(row)];
    const auto data = tooltipFont("datafont");
    const auto label = tooltipFont("labelfont");
    auto width = [&](const std::string& s, bool mono) { return textWidth(mono ? data : label, s); };
    if (!r.hasGlyph && r.centerAlignText.empty() && r.rightAlignText.empty())
    {
        const auto w = width(r.leftAlignText, r.leftIsMonospace);
        return static_cast<int>(r.leftIsMonospace ? w : std::ceil(w));
    }
    float w = r.hasGlyph ? static_cast<float>(glyphWidth) : 0.f;
    w += std::max(4.f, width(r.leftAlignText, r.leftIsMonospace));
    if (!r.centerAlignText.empty())
        w += std::max(4.f, width(r.centerAlignText, r.centerIsMonospace)) + 4.f;
    if (!r.rightAlignText.empty())
        w += std::max(4.f, width(r.rightAlignText, r.rightIsMonospace)) + 4.f;
    return static_cast<int>(w + 4.f);
}

void ToolTip::resetSizeFromData()
{
    if (!style())
        return;
    const auto label = tooltipFont("labelfont");
    const float titleHeight = label.getHeight();
    float content = std::max(60.f, textWidth(label, tooltipTitle));
    float rows = 0.f;
    for (int i = 0; i < static_cast<int>(tooltipData.size()); ++i)
    {
        content = std::max(content, static_cast<float>(getRowWidth(i)));
        rows += static_cast<float>(getRowHeight(i) + 2);
    }
    const auto width = std::ceil(content / 20.f) * 20.f + 15.f;
    const auto height = titleHeight + 2.f + 10.f + rows + 2.f;
    setSize(static_cast<int>(width), static_cast<int>(height));
}

void ToolTip::paint(juce::Graphics& g)
{
    if (!style())
        return;
    const int w = getWidth();
    const auto ink = tooltipColour("labelcolor");
    g.fillAll(tooltipColour("background"));
    g.setColour(tooltipColour("brightoutline"));
    g.drawRect(getLocalBounds(), 1);

    const auto label = tooltipFont("labelfont");
    const float h = label.getHeight();
    g.setColour(tooltipColour("outline"));
    g.drawLine(3.f, h + 8.f, static_cast<float>(w - 3), h + 8.f, 1.f);
    g.setColour(ink);
    g.setFont(label);
    g.drawText(tipText(tooltipTitle), juce::Rectangle<int>(5, 5, w - 10, static_cast<int>(h + 2.f)),
               titleJustification, true);

    const auto data = tooltipFont("datafont");
    g.setFont(data);
    int top = static_cast<int>(5.f + data.getHeight() + 4.f);
    for (int i = 0; i < static_cast<int>(tooltipData.size()); ++i)
    {
        const auto& r = tooltipData[static_cast<std::size_t>(i)];
        const int rowHeight = getRowHeight(i);
        const int drawHeight = std::max(rowHeight, 0);
        juce::Rectangle<int> text(5, top, w - 10, drawHeight);
        if (r.hasGlyph)
        {
            GlyphPainter::paintGlyph(g, {5, top, glyphWidth, drawHeight},
                                     static_cast<GlyphPainter::GlyphType>(r.glyph), ink);
            text = {25, top, std::max(0, w - 30), drawHeight};
        }
        auto draw = [&](const std::string& s, bool mono, juce::Justification j)
        {
            g.setFont(mono ? data : label);
            g.drawText(tipText(s), text, j, true);
        };
        draw(r.leftAlignText, r.leftIsMonospace, juce::Justification::centredLeft);
        draw(r.centerAlignText, r.centerIsMonospace, juce::Justification::centred);
        draw(r.rightAlignText, r.rightIsMonospace, juce::Justification::centredRight);
        top += rowHeight + 2;
    }
}
} // namespace nxa::jucegui::components
