/*
 * klvn::ui::app::KLVNEditor: the sampler's editor component, shown in the host's window by the
 * editor bridge, which owns it.
 *
 * While it exists it is the message controller's client: its receiver copies each encoded
 * engine-to-client message into the editor's own queue under the editor's mutex and posts the
 * queue to the user-interface thread; the receiver never calls back into the controller.
 *
 * The natural size is 1286 x 816 at zoom factor 1; the zoom factor scales the whole editor.
 * The panes are not built yet: for now the editor is an empty surface of that size whose
 * user-interface thread takes the engine's messages off the queue.
 *
 * Threads: construction, destruction and every member on the user-interface thread (the host's
 * main thread); the receiver on the serialization thread.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <clap/host.h>
#include <clap/id.h>

namespace klvn::messaging
{
class MessageController;
}
namespace klvn::infrastructure
{
class DefaultsProvider;
}

namespace klvn::ui::app
{
class KLVNEditor : public juce::Component
{
  public:
    static constexpr int naturalWidth{1286};
    static constexpr int naturalHeight{816};

    /// Registers the editor as the controller's client. `defaults` may be null (no user
    /// directory yet); the zoom factor then starts at 1. Both must outlive the editor.
    KLVNEditor(messaging::MessageController& controller,
               infrastructure::DefaultsProvider* defaults);
    /// Unregisters from the controller; no message reaches the editor afterwards.
    ~KLVNEditor() override;

    /// Stores the factor (> 0), scales the editor uniformly by it, stores the user default
    /// "zoomLevel" as factor x 100 and calls `zoomChangedCallback` with it when one is installed.
    void setZoomFactor(float factor);

    /// Fills the right-click menu of a continuous control: the editor's own items, then, when the
    /// control carries a CLAP parameter id, the host's items for that parameter.
    void popupMenuForContinuous(juce::PopupMenu& menu, std::optional<clap_id> parameterId);

    /// Engine messages taken off the editor's queue on the user-interface thread so far.
    std::uint64_t inboundMessagesHandled() const noexcept { return handledMessages; }

    void paint(juce::Graphics& g) override;

    /// 1 stands for the natural size.
    float zoomFactor{1.0f};
    /// Called with the new zoom factor; empty until the editor window installs it.
    std::function<void(float)> zoomChangedCallback;
    /// The CLAP host record, null until the editor window sets it; used only for host context
    /// menus.
    const clap_host_t* pluginHost{nullptr};

  private:
    /// The editor's queue of encoded engine messages. Shared with the messages posted to the
    /// user-interface thread so that one arriving after the editor is gone finds no dangling
    /// editor.
    struct Inbox
    {
        std::mutex mutex;
        std::deque<std::string> messages;
        KLVNEditor* editor{nullptr}; // user-interface thread only
    };

    void drainInbox();

    messaging::MessageController& controller;
    infrastructure::DefaultsProvider* defaults{nullptr};
    std::shared_ptr<Inbox> inbox;
    std::uint64_t handledMessages{0};
};
} // namespace klvn::ui::app
