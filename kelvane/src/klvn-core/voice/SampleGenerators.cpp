/*
 * Prepares a voice's sample playback and adjusts it while the note sounds. At note start,
 * `startSampleGenerator` turns a variant's markers and loop settings into a playhead, a set of
 * buffers and a kernel, which the inline block functions in the header then run.
 * `applyGeneratorStartOffset` moves the position of a generator that is already started, so it
 * must follow the set-up, which resets the playhead. `refreshSampleGenerator` feeds edited markers
 * into the same playhead but keeps the kernel and loop options chosen at the start. Pitch enters
 * as a fixed-point increment, worked out here by one of two routes to the same pitch tables.
 */
#include "voice/SampleGenerators.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/StaticTables.h"
#include "nxa/basic_blocks/dsp/ProcessorFeatures.h"
#include "voice/GeneratorIncrement.h"

namespace klvn::voice
{
namespace
{
#if defined(__x86_64__) || defined(__i386__)
// Whether the processor runs AVX2 (and so rounds in one instruction), asked once when the
// library loads.
const bool roundingInstructionAvailable = nxa::basic_blocks::dsp::processorHasAvx2();
#endif

struct GeneratorMarkers
{
    std::int64_t start, end, loopStart, loopEnd;
};

// The variant's markers with the sample's own bounds for those below 0, clamped into the
// sample (end not before start, loop end not before loop start).
GeneratorMarkers resolveGeneratorMarkers(const GeneratorVariant& v, std::int64_t frames) noexcept
{
    GeneratorMarkers m{};
    m.start = std::clamp<std::int64_t>(v.startSample < 0 ? 0 : v.startSample, 0, frames);
    // Each default builds on the markers resolved above it, so the order matters. With 1000
    // frames, start 200, end 100 and no loop markers, the end rises to 200 and the loop becomes
    // the empty 200..200.
    m.end = std::clamp<std::int64_t>(v.endSample < 0 ? frames : v.endSample, m.start, frames);
    m.loopStart = std::clamp<std::int64_t>(v.startLoop < 0 ? m.start : v.startLoop, 0, frames);
    m.loopEnd = std::clamp<std::int64_t>(v.endLoop < 0 ? m.end : v.endLoop, m.loopStart, frames);
    return m;
}

// Every negative fade becomes -1, which stays distinct from a fade of 0.
std::int32_t generatorFadeFrames(std::int64_t fade) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(fade, -1, INT32_MAX));
}
} // namespace

bool generatorLoopEngaged(const GeneratorVariant& v, bool sampleGated) noexcept
{
    return v.loopActive && (!sampleGated || v.loopMode == 2);
}

std::int64_t generatorIncrement(double semitones, double sampleRate,
                                double outputRateInverse) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    // The AVX2 function may run only where the processor supports it, hence the test at run time.
    if (roundingInstructionAvailable) [[likely]]
        return generatorIncrementThroughRounding(semitones, sampleRate, outputRateInverse);
#endif
    return incrementThroughPitchTables<false>(semitones, sampleRate, outputRateInverse);
}

bool generatorWantsOversampling(std::int64_t increment, std::int32_t interpolationType) noexcept
{
    // The sign is dropped so that a negative increment is judged by its speed. A 48 kHz sample at
    // its root on a 44.1 kHz output has about 18.26 million and passes the limit; one semitone up
    // at equal rates, about 17.77 million, does not.
    const std::int64_t magnitude = increment < 0 ? -increment : increment;
    return magnitude > automaticOversamplingIncrement &&
           interpolationType != dsp::interpolationAntiAliasedHold &&
           interpolationType != dsp::interpolationHold;
}

bool startSampleGenerator(SampleGenerator& g, const SampleFrames& frames, const GeneratorVariant& v,
                          bool loopEngaged, std::int64_t increment, std::int16_t blockSize) noexcept
{
    // Old playback state is cleared before the checks, so a refused start leaves no kernel and the
    // block functions write silence.
    g.frames = frames;
    g.playhead = dsp::SamplePlayhead{};
    g.buffers = dsp::PlaybackBuffers{};
    g.kernel = nullptr;
    g.playing = false;
    // Positions and the frame count are held in 32 bits, so a longer sample is refused too.
    if (frames.empty() || frames.frameCount > INT32_MAX)
        return false;
    const bool floatData = frames.floatData[0] != nullptr;
    g.mono = frames.channels < 2;
    g.buffers.channel0 = floatData ? static_cast<const void*>(frames.floatData[0])
                                   : static_cast<const void*>(frames.int16Data[0]);
    g.buffers.channel1 = g.mono      ? nullptr
                         : floatData ? static_cast<const void*>(frames.floatData[1])
                                     : static_cast<const void*>(frames.int16Data[1]);
    // A missing second channel falls back to mono; this must be settled before the kernel is
    // selected by channel count.
    if (!g.mono && !g.buffers.channel1)
        g.mono = true;
    g.buffers.sampleFrames = static_cast<std::int32_t>(frames.frameCount);

    g.loopEngaged = loopEngaged;
    g.forwardLoop = v.loopDirection == 0;
    g.exitableLoop = v.loopMode == 1 || v.loopMode == 2;
    g.loopMode = v.loopMode;
    g.loopCountWhenCounted = v.loopCountWhenCounted;

    const GeneratorMarkers m = resolveGeneratorMarkers(v, frames.frameCount);
    dsp::PlayheadStart s;
    s.start = m.start;
    s.end = m.end;
    s.loopStart = m.loopStart;
    s.loopEnd = m.loopEnd;
    s.looping = loopEngaged;
    s.reverse = v.playReverse;
    s.loopFade = generatorFadeFrames(v.loopFade);
    s.loopCurve = v.loopCurve;
    s.interpolation = v.interpolationType;
    s.increment = increment;
    s.blockSize = blockSize;
    dsp::startPlayhead(g.playhead, s, g.buffers.sampleFrames);

    g.kernel = dsp::selectPlaybackKernel(!g.mono, floatData, loopEngaged, g.forwardLoop,
                                         g.exitableLoop, v.interpolationType);
    g.playing = true;
    return true;
}

namespace detail
{
// `n` must not be negative, since it is converted to an unsigned size.
void silenceSampleGenerator(SampleGenerator& g, float* left, float* right, int n) noexcept
{
    std::memset(left, 0, sizeof(float) * static_cast<std::size_t>(n));
    std::memset(right, 0, sizeof(float) * static_cast<std::size_t>(n));
    g.playing = false;
}
} // namespace detail

void applyGeneratorStartOffset(SampleGenerator& g, float target) noexcept
{
    if (!g.playing || g.frames.frameCount <= 0)
        return;
    auto& ph = g.playhead;
    const std::int64_t length = g.frames.frameCount;
    // The offset scales with the whole sample, not the play region: with 1000 frames and target
    // 0.25 it is 250, so a forward start at 100 moves to 350 and a reverse start from 900 to 650.
    const auto x = static_cast<std::int64_t>(static_cast<double>(length) *
                                             std::clamp(static_cast<double>(target), 0.0, 1.0));
    std::int64_t p{0};
    if (ph.startDirection < 0)
        p = std::min<std::int64_t>(std::max<std::int64_t>(ph.playEnd - x, ph.playStart),
                                   length - 1);
    else
        p = std::min<std::int64_t>(std::max<std::int64_t>(ph.playStart + x, 0), ph.playEnd);
    ph.position = static_cast<std::int32_t>(std::clamp<std::int64_t>(p, 0, length));
    ph.fraction = 0;
}

void refreshSampleGenerator(SampleGenerator& g, const GeneratorVariant& v,
                            std::int64_t sampleFrames) noexcept
{
    // The buffers still point at the data from note start, so markers for another length must not
    // reach them.
    if (sampleFrames != g.buffers.sampleFrames || sampleFrames <= 0)
        return;
    auto& ph = g.playhead;
    ph.loopFade = generatorFadeFrames(v.loopFade);
    ph.loopCurve = v.loopCurve;
    const auto clampFrame = [&](std::int64_t f)
    { return static_cast<std::int32_t>(std::clamp<std::int64_t>(f, 0, sampleFrames)); };
    const std::int64_t start = v.startSample < 0 ? 0 : v.startSample;
    const std::int64_t end = v.endSample < 0 ? sampleFrames : v.endSample;
    const std::int64_t loopStart = v.startLoop < 0 ? start : v.startLoop;
    const std::int64_t loopEnd = v.endLoop < 0 ? end : v.endLoop;
    // The loop options come from `g`, not `v`, because the running kernel was selected for them.
    dsp::updatePlaybackBounds(ph, clampFrame(start), clampFrame(end), clampFrame(loopStart),
                              clampFrame(loopEnd), g.loopEngaged, g.forwardLoop, g.exitableLoop);
}
} // namespace klvn::voice
