/*
 * Strokes a thin straight or curved line between two stored points. It lets mouse clicks through
 * to whatever lies beneath and stays out of the accessibility tree.
 */
#include "nxa/jucegui/components/LineSegment.h"

#include <algorithm>
#include <cmath>

namespace nxa::jucegui::components
{
LineSegment::LineSegment() : style::ComponentStyleConsumer("line-segment")
{
    setAccessible(false);
    setInterceptsMouseClicks(false, false);
}

juce::Path LineSegment::path() const
{
    const auto s = juce::Point<float>(static_cast<float>(ax), static_cast<float>(ay));
    const auto e = juce::Point<float>(static_cast<float>(bx), static_cast<float>(by));
    juce::Path p;
    p.startNewSubPath(s);
    if (!curved)
    {
        p.lineTo(e);
        return p;
    }
    // Both control points shift sideways, so the curve leaves and arrives horizontally. Ends 60
    // pixels apart use 30; beyond 200 the shift stays at 100.
    const float k = std::min(std::abs(e.x - s.x) / 2.f, 100.f);
    p.cubicTo(s.x + k, s.y, e.x - k, e.y, e.x, e.y);
    return p;
}

void LineSegment::paint(juce::Graphics& g)
{
    auto ink = colour("labelcolor");
    if (!isEnabled())
        ink = ink.withMultipliedAlpha(0.5f);
    g.setColour(ink);
    g.strokePath(path(), juce::PathStrokeType(1.f));
}
} // namespace nxa::jucegui::components
