#include "tamsel/modulation/ModMatrix.h"

#include "tamsel/concurrency/AvxClones.h"

#include "tamsel/modulation/ModGenerator.h"

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <string>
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

bool isLfo(ModId id) noexcept
{
    return id == ModId::LFO || id == ModId::AmpLFO || id == ModId::PitchLFO || id == ModId::FilLFO;
}
} // namespace

struct ModMatrix::Impl
{
    struct Source
    {
        ModKey key;
        ModGenerator* generator{nullptr};
        bool perVoice{false};
        int slot{-1};                ///< a shared source's own buffer; per voice: taken per voice
        std::uint64_t readyStamp{0}; ///< the stamp at which the buffer was last computed
        /// A per-voice source's samples for the current voice: its slot, or a block its
        /// generator keeps (then with the generator's non-zero stamp).
        const float* block{nullptr};
        std::uint64_t blockStamp{0};
    };

    struct Connection
    {
        int source{-1};
        float sourceDepth{0.0f};
        ModKey sourceDepthMod{};
        int sourceDepthModTarget{-1}; ///< resolved by init
        float velToDepth{0.0f};
        /// The source's block and stamp when the target's remembered block was computed.
        const float* memoBlock{nullptr};
        std::uint64_t memoStamp{0};
    };

    struct Target
    {
        ModKey key;
        std::vector<Connection> connections;
        int slot{-1}; ///< taken from the voice scratch buffers while its stamp is current
        std::uint64_t readyStamp{0};
        bool computing{false};
        /// Every connection is the same for all voices (shared sources, no velocity or depth
        /// modulation): the first voice of a cycle computes it into the block cache, when it
        /// has a free slot, and the others read it there.
        bool voiceIndependent{false};
        int cacheSlot{-1};
        std::uint64_t cacheStamp{0};
        /// Whether the cached block is constant, known for the cycle of this stamp.
        std::uint64_t constantStamp{0};
        bool constant{false};
        /// An earlier voice-independent target that sums or multiplies the same connections in
        /// the same order (another region's amplitude under the same controllers), whose block
        /// this one reads: one block per cycle for all of them. -1 for none.
        int sameAs{-1};
        /// Per voice, but with depths that are the same for every voice (no velocity or depth
        /// modulation): when each source gives a block its generator keeps (a chord's LFOs
        /// copied from one cache), a voice whose sources give the blocks of the target's last
        /// computation in this cycle reads its block, kept in a slot of the block cache.
        bool remembers{false};
        int memoSlot{-1};
        std::uint64_t memoCycle{0};
        /// Which computation the remembered block holds (a stamp of the clock), and whether
        /// that block is constant, known for the computation `constantOf`.
        std::uint64_t memoVersion{0};
        std::uint64_t constantOf{0};
        bool memoConstant{false};
        /// The block of the current voice (its slot or the remembered one).
        const float* block{nullptr};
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

    // Buffer storage, one block per slot. Shared sources keep one slot each for the whole
    // cycle. Per-voice sources and connected targets only live during one voice's part of the
    // block, and a voice reads only its own region's, so they borrow slots from one scratch
    // area that starts over with every voice: it holds as many slots as the region with the
    // most per-voice sources and connected targets needs (plus those of no region). An
    // instrument of many regions thus keeps a few blocks instead of several per region.
    std::vector<float> sharedStorage;
    std::vector<float> voiceStorage;
    // The block cache of voice-independent targets: a fixed number of slots, taken in the order
    // targets are first read in a cycle and all free again with the next cycle.
    static constexpr std::size_t numCacheSlots{32};
    std::vector<float> cacheStorage;
    std::size_t nextCacheSlot{0};
    std::size_t numSharedSlots{0};
    std::size_t numVoiceSlots{0};
    std::size_t nextVoiceSlot{0};
    absl::flat_hash_map<int, std::size_t> perVoiceCounts; ///< per-voice entries per region
    std::size_t largestRegionCount{0};
    std::size_t noRegionCount{0};

    // Per-voice sources by region (indices in registration order), for voice starts and
    // releases; rebuilt by init, and a plain walk is used while it is out of date.
    std::vector<int> regionSourceOrder;
    absl::flat_hash_map<int, std::pair<std::uint32_t, std::uint32_t>> regionSourceRanges;
    bool regionIndexValid{true};

    void invalidate(bool perVoiceOnly) noexcept
    {
        if (!perVoiceOnly)
        {
            cycleStamp = ++clock;
            nextCacheSlot = 0;
        }
        voiceStamp = ++clock;
        nextVoiceSlot = 0;
    }

    /// Makes room for one more per-voice source or connected target of `region`.
    void countPerVoiceEntry(int region)
    {
        if (region < 0)
            ++noRegionCount;
        else
            largestRegionCount = std::max(largestRegionCount, ++perVoiceCounts[region]);
        const std::size_t needed = largestRegionCount + noRegionCount;
        if (needed > numVoiceSlots)
        {
            voiceStorage.resize(needed * samplesPerBlock);
            numVoiceSlots = needed;
        }
    }

    float* sharedSlot(int slot) noexcept
    {
        return sharedStorage.data() + static_cast<std::size_t>(slot) * samplesPerBlock;
    }

    /// A scratch slot for the current voice, or -1 when every slot is taken (only a caller
    /// that reads several regions' targets in one voice gets there).
    int takeVoiceSlot() noexcept
    {
        if (nextVoiceSlot >= numVoiceSlots)
            return -1;
        return static_cast<int>(nextVoiceSlot++);
    }

    float* voiceSlot(int slot) noexcept
    {
        return voiceStorage.data() + static_cast<std::size_t>(slot) * samplesPerBlock;
    }

    const float* sourceBuffer(int index) noexcept
    {
        Source& source = sources[static_cast<std::size_t>(index)];
        if (!source.perVoice)
        {
            float* buffer = sharedSlot(source.slot);
            if (source.readyStamp != cycleStamp)
            {
                source.generator->generate(source.key, -1, std::span<float>(buffer, numFrames));
                source.readyStamp = cycleStamp;
            }
            return buffer;
        }
        if (source.readyStamp == voiceStamp)
            return source.block;
        source.slot = takeVoiceSlot();
        if (source.slot < 0)
            return nullptr;
        float* buffer = voiceSlot(source.slot);
        const ModBlock block = source.generator->generateForVoice(
            source.key, currentVoice, std::span<float>(buffer, numFrames));
        source.block = block.data;
        source.blockStamp = block.stamp;
        source.readyStamp = voiceStamp;
        return source.block;
    }

    /// The target whose block `index` reads.
    int blockOwner(int index) const noexcept
    {
        const int owner = targets[static_cast<std::size_t>(index)].sameAs;
        return owner >= 0 ? owner : index;
    }

    const float* targetBuffer(int index) noexcept
    {
        index = blockOwner(index);
        Target& target = targets[static_cast<std::size_t>(index)];
        if (target.connections.empty())
            return nullptr;
        if (target.voiceIndependent && target.cacheStamp == cycleStamp)
            return cacheSlot(target.cacheSlot);
        if (target.readyStamp == voiceStamp)
            return target.block;
        if (target.computing)
            return nullptr; // a depth modulation that leads back to itself is left out
        if (target.remembers)
            if (const float* out = rememberedBlock(target))
            {
                target.block = out;
                target.readyStamp = voiceStamp;
                return out;
            }
        if (target.voiceIndependent && nextCacheSlot < numCacheSlots &&
            cacheStorage.size() >= numCacheSlots * samplesPerBlock)
        {
            const int slot = static_cast<int>(nextCacheSlot++);
            float* out = cacheSlot(slot);
            computeTarget(target, out);
            target.cacheSlot = slot;
            target.cacheStamp = cycleStamp;
            return out;
        }
        const int slot = takeVoiceSlot();
        if (slot < 0)
            return nullptr;
        float* out = voiceSlot(slot);
        computeTarget(target, out);
        target.slot = slot;
        target.block = out;
        target.readyStamp = voiceStamp;
        return out;
    }

    /// Whether computeTarget leaves out a connection at this depth.
    bool leavesOut(const Connection& connection, float depth, bool multiply) const noexcept
    {
        return depth == 0.f && connection.sourceDepthModTarget < 0 && !multiply &&
               isLfo(sources[static_cast<std::size_t>(connection.source)].key.id());
    }

    /// A remembering target's block for the current voice: the remembered one when every
    /// source the computation reads gives the block it gave then, else computed into the
    /// target's slot of the block cache and remembered. Null when a source gives no kept block
    /// or the cache has no slot left: the caller computes it in a voice slot.
    const float* rememberedBlock(Target& target) noexcept
    {
        const bool multiply = isMultiplicative(target.key.id());
        // The sources run first, in the order computeTarget runs them (a source that reads
        // this target back, through its own modulation, finds it computing as there).
        bool same = target.memoCycle == cycleStamp;
        bool kept = true;
        target.computing = true;
        for (const Connection& connection : target.connections)
        {
            const float depth =
                connection.sourceDepth + connection.velToDepth * currentTriggerValue;
            if (leavesOut(connection, depth, multiply))
                continue;
            const Source& source = sources[static_cast<std::size_t>(connection.source)];
            kept = kept && sourceBuffer(connection.source) != nullptr && source.blockStamp != 0;
            same = same && source.block == connection.memoBlock &&
                   source.blockStamp == connection.memoStamp;
        }
        target.computing = false;
        if (!kept)
            return nullptr;
        if (same)
            return cacheSlot(target.memoSlot);
        if (target.memoCycle != cycleStamp)
        {
            if (nextCacheSlot >= numCacheSlots ||
                cacheStorage.size() < numCacheSlots * samplesPerBlock)
                return nullptr;
            target.memoSlot = static_cast<int>(nextCacheSlot++);
            target.memoCycle = cycleStamp;
        }
        float* out = cacheSlot(target.memoSlot);
        computeTarget(target, out);
        target.memoVersion = ++clock;
        for (Connection& connection : target.connections)
        {
            const Source& source = sources[static_cast<std::size_t>(connection.source)];
            connection.memoBlock = source.block;
            connection.memoStamp = source.blockStamp;
        }
        return out;
    }

    /// The target's value at the last frame of the block, 0 when it has none. A block already
    /// worked out (or one shared by every voice) is read; otherwise that frame alone is worked
    /// out with the same steps as in computeTarget, its sources still running for the whole
    /// block.
    float lastFrameValue(int index) noexcept
    {
        index = blockOwner(index);
        Target& target = targets[static_cast<std::size_t>(index)];
        if (target.connections.empty() || numFrames == 0)
            return 0.0f;
        const unsigned last = numFrames - 1;
        const bool ready = (target.voiceIndependent && target.cacheStamp == cycleStamp) ||
                           target.readyStamp == voiceStamp;
        if (ready || target.voiceIndependent || target.computing)
        {
            const float* block = targetBuffer(index);
            return block ? block[last] : 0.0f;
        }
        target.computing = true;
        const bool multiply = isMultiplicative(target.key.id());
        float out = multiply ? 1.0f : 0.0f;
        for (const Connection& connection : target.connections)
        {
            const float depth =
                connection.sourceDepth + connection.velToDepth * currentTriggerValue;
            if (leavesOut(connection, depth, multiply))
                continue;
            const float* in = sourceBuffer(connection.source);
            if (in == nullptr)
                continue;
            const float* depthMod = connection.sourceDepthModTarget >= 0
                                        ? targetBuffer(connection.sourceDepthModTarget)
                                        : nullptr;
            if (depthMod != nullptr && multiply)
                out *= in[last] * (depth + depthMod[last]);
            else if (depthMod != nullptr)
                out += in[last] * (depth + depthMod[last]);
            else if (multiply)
                out *= in[last] * depth;
            else
                out += in[last] * depth;
        }
        target.computing = false;
        return out;
    }

    float* cacheSlot(int slot) noexcept
    {
        return cacheStorage.data() + static_cast<std::size_t>(slot) * samplesPerBlock;
    }

    TAMSEL_AVX_CLONES void computeTarget(Target& target, float* out) noexcept
    {
        target.computing = true;
        const bool multiply = isMultiplicative(target.key.id());
        std::fill(out, out + numFrames, multiply ? 1.0f : 0.0f);
        for (const Connection& connection : target.connections)
        {
            const float depth =
                connection.sourceDepth + connection.velToDepth * currentTriggerValue;
            // An LFO connected at no depth, which nothing modulates, adds zeros to a target
            // that sums: it is not run for the connection (an LFO that only such connections
            // read, given a rate but no depth, does not run at all).
            if (leavesOut(connection, depth, multiply))
                continue;
            const float* in = sourceBuffer(connection.source);
            if (in == nullptr)
                continue;
            const float* depthMod = connection.sourceDepthModTarget >= 0
                                        ? targetBuffer(connection.sourceDepthModTarget)
                                        : nullptr;
            // One plain loop per case, so that each runs without choices per frame.
            if (depthMod != nullptr && multiply)
                for (unsigned i = 0; i < numFrames; ++i)
                    out[i] *= in[i] * (depth + depthMod[i]);
            else if (depthMod != nullptr)
                for (unsigned i = 0; i < numFrames; ++i)
                    out[i] += in[i] * (depth + depthMod[i]);
            else if (multiply)
                for (unsigned i = 0; i < numFrames; ++i)
                    out[i] *= in[i] * depth;
            else
                for (unsigned i = 0; i < numFrames; ++i)
                    out[i] += in[i] * depth;
        }
        target.computing = false;
    }

    void rebuildRegionIndex()
    {
        regionSourceOrder.clear();
        regionSourceRanges.clear();
        for (std::size_t i = 0; i < sources.size(); ++i)
        {
            if (sources[i].perVoice)
                regionSourceOrder.push_back(static_cast<int>(i));
        }
        std::stable_sort(regionSourceOrder.begin(), regionSourceOrder.end(),
                         [this](int a, int b)
                         {
                             return sources[static_cast<std::size_t>(a)].key.region() <
                                    sources[static_cast<std::size_t>(b)].key.region();
                         });
        std::size_t begin = 0;
        while (begin < regionSourceOrder.size())
        {
            const int region =
                sources[static_cast<std::size_t>(regionSourceOrder[begin])].key.region();
            std::size_t end = begin + 1;
            while (end < regionSourceOrder.size() &&
                   sources[static_cast<std::size_t>(regionSourceOrder[end])].key.region() == region)
                ++end;
            regionSourceRanges.emplace(region, std::pair{static_cast<std::uint32_t>(begin),
                                                         static_cast<std::uint32_t>(end)});
            begin = end;
        }
        regionIndexValid = true;
    }

    template <class Function> void forRegionSources(int regionId, Function&& function) noexcept
    {
        if (!regionIndexValid)
        {
            for (Source& source : sources)
            {
                if (source.perVoice && source.key.region() == regionId)
                    function(source);
            }
            return;
        }
        const auto it = regionSourceRanges.find(regionId);
        if (it == regionSourceRanges.end())
            return;
        for (std::uint32_t i = it->second.first; i < it->second.second; ++i)
            function(sources[static_cast<std::size_t>(regionSourceOrder[i])]);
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
    m.sharedStorage = {};
    m.voiceStorage = {};
    m.cacheStorage = {};
    m.nextCacheSlot = 0;
    m.numSharedSlots = 0;
    m.numVoiceSlots = 0;
    m.nextVoiceSlot = 0;
    m.perVoiceCounts = {};
    m.largestRegionCount = 0;
    m.noRegionCount = 0;
    m.regionSourceOrder = {};
    m.regionSourceRanges = {};
    m.regionIndexValid = true;
    m.numFrames = 0;
    m.currentVoice = -1;
    m.currentRegion = -1;
    m.currentTriggerValue = 0.0f;
}

void ModMatrix::reserve(std::size_t numConnections)
{
    Impl& m = *impl_;
    m.sources.reserve(numConnections);
    m.targets.reserve(numConnections);
    m.sourceIndices.reserve(numConnections);
    m.targetIndices.reserve(numConnections);
}

int ModMatrix::registerSource(const ModKey& key, ModGenerator* generator)
{
    Impl& m = *impl_;
    if (!key.isDefined())
        return -1;
    if (generator == nullptr)
        return findSource(key);
    // One table look-up finds a known key or files the new one.
    const int index = static_cast<int>(m.sources.size());
    if (const auto [it, inserted] = m.sourceIndices.try_emplace(key, index); !inserted)
        return it->second;
    Impl::Source source;
    source.key = key;
    source.generator = generator;
    source.perVoice = isPerVoice(key.id());
    try
    {
        m.sources.push_back(source);
        if (source.perVoice)
        {
            m.countPerVoiceEntry(key.region());
        }
        else
        {
            m.sharedStorage.resize((m.numSharedSlots + 1) * m.samplesPerBlock);
            m.sources.back().slot = static_cast<int>(m.numSharedSlots++);
        }
    }
    catch (...)
    {
        if (m.sources.size() > static_cast<std::size_t>(index))
            m.sources.pop_back();
        m.sourceIndices.erase(key);
        throw;
    }
    m.regionIndexValid = false;
    return index;
}

int ModMatrix::registerTarget(const ModKey& key)
{
    Impl& m = *impl_;
    if (!key.isDefined())
        return -1;
    const int index = static_cast<int>(m.targets.size());
    if (const auto [it, inserted] = m.targetIndices.try_emplace(key, index); !inserted)
        return it->second;
    try
    {
        m.targets.emplace_back().key = key;
    }
    catch (...)
    {
        m.targetIndices.erase(key);
        throw;
    }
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

    Impl::Target& target = m.targets[static_cast<std::size_t>(targetIndex)];
    auto& connections = target.connections;
    if (connections.empty())
        m.countPerVoiceEntry(target.key.region()); // only connected targets compute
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
        bool shared = !target.connections.empty();
        bool sameDepths = shared;
        for (Impl::Connection& connection : target.connections)
        {
            connection.sourceDepthModTarget =
                connection.sourceDepthMod.isDefined() ? findTarget(connection.sourceDepthMod) : -1;
            sameDepths =
                sameDepths && connection.sourceDepthModTarget < 0 && connection.velToDepth == 0.0f;
            shared = shared && sameDepths &&
                     !m.sources[static_cast<std::size_t>(connection.source)].perVoice;
        }
        target.voiceIndependent = shared;
        target.remembers = sameDepths && !shared;
        target.memoCycle = 0;
        target.cacheStamp = 0;
    }
    // Voice-independent targets of one kind with the same connections (source, depth, in order)
    // have the same block: the first of them computes it for all.
    absl::flat_hash_map<std::string, int> firstWithConnections;
    for (std::size_t index = 0; index < m.targets.size(); ++index)
    {
        Impl::Target& target = m.targets[index];
        target.sameAs = -1;
        if (!target.voiceIndependent)
            continue;
        std::string signature(1, isMultiplicative(target.key.id()) ? 'm' : 'a');
        for (const Impl::Connection& connection : target.connections)
        {
            const auto depth = std::bit_cast<std::uint32_t>(connection.sourceDepth);
            signature.append(reinterpret_cast<const char*>(&connection.source),
                             sizeof connection.source);
            signature.append(reinterpret_cast<const char*>(&depth), sizeof depth);
        }
        const auto [it, first] =
            firstWithConnections.try_emplace(signature, static_cast<int>(index));
        if (!first)
            target.sameAs = it->second;
    }
    m.cacheStorage.resize(Impl::numCacheSlots * m.samplesPerBlock);
    m.rebuildRegionIndex();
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
    m.sharedStorage.resize(m.numSharedSlots * samplesPerBlock);
    m.voiceStorage.resize(m.numVoiceSlots * samplesPerBlock);
    m.cacheStorage.resize(Impl::numCacheSlots * samplesPerBlock);
    m.samplesPerBlock = samplesPerBlock;
    for (Impl::Source& source : m.sources)
        source.generator->setSamplesPerBlock(samplesPerBlock);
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
    impl_->forRegionSources(regionId, [&](Impl::Source& source)
                            { source.generator->init(source.key, voiceId, delay); });
}

void ModMatrix::releaseVoice(int voiceId, int regionId, unsigned delay) noexcept
{
    impl_->forRegionSources(regionId, [&](Impl::Source& source)
                            { source.generator->release(source.key, voiceId, delay); });
}

const float* ModMatrix::getModulation(int targetIndex) noexcept
{
    Impl& m = *impl_;
    if (targetIndex < 0 || static_cast<std::size_t>(targetIndex) >= m.targets.size())
        return nullptr;
    return m.targetBuffer(targetIndex);
}

float ModMatrix::getModulationAtLastFrame(int targetIndex) noexcept
{
    Impl& m = *impl_;
    if (targetIndex < 0 || static_cast<std::size_t>(targetIndex) >= m.targets.size())
        return 0.0f;
    return m.lastFrameValue(targetIndex);
}

namespace
{
/// Whether every frame of a block has the first one's bits. Compared as integers, the test
/// runs over whole vectors.
TAMSEL_AVX_CLONES bool holdsOneValue(const float* block, unsigned frames) noexcept
{
    const auto first = std::bit_cast<std::uint32_t>(block[0]);
    std::uint32_t differ = 0;
    for (unsigned i = 1; i < frames; ++i)
        differ |= std::bit_cast<std::uint32_t>(block[i]) ^ first;
    return differ == 0;
}
} // namespace

bool ModMatrix::isConstantBlock(int targetIndex) noexcept
{
    const float* block = getModulation(targetIndex);
    if (block == nullptr)
        return true;
    Impl& m = *impl_;
    targetIndex = m.blockOwner(targetIndex);
    Impl::Target& target = m.targets[static_cast<std::size_t>(targetIndex)];
    const bool cached = target.voiceIndependent && target.cacheStamp == m.cycleStamp;
    if (cached && target.constantStamp == m.cycleStamp)
        return target.constant;
    // A remembered block is tested once per computation, not once per voice that reads it.
    const bool remembered = target.remembers && target.memoCycle == m.cycleStamp &&
                            block == m.cacheSlot(target.memoSlot);
    if (remembered && target.constantOf == target.memoVersion)
        return target.memoConstant;
    const bool constant = holdsOneValue(block, m.numFrames);
    if (cached)
    {
        target.constantStamp = m.cycleStamp;
        target.constant = constant;
    }
    if (remembered)
    {
        target.constantOf = target.memoVersion;
        target.memoConstant = constant;
    }
    return constant;
}

std::uint64_t ModMatrix::blockVersion(int targetIndex) const noexcept
{
    const Impl& m = *impl_;
    if (targetIndex < 0 || static_cast<std::size_t>(targetIndex) >= m.targets.size())
        return 0;
    const Impl::Target& target = m.targets[static_cast<std::size_t>(m.blockOwner(targetIndex))];
    // The remembered block of this cycle is rewritten only with a new version, and the voice's
    // block is it only while the voice reads it.
    const bool remembered =
        target.remembers && target.memoCycle == m.cycleStamp && target.readyStamp == m.voiceStamp &&
        target.memoSlot >= 0 &&
        target.block ==
            m.cacheStorage.data() + static_cast<std::size_t>(target.memoSlot) * m.samplesPerBlock;
    return remembered ? target.memoVersion : 0;
}

bool ModMatrix::isPlainCopyOf(int targetIndex, const ModKey& sourceKey) const noexcept
{
    const Impl& m = *impl_;
    if (targetIndex < 0 || static_cast<std::size_t>(targetIndex) >= m.targets.size())
        return false;
    const Impl::Target& target = m.targets[static_cast<std::size_t>(targetIndex)];
    if (target.connections.size() != 1)
        return false;
    const Impl::Connection& connection = target.connections.front();
    if (connection.sourceDepth != 1.0f || connection.velToDepth != 0.0f ||
        connection.sourceDepthModTarget >= 0 || connection.source < 0)
        return false;
    return m.sources[static_cast<std::size_t>(connection.source)].key == sourceKey;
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
