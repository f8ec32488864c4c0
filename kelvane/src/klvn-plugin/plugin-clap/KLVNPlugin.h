/*
 * klvn::clap_first::klvn_plugin::KLVNPlugin: the sampler's CLAP plug-in object, one per
 * plug-in instance, created by the factory and destroyed by the host.
 *
 * It owns the engine for its whole life, wires the engine's message controller to the host
 * (parameter gestures and values, rescans and state-changed notices reach the host through the
 * process call and the main-thread callback), tells the engine which host and wrapper it runs
 * in, hands the program's log to the host's log (HostLog.h), and answers the host's lifecycle
 * calls and its audio-port, note-port, parameter and state extensions. The GUI extension forwards
 * to the editor window it gets from the editor-window factory it is made with (EditorWindow.h); on
 * Linux, while it has a window, it also takes the host's timer and file-descriptor callbacks, which
 * drive the editor's event loop. Made without a factory it has no window and answers the GUI calls
 * as a plug-in without a GUI.
 *
 * Ports: 21 stereo outputs ("Main Out", id 0, and "Out 1".."Out 20", ids 1000..1019), no
 * audio input, one note input ("Note Input", id 1, CLAP, MIDI and MPE dialects).
 * Parameters: the 256 part macros (MacroParameters.h). State: compact JSON text of the engine
 * followed by one zero byte. A load reads the whole document on the host's thread, apart from
 * the engine, and answers false (with the reason in the log, the engine untouched) for a state
 * the engine would refuse or one of more than `HostStateBytes::maxHostStateBytes`; a state it
 * takes is handed to the serialization thread. A save longer than a load takes whole
 * (`HostStateBytes::maxSavedStateBytes`) writes nothing and answers false, with the reason in
 * the log and reported to the editor: every state written loads again.
 * Render: no hard real-time requirement. While the host renders offline (a bounce, in which it
 * waits for every process call), the process call that follows a state load waits until the
 * engine has applied it, so that it plays the loaded state from its first block; in real time
 * the load lands when the serialization thread has done it, and the blocks before are silent.
 *
 * Threads: construction, destruction, init, activation, port and parameter queries, state save
 * and load and the main-thread callback run on the host's main thread; process (and flush while
 * active) on its audio thread. The main-thread calls that read the engine's tree take the engine
 * mutex; they may therefore wait for the message the serialization thread is handling. The
 * audio thread never waits for it.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <clap/ext/gui.h>
#include <clap/ext/posix-fd-support.h>
#include <clap/ext/render.h>
#include <clap/ext/timer-support.h>

#include "editor-window/EditorWindow.h"
#include "plugin-clap/HostLog.h"
#include "engine/Engine.h"
#include "nxa/clap_base/PluginBase.h"
#include "plugin-clap/ProcessCall.h"

namespace klvn::clap_first::klvn_plugin
{
class KLVNPlugin : public nxa::clap_base::PluginBase, private EditorWindowHost
{
  public:
    static constexpr std::uint32_t outputPortCount{21};
    static constexpr clap_id firstFurtherOutputId{1000};
    static constexpr clap_id notePortId{1};

    /// Builds the engine (which starts the serialization thread), then the editor window when
    /// `editorWindows` is given, and queues the start-up patch.
    explicit KLVNPlugin(const clap_host_t* host, EditorWindowFactory editorWindows = nullptr);
    /// Destroys the editor window first (its editor unregisters from the message controller and
    /// releases the host's timers and fds), then the engine, which stops the serialization thread.
    ~KLVNPlugin() override;

    engine::Engine& getEngine() noexcept { return *engine; }
    /// The editor window, or null when the plug-in was made without a factory; exists for the
    /// plug-in's whole life.
    EditorWindow* editorWindow() noexcept { return window.get(); }
    /// The render extension's mode (main thread): offline or in real time; both are taken.
    bool setRenderMode(clap_plugin_render_mode mode) noexcept;
    static const clap_plugin_render_t renderExtension;

  protected:
    bool init() override;
    bool activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames) override;
    void deactivate() override;
    void stopProcessing() override;
    clap_process_status process(const clap_process_t* process) override;
    void onMainThread() override;

    bool implementsAudioPorts() const override { return true; }
    std::uint32_t audioPortsCount(bool isInput) const override;
    bool audioPortsInfo(std::uint32_t index, bool isInput,
                        clap_audio_port_info_t* info) const override;

    bool implementsNotePorts() const override { return true; }
    std::uint32_t notePortsCount(bool isInput) const override;
    bool notePortsInfo(std::uint32_t index, bool isInput,
                       clap_note_port_info_t* info) const override;

    bool implementsParams() const override { return true; }
    std::uint32_t paramsCount() const override { return macroParamCount; }
    bool paramsInfo(std::uint32_t index, clap_param_info_t* info) const override;
    bool paramsValue(clap_id id, double* value) override;
    bool paramsValueToText(clap_id id, double value, char* display, std::uint32_t size) override;
    bool paramsTextToValue(clap_id id, const char* display, double* value) override;
    void paramsFlush(const clap_input_events_t* in, const clap_output_events_t* out) override;

    bool implementsState() const override { return true; }
    bool stateSave(const clap_ostream_t* stream) override;
    bool stateLoad(const clap_istream_t* stream) override;

    /// The render extension, the GUI extension and, on Linux while there is an editor window,
    /// the timer and fd callbacks that drive the editor.
    const void* extension(const char* id) override;

    void reportException(const char* where, const char* what) noexcept override;
    void reportHostMisbehaving(const std::string& message) noexcept override;

  private:
    // ---- Editor window host (main thread)
    // ---------------------------------------------------------
    messaging::MessageController& editorMessageController() override
    {
        return *engine->messageController;
    }
    infrastructure::DefaultsProvider* editorUserDefaults() override
    {
        return engine->defaultsProvider.get();
    }
    browser::Browser* editorBrowser() override { return engine->browser.get(); }
    sample::SampleManager* editorSampleManager() override { return engine->sampleManager.get(); }
    const clap_host_t* editorClapHost() const override { return hostProxy.clapHost(); }
    bool readEngineDisplay(EngineDisplayReading& out) const override;
    bool readVoiceDisplay(std::vector<EngineVoiceReading>& out) const override;
    bool requestEditorResize(std::uint32_t width, std::uint32_t height) override;
    bool registerTimer(std::uint32_t periodMs, clap_id& timerId) override;
    bool unregisterTimer(clap_id timerId) override;
    bool registerPosixFd(int fd, clap_posix_fd_flags_t flags) override;
    bool unregisterPosixFd(int fd) override;

    /// Looks up the host's GUI, timer and fd extensions; a partial one counts as absent.
    void resolveGuiHostExtensions();
    /// A copy of a macro read under the engine mutex; null when `id` is not a macro id.
    std::optional<engine::Macro> macroFor(clap_id id) const;

    /// The program's log in the host's log from init on, when the host has one; declared first so
    /// that it is detached last, after the engine's lines when it is destroyed.
    HostLogAttachment hostLog;
    std::unique_ptr<engine::Engine> engine;
    /// Audio thread: the next sample to take from the engine's current block.
    std::uint64_t blockPosition{0};
    /// Bit 0: rescan the parameters; bit 1: the state changed. Added from any thread, taken on
    /// the main thread.
    std::atomic<std::uint64_t> pendingHostRequests{0};
    HeldMacroValues heldMacroValues;
    /// Between activate and deactivate; tells the flush which thread it runs on.
    std::atomic<bool> active{false};
    /// Set by the render extension (main thread): the host renders offline, and the process call
    /// may wait for a state load.
    std::atomic<bool> renderingOffline{false};
    /// The value of the controller's `unstreamCounter` at which the last state the host loaded is
    /// in place (written under its `unstreamMutex` by the state load, read by the process call).
    std::atomic<std::uint64_t> awaitedUnstream{0};
    /// Null without an editor-window factory.
    std::unique_ptr<EditorWindow> window;

    /// The host's GUI, timer and fd extensions, resolved in init; null when absent.
    const clap_host_gui_t* hostGui{nullptr};
    const clap_host_timer_support_t* hostTimers{nullptr};
    const clap_host_posix_fd_support_t* hostFds{nullptr};
};
} // namespace klvn::clap_first::klvn_plugin
