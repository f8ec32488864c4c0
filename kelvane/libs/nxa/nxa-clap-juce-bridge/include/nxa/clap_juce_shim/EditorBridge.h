/*
 * nxa::clap_juce_shim::EditorBridge: shows a JUCE editor inside the host's window through CLAP's
 * GUI extension.
 *
 * The editor sits in two wrapper components: a "Holder" that carries the host's display scale as
 * a transform, inside a "Desktop" component that is placed in the host's window. Sizes given to
 * and reported to the host are the Desktop's and Holder's, in the host window's pixels.
 *
 * States: detached (no components) -> created (components exist) -> attached (in the host's
 * window). Create may be repeated and replaces the components; destroy leaves the attached state;
 * a GUI that was created but never attached keeps its components until the next create or the
 * bridge's destruction.
 *
 * On Linux the host's main thread does not run JUCE's message loop: while a GUI exists the bridge
 * registers JUCE's file descriptors and one dispatch timer with the host (through the provider)
 * and runs JUCE's events from `onPosixFd` and `onTimer`.
 *
 * Threads: every call on the host's main thread, which is JUCE's message thread here.
 * Ownership: owned by the plug-in's side of the GUI (usually its provider); it owns the
 * components, the editor and its share of the GUI layer. The provider is not owned and must
 * outlive the bridge.
 */
#pragma once

#include <cstdint>
#include <memory>

#include <clap/ext/gui.h>
#include <clap/ext/posix-fd-support.h>
#include <clap/id.h>

#include "nxa/clap_juce_shim/EditorProvider.h"

namespace juce
{
class Component;
}

namespace nxa::clap_juce_shim
{
namespace details
{
struct Implementor;
}

class EditorBridge
{
  public:
    /// Size reported before any GUI exists.
    static constexpr std::uint32_t fallbackWidth{1000};
    static constexpr std::uint32_t fallbackHeight{800};

    explicit EditorBridge(EditorProvider* provider);
    /// Destroys the editor, the holder, the desktop component, the GUI initialiser and the share
    /// of the message hook, in that order.
    ~EditorBridge();

    EditorBridge(const EditorBridge&) = delete;
    EditorBridge& operator=(const EditorBridge&) = delete;

    /// "x11" (and the native api of other platforms), never a floating window.
    static bool isApiSupported(const char* api, bool isFloating) noexcept;

    /// Builds the editor and its wrappers; false for a floating window, an api this platform
    /// cannot use, or when no editor exists afterwards. The GUI layer is up afterwards in every
    /// case.
    bool create(const char* api, bool isFloating);
    /// Takes the components out of the host's window and destroys them (only when attached).
    void destroy();
    /// The host's display scale (> 0); answers true.
    bool setScale(double newScale);
    /// The holder's size when a GUI exists (true), else 1000 x 800 (false).
    bool getSize(std::uint32_t* width, std::uint32_t* height) const;
    bool canResize() const noexcept { return resizable; }
    /// Every proposed size is accepted as it is.
    bool adjustSize(std::uint32_t* width, std::uint32_t* height) const noexcept;
    /// Sets the desktop component's size (host pixels); the editor follows through the holder.
    bool setSize(std::uint32_t width, std::uint32_t height);
    /// Places the desktop component in the host's window; false before create or for a window
    /// of an api this platform cannot use.
    bool setParent(const clap_window_t* window);
    /// The desktop component exists and sits in the host's window.
    bool canShow() const noexcept;

    /// Host callbacks that drive the GUI layer's event loop (Linux; harmless elsewhere).
    void onTimer(clap_id timerId);
    void onPosixFd(int fd, clap_posix_fd_flags_t flags);

    bool isAttached() const noexcept;
    double getScale() const noexcept { return scale; }
    /// The editor, or null; owned by the bridge.
    juce::Component* editor() const noexcept;
    /// The wrapper components, or null; for the owner's own inspection and for tests.
    juce::Component* desktopComponent() const noexcept;
    juce::Component* holderComponent() const noexcept;

    /// Whether the user may resize the window; the owner sets it.
    bool resizable{false};

  private:
    void applyScale();

    std::unique_ptr<details::Implementor> implementor;
    EditorProvider* provider{nullptr};
    double scale{1.0};
};
} // namespace nxa::clap_juce_shim
