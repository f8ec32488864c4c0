/*
 * klvn::ui::app::edit_screen::SinePlusDisplay: a small oscilloscope of the sine-plus generator,
 * showing exactly one period of its root for the slot's current settings. It owns its own
 * instance of the generator on `fxAdapter`, reading the pane's copy of the slot, and draws what
 * the generator produces: one trace in mono, left and right (offset by -0.1 and +0.1) in stereo.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "sidebar-logic/EqDisplayLogic.h"

namespace klvn::ui::app::edit_screen
{
class ProcessorPane;

template <typename Fx> class SinePlusDisplay : public juce::Component
{
  public:
    explicit SinePlusDisplay(ProcessorPane& p);
    /// Recomputes one period at the current width and repaints.
    void rebuildWaveform();
    void paint(juce::Graphics& g) override;

    ProcessorPane* pane;
    Fx fx;
    /// The generator as constructed: every drawing starts from it.
    Fx pristine;
    std::vector<float> first, second;
    bool built{false};
};

using SinePlusRenderer = SinePlusDisplay<SinePlusFx>;
extern template class SinePlusDisplay<SinePlusFx>;
} // namespace klvn::ui::app::edit_screen
