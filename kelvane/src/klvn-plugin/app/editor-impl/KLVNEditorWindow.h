/*
 * klvn::ui::app::KLVNEditorWindow: the plug-in's editor window, the sampler's editor
 * (KLVNEditor) shown in the host's window through the editor bridge.
 *
 * The window owns the bridge, and the bridge owns the editor and its wrapper components. The
 * window is the bridge's provider: it makes the editor on request and passes the bridge's timer
 * and fd registrations on to the plug-in, which holds the host's services. While the editor is
 * in the host's window the host's window follows the editor's zoom; showing re-applies the zoom.
 *
 * Ownership: owned by the plug-in (made by `make`, the plug-in's editor-window factory); the
 * plug-in outlives it. Threads: every call on the host's main thread, which is JUCE's message
 * thread here.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "editor-window/EditorWindow.h"
#include "nxa/clap_juce_shim/EditorBridge.h"
#include "nxa/clap_juce_shim/EditorProvider.h"

namespace klvn::ui::app
{
class KLVNEditorWindow : public clap_first::klvn_plugin::EditorWindow,
                         private nxa::clap_juce_shim::EditorProvider
{
  public:
    /// The plug-in's editor-window factory.
    static std::unique_ptr<clap_first::klvn_plugin::EditorWindow>
    make(clap_first::klvn_plugin::EditorWindowHost& host);

    explicit KLVNEditorWindow(clap_first::klvn_plugin::EditorWindowHost& host);
    /// Destroys the bridge (and with it the editor) while the plug-in still takes back the
    /// host's timers and fds.
    ~KLVNEditorWindow() override;

    KLVNEditorWindow(const KLVNEditorWindow&) = delete;
    KLVNEditorWindow& operator=(const KLVNEditorWindow&) = delete;

    /// The bridge; exists for the window's whole life.
    nxa::clap_juce_shim::EditorBridge& editorBridge() noexcept { return *bridge; }

    bool isApiSupported(const char* api, bool isFloating) const override;
    bool create(const char* api, bool isFloating) override;
    void destroy() override;
    bool setScale(double scale) override;
    bool getSize(std::uint32_t* width, std::uint32_t* height) const override;
    bool canResize() const override;
    bool adjustSize(std::uint32_t* width, std::uint32_t* height) const override;
    bool setSize(std::uint32_t width, std::uint32_t height) override;
    bool setParent(const clap_window_t* window) override;
    /// True when the editor sits in the host's window and `onShow` agrees.
    bool show() override;
    void onTimer(clap_id timerId) override;
    void onPosixFd(int fd, clap_posix_fd_flags_t flags) override;

  private:
    // ---- Editor provider (main thread)
    // ------------------------------------------------------------
    std::unique_ptr<juce::Component> createEditor() override;
    bool registerTimer(std::uint32_t periodMs, clap_id& timerId) override;
    bool unregisterTimer(clap_id timerId) override;
    bool registerPosixFd(int fd, clap_posix_fd_flags_t flags) override;
    bool unregisterPosixFd(int fd) override;

    clap_first::klvn_plugin::EditorWindowHost& host;
    std::unique_ptr<nxa::clap_juce_shim::EditorBridge> bridge;
    /// Called when the host shows the GUI; the editor installs its own when it is made.
    std::function<bool()> onShow{[] { return true; }};
};
} // namespace klvn::ui::app
