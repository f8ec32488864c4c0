// An engine that renders blocks for the render tests: samples generated in memory, zones built
// straight into the tree, voices started in the engine's slots as the note search would, and
// the main bus and further outputs captured block by block.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/ZoneBatchRender.h"
#include "voice/VoiceRenderBinding.h"
#include "engine/Zone.h"
#include "engine_test_support.h"
#include "modulation/ModulationShared.h"
#include "sample/Sample.h"
#include "voice/Voice.h"

namespace klvn::test
{
/// A float sample of `frames` frames and 1 or 2 channels; frame i of channel c is f(c, i).
inline std::shared_ptr<sample::Sample> makeSample(std::uint32_t frames, int channels,
                                                  const std::function<float(int, std::uint32_t)>& f,
                                                  std::uint32_t rate = 48000)
{
    auto s = std::make_shared<sample::Sample>();
    s->frameCount = frames;
    s->channels = static_cast<std::uint8_t>(channels);
    s->sampleRate = rate;
    s->displayName = "generated";
    for (int c = 0; c < channels; ++c)
    {
        s->allocateFloatChannel(c, frames);
        float* d = s->getFloatChannelData(c);
        for (std::uint32_t i = 0; i < frames; ++i)
            d[i] = f(c, i);
    }
    return s;
}

/// The same with 16-bit frames: frame i of channel c is f(c, i).
inline std::shared_ptr<sample::Sample>
makeInt16Sample(std::uint32_t frames, int channels,
                const std::function<std::int16_t(int, std::uint32_t)>& f)
{
    auto s = std::make_shared<sample::Sample>();
    s->frameCount = frames;
    s->channels = static_cast<std::uint8_t>(channels);
    s->sampleRate = 48000;
    s->displayName = "generated";
    for (int c = 0; c < channels; ++c)
    {
        s->allocateInt16Channel(c, frames);
        std::int16_t* d = s->getInt16ChannelData(c);
        for (std::uint32_t i = 0; i < frames; ++i)
            d[i] = f(c, i);
    }
    return s;
}

/// A sine of `hz` at `amplitude` (both channels the same), `seconds` long at 48 kHz.
inline std::shared_ptr<sample::Sample> makeSine(double hz, float amplitude, int channels,
                                                double seconds = 2.0)
{
    const auto frames = static_cast<std::uint32_t>(seconds * 48000.0);
    return makeSample(frames, channels,
                      [=](int, std::uint32_t i) {
                          return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi *
                                                                         hz * i / 48000.0));
                      });
}

/// A constant `value` in every frame.
inline std::shared_ptr<sample::Sample> makeDC(float value, int channels, std::uint32_t frames)
{
    return makeSample(frames, channels, [=](int, std::uint32_t) { return value; });
}

struct RenderRig
{
    explicit RenderRig(double rate = 48000.0) : e(*box.engine)
    {
        e.messageController->stop();
        e.setSampleRate(rate);
        e.setVoiceDisplayIntervalForRate(rate);
        e.patch->busses.forEachBus([](engine::Bus& b) { b.vuFalloff = 0.99f; });
    }

    /// A zone over `s` (variant 0, root key 60) in a new group of `part`.
    engine::Zone& addZone(int part, std::shared_ptr<sample::Sample> s, std::int16_t oversample = 0)
    {
        auto& p = *e.patch->parts[static_cast<std::size_t>(part)];
        p.configuration.active = true;
        auto group = std::make_unique<engine::Group>();
        group->outputInfo.oversample = oversample;
        auto* g = group.get();
        p.addGroup(std::move(group));
        return addZoneTo(*g, std::move(s));
    }

    engine::Zone& addZoneTo(engine::Group& g, std::shared_ptr<sample::Sample> s)
    {
        auto zone = std::make_unique<engine::Zone>();
        auto& v = zone->variantData.variants[0];
        v.active = true;
        std::strcpy(v.sampleID.md5.data(), "0123456789abcdef0123456789abcdef");
        zone->samplePointers[0] = std::move(s);
        auto* z = zone.get();
        g.addZone(std::move(zone));
        return *z;
    }

    /// Starts a voice on `zone` (found in the tree) for `key`, gated, at velocity 1.
    voice::Voice* play(engine::Zone& zone, std::int16_t key = 60, std::int8_t variant = 0)
    {
        engine::ZoneMatch m;
        for (std::size_t p = 0; p < e.patch->parts.size(); ++p)
        {
            const auto& groups = e.patch->parts[p]->groups;
            for (std::size_t g = 0; g < groups.size(); ++g)
                for (std::size_t z = 0; z < groups[g]->zones.size(); ++z)
                    if (groups[g]->zones[z].get() == &zone)
                        m = {static_cast<std::int64_t>(p),
                             static_cast<std::int64_t>(g),
                             static_cast<std::int64_t>(z),
                             0,
                             key,
                             -1};
        }
        auto* v = e.initiateVoice(m);
        if (!v)
            return nullptr;
        v->isVoicePlaying = true;
        v->isGated = true;
        v->velocity = 1.f;
        v->variantIndex = variant;
        voice::startVoiceRender(*v);
        zone.addVoice(v);
        return v;
    }

    /// Renders `blocks` blocks; appends the main bus's left and right to `left`, `right`.
    void render(int blocks, std::vector<float>* left = nullptr, std::vector<float>* right = nullptr)
    {
        for (int b = 0; b < blocks; ++b)
        {
            e.processAudio();
            const auto& out = e.patch->busses.mainBus.output;
            if (left)
                left->insert(left->end(), out[0], out[0] + engine::blockSize);
            if (right)
                right->insert(right->end(), out[1], out[1] + engine::blockSize);
        }
    }

    klvn::test::SandboxedEngine box;
    engine::Engine& e;
};

// A looped sine (331 Hz, half scale, loop 0.1 s to 0.4 s) under an amplitude envelope that
// reaches its sustain (0.8) early: a note on it holds steady soon. Its loop and envelope on the
// zone of a sine of `makeSine(331.0, 0.5f, channels, 0.5)`.
/// Sets row `row` of the zone's voice matrix: its source and target by their four-character
/// group and item codes, and its depth.
inline void setRow(engine::Zone& z, std::size_t row, const char* sourceGroup, const char* source,
                   const char* targetGroup, const char* target, float depth)
{
    auto& r = z.routingTable.routes[row];
    r.source = {modulation::shared::fourCharCode(sourceGroup),
                modulation::shared::fourCharCode(source), 0};
    r.target = {modulation::shared::fourCharCode(targetGroup),
                modulation::shared::fourCharCode(target), 0};
    r.depth = depth;
}

inline engine::Zone& holdSine(engine::Zone& zone)
{
    auto& variant = zone.variantData.variants[0];
    variant.loopActive = true;
    variant.startLoop = 4800;
    variant.endLoop = 19200;
    auto& eg = zone.egStorage[0];
    eg.attack = 0.2f;
    eg.decay = 0.2f;
    eg.sustain = 0.8f;
    return zone;
}

// The looped sine in a new zone of part 0, in a new group.
inline engine::Zone& addHeldSine(RenderRig& rig, int channels, std::int16_t oversample)
{
    return holdSine(rig.addZone(0, makeSine(331.0, 0.5f, channels, 0.5), oversample));
}

// The zone on every key through a lowpass (the fast SVF, fully wet, cutoff 3, resonance 0.4).
inline engine::Zone& lowpassOnEveryKey(engine::Zone& zone)
{
    constexpr std::int32_t fastSvf{1};
    zone.mapping.keyboardRange = {0, 127, 0, 0};
    zone.setProcessorType(0, fastSvf);
    auto& filter = zone.processorStorage[0];
    filter.mix = 1.f;
    filter.floatParams[0] = 3.f;
    filter.floatParams[2] = 0.4f;
    return zone;
}

// The looped sine through that lowpass, its amplitude envelope at its sustain soon after the
// start.
inline engine::Zone& addLowpassedHeldSine(RenderRig& rig, int channels, std::int16_t oversample)
{
    auto& zone = lowpassOnEveryKey(addHeldSine(rig, channels, oversample));
    zone.egStorage[0].attack = 0.f;
    zone.egStorage[0].decay = 0.05f;
    return zone;
}

// The looped sine in a new zone of `group`.
inline engine::Zone& addHeldSineTo(RenderRig& rig, engine::Group& group, int channels)
{
    return holdSine(rig.addZoneTo(group, makeSine(331.0, 0.5f, channels, 0.5)));
}

/// An edit of stored settings made as an edit's audio half makes it: the write, then the engine's
/// tree generation moved on (as after every audio half), by which a playing voice learns that a
/// setting it reads may have changed.
inline std::function<void(RenderRig&, engine::Zone&, voice::Voice&)>
settingEdit(std::function<void(RenderRig&, engine::Zone&)> write)
{
    return [write](RenderRig& r, engine::Zone& z, voice::Voice&)
    {
        write(r, z);
        r.e.markTreeChanged();
    };
}

/// What `play` renders in a fresh rig into the main bus's left and right channels, with the
/// zones' filter batches on or off for the render (on again after it): left, then right, in one
/// vector.
inline std::vector<float>
renderBothChannels(bool batches, const std::function<void(RenderRig&, std::vector<float>& left,
                                                          std::vector<float>& right)>& play)
{
    engine::ZoneBatchRender::batchesAllowed = batches;
    std::vector<float> left, right;
    {
        RenderRig rig;
        play(rig, left, right);
    }
    engine::ZoneBatchRender::batchesAllowed = true;
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

/// The first frame where two renders of left and right channels differ (0 when their lengths
/// do), or -1 when they are the same sample for sample.
inline long firstDifferentFrame(const std::vector<float>& leftA, const std::vector<float>& rightA,
                                const std::vector<float>& leftB, const std::vector<float>& rightB)
{
    if (leftA.size() != leftB.size() || rightA.size() != rightB.size())
        return 0;
    for (std::size_t i = 0; i < leftA.size(); ++i)
        if (leftA[i] != leftB[i] || (i < rightA.size() && rightA[i] != rightB[i]))
            return static_cast<long>(i);
    return -1;
}

inline double rms(const std::vector<float>& x, std::size_t from = 0)
{
    double s{0.0};
    for (std::size_t i = from; i < x.size(); ++i)
        s += static_cast<double>(x[i]) * x[i];
    return x.size() > from ? std::sqrt(s / static_cast<double>(x.size() - from)) : 0.0;
}

inline float peakOf(const float* x, int n)
{
    float m{0.f};
    for (int i = 0; i < n; ++i)
        m = std::max(m, std::fabs(x[i]));
    return m;
}

/// Frequency from rising zero crossings, from sample `from` on, at 48 kHz.
inline double frequencyOf(const std::vector<float>& x, std::size_t from = 0)
{
    double first{-1.0};
    double last{-1.0};
    int crossings{0};
    for (std::size_t i = from + 1; i < x.size(); ++i)
    {
        if (x[i - 1] < 0.f && x[i] >= 0.f)
        {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    return crossings > 0 ? 48000.0 * crossings / (last - first) : 0.0;
}

inline bool allFinite(const std::vector<float>& x)
{
    for (float v : x)
        if (!std::isfinite(v))
            return false;
    return true;
}
} // namespace klvn::test
