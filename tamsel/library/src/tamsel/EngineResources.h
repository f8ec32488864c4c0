/*
 * EngineResources: what one engine shares with its regions, voices and modulation sources: the
 * synth configuration (sample and oscillator qualities, freewheeling), the buffer pool, the MIDI
 * state, the curve set, the file pool, the wavetable cache, the tuning with its optional stretch
 * table, the modulation matrix and the beat clock.
 *
 * Members are built in that order and destroyed in reverse (the file pool stops its threads and
 * waits for its loads when it goes). The block-size and rate setters run between renders under
 * the plug-in's engine lock; the accessors may be used from the audio thread.
 */
#pragma once

#include <array>
#include <memory>
#include <optional>

namespace sfz
{
class BufferPool;
class MidiState;
class CurveSet;
class FilePool;
class WavetableCache;
class Tuning;
class ModMatrix;
class BeatClock;
class DecibelGainCache;
class Exp2BlockCache;

/// Settings that voices read when they start or render.
struct SynthConfig
{
    bool freewheeling{false};
    int liveSampleQuality{2};             ///< 0..10
    int freewheelingSampleQuality{10};    ///< 0..10
    int liveOscillatorQuality{1};         ///< 0..3
    int freewheelingOscillatorQuality{3}; ///< 0..3
    bool sustainCancelsRelease{false};

    /// The quality of the current mode (live unless freewheeling).
    int currentSampleQuality() const noexcept
    {
        return freewheeling ? freewheelingSampleQuality : liveSampleQuality;
    }
    int currentOscillatorQuality() const noexcept
    {
        return freewheeling ? freewheelingOscillatorQuality : liveOscillatorQuality;
    }
};

class EngineResources
{
  public:
    using StretchTable = std::array<float, 128>;

    /// Builds every member with its initial state; the file pool starts its threads. Throws
    /// what a member's construction throws, after destroying those already built.
    EngineResources();
    ~EngineResources();
    EngineResources(const EngineResources&) = delete;
    EngineResources& operator=(const EngineResources&) = delete;

    SynthConfig& getSynthConfig() noexcept;
    const SynthConfig& getSynthConfig() const noexcept;
    BufferPool& getBufferPool() noexcept;
    MidiState& getMidiState() noexcept;
    const MidiState& getMidiState() const noexcept;
    CurveSet& getCurves() noexcept;
    const CurveSet& getCurves() const noexcept;
    FilePool& getFilePool() noexcept;
    const FilePool& getFilePool() const noexcept;
    WavetableCache& getWavetableCache() noexcept;
    Tuning& getTuning() noexcept;
    const Tuning& getTuning() const noexcept;
    /// The per-key frequency factors of the stretch tuning, when one is set.
    std::optional<StretchTable>& getStretchTuning() noexcept;
    const std::optional<StretchTable>& getStretchTuning() const noexcept;
    ModMatrix& getModMatrix() noexcept;
    const ModMatrix& getModMatrix() const noexcept;
    BeatClock& getBeatClock() noexcept;
    /// The voices' volume gains of the last block of levels (audio thread).
    DecibelGainCache& getDecibelGainCache() noexcept;
    /// The voices' speed ratios of the last blocks of pitch modulation (audio thread).
    Exp2BlockCache& getSpeedPowerCache() noexcept;
    const BeatClock& getBeatClock() const noexcept;

    /// Passes the rate to the MIDI state, the modulation matrix and the beat clock.
    void setSampleRate(float sampleRate);
    /// Resizes the buffer pool, then passes the size to the MIDI state, the modulation matrix
    /// and the beat clock. Throws std::bad_alloc when a buffer cannot grow.
    void setSamplesPerBlock(int samplesPerBlock);
    /// What every load starts from: the predefined curves only, no file wavetables, an empty
    /// modulation matrix. The file pool, buffer pool, MIDI state, tuning and clock keep their
    /// state.
    void clear();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
} // namespace sfz
