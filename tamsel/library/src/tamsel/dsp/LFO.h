/*
 * LFO: the low-frequency oscillator of a voice, a sum of sub-oscillators that share one phase.
 *
 * Waves: 0 triangle, 1 sine, 2 pulse of 75 % duty, 3 square, 4 pulse of 25 %, 5 pulse of
 * 12.5 %, 6 saw up, 7 saw down, 12 sample-and-hold (a new random value in -1..1 each cycle);
 * other numbers play the triangle. Every wave is bipolar (-1..1) and starts at phase 0 with the
 * triangle and sine at 0 rising. Sub-oscillator n plays its wave at `ratio` times the LFO's
 * frequency, scaled by `scale` and offset by `offset`. The frequency is in Hz, or, when `beats`
 * is positive, one cycle per that many beats of the beat clock (the caller passes the clock's
 * beats per second to each block). The start phase (0..1) shifts every sub-oscillator; `delay`
 * seconds of silence come first, then the output fades in linearly over `fade` seconds.
 * Parameters are plain numbers so that a voice can pass its region's description field by
 * field. Rendering never allocates.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sfz
{
enum class LFOWave : int
{
    Triangle = 0,
    Sine = 1,
    Pulse75 = 2,
    Square = 3,
    Pulse25 = 4,
    Pulse12_5 = 5,
    SawUp = 6,
    SawDown = 7,
    SampleAndHold = 12,
};

/// The value of a wave at a phase in [0, 1); sample-and-hold gives 0 here (it needs state).
float lfoWaveValue(int wave, float phase) noexcept;

struct LFOSubParameters
{
    int wave{0};
    float offset{0.0f};
    float ratio{1.0f};
    float scale{1.0f};
};

class LFOBlockCache;

class LFO
{
  public:
    static constexpr unsigned maxSubs = 8;
    static constexpr unsigned maxSteps = 128;

    void setSampleRate(float sampleRate) noexcept;
    /// Frequency in Hz (ignored while `beats` is positive), beats per cycle, start phase 0..1,
    /// delay and fade in seconds.
    void configure(float frequency, float beats, float phase, float delay, float fade) noexcept;
    /// Sub-oscillators (at most `maxSubs` are kept; none means one default triangle).
    void setSubs(std::span<const LFOSubParameters> subs) noexcept;
    /// A step sequence (values -1..1, at most `maxSteps` kept) that replaces the first
    /// sub-oscillator's wave: each step holds for an equal part of the cycle. Empty: no steps.
    void setSteps(std::span<const float> steps) noexcept;
    /// Whole cycles the LFO runs before it stops at 0; 0 runs it for ever.
    void setCount(int cycles) noexcept;
    /// Restarts at the start phase, `delayFrames` into the next block; `seed` seeds the
    /// sample-and-hold generator.
    void start(int delayFrames = 0, std::uint32_t seed = 0) noexcept;
    /// Renders one block. `beatsPerSecond` is the clock's tempo for beat-synced LFOs.
    /// `frequencyOffset`, when given, adds per-frame Hz to the base frequency (modulation).
    /// With a cache, a block of one sub-oscillator at a steady frequency that starts in the
    /// state of one of the cache's blocks is copied from it (the same samples), and one that
    /// does not is kept there.
    void process(std::span<float> output, float beatsPerSecond = 2.0f,
                 std::span<const float> frequencyOffset = {},
                 LFOBlockCache* cache = nullptr) noexcept;
    /// process, but a block the cache holds (or keeps now) is left there: the cache's own
    /// block is returned (valid until the cache keeps another block in its place) with `stamp`,
    /// the cache's count of kept blocks when it was kept (the same block and stamp: the same
    /// samples); otherwise `output`, rendered, with a stamp of 0.
    const float* processBlock(std::span<float> output, float beatsPerSecond,
                              std::span<const float> frequencyOffset, LFOBlockCache* cache,
                              std::uint64_t& stamp) noexcept;
    /// Where the owner finds the modulation of the frequency (its index in the owner's
    /// modulation matrix, -1 for none), kept here when the owner starts the LFO so that a block
    /// does not look it up again.
    void setFrequencyTarget(int target) noexcept { frequencyTarget_ = target; }
    int getFrequencyTarget() const noexcept { return frequencyTarget_; }

  private:
    friend class LFOBlockCache;
    /// What a block of one sub-oscillator at a steady frequency depends on.
    struct SteadyStart
    {
        double phaseStep{0.0};
        double phase{0.0};
        int wave{0};
        float offset{0.0f}, scale{0.0f};
        int delayRemaining{0}, fadeFrames{0}, fadePosition{0}, count{0}, cyclesDone{0};
        bool stopped{false};
        std::size_t frames{0};
        bool operator==(const SteadyStart& other) const noexcept;
    };
    /// Where such a block leaves the LFO, with the number of times its phase wrapped (each
    /// draws a held value).
    struct SteadyEnd
    {
        double phase{0.0};
        int delayRemaining{0}, fadePosition{0}, cyclesDone{0};
        bool stopped{false};
        unsigned wraps{0};
    };
    SteadyStart steadyStart(double phaseStep, std::size_t frames) const noexcept;

    float nextRandom() noexcept;
    /// The block of one sub-oscillator without steps at a frequency that holds for the block:
    /// its phase advances by `phaseStep` per frame. Returns the number of phase wraps.
    unsigned processSingle(std::span<float> output, double phaseStep) noexcept;

    float sampleRate_{48000.0f};
    float frequency_{0.0f};
    float beats_{0.0f};
    float phase0_{0.0f};
    float delay_{0.0f};
    float fade_{0.0f};
    std::array<LFOSubParameters, maxSubs> subs_{};
    unsigned numSubs_{1};

    std::array<float, maxSteps> steps_{};
    unsigned numSteps_{0};
    int count_{0};

    std::array<double, maxSubs> phases_{};
    int cyclesDone_{0};
    bool stopped_{false};
    std::array<float, maxSubs> held_{};
    int delayRemaining_{0};
    int fadeFrames_{0};
    int fadePosition_{0};
    std::uint32_t random_{0};
    int frequencyTarget_{-1};
};

/// The last blocks that LFOs rendered at a steady frequency, each with the state it started
/// from and the one it ended in. Such a block depends on that state alone, so an LFO that starts
/// a block in the same state (the voices of a chord struck together) takes a copy in place of
/// rendering it. One cache serves one kind of LFO of many voices, one voice after another; it
/// keeps `numBlocks` blocks, so that the layers of a chord whose LFOs differ, taken in turn note
/// after note, each find theirs. A new block replaces the one kept longest.
class LFOBlockCache
{
  public:
    static constexpr std::size_t numBlocks = 4;

    /// Room for blocks of up to this many frames (allocates: not while a render runs).
    void setSamplesPerBlock(std::size_t frames);

  private:
    friend class LFO;
    struct Kept
    {
        LFO::SteadyStart start{};
        LFO::SteadyEnd end{};
        bool valid{false};
        std::uint64_t stamp{0};
    };
    float* block(std::size_t index) noexcept { return blocks_.data() + index * frames_; }

    std::vector<float> blocks_; ///< numBlocks blocks of frames_ each
    std::size_t frames_{0};
    std::array<Kept, numBlocks> kept_{};
    std::size_t next_{0};    ///< the block the next one kept replaces
    std::uint64_t stamp_{0}; ///< counts the blocks kept
};
} // namespace sfz
