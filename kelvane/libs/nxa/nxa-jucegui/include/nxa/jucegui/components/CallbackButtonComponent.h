/*
 * nxa::jucegui::components::CallbackButtonComponent: the base of every push button. `onClick`
 * fires on press (and repeats while held when `longHoldEnabled`), a right-button press calls
 * `onPopupClick` when set, the wheel and the arrow keys call `onJog`, Return clicks.
 *
 * A disabled button clicks neither on press nor on Return; the wheel still jogs it.
 *
 * `T` is the concrete button, which also derives from `EditableComponentBase<T>`.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "nxa/jucegui/components/WheelSteps.h"

namespace nxa::jucegui::components
{
template <typename T> struct CallbackButtonComponent : public juce::Component
{
    CallbackButtonComponent()
    {
        setAccessible(true);
        setWantsKeyboardFocus(true);
        setTitle("Unlabeled Callback Button");
    }

    struct LongHoldTimer : juce::Timer
    {
        explicit LongHoldTimer(CallbackButtonComponent& b) : button(b) {}
        void timerCallback() override
        {
            if (button.onClick && button.isEnabled())
                button.onClick();
            if (!button.longHoldRepeating)
            {
                button.longHoldRepeating = true;
                startTimer(button.longHoldRepeatMs);
            }
        }
        CallbackButtonComponent& button;
    };

    WheelStepper wheelAccumulator;
    bool isPressed{false};
    std::string label;
    std::function<void()> onClick;
    std::function<void(int)> onJog;
    std::function<void()> onPopupClick;
    std::unique_ptr<LongHoldTimer> longHoldTimer;
    bool longHoldEnabled{false};
    int longHoldInitialDelayMs{350};
    int longHoldRepeatMs{60};
    bool longHoldRepeating{false};

    void setLabel(const std::string& l)
    {
        label = l;
        setTitle(juce::String::fromUTF8(l.c_str()));
        repaint();
    }

    void mouseEnter(const juce::MouseEvent&) override
    {
        wheelAccumulator.reset();
        static_cast<T*>(this)->startHover();
        repaint();
    }
    void mouseExit(const juce::MouseEvent&) override
    {
        stopLongHold();
        wheelAccumulator.reset();
        static_cast<T*>(this)->endHover();
        repaint();
    }
    void mouseDown(const juce::MouseEvent& e) override
    {
        if (e.mods.isPopupMenu() && onPopupClick && isEnabled())
        {
            onPopupClick();
            return;
        }
        isPressed = true;
        if (onClick && isEnabled())
            onClick();
        if (longHoldEnabled && isEnabled() && onClick)
        {
            if (!longHoldTimer)
                longHoldTimer = std::make_unique<LongHoldTimer>(*this);
            longHoldRepeating = false;
            longHoldTimer->startTimer(longHoldInitialDelayMs);
        }
        repaint();
    }
    void mouseUp(const juce::MouseEvent&) override
    {
        isPressed = false;
        stopLongHold();
        repaint();
    }
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& w) override
    {
        if (!onJog)
            return;
        if (const int steps = wheelAccumulator.jogFor(w.deltaY, w.isReversed); steps != 0)
            onJog(steps);
    }
    bool keyPressed(const juce::KeyPress& key) override
    {
        const int code = key.getKeyCode();
        bool handled = false;
        if (code == juce::KeyPress::returnKey)
        {
            if (onClick && isEnabled())
            {
                onClick();
                handled = true;
            }
        }
        else if (code == juce::KeyPress::upKey || code == juce::KeyPress::leftKey)
            handled = jog(-1);
        else if (code == juce::KeyPress::downKey || code == juce::KeyPress::rightKey)
            handled = jog(+1);
        if (handled)
            repaint();
        return handled;
    }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::button);
    }

  private:
    bool jog(int dir)
    {
        if (!onJog)
            return false;
        onJog(dir);
        return true;
    }
    void stopLongHold()
    {
        if (longHoldTimer)
            longHoldTimer->stopTimer();
        longHoldRepeating = false;
    }
};
} // namespace nxa::jucegui::components
