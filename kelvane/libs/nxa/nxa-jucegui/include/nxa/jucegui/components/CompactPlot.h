/*
 * nxa::jucegui::components::CompactPlot: a small curve from a `data::CompactPlotSource` (style
 * class "compactplot"): the line over gradient-filled areas between the curve and the zero line,
 * strongest away from that line, with a left axis. Without a source the plot is opaque red.
 *
 * The paths are kept in unit coordinates and rebuilt during painting only when the source reports
 * new data (or gave none last time); every other repaint scales them to the current size.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <vector>

#include "nxa/jucegui/data/CompactPlotSource.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
struct CompactPlot : public juce::Component,
                     public style::ComponentStyleConsumer,
                     public data::WithDataListener<data::CompactPlotSource>::DataListener
{
    CompactPlot() : style::ComponentStyleConsumer("compactplot") {}
    ~CompactPlot() override;

    void setSource(data::CompactPlotSource* s);
    void paint(juce::Graphics& g) override;
    void dataChanged() override { repaint(); }
    void sourceVanished(data::CompactPlotSource* s) override;

    /// Where the source puts the value zero, as a fraction of the height from the top.
    static float zeroLine(const data::CompactPlotSource& s);

    juce::Path linePath, fillAbovePath, fillBelowPath;
    data::CompactPlotSource* source{nullptr};
    std::vector<data::CompactPlotSource::Point> samples;

  private:
    void rebuildPaths(float d);
};
} // namespace nxa::jucegui::components
