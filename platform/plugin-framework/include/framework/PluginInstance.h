#pragma once

// One plug-in object as a host sees it, independent of the plug-in format. The CLAP and VST3
// adapters translate their host calls into calls on this class.
//
// Threads: construction, activate, deactivate, saveState and loadState run on the host's main
// thread; startProcessing, stopProcessing, reset and the block calls on the audio thread (the
// thread the host processes on). Every call into the plug-in object holds the one plug-in lock
// (Plugin::prepareRestore excepted). The audio-thread calls allocate nothing, do no I/O and
// never wait for that lock: they only try it, and when another thread holds it a block renders
// silence and keeps its input for the next block, and a reset is left to the next block.

#include "framework/Event.h"
#include "framework/ParamMap.h"
#include "framework/Plugin.h"
#include "framework/StateJson.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace framework
{

class PluginInstance
{
  public:
    // Pieces handed to the plug-in never exceed this many frames, whatever the host announces;
    // longer host blocks are cut into several pieces.
    static constexpr uint32_t kMaxPieceFrames = 8192;
    static constexpr std::size_t kParamChangeCapacity = 4096;
    // Highest sample rate activate accepts.
    static constexpr double kMaxSampleRate = 1536000.0;

    // Main thread. Creates the plug-in object; throws std::exception when that fails or its
    // parameters are malformed.
    explicit PluginInstance(const PluginRegistration& registration);
    ~PluginInstance();

    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    const PluginInfo& getInfo() const { return info; }
    const ParamMap& getParams() const { return *params; }
    Plugin& getPlugin() { return *plugin; }

    // Main thread. Calls the plug-in's initialize with the rate and the block size (capped at
    // kMaxPieceFrames; 0 counts as unknown and gives the cap). False for a rate that is not
    // positive and finite, or when initialize fails.
    bool activate(double sampleRate, uint32_t maxBlockSize);
    void deactivate();
    bool isActive() const { return active.load(); }
    bool isInitialized() const { return initialized.load(); }
    float sampleRate() const { return lastSampleRate; }
    uint32_t maxBlockSize() const { return lastMaxBlock; }

    // Audio thread. startProcessing resets the plug-in; a state restore handed to the audio
    // thread and not yet applied is applied by stopProcessing.
    void startProcessing();
    void stopProcessing();
    bool isProcessing() const { return processing.load(); }
    // Audio thread (or main thread when not processing). When the plug-in lock is taken, the
    // reset runs at the start of the next block that gets it.
    void reset();

    // Audio thread: the adapter adds the block's input, then calls processBlock. Times are
    // frames from the start of the host block; the order of calls is kept for equal times.
    void addEvent(const Event& event);
    void addParamValue(uint32_t time, std::size_t index, double plain);
    void addParamModulation(uint32_t time, std::size_t index, double offset);

    // Audio thread. Renders a host block of frames into outputs[0..outputChannels) (null
    // pointers allowed; channels beyond the declared layout are silenced), splitting it at
    // parameter changes. Events of a block of 0 frames are kept for the next block. When
    // another thread holds the plug-in lock, the block is silence: its events and parameter
    // changes are kept and open the next block, so no note-off is lost.
    ProcessStatus processBlock(float* const* outputs, uint32_t outputChannels, uint32_t frames);

    // Main thread. The state text in the framework's JSON form.
    std::string saveState();
    // Main thread. Parses the whole text before changing anything; on failure every
    // parameter keeps its value and error (if given) says why. If the plug-in was initialized,
    // Plugin::prepareRestore runs first, here and without the plug-in lock. When the plug-in
    // is processing, the values are handed to the audio thread, which applies them at the end
    // of its next process call (a newer restore supersedes one not yet applied); otherwise
    // they are applied here. Either way the plug-in is then re-initialized with the last rate
    // and block size (Plugin::reinitialize) and reset, if it was initialized before.
    bool loadState(std::string_view text, std::string* error = nullptr);
    // Any thread. Whether loadState would take the text; changes nothing.
    bool acceptsState(std::string_view text) const;

  private:
    struct ParamChange
    {
        uint32_t time;
        uint32_t index;
        bool modulation;
        float value;
    };
    struct RestoreSlot
    {
        ParamValues values;
        uint64_t sequence = 0;
    };
    static constexpr int kFreshRestore = 4; // flag in restoreShared: a restore not yet applied

    void applyParamChange(const ParamChange& change);
    void keepInputForNextBlock();
    void publishRestore(const ParamValues& values); // main lock held
    void applyPendingRestore();                     // plug-in lock held

    PluginInfo info;
    std::unique_ptr<Plugin> plugin;
    std::unique_ptr<ParamMap> params;

    std::mutex pluginLock; // serialises every call into plugin
    std::mutex mainLock;   // main-thread state calls; never taken on the audio thread

    std::atomic<bool> active{false};
    std::atomic<bool> initialized{false};
    std::atomic<bool> processing{false};
    std::atomic<bool> resetPending{false}; // a reset that found the plug-in lock taken
    float lastSampleRate = 44100.0f;
    uint32_t lastMaxBlock = kMaxPieceFrames;

    EventQueue events;
    std::vector<Event> pieceEvents;
    std::vector<ParamChange> changes; // time-ordered, capacity kParamChangeCapacity
    std::vector<float> lateBase;      // changes that did not fit, applied at the block end
    std::vector<float> lateMod;       // (NaN = none)

    std::vector<float> scratch;
    std::vector<float*> pieceChannels;

    // Restores handed from the main thread to whoever applies them, through three slots: the
    // main thread fills restoreSlots[restoreBack] and swaps it with the shared one, flagged
    // kFreshRestore; applying swaps a fresh shared slot with restoreFront and applies that.
    // Neither side ever waits for the other, and a newer restore replaces an unapplied one.
    std::array<RestoreSlot, 3> restoreSlots;
    int restoreBack = 0;               // main lock held
    std::atomic<int> restoreShared{1}; // slot index, with kFreshRestore while unapplied
    int restoreFront = 2;              // plug-in lock held
    ParamValues publishedValues;       // main lock held: the last restore handed over
    uint64_t publishedSequence = 0;    // main lock held
    std::atomic<uint64_t> appliedSequence{0};
};

} // namespace framework
