#include "editor-impl/KLVNEditorWindow.h"

#include "editor-impl/KLVNEditor.h"

namespace klvn::ui::app
{
std::unique_ptr<clap_first::klvn_plugin::EditorWindow>
KLVNEditorWindow::make(clap_first::klvn_plugin::EditorWindowHost& host)
{
    return std::make_unique<KLVNEditorWindow>(host);
}

// The bridge's provider is this object, through its private base.
KLVNEditorWindow::KLVNEditorWindow(clap_first::klvn_plugin::EditorWindowHost& h)
    : host(h), bridge(std::make_unique<nxa::clap_juce_shim::EditorBridge>(
                   static_cast<EditorProvider*>(this)))
{
    bridge->resizable = true;
}

KLVNEditorWindow::~KLVNEditorWindow()
{
    // The bridge goes first: the editor it may still hold is the message controller's client.
    bridge.reset();
    onShow = nullptr;
}

// ---- GUI calls
// --------------------------------------------------------------------------------------

bool KLVNEditorWindow::isApiSupported(const char* api, bool isFloating) const
{
    return nxa::clap_juce_shim::EditorBridge::isApiSupported(api, isFloating);
}

bool KLVNEditorWindow::create(const char* api, bool isFloating)
{
    return bridge->create(api, isFloating);
}

void KLVNEditorWindow::destroy()
{
    bridge->destroy();
}

bool KLVNEditorWindow::setScale(double scale)
{
    return bridge->setScale(scale);
}

bool KLVNEditorWindow::getSize(std::uint32_t* width, std::uint32_t* height) const
{
    return bridge->getSize(width, height);
}

bool KLVNEditorWindow::canResize() const
{
    return bridge->canResize();
}

bool KLVNEditorWindow::adjustSize(std::uint32_t* width, std::uint32_t* height) const
{
    return bridge->adjustSize(width, height);
}

bool KLVNEditorWindow::setSize(std::uint32_t width, std::uint32_t height)
{
    return bridge->setSize(width, height);
}

bool KLVNEditorWindow::setParent(const clap_window_t* window)
{
    return bridge->setParent(window);
}

bool KLVNEditorWindow::show()
{
    return bridge->canShow() && onShow && onShow();
}

void KLVNEditorWindow::onTimer(clap_id timerId)
{
    bridge->onTimer(timerId);
}

void KLVNEditorWindow::onPosixFd(int fd, clap_posix_fd_flags_t flags)
{
    bridge->onPosixFd(fd, flags);
}

// ---- Editor provider
// ----------------------------------------------------------------------------------

std::unique_ptr<juce::Component> KLVNEditorWindow::createEditor()
{
    auto editor = std::make_unique<KLVNEditor>(
        host.editorMessageController(), host.editorUserDefaults(), host.editorSampleManager());
    auto* ed = editor.get();

    // The host's window follows the editor's zoom, but only while the editor is in it.
    ed->zoomChangedCallback = [this](float zoom)
    {
        if (!bridge || !bridge->isAttached())
            return;
        const double s = bridge->getScale();
        const auto width = static_cast<std::uint32_t>(zoom * s * KLVNEditor::naturalWidth);
        const auto height = static_cast<std::uint32_t>(zoom * s * KLVNEditor::naturalHeight);
        bridge->setSize(width, height);
        host.requestEditorResize(width, height);
    };

    // Showing re-applies the zoom, which sizes the host's window through the callback above.
    onShow = [safe = juce::Component::SafePointer<KLVNEditor>(ed)]() mutable
    {
        if (auto* e = safe.getComponent())
            e->setZoomFactor(e->zoomFactor);
        return true;
    };

    ed->setSize(static_cast<int>(ed->zoomFactor * KLVNEditor::naturalWidth),
                static_cast<int>(ed->zoomFactor * KLVNEditor::naturalHeight));
    ed->pluginHost = host.editorClapHost();
    // The screens' browser panes were built before the editor knew the engine's browser: they
    // list its locations now, not only after its next browser-data message.
    ed->setEngineBrowser(host.editorBrowser());
    ed->displayFeed = [&h = host](clap_first::klvn_plugin::EngineDisplayReading& out)
    { return h.readEngineDisplay(out); };
    ed->voiceFeed = [&h = host](std::vector<clap_first::klvn_plugin::EngineVoiceReading>& out)
    { return h.readVoiceDisplay(out); };
    return editor;
}

bool KLVNEditorWindow::registerTimer(std::uint32_t periodMs, clap_id& timerId)
{
    return host.registerTimer(periodMs, timerId);
}

bool KLVNEditorWindow::unregisterTimer(clap_id timerId)
{
    return host.unregisterTimer(timerId);
}

bool KLVNEditorWindow::registerPosixFd(int fd, clap_posix_fd_flags_t flags)
{
    return host.registerPosixFd(fd, flags);
}

bool KLVNEditorWindow::unregisterPosixFd(int fd)
{
    return host.unregisterPosixFd(fd);
}
} // namespace klvn::ui::app
