/*
 * EngineResources: what one engine shares between its regions, voices and modulation sources:
 * the synth configuration, the buffer pool, the MIDI state, the curves, the file pool, the
 * wavetables, the tuning (with an optional stretch table), the modulation matrix and the beat
 * clock. Built once per engine; the setters and `clear` run while no render is in progress.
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

struct SynthConfig
{
    bool freewheeling{false};
    int liveSampleQuality{2};
    int freewheelingSampleQuality{10};
    int liveOscillatorQuality{1};
    int freewheelingOscillatorQuality{3};
    bool sustainCancelsRelease{false};

    /// The sample quality of the current mode.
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
    WavetableCache& getWavetableCache() noexcept;
    Tuning& getTuning() noexcept;
    const Tuning& getTuning() const noexcept;
    std::optional<std::array<float, 128>>& getStretchTuning() noexcept;
    const std::optional<std::array<float, 128>>& getStretchTuning() const noexcept;
    ModMatrix& getModMatrix() noexcept;
    BeatClock& getBeatClock() noexcept;
    const BeatClock& getBeatClock() const noexcept;

    /// The MIDI state, then the modulation matrix and the beat clock.
    void setSampleRate(float sampleRate);
    /// The buffer pool, then the MIDI state, the modulation matrix and the beat clock.
    void setSamplesPerBlock(int samplesPerBlock);
    /// Before a load: predefined curves only, no file wavetables, an empty matrix.
    void clear();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
} // namespace sfz
