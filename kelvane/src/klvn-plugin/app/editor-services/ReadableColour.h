/*
 * Text colours that read on the ground they are drawn on: the overlay screens draw theme colours
 * on fixed or theme grounds, and some built-in themes give a text the colour of its ground (KL1's
 * welcome title and missing file names, the light themes' texts on the about screen's black
 * veil).
 *
 * Threads: any (pure functions).
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace klvn::ui::app::shared
{
/// WCAG contrast ratio of two colours, alpha ignored (1 to 21).
inline double contrastRatio(juce::Colour a, juce::Colour b)
{
    const auto luminance = [](juce::Colour c)
    {
        const auto linear = [](juce::uint8 v)
        {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.getRed()) + 0.7152 * linear(c.getGreen()) +
               0.0722 * linear(c.getBlue());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// `preferred` when it reaches 3:1 on `ground`, else whichever of the two reads better there.
inline juce::Colour readableOn(juce::Colour ground, juce::Colour preferred, juce::Colour fallback)
{
    const auto on = [&](juce::Colour c) { return contrastRatio(ground.overlaidWith(c), ground); };
    const double p = on(preferred);
    return p >= 3.0 || p >= on(fallback) ? preferred : fallback;
}
} // namespace klvn::ui::app::shared
