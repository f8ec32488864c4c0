/*
 * The plug-in's processing component, in two classes: one stereo output, or eight.
 *
 * Threads:
 *  - the host's main thread: initialize, buses, activation, state, and the messages from the
 *    editor side ("LoadSfz" and "LoadScala" load at once; "MidiMessage" and "OscMessage" go
 *    through a ring to the audio thread);
 *  - the audio thread: process, which tries the engine lock once (in real time; it waits for the
 *    lock when the host renders offline, after any thread already waiting for it) and renders
 *    silence when it cannot have it;
 *  - the worker thread, started at the first activation: every 20 ms at most it applies changes
 *    of polyphony and preload size, drains the note events of the audio thread, publishes the
 *    active-voice count, and on every 25th pass looks whether the files of the instrument or of
 *    the Scala scale changed on disk. It looks without the engine lock, at watches copied when
 *    the files loaded (`watchMutex_`).
 * Whatever reads a file or builds something large does so off the playing engine: an
 * instrument (a load, a changed file, or new polyphony or preload size, which size the voices and
 * the sample heads read from disk) loads into a fresh engine, configured like the playing one,
 * while the playing one goes on sounding, and a scale is read and parsed before it is handed
 * over. The engine lock is only taken to hand the result over (a swap, a few microseconds), so a
 * background job never makes the audio thread render silence. Only a load that succeeds is
 * swapped in, and the old engine is destroyed afterwards on the loading thread; a file that does
 * not load thus leaves the previous instrument (or scale) playing. A file the editor side asks
 * for that does not load leaves the state naming the previous one; a file a restored state names
 * that does not load (a library drive not mounted, a name that cannot be opened here) is still
 * named by the state, saved again as it came, and watched no more: the session keeps it, and it
 * plays once a state naming it is restored where it can be read. Loads take `loadMutex_`, so
 * that they swap in the order they were asked for.
 * Every call on the playing engine is made under `engineLock_`; a thread other than the audio
 * thread that waits for it sleeps. The audio thread never allocates, logs or does I/O; the
 * settings it reads are atomics.
 */
#pragma once

#include "plugin-core/EngineLock.h"
#include "plugin-core/EditorFeed.h"
#include "plugin-common/InstrumentDescription.h"
#include "plugin-core/PluginStateRecord.h"
#include "plugin-core/TamselParameters.h"
#include "plugin-core/TamselVstIds.h"
#include "tamsel/api/EngineApi.h"
#include "tamsel/concurrency/RealtimeSemaphore.h"
#include "tamsel/concurrency/SpscRingBuffer.h"
#include "vst3/AudioProcessor.h"
#include "vst3/Messages.h"
#include "vst3/helpers/Buses.h"
#include "vst3/helpers/ConnectionPeer.h"
#include "vst3/helpers/Object.h"
#include "vst3/helpers/Ptr.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace tamsel
{
class TamselVstProcessor final
    : public vst3::Object<vst3::IComponent, vst3::IAudioProcessor,
                          vst3::IProcessContextRequirements, vst3::IConnectionPoint>
{
  public:
    /// New processors with one reference, for the class factory.
    static vst3::FUnknown* createStereo();
    static vst3::FUnknown* createMulti();

    // IPluginBase
    vst3::tresult initialize(vst3::FUnknown* context) override;
    vst3::tresult terminate() override;

    // IComponent
    vst3::tresult getControllerClassId(vst3::TUID classId) override;
    vst3::tresult setIoMode(vst3::IoMode mode) override;
    vst3::int32 getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
    vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                             vst3::BusInfo& bus) override;
    vst3::tresult getRoutingInfo(vst3::RoutingInfo& inInfo, vst3::RoutingInfo& outInfo) override;
    vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                              vst3::TBool state) override;
    vst3::tresult setActive(vst3::TBool state) override;
    vst3::tresult setState(vst3::IBStream* state) override;
    vst3::tresult getState(vst3::IBStream* state) override;

    // IAudioProcessor
    vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                     vst3::SpeakerArrangement* outputs,
                                     vst3::int32 numOuts) override;
    vst3::tresult getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                    vst3::SpeakerArrangement& arr) override;
    vst3::tresult canProcessSampleSize(vst3::int32 symbolicSampleSize) override;
    vst3::uint32 getLatencySamples() override { return 0; }
    vst3::tresult setupProcessing(vst3::ProcessSetup& setup) override;
    vst3::tresult setProcessing(vst3::TBool state) override;
    vst3::tresult process(vst3::ProcessData& data) override;
    vst3::uint32 getTailSamples() override { return vst3::kInfiniteTail; }

    // IProcessContextRequirements
    vst3::uint32 getProcessContextRequirements() override;

    // IConnectionPoint
    vst3::tresult connect(vst3::IConnectionPoint* other) override;
    vst3::tresult disconnect(vst3::IConnectionPoint* other) override;
    vst3::tresult notify(vst3::IMessage* message) override;

    /// Loads an instrument file (empty: the built-in instrument; audio files and DecentSampler
    /// presets are converted) into a fresh engine and, when it loads, swaps that engine in and
    /// keeps the path in the state; false when the file did not load, the previous instrument
    /// then staying in place. Either way the description of the playing instrument is then
    /// sent to the controller.
    bool loadInstrument(const std::string& path);
    /// The description blob of the playing instrument.
    std::string descriptionBlob() const { return description_.getBlob(); }
    /// Real-time blocks rendered as silence because the engine lock was held elsewhere.
    std::uint64_t busyBlocks() const noexcept { return busyBlocks_.load(); }
    /// The voices the last rendered block played.
    int activeVoices() const noexcept { return activeVoices_.load(); }
    /// The points of background work a test may hold a thread at; the engine lock is free at
    /// each, so the audio thread renders meanwhile.
    enum class WorkStep
    {
        FilePoll,       // the worker, before it looks at the instrument and Scala files
        EnginePrepared, // a fresh engine loaded, before it is swapped in (any loading thread)
        ScaleRead,      // a Scala file read and parsed, before it is handed over (any thread)
    };
    /// For tests: called at each step on the thread doing the work. Any thread; an empty
    /// function removes it.
    void setWorkObserver(std::function<void(WorkStep)> observer);

  private:
    explicit TamselVstProcessor(int numOutputs);
    ~TamselVstProcessor() override;

    // What the editor side queues for the audio thread.
    enum class QueuedKind : std::uint32_t
    {
        Midi = 1,
        Osc = 2,
    };
    struct QueuedHeader
    {
        QueuedKind kind;
        std::uint32_t size;
    };
    // What the audio thread hands the worker.
    struct NoteEvent
    {
        std::int32_t key;
        float velocity; // 0 for a note off
    };

    /// A new engine with the processor's reply callback, `voices` and `preload`, and the other
    /// settings now in force.
    std::unique_ptr<sfz::EngineApi> makeConfiguredEngine(int voices, std::uint32_t preload);
    enum class Swap
    {
        Done,
        Failed,     // the file did not load; the playing engine stays
        Superseded, // the state names another instrument by now
    };
    /// As loadInstrument, building the engine with the polyphony and preload size now set; with
    /// `onlyIfCurrent` nothing happens unless `path` is still the instrument the state names (a
    /// reload of a changed file or a rebuild for new settings must not undo a newer load), and
    /// the keyswitch in force is played again on the fresh engine.
    Swap swapInInstrument(const std::string& path, bool onlyIfCurrent);
    static bool loadInto(sfz::EngineApi& engine, const std::string& path);
    /// Sends the description to the controller when one is waiting to go (main thread).
    void publishDescription();
    /// Sends the controller what the editor's feed gathered since its last poll (main thread).
    vst3::tresult answerEditorPoll();
    /// The stored path of a file the restored state names, or the one found in its place.
    static std::string findMissingFile(const std::string& stored);
    /// The state goes on naming a path a restored state named whose file did not load: `path`
    /// and `stored` (instrumentPath_ and storedInstrumentPath_, or the scale's) take the path and
    /// the bytes the state held for it, and `watch` watches nothing.
    void keepUnplayed(std::string& path, std::string& stored, sfz::FileWatch& watch,
                      const std::string& restoredPath, const std::string& restoredStored);
    /// Reads a Scala file off the engine and hands it to the playing engine under the engine
    /// lock; the state then names it. With `onlyIfCurrent` (a changed file the worker reloads)
    /// nothing happens unless the state still names `path`. A file that does not read leaves
    /// the scale in force, and the state naming it.
    bool loadScala(const std::string& path, bool onlyIfCurrent);
    /// Applies a polyphony or preload size the host changed (worker thread): the instrument is
    /// built again with them in a fresh engine, swapped in when it has loaded.
    void applyEngineSizes();
    void observe(WorkStep step);
    /// Whether the instrument (`instrument`: its path, empty for the built-in one) or the scale
    /// in use changed on disk; looks without the engine lock (worker thread).
    void pollFiles(const std::string& instrument, const std::string& scala, bool& instrumentChanged,
                   bool& scalaChanged);
    PluginStateRecord currentRecord();
    void applySetting(std::uint32_t id, double normalized);
    void startWorker();
    void stopWorker();
    void workerLoop();

    // Audio thread.
    void applyTransport(const vst3::ProcessContext& context);
    void drainEditorQueue();
    void handleMidiBytes(const std::uint8_t* bytes, std::uint32_t size);
    /// A note event for the worker and, while an editor is open, for its keyboard.
    void queueNote(int key, float velocity) noexcept;
    /// The peaks of the block's output channels, for the editor's meters.
    void feedOutputLevels(const vst3::ProcessData& data) noexcept;
    void applyHostInputs(vst3::ProcessData& data, int chunkStart, int chunkEnd, bool last);
    void applyBlockSettings();
    void renderSilence(vst3::ProcessData& data);
    static void receiveReply(void* data, int delay, const char* path, const char* typeTags,
                             const sfz::MessageArgument* arguments);

    const int numOutputs_;
    const std::span<const ParamDef> params_;

    bool initialized_{false};
    std::atomic<bool> active_{false};
    std::unique_ptr<sfz::EngineApi> engine_;
    sfz::Client* client_{nullptr};
    EngineLock engineLock_;
    std::mutex loadMutex_; // one load (instrument or scale) at a time, never on the audio thread

    // The state kept for saving (main and worker threads, under stateMutex_).
    std::mutex stateMutex_;
    std::string instrumentPath_;
    std::string scalaPath_;
    // The bytes the restored state held for a path that does not play, where they differ from
    // what the path writes (PluginStateRecord); empty once a file of the path's plays.
    std::string storedInstrumentPath_, storedScalaPath_;
    // The files of the playing instrument and scale with their times when they loaded, for the
    // worker's polls (under watchMutex_, never taken on the audio thread).
    std::mutex watchMutex_;
    sfz::FileWatch instrumentWatch_;
    sfz::FileWatch scalaWatch_;
    std::mutex workObserverMutex_;
    std::function<void(WorkStep)> workObserver_;

    // Settings as plain values, written by the main thread and by parameter changes on the audio
    // thread, read where they are applied.
    std::array<std::atomic<double>, kNumSettings> settings_{};
    std::array<std::atomic<float>, kNumControllers> controllerValues_{};
    std::array<std::atomic<bool>, kNumControllers> controllerSet_{};
    std::atomic<int> lastKeyswitch_{-1};
    float appliedStretch_{-1.0f}; // audio thread
    std::atomic<int> activeVoices_{0};
    std::atomic<std::uint64_t> busyBlocks_{0};

    double sampleRate_{44100.0};
    int maxBlock_{1024};
    // What activation last gave the engine (0: nothing yet), for engines built by a load.
    std::atomic<double> engineSampleRate_{0.0};
    std::atomic<int> engineBlock_{0};
    vst3::Buses buses_;                       // the stereo outputs and the event input
    std::vector<std::vector<float>> scratch_; // stands in for channels the host gives no buffer

    // Host parameter queues of one block, with a cursor each (sized once, never grown).
    struct Pending
    {
        vst3::IParamValueQueue* queue{nullptr};
        vst3::ParamID id{0};
        vst3::int32 count{0};
        vst3::int32 next{0};
    };
    std::vector<Pending> pending_;
    std::size_t pendingCount_{0};
    vst3::int32 nextEvent_{0};

    sfz::SpscRingBuffer editorQueue_{65536};
    std::vector<std::uint8_t> editorBytes_;    // audio thread, one queued record
    std::vector<std::uint8_t> argumentBuffer_; // audio thread, unpacked message arguments
    sfz::SpscRingBuffer noteQueue_{8192};
    std::uint64_t wokenForLines_{0}; // audio thread: the log line count of the last wake

    // Worker thread.
    std::thread worker_;
    std::atomic<bool> workerStop_{false};
    sfz::RealtimeSemaphore workerWake_;
    // What the playing engine was built with (written under loadMutex_).
    std::atomic<int> appliedVoices_{64};
    std::atomic<std::uint32_t> appliedPreload_{8192};
    std::string failedReloadPath_; // the last changed file that did not reload, and its time
    std::filesystem::file_time_type failedReloadTime_{};

    vst3::ConnectionPeer peer_;
    vst3::Ptr<vst3::IHostApplication> host_;
    // The playing instrument's description; `descriptionUnsent_` when the controller has not
    // had it yet (a reload on the worker thread waits for the next call on the main thread).
    SfzDescriptionUpdate description_;
    std::atomic<bool> descriptionUnsent_{false};
    std::thread::id mainThread_;
    // What the audio thread hands an open editor, and the thread that last processed (replies
    // made on any other thread stay out of the feed).
    EditorFeed editorFeed_;
    std::atomic<std::thread::id> audioThread_{};
};
} // namespace tamsel
