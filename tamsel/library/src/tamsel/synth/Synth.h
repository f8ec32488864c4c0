/*
 * Synth: the SFZ engine. It holds one instrument (loaded from a file, or from text under a
 * virtual path), its voices, its effect buses per output and the resources it shares with them,
 * and takes the events, settings and render calls of the plug-in layer.
 *
 * All state lives in Synth::Impl (synth/SynthImpl.h), which this class owns through one pointer
 * so that this header stays light.
 *
 * Not thread-safe: the plug-in serialises every call with its engine lock. Loads and setting
 * changes run between renders and may allocate; the event operations and renderBlock run on the
 * audio thread and do not. Operations report failure with a false result and never throw.
 */
#pragma once

#include "tamsel/buffers/AudioSpan.h"
#include "tamsel/files/FileWatch.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace sfz
{
struct Client;
union MessageArgument;
struct ScalaScale;

class Synth
{
  public:
    struct Impl;

    /// An engine without instrument: 64 voices at 48000 Hz and 1024 frames, one main bus on
    /// output 0, and the controllers at their defaults.
    Synth();
    ~Synth();
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // Loading.
    /// Loads the instrument file; true when it has at least one region.
    bool loadSfzFile(const std::filesystem::path& path);
    /// Loads `text` as if it were the content of a file at `path` (nothing is read from the
    /// path; it places #include and relative sample names); true when it has a region.
    bool loadSfzString(const std::filesystem::path& path, std::string_view text);
    /// Whether a file of the last successful load changed on disk since.
    bool instrumentFileChanged() const;
    /// The files of the last successful load with their newest time then, to be polled
    /// without this engine (empty after a text load without includes, or a failed one).
    FileWatch instrumentFileWatch() const;

    // Tuning.
    bool loadScalaFile(const std::filesystem::path& path);
    /// Drops the Scala scale: keys sound in equal temperament again.
    void loadEqualTemperament();
    void setScalaRootKey(int rootKey);
    void setTuningFrequency(float frequency);
    bool scalaFileChanged() const;
    /// The Scala file in use with its time when it was read, to be polled without this engine.
    FileWatch scalaFileWatch() const;
    /// Takes a scale read by readScalaFile (Tuning.h) without allocating; `scale` then holds the
    /// previous one.
    void useScalaScale(ScalaScale& scale) noexcept;
    /// Stretch tuning by a ratio 0..1 (0 removes it); a ratio outside is reported and clamped.
    void setStretchTuning(float ratio);

    // Settings.
    void setSampleRate(float sampleRate);
    /// The largest block to render, at most config::maxBlockSize frames.
    void setSamplesPerBlock(int samplesPerBlock);
    void setNumVoices(int numVoices);
    void setPreloadSize(uint32_t preloadSize);
    /// Mode 0 live, 1 freewheeling; quality 0..10.
    void setSampleQuality(int mode, int quality);
    /// Mode 0 live, 1 freewheeling; quality 0..3.
    void setOscillatorQuality(int mode, int quality);
    void setSustainCancelsRelease(bool value);
    /// Master volume in dB, clamped to -144..48.
    void setVolume(float volume);
    float getVolume() const noexcept;
    void enableFreewheeling();
    void disableFreewheeling();
    /// Silences every voice and every effect tail at once; the instrument stays loaded.
    void allSoundOff();

    float getSampleRate() const noexcept;
    int getSamplesPerBlock() const noexcept;
    int getNumVoices() const noexcept;
    /// Voices playing now, never more than the configured count.
    int getNumActiveVoices() const noexcept;

    // Events; `delay` is the frame offset in the next block.
    void noteOn(int delay, int noteNumber, float velocity) noexcept;
    void noteOff(int delay, int noteNumber, float velocity) noexcept;
    /// A controller (0..511) change, value 0..1, without a note number.
    void controllerChange(int delay, int ccNumber, float value) noexcept;
    void pitchBend(int delay, float value) noexcept;
    void channelAftertouch(int delay, float value) noexcept;
    void polyAftertouch(int delay, int noteNumber, float value) noexcept;

    // Transport.
    void tempo(int delay, float secondsPerBeat) noexcept;
    void timeSignature(int delay, int beatsPerBar, int beatUnit) noexcept;
    void timePosition(int delay, int bar, double barBeat) noexcept;
    void playbackState(int delay, int playbackState) noexcept;

    /// Renders one block into the output channels (two per output: left, right). Samples are
    /// held within ±16 (+24 dBFS), and a block of the first output holding a sample that is
    /// not finite is silenced.
    void renderBlock(AudioSpan<float> buffer) noexcept;

    /// Answers one path-addressed message through the client's receive callback, on the
    /// calling thread.
    void dispatchMessage(Client& client, int delay, const char* path, const char* sig,
                         const MessageArgument* args) noexcept;

    /// Stored for the plug-in; no engine operation calls it.
    using BroadcastCallback = void (*)(void* data, int delay, const char* path, const char* sig,
                                       const MessageArgument* args);
    void setBroadcastCallback(BroadcastCallback callback, void* data) noexcept;

    Impl& getImpl() noexcept { return *impl_; }
    const Impl& getImpl() const noexcept { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};
} // namespace sfz
