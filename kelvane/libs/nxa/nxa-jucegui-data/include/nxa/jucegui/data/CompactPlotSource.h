/*
 * nxa::jucegui::data::CompactPlotSource: the data of a compact plot, a small curve such as an
 * envelope's or an LFO's shape. Points are (x, y) fractions of the plot's width and height, y
 * growing downward; the plot asks for them again only when `samplesUnchanged` says the data moved.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <utility>
#include <vector>

#include "nxa/jucegui/data/WithDataListener.h"

namespace nxa::jucegui::data
{
struct CompactPlotSource : WithDataListener<CompactPlotSource>
{
    using Point = std::pair<float, float>;
    using Range = std::pair<float, float>;

    virtual ~CompactPlotSource() { announceVanishing(this); }

    /// True while the data equal those the last `fillSamples` delivered.
    virtual bool samplesUnchanged() = 0;
    /// Appends the curve's points to `into`.
    virtual void fillSamples(std::vector<Point>& into) = 0;
    /// Whether the source shows a moving position over the curve; none by default.
    virtual bool hasPlayPosition() const { return false; }
    /// Tells the source that its points were taken; nothing by default.
    virtual void samplesTaken() {}
    virtual Range getXRange() const { return {0.f, 1.f}; }
    virtual Range getYRange() const { return {-1.f, 1.f}; }
    virtual bool isUnipolar() const { return getYRange().first == 0.f; }
};
} // namespace nxa::jucegui::data
