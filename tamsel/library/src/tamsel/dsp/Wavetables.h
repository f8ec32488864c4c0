/*
 * Wavetables: band-limited single-cycle waves for oscillator regions.
 *
 * A `WavetableMulti` holds one cycle of a wave at `numTables` levels of band-limiting, one per
 * octave of playback frequency: the table for the top octave (fundamentals up to half the sample
 * rate) keeps only the fundamental, each octave down doubles the harmonics kept, up to what the
 * table size can hold. `getTable` picks the table whose harmonics all stay below Nyquist for a
 * fundamental given as a fraction of the sample rate. Every table has one extra value (a copy of
 * its first) so that interpolation can read one past the end.
 *
 * `WavetableCache` is built with the four standard waves (sine, triangle, saw, square) and
 * keeps the waves built from sample files by name: `getOrCreateFileWave` builds one on first
 * use from the samples a loader returns (one cycle of the file's first channel) and keeps it
 * until `clear`. Building runs at load time (it allocates); reading tables never does.
 *
 * `WavetableOscillator` plays a wave at a frequency with linear interpolation.
 */
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sfz
{
class WavetableMulti
{
  public:
    static constexpr unsigned numTables = 10;
    static constexpr unsigned defaultTableSize = 1024;

    /// Builds the tables from one cycle of any length (at least 2 samples).
    static std::optional<WavetableMulti> fromCycle(std::span<const float> cycle,
                                                   unsigned tableSize = defaultTableSize);
    /// Builds the tables from harmonic amplitudes (index 1 is the fundamental; sine phases).
    static WavetableMulti fromHarmonics(std::span<const float> sineAmplitudes,
                                        unsigned tableSize = defaultTableSize);

    unsigned tableSize() const noexcept { return size_; }
    /// Table `index` (0 the richest), `tableSize() + 1` values.
    std::span<const float> table(unsigned index) const noexcept;
    /// The table for a fundamental of `frequencyRatio` = frequency / sample rate.
    std::span<const float> getTable(double frequencyRatio) const noexcept;
    /// Harmonics kept by table `index`.
    unsigned harmonicsOf(unsigned index) const noexcept;

  private:
    unsigned size_{0};
    std::vector<float> data_;
};

enum class StandardWave : unsigned
{
    Sine = 0,
    Triangle = 1,
    Saw = 2,
    Square = 3,
};

class WavetableCache
{
  public:
    /// One cycle of a file's first channel, or none when the file cannot give one.
    using FileWaveLoader = std::function<std::optional<std::vector<float>>()>;

    WavetableCache();
    const WavetableMulti& getStandardWave(StandardWave wave) const noexcept;
    /// The wave built from `fileName` (built on first use through `load`), or none.
    std::shared_ptr<const WavetableMulti> getOrCreateFileWave(std::string_view fileName,
                                                              const FileWaveLoader& load);
    /// The wave already built from `fileName`, or null; looks up without allocating (for the
    /// audio thread).
    const WavetableMulti* findFileWave(std::string_view fileName) const noexcept;
    /// Forgets every wave built from a file.
    void clear();
    std::size_t numFileWaves() const noexcept { return fileWaves_.size(); }

  private:
    std::array<WavetableMulti, 4> standard_;
    std::unordered_map<std::string, std::shared_ptr<const WavetableMulti>> fileWaves_;
};

class WavetableOscillator
{
  public:
    void setSampleRate(float sampleRate) noexcept;
    void setWavetable(const WavetableMulti* wave) noexcept { wave_ = wave; }
    /// Start phase in cycles (0..1).
    void setPhase(float phase) noexcept;
    /// Renders at a fixed frequency in Hz; silence without a wave.
    void process(float frequency, std::span<float> output) noexcept;
    /// Renders at a fixed frequency with the phase moved by `index` radians times each value of
    /// `modulator` (as long as `output`): frequency modulation by the modulator's signal.
    void processPhaseModulated(float frequency, std::span<const float> modulator, float index,
                               std::span<float> output) noexcept;

  private:
    const WavetableMulti* wave_{nullptr};
    float sampleRate_{48000.0f};
    double phase_{0.0};
};
} // namespace sfz
