// JUCE started once per benchmark process without a display, for benchmarks that build and paint
// editor components into images.
#pragma once

#include <stdlib.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace klvn::benchmarks
{
inline void startHeadlessJuce()
{
    static const bool started = []
    {
        // Neither an inherited DISPLAY nor JUCE's fallback for an unset one (":0") may reach a
        // user's screen: name a server that cannot exist.
        ::setenv("DISPLAY", ":no-display", 1);
        new juce::ScopedJuceInitialiser_GUI; // lives until the process ends
        return true;
    }();
    (void)started;
}
} // namespace klvn::benchmarks
