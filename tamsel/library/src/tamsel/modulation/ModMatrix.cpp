#include "tamsel/modulation/ModMatrix.h"

#include "tamsel/modulation/ModGenerator.h"

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <vector>

namespace sfz
{
namespace modmatrix_impl
{
struct ModKeyHash
{
    std::size_t operator()(const ModKey& key) const noexcept
    {
        const ModKey::Parameters& p = key.parameters();
        // Equal steps hash alike: +0 and -0 compare equal.
        const float step = p.step == 0.0f ? 0.0f : p.step;
        return absl::HashOf(static_cast<std::uint32_t>(key.id()), key.region(), p.cc, p.curve,
                            p.smooth, std::bit_cast<std::uint32_t>(step), p.N, p.X, p.Y, p.Z);
    }
};
} // namespace modmatrix_impl

namespace
{
using modmatrix_impl::ModKeyHash;

/// Controller and channel-aftertouch sources are the same for every voice.
bool isPerVoice(ModId id) noexcept
{
    return id != ModId::Controller && id != ModId::ChannelAftertouch;
}

/// Gains multiply: the amplitude envelope into the master amplitude, and the amplitude
/// controllers into each other (volume times expression; an expression of 0 silences).
bool isMultiplicative(ModId id) noexcept
{
    return id == ModId::MasterAmplitude || id == ModId::Amplitude;
}
} // namespace

struct ModMatrix::Impl
{
    struct Source
    {
        ModKey key;
        ModGenerator* generator{nullptr};
        std::vector<float> buffer;
        bool perVoice{false};
        std::uint64_t readyStamp{0}; ///< the stamp at which the buffer was last computed
    };

    struct Connection
    {
        int source{-1};
        float sourceDepth{0.0f};
        ModKey sourceDepthMod{};
        int sourceDepthModTarget{-1}; ///< resolved by init
        float velToDepth{0.0f};
    };

    struct Target
    {
        ModKey key;
        std::vector<Connection> connections;
        std::vector<float> buffer;
        std::uint64_t readyStamp{0};
        bool computing{false};
    };

    std::vector<Source> sources;
    std::vector<Target> targets;
    absl::flat_hash_map<ModKey, int, ModKeyHash> sourceIndices;
    absl::flat_hash_map<ModKey, int, ModKeyHash> targetIndices;
    double sampleRate{0.0};
    std::uint32_t samplesPerBlock{0};
    unsigned numFrames{0};
    int currentVoice{-1};
    int currentRegion{-1};
    float currentTriggerValue{0.0f};
    // Buffers are valid while their stamp matches: shared sources per cycle, per-voice sources
    // and targets (which may mix both) per voice. Moving a stamp on invalidates without a walk
    // over every source and target. Both count from one shared clock so they never repeat.
    std::uint64_t clock{2};
    std::uint64_t cycleStamp{1};
    std::uint64_t voiceStamp{2};

    void invalidate(bool perVoiceOnly) noexcept
    {
        if (!perVoiceOnly)
            cycleStamp = ++clock;
        voiceStamp = ++clock;
    }

    const float* sourceBuffer(int index) noexcept
    {
        Source& source = sources[static_cast<std::size_t>(index)];
        const std::uint64_t stamp = source.perVoice ? voiceStamp : cycleStamp;
        if (source.readyStamp != stamp)
        {
            const int voice = source.perVoice ? currentVoice : -1;
            source.generator->generate(source.key, voice,
                                       std::span<float>(source.buffer.data(), numFrames));
            source.readyStamp = stamp;
        }
        return source.buffer.data();
    }

    const float* targetBuffer(int index) noexcept
    {
        Target& target = targets[static_cast<std::size_t>(index)];
        if (target.connections.empty())
            return nullptr;
        if (target.readyStamp == voiceStamp)
            return target.buffer.data();
        if (target.computing)
            return nullptr; // a depth modulation that leads back to itself is left out
        target.computing = true;

        float* out = target.buffer.data();
        const bool multiply = isMultiplicative(target.key.id());
        std::fill(out, out + numFrames, multiply ? 1.0f : 0.0f);
        for (const Connection& connection : target.connections)
        {
            const float* in = sourceBuffer(connection.source);
            const float depth =
                connection.sourceDepth + connection.velToDepth * currentTriggerValue;
            const float* depthMod = connection.sourceDepthModTarget >= 0
                                        ? targetBuffer(connection.sourceDepthModTarget)
                                        : nullptr;
            for (unsigned i = 0; i < numFrames; ++i)
            {
                const float gain = depthMod ? depth + depthMod[i] : depth;
                if (multiply)
                    out[i] *= in[i] * gain;
                else
                    out[i] += in[i] * gain;
            }
        }
        target.computing = false;
        target.readyStamp = voiceStamp;
        return out;
    }
};

ModMatrix::ModMatrix() : impl_(std::make_unique<Impl>()) {}
ModMatrix::~ModMatrix() = default;

void ModMatrix::clear()
{
    Impl& m = *impl_;
    m.sources = {};
    m.targets = {};
    m.sourceIndices = {};
    m.targetIndices = {};
    m.numFrames = 0;
    m.currentVoice = -1;
    m.currentRegion = -1;
    m.currentTriggerValue = 0.0f;
}

int ModMatrix::registerSource(const ModKey& key, ModGenerator* generator)
{
    Impl& m = *impl_;
    if (const auto it = m.sourceIndices.find(key); it != m.sourceIndices.end())
        return it->second;
    if (!key.isDefined() || generator == nullptr)
        return -1;
    const int index = static_cast<int>(m.sources.size());
    Impl::Source source;
    source.key = key;
    source.generator = generator;
    source.buffer.resize(m.samplesPerBlock);
    source.perVoice = isPerVoice(key.id());
    m.sources.push_back(std::move(source));
    m.sourceIndices.emplace(key, index);
    return index;
}

int ModMatrix::registerTarget(const ModKey& key)
{
    Impl& m = *impl_;
    if (const auto it = m.targetIndices.find(key); it != m.targetIndices.end())
        return it->second;
    if (!key.isDefined())
        return -1;
    const int index = static_cast<int>(m.targets.size());
    Impl::Target target;
    target.key = key;
    target.buffer.resize(m.samplesPerBlock);
    m.targets.push_back(std::move(target));
    m.targetIndices.emplace(key, index);
    return index;
}

int ModMatrix::findSource(const ModKey& key) const
{
    const auto it = impl_->sourceIndices.find(key);
    return it != impl_->sourceIndices.end() ? it->second : -1;
}

int ModMatrix::findTarget(const ModKey& key) const
{
    const auto it = impl_->targetIndices.find(key);
    return it != impl_->targetIndices.end() ? it->second : -1;
}

bool ModMatrix::connect(int sourceIndex, int targetIndex, float sourceDepth,
                        const ModKey& sourceDepthMod, float velToDepth)
{
    Impl& m = *impl_;
    if (sourceIndex < 0 || static_cast<std::size_t>(sourceIndex) >= m.sources.size() ||
        targetIndex < 0 || static_cast<std::size_t>(targetIndex) >= m.targets.size())
        return false;

    auto& connections = m.targets[static_cast<std::size_t>(targetIndex)].connections;
    auto it = std::find_if(connections.begin(), connections.end(),
                           [sourceIndex](const Impl::Connection& connection)
                           { return connection.source == sourceIndex; });
    if (it == connections.end())
    {
        connections.emplace_back();
        it = connections.end() - 1;
        it->source = sourceIndex;
    }
    it->sourceDepth = sourceDepth;
    it->sourceDepthMod = sourceDepthMod;
    it->sourceDepthModTarget = -1;
    it->velToDepth = velToDepth;
    return true;
}

void ModMatrix::init()
{
    Impl& m = *impl_;
    for (Impl::Target& target : m.targets)
    {
        for (Impl::Connection& connection : target.connections)
        {
            connection.sourceDepthModTarget =
                connection.sourceDepthMod.isDefined() ? findTarget(connection.sourceDepthMod) : -1;
        }
    }
    m.invalidate(false);
}

bool ModMatrix::visitSources(KeyVisitor& visitor) const
{
    for (const Impl::Source& source : impl_->sources)
    {
        if (!visitor.visit(source.key))
            return false;
    }
    return true;
}

void ModMatrix::setSampleRate(double sampleRate)
{
    Impl& m = *impl_;
    if (std::isnan(sampleRate) || sampleRate == m.sampleRate)
        return;
    m.sampleRate = sampleRate;
    for (Impl::Source& source : m.sources)
        source.generator->setSampleRate(sampleRate);
}

void ModMatrix::setSamplesPerBlock(std::uint32_t samplesPerBlock)
{
    Impl& m = *impl_;
    if (samplesPerBlock == m.samplesPerBlock)
        return;
    m.samplesPerBlock = samplesPerBlock;
    for (Impl::Source& source : m.sources)
    {
        source.buffer.resize(samplesPerBlock);
        source.generator->setSamplesPerBlock(samplesPerBlock);
    }
    for (Impl::Target& target : m.targets)
        target.buffer.resize(samplesPerBlock);
    m.numFrames = std::min<unsigned>(m.numFrames, samplesPerBlock);
    m.invalidate(false);
}

double ModMatrix::getSampleRate() const noexcept
{
    return impl_->sampleRate;
}
std::uint32_t ModMatrix::getSamplesPerBlock() const noexcept
{
    return impl_->samplesPerBlock;
}

void ModMatrix::beginCycle(unsigned numFrames) noexcept
{
    Impl& m = *impl_;
    // The buffers hold one block; a longer request is cut to it rather than overrun them.
    m.numFrames = std::min<unsigned>(numFrames, m.samplesPerBlock);
    m.currentVoice = -1;
    m.currentRegion = -1;
    m.currentTriggerValue = 0.0f;
    m.invalidate(false);
}

void ModMatrix::endCycle() noexcept
{
    Impl& m = *impl_;
    m.currentVoice = -1;
    m.currentRegion = -1;
}

void ModMatrix::beginVoice(int voiceId, int regionId, float triggerValue) noexcept
{
    Impl& m = *impl_;
    m.currentVoice = voiceId;
    m.currentRegion = regionId;
    m.currentTriggerValue = triggerValue;
    m.invalidate(true);
}

void ModMatrix::endVoice() noexcept
{
    Impl& m = *impl_;
    m.currentVoice = -1;
    m.currentRegion = -1;
    m.currentTriggerValue = 0.0f;
    m.invalidate(true);
}

void ModMatrix::initVoice(int voiceId, int regionId, unsigned delay) noexcept
{
    for (Impl::Source& source : impl_->sources)
    {
        if (source.perVoice && source.key.region() == regionId)
            source.generator->init(source.key, voiceId, delay);
    }
}

void ModMatrix::releaseVoice(int voiceId, int regionId, unsigned delay) noexcept
{
    for (Impl::Source& source : impl_->sources)
    {
        if (source.perVoice && source.key.region() == regionId)
            source.generator->release(source.key, voiceId, delay);
    }
}

const float* ModMatrix::getModulation(int targetIndex) noexcept
{
    Impl& m = *impl_;
    if (targetIndex < 0 || static_cast<std::size_t>(targetIndex) >= m.targets.size())
        return nullptr;
    return m.targetBuffer(targetIndex);
}

std::size_t ModMatrix::numSources() const noexcept
{
    return impl_->sources.size();
}
std::size_t ModMatrix::numTargets() const noexcept
{
    return impl_->targets.size();
}
} // namespace sfz
