/*
 * Filter and FilterEq: the voice's filters and equaliser bands, mono or stereo.
 *
 * A filter runs one of the shapes of `FilterShape`: one-pole low/high/band pass, notch and
 * all-pass; two-pole RBJ biquads (low/high/band pass, notch, peaking, low and high shelf),
 * cascades of two and three biquads for the 4- and 6-pole shapes, state-variable (TPT) low,
 * high, band pass and notch for the `_sv` shapes, and a fixed -3 dB/octave pinking filter.
 * Parameters arrive once per block (cutoff in Hz, resonance in dB, gain in dB for the peaking
 * and shelving shapes); within a block they glide from the previous block's values to the new
 * ones (cutoff geometrically), and coefficients are recomputed every `updateInterval` frames, so
 * that every coefficient set in use is a stable one. Cutoffs are clamped to 1 Hz .. 0.49 of the
 * sample rate, so the filter stays stable at any requested cutoff and any sample rate.
 *
 * An equaliser band (`FilterEq`) is an RBJ peaking filter or shelf with frequency, bandwidth
 * in octaves and gain in dB.
 *
 * Neither allocates or locks while processing; one thread uses an object at a time.
 */
#pragma once

#include "tamsel/dsp/Exp2Block.h"
#include "tamsel/parser/OpcodeValue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfz
{
/// Biquad coefficients, normalised by a0.
struct BiquadCoefficients
{
    double b0{1.0}, b1{0.0}, b2{0.0}, a1{0.0}, a2{0.0};
};

class FilterGlideRecord;

/// Lowest cutoff, and highest cutoff as a fraction of the sample rate, that filters accept.
inline constexpr float filterMinCutoff = 1.0f;
inline constexpr float filterMaxCutoffRatio = 0.49f;

class Filter
{
  public:
    static constexpr unsigned maxChannels = 2;
    static constexpr unsigned updateInterval = 16;

    /// A filter of 1 (mono) or 2 (stereo) channels; other counts are clamped into 1..2.
    explicit Filter(unsigned channels = 1) noexcept;

    void setSampleRate(float sampleRate) noexcept;
    float getSampleRate() const noexcept { return sampleRate_; }
    /// Changes the shape and clears the state.
    void setType(FilterShape shape) noexcept;
    FilterShape getType() const noexcept { return shape_; }
    unsigned getChannels() const noexcept { return channels_; }

    /// Clears the state and takes these parameters as the current ones (no glide): call when a
    /// voice starts.
    void prepare(float cutoff, float resonanceDb, float gainDb) noexcept;
    /// Clears the state only.
    void clear() noexcept;

    /// Filters `frames` frames of each channel from `inputs` to `outputs` (may be the same
    /// buffers), gliding from the current parameters to these ones over the block.
    void process(const float* const inputs[], float* const outputs[], float cutoff,
                 float resonanceDb, float gainDb, unsigned frames) noexcept;
    /// Mono convenience form.
    void processMono(const float* input, float* output, float cutoff, float resonanceDb,
                     float gainDb, unsigned frames) noexcept
    {
        const float* in[1] = {input};
        float* out[1] = {output};
        process(in, out, cutoff, resonanceDb, gainDb, frames);
    }

    /// A block's way from the current parameters to its targets, as process() takes it.
    struct Glide
    {
        float cutoff{0.0f}, resonanceDb{0.0f}, gainDb{0.0f}; ///< the targets, clamped
        float cutoffRatio{1.0f};                             ///< target / current cutoff
        PowBase cutoffPower{}; ///< the ratio, for its powers at the steps (when gliding)
        bool gliding{false};
    };

    // process() in parts, for a caller that runs the filter's one biquad section itself
    // (several voices side by side): glideFor at the block's start, findTwins once for the
    // gliding blocks, glideTo before each of their runs of updateInterval frames, the section
    // over the run with sectionCoefficients() and the first channel's sectionState(), endGlide
    // after the block. The same steps in the same order give the same samples as process().
    // A section's glide may be recorded step by step (startRecord, then glideTo) for the
    // filters of a later call that glide alike (glidesLike), which take its steps.

    /// What findTwins gives a filter whose steps come from the record glideTo reads.
    static constexpr std::size_t fromRecord = ~std::size_t{0};

    /// Whether the shape runs as one biquad section (the two-pole RBJ shapes).
    bool isSingleBiquad() const noexcept { return stages_ == 1; }
    /// The block's glide to these targets; the coefficients are brought up to date for a
    /// block that does not glide.
    Glide glideFor(float cutoff, float resonanceDb, float gainDb) noexcept;
    /// For each of `count` filters, the index of the first of them (itself when there is none
    /// before it) of the same shape and sample rate that glides from the same parameters to
    /// the same targets: at every step its coefficients are that one's, to the bit.
    static void findTwins(const Filter* const filters[], const Glide glides[], std::size_t count,
                          std::size_t twins[]) noexcept;
    /// The coefficients of each of `count` filters, with its glide, for the run of frames
    /// that ends at frame `end` of a block of `frames`; a filter with a twin (findTwins) before
    /// it copies the twin's.
    static void glideTo(Filter* const filters[], const Glide glides[], const std::size_t twins[],
                        std::size_t count, unsigned end, unsigned frames) noexcept;
    /// glideTo, with filters whose twin is fromRecord taking the step of `from`, and the
    /// coefficients of filter `recorded` (< count) kept in `into` at each step.
    static void glideTo(Filter* const filters[], const Glide glides[], const std::size_t twins[],
                        std::size_t count, unsigned end, unsigned frames,
                        const FilterGlideRecord& from, FilterGlideRecord& into,
                        std::size_t recorded) noexcept;
    /// Whether this section's glide over a block of `frames` is the one `record` holds.
    bool glidesLike(const FilterGlideRecord& record, const Glide& glide,
                    unsigned frames) const noexcept;
    /// Starts keeping this section's glide over a block of `frames` in `record`.
    void startRecord(FilterGlideRecord& record, const Glide& glide, unsigned frames) const noexcept;
    /// Flushes tiny states to zero and takes the targets as the current parameters.
    void endGlide(const Glide& glide) noexcept;
    const BiquadCoefficients& sectionCoefficients() const noexcept { return coefficients_[0]; }
    /// z1 and z2 of the first channel's section (transposed direct form II).
    double* sectionState() noexcept { return state_[0].z.data(); }

  private:
    friend class FilterGlideRecord;
    /// What a glide's coefficients depend on.
    struct GlideKey
    {
        FilterShape shape{FilterShape::none};
        float sampleRate{0.0f}, cutoff{0.0f}, resonance{0.0f}, gain{0.0f};
        Glide glide{};
        unsigned frames{0};
        bool operator==(const GlideKey& other) const noexcept;
    };
    GlideKey glideKey(const Glide& glide, unsigned frames) const noexcept;
    struct ChannelState
    {
        std::array<double, 6> z{}; // two per biquad stage, or the one-pole / SVF states
        std::array<double, 7> pink{};
    };
    void computeCoefficients(float cutoff, float resonanceDb, float gainDb) noexcept;
    /// The coefficients of the current parameters, where a glide's end left them to be worked
    /// out (a block that glides again never needs them).
    void refreshCoefficients() noexcept;
    bool sameGlide(const Filter& other, const Glide& glide, const Glide& otherGlide) const noexcept;
    void copyCoefficients(const Filter& other) noexcept;
    Glide targetsOf(float cutoff, float resonanceDb, float gainDb) const noexcept;
    /// The coefficients of a glide's step that ends at frame `end`; a block's steps come in
    /// order from its first.
    void coefficientsAt(const Glide& glide, unsigned end, unsigned frames) noexcept;
    void finishGlide(const Glide& glide) noexcept;
    /// Filters `count` samples of one channel (`in` and `out` may be the same).
    void processRun(ChannelState& state, const float* in, float* out, unsigned count) noexcept;

    unsigned channels_{1};
    float sampleRate_{48000.0f};
    FilterShape shape_{FilterShape::none};
    float cutoff_{1000.0f};
    float resonance_{0.0f};
    float gain_{0.0f};
    unsigned stages_{0};
    unsigned liveStates_{0}; ///< how many of a channel's `z` states the shape writes
    std::array<BiquadCoefficients, 3> coefficients_{};
    /// The cutoff ratio's powers at a glide's next `powerSteps` steps, worked out together.
    static constexpr unsigned powerSteps = 4;
    std::array<float, powerSteps> stepPowers_{};
    double onePoleG_{0.0}; // TPT integrator gain for one-pole shapes
    double svfG_{0.0}, svfK_{0.0};
    double q_{0.0};
    std::uint32_t qResonanceBits_{0xffffffffu}; ///< the resonance q_ was worked out for (a NaN)
    bool coefficientsStale_{false}; ///< the coefficients are not yet those of the parameters
    std::array<ChannelState, maxChannels> state_{};
};

/// One single-section filter's coefficients at every step of a block's glide, with what they
/// depend on, for the filters of later voices that glide alike (the voices of a chord in later
/// groups of lanes). Not while a render runs: setSamplesPerBlock, which allocates.
class FilterGlideRecord
{
  public:
    void setSamplesPerBlock(std::size_t frames);

  private:
    friend class Filter;
    Filter::GlideKey key_{};
    std::vector<BiquadCoefficients> steps_;
    bool valid_{false};
};

class FilterEq
{
  public:
    static constexpr unsigned maxChannels = 2;
    static constexpr unsigned updateInterval = 16;

    explicit FilterEq(unsigned channels = 1) noexcept;
    void setSampleRate(float sampleRate) noexcept;
    void setType(EqShape shape) noexcept;
    EqShape getType() const noexcept { return shape_; }
    void prepare(float frequency, float bandwidthOctaves, float gainDb) noexcept;
    void clear() noexcept;
    void process(const float* const inputs[], float* const outputs[], float frequency,
                 float bandwidthOctaves, float gainDb, unsigned frames) noexcept;
    void processMono(const float* input, float* output, float frequency, float bandwidthOctaves,
                     float gainDb, unsigned frames) noexcept
    {
        const float* in[1] = {input};
        float* out[1] = {output};
        process(in, out, frequency, bandwidthOctaves, gainDb, frames);
    }

  private:
    void computeCoefficients(float frequency, float bandwidth, float gainDb) noexcept;

    unsigned channels_{1};
    float sampleRate_{48000.0f};
    EqShape shape_{EqShape::Peak};
    float frequency_{1000.0f};
    float bandwidth_{1.0f};
    float gain_{0.0f};
    BiquadCoefficients coefficients_{};
    std::array<std::array<double, 2>, maxChannels> z_{};
};

/// RBJ cookbook designs; `w0` = 2 pi f / fs in radians, `q` the quality factor, `gainDb` the
/// peak or shelf gain.
BiquadCoefficients designBiquad(FilterShape shape, double w0, double q, double gainDb) noexcept;
BiquadCoefficients designEqBand(EqShape shape, double w0, double bandwidthOctaves,
                                double gainDb) noexcept;
} // namespace sfz
