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
        ::unsetenv("DISPLAY");
        new juce::ScopedJuceInitialiser_GUI; // lives until the process ends
        return true;
    }();
    (void)started;
}
} // namespace klvn::benchmarks
