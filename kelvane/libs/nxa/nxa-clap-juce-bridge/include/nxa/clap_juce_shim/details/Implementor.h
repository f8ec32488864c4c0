/*
 * The editor bridge's inner parts: the two wrapper components, the process-wide message hook and
 * the record that owns them. Main thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include <clap/ext/gui.h>

#include "nxa/clap_juce_shim/details/HostEventLoop.h"

namespace nxa::clap_juce_shim::details
{
/// The GUI layer's state shared by every bridge of the process on its one GUI thread: it keeps
/// JUCE initialised from the first GUI until the last bridge that made one is gone. Obtained
/// with `shared`, which hands out the instance that already exists or makes one.
class MessageHook
{
  public:
    static std::shared_ptr<MessageHook> shared();

    MessageHook();
    ~MessageHook();

  private:
    juce::ScopedJuceInitialiser_GUI initialiser;
};

/// A wrapper component: "Desktop" (mode 0) is placed in the host's window, "Holder" (mode 1)
/// carries the display scale as its transform. Each sizes its one child to fill it.
class ImplParent : public juce::Component
{
  public:
    enum Mode
    {
        desktopMode = 0,
        holderMode = 1
    };

    ImplParent(const juce::String& name, Mode mode);

    void paint(juce::Graphics& g) override;
    /// With exactly one child: sets the child to (0, 0) and this component's size mapped through
    /// the inverse of its own transform and, for the holder, of the child's transform.
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    const Mode mode;
};

struct Implementor
{
    Implementor();
    ~Implementor();

    std::shared_ptr<MessageHook> messageHook;
    /// The host's window given to set parent; api null when detached.
    clap_window_t parentWindow{};
    bool attached{false};
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> guiInitialiser;
    /// JUCE's events driven from the host's loop while the GUI layer is up.
    std::unique_ptr<HostEventLoop> hostLoop;
    std::unique_ptr<ImplParent> desktop;
    std::unique_ptr<ImplParent> holder;
    std::unique_ptr<juce::Component> editor;
};
} // namespace nxa::clap_juce_shim::details
