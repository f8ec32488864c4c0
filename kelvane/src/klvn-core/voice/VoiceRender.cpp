// The voice's block kernels: the sample generators through their playback kernels, the amplitude
// envelope, the output gain with its quick fade, and the end-of-sound test.
#include "voice/VoiceRenderState.h"

#include "voice/SampleGenerators.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace klvn::voice
{
namespace
{
constexpr float zeroLength{1e-6f};
} // namespace

double AmplitudeEnvelope::secondsForTime(float x) noexcept
{
    const double t = std::clamp(static_cast<double>(x), 0.0, 1.0);
    return (2.0 * std::pow(12501.0, t) - 2.0) * 0.001;
}

void AmplitudeEnvelope::start(const Settings& s) noexcept
{
    phase = 0.f;
    output = 0.f;
    previousOutput = 0.f;
    releaseStart = 0.f;
    if (s.delay >= 1e-5f)
        stage = delay;
    else if (s.attack != 0.f)
        stage = attack;
    else
    {
        stage = hold;
        output = previousOutput = 1.f;
    }
}

void AmplitudeEnvelope::advance(const Settings& s, bool gate, int frames,
                                double sampleRate) noexcept
{
    previousOutput = output;
    if (stage == finished)
    {
        output = 0.f;
        return;
    }
    if (stage < release && !gate)
    {
        if (s.release == 0.f)
        {
            stage = finished;
            output = 0.f;
            return;
        }
        stage = release;
        releaseStart = output;
        phase = 0.f;
    }
    if (stage == sustain)
    {
        output = s.sustain;
        return;
    }
    // Zero-length stages pass at once.
    if (stage == delay && s.delay < zeroLength)
        stage = attack;
    if (stage == attack && s.attack < zeroLength)
    {
        stage = hold;
        output = 1.f;
    }
    if (stage == hold && s.hold < zeroLength)
        stage = decay;
    if (stage == decay && s.decay < zeroLength)
    {
        stage = sustain;
        output = s.sustain;
        return;
    }

    const float times[6]{s.delay, s.attack, s.hold, s.decay, 0.f, s.release};
    const double seconds = secondsForTime(times[stage]);
    const double blockSeconds = frames / sampleRate;
    phase += seconds > 0.0 ? static_cast<float>(blockSeconds / seconds) : 2.f;
    const bool done = phase > 1.f;
    const float p = std::min(phase, 1.f);
    switch (stage)
    {
    case delay:
        output = 0.f;
        if (done)
        {
            stage = attack;
            phase = 0.f;
        }
        break;
    case attack:
        output = p;
        if (done)
        {
            stage = hold;
            phase = 0.f;
            output = 1.f;
        }
        break;
    case hold:
        output = 1.f;
        if (done)
        {
            stage = decay;
            phase = 0.f;
        }
        break;
    case decay:
        output = 1.f - (1.f - s.sustain) * p;
        if (done)
        {
            stage = sustain;
            output = s.sustain;
        }
        break;
    case release:
        output = releaseStart * (1.f - p);
        if (done)
        {
            stage = finished;
            output = 0.f;
        }
        break;
    default:
        output = 0.f;
        break;
    }
}

bool VoiceRenderState::renderBlock(const BlockInputs& in, const NoteState& note,
                                   bool& fadeEnded) noexcept
{
    auto& fadeBlocksLeft = note.fadeBlocksLeft;
    const auto fadeBlocksTotal = std::max<std::int32_t>(1, note.fadeBlocksTotal);
    fadeEnded = false;
    const int n = std::clamp(in.frames, 1, maxFrames);
    std::memset(output, 0, sizeof(output));
    if (note.dormant)
        return true;

    amplitudeEnvelope.advance(in.envelope, note.gated, n, in.sampleRate);

    anyGeneratorPlaying = false;
    bool anyInLoop{false};
    for (int k = 0; k < generatorCount; ++k)
    {
        auto& g = generators[static_cast<std::size_t>(k)];
        if (!g.playing)
            continue;
        alignas(16) float rendered[2][maxFrames];
        runSampleGenerator(g, rendered[0], rendered[1], n, note.gated);
        for (int i = 0; i < n; ++i)
        {
            output[0][i] += rendered[0][i] * g.gainLeft;
            output[1][i] += rendered[1][i] * g.gainRight;
        }
        anyGeneratorPlaying = anyGeneratorPlaying || g.playing;
        if (g.playhead.inLoop)
        {
            anyInLoop = true;
            loopPositionSource = g.loopPosition;
        }
        samplePositionSource = g.samplePosition;
    }
    inLoopSource = anyInLoop ? 1.f : 0.f;
    const auto& first = generators[0];
    loopProgressSource = anyInLoop && generatorCount > 0 && first.loopMode == 2 &&
                                 first.loopEngaged && first.loopCountWhenCounted >= 1
                             ? static_cast<float>(first.playhead.loopCount) /
                                   static_cast<float>(first.loopCountWhenCounted)
                             : 0.f;

    float v = in.gain;
    if (fadeBlocksLeft > 0)
    {
        --fadeBlocksLeft;
        v *= static_cast<float>(fadeBlocksLeft) / static_cast<float>(fadeBlocksTotal);
    }
    v = std::max(v, 0.f);
    const float gain = v * v * v;
    if (!gainPrimed)
    {
        previousGain = gain;
        gainPrimed = true;
    }
    const float g0 = previousGain;
    const float e0 = amplitudeEnvelope.previousOutput;
    const float e1 = amplitudeEnvelope.output;
    const float inv = 1.f / static_cast<float>(n);
    for (int i = 0; i < n; ++i)
    {
        const float t = static_cast<float>(i + 1) * inv;
        const float a = (g0 + (gain - g0) * t) * (e0 + (e1 - e0) * t);
        output[0][i] *= a;
        output[1][i] *= a;
    }
    previousGain = gain;

    const bool soundEnded =
        amplitudeEnvelope.stage == AmplitudeEnvelope::finished || !anyGeneratorPlaying;
    if (soundEnded)
    {
        fadeEnded = fadeBlocksLeft == 0;
        return false;
    }
    if (fadeBlocksLeft == 0)
    {
        fadeEnded = true;
        return false;
    }
    return true;
}
} // namespace klvn::voice
