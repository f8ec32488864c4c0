#include "nxa/jucegui/components/VUMeter.h"

#include <cmath>

namespace nxa::jucegui::components
{
float VUMeter::barFraction(float level)
{
    const float v = std::isfinite(level) ? level : 0.f;
    return std::clamp(std::cbrt(std::max(v, 0.f) / 2.f), 0.f, 1.f);
}

void VUMeter::paint(juce::Graphics& g)
{
    const auto gutter = colour("vu_gutter");
    const auto gradStart = colour("vu_gradstart");
    const auto gradEnd = colour("vu_gradend");
    const auto overload = colour("vu_overload");
    const int W = getWidth(), H = getHeight();

    if (direction == HORIZONTAL)
    {
        const float mark = markFor(W);
        const int h = H / 2;
        const juce::Rectangle<int> tracks[2] = {{0, 2, std::max(W, 0), std::max(h - 4, 0)},
                                                {0, h + 2, std::max(W, 0), std::max(H - h - 4, 0)}};
        const float lit[2] = {barFraction(L) * static_cast<float>(W),
                              barFraction(R) * static_cast<float>(W)};
        g.setColour(gutter);
        for (const auto& t : tracks)
            g.fillRect(t);
        g.setGradientFill(juce::ColourGradient::horizontal(gradStart, 0.f, gradEnd, mark));
        for (int i = 0; i < 2; ++i)
            g.fillRect(0, tracks[i].getY(), std::max(static_cast<int>(lit[i]), 0),
                       tracks[i].getHeight());
        g.setColour(overload);
        for (int i = 0; i < 2; ++i)
            if (lit[i] > mark)
                g.fillRect(static_cast<int>(mark), tracks[i].getY(),
                           std::max(static_cast<int>(lit[i]) - static_cast<int>(mark), 0),
                           tracks[i].getHeight());
        g.setColour(gutter);
        for (int i = 0; i < 2; ++i)
        {
            for (int x = 0; static_cast<float>(x) < lit[i]; x += 3)
                g.drawVerticalLine(x, static_cast<float>(tracks[i].getY()),
                                   static_cast<float>(tracks[i].getBottom()));
            g.drawRect(tracks[i], 1);
        }
        return;
    }

    const float fw = static_cast<float>(W), fh = static_cast<float>(H);
    const float mark = markFor(H);
    const juce::Rectangle<float> columns[2] = {{0.f, 0.f, std::max(fw * 0.5f, 0.f), fh},
                                               {fw * 0.5f, 0.f, std::max(fw - fw * 0.5f, 0.f), fh}};
    const float lit[2] = {barFraction(L) * fh, barFraction(R) * fh};
    g.setColour(gutter);
    for (const auto& c : columns)
        g.fillRect(c);
    g.setGradientFill(juce::ColourGradient::vertical(gradEnd, fh - mark, gradStart, fh));
    for (int i = 0; i < 2; ++i)
    {
        const float t = fh - lit[i];
        g.fillRect(columns[i].withTop(t).withHeight(std::max(fh - t, 0.f)));
    }
    g.setColour(overload);
    for (int i = 0; i < 2; ++i)
        if (lit[i] > mark)
        {
            const float t = fh - lit[i];
            g.fillRect(columns[i].withTop(t).withHeight(std::max(fh - t, 0.f)));
        }
    g.setColour(gutter);
    for (int i = 0; i < 2; ++i)
    {
        const float t = fh - lit[i];
        for (float y = fh - 2.f; y > t + 1.f; y -= 3.f)
            g.drawHorizontalLine(static_cast<int>(y), columns[i].getX(), columns[i].getRight());
    }
    g.drawRect(getLocalBounds(), 1);
    g.drawVerticalLine(static_cast<int>(fw * 0.5f), 0.f, fh);
}
} // namespace nxa::jucegui::components
