/*
 * klvn::ui::app::EditorData: the editor's data as its screens and panes reach it (the data role
 * of EditorRoles.h): the editor model they read, the send path every edit leaves by, the data
 * cache their widgets subscribe to, the processor clipboard they share, and
 * EditorData::Listener, what they hear of the engine's messages and of each other.
 *
 * Ownership: the model, the send path and the data cache that the references name are owned by
 * whoever builds this (the editor, a test) and outlive it. A listener is not owned; it removes
 * itself before it goes.
 *
 * Threads: every member on the user-interface thread (the host's main thread).
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace klvn::dsp::processor
{
struct ProcessorStorage;
}

namespace klvn::ui::app
{
struct EditorModel;
class EditorSends;
class KLVNEditorDataCache;

class EditorData
{
  public:
    /// What a screen or pane hears while it is registered: the engine's messages that the
    /// editor hands on to whichever panes show them, and the idle tick. Each does nothing
    /// unless overridden.
    struct Listener
    {
        virtual ~Listener() = default;
        /// The structure of all parts (8), the selection (29), one part's configuration or
        /// names (24, 25).
        virtual void onStructureChanged() {}
        virtual void onSelectionChanged() {}
        virtual void onPartConfigurationChanged(std::int16_t /*part*/) {}
        /// The idle tick, every 16 ms.
        virtual void processPendingRefresh() {}
        /// The lead group's trigger conditions (20) and a key learned for them (22).
        virtual void onGroupTriggersChanged() {}
        virtual void onNoteLearned(std::int16_t /*key*/) {}
        /// The engine browser's locations changed (33), its workers' queue lengths (34), and
        /// the stored browser source and folder (30).
        virtual void onBrowserDataChanged() {}
        virtual void onBrowserWorkerStatus(std::int32_t /*scan*/, std::int32_t /*write*/) {}
        virtual void onBrowserStateArrived(std::int32_t /*source*/, const std::string& /*path*/) {}
    };

    EditorData(EditorModel& model, EditorSends& sends, KLVNEditorDataCache& dataCache);
    virtual ~EditorData();

    /// What the engine's messages have told the editor; the screens read it.
    EditorModel& model;
    /// Every edit leaves through here as one client message.
    EditorSends& sends;
    /// The one copy of the lead group's and zone's output records that the panes bind to.
    KLVNEditorDataCache& editorDataCache;

    /// Registers a listener (once) until it removes itself; listeners hear in the order they
    /// registered, and one removed while the others hear is not called afterwards.
    void addListener(Listener* listener)
    {
        if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
            listeners.push_back(listener);
    }
    void removeListener(Listener* listener) { std::erase(listeners, listener); }
    std::size_t listenerCount() const { return listeners.size(); }

    /// Calls `f` on each listener, in the order they registered.
    template <typename F> void callListeners(F&& f)
    {
        const auto registered = listeners;
        for (auto* listener : registered)
            if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
                f(*listener);
    }

    /// The processor slot last copied or cut, shared by every processor pane; null before.
    std::shared_ptr<const dsp::processor::ProcessorStorage> processorClipboard;

  private:
    std::vector<Listener*> listeners;
};
} // namespace klvn::ui::app
