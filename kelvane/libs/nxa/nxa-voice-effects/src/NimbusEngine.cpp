// The granular engine's chain: memory layout, preparation, the per-chunk processing around the
// modes, the shared routines and the recording.
#include <nxa/effects/nimbus/GranularEngine.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "NimbusTables.h"

namespace nxa::effects::nimbus
{
namespace detail
{
namespace
{
// First half of a symmetric 45-tap low-pass, ending with the centre tap. Mirrored, the taps sum to
// 1, so a constant signal passes the decimator unchanged.
constexpr std::array<float, 23> halfTaps{
    -0.000692860689f, -0.00589468284f, 0.000439390395f, 0.00535201002f, 0.00183357554f,
    -0.00710385293f,  -0.00527557777f, 0.00799905974f,  0.0102987969f,  -0.00719112577f,
    -0.0167576335f,   0.00362826604f,  0.0242374931f,   0.00402032677f, -0.0320882276f,
    -0.0177551694f,   0.0394741222f,   0.0420061089f,   -0.0455367863f, -0.0927061811f,
    0.0495244227f,    0.315786928f,    0.452803224f};

std::array<float, 45> symmetricTaps()
{
    std::array<float, 45> t{};
    // At k = 22 both writes land on the centre entry, 44 - 22 = 22, so the middle tap is stored
    // once and not doubled.
    for (std::size_t k = 0; k < 23; ++k)
    {
        t[k] = halfTaps[k];
        t[44 - k] = halfTaps[k];
    }
    return t;
}

// Expands one 8-bit code: the bits are inverted, the low four form the mantissa, the next three
// the shift, the top one the sign. 0xCE inverts to 0x31, giving (8 + 132) << 3 = 1120, less 132 =
// 988. Both 0xFF and 0x7F decode to 0.
std::int16_t muLawToLinear(std::uint8_t code)
{
    const unsigned u = static_cast<std::uint8_t>(~code);
    int t = static_cast<int>(((u & 0x0Fu) << 3) + 0x84u);
    t <<= (u & 0x70u) >> 4;
    return static_cast<std::int16_t>((u & 0x80u) ? (0x84 - t) : (t - 0x84));
}
} // namespace

const std::array<float, 45> halfBandTaps = symmetricTaps();

Tables::Tables()
{
    constexpr double pi = 3.141592653589793;
    for (int i = 0; i < 256; ++i)
    {
        // Entry 128 is the ratio 1, so whole semitones from -128 to 127 fit without a sign. The
        // fine table divides one semitone into 256 steps, 12 * 256 = 3072 to the octave.
        semitoneCoarse[static_cast<std::size_t>(i)] =
            static_cast<float>(std::exp2((i - 128) / 12.0));
        semitoneFine[static_cast<std::size_t>(i)] = static_cast<float>(std::exp2(i / 3072.0));
        muLaw[static_cast<std::size_t>(i)] = muLawToLinear(static_cast<std::uint8_t>(i));
    }
    // 1,024 entries make a full turn. The extra quarter turn lets a cosine be read as the sine 256
    // entries further on without wrapping the index.
    for (int i = 0; i < 1281; ++i)
        sine[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(pi * i / 512.0));
    // Half a cosine period rising from 0 to 1. Entry 4,096 is there so that interpolation from
    // entry 4,095 has a right-hand neighbour.
    for (int i = 0; i < 4097; ++i)
        raisedCosine[static_cast<std::size_t>(i)] =
            static_cast<float>((1.0 - std::cos(pi * i / 4096.0)) / 2.0);
    // Lengths in samples, doubling every 64 entries: 1,024 at 0, 2,048 at 64 and 16,384 at 256.
    for (int i = 0; i < 257; ++i)
        grainLength[static_cast<std::size_t>(i)] =
            static_cast<float>(std::floor(1024.0 * std::exp2(i / 64.0)));
    // Angles in units of 1/65,536 of a turn; j = 512 gives a quarter turn, 16,384.
    for (int j = 0; j < 513; ++j)
        arcSine[static_cast<std::size_t>(j)] =
            static_cast<std::int32_t>(std::asin(j / 512.0) * 65536.0 / (2.0 * pi));
    // A power-complementary window: symmetric, 0 at 0, 1 at the middle, and w[i]^2 +
    // w[i + 2048]^2 = 1, so four copies a hop apart sum (squared) to 2.
    for (int i = 0; i < 4096; ++i)
    {
        const double s = std::sin(pi * i / 4096.0);
        window[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(pi / 2.0 * s * s));
    }
    // Rotation factors of all the power-of-two stages packed in one array: the stage of half-size
    // h occupies entries h to 2h - 1, so h = 4 uses 4 to 7 and entry 0 stays unused.
    for (int h = 1; h < 2048; h *= 2)
        for (int j = 0; j < h; ++j)
        {
            stageCos[static_cast<std::size_t>(h + j)] = static_cast<float>(std::cos(pi * j / h));
            stageSin[static_cast<std::size_t>(h + j)] = static_cast<float>(-std::sin(pi * j / h));
        }
    for (int k = 0; k <= 1024; ++k)
    {
        splitCos[static_cast<std::size_t>(k)] = static_cast<float>(std::cos(2.0 * pi * k / 4096.0));
        splitSin[static_cast<std::size_t>(k)] =
            static_cast<float>(-std::sin(2.0 * pi * k / 4096.0));
    }
    // Mirrors the 11 bits of the index, the order in which a 2,048-point transform permutes its
    // data: 1 becomes 1,024 and 3 becomes 1,536.
    for (unsigned i = 0; i < 2048; ++i)
    {
        unsigned r = 0;
        for (int b = 0; b < 11; ++b)
            r |= ((i >> b) & 1u) << (10 - b);
        bitReversed[i] = static_cast<std::uint16_t>(r);
    }
}

// The tables are built on the first call. The engine's constructor makes such a call, which keeps
// that cost out of the audio processing.
const Tables& tables() noexcept
{
    static const Tables t;
    return t;
}
} // namespace detail

using detail::tables;

// Turns semitones into a playback ratio by multiplying a whole-semitone entry by a fine one. For
// 0.5, x = 128.5 gives i = 128 and j = 128, so 1 * 2^(128/3072), about 1.029. The input is
// truncated to 1/256 semitone.
float semitoneRatio(float semitones) noexcept
{
    float x = semitones + 128.f;
    // Written as a negated comparison so that NaN also becomes 0 and cannot reach the integer
    // conversion.
    if (!(x >= 0.f))
        x = 0.f;
    if (x > 255.99f)
        x = 255.99f;
    const int i = static_cast<int>(x);
    const int j = static_cast<int>((x - static_cast<float>(i)) * 256.f);
    const auto& t = tables();
    return t.semitoneCoarse[static_cast<std::size_t>(i)] *
           t.semitoneFine[static_cast<std::size_t>(std::min(j, 255))];
}

// Approximates 1 / sqrt(x) for positive x: halving the exponent through the bit pattern gives a
// first guess, and one Newton step refines it. Zero and negative inputs have no meaningful result.
float fastInverseSqrt(float x) noexcept
{
    const auto bits = std::bit_cast<std::uint32_t>(x);
    float y = std::bit_cast<float>(0x5F3759DFu - (bits >> 1));
    return y * (1.5f - 0.5f * x * y * y);
}

float sineEntry(int i) noexcept
{
    return tables().sine[static_cast<std::size_t>(std::clamp(i, 0, 1280))];
}

float sineAt(float index) noexcept
{
    if (!(index >= 0.f))
        index = 0.f;
    // Stops one short of the last entry, 1,280, because the interpolation also reads entry i + 1.
    if (index > 1279.f)
        index = 1279.f;
    const int i = static_cast<int>(index);
    const auto& s = tables().sine;
    const float a = s[static_cast<std::size_t>(i)], b = s[static_cast<std::size_t>(i + 1)];
    return a + (b - a) * (index - static_cast<float>(i));
}

// Compresses 16 bits to 8 by finding the segment of the biased magnitude and keeping four bits
// below its leading one. 1000 becomes 250 + 33 = 283, segment 3, mantissa 1, code 0x31, stored as
// 0xCE; decoding that returns 988.
std::uint8_t muLawEncode(std::int16_t v) noexcept
{
    static constexpr std::array<int, 8> segmentEnds{0x3F,  0x7F,  0xFF,  0x1FF,
                                                    0x3FF, 0x7FF, 0xFFF, 0x1FFF};
    int x = v >> 2;
    int mask = 0xFF;
    if (x < 0)
    {
        x = -x;
        mask = 0x7F;
    }
    // The bias of 33 puts even silence at the start of segment 0. A magnitude clipped to 8159
    // becomes 8192, past the last segment end, and takes the full-scale code below.
    x = std::min(x, 8159) + 33;
    int segment = 0;
    while (segment < 8 && x > segmentEnds[static_cast<std::size_t>(segment)])
        ++segment;
    if (segment >= 8)
        return static_cast<std::uint8_t>(0x7F ^ mask);
    const int code = (segment << 4) | ((x >> (segment + 1)) & 0xF);
    return static_cast<std::uint8_t>(code ^ mask);
}

std::int16_t muLawDecode(std::uint8_t code) noexcept
{
    return tables().muLaw[code];
}

// ---- recording ----

float RecordBuffer::cubic(int k, float t) const noexcept
{
    // Wrapped once for all four reads; k + 1 to k + 3 may pass the end, where store keeps copies
    // of the first samples.
    k = wrap(k);
    const float x0 = at(k), x1 = at(k + 1), x2 = at(k + 2), x3 = at(k + 3);
    // A cubic through x1 and x2 whose slopes there are half the difference of the neighbours. At t
    // = 0 it gives x1 and at t = 1 x2, so the value lies at k + 1 + t, one sample later than
    // linear gives for the same k.
    const float c = (x2 - x0) * 0.5f;
    const float v = x1 - x2;
    const float w = c + v;
    const float a = w + v + (x3 - x1) * 0.5f;
    const float b = w + a;
    return (((a * t - b) * t + c) * t + x1) * 3.0517578e-05f;
}

float RecordBuffer::linear(int k, float t) const noexcept
{
    k = wrap(k);
    const float x0 = at(k), x1 = at(k + 1);
    return (x0 + (x1 - x0) * t) * 3.0517578e-05f;
}

void RecordBuffer::store(std::int16_t v) noexcept
{
    auto put = [&](int i)
    {
        if (samples8)
            samples8[i] = muLawEncode(v);
        else
            samples16[i] = v;
    };
    put(head);
    // The first eight samples are repeated after the end, which is why size is eight less than the
    // storage holds. Without the copies, interpolation across the end would read stale values.
    if (head <= 7)
        put(head + size);
    head = head + 1 == size ? 0 : head + 1;
}

void RecordBuffer::write(const float* x, int n, int stride, bool isFrozen) noexcept
{
    if (size <= 0)
        return;
    // While frozen the recording and head stay as they are. Just the first 256 incoming samples
    // are set aside: they continue the last recorded sample, and the recording resumes from them
    // after the freeze.
    if (isFrozen)
    {
        for (int i = 0; i < n && stashCount < 256; ++i)
            stash[static_cast<std::size_t>(stashCount++)] = saturate16(x[i * stride] * 32767.f);
        return;
    }
    // Block path for plain 16-bit recording. It needs head past the mirrored first eight samples
    // and no wrap within n samples, since it does neither the copy nor the wrap that store does.
    if (!samples8 && stashCount == 0 && head >= 8 && head < size - n)
    {
        for (int i = 0; i < n; ++i)
            samples16[head + i] = saturate16(x[i * stride] * 32767.f);
        head += n;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        float v = x[i * stride];
        if (stashCount != 0)
        {
            // Fades from the set-aside samples to the live input. With a full stash, k = 256 takes
            // stash[1] at weight 255/256 and k = 2 takes stash[255] at 1/256, so the recording
            // joins the audio before the freeze without a step.
            const int k = stashCount;
            if (k > 1)
            {
                const float s =
                    static_cast<float>(stash[static_cast<std::size_t>(257 - k)]) * 3.0517578e-05f;
                v = v + (s - v) * static_cast<float>(k - 1) / 256.f;
            }
            stashCount = k - 1;
        }
        store(saturate16(v * 32768.f));
    }
}

// ---- engine ----

GranularEngine::GranularEngine(void* a, std::size_t sa, void* b, std::size_t sb) noexcept
    : memoryA(static_cast<std::byte*>(a)), sizeA(sa), memoryB(static_cast<std::byte*>(b)), sizeB(sb)
{
    (void)tables();
}

// Marks the change and leaves the memory alone. The buffers keep their old layout until prepare
// runs, so prepare has to come between a changed quality and the next process.
void GranularEngine::setQuality(int channelCount, bool lowFi) noexcept
{
    channelCount = channelCount == 1 ? 1 : 2;
    if (channelCount != channels || lowFi != lowFidelity)
        reinitPending = true;
    channels = channelCount;
    lowFidelity = lowFi;
}

// Lays out the two memory blocks for the current quality and requested mode, discarding the
// recording. In stereo each block holds one channel and the tail of the first is the work area; in
// mono the first block is all recording and the second is the work area.
void GranularEngine::reinitialise() noexcept
{
    parameters.freeze = false;
    const bool stereo = channels == 2;
    std::byte* channel0 = memoryA;
    std::size_t channel0Size = stereo ? memoryBSize : sizeA;
    std::byte* channel1 = stereo ? memoryB : nullptr;
    std::byte* work = stereo ? memoryA + memoryBSize : memoryB;
    // The work area must hold 49,152 bytes; nothing here checks it. It is split into 2,048 floats
    // for the diffuser, 16,384 samples for the reverb and 4,096 samples for the shifter.
    std::memset(work, 0, 49152);
    diffuserRing = reinterpret_cast<float*>(work);
    reverbRing = reinterpret_cast<std::int16_t*>(work + 8192);
    shifterRing = reinterpret_cast<std::int16_t*>(work + 40960);
    correlator = Correlator{};
    // The bit patterns reuse the shifter's bytes. process calls the shifter in mode 2 and prepare
    // runs the correlator in mode 1, so the two do not need them at the same time.
    correlator.pattern1 = reinterpret_cast<std::uint32_t*>(work + 40960);
    correlator.pattern2 = correlator.pattern1 + Correlator::words;
    diffuserIndex = reverbIndex = shifterIndex = 0;
    oscA = {0.499998f, 0.5f, 1.99999201f};
    oscB = {0.4999993f, 0.5f, 1.99999702f};
    shifterPhase = 0.f;
    shifterWindow = 2047.f;
    if (requestedMode == 3)
    {
        layOutSpectral();
    }
    else
    {
        std::byte* storage[2] = {channel0, channel1};
        const std::size_t bytes[2] = {channel0Size, stereo ? sizeB : 0};
        for (int c = 0; c < 2; ++c)
        {
            auto& r = record[static_cast<std::size_t>(c)];
            r = RecordBuffer{};
            if (c >= channels)
                continue;
            if (lowFidelity)
            {
                r.samples8 = reinterpret_cast<std::uint8_t*>(storage[c]);
                r.size = static_cast<int>(bytes[c]) - 8;
                // 127 is a mu-law code for zero, so this is silence; zero bytes would decode to
                // -32,124.
                std::memset(storage[c], 127, bytes[c]);
            }
            else
            {
                r.samples16 = reinterpret_cast<std::int16_t*>(storage[c]);
                r.size = static_cast<int>(bytes[c] / 2) - 8;
                std::memset(storage[c], 0, bytes[c]);
            }
        }
        granular = GranularState{};
        // Must not exceed 64, the size of the free list in runGranular. The threshold is three
        // quarters, rounded down: 40 grains give 30 and 57 give 42.
        granular.grains = lowFidelity ? (stereo ? 46 : 57) : (stereo ? 32 : 40);
        granular.linearThreshold = 3 * granular.grains / 4;
        pitchShifter = PitchShifterState{};
        loopingDelay = LoopingDelayState{};
    }
    reinitPending = false;
    mode = requestedMode;
}

// Applies pending mode and quality changes, then does the mode's background work, so it has to run
// regularly between calls of process.
void GranularEngine::prepare() noexcept
{
    const int a = std::clamp(requestedMode, 0, 3), b = mode;
    requestedMode = a;
    // Modes 0 to 2 share one layout, so switching among them keeps the recording. The filters and
    // the shifter ring are cleared because they hold another mode's leftovers.
    if (a != b && a != 3 && b != 3 && b != 4 && !reinitPending)
    {
        feedbackHighPass = {};
        toneHighPass = {};
        toneLowPass = {};
        if (shifterRing)
            std::memset(shifterRing, 0, 4096 * sizeof(std::int16_t));
        shifterIndex = 0;
        mode = a;
    }
    // Mode 3 lays the memory out differently, so entering or leaving it rebuilds everything. A
    // current mode of 4, which the clamp cannot let through as a request, forces the same.
    if (reinitPending || (a != b && (a == 3 || b == 3 || b == 4)))
        reinitialise();
    if (mode == 1)
    {
        if (!pitchShifter.correlatorPrepared)
            prepareCorrelator();
        // Spreads the search over about four calls: 1,024 candidates take 272 steps a call. Steps
        // after the end of the search return at once.
        const int steps = (correlator.bitCount >> 2) + 16;
        for (int i = 0; i < steps; ++i)
            correlator.step();
    }
    else if (mode == 3)
    {
        spectralStep();
    }
}

void GranularEngine::process(const std::int16_t* in, std::int16_t* out) noexcept
{
    constexpr int n = chunk;
    constexpr float scale = 3.0517578e-05f;
    const auto& p = parameters;
    const bool freeze = p.freeze;
    std::array<Frame, n> input{}, dry{}, wet{};
    for (int i = 0; i < n; ++i)
    {
        dry[i] = {in[2 * i] * scale, in[2 * i + 1] * scale};
        input[i] = dry[i];
        // The input is averaged into both channels, while dry keeps the original stereo image for
        // the output mix.
        if (channels == 1)
            input[i][0] = input[i][1] = (input[i][0] + input[i][1]) * 0.5f;
    }
    // Moves by 1/2,000 of the remaining distance per chunk, so the feedback scaled by it below
    // fades gradually when freezing.
    frozen += ((freeze ? 1.f : 0.f) - frozen) * 0.0005f;

    // Feedback: high-passed, then mixed in through a soft clip.
    const float fb = p.feedback;
    {
        // The cutoff rises with the feedback to hold back low-frequency build-up: 20 at none, 45
        // at 0.5 and 120 at full.
        const float q = (20.f + 100.f * fb * fb) / (lowFidelity ? 16000.f : 32000.f);
        const float g = tangentApprox(q);
        const float h = 1.f / (1.f + g + g * g);
        for (int c = 0; c < 2; ++c)
        {
            auto& s = feedbackHighPass[static_cast<std::size_t>(c)];
            for (int i = 0; i < n; ++i)
            {
                const float x = feedback[i][c];
                const float hp = (x - s.s1 - g * s.s1 - s.s2) * h;
                const float bp = s.s1 + g * hp;
                s.s1 = bp + g * hp;
                s.s2 = s.s2 + 2.f * g * bp;
                feedback[i][c] = hp;
            }
        }
        const float H = (1.f - frozen) * fb;
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
            {
                float& x = input[i][c];
                // With H = 0 the input passes untouched; as H grows, it moves toward the
                // soft-clipped sum, which limits the loop. The feedback is the previous chunk's
                // wet signal.
                x = x + H * (softClip(x + 1.4f * H * feedback[i][c]) - x);
            }
    }

    // Halve the rate in the low-fidelity qualities.
    const auto& taps = detail::halfBandTaps;
    const Frame* source = input.data();
    Frame* modeOut = wet.data();
    int m = n;
    if (lowFidelity)
    {
        for (int j = 0; j < n / 2; ++j)
        {
            decimator.push(input[2 * j]);
            decimator.push(input[2 * j + 1]);
            Frame f{0.f, 0.f};
            for (int k = 0; k < 45; ++k)
            {
                const auto& r = decimator.frames[static_cast<std::size_t>(decimator.index + 1 + k)];
                f[0] += taps[static_cast<std::size_t>(k)] * r[0];
                f[1] += taps[static_cast<std::size_t>(k)] * r[1];
            }
            half[j] = f;
        }
        source = half.data();
        modeOut = halfWet.data();
        m = n / 2;
    }

    // Recording and the mode.
    if (mode == 3)
    {
        runSpectral(source, modeOut, m);
        if (channels == 1)
            for (int i = 0; i < m; ++i)
                modeOut[i][1] = modeOut[i][0];
    }
    else
    {
        // Recording comes first, so head already lies past this chunk and the modes find frame i
        // at head - n + i.
        for (int c = 0; c < channels; ++c)
            record[static_cast<std::size_t>(c)].write(&source[0][c], m, 2, freeze);
        if (mode == 0)
            runGranular(source, modeOut, m);
        else if (mode == 1)
            runPitchShifter(modeOut, m);
        else
            runLoopingDelay(modeOut, m);
    }

    if (lowFidelity)
    {
        for (int j = 0; j < n / 2; ++j)
        {
            interpolator.push(halfWet[j]);
            Frame even{0.f, 0.f}, odd{0.f, 0.f};
            for (int k = 0; k < 23; ++k)
            {
                const auto& r =
                    interpolator.frames[static_cast<std::size_t>(interpolator.index + 1 + k)];
                // Upsampling with the zero samples left out: even outputs use the even taps, odd
                // outputs the odd ones. Each set sums to about 0.5, hence the factor 2.
                const float c = taps[static_cast<std::size_t>(2 * k)];
                even[0] += c * r[0];
                even[1] += c * r[1];
                if (k < 22)
                {
                    const float d = taps[static_cast<std::size_t>(2 * k + 1)];
                    odd[0] += d * r[0];
                    odd[1] += d * r[1];
                }
            }
            wet[2 * j] = {2.f * even[0], 2.f * even[1]};
            wet[2 * j + 1] = {2.f * odd[0], 2.f * odd[1]};
        }
    }

    if (mode != 3)
    {
        diffuse(wet.data(), n);
        // While frozen, the looping delay transposes through its own read speed, so shifting here
        // too would apply the pitch twice.
        if (mode == 2 && !freeze)
            shiftPitch(wet.data(), n);
        if (mode == 1 || mode == 2)
            toneFilter(wet.data(), n);
    }
    // Taken before the reverb, so its tail does not circulate in the feedback loop.
    std::copy(wet.begin(), wet.end(), feedback.begin());
    reverberate(wet.data(), n);

    // Output crossfade.
    static constexpr std::array<float, 17> wetGain{
        0.f,       0.0499408f, 0.121572f, 0.191937f, 0.260303f, 0.325958f,
        0.388218f, 0.446434f,  0.5f,      0.548358f, 0.591005f, 0.627496f,
        0.657451f, 0.680559f,  0.696577f, 0.705341f, 0.707107f};
    const float target = std::clamp(p.dryWet, 0.f, 1.f);
    // Ramps over the chunk to reach the target on its last frame, avoiding a click.
    const float stepSize = (target - dryWet) / static_cast<float>(n);
    for (int i = 0; i < n; ++i)
    {
        dryWet += stepSize;
        // Stays below 16 so that k + 1 and 15 - k remain inside the 17 entries. The dry gain reads
        // the same table backwards, and the squared gains sum to about 0.5 at every entry.
        const float x = std::clamp(16.f * dryWet, 0.f, 15.9999f);
        const int k = static_cast<int>(x);
        const float u = x - static_cast<float>(k);
        const float gw =
            wetGain[static_cast<std::size_t>(k)] +
            (wetGain[static_cast<std::size_t>(k + 1)] - wetGain[static_cast<std::size_t>(k)]) * u;
        const float gd = wetGain[static_cast<std::size_t>(16 - k)] +
                         (wetGain[static_cast<std::size_t>(15 - k)] -
                          wetGain[static_cast<std::size_t>(16 - k)]) *
                             u;
        for (int c = 0; c < 2; ++c)
        {
            const float y = 0.5f * (1.2f * wet[i][c] * gw + dry[i][c] * gd);
            out[2 * i + c] = saturate16(softClip(y) * 32768.f);
        }
    }
}
} // namespace nxa::effects::nimbus
