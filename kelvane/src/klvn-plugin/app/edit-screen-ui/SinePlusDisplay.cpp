/*
 * Draws a processor's waveform as one or two traces over a centre line. The samples are computed
 * on the first paint, or whenever rebuildWaveform is called, and later paints reuse them until the
 * next call.
 */
#include "edit-screen-ui/SinePlusDisplay.h"

#include "editor-services/EditorLook.h"
#include "edit-screen-ui/ProcessorPane.h"
#include "theme/ColorMap.h"

namespace klvn::ui::app::edit_screen
{
using klvn::ui::theme::ColorMap;

template <typename Fx> SinePlusDisplay<Fx>::SinePlusDisplay(ProcessorPane& p) : pane(&p)
{
    // Both instances point at the pane's own record, not a copy, so that record must outlive their
    // use of it.
    fx.storage = &p.processorView;
    pristine.storage = &p.processorView;
}

template <typename Fx> void SinePlusDisplay<Fx>::rebuildWaveform()
{
    auto wave = sinePlusWaveform(fx, pristine, pane->processorView, getWidth());
    first = std::move(wave.first);
    second = std::move(wave.second);
    // Set before the repaint, so the paint it triggers draws these samples instead of computing
    // them again.
    built = true;
    repaint();
}

template <typename Fx> void SinePlusDisplay<Fx>::paint(juce::Graphics& g)
{
    if (!built)
        rebuildWaveform();
    auto colour = [this](std::uint32_t id)
    { return pane->editor ? pane->editor->look->themeColor(id) : juce::Colours::grey; };
    const auto b = getLocalBounds();
    const float c = static_cast<float>(b.getHeight()) * 0.5f;
    g.setColour(colour(ColorMap::bg_1));
    g.fillRect(b);
    g.setColour(colour(ColorMap::panel_outline_2));
    g.drawRect(b, 1);
    g.setColour(colour(ColorMap::accent_2b));
    g.drawLine(0.f, c, static_cast<float>(b.getWidth()), c, 1.f);
    auto trace = [c](const std::vector<float>& v)
    {
        juce::Path p;
        p.startNewSubPath(0.f, c);
        // At height 100, c is 50 and a sample of 1 lands at y = 72.5; NaN or infinity falls on the
        // centre line, keeping the path finite.
        for (std::size_t i = 0; i < v.size(); ++i)
            p.lineTo(static_cast<float>(i), c + 0.45f * c * (std::isfinite(v[i]) ? v[i] : 0.f));
        p.lineTo(static_cast<float>(v.size() + 1), c);
        return p;
    };
    const juce::PathStrokeType stroke(2.f, juce::PathStrokeType::curved,
                                      juce::PathStrokeType::butt);
    g.setColour(colour(ColorMap::accent_1a));
    g.strokePath(trace(first), stroke);
    // The second trace is computed regardless, but drawn only when this parameter is above zero.
    if (pane->processorView.intParams[2] > 0)
    {
        g.setColour(colour(ColorMap::accent_2b));
        g.strokePath(trace(second), stroke);
    }
}

template class SinePlusDisplay<SinePlusFx>;
} // namespace klvn::ui::app::edit_screen
