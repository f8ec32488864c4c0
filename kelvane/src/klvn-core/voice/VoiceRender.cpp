// The voice's block: envelopes, the sample generators through their playback kernels and
// variant mixing, pan and gain stages, envelope followers, processor routing, the output gain
// with its quick fade, the amplitude envelope and the end-of-sound test.
#include "voice/VoiceRenderState.h"

#include "voice/SampleGenerators.h"
#include "voice/VoiceDecibels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <xmmintrin.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KLVN_VOICE_AVX2 1
#endif

#include <nxa/filters/FilterUnit.h>

#include "dsp/StaticTables.h"
#include "nxa/basic_blocks/dsp/ProcessorFeatures.h"

namespace klvn::voice
{
// A 16-frame block reads one line of each gain ramp's samples, and the pre-gain's header from
// the scalars' line (the offsets of a type with a reference member, which the compiler lays
// out as any other).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert((offsetof(VoiceRenderState, preGain) + offsetof(BlockLinearRamp, line)) % 64 == 0 &&
                  (offsetof(VoiceRenderState, outputGain) + offsetof(BlockLinearRamp, line)) % 64 ==
                      0,
              "each ramp's line starts a cache line");
static_assert(offsetof(VoiceRenderState, preGain) / 64 ==
                  offsetof(VoiceRenderState, positionSourcesRead) / 64,
              "the pre-gain's header shares the scalars' line");
#pragma GCC diagnostic pop

namespace
{
constexpr float voiceHalfPi{1.5707964f};
constexpr float voiceSqrt2{VoiceRenderState::PanGains::stereoScale};
constexpr float voiceMonoCompensation{0.70710677f};

// sin(x) by its fifth-order series, as the pan stages use it.
inline float voiceSine5(float x) noexcept
{
    const float x2 = x * x;
    return (x2 * 0.008333334f - 0.16666667f) * x2 * x + x;
}

// Decibels to gain through the engine's table: index db + 384, interpolated, wrapping at 512.
inline float voiceGainFromDecibels(float db) noexcept
{
    const float x = db + static_cast<float>(dsp::dbTableZero);
    // floor(x) from its truncation, one lower for a negative fraction: without SSE4.1 the
    // library's floor takes twice the instructions, keeping the sign of a negative zero, which
    // neither the index nor the fraction's products below can tell. Beyond 2^62 (or for a NaN)
    // the library's floor itself.
    float whole;
    long long index;
    if (std::fabs(x) < 0x1p62f) [[likely]]
    {
        index = static_cast<long long>(x);
        whole = static_cast<float>(index);
        if (whole > x)
        {
            whole -= 1.f;
            --index;
        }
    }
    else
    {
        whole = std::floor(x);
        index = static_cast<long long>(whole);
    }
    return dbTableAt(x, whole, index);
}

#if KLVN_VOICE_AVX2
// Whether the processor runs AVX2, asked once when the library loads.
const bool floorInstructionAvailable = nxa::basic_blocks::dsp::processorHasAvx2();
#endif

// The sine law's gains of pan x (not 0), left and right.
[[gnu::always_inline]] inline void sineLawGains(float x, float& left, float& right) noexcept
{
    const float u = (std::clamp(x, -1.f, 1.f) + 1.f) * 0.5f;
    left = voiceSine5((1.f - u) * voiceHalfPi);
    right = voiceSine5(u * voiceHalfPi);
}

// Pan x (not 0) of the signal: a mono one becomes stereo by the sine law; a stereo one is
// balanced, unity at the centre. With x = 0 a mono signal takes -3 dB.
[[gnu::always_inline]] inline void panVoiceSignal(VoiceSignal& s, float x, int n) noexcept
{
    float* l = s.channel[0];
    float* r = s.channel[1];
    if (x == 0.f)
    {
        // A block is 16 or 32 frames: four at a time, each the same single product.
        if (s.mono)
        {
            const __m128 c = _mm_set1_ps(voiceMonoCompensation);
            for (int k = 0; k < 16; k += 4)
                _mm_storeu_ps(l + k, _mm_mul_ps(_mm_loadu_ps(l + k), c));
            if (n > 16)
                for (int k = 16; k < 32; k += 4)
                    _mm_storeu_ps(l + k, _mm_mul_ps(_mm_loadu_ps(l + k), c));
        }
        return;
    }
    float gl;
    float gr;
    sineLawGains(x, gl, gr);
    if (s.mono)
    {
        for (int k = 0; k < n; ++k)
        {
            r[k] = l[k] * gr;
            l[k] *= gl;
        }
        s.mono = false;
        return;
    }
    for (int k = 0; k < n; ++k)
    {
        l[k] *= voiceSqrt2 * gl;
        r[k] *= voiceSqrt2 * gr;
    }
}

// Multiplies the signal (its left channel only while mono) by a ramp's line.
void applyVoiceRamp(VoiceSignal& s, const float* line, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        s.channel[0][k] *= line[k];
    if (!s.mono)
        for (int k = 0; k < n; ++k)
            s.channel[1][k] *= line[k];
}

// A mono signal times a ramp's line, in line where the block calls it. A ramp whose line holds
// its last value over the block (16 or 32 frames) gives that value to every product, four at a
// time, and its line is left unread.
[[gnu::always_inline]] inline void rampMonoVoiceSignal(VoiceSignal& s, const BlockLinearRamp& ramp,
                                                       int n) noexcept
{
    float* l = s.channel[0];
    if (ramp.steadyFrames == n) [[likely]]
    {
        const __m128 g = _mm_set1_ps(ramp.previous);
        for (int k = 0; k < n; k += 4)
            _mm_storeu_ps(l + k, _mm_mul_ps(_mm_loadu_ps(l + k), g));
        return;
    }
    const float* line = ramp.line;
    for (int k = 0; k < n; ++k)
        l[k] *= line[k];
}

// The pre-processor pan (`x`, with the mono signal's compensation) and then the ramp's line on
// the signal. Unpanned, as most voices are, both stages are one pass with the products in the
// same order: a mono sample times the compensation, then times the line. A ramp whose line
// holds its last value over the block (as it does while the note's level stands) gives that
// value to every product, and its line is left unread.
[[gnu::always_inline]] inline void
panAndRampVoiceSignal(VoiceSignal& s, float x, const BlockLinearRamp& ramp, int n) noexcept
{
    const float* line = ramp.line;
    if (!(x == 0.f))
    {
        panVoiceSignal(s, x, n);
        applyVoiceRamp(s, line, n);
        return;
    }
    float* l = s.channel[0];
    float* r = s.channel[1];
    if (ramp.steadyFrames == n) [[likely]]
    {
        // A block is 16 or 32 frames: four at a time, each the same products.
        const __m128 g = _mm_set1_ps(ramp.previous);
        if (s.mono)
        {
            const __m128 c = _mm_set1_ps(voiceMonoCompensation);
            for (int k = 0; k < n; k += 4)
                _mm_storeu_ps(l + k, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(l + k), c), g));
            return;
        }
        for (int k = 0; k < n; k += 4)
            _mm_storeu_ps(l + k, _mm_mul_ps(_mm_loadu_ps(l + k), g));
        for (int k = 0; k < n; k += 4)
            _mm_storeu_ps(r + k, _mm_mul_ps(_mm_loadu_ps(r + k), g));
        return;
    }
    if (s.mono)
    {
        for (int k = 0; k < n; ++k)
            l[k] = l[k] * voiceMonoCompensation * line[k];
        return;
    }
    for (int k = 0; k < n; ++k)
        l[k] *= line[k];
    for (int k = 0; k < n; ++k)
        r[k] *= line[k];
}

// The output pan `x` (not 0), the output ramp and then the envelope on a signal's `N` frames,
// which ends stereo: each sample ((x pan gain) x post) x env, four at a time, the products of
// the pan pass followed by the gain pass, in one pass. A mono signal becomes stereo by the sine
// law, a stereo one is balanced (the law's gains x sqrt 2, unity at the centre). The law's
// gains are kept in `kept` while the pan holds.
template <int N>
void applyPannedOutputStages(VoiceSignal& s, float x, VoiceRenderState::PanGains& kept,
                             const float* post, const float* env) noexcept
{
    kept.keep(x);
    float* l = s.channel[0];
    float* r = s.channel[1];
    const bool mono = s.mono;
    s.mono = false;
    // A mono signal's right channel is its left one under the right gain.
    const float* from = mono ? l : r;
    const __m128 gl = _mm_set1_ps(mono ? kept.left : voiceSqrt2 * kept.left);
    const __m128 gr = _mm_set1_ps(mono ? kept.right : voiceSqrt2 * kept.right);
    for (int k = 0; k < N; k += 4)
    {
        const __m128 p = _mm_loadu_ps(post + k);
        const __m128 e = _mm_loadu_ps(env + k);
        const __m128 yr = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(from + k), gr), p), e);
        const __m128 yl = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(l + k), gl), p), e);
        _mm_storeu_ps(r + k, yr);
        _mm_storeu_ps(l + k, yl);
    }
}

// The output pan `x`, the output ramp and then the envelope on the signal's `N` frames, which
// ends stereo. Centred, as most voices are, each sample x post x env, four at a time, a mono
// signal's result copied right, in line where the block ends.
template <int N>
[[gnu::always_inline]] inline void applyOutputStages(VoiceSignal& s, float x,
                                                     VoiceRenderState::PanGains& kept,
                                                     const float* post, const float* env) noexcept
{
    if (!(x == 0.f))
        return applyPannedOutputStages<N>(s, x, kept, post, env);
    float* l = s.channel[0];
    float* r = s.channel[1];
    const bool mono = s.mono;
    s.mono = false;
    for (int k = 0; k < N; k += 4)
    {
        const __m128 p = _mm_loadu_ps(post + k);
        const __m128 e = _mm_loadu_ps(env + k);
        const __m128 y = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(l + k), p), e);
        _mm_storeu_ps(l + k, y);
        _mm_storeu_ps(r + k, mono ? y : _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(r + k), p), e));
    }
}

inline float rateMultiplierFor(float octaves) noexcept
{
    return std::exp2(std::clamp(octaves, -15.f, 17.f));
}

// Four and eight float lanes, as the compiler's vector types: their arithmetic is lane by lane
// the same separate multiplies and adds (never fused) whichever instructions carry it, so one
// gain pass serves both widths (the eight-lane one inlined into functions built for AVX2).
using Lanes4 = float __attribute__((vector_size(16)));
using Lanes8 = float __attribute__((vector_size(32)));

// The plain gains of a steady block (each a single value) on `N` frames of a signal (its left
// channel alone when `Mono`), added into `mixLeft` and `mixRight`: `V` frames at a time, each
// lane with the products of applyPlainVoiceGains in its order. When `Scaled`, each sample is
// first multiplied by `variant`, as mixVariantIntoOutput scales a variant's own signal.
template <typename V, int N, bool Mono, bool Scaled = false>
[[gnu::always_inline]] inline void addSteadyGains(const float* l, const float* r, float pre,
                                                  float post, float env, float* mixLeft,
                                                  float* mixRight, float variant = 1.f) noexcept
{
    constexpr int lanes = static_cast<int>(sizeof(V) / sizeof(float));
    for (int k = 0; k < N; k += lanes)
    {
        V x;
        std::memcpy(&x, l + k, sizeof x);
        if constexpr (Scaled)
            x = x * variant;
        V y = x;
        if constexpr (Mono)
            x = x * voiceMonoCompensation;
        else
        {
            std::memcpy(&y, r + k, sizeof y);
            if constexpr (Scaled)
                y = y * variant;
            y = ((y * pre) * post) * env;
        }
        x = ((x * pre) * post) * env;
        if constexpr (Mono)
            y = x;
        V mix;
        std::memcpy(&mix, mixLeft + k, sizeof mix);
        mix = mix + x;
        std::memcpy(mixLeft + k, &mix, sizeof mix);
        std::memcpy(&mix, mixRight + k, sizeof mix);
        mix = mix + y;
        std::memcpy(mixRight + k, &mix, sizeof mix);
    }
}

// The gains of a steady block that is not direct: addSteadyGains for the signal's channels and
// the block's frames.
template <typename V>
[[gnu::always_inline]] inline void
addAnySteadyGains(const float* l, const float* r, float pre, float post, float env, float* mixLeft,
                  float* mixRight, bool mono, bool oversampled) noexcept
{
    if (mono)
    {
        if (oversampled)
            addSteadyGains<V, 32, true>(l, r, pre, post, env, mixLeft, mixRight);
        else
            addSteadyGains<V, 16, true>(l, r, pre, post, env, mixLeft, mixRight);
    }
    else if (oversampled)
        addSteadyGains<V, 32, false>(l, r, pre, post, env, mixLeft, mixRight);
    else
        addSteadyGains<V, 16, false>(l, r, pre, post, env, mixLeft, mixRight);
}

#if KLVN_VOICE_AVX2
// The gains of a steady block that is not direct, eight frames at a time.
__attribute__((target("avx2"), noinline)) void
addAnySteadyGains8(const float* l, const float* r, float pre, float post, float env, float* mixLeft,
                   float* mixRight, bool mono, bool oversampled) noexcept
{
    addAnySteadyGains<Lanes8>(l, r, pre, post, env, mixLeft, mixRight, mono, oversampled);
}
#else
inline void addAnySteadyGains8(const float* l, const float* r, float pre, float post, float env,
                               float* mixLeft, float* mixRight, bool mono,
                               bool oversampled) noexcept
{
    addAnySteadyGains<Lanes4>(l, r, pre, post, env, mixLeft, mixRight, mono, oversampled);
}
#endif

// As runGenerators and updatePositionSources for the one playing generator of a direct plan
// (centred, its mix leaving its signal as it is but for the variant's gain when `Scaled`),
// `GN` frames decimated to `N` when they differ, the signal staying mono when `Mono`. The
// variant's gain is left to the gain pass when no decimation lies between.
template <int N, int GN, bool Mono, bool Scaled>
[[gnu::always_inline]] inline bool runDirectGenerator(VoiceRenderState& s, bool gated) noexcept
{
    auto& g = s.generators[0];
    float* l = s.signal.channel[0];
    float* r = s.signal.channel[1];
    runSampleGenerator(g, l, r, GN, gated, !(Mono && GN == N), s.positionSourcesRead);
    if constexpr (GN != N)
    {
        if constexpr (Scaled)
        {
            const float gain = s.steadyPlan.variantGain;
            for (int k = 0; k < GN; ++k)
                l[k] *= gain;
            if constexpr (!Mono)
                for (int k = 0; k < GN; ++k)
                    r[k] *= gain;
        }
        s.decimator.processBlockDown2(l, r, GN);
    }
    s.updateLonePositionSources();
    // The signal is left unfinished, as a mixed steady block leaves it.
    s.signal.mono = false;
    return g.playing;
}

// A direct steady block: the generator, then its gains `V` frames at a time.
template <typename V, int N, int GN, bool Mono, bool Scaled>
[[gnu::always_inline]] inline bool directSteadyBlockOf(VoiceRenderState& s, bool gated,
                                                       float* mixLeft, float* mixRight) noexcept
{
    const bool playing = runDirectGenerator<N, GN, Mono, Scaled>(s, gated);
    const auto& p = s.steadyPlan;
    addSteadyGains<V, N, Mono, Scaled && GN == N>(s.signal.channel[0], s.signal.channel[1], p.pre,
                                                  p.post, p.env, mixLeft, mixRight, p.variantGain);
    return playing;
}

template <int N, int GN, bool Mono, bool Scaled>
bool directSteadyBlock4(VoiceRenderState& s, bool gated, float* mixLeft, float* mixRight) noexcept
{
    return directSteadyBlockOf<Lanes4, N, GN, Mono, Scaled>(s, gated, mixLeft, mixRight);
}

#if KLVN_VOICE_AVX2
template <int N, int GN, bool Mono, bool Scaled>
__attribute__((target("avx2"))) bool directSteadyBlock8(VoiceRenderState& s, bool gated,
                                                        float* mixLeft, float* mixRight) noexcept
{
    return directSteadyBlockOf<Lanes8, N, GN, Mono, Scaled>(s, gated, mixLeft, mixRight);
}
#endif

// The direct steady blocks by lanes (four, eight), variant gain (none, scaled), signal (stereo,
// mono) and frames (16, 16 from 32 at twice the rate, 32).
using DirectBlock = VoiceRenderState::SteadyPlan::DirectBlock;
template <bool Scaled, bool Mono>
constexpr std::array<DirectBlock, 3> directSteadyBlocks4{directSteadyBlock4<16, 16, Mono, Scaled>,
                                                         directSteadyBlock4<16, 32, Mono, Scaled>,
                                                         directSteadyBlock4<32, 32, Mono, Scaled>};
#if KLVN_VOICE_AVX2
template <bool Scaled, bool Mono>
constexpr std::array<DirectBlock, 3> directSteadyBlocks8{directSteadyBlock8<16, 16, Mono, Scaled>,
                                                         directSteadyBlock8<16, 32, Mono, Scaled>,
                                                         directSteadyBlock8<32, 32, Mono, Scaled>};
#else
template <bool Scaled, bool Mono>
constexpr std::array<DirectBlock, 3> directSteadyBlocks8 = directSteadyBlocks4<Scaled, Mono>;
#endif
constexpr std::array<DirectBlock, 3> directSteadyBlocks[2][2][2] = {
    {{directSteadyBlocks4<false, false>, directSteadyBlocks4<false, true>},
     {directSteadyBlocks4<true, false>, directSteadyBlocks4<true, true>}},
    {{directSteadyBlocks8<false, false>, directSteadyBlocks8<false, true>},
     {directSteadyBlocks8<true, false>, directSteadyBlocks8<true, true>}},
};
#if KLVN_VOICE_AVX2
// Whether the processor runs AVX2, asked once when the library loads.
const bool wideSteadyBlocksAvailable = nxa::basic_blocks::dsp::processorHasAvx2();
#else
constexpr bool wideSteadyBlocksAvailable{false};
#endif
bool wideSteadyBlocks = wideSteadyBlocksAvailable;
} // namespace

void VoiceRenderState::PanGains::follow(float x) noexcept
{
    pan = x;
    sineLawGains(x, left, right);
}

bool VoiceRenderState::setWideSteadyBlocks(bool wide) noexcept
{
    wideSteadyBlocks = wide && wideSteadyBlocksAvailable;
    return wideSteadyBlocks == wide;
}

VoiceRenderState::~VoiceRenderState()
{
    destroyProcessors();
}

void VoiceRenderState::destroyProcessors() noexcept
{
    for (auto& slot : processorSlots)
    {
        dsp::processor::destroyProcessorInPlace(slot.processor);
        slot.processor = nullptr;
        slot.canProcessMono = false;
        slot.restsOnTargets = false;
    }
    builtProcessors = 0;
    batchedSlot.forgetCandidate();
}

bool VoiceRenderState::heldSoundEnded() const noexcept
{
    // The processors first: a ringing filter answers from the lines its block just used, where
    // the decimator's state is six lines of its own.
    for (std::uint8_t built = builtProcessors; built != 0; built &= built - 1)
    {
        const auto* p = processorSlots[static_cast<std::size_t>(std::countr_zero(built))].processor;
        if (p && !p->restsInSilence())
            return false;
    }
    return decimator.restsInSilence();
}

void VoiceRenderState::startModulators(
    const std::array<EnvelopeBlockInputs, envelopeCount>& envelopeSettings,
    const klvn::modulation::AudioSourceStorage* followerSettings, double sampleRate,
    bool oversampled) noexcept
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    // The envelopes give a kept increment without asking their rate: one found at another rate
    // must go when the rate moves.
    const bool rateMoved =
        envelopeRate.sampleRate != rate || envelopeRate.oversampledRate != 2.0 * rate;
    envelopeRate.setSampleRate(rate);
    envelopeRate.oversampledRate = 2.0 * rate;
    envelopeRate.oversampledRateInv = 0.5 / rate;
    for (int e = 0; e < envelopeCount; ++e)
    {
        const auto& v = envelopeSettings[static_cast<std::size_t>(e)].values;
        auto& env = envelopes[static_cast<std::size_t>(e)];
        auto& env32 = envelopes32[static_cast<std::size_t>(e)];
        if (rateMoved)
        {
            env.takeProviderRate();
            env32.takeProviderRate();
        }
        env.start(v.delay, v.attack);
        env32.start(v.delay, v.attack);
    }
    const double followerRate = oversampled ? 2.0 * sampleRate : sampleRate;
    for (std::size_t f = 0; f < followers.size(); ++f)
        followers[f].start(followerSettings ? &followerSettings->followers[f] : nullptr,
                           followerRate);
    rampsPrimed = false;
}

void VoiceRenderState::mixVariantIntoOutput(int index, float* left, float* right, bool first,
                                            int n) noexcept
{
    const auto& m = variantMix[static_cast<std::size_t>(index)];
    bool mono = m.mono;
    if (!m.unityGain())
    {
        const float g = m.gain();
        for (int k = 0; k < n; ++k)
            left[k] *= g;
        if (!mono)
            for (int k = 0; k < n; ++k)
                right[k] *= g;
    }
    const bool panned = std::fabs(m.pan) > 0.001f;
    if (panned)
    {
        const float theta = (std::clamp(m.pan, -1.f, 1.f) + 1.f) * 0.5f * voiceHalfPi;
        const float gl = voiceSine5(voiceHalfPi - theta);
        const float gr = voiceSine5(theta);
        if (mono)
        {
            for (int k = 0; k < n; ++k)
            {
                right[k] = left[k] * gr;
                left[k] *= gl;
            }
            mono = false;
        }
        else
        {
            for (int k = 0; k < n; ++k)
            {
                left[k] *= voiceSqrt2 * gl;
                right[k] *= voiceSqrt2 * gr;
            }
        }
    }
    float* ol = signal.channel[0];
    float* orr = signal.channel[1];
    if (first)
    {
        if (mono && !keepsMono)
            std::memcpy(orr, ol, sizeof(float) * static_cast<std::size_t>(n));
        return;
    }
    for (int k = 0; k < n; ++k)
        ol[k] += left[k];
    if (mono)
    {
        if (!keepsMono)
            for (int k = 0; k < n; ++k)
                orr[k] += left[k];
        return;
    }
    for (int k = 0; k < n; ++k)
        orr[k] += right[k];
}

void VoiceRenderState::applyPlainVoiceGains(const float* env, int n) noexcept
{
    // The stages of applyVoiceStages without pans, followers or processors, in one pass and in
    // the same order of products: the mono compensation, the pre-processor ramp, the output
    // ramp and the envelope.
    float* l = signal.channel[0];
    float* r = signal.channel[1];
    if (preGain.steadyFrames == n && outputGain.steadyFrames == n) [[likely]]
    {
        // Both ramps hold their last values over the block (16 or 32 frames): the same
        // products, four at a time, with their lines left unread.
        const __m128 p = _mm_set1_ps(preGain.previous);
        const __m128 q = _mm_set1_ps(outputGain.previous);
        if (signal.mono)
        {
            const __m128 c = _mm_set1_ps(voiceMonoCompensation);
            for (int k = 0; k < n; k += 4)
            {
                const __m128 x =
                    _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(l + k), c), p), q),
                               _mm_loadu_ps(env + k));
                _mm_storeu_ps(l + k, x);
                _mm_storeu_ps(r + k, x);
            }
            signal.mono = false;
            return;
        }
        for (int k = 0; k < n; k += 4)
        {
            const __m128 e = _mm_loadu_ps(env + k);
            _mm_storeu_ps(l + k, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(l + k), p), q), e));
            _mm_storeu_ps(r + k, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(r + k), p), q), e));
        }
        return;
    }
    const float* pre = preGain.line;
    const float* post = outputGain.line;
    if (signal.mono)
    {
        for (int k = 0; k < n; ++k)
        {
            const float x = l[k] * voiceMonoCompensation * pre[k] * post[k] * env[k];
            l[k] = x;
            r[k] = x;
        }
        signal.mono = false;
        return;
    }
    for (int k = 0; k < n; ++k)
    {
        l[k] = l[k] * pre[k] * post[k] * env[k];
        r[k] = r[k] * pre[k] * post[k] * env[k];
    }
}

void VoiceRenderState::runFollowers(const BlockInputs& in, std::int16_t source,
                                    bool oversampled) noexcept
{
    for (std::size_t f = 0; f < followers.size(); ++f)
    {
        auto& fo = followers[f];
        if (!in.followersOn[f] || !fo.settings ||
            static_cast<std::int16_t>(fo.settings->source) != source)
            continue;
        if (signal.mono)
        {
            if (oversampled)
                fo.followMono<32>(signal.channel[0]);
            else
                fo.followMono<16>(signal.channel[0]);
        }
        else if (oversampled)
            fo.followEnvelope<32>(signal.channel[0], signal.channel[1]);
        else
            fo.followEnvelope<16>(signal.channel[0], signal.channel[1]);
    }
}

[[gnu::always_inline]] inline bool
VoiceRenderState::applyVoiceStages(const BlockInputs& in, const float* env, bool processors,
                                   bool oversampled, int n, nxa::filters::LaneBlockBatch* batch,
                                   bool sameTargets) noexcept
{
    // A mono voice panned ahead of one linear processor (an imported SFZ region's `pan` ahead
    // of its filter) runs that processor mono and takes the pan after it, as the output pan
    // (outputStagesPan): the same signal to rounding, with the processor's work on one channel
    // and a block that may join the batch. Only a pan that no row drives, which holds from
    // block to block (one that moves ahead of a filter is heard through its memory), with the
    // output pan centred and no followers to hear the signal between the two.
    if (processors && !(in.mappingPan == 0.f) && signal.mono && !in.mappingPanDriven &&
        in.outputPan == 0.f && in.routingPath == 0 && !followersRun(in) &&
        batchedSlot.candidateOf(processorSlots, builtProcessors) >= 0 &&
        batchedSlot.candidateLinear)
        rampMonoVoiceSignal(signal, preGain, n);
    else
        panAndRampVoiceSignal(signal, in.mappingPan, preGain, n);

    // Followers before the processors, the processors, followers after them.
    followSignal(in, 0, oversampled);
    if (processors)
    {
        auto routing = BatchedRouting::notTaken;
        if (batch && !signal.mono)
        {
            if (in.routingPath == 0)
                routing = routeStereoSlot(in, *batch, oversampled, sameTargets);
        }
        else if (batch)
            routing = oversampled
                          ? routeInBatch<32>(in.routingPath, processorSlots, in.processorTargets,
                                             signal, in.processorPitch, builtProcessors, *batch,
                                             batchedSlot, sameTargets)
                          : routeInBatch<16>(in.routingPath, processorSlots, in.processorTargets,
                                             signal, in.processorPitch, builtProcessors, *batch,
                                             batchedSlot, sameTargets);
        if (routing == BatchedRouting::waiting)
            return false;
        if (routing == BatchedRouting::notTaken)
        {
            if (oversampled)
                routeProcessors<32>(in.routingPath, processorSlots, in.processorTargets, signal,
                                    in.processorPitch, builtProcessors);
            else
                routeProcessors<16>(in.routingPath, processorSlots, in.processorTargets, signal,
                                    in.processorPitch, builtProcessors);
        }
    }
    finishVoiceStages(in, env, oversampled);
    return true;
}

[[gnu::always_inline]] inline void VoiceRenderState::finishVoiceStages(const BlockInputs& in,
                                                                       const float* env,
                                                                       bool oversampled) noexcept
{
    followSignal(in, 1, oversampled);
    const float x = outputStagesPan(in);
    if (oversampled)
        applyOutputStages<32>(signal, x, outputPanGains, outputGain.line, env);
    else
        applyOutputStages<16>(signal, x, outputPanGains, outputGain.line, env);
}

template <bool Decimate>
[[gnu::always_inline]] inline void VoiceRenderState::runLoneGenerator(bool gated, int n, int gn,
                                                                      bool gateOpen,
                                                                      bool noProcessors) noexcept
{
    auto& g = generators[0];
    if (gateOpen)
    {
        if (g.playing)
        {
            float* l = signal.channel[0];
            float* r = signal.channel[1];
            runSampleGeneratorFrames(g, l, r, gn, gated, !(keepsMono && gn == n && noProcessors),
                                     positionSourcesRead);
            if (!firstMixLeavesSignal)
                mixVariantIntoOutput(0, l, r, true, gn);
        }
        if (Decimate && gn != n)
            decimator.processBlockDown2(signal.channel[0], signal.channel[1], gn);
    }
    updateLonePositionSources();
}

namespace
{
// One form (16 or 32 samples) of an envelope's full block, under gate mode `mode`.
// `fullDecay()`: a decay would hold the full level all through (see `decaysAtFullLevel`); one at
// that level already is taken as the sustain. It is asked only of a decay at that level, so that
// the blocks of other stages and levels, nearly all of them, pay two compares.
template <bool Amplitude, typename Form, typename FullDecay>
[[gnu::always_inline]] inline void
runVoiceEnvelopeForm(Form& form, std::int32_t mode, bool voiceGate, bool anyGeneratorPlaying,
                     const klvn::modulation::modulators::AdsrEnvelopeInputs& v, float rate,
                     FullDecay fullDecay) noexcept
{
    if (form.stage == Form::s_decay && std::bit_cast<std::uint32_t>(form.output) == 0x3f800000u &&
        fullDecay()) [[unlikely]]
    {
        form.stage = Form::s_sustain;
        form.phase = 0.0f;
    }
    const bool gate = envelopeGate(mode, voiceGate, form.stage, anyGeneratorPlaying);
    // Most blocks of a held note decay: that block first, reading only what it needs (the
    // voice's envelope rate is set only where its envelopes start).
    if (form.template processDecayBlock<true>(v.decay, v.sustain, v.decayShape, gate, Amplitude,
                                              rate, v.tempoSync, v.tempoRatio))
        return;
    form.processBlock(v.delay, v.attack, v.hold, v.decay, v.sustain, v.release, v.attackShape,
                      v.decayShape, v.releaseShape, gate, Amplitude, rate, v.tempoSync,
                      v.tempoRatio);
}

// Whether a decay on the inputs `ei` under gate mode `mode` holds the full level in every block
// and sample and always will: a sustain of exactly 1 that no row drives, a decay curve that
// stays finite (a shape within -1..1), and a gate that does not ask for the stage (modes 1 and 2
// close it at the sustain). Such a decay and the sustain give the same levels, lines and
// releases, so the envelope may take the sustain at once and the voice hold steady.
[[gnu::always_inline]] inline bool
decaysAtFullLevel(const VoiceRenderState::EnvelopeBlockInputs& ei, std::int32_t mode) noexcept
{
    const auto& v = ei.values;
    return ei.sustainStored && std::bit_cast<std::uint32_t>(v.sustain) == 0x3f800000u &&
           std::fabs(v.decayShape) <= 1.0f && (mode == 0 || mode == 3);
}

// Envelope `ie` of a full block (`Amplitude`: the amplitude envelope, index 0, which alone
// writes its block's line), both forms when `Oversampled`, the 32-sample one first.
template <bool Oversampled, bool Amplitude>
[[gnu::always_inline]] inline void runVoiceEnvelope(VoiceRenderState& s,
                                                    const VoiceRenderState::BlockInputs& in,
                                                    std::size_t ie) noexcept
{
    const auto& ei = in.envelopes[ie];
    auto& env = s.envelopes[ie];
    auto& env32 = s.envelopes32[ie];
    std::int32_t mode = ei.gateMode;
    if (in.releaseTriggered && (mode == 0 || mode == 1))
        mode = Amplitude ? 3 : 2;
    const auto& v = ei.values;
    // Compared bit for bit: the same bits give the same multiplier, and a zero of the other
    // sign or a not-a-number worked out again gives it too.
    if (std::bit_cast<std::uint32_t>(ei.rateOctaves) !=
        std::bit_cast<std::uint32_t>(s.rateOctavesSeen[ie]))
    {
        s.rateOctavesSeen[ie] = ei.rateOctaves;
        s.rateMultipliers[ie] = rateMultiplierFor(ei.rateOctaves);
    }
    const float rate = s.rateMultipliers[ie];
    if (ei.retrigger)
    {
        env.restart(v.delay, v.attack, env.output);
        if constexpr (Oversampled)
            env32.restart(v.delay, v.attack, env32.output);
    }
    const auto fullDecay = [&] { return decaysAtFullLevel(ei, mode); };
    if constexpr (Oversampled)
        runVoiceEnvelopeForm<Amplitude>(env32, mode, in.voiceGate, s.anyGeneratorPlaying, v, rate,
                                        fullDecay);
    runVoiceEnvelopeForm<Amplitude>(env, mode, in.voiceGate, s.anyGeneratorPlaying, v, rate,
                                    fullDecay);
}

// The envelopes of a full block: the amplitude envelope always, taken apart so that its index
// and its line are constants, then each further one whose bit of `in.envelopesUsed` is set, in
// order. The second envelope, which an imported preset's modulation envelope takes and so the
// one further envelope most voices run, is taken apart too, its index a constant; the set bits
// of the later ones alone are visited.
template <bool Oversampled>
[[gnu::always_inline]] inline void
runVoiceEnvelopes(VoiceRenderState& s, const VoiceRenderState::BlockInputs& in) noexcept
{
    const unsigned used = in.envelopesUsed;
    runVoiceEnvelope<Oversampled, true>(s, in, 0);
    if (used & 2u)
        runVoiceEnvelope<Oversampled, false>(s, in, 1);
    constexpr unsigned laterEnvelopes{((1u << VoiceRenderState::envelopeCount) - 1u) & ~3u};
    for (unsigned m = used & laterEnvelopes; m != 0; m &= m - 1)
        runVoiceEnvelope<Oversampled, false>(s, in, static_cast<std::size_t>(std::countr_zero(m)));
}
} // namespace

void VoiceRenderState::runMovingEnvelope(const BlockInputs& in, std::size_t e) noexcept
{
    if (in.frames > 16)
        runVoiceEnvelope<true, false>(*this, in, e);
    else
        runVoiceEnvelope<false, false>(*this, in, e);
}

template <bool Decimate>
[[gnu::always_inline]] inline void VoiceRenderState::runBlockGenerators(bool gated, int n, int gn,
                                                                        bool gateOpen,
                                                                        bool noProcessors) noexcept
{
    signal.mono = keepsMono;
    if (generatorCount == 1) [[likely]]
        return runLoneGenerator<Decimate>(gated, n, gn, gateOpen, noProcessors);
    if (gateOpen)
    {
        if constexpr (Decimate)
            runGenerators(gated, n, gn, noProcessors);
        else
            runUndecimatedGenerators(gated, noProcessors);
    }
    updatePositionSources();
}

[[gnu::always_inline]] inline void
VoiceRenderState::takeBlockGains(const BlockInputs& in, const NoteState& note, int n) noexcept
{
    const float pre =
        keptGainFor<voiceGainFromDecibels>(in.mappingAmplitudeDb, preGainDbSeen, preGainSeen);
    float v = in.gain;
    // The fade's fields read here, where they are used, so that nothing holds them (or their
    // address) through the envelopes and generators.
    auto& fadeBlocksLeft = note.fadeBlocksLeft;
    if (fadeBlocksLeft > 0)
    {
        --fadeBlocksLeft;
        const auto fadeBlocksTotal = std::max<std::int32_t>(1, note.fadeBlocksTotal);
        v *= static_cast<float>(fadeBlocksLeft) / static_cast<float>(fadeBlocksTotal);
    }
    v = std::max(v, 0.f);
    const float post = v * v * v * in.noteExpressionVolume;
    if (!rampsPrimed)
    {
        preGain.snapTo(pre);
        outputGain.snapTo(post);
        rampsPrimed = true;
    }
    preGain.setTarget(pre, n);
    outputGain.setTarget(post, n);
}

[[gnu::always_inline]] inline bool
VoiceRenderState::endBlock(const BlockInputs& in, const NoteState& note, const float* env,
                           bool processors, bool oversampled, int gn, bool& fadeEnded) noexcept
{
    auto& fadeBlocksLeft = note.fadeBlocksLeft;
    // What a steady block after this one may take from it (only a voice left without
    // processors, its envelope and ramps holding their lines, has one; see holdsSteady): the
    // direct block and the single value of each of its lines.
    if (!processors && generatorCount == 1 && firstMixDirect && !in.followersOn[0] &&
        !in.followersOn[1] && in.mappingPan == 0.f && in.outputPan == 0.f)
    {
        const bool scaled = !firstMixLeavesSignal;
        steadyPlan.direct =
            directSteadyBlocks[wideSteadyBlocks][scaled][keepsMono]
                              [static_cast<std::size_t>(oversampled ? 2 : (gn == 32 ? 1 : 0))];
        steadyPlan.pre = preGain.line[0];
        steadyPlan.post = outputGain.line[0];
        steadyPlan.env = env[0];
    }

    return closeBlock(envelopes[0].isFinished() || (!processors && !anyGeneratorPlaying),
                      fadeBlocksLeft, fadeEnded);
}

[[gnu::always_inline]] inline bool VoiceRenderState::renderFullBlockFromGenerators(
    const BlockInputs& in, const NoteState& note, bool& fadeEnded,
    nxa::filters::LaneBlockBatch* batch, int n, int gn, bool gateOpen) noexcept
{
    const bool oversampled = n == 32;
    runBlockGenerators(note.gated, n, gn, gateOpen, !hasProcessors());

    // ---- Pre-processor pan and gain, followers, processors, output pan and gain (with the
    // quick fade), then the amplitude envelope.
    takeBlockGains(in, note, n);
    const float* env = oversampled ? envelopes32[0].outputBlock : envelopes[0].outputBlock;
    const bool processors = hasProcessors();
    if (processors && batch)
    {
        // The stages of applyGainStages with processors, which may stop at a slot that waits
        // for the batch.
        if (!applyVoiceStages(in, env, processors, oversampled, n, batch))
            return true;
    }
    else
        applyGainStages(in, env, processors, oversampled, n);
    return endBlock(in, note, env, processors, oversampled, gn, fadeEnded);
}

// The voice block's hot functions share one text section, so that their code lies together
// in the instruction cache rather than spread over the library by link order.
__attribute__((section(".text.hot.voice_block"))) bool
VoiceRenderState::renderBlock(const BlockInputs& in, const NoteState& note, bool& fadeEnded,
                              nxa::filters::LaneBlockBatch* batch) noexcept
{
    fadeEnded = false;
    steadyPlan.direct = nullptr;
    const int n = in.frames > 16 ? 32 : 16;
    const bool oversampled = n == 32;
    const int gn = (in.generatorsOversampled && !oversampled) ? 32 : n;
    if (note.dormant)
    {
        clearSignalPastWrites(false, gn);
        signal.mono = false;
        return true;
    }

    // ---- Envelopes: the amplitude envelope, then the others (both forms when oversampled, the
    // 32-sample one first, with the same gate rule and retrigger).
    const float levelBefore = oversampled ? envelopes32[0].output : envelopes[0].output;
    if (oversampled)
        runVoiceEnvelopes<true>(*this, in);
    else
        runVoiceEnvelopes<false>(*this, in);
    const bool gateOpen = in.playingGate > 0.1f;
    // A note waiting in its amplitude envelope's delay at level 0 is silent whatever it plays.
    if (silencedByDelay(in, n, gn, levelBefore)) [[unlikely]]
        return renderSilencedBlock(in, note, fadeEnded, n, gateOpen);
    // ---- Generators, each variant mixed into the signal, cleared first past what they write
    // (the envelopes leave the signal as it is): the play gate and the generators asked once.
    clearSignalPastWrites(gateOpen && anyGeneratorWillPlay(), gn);
    // A block of 16 frames whose generators render 32 takes its own path, which may pause it.
    if (gn != n) [[unlikely]]
        return renderDecimatingFullBlock(in, note, fadeEnded, batch, gateOpen);
    return renderFullBlockFromGenerators(in, note, fadeEnded, batch, n, n, gateOpen);
}

bool VoiceRenderState::renderSilencedBlock(const BlockInputs& in, const NoteState& note,
                                           bool& fadeEnded, int n, bool gateOpen) noexcept
{
    // What the amplitude envelope's line of zeros would leave of the generators' frames is
    // silence: their frames are not rendered where the playhead can move on without them, and
    // the scratch takes those that must be. The readouts are those the full block takes.
    const bool lone = generatorCount == 1;
    if (gateOpen)
        for (int k = 0; k < generatorCount; ++k)
            if (auto& g = generators[static_cast<std::size_t>(k)]; g.playing)
                skipSampleGeneratorFrames(g, variantScratch.channel[0], variantScratch.channel[1],
                                          n, note.gated, !lone || positionSourcesRead);
    if (lone)
        updateLonePositionSources();
    else
        updatePositionSources();
    signal.mono = keepsMono;
    clearSignalPastWrites(false, n);
    takeBlockGains(in, note, n);
    const bool oversampled = n == 32;
    const float* env = oversampled ? envelopes32[0].outputBlock : envelopes[0].outputBlock;
    applyGainStages(in, env, false, oversampled, n);
    return endBlock(in, note, env, false, oversampled, n, fadeEnded);
}

template <bool Decimate>
[[gnu::always_inline]] inline void VoiceRenderState::runGeneratorsInto(bool gated, int n, int gn,
                                                                       bool noProcessors) noexcept
{
    // A signal that stays mono is read from its left channel alone until the gain stages make
    // it stereo (the processors, which may read both, take the copy); so is a decimated one.
    const bool copyMono = !(keepsMono && gn == n && noProcessors);
    bool first{true};
    for (int k = 0; k < generatorCount; ++k)
    {
        auto& g = generators[static_cast<std::size_t>(k)];
        if (!g.playing)
            continue;
        // The generator writes every frame it renders, so the scratch needs no clearing.
        float* l = first ? signal.channel[0] : variantScratch.channel[0];
        float* r = first ? signal.channel[1] : variantScratch.channel[1];
        runSampleGeneratorFrames(g, l, r, gn, gated, copyMono);
        const bool leaves =
            first &&
            (k == 0 ? firstMixLeavesSignal
                    : variantMix[static_cast<std::size_t>(k)].leavesFirstAsItIs(keepsMono));
        if (!leaves)
            mixVariantIntoOutput(k, l, r, first, gn);
        first = false;
    }
    if (Decimate && gn != n)
        decimator.processBlockDown2(signal.channel[0], signal.channel[1], gn);
}

void VoiceRenderState::runGenerators(bool gated, int n, int gn, bool noProcessors) noexcept
{
    runGeneratorsInto<true>(gated, n, gn, noProcessors);
}

void VoiceRenderState::runUndecimatedGenerators(bool gated, bool noProcessors) noexcept
{
    runGeneratorsInto<false>(gated, 16, 32, noProcessors);
}

[[gnu::always_inline]] inline void VoiceRenderState::updatePositionSources() noexcept
{
    // Which generators still play, and the position sources of the last block.
    anyGeneratorPlaying = false;
    bool anyInLoop{false};
    for (int k = 0; k < generatorCount; ++k)
    {
        const auto& g = generators[static_cast<std::size_t>(k)];
        anyGeneratorPlaying = anyGeneratorPlaying || g.playing;
        if (g.playing && g.playhead.inLoop)
        {
            anyInLoop = true;
            loopPositionSource = g.playhead.loopReadout;
        }
        if (g.playing)
            samplePositionSource = g.playhead.sampleReadout;
    }
    inLoopSource = anyInLoop ? 1.f : 0.f;
    const auto& lead = generators[0];
    loopProgressSource = anyInLoop && generatorCount > 0 && lead.loopMode == 2 &&
                                 lead.loopEngaged && lead.loopCountWhenCounted >= 1
                             ? static_cast<float>(lead.playhead.loopCount) /
                                   static_cast<float>(lead.loopCountWhenCounted)
                             : 0.f;
}

void VoiceRenderState::applyGainStages(const BlockInputs& in, const float* env, bool processors,
                                       bool oversampled, int n) noexcept
{
    if (!processors && !in.followersOn[0] && !in.followersOn[1] && in.mappingPan == 0.f &&
        in.outputPan == 0.f)
        applyPlainVoiceGains(env, n);
    else
        applyVoiceStages(in, env, processors, oversampled, n);
}

bool VoiceRenderState::holdsSteady(bool oversampled, int n) const noexcept
{
    return envelopes[0].holdsSustain() && (!oversampled || envelopes32[0].holdsSustain()) &&
           rampsPrimed && preGain.steadyFrames == n && outputGain.steadyFrames == n &&
           anyGeneratorPlaying && !hasProcessors();
}

void VoiceRenderState::takeSteadyLevel(float mappingAmplitudeDb, int n) noexcept
{
    blockInputs.mappingAmplitudeDb = mappingAmplitudeDb;
#if KLVN_VOICE_AVX2
    if (floorInstructionAvailable) [[likely]]
    {
        rampPreGainThroughFloor(mappingAmplitudeDb, preGainDbSeen, preGainSeen, preGain, n);
        return;
    }
#endif
    preGain.setTarget(
        keptGainFor<voiceGainFromDecibels>(mappingAmplitudeDb, preGainDbSeen, preGainSeen), n);
}

bool VoiceRenderState::holdsSteadyWithModulation(const BlockInputs& in, bool levelMoves,
                                                 unsigned movingEnvelopes) const noexcept
{
    const int n = in.frames > 16 ? 32 : 16;
    const bool oversampled = n == 32;
    if (!(envelopes[0].holdsSustain() && (!oversampled || envelopes32[0].holdsSustain()) &&
          rampsPrimed && (levelMoves || preGain.steadyFrames == n) &&
          outputGain.steadyFrames == n && anyGeneratorPlaying && in.playingGate > 0.1f))
        return false;
    // The further envelopes a row reads run in every block: each must hold its sustain.
    for (std::size_t e = 1; e < envelopes.size(); ++e)
        if ((((in.envelopesUsed & ~movingEnvelopes) >> e) & 1u) &&
            !(envelopes[e].heldSustain() && (!oversampled || envelopes32[e].heldSustain())))
            return false;
    return true;
}

[[gnu::always_inline]] inline void
VoiceRenderState::runBatchedSteadyStages(const BlockInputs& in, nxa::filters::LaneBlockBatch& batch,
                                         bool oversampled, int n) noexcept
{
    // The full block's stages, which may stop at a slot that waits for the batch, which a
    // settled filter joins too here.
    const auto& aeg = oversampled ? envelopes32[0].outputBlock : envelopes[0].outputBlock;
    batch.settledJoin = true;
    const bool ran = applyVoiceStages(in, aeg, true, oversampled, n, &batch, true);
    batch.settledJoin = false;
    if (!ran)
        batchedSlot.steady = true;
}

[[gnu::always_inline]] inline bool VoiceRenderState::renderSteadyBlockFromGenerators(
    const BlockInputs& in, bool gated, float* mixLeft, float* mixRight, bool& mixed,
    nxa::filters::LaneBlockBatch* batch, int n, int gn) noexcept
{
    const bool oversampled = n == 32;
    // The last block wrote `gn` frames of the signal (zeros lie beyond), and the generator that
    // played in it writes them all again; the envelope and both ramps hold their lines. The
    // processors run as in the full block, on the same targets.
    const bool processors = hasProcessors();
    runBlockGenerators(gated, n, gn, true, !processors);
    const auto& aeg = oversampled ? envelopes32[0].outputBlock : envelopes[0].outputBlock;
    mixed = !processors && mixLeft && mixRight && !followersRun(in) && in.mappingPan == 0.f &&
            in.outputPan == 0.f;
    if (mixed)
    {
        // Each line holds one value in every sample, so the products are those of
        // applyPlainVoiceGains, and the sums those of the zone adding the finished signal.
        const float* l = signal.channel[0];
        const float* r = signal.channel[1];
        const float pre = preGain.line[0];
        const float post = outputGain.line[0];
        const float env = aeg[0];
        if (wideSteadyBlocks)
            addAnySteadyGains8(l, r, pre, post, env, mixLeft, mixRight, signal.mono, oversampled);
        else
            addAnySteadyGains<Lanes4>(l, r, pre, post, env, mixLeft, mixRight, signal.mono,
                                      oversampled);
        signal.mono = false;
    }
    else if (processors && batch)
    {
        runBatchedSteadyStages(in, *batch, oversampled, n);
    }
    else
    {
        applyGainStages(in, aeg, processors, oversampled, n);
    }
    return anyGeneratorPlaying;
}

__attribute__((section(".text.hot.voice_block"))) BatchedRouting
VoiceRenderState::routeStereoSlot(const BlockInputs& in, nxa::filters::LaneBlockBatch& batch,
                                  bool oversampled, bool sameTargets) noexcept
{
    const auto routing = oversampled
                             ? routeStereoInBatch<32>(processorSlots, in.processorTargets, signal,
                                                      in.processorPitch, builtProcessors, batch,
                                                      batchedSlot, variantScratch, sameTargets)
                             : routeStereoInBatch<16>(processorSlots, in.processorTargets, signal,
                                                      in.processorPitch, builtProcessors, batch,
                                                      batchedSlot, variantScratch, sameTargets);
    if (routing == BatchedRouting::waiting)
        waitingBlockEnd = stereoWaitingBlockEnd;
    return routing;
}

bool VoiceRenderState::renderOtherSteadyBlock(const BlockInputs& in, bool gated, float* mixLeft,
                                              float* mixRight, bool& mixed,
                                              nxa::filters::LaneBlockBatch* batch) noexcept
{
    const int n = in.frames > 16 ? 32 : 16;
    const bool oversampled = n == 32;
    const int gn = (in.generatorsOversampled && !oversampled) ? 32 : n;
    // A block of 16 frames whose generators render 32 takes its own path, which may pause it.
    if (gn != n) [[unlikely]]
        return renderDecimatingSteadyBlock(in, gated, mixLeft, mixRight, mixed, batch);
    return renderSteadyBlockFromGenerators(in, gated, mixLeft, mixRight, mixed, batch, n, n);
}

[[gnu::always_inline]] inline bool
VoiceRenderState::renderPausingSteadyBlock(const BlockInputs& in, bool gated,
                                           nxa::filters::LaneBlockBatch& batch) noexcept
{
    runBlockGenerators<false>(gated, 16, 32, true, false);
    if (pauseOrDecimate(batch, &in == &blockInputs ? this : nullptr, &endPausedSteadyBlock))
        batchedSlot.steady = true;
    else
        runBatchedSteadyStages(in, batch, false, 16);
    return anyGeneratorPlaying;
}

bool VoiceRenderState::renderDecimatingSteadyBlock(const BlockInputs& in, bool gated,
                                                   float* mixLeft, float* mixRight, bool& mixed,
                                                   nxa::filters::LaneBlockBatch* batch) noexcept
{
    if (hasProcessors() && batch)
    {
        mixed = false;
        return renderPausingSteadyBlock(in, gated, *batch);
    }
    return renderSteadyBlockFromGenerators(in, gated, mixLeft, mixRight, mixed, batch, 16, 32);
}

bool VoiceRenderState::pauseOrDecimate(nxa::filters::LaneBlockBatch& batch, void* owner,
                                       void (*end)(void*, void*,
                                                   nxa::filters::LaneBlockBatch&)) noexcept
{
    if (void* block = batch.paused)
    {
        // The paused block came first, so its decimation takes the first lanes and its
        // stages run before this block's.
        batch.paused = nullptr;
        batch.endPaused(block, this, batch);
        return false;
    }
    if (!owner)
    {
        decimator.processBlockDown2(signal.channel[0], signal.channel[1], 32);
        return false;
    }
    batch.paused = owner;
    batch.endPaused = end;
    batchedSlot.slot = BatchedSlot::pausedBeforeSlots;
    return true;
}

void VoiceRenderState::decimatePausedBlock(void* partner) noexcept
{
    batchedSlot.slot = -1;
    if (!partner)
    {
        decimator.processBlockDown2(signal.channel[0], signal.channel[1], 32);
        return;
    }
    auto& second = *static_cast<VoiceRenderState*>(partner);
    nxa::basic_blocks::dsp::HalfbandFilter::processPairDown2(
        decimator, signal.channel[0], signal.channel[1], second.decimator, second.signal.channel[0],
        second.signal.channel[1], 32);
}

[[gnu::always_inline]] inline bool
VoiceRenderState::renderPausingFullBlock(const BlockInputs& in, const NoteState& note,
                                         bool& fadeEnded,
                                         nxa::filters::LaneBlockBatch& batch) noexcept
{
    // renderBlock's generators and gains for 16 frames rendered as 32, the decimation paired
    // or paused; a paused block's inputs are read again when it ends, so only the voice's own
    // pause.
    runBlockGenerators<false>(note.gated, 16, 32, true, false);
    takeBlockGains(in, note, 16);
    batchedSlot.steady = false;
    if (pauseOrDecimate(batch, &in == &blockInputs ? pausedBlockOwner.voice : nullptr,
                        pausedBlockOwner.end))
        return true;
    const float* env = envelopes[0].outputBlock;
    if (!applyVoiceStages(in, env, true, false, 16, &batch))
        return true;
    return endBlock(in, note, env, true, false, 32, fadeEnded);
}

bool VoiceRenderState::renderDecimatingFullBlock(const BlockInputs& in, const NoteState& note,
                                                 bool& fadeEnded,
                                                 nxa::filters::LaneBlockBatch* batch,
                                                 bool gateOpen) noexcept
{
    if (gateOpen && batch && hasProcessors())
        return renderPausingFullBlock(in, note, fadeEnded, *batch);
    return renderFullBlockFromGenerators(in, note, fadeEnded, batch, 16, 32, gateOpen);
}

bool VoiceRenderState::runPausedFullStages(nxa::filters::LaneBlockBatch& batch) noexcept
{
    return applyVoiceStages(blockInputs, envelopes[0].outputBlock, true, false, 16, &batch);
}

void VoiceRenderState::endPausedSteadyBlock(void* state, void* partner,
                                            nxa::filters::LaneBlockBatch& batch) noexcept
{
    auto& s = *static_cast<VoiceRenderState*>(state);
    s.decimatePausedBlock(partner);
    s.batchedSlot.steady = false;
    s.runBatchedSteadyStages(s.blockInputs, batch, false, 16);
}
} // namespace klvn::voice
