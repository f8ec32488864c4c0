#pragma once
// One CLAP plug-in presented as a single VST3 component: processor and edit controller in one
// object, plus the CLAP host the plug-in talks to. Internal to the wrapper.
//
// Threads: the host's main thread is the one that initialised the component. The entry points
// that call the plug-in's main-thread functions or change what the main thread keeps (setup,
// activation, buses, parameters, state, MIDI mapping, the editor) check that they are called
// there and not from inside a process call; process checks that no other thread is processing
// at the same time. A call on the wrong thread is reported (see Misuse.h: the main thread writes
// the reports to the program's log) and then served as usual, but for a second process call at
// once, which is refused. Queries answered from what the wrapper already holds (bus and parameter
// descriptions' counts, value conversions, units) may come from any thread.

#include <clap/clap.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/posix-fd-support.h>
#include <clap/ext/render.h>
#include <clap/ext/state.h>
#include <clap/ext/tail.h>
#include <clap/ext/timer-support.h>
#include <clap/factory/plugin-factory.h>
#include <clap/wrapper/vst3.h>
#include <vst3/AudioProcessor.h>
#include <vst3/Component.h>
#include <vst3/EditController.h>
#include <vst3/NoteExpression.h>
#include <vst3/PlugView.h>
#include <vst3/UnitInfo.h>
#include <vst3/helpers/Buses.h>
#include <vst3/helpers/Object.h>
#include <vst3/helpers/Ptr.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace clap_to_vst3
{

// A new component hosting the plug-in `pluginId` of the factory, with one reference for the
// caller (the plug-in itself is created in IPluginBase::initialize, when the host is known).
vst3::FUnknown* createWrappedPlugin(const clap_plugin_factory_t* factory, std::string pluginId);

class PlugView;

// IComponent and IEditController both declare setState and getState; these shims give the two
// pairs distinct names so that one object answers both.
struct ComponentShim : vst3::IComponent
{
    vst3::tresult setState(vst3::IBStream* stream) final { return loadComponentState(stream); }
    vst3::tresult getState(vst3::IBStream* stream) final { return saveComponentState(stream); }
    virtual vst3::tresult loadComponentState(vst3::IBStream* stream) = 0;
    virtual vst3::tresult saveComponentState(vst3::IBStream* stream) = 0;
};

struct ControllerShim : vst3::IEditController
{
    vst3::tresult setState(vst3::IBStream* stream) final { return loadControllerState(stream); }
    vst3::tresult getState(vst3::IBStream* stream) final { return saveControllerState(stream); }
    virtual vst3::tresult loadControllerState(vst3::IBStream* stream) = 0;
    virtual vst3::tresult saveControllerState(vst3::IBStream* stream) = 0;
};

class WrappedPlugin final
    : public vst3::Object<ComponentShim, vst3::IAudioProcessor, ControllerShim, vst3::IMidiMapping,
                          vst3::IUnitInfo, vst3::INoteExpressionController,
                          vst3::IProcessContextRequirements>
{
  public:
    WrappedPlugin(const clap_plugin_factory_t* factory, std::string pluginId);

    // --- IPluginBase
    vst3::tresult initialize(vst3::FUnknown* context) override;
    vst3::tresult terminate() override;

    // --- IComponent
    vst3::tresult getControllerClassId(vst3::TUID classId) override;
    vst3::tresult setIoMode(vst3::IoMode) override { return vst3::kResultOk; }
    vst3::int32 getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
    vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                             vst3::BusInfo& bus) override;
    vst3::tresult getRoutingInfo(vst3::RoutingInfo&, vst3::RoutingInfo&) override
    {
        return vst3::kResultFalse;
    }
    vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                              vst3::TBool state) override;
    vst3::tresult setActive(vst3::TBool state) override;
    vst3::tresult loadComponentState(vst3::IBStream* stream) override;
    vst3::tresult saveComponentState(vst3::IBStream* stream) override;

    // --- IAudioProcessor
    vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                     vst3::SpeakerArrangement* outputs,
                                     vst3::int32 numOuts) override;
    vst3::tresult getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                    vst3::SpeakerArrangement& arr) override;
    vst3::tresult canProcessSampleSize(vst3::int32 size) override;
    vst3::uint32 getLatencySamples() override;
    vst3::tresult setupProcessing(vst3::ProcessSetup& setup) override;
    vst3::tresult setProcessing(vst3::TBool state) override;
    vst3::tresult process(vst3::ProcessData& data) override;
    vst3::uint32 getTailSamples() override;

    // --- IProcessContextRequirements
    vst3::uint32 getProcessContextRequirements() override;

    // --- IEditController
    vst3::tresult setComponentState(vst3::IBStream* stream) override;
    vst3::tresult loadControllerState(vst3::IBStream*) override { return vst3::kResultOk; }
    vst3::tresult saveControllerState(vst3::IBStream*) override { return vst3::kResultOk; }
    vst3::int32 getParameterCount() override;
    vst3::tresult getParameterInfo(vst3::int32 index, vst3::ParameterInfo& info) override;
    vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue normalized,
                                        vst3::String128 string) override;
    vst3::tresult getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                        vst3::ParamValue& normalized) override;
    vst3::ParamValue normalizedParamToPlain(vst3::ParamID id, vst3::ParamValue normalized) override;
    vst3::ParamValue plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plain) override;
    vst3::ParamValue getParamNormalized(vst3::ParamID id) override;
    vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) override;
    vst3::IPlugView* createView(vst3::FIDString name) override;

    // --- IMidiMapping
    vst3::tresult getMidiControllerAssignment(vst3::int32 busIndex, vst3::int16 channel,
                                              vst3::CtrlNumber number, vst3::ParamID& id) override;

    // --- IUnitInfo
    vst3::int32 getUnitCount() override;
    vst3::tresult getUnitInfo(vst3::int32 index, vst3::UnitInfo& info) override;
    vst3::int32 getProgramListCount() override { return 0; }
    vst3::tresult getProgramListInfo(vst3::int32, vst3::ProgramListInfo&) override
    {
        return vst3::kResultFalse;
    }
    vst3::tresult getProgramName(vst3::ProgramListID, vst3::int32, vst3::String128) override
    {
        return vst3::kResultFalse;
    }
    vst3::tresult getProgramInfo(vst3::ProgramListID, vst3::int32, vst3::CString,
                                 vst3::String128) override
    {
        return vst3::kResultFalse;
    }
    vst3::tresult hasProgramPitchNames(vst3::ProgramListID, vst3::int32) override
    {
        return vst3::kResultFalse;
    }
    vst3::tresult getProgramPitchName(vst3::ProgramListID, vst3::int32, vst3::int16,
                                      vst3::String128) override
    {
        return vst3::kResultFalse;
    }
    vst3::UnitID getSelectedUnit() override { return vst3::kRootUnitId; }
    vst3::tresult selectUnit(vst3::UnitID) override { return vst3::kResultFalse; }
    vst3::tresult getUnitByBus(vst3::MediaType, vst3::BusDirection, vst3::int32, vst3::int32,
                               vst3::UnitID&) override
    {
        return vst3::kResultFalse;
    }
    vst3::tresult setUnitProgramData(vst3::int32, vst3::int32, vst3::IBStream*) override
    {
        return vst3::kResultFalse;
    }

    // --- INoteExpressionController
    vst3::int32 getNoteExpressionCount(vst3::int32 busIndex, vst3::int16 channel) override;
    vst3::tresult getNoteExpressionInfo(vst3::int32 busIndex, vst3::int16 channel,
                                        vst3::int32 index,
                                        vst3::NoteExpressionTypeInfo& info) override;
    vst3::tresult getNoteExpressionStringByValue(vst3::int32 busIndex, vst3::int16 channel,
                                                 vst3::NoteExpressionTypeID id,
                                                 vst3::NoteExpressionValue value,
                                                 vst3::String128 string) override;
    vst3::tresult getNoteExpressionValueByString(vst3::int32 busIndex, vst3::int16 channel,
                                                 vst3::NoteExpressionTypeID id,
                                                 const vst3::TChar* string,
                                                 vst3::NoteExpressionValue& value) override;

    // --- for the view (main thread)
    const clap_plugin_t* clapPlugin() const { return plugin_; }
    const clap_plugin_gui_t* gui() const { return gui_; }
    void viewGone(PlugView* view);
    void frameChanged(vst3::IPlugFrame* frame);
    // Runs what the plug-in asked to do on the main thread: its callback, flushes, edits made in
    // the audio thread and restarts.
    void pumpMainThread();

    // --- the CLAP host's services (main thread unless noted)
    bool requestResize(std::uint32_t width, std::uint32_t height);
    bool registerTimer(std::uint32_t periodMs, clap_id* id);
    bool unregisterTimer(clap_id id);
    bool registerFd(int fd, clap_posix_fd_flags_t flags);
    bool modifyFd(int fd, clap_posix_fd_flags_t flags);
    bool unregisterFd(int fd);
    void paramsRescan(clap_param_rescan_flags flags);
    void markDirty();
    void portsChanged(bool namesOnly);
    void restartFor(vst3::int32 flags);
    bool isMainThread() const { return std::this_thread::get_id() == mainThread_; }
    // Reports a main-thread entry point called from another thread or from inside process.
    void checkMainThread(const char* call) const;
    static bool isAudioThread();
    const char* hostName() const { return hostName_.c_str(); }
    std::atomic<bool> callbackRequested{false};
    std::atomic<bool> flushRequested{false};
    std::atomic<bool> restartRequested{false};
    // [audio thread] Takes an event the plug-in sends out of process or flush.
    bool pushOutput(const clap_event_header_t* event);

  private:
    ~WrappedPlugin() override;

    struct Param
    {
        clap_param_info_t info;
        vst3::UnitID unit = vst3::kRootUnitId;
    };
    // What the audio thread needs of a parameter, fixed while active.
    struct AudioParam
    {
        clap_id id;
        void* cookie;
        double min, max;
        bool stepped;
    };
    union EventSlot
    {
        clap_event_header_t header;
        clap_event_note_t note;
        clap_event_note_expression_t expression;
        clap_event_param_value_t param;
        clap_event_midi_t midi;
        clap_event_midi_sysex_t sysex;
    };
    struct Outgoing
    {
        std::uint16_t type;
        clap_id id;
        double value;
    };
    struct Timer;
    struct Fd;
    struct SoundingNote
    {
        std::int32_t noteId = -1;
        std::int16_t channel = 0, key = 0;
    };

    void readPorts();
    void readParams();
    void readMidiLayout();
    void prepareAudio();
    void shutdown();
    void deactivate();
    void replaceHandler(vst3::IComponentHandler* handler);
    bool midiMapped() const;
    std::size_t midiParamCount() const;
    bool midiParamOf(vst3::ParamID id, int& channel, int& controller) const;
    const Param* paramOf(vst3::ParamID id) const;
    double toNormalized(const clap_param_info_t& info, double plain) const;
    double toPlain(const clap_param_info_t& info, double normalized) const;
    void deliverOutgoing();
    void flushOnMainThread(const EventSlot* extra);
    void attachRunLoop(vst3::IRunLoop* loop, bool fromFrame);
    void detachRunLoop();

    // Audio thread.
    void addEvent(const EventSlot& e);
    void collectEvents(vst3::IEventList* list);
    void collectParamChanges(vst3::IParameterChanges* changes);
    void carryNotes();
    void fillTransport(const vst3::ProcessContext* context);
    const AudioParam* audioParamOf(clap_id id) const;
    void rememberNote(std::int32_t noteId, std::int16_t channel, std::int16_t key);
    const SoundingNote* noteOf(std::int32_t noteId) const;

    static std::uint32_t inputSize(const clap_input_events_t* list);
    static const clap_event_header_t* inputGet(const clap_input_events_t* list, std::uint32_t i);
    static bool outputPush(const clap_output_events_t* list, const clap_event_header_t* e);

    const clap_plugin_factory_t* factory_;
    std::string pluginId_;
    clap_host_t host_{};
    const clap_plugin_t* plugin_ = nullptr;
    bool pluginInitialised_ = false;
    std::thread::id mainThread_;
    std::string hostName_;

    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    // The last state the component loaded or saved, by its bytes' digest and length, and whether
    // the plug-in took it: setComponentState answers the same for the same bytes.
    struct StateVerdict
    {
        std::uint64_t digest = 0;
        std::uint64_t size = 0;
        bool known = false;
        bool accepted = false;
    };
    StateVerdict lastState_;
    // Loads a whole state and records the verdict for setComponentState.
    vst3::tresult loadStateBytes(const std::vector<std::uint8_t>& bytes);
    // The stream's bytes up to the state size limit; false when it cannot be read.
    static bool readWhole(vst3::IBStream* stream, std::vector<std::uint8_t>& bytes);
    const clap_plugin_audio_ports_t* audioPorts_ = nullptr;
    const clap_plugin_note_ports_t* notePorts_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    const clap_plugin_latency_t* latency_ = nullptr;
    const clap_plugin_tail_t* tail_ = nullptr;
    const clap_plugin_render_t* render_ = nullptr;
    const clap_plugin_timer_support_t* timerSupport_ = nullptr;
    const clap_plugin_posix_fd_support_t* fdSupport_ = nullptr;
    const clap_plugin_midi_controllers_as_vst3_t* midiControllers_ = nullptr;

    vst3::IComponentHandler* handler_ = nullptr;
    vst3::IComponentHandler2* handler2_ = nullptr;
    vst3::IRunLoop* contextRunLoop_ = nullptr;
    vst3::IRunLoop* runLoop_ = nullptr;
    bool runLoopFromFrame_ = false;
    vst3::ITimerHandler* mainTimer_ = nullptr;
    PlugView* view_ = nullptr;

    vst3::Buses buses_;                       // the CLAP audio and note ports as VST3 buses
    std::vector<std::uint32_t> noteDialects_; // of each note port
    std::vector<Param> paramList_;
    std::unordered_map<clap_id, std::size_t> paramIndex_;
    std::vector<std::string> units_; // unit id k + 1 is units_[k]
    // The hidden parameters that stand in for the MIDI controllers of note port 0: `channels`
    // sets (1: one that every channel shares) of `controllers` parameters each, from `base` on.
    struct MidiLayout
    {
        vst3::ParamID base = 0x7F000000;
        int channels = 16;
        int controllers = 130; // 0..127, then channel pressure and pitch bend
        vst3::ParamID count() const { return vst3::ParamID(channels * controllers); }
    };
    MidiLayout midi_;

    std::vector<Timer*> timers_;
    std::vector<Fd*> fds_;

    // Processing set-up.
    double sampleRate_ = 44100.0;
    std::uint32_t maxBlock_ = 1024;
    vst3::int32 processMode_ = vst3::kRealtime;
    bool active_ = false;
    std::atomic<bool> processing_{false};
    bool started_ = false;
    std::int64_t steadyTime_ = 0;
    std::uint32_t frames_ = 0; // of the process call under way

    // Audio-thread storage, sized when activated.
    std::vector<AudioParam> audioParams_;
    std::vector<EventSlot> events_;
    std::vector<std::uint32_t> order_;
    std::vector<std::uint32_t> positionOf_; // slot -> place in order_, while carrying
    std::uint32_t eventCount_ = 0;
    // Note and MIDI events of a process call without audio, kept at the front of events_ for
    // the next call.
    std::uint32_t carriedEvents_ = 0;
    std::atomic<int> processCalls_{0}; // process calls under way
    std::vector<std::vector<float>> scratch_;
    std::vector<std::vector<float*>> outPointers_, inPointers_;
    std::vector<clap_audio_buffer_t> outBuffers_, inBuffers_;
    clap_event_transport_t transport_{};
    clap_input_events_t inEvents_{};
    clap_output_events_t outEvents_{};
    std::array<SoundingNote, 256> notes_{};
    std::size_t nextNote_ = 0;

    // Edits made on the audio thread, delivered to the host on the main thread.
    static constexpr std::size_t kOutgoing = 4096;
    std::array<Outgoing, kOutgoing> outgoing_{};
    std::atomic<std::size_t> outgoingWrite_{0}, outgoingRead_{0};
};

// The editor of a wrapped plug-in, over its CLAP GUI extension (X11, embedded).
class PlugView final : public vst3::Object<vst3::IPlugView, vst3::IPlugViewContentScaleSupport>
{
  public:
    explicit PlugView(WrappedPlugin* plugin);

    vst3::tresult isPlatformTypeSupported(vst3::FIDString type) override;
    vst3::tresult attached(void* parent, vst3::FIDString type) override;
    vst3::tresult removed() override;
    vst3::tresult onWheel(float) override { return vst3::kResultFalse; }
    vst3::tresult onKeyDown(vst3::char16, vst3::int16, vst3::int16) override
    {
        return vst3::kResultFalse;
    }
    vst3::tresult onKeyUp(vst3::char16, vst3::int16, vst3::int16) override
    {
        return vst3::kResultFalse;
    }
    vst3::tresult getSize(vst3::ViewRect* size) override;
    vst3::tresult onSize(vst3::ViewRect* newSize) override;
    vst3::tresult onFocus(vst3::TBool) override { return vst3::kResultOk; }
    vst3::tresult setFrame(vst3::IPlugFrame* frame) override;
    vst3::tresult canResize() override;
    vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) override;
    vst3::tresult setContentScaleFactor(ScaleFactor factor) override;

    // The host asks for a new size on the plug-in's behalf.
    bool requestResize(std::uint32_t width, std::uint32_t height);
    // The plug-in is going away: the editor is destroyed now.
    void detachPlugin();

  private:
    ~PlugView() override;
    void checkThread(const char* call) const;

    WrappedPlugin* plugin_; // holds a reference while set
    vst3::IPlugFrame* frame_ = nullptr;
    bool created_ = false;
    bool attached_ = false;
};

} // namespace clap_to_vst3
