/*
 * nxa::voice_effects::delay::MicroGate: a stutter. While the input is quiet it passes at the
 * thru gain; a block whose mean level exceeds "Threshold" arms the gate. Each channel then waits
 * for a zero crossing, captures from there for about "Repeat Length" (ending on a crossing of
 * the same direction) and plays the capture again until "Repeats" passes have sounded, the first
 * being the live signal; 65 ("inf") repeats without end. Then the gate waits for the next loud
 * block.
 *
 * Floats: 0 "Repeats" (2..65), 1 "Repeat Length" (log2 seconds, tempo-syncable), 2 "Threshold"
 * and 3 "Thru Level" (dB).
 *
 * The captures go into SincDelayLines (the size that holds a quarter second), used as plain
 * recording buffers read by position; recording stops when the buffer is full, so it never
 * overwrites the loop's start. Without its buffers the gate plays silence.
 *
 * Threads: the audio thread of the owning processor; pool calls follow the pool's rules.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <nxa/basic_blocks/dsp/BlockInterpolator.h>

#include "nxa/voice_effects/core/DelayLineHolder.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::delay
{
// Turns each block into gated or looped audio: the process methods aim the thru ramp, call trigger
// when an unarmed gate meets a loud block, take one Block of parameter values and pass each
// channel to runChannel. There a channel goes from waiting to playing at a zero crossing, and back
// once its passes are used up. Both channels share armed, which trigger sets and runChannel
// clears, so in stereo each channel is also shown the other's state. The lines and the holdoff
// scale that trigger relies on are set up in initVoiceEffect.
template <typename VFXConfig> class MicroGate : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    using Holder = core::DelayLineHolder<nxa::basic_blocks::dsp::SincDelayLine>;
    static constexpr int endlessRepeats{65};
    static constexpr float minimumLoopLength{12.f};

    MicroGate() { Holder::template reserveUsualSizes<Config>(this, 250.f); }
    // The lines go back through the configuration and this object, neither of which a member's own
    // destructor would be given, so the release has to be spelled out here.
    ~MicroGate()
    {
        lines[0].template release<Config>(this);
        lines[1].template release<Config>(this);
    }

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
        {
            auto r = ParamMetaData().withLinearDisplay("repeats", 1.f, 0.f);
            r.hasTextForm = true;
            r.decimals = 0;
            r = r.withName("Repeats").withBounds(2.f, 65.f);
            // The label and the upper bound both stand for endlessRepeats, so the three 65s have
            // to change together.
            r = r.withValueLabel("inf", 65.f, 0.000001f);
            r.defaultValue = 4.f;
            return r;
        }
        case 1:
        {
            // log2 of seconds, shown as 2^v s (in milliseconds below a second)
            auto r = ParamMetaData().withBounds(-8.f, -2.f);
            r.type = ParamMetaData::CONTINUOUS;
            r.defaultValue = -6.f;
            r.allowsTemposync = true;
            r.displayFormula = ParamMetaData::POWER_OF_TWO;
            r.svA = r.svB = 1.f;
            r.svC = r.svD = 0.f;
            r.unit = "s";
            r.hasTextForm = true;
            return this->named(r.withMillisecondsDisplay(), "Repeat Length", "Length");
        }
        case 2:
        {
            auto r = ParamMetaData().asDecibel(-60.f, 12.f, 0.f).withName("Threshold");
            r.featureBits |= 0x20;
            r.hasTextForm = true;
            return r;
        }
        case 3:
        {
            auto r = ParamMetaData().asDecibel(-96.f, 12.f, 0.f);
            r.hasTextForm = true;
            return this->named(r, "Thru Level", "Thru");
        }
        default:
            return ParamMetaData().withName("Unknown " + std::to_string(index));
        }
    }

    int sizeId() const noexcept { return core::delayLineSizeId(this->getSampleRate(), 250.f); }
    int heldSizeClass() const noexcept { return lines[0].sizeId; }

    void initVoiceEffect() noexcept
    {
        sampleRateScale = this->getSampleRate() / 48000.f;
        // The cast truncates to whole multiples of 48 kHz: 96 kHz gives 2, which trigger turns
        // into a holdoff of 10 samples.
        for (auto& c : channels)
            c.holdoffScale = static_cast<int>(sampleRateScale);
        const auto setUp = [](auto& line) { line.table = &Config::sincTable(); };
        for (auto& l : lines)
            l.template prepare<Config>(this, sizeId(), setUp);
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        thru.setTarget(this->dbToLinear(this->getFloatParam(3)));
        // An armed gate skips the level test, so loud input during the repeats can't wipe the
        // capture being played. Either channel being loud arms both.
        if (!armed && (meanLevel(inL) > threshold() || meanLevel(inR) > threshold()))
            trigger(2);
        const Block b = blockValues();
        bool ran = false;
        lines[0].visit(
            [&](auto& l)
            {
                using L = std::remove_reference_t<decltype(l)>;
                // Both lines must hold the same concrete type, because the visitor is instantiated
                // for the left one's; otherwise ran stays false and the block is filled with
                // silence.
                if (auto* r = lines[1].template as<L>())
                {
                    ran = true;
                    runChannel(channels[0], l, inL, outL, b, &channels[1]);
                    runChannel(channels[1], *r, inR, outR, b, &channels[0]);
                }
            });
        if (!ran)
        {
            std::fill(outL, outL + blockSize, 0.f);
            std::fill(outR, outR + blockSize, 0.f);
        }
    }
    void processMonoToMono(const float* in, float* out, float)
    {
        thru.setTarget(this->dbToLinear(this->getFloatParam(3)));
        if (!armed && meanLevel(in) > threshold())
            trigger(1);
        const Block b = blockValues();
        bool ran = false;
        lines[0].visit(
            [&](auto& l)
            {
                ran = true;
                // With no other channel to wait for, the null pointer lets the end of this
                // channel's last pass disarm the gate at once.
                runChannel(channels[0], l, in, out, b, nullptr);
            });
        if (!ran)
            std::fill(out, out + blockSize, 0.f);
    }

    /// The loop length of the current block, in samples.
    double repeatLengthSamples() noexcept
    {
        float v = this->getFloatParam(1);
        if (!std::isfinite(v))
            v = -6.f;
        const double rate = this->getSampleRate();
        if (Config::getIsTemposync(this))
        {
            const double tempo = Config::getTempo(this);
            // A tempo of zero or below keeps the last usable scale, which avoids a division by
            // zero.
            if (tempo != cachedTempo && tempo > 0.0)
            {
                cachedTempo = tempo;
                tempoLengthScale = 1.0 / (tempo / 120.0);
            }
            // The scale is 1 at 120 BPM and 2 at 60 BPM, so -6 at 60 BPM gives 2^-6 * 2 = 0.03125
            // s, or 1500 samples at 48 kHz. The cap at a quarter second matters because slow
            // tempos could otherwise ask for more than the lines are sized for.
            return std::max(
                12.0, rate * std::min(0.25, std::exp2(static_cast<double>(v)) * tempoLengthScale));
        }
        // Twelve semitones make an octave, so 12 * v as a pitch ratio is 2^v: -6 gives 1/64 s, or
        // 750 samples at 48 kHz.
        return std::max(12.f, static_cast<float>(rate) * this->noteToPitchRatio(12.f * v));
    }

  private:
    struct GateChannel
    {
        bool recording{false}, playing{false};
        std::int32_t recordCount{0}, playPosition{0};
        std::uint16_t repeatCount{1};
        // Samples by which synced passes have so far overshot the wanted length; it shortens the
        // next pass and restarts at zero with each capture.
        double lengthDrift{0.0};
        std::int32_t holdoffScale{5}, holdoffRemaining{5};
        float lastSample{0.f};
        bool risingCrossing{false};
    };
    struct Block
    {
        int repeats;
        double length;
        bool synced;
    };

    float threshold() const noexcept { return this->dbToLinear(this->getFloatParam(2)); }
    // Mean of the absolute values, not the peak: a sine peaking at 0.5 averages about 0.32, which
    // exceeds a threshold of -12 dB (0.25) but not one of -6 dB (0.5).
    static float meanLevel(const float* x) noexcept
    {
        float sum = 0.f;
        for (int n = 0; n < blockSize; ++n)
            sum += std::abs(x[n]);
        return sum * (1.f / blockSize);
    }
    void trigger(int channelCount) noexcept
    {
        armed = true;
        for (int c = 0; c < channelCount; ++c)
        {
            // Zero marks the live pass, during which runChannel lets the input through instead of
            // reading the line.
            channels[c].repeatCount = 0;
            channels[c].recordCount = 0;
            channels[c].holdoffRemaining = 5 * channels[c].holdoffScale;
            lines[c].visit([](auto& line) { line.clear(); });
        }
    }
    Block blockValues() noexcept
    {
        const float r = this->getFloatParam(0);
        // Truncation means only a full 65 is endless; 64.9 gives 64 passes. The finite test comes
        // first because converting a NaN to int is undefined.
        const int repeats = std::isfinite(r) ? static_cast<int>(std::clamp(r, 2.f, 65.f)) : 2;
        const double length = repeatLengthSamples();
        return {repeats, length, Config::getIsTemposync(this)};
    }

    // The sign bit also catches negative zero, so a step between a negative sample and exactly 0
    // counts as a crossing, while one between 0 and a positive sample does not.
    static bool crosses(float x, float last) noexcept { return std::signbit(x * last); }

    template <typename Line>
    void runChannel(GateChannel& c, Line& line, const float* in, float* out, const Block& b,
                    const GateChannel* other) noexcept
    {
        constexpr std::int32_t size = Line::length;
        for (int n = 0; n < blockSize; ++n)
        {
            float x = in[n];
            // Recording runs ahead of playback and goes on through the repeats until the line is
            // full or the last pass ends, so later, longer passes can find material beyond the
            // first loop.
            if (c.recording)
            {
                line.write(x);
                ++c.recordCount;
                c.recording = c.recordCount < size; // the buffer is full: the loop stays whole
            }
            if (c.playing)
            {
                // The clamp keeps the index inside the buffer when a pass runs past its end.
                if (c.repeatCount != 0)
                    x = line.buffer[std::clamp(c.playPosition, 0, size - 1)];
                const std::int32_t p = c.playPosition++;
                const double limit =
                    std::max(static_cast<double>(minimumLoopLength), b.length - c.lengthDrift);
                // The length is a minimum: the pass goes on to the next suitable crossing so that
                // the jump back to the start doesn't click.
                if (p > limit && crosses(x, c.lastSample))
                {
                    const bool rising = x > c.lastSample;
                    c.lastSample = x;
                    // A crossing in the opposite direction doesn't end the pass, since joining a
                    // falling edge to a loop that starts on a rising one would break the
                    // waveform's slope.
                    if (rising == c.risingCrossing)
                    {
                        if (b.synced)
                            c.lengthDrift += c.playPosition - b.length;
                        c.playPosition = 0;
                        ++c.repeatCount;
                        // The count includes the live pass: with 4 repeats the input sounds once
                        // and the capture three times.
                        if (b.repeats != endlessRepeats && b.repeats <= c.repeatCount)
                        {
                            c.playing = false;
                            c.recording = false;
                            // While the other channel still plays, the gate stays armed, so a new
                            // trigger can't clear that channel's line under it.
                            armed = other ? other->playing : false;
                        }
                    }
                }
                else
                {
                    c.lastSample = x;
                }
                // A playing channel leaves at full level; the thru gain applies only to samples
                // outside the passes.
                out[n] = x;
                continue;
            }
            if (armed)
            {
                if (c.holdoffRemaining > 0)
                {
                    --c.holdoffRemaining;
                    // The last sample is tracked during the holdoff too, so the first crossing
                    // test compares neighbouring samples.
                    c.lastSample = x;
                }
                else if (crosses(x, c.lastSample))
                {
                    c.risingCrossing = x > c.lastSample;
                    c.lastSample = x;
                    c.playPosition = 0;
                    // Recording and playing start together, on the sample after this one, so
                    // capture and live pass share their positions; the crossing sample itself
                    // still leaves at the thru gain.
                    c.recording = true;
                    c.lengthDrift = 0.0;
                    c.playing = true;
                }
                else
                {
                    c.lastSample = x;
                }
            }
            out[n] = x * thru.ramp[n];
        }
    }

    float sampleRateScale{1.f};
    Holder lines[2];
    bool armed{false};
    GateChannel channels[2];
    nxa::basic_blocks::dsp::BlockInterpolator<blockSize> thru;
    double cachedTempo{120.0};
    double tempoLengthScale{1.0};
};
} // namespace nxa::voice_effects::delay
