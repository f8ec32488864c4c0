/*
 * nxa::jucegui::screens::ModalBase: the base of every modal overlay (style class "ModalBase"): it
 * covers its parent with a veil, draws a centred framed box and routes Escape and Return.
 *
 * AlertOrPrompt: a box with a title, a message and up to three buttons. A button or key runs its
 * callback and then hides the alert when it still exists.
 *
 * ScreenHolder: the editor's owner of overlays; one that hides itself is destroyed 1 ms later,
 * through weak references to both the holder and the overlay, so that neither may be gone by
 * then.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/TextPushButton.h"

namespace nxa::jucegui::screens
{
struct ModalBase : public juce::Component, public style::ComponentStyleConsumer
{
    ModalBase() : style::ComponentStyleConsumer("ModalBase") {}

    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;

    virtual void paintContents(juce::Graphics&) {}
    virtual juce::Point<int> getInnerSize() const = 0;
    virtual void onEscape() {}
    virtual void onReturn() {}

    /// The centred box: the inner size cut to the overlay's size less 20.
    juce::Rectangle<int> getBox() const;

    bool grabsFocus{false};
    bool swallowsKeys{false};
};

struct AlertOrPrompt : public ModalBase
{
    AlertOrPrompt(const std::string& title, const std::string& message);
    AlertOrPrompt(const std::string& title, const std::string& message, std::function<void()> ok,
                  std::function<void()> cancel);
    ~AlertOrPrompt() override;

    void prepare();
    std::function<void()> closeOnOK();

    void mouseDown(const juce::MouseEvent& e) override;
    void resized() override;
    void paintContents(juce::Graphics& g) override;
    juce::Point<int> getInnerSize() const override { return {400, 220}; }
    void onEscape() override;
    void onReturn() override;

    std::optional<std::string> title, message;
    std::function<void()> onOK, onCancel, onApply;
    bool prepared{false};
    bool yesNo{false};
    std::unique_ptr<components::Label> titleLabel, messageLabel;
    std::unique_ptr<components::TextPushButton> okButton, cancelButton, applyButton;

  private:
    std::unique_ptr<components::TextPushButton>
    makeButton(const char* caption, std::function<void()> action, bool closes);
    void hideIfVisible();
};

template <typename T> struct ScreenHolder
{
    struct InternalListener : juce::ComponentListener
    {
        explicit InternalListener(ScreenHolder& h) : holder(h) {}
        void componentVisibilityChanged(juce::Component& c) override
        {
            if (c.isVisible())
                return;
            juce::Component::SafePointer<T> weakHolder(holder.asComponent());
            juce::Component::SafePointer<juce::Component> weakOverlay(&c);
            juce::Timer::callAfterDelay(
                1,
                [weakHolder, weakOverlay]
                {
                    if (auto* h = weakHolder.getComponent(); h && weakOverlay)
                        h->ScreenHolder<T>::removeOverlay(weakOverlay.getComponent());
                });
        }
        ScreenHolder& holder;
    };

    ScreenHolder() = default;
    ~ScreenHolder()
    {
        for (auto& o : overlays)
            o->removeComponentListener(&listener);
    }

    /// Takes the overlay: sizes it to the holder, shows it on top with the focus and holds it.
    void addOverlay(std::unique_ptr<juce::Component> c)
    {
        auto* holderComponent = asComponent();
        c->addComponentListener(&listener);
        c->setBounds(holderComponent->getLocalBounds());
        holderComponent->addAndMakeVisible(*c);
        c->toFront(true);
        overlays.insert(std::move(c));
    }
    void removeOverlay(juce::Component* c)
    {
        for (auto it = overlays.begin(); it != overlays.end(); ++it)
            if (it->get() == c)
            {
                c->removeComponentListener(&listener);
                overlays.erase(it);
                return;
            }
    }
    bool holds(const juce::Component* c) const
    {
        for (const auto& o : overlays)
            if (o.get() == c)
                return true;
        return false;
    }

    InternalListener listener{*this};
    std::set<std::unique_ptr<juce::Component>> overlays;

  private:
    T* asComponent() { return static_cast<T*>(this); }
};
} // namespace nxa::jucegui::screens
