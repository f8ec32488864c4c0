/*
 * nxa::jucegui::components::TooltipHost: what shows a widget's explanation after the pointer
 * rests on it. The editor that holds the widget implements it with its one shared tooltip; an
 * icon-only button finds the nearest host among its ancestors when its idle hover fires, and
 * shows nothing without one.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace nxa::jucegui::components
{
struct TooltipHost
{
    virtual ~TooltipHost() = default;
    /// Shows `text` as a one-line tooltip beside `near`.
    virtual void showExplanation(const juce::Component& near, const std::string& text) = 0;
    /// Shows `text` as a one-line tooltip below `area` of `near` (in its coordinates): for a
    /// control drawn as a part of a larger component.
    virtual void showExplanationBelow(const juce::Component& near, juce::Rectangle<int> area,
                                      const std::string& text)
    {
        (void)area;
        showExplanation(near, text);
    }
    virtual void hideExplanation() = 0;

    /// The nearest ancestor of `c` that is a host, or null.
    static TooltipHost* of(const juce::Component& c)
    {
        for (auto* p = c.getParentComponent(); p; p = p->getParentComponent())
            if (auto* host = dynamic_cast<TooltipHost*>(p))
                return host;
        return nullptr;
    }
};

/// Makes the widget's idle hover show `explanation()` through the nearest host and its end
/// hide it; an owner that sets its own idle-hover callbacks replaces these.
template <typename Widget, typename Explanation>
void explainOnIdleHover(Widget& w, Explanation explanation)
{
    juce::Component::SafePointer<juce::Component> weak(&w);
    w.onIdleHover = [weak, explanation]
    {
        if (weak)
            if (auto* host = TooltipHost::of(*weak))
                if (const auto text = explanation(); !text.empty())
                    host->showExplanation(*weak, text);
    };
    w.onIdleHoverEnd = [weak]
    {
        if (weak)
            if (auto* host = TooltipHost::of(*weak))
                host->hideExplanation();
    };
}
} // namespace nxa::jucegui::components
