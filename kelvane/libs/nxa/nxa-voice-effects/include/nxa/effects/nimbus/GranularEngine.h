/*
 * nxa::effects::nimbus::GranularEngine: the sound engine of the granular bus effect. It records
 * its input into a circular buffer and plays it back in one of four modes (0 granular, 1 pitch
 * shifter, 2 looping delay, 3 spectral), inside a fixed chain: input conversion, feedback, an
 * optional halving of the rate, recording with freeze, the mode, a diffuser, a delay-line pitch
 * shifter and two tone filters, a reverb and an output crossfade.
 *
 * It runs at 32 kHz on chunks of 8 interleaved stereo frames of 16-bit integers. The owner gives
 * it two memories at construction (118,784 and 65,408 bytes) and keeps them; the engine lays its
 * recordings, the diffuser's, reverb's and pitch shifter's lines and the spectral mode's frames
 * out over them at every full re-initialisation (a quality change, entering or leaving the
 * spectral mode). The qualities record 1.02 s (32k 16-bit stereo), 1.86 s (mono), 4.09 s (16k
 * 8-bit mu-law stereo) or 7.42 s (mono).
 *
 * The controls are written by the owner before each chunk; then `prepare` carries out mode and
 * quality changes and the per-chunk work of the pitch shifter's search and the spectral frames,
 * and `process` renders the chunk.
 *
 * Each engine draws from a random generator of its own (a linear congruential one starting at
 * 33), so that engines on different threads share no state; the constant tables are built once
 * per process, thread-safely, at the first construction.
 *
 * Threads: the owner's audio thread; nothing allocates, locks or blocks after construction.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nxa::effects::nimbus
{
/// The linear congruential generator the engine draws from: state x 1,664,525 + 1,013,904,223
/// modulo 2^32, starting at 33.
struct RandomGenerator
{
    std::uint32_t state{33};
    std::uint32_t step() noexcept { return state = state * 1664525u + 1013904223u; }
    /// A uniform value in [0, 1]: the new state x 2^-32.
    float uniform() noexcept
    {
        return static_cast<float>(static_cast<double>(step()) * 2.3283064365386963e-10);
    }
};

/// Semitone value to frequency ratio, from a coarse table of whole semitones (-128 .. 127) and a
/// fine one of 256 steps per semitone; the value is held to -128 .. 127.99.
float semitoneRatio(float semitones) noexcept;
/// y = x (x^2 + 27) / (9 x^2 + 27).
inline float softClip(float x) noexcept
{
    return x * (x * x + 27.f) / (9.f * x * x + 27.f);
}
/// The gain of a state-variable filter at normalised frequency q (cycles per sample).
inline float tangentApprox(float q) noexcept
{
    const float q2 = q * q;
    return q * (3.1415927f + q2 * (10.108047f + 55.787388f * q2));
}
/// 1 / sqrt(x): an estimate from the bit pattern and one Newton step.
float fastInverseSqrt(float x) noexcept;
/// sin(pi i / 512) for i = 0 .. 1,280, read linearly at a fractional index.
float sineAt(float index) noexcept;
/// Entry i of the sine table.
float sineEntry(int i) noexcept;
/// G.711 mu-law code of a 16-bit value, and the 16-bit value of a code.
std::uint8_t muLawEncode(std::int16_t v) noexcept;
std::int16_t muLawDecode(std::uint8_t code) noexcept;
/// trunc(x) held to -32,768 .. 32,767 (NaN gives 0).
inline std::int16_t saturate16(float x) noexcept
{
    if (!(x > -32768.f))
        return x != x ? std::int16_t{0} : std::int16_t{-32768};
    if (x >= 32767.f)
        return 32767;
    return static_cast<std::int16_t>(x);
}

/// One channel's recording: 16-bit samples, or 8-bit mu-law codes, with 8 guard copies of the
/// first samples after the end so that 4-sample reads never wrap; and the stash that collects
/// the first 256 samples while frozen, to be crossfaded back in when the freeze ends.
struct RecordBuffer
{
    std::int16_t* samples16{nullptr};
    std::uint8_t* samples8{nullptr};
    int size{0};
    int head{0};
    std::array<std::int16_t, 256> stash{};
    int stashCount{0};

    float at(int i) const noexcept
    {
        return samples8 ? static_cast<float>(muLawDecode(samples8[i]))
                        : static_cast<float>(samples16[i]);
    }
    /// `k` taken into 0 .. size - 1 (a single subtraction covers every read the modes make).
    int wrap(int k) const noexcept
    {
        if (k >= size)
            k -= size;
        if (k < 0 || k >= size)
            k = ((k % size) + size) % size;
        return k;
    }
    /// Cubic read between samples k + 1 and k + 2 at fraction t, scaled by 2^-15.
    float cubic(int k, float t) const noexcept;
    /// Linear read between samples k and k + 1 at fraction t, scaled by 2^-15.
    float linear(int k, float t) const noexcept;
    /// A chunk of `n` samples (stride `stride`) recorded, or stashed while frozen.
    void write(const float* x, int n, int stride, bool frozen) noexcept;

  private:
    void store(std::int16_t v) noexcept;
};

struct GrainSlot
{
    int start{0};
    int length{0};
    int offset{0};
    int increment{0};
    int delay{0};
    float blend{0.f};
    float slope{0.f};
    float windowPhase{0.f};
    float windowStep{0.f};
    float leftGain{0.f}, rightGain{0.f};
    bool active{false};
    int interpolation{1};
};

struct GranularState
{
    int grains{32};
    int linearThreshold{24};
    float activeCount{0.f};
    float gain{1.f};
    float smoothedLength{1024.f};
    float sinceLastGrain{0.f};
    std::array<GrainSlot, 64> slots{};
};

struct LoopingDelayState
{
    float phase{0.f};
    float delay{0.f};
    float loopStart{0.f};
    float loopLength{0.f};
    float previousTail{0.f};
    float crossfadeLength{1.f};
    float previousEndPhase{0.f};
};

/// The pitch shifter's splice search: the sign patterns of the segment that plays and of the
/// region a new one may start in, compared at every bit offset, a slice of offsets per chunk.
struct Correlator
{
    std::uint32_t* pattern1{nullptr};
    std::uint32_t* pattern2{nullptr};
    static constexpr int words{130};
    int base{0};
    int rate{0};
    int bitCount{0};
    int candidate{0};
    int bestScore{0};
    int bestOffset{0};
    bool done{true};

    void step() noexcept;
};

struct PitchHead
{
    int start{0};
    int phase{0};
    int increment{0};
    float windowStep{0.f};
    bool done{true};
    bool halfWay{false};
    bool startedOther{false};
};

struct PitchShifterState
{
    PitchHead a, b;
    int windowLength{2048};
    float pitchTarget{0.f};
    float smoothedPitch{0.f};
    float position{0.f};
    float size{0.f};
    float ratio{1.f};
    bool correlatorPrepared{true};
    int spliceCentre{0};
    int searchTarget{0};
    float positionBlend{0.f};
    float positionBlendRate{0.5f};
};

/// The spectral mode of one channel: rings of input and output, and the magnitude snapshots
/// with the phases, laid out over the channel's storage.
struct SpectralChannel
{
    static constexpr int frameLength{4096};
    static constexpr int hop{1024};
    static constexpr int ringLength{frameLength + hop};
    static constexpr int bins{frameLength / 2 - 16};
    std::int16_t* inputRing{nullptr};
    std::int16_t* outputRing{nullptr};
    int ringIndex{0};
    int analysisStart{2 * hop};
    int sinceFrame{0};
    int framesReady{0};
    int framesDone{0};
    int snapshots{0};
    std::array<float*, 6> snapshot{};
    std::uint16_t* phase{nullptr};
    std::uint16_t* increment{nullptr};
    int glitchKind{0};
};

class GranularEngine
{
  public:
    /// What the owner sets before each chunk.
    struct Parameters
    {
        float position{0.f};
        float size{0.f};
        float pitch{0.f};
        float density{0.5f};
        float texture{0.5f};
        float dryWet{0.f};
        float spread{0.f};
        float feedback{0.f};
        float reverb{0.f};
        bool freeze{false};
        bool gate{false};
    };
    static constexpr int chunk{8};
    static constexpr std::size_t memoryASize{118784};
    static constexpr std::size_t memoryBSize{65408};

    GranularEngine(void* memoryA, std::size_t sizeA, void* memoryB, std::size_t sizeB) noexcept;

    /// Mode and quality changes, then the pitch shifter's search or the spectral frame.
    void prepare() noexcept;
    /// 8 interleaved stereo frames in, 8 out.
    void process(const std::int16_t* input, std::int16_t* output) noexcept;
    /// Channel count 1 or 2 and the 16 kHz 8-bit storage; a change re-initialises at the next
    /// chunk and clears the recording.
    void setQuality(int channelCount, bool lowFi) noexcept;

    Parameters parameters;
    int requestedMode{0};

    int currentMode() const noexcept { return mode; }
    int channelCount() const noexcept { return channels; }
    const RecordBuffer& recording(int channel) const noexcept { return record[channel & 1]; }
    const SpectralChannel& spectralChannel(int channel) const noexcept
    {
        return spectral[channel & 1];
    }
    RandomGenerator random;

  private:
    using Frame = std::array<float, 2>;

    void reinitialise() noexcept;
    void layOutSpectral() noexcept;
    void runGranular(const Frame* in, Frame* wet, int n) noexcept;
    void startGrain(GrainSlot& g, int delay, int position, int interpolation, float w) noexcept;
    void renderGrain(GrainSlot& g, Frame* wet, int n) noexcept;
    void runLoopingDelay(Frame* wet, int n) noexcept;
    void runPitchShifter(Frame* wet, int n) noexcept;
    void startHead(PitchHead& head) noexcept;
    void prepareCorrelator() noexcept;
    void spectralStep() noexcept;
    void spectralProcess(SpectralChannel& c, float* p, float* d) noexcept;
    void runSpectral(const Frame* in, Frame* wet, int n) noexcept;
    void diffuse(Frame* wet, int n) noexcept;
    void shiftPitch(Frame* wet, int n) noexcept;
    void toneFilter(Frame* wet, int n) noexcept;
    void reverberate(Frame* wet, int n) noexcept;

    int mode{4};
    int channels{2};
    bool lowFidelity{false};
    bool reinitPending{true};
    float frozen{0.f};
    float dryWet{0.f};
    std::byte* memoryA;
    std::size_t sizeA;
    std::byte* memoryB;
    std::size_t sizeB;

    Correlator correlator;
    GranularState granular;
    PitchShifterState pitchShifter;
    LoopingDelayState loopingDelay;
    std::array<SpectralChannel, 2> spectral{};
    int spectralStage{0}; // 0 idle, else the next step of the frame being worked
    int spectralBusy{0};  // its channel
    float* spectralW1{nullptr};
    float* spectralW2{nullptr};

    // Diffuser: 2,048 floats of the work area.
    float* diffuserRing{nullptr};
    int diffuserIndex{0};
    // Reverb: 16,384 16-bit samples of the work area, values x 4,096.
    std::int16_t* reverbRing{nullptr};
    int reverbIndex{0};
    struct Oscillator
    {
        float p, q, k;
    };
    Oscillator oscA{0.499998f, 0.5f, 1.99999201f}, oscB{0.4999993f, 0.5f, 1.99999702f};
    float dampA{0.f}, dampB{0.f};
    // Delay-line pitch shifter: 4,096 16-bit samples of the work area, shared with the
    // correlator's patterns.
    std::int16_t* shifterRing{nullptr};
    int shifterIndex{0};
    float shifterPhase{0.f};
    float shifterWindow{2047.f};

    struct SvfState
    {
        float s1{0.f}, s2{0.f};
    };
    std::array<SvfState, 2> feedbackHighPass{}, toneHighPass{}, toneLowPass{};

    std::array<RecordBuffer, 2> record{};

    std::array<Frame, chunk> feedback{};
    std::array<Frame, chunk> half{};
    std::array<Frame, chunk> halfWet{};

    struct HalfBandRing
    {
        std::array<Frame, 90> frames{};
        int index{44};
        void push(const Frame& f) noexcept
        {
            frames[static_cast<std::size_t>(index)] = f;
            frames[static_cast<std::size_t>(index + 45)] = f;
            index = index == 0 ? 44 : index - 1;
        }
    };
    HalfBandRing decimator, interpolator;

    // The spectral transforms' work: the real and imaginary halves of a 2,048-point transform.
    std::array<float, 2048> fftReal{}, fftImag{};
    std::array<float, 2048> transposeScratch{};
    std::array<std::uint16_t, SpectralChannel::bins> outputAngles{};
};
} // namespace nxa::effects::nimbus
