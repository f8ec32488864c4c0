/*
 * The engine interface: the one door through which the plug-in layer reaches the engine.
 *
 * SynthHandle owns one Synth behind an atomic reference count; EngineApi holds one reference and
 * forwards each operation to the Synth, converting MIDI integers into the normalised floats the
 * Synth takes. Clients carry the receive callback through which path-addressed messages are
 * answered (on the calling thread, before sendMessage returns).
 *
 * The engine is not thread-safe: the caller makes every call under its own SpinMutex, except
 * getNumActiveVoices, which only reads a count. Delays are frame offsets inside the next block to
 * be rendered (0 is its first frame).
 */
#pragma once

#include "tamsel/dsp/Tuning.h"
#include "tamsel/files/FileWatch.h"
#include "tamsel/messages/MessageCodec.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace sfz
{
class Synth;

/// One Synth with an atomic reference count; created with a count of 1.
struct SynthHandle
{
    Synth* synth{nullptr};
    std::atomic<std::uint64_t> references{1};
};

/// A new handle owning a new Synth; null when the Synth cannot be built.
SynthHandle* synthHandleCreate() noexcept;
/// Adds a reference; a null handle is passed through.
SynthHandle* synthHandleAddRef(SynthHandle* handle) noexcept;
/// Drops a reference; the last one destroys the Synth and frees the handle. Null is ignored.
void synthHandleRelease(SynthHandle* handle) noexcept;

/// Loads an SFZ file (path text in the system's narrow encoding); true when the instrument has at
/// least one region.
bool synthLoadFile(SynthHandle* handle, const char* path);
/// Loads SFZ text under a virtual path (relative sample names resolve from its folder).
bool synthLoadString(SynthHandle* handle, const char* path, const char* text);

/// Receives one reply: user data, delay, path, type tags and one argument per tag.
using ReceiveCallback = void (*)(void* data, int delay, const char* path, const char* typeTags,
                                 const MessageArgument* arguments);

/// A message client: owned by whoever created it; the engine keeps no pointer to it.
struct Client
{
    void* data{nullptr};
    ReceiveCallback receive{nullptr};

    // Replies with one value: each calls the receive callback once (when there is one) with the
    // user data, the delay, the path, the one-letter tag string and a one-slot argument array
    // (a zeroed slot for the flags "F", "T" and the absent value "N").
    static void replyFalse(Client& client, int delay, const char* path) noexcept;
    static void replyTrue(Client& client, int delay, const char* path) noexcept;
    static void replyNil(Client& client, int delay, const char* path) noexcept;
    static void replyBlob(Client& client, int delay, const char* path,
                          const MessageBlob* blob) noexcept;
    static void replyFloat(Client& client, int delay, const char* path, float value) noexcept;
    static void replyInt64(Client& client, int delay, const char* path,
                           std::int64_t value) noexcept;
    static void replyInt32(Client& client, int delay, const char* path,
                           std::int32_t value) noexcept;
    static void replyString(Client& client, int delay, const char* path,
                            const char* value) noexcept;
};

class EngineApi
{
  public:
    /// Builds a new Synth behind a new handle.
    EngineApi();
    ~EngineApi();
    /// Shares the other handle's Synth: one more reference, dropped by the destructor (the last
    /// one destroys the Synth). Handles may be copied and dropped on different threads.
    EngineApi(const EngineApi& other) noexcept;
    EngineApi& operator=(const EngineApi&) = delete;

    SynthHandle* handle() const noexcept { return handle_; }

    // Clients and messages.
    /// A new client with that user data and no callback; null when it cannot be allocated.
    static Client* createClient(void* data) noexcept;
    static void setReceiveCallback(Client& client, ReceiveCallback callback) noexcept;
    static void deleteClient(Client* client) noexcept;
    void sendMessage(Client& client, int delay, const char* path, const char* typeTags,
                     const MessageArgument* arguments);
    void setBroadcastCallback(ReceiveCallback callback, void* data);

    // Loading and tuning.
    bool loadSfzString(const std::filesystem::path& path, std::string_view text);
    bool loadFile(const std::filesystem::path& scalaPath);
    /// Back to equal temperament from a Scala scale.
    void loadEqualTemperament();
    void setScalaRootKey(int rootKey);
    void setTuningFrequency(float frequency);
    void setStretchTuning(float ratio);
    bool instrumentFileChanged();
    bool scalaFileChanged();
    /// The files of the instrument and of the Scala scale in use, with their times when they
    /// were read: copied out under the caller's lock, polled without it.
    FileWatch instrumentFileWatch() const;
    FileWatch scalaFileWatch() const;
    /// Takes a scale that sfz::readScalaFile read off the engine, without allocating or reading
    /// a file (so that it may be done under the caller's lock); `scale` then holds the previous
    /// scale, to be freed outside that lock.
    void useScalaScale(ScalaScale& scale) noexcept;

    // Settings.
    void setSampleRate(float sampleRate);
    void setSamplesPerBlock(int samplesPerBlock);
    void setNumVoices(int numVoices);
    void setPreloadSize(std::uint32_t preloadSize);
    void setSampleQuality(int mode, int quality);
    void setOscillatorQuality(int mode, int quality);
    void setSustainCancelsRelease(bool value);
    /// Clamped to -144..48 dB.
    void setVolume(float volumeDb);
    void enableFreewheeling();
    void disableFreewheeling();
    void allSoundOff();
    /// The smaller of the active voices and the configured voice count; needs no lock.
    int getNumActiveVoices() const;

    // Events.
    void noteOnFloat(int delay, int noteNumber, float velocity);
    void noteOffFloat(int delay, int noteNumber, float velocity);
    /// MIDI velocity 0..127 (clamped), converted to 0..1.
    void noteOn(int delay, int noteNumber, int velocity);
    void noteOff(int delay, int noteNumber, int velocity);
    void setParameterFloat(int delay, int ccNumber, float value);
    void pitchBendFloat(int delay, float bend);
    /// -8191..8191 (clamped), converted to -1..1.
    void pitchBend(int delay, int bend);
    void channelPressureFloat(int delay, float pressure);
    void polyPressureFloat(int delay, int noteNumber, float pressure);

    // Transport.
    void setTempo(int delay, float beatsPerMinute);
    void setTimeSignature(int delay, int beatsPerBar, int beatUnit);
    void setTimePosition(int delay, int bar, double barBeat);
    void setPlaybackState(int delay, int playbackState);

    /// Renders `numFrames` frames into 2 x numOutputs channels (output i on channels 2i, 2i+1).
    void renderBlock(float** channels, std::size_t numFrames, int numOutputs);

  private:
    Synth& synth() const noexcept { return *handle_->synth; }

    SynthHandle* handle_{nullptr};
};
} // namespace sfz
