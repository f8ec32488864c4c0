#include "nxa/jucegui/components/CompactPlot.h"

#include <algorithm>
#include <cmath>

namespace nxa::jucegui::components
{
CompactPlot::~CompactPlot()
{
    data::switchDataSource<data::CompactPlotSource>(source, nullptr, this);
}

void CompactPlot::setSource(data::CompactPlotSource* s)
{
    data::switchDataSource(source, s, this);
    samples.clear();
    linePath.clear();
    repaint();
}

void CompactPlot::sourceVanished(data::CompactPlotSource* s)
{
    if (s == source)
        data::switchDataSource<data::CompactPlotSource>(source, nullptr, this);
    repaint();
}

float CompactPlot::zeroLine(const data::CompactPlotSource& s)
{
    if (s.isUnipolar())
        return 1.f;
    const auto [low, high] = s.getYRange();
    // A degenerate range has no zero line of its own: the middle stands for it.
    if (!(high - low != 0.f))
        return 0.5f;
    return high / (high - low);
}

void CompactPlot::rebuildPaths(float d)
{
    samples.clear();
    source->fillSamples(samples);
    linePath.clear();
    fillAbovePath.clear();
    fillBelowPath.clear();
    fillAbovePath.startNewSubPath(0.f, d);
    fillBelowPath.startNewSubPath(0.f, d);
    bool first = true;
    for (const auto& [x, y] : samples)
    {
        // A point that is not a number has no place on the plot (and would upset the rasteriser).
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        if (first)
            linePath.startNewSubPath(x, y);
        else
            linePath.lineTo(x, y);
        first = false;
        fillAbovePath.lineTo(x, std::min(d, y));
        fillBelowPath.lineTo(x, std::max(d, y));
    }
    fillAbovePath.lineTo(1.f, d);
    fillBelowPath.lineTo(1.f, d);
    fillAbovePath.closeSubPath();
    fillBelowPath.closeSubPath();
}

void CompactPlot::paint(juce::Graphics& g)
{
    if (!source)
    {
        g.fillAll(juce::Colour(0xFFFF0000));
        return;
    }
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const float d = zeroLine(*source);
    if (linePath.isEmpty() || samples.empty() || !source->samplesUnchanged())
        rebuildPaths(d);

    const auto scale = juce::AffineTransform::scale(w, h);
    const auto start = colour("plotGradStart");
    const auto end = colour("plotGradEnd");
    // An area whose gradient has no height has no height either: it is skipped, as a gradient
    // between two equal points is undefined.
    if (d * h > 0.f)
    {
        g.setGradientFill(juce::ColourGradient::vertical(start, 0.f, end, d * h));
        g.fillPath(fillAbovePath, scale);
    }
    if (h - d * h > 0.f)
    {
        g.setGradientFill(juce::ColourGradient::vertical(end, d * h, start, h));
        g.fillPath(fillBelowPath, scale);
    }

    g.setColour(colour("plotAxis"));
    g.drawLine(0.f, 0.f, 0.f, h, 1.f);
    g.drawLine(0.f, d * h, w, d * h, 1.f);
    g.setColour(colour("plotLine"));
    g.strokePath(linePath, juce::PathStrokeType(1.f), scale);
}
} // namespace nxa::jucegui::components
