/*
 * nxa::jucegui::components::EditableComponentBase: the mix-in of every editable widget: hover
 * state, idle-hover timing and the four edit callbacks, which always hold a callable.
 *
 * `onBeginEdit` and `onEndEdit` bracket every user edit: one gesture (a press and its drags, one
 * wheel event, one key, one accessibility set) is one bracket. Sets from the model call neither.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "nxa/jucegui/components/WithIdleTimer.h"

namespace nxa::jucegui::components
{
template <typename T> struct EditableComponentBase : WithIdleTimer
{
    std::function<void()> onBeginEdit{[] {}};
    std::function<void()> onEndEdit{[] {}};
    std::function<void()> onWheelEditOccurred{[] {}};
    std::function<void(const juce::ModifierKeys&)> onPopupMenu{[](const juce::ModifierKeys&) {}};
    bool isHovered{false};

    virtual void startHover()
    {
        isHovered = true;
        registerForIdle();
        resetIdleTimer();
        asComponent().repaint();
    }
    virtual void endHover()
    {
        isHovered = false;
        unregisterForIdle();
        if (idleHoverActive)
        {
            if (onIdleHoverEnd)
                onIdleHoverEnd();
            idleHoverActive = false;
        }
        asComponent().repaint();
    }

    /// Runs `change` inside one begin/end bracket.
    template <typename F> void withEditBracket(F&& change)
    {
        onBeginEdit();
        change();
        onEndEdit();
    }

  private:
    juce::Component& asComponent() { return static_cast<juce::Component&>(*static_cast<T*>(this)); }
};
} // namespace nxa::jucegui::components
