// A zone's voice list and its block, and the normalisation of its variants. The voice's own block
// is voice/VoiceBlock.cpp.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

#include "engine/BlockMix.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Patch.h"
#include "engine/VariantNormalization.h"
#include "engine/Zone.h"
#include "engine/ZoneBatchRender.h"
#include "engine/ZoneRunRender.h"
#include "sample/Sample.h"
#include "sample/SampleAnalysis.h"
#include "voice/Voice.h"
#include "voice/VoiceRenderBinding.h"
#include "voice/modulation/VoiceSourceLayout.h"

namespace klvn::engine
{
namespace
{
// What the blocks of a zone's held voices read from the zone, its group and part and the
// engine's tuning (the note's own inputs are `Voice::SteadyNoteInputs`, the modulated values
// their matrix's slots). The common settings are read and compared in every block; they name
// the sections a held voice may read besides: the variants some voice of the zone played, the
// further envelopes a row reads and the processor slots that hold a type. The other sections
// are left at zero: no held voice reads them, and any change that would make one read them
// changes the common settings. Every member is 4 or 8 bytes, with no padding.
struct ZoneSteadySettings
{
    // Every member is taken by `visitCommonSteadySettings`.
    struct Common
    {
        const void* tuningProvider;
        // The amplitude envelope's stored settings.
        float egDelay;
        float egAttack;
        float egHold;
        float egDecay;
        float egSustain;
        float egRelease;
        float egAttackShape;
        float egDecayShape;
        float egReleaseShape;
        float egRateOctaves;
        std::int32_t egGateMode;
        std::int32_t egTempoSync;
        // Mapping: pans and levels, and what the pitch reads.
        float mappingPan;
        float mappingAmplitudeDb;
        float root;
        float tracking;
        float bendUp;
        float bendDown;
        float outputPan;
        float outputAmplitude;
        // Group and part.
        float velocitySensitivity;
        float groupTuning;
        std::uint32_t groupFlags; // muted, soloed, muted by another group's solo
        float partTuning;
        float channelBend;
        std::int32_t smoothBend;
        std::int32_t skipTuning;
        // The engine's tuning.
        std::int32_t mpeTuningAware;
        std::int32_t bendTuningAware;
        std::int32_t tuningMode;
        std::uint32_t tuningChanges;
        std::int32_t followsOutsideTuning;
        // The zone's pitch offset (read through the consumer pointer, which is the stored value
        // itself while no row drives it).
        float pitchOffset;
        // Which sources rows read (`Zone::sourceUse`, bit i for flag i) and the processor routing.
        std::uint32_t sourceUse;
        std::int32_t processorRouting;
        // `Zone::variantsPlayed`, and each processor slot's stored type.
        std::uint32_t variantsPlayed;
        std::array<std::int32_t, voice::VoiceRenderState::processorSlotCount> processorTypes;
    };
    // A variant's pitch offset and play mode.
    struct Variant
    {
        float pitchOffset;
        std::int32_t playMode;
    };
    // A further envelope's stored settings, as the amplitude envelope's above.
    struct Envelope
    {
        float delay, attack, hold, decay, sustain, release, attackShape, decayShape, releaseShape;
        float rateOctaves;
        std::int32_t gateMode;
        std::int32_t tempoSync;
    };
    // A processor slot's stored switch, mix, level and parameters.
    struct ProcessorSlot
    {
        std::int32_t active;
        float mix;
        float outputLevel;
        std::array<float, dsp::processor::maxProcessorFloatParams> floatParams;
        std::array<std::int32_t, dsp::processor::maxProcessorIntParams> intParams;
    };
    Common common{};
    std::array<Variant, Zone::maxVariantsPerZone> variants{};
    std::array<Envelope, voice::VoiceRenderState::envelopeCount - 1> envelopes{};
    std::array<ProcessorSlot, voice::VoiceRenderState::processorSlotCount> processors{};
};
static_assert(sizeof(ZoneSteadySettings) == sizeof(Zone::steadySettingWords));
static_assert(sizeof(ZoneSteadySettings::Common) % 8 == 0);
// Every byte of the common settings is a member's, each of which the visit takes: no tail
// padding (the pointer leads, so no member has padding before it either).
static_assert(sizeof(ZoneSteadySettings::Common) ==
              offsetof(ZoneSteadySettings::Common, processorTypes) +
                  sizeof(ZoneSteadySettings::Common::processorTypes));

// Bit f: flag f of `sourceUse` is set. The 21 flags are read as two overlapping runs of 16
// bytes (flags 0..15 and 5..20), each byte's test in one compare.
std::uint32_t sourceUseMask(const decltype(Zone::sourceUse)& use) noexcept
{
    static_assert(sizeof(use) == 21 && sizeof(bool) == 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(use.data());
    const __m128i zero = _mm_setzero_si128();
    const auto clear = [&](const unsigned char* at)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    };
    return (~clear(bytes) & 0xffffu) | ((~clear(bytes + 5) & 0xffffu) << 5);
}

// The zone's engine, through its group's part and patch while it has a group.
const Engine* zoneEngine(const Zone& z) noexcept
{
    const Group* g = z.parentGroup;
    return g ? g->getEngine() : z.engine;
}

// The sections the common settings name, as bit masks.
struct SteadySections
{
    std::uint32_t variants;
    std::uint32_t envelopes;
    std::uint32_t processors;
};

// Takes the settings of a zone into a record's bytes: each value, or run of values, at its
// offset in `ZoneSteadySettings`.
class SteadySettingsWrite
{
  public:
    explicit SteadySettingsWrite(unsigned char* record) noexcept : bytes(record) {}
    template <typename T> void value(std::size_t at, T v) noexcept
    {
        static_assert(sizeof(T) == 4 || sizeof(T) == 8);
        std::memcpy(bytes + at, &v, sizeof(v));
    }
    template <std::size_t N> void run(std::size_t at, const void* values) noexcept
    {
        std::memcpy(bytes + at, values, N);
    }

  private:
    unsigned char* bytes;
};

// Compares the settings of a zone with a record's bytes, value by value where they are read:
// a value against its 4 or 8 kept bytes in a scalar register, a run of values 16 bytes at a
// time (then 8 and 4) in a vector one, the differences gathered and tested once. No record of
// the settings is built, so nothing is read back from stores just made.
class SteadySettingsMatch
{
  public:
    explicit SteadySettingsMatch(const unsigned char* record) noexcept : kept(record) {}
    template <typename T> void value(std::size_t at, T v) noexcept
    {
        static_assert(sizeof(T) == 4 || sizeof(T) == 8);
        using Word = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        Word was;
        std::memcpy(&was, kept + at, sizeof(was));
        scalarDiff |= std::bit_cast<Word>(v) ^ was;
    }
    template <std::size_t N> void run(std::size_t at, const void* values) noexcept
    {
        static_assert(N % 4 == 0);
        const auto* now = static_cast<const unsigned char*>(values);
        const auto* was = kept + at;
        const auto load = [](const unsigned char* p)
        { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        std::size_t k = 0;
        for (; k + 16 <= N; k += 16)
            vectorDiff = _mm_or_si128(vectorDiff, _mm_xor_si128(load(now + k), load(was + k)));
        if constexpr (N % 16 >= 8)
        {
            const auto half = [](const unsigned char* p)
            { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
            vectorDiff = _mm_or_si128(vectorDiff, _mm_xor_si128(half(now + k), half(was + k)));
            k += 8;
        }
        if constexpr (N % 8 == 4)
        {
            std::uint32_t a, b;
            std::memcpy(&a, now + k, 4);
            std::memcpy(&b, was + k, 4);
            scalarDiff |= a ^ b;
        }
    }
    bool same() const noexcept
    {
        return scalarDiff == 0 &&
               _mm_movemask_epi8(_mm_cmpeq_epi8(vectorDiff, _mm_setzero_si128())) == 0xffff;
    }

  private:
    const unsigned char* kept;
    std::uint64_t scalarDiff{0};
    __m128i vectorDiff{_mm_setzero_si128()};
};

// An envelope's first nine stored settings (delay to release shape) lie as the record's do.
using Adsr = modulation::modulators::AdsrStorage;
static_assert(offsetof(Adsr, rShape) == offsetof(Adsr, delay) + 8 * sizeof(float));
static_assert(offsetof(ZoneSteadySettings::Common, egReleaseShape) ==
              offsetof(ZoneSteadySettings::Common, egDelay) + 8 * sizeof(float));
static_assert(offsetof(ZoneSteadySettings::Envelope, releaseShape) ==
              offsetof(ZoneSteadySettings::Envelope, delay) + 8 * sizeof(float));
// A processor's mix, level and float parameters lie as the record's do.
using StoredProcessor = dsp::processor::ProcessorStorage;
static_assert(offsetof(StoredProcessor, floatParams) ==
              offsetof(StoredProcessor, mix) + 2 * sizeof(float));
static_assert(offsetof(ZoneSteadySettings::ProcessorSlot, floatParams) ==
              offsetof(ZoneSteadySettings::ProcessorSlot, mix) + 2 * sizeof(float));

// Envelope `st`'s stored settings into `out` at `at`, a record laid out as `Record` (the
// common settings' amplitude envelope or a further envelope) with `delay`, `rate`, `gate` and
// `sync` the offsets of its first setting, rate, gate mode and tempo sync.
template <typename Out>
[[gnu::always_inline]] inline void visitSteadyEnvelope(const Adsr& st, Out& out, std::size_t delay,
                                                       std::size_t rate, std::size_t gate,
                                                       std::size_t sync) noexcept
{
    out.template run<9 * sizeof(float)>(delay, &st.delay);
    out.value(rate, float{st.rateMul});
    out.value(gate, static_cast<std::int32_t>(st.gateMode));
    out.value(sync, std::int32_t{st.tsync ? 1 : 0});
}

// `eng`: the zone's engine (`zoneEngine`). Every member of the common settings goes to `out`;
// the sections they name are returned.
template <typename Out>
[[gnu::always_inline]] inline SteadySections
visitCommonSteadySettings(const Zone& z, const Engine* eng, Out& out) noexcept
{
    using C = ZoneSteadySettings::Common;
    constexpr std::size_t c = offsetof(ZoneSteadySettings, common);
    const Group* g = z.parentGroup;
    const Part* p = g ? g->parentPart : nullptr;
    visitSteadyEnvelope(z.egStorage[0], out, c + offsetof(C, egDelay),
                        c + offsetof(C, egRateOctaves), c + offsetof(C, egGateMode),
                        c + offsetof(C, egTempoSync));
    const auto& m = z.mapping;
    out.value(c + offsetof(C, mappingPan), float{m.pan});
    out.value(c + offsetof(C, mappingAmplitudeDb), float{m.amplitude});
    out.value(c + offsetof(C, root), static_cast<float>(m.rootKey));
    out.value(c + offsetof(C, tracking), float{m.tracking});
    out.value(c + offsetof(C, bendUp), float{m.pbGrp && g ? g->outputInfo.pbUp : m.pbUp});
    out.value(c + offsetof(C, bendDown), float{m.pbGrp && g ? g->outputInfo.pbDown : m.pbDown});
    out.value(c + offsetof(C, outputPan), float{z.outputInfo.pan});
    out.value(c + offsetof(C, outputAmplitude), float{z.outputInfo.amplitude});
    out.value(c + offsetof(C, velocitySensitivity),
              float{g ? g->outputInfo.velocitySensitivity : 1.f});
    out.value(c + offsetof(C, groupTuning), float{g ? g->outputInfo.tuning : 0.f});
    out.value(c + offsetof(C, groupFlags),
              std::uint32_t{g ? (g->outputInfo.muted ? 1u : 0u) | (g->outputInfo.soloed ? 2u : 0u) |
                                    (g->mutedBySolo ? 4u : 0u)
                              : 0u});
    out.value(c + offsetof(C, partTuning), float{p ? p->configuration.tuning : 0.f});
    out.value(c + offsetof(C, channelBend), float{p ? p->smoothedPitchBend : 0.f});
    out.value(c + offsetof(C, smoothBend),
              std::int32_t{p && p->configuration.mpePitchSmoothing > 0 ? 1 : 0});
    out.value(c + offsetof(C, skipTuning), std::int32_t{p && p->configuration.skipTuning ? 1 : 0});
    const auto* provider = eng ? eng->tuningProvider.get() : nullptr;
    out.value(c + offsetof(C, tuningProvider), static_cast<const void*>(provider));
    out.value(c + offsetof(C, mpeTuningAware),
              std::int32_t{eng && eng->runtimeConfig.mpeTuningAwareness ? 1 : 0});
    out.value(c + offsetof(C, bendTuningAware),
              std::int32_t{eng && eng->runtimeConfig.pitchBendTuningAwareness ? 1 : 0});
    out.value(c + offsetof(C, tuningMode),
              eng ? static_cast<std::int32_t>(provider->getMode()) : std::int32_t{0});
    out.value(c + offsetof(C, tuningChanges), std::uint32_t{eng ? provider->changeCount() : 0u});
    out.value(c + offsetof(C, followsOutsideTuning),
              std::int32_t{eng && provider->followsOutsideSource() ? 1 : 0});
    out.value(c + offsetof(C, pitchOffset), float{m.pitchOffset});
    const std::uint32_t sourceUse = sourceUseMask(z.sourceUse);
    out.value(c + offsetof(C, sourceUse), sourceUse);
    out.value(c + offsetof(C, processorRouting), std::int32_t{z.outputInfo.procRouting});
    out.value(c + offsetof(C, variantsPlayed), std::uint32_t{z.variantsPlayed});
    constexpr auto firstFurtherEnvelope =
        voice::modulation::VoiceSourceLayout::firstZoneEnvelopeFlag + 1;
    constexpr auto envelopeBits = (1u << (voice::VoiceRenderState::envelopeCount - 1)) - 1u;
    SteadySections sections{z.variantsPlayed & ((1u << Zone::maxVariantsPerZone) - 1u),
                            (sourceUse >> firstFurtherEnvelope) & envelopeBits, 0u};
    for (std::size_t k = 0; k < voice::VoiceRenderState::processorSlotCount; ++k)
    {
        const auto type = static_cast<std::int32_t>(z.processorStorage[k].type);
        out.value(c + offsetof(C, processorTypes) + k * sizeof(std::int32_t), type);
        sections.processors |= type != 0 ? 1u << k : 0u;
    }
    return sections;
}

// Every section `sections` names, as read now, into `out`.
template <typename Out>
[[gnu::always_inline]] inline void
visitSteadySections(const Zone& z, const SteadySections& sections, Out& out) noexcept
{
    using S = ZoneSteadySettings;
    for (unsigned m = sections.variants; m != 0; m &= m - 1)
    {
        const auto k = static_cast<std::size_t>(std::countr_zero(m));
        const auto& variant = z.variantData.variants[k];
        const std::size_t at = offsetof(S, variants) + k * sizeof(S::Variant);
        out.value(at + offsetof(S::Variant, pitchOffset), float{variant.pitchOffset});
        out.value(at + offsetof(S::Variant, playMode), std::int32_t{variant.playMode});
    }
    for (unsigned m = sections.envelopes; m != 0; m &= m - 1)
    {
        // Further envelope e is the zone's envelope e + 1.
        const auto e = static_cast<std::size_t>(std::countr_zero(m));
        const std::size_t at = offsetof(S, envelopes) + e * sizeof(S::Envelope);
        using E = S::Envelope;
        visitSteadyEnvelope(z.egStorage[e + 1], out, at + offsetof(E, delay),
                            at + offsetof(E, rateOctaves), at + offsetof(E, gateMode),
                            at + offsetof(E, tempoSync));
    }
    for (unsigned m = sections.processors; m != 0; m &= m - 1)
    {
        const auto k = static_cast<std::size_t>(std::countr_zero(m));
        const auto& st = z.processorStorage[k];
        using P = S::ProcessorSlot;
        const std::size_t at = offsetof(S, processors) + k * sizeof(P);
        out.value(at + offsetof(P, active), std::int32_t{st.isActive ? 1 : 0});
        out.template run<sizeof(P::floatParams) + 2 * sizeof(float)>(at + offsetof(P, mix),
                                                                     &st.mix);
        out.template run<sizeof(P::intParams)>(at + offsetof(P, intParams), st.intParams.data());
    }
}

// `eng`: the zone's engine (`zoneEngine`). The sections no held voice reads stay at zero.
ZoneSteadySettings readZoneSteadySettings(const Zone& z, const Engine* eng) noexcept
{
    ZoneSteadySettings s;
    SteadySettingsWrite out(reinterpret_cast<unsigned char*>(&s));
    visitSteadySections(z, visitCommonSteadySettings(z, eng, out), out);
    return s;
}

// The settings read now are those of the zone's words: the common settings, and each section
// they name.
bool steadySettingsAsKept(const Zone& z, const Engine* eng) noexcept
{
    SteadySettingsMatch match(reinterpret_cast<const unsigned char*>(z.steadySettingWords.data()));
    visitSteadySections(z, visitCommonSteadySettings(z, eng, match), match);
    return match.same();
}

// Adds `N` frames of a voice's stereo signal into the zone's output.
template <int N>
void addVoiceSignal(const float (&signal)[2][voice::VoiceRenderState::maxFrames],
                    float (&output)[2][Zone::maxOutputFrames]) noexcept
{
    static_assert(N % 4 == 0);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < N; k += 4)
            _mm_storeu_ps(&output[c][k],
                          _mm_add_ps(_mm_loadu_ps(&output[c][k]), _mm_loadu_ps(&signal[c][k])));
}

// Every voice whose next block may be a steady one is in the zone's list: the list holds as many
// voices as the engine, each voice joins it at its start, and it leaves it only when it is
// cleaned up, which a steady block then rules out.
static_assert(Zone::maxVoicesPerZone >= Engine::maxVoices);
void forgetSteadyInputs(Zone& z) noexcept
{
    const int32_t count = std::clamp<int32_t>(z.activeVoiceCount, 0, Zone::maxVoicesPerZone);
    for (int32_t i = 0; i < count; ++i)
        if (auto* v = z.voiceWeakPointers[static_cast<std::size_t>(i)])
            v->steadyInputsKnown = false;
}

// Whether the settings of a block with engine `eng` (`zoneEngine`) let a voice hold steady: no
// outside tuning source, which may retune at any time, and steady blocks not turned off.
bool steadySettingsUsableWith(const Engine* eng) noexcept
{
    return voice::Voice::steadyBlocksAllowed &&
           !(eng && eng->tuningProvider->followsOutsideSource());
}

// At the start of the zone's block, with its engine `eng` (`zoneEngine`) and whether its settings
// let a voice hold steady now (`steadySettingsUsableWith`): when a voice ended the last block
// holding steady, this block's settings against the last block's (read then): on a change, no
// voice of the zone holds steady on the settings it saw before. No voice holds steady without a
// block that kept the words, so a zone none of whose voices holds reads nothing here.
void refreshZoneSteadySettings(Zone& z, const Engine* eng, bool usable) noexcept
{
    z.steadySettingsUsable = usable;
    z.steadySettingsFresh = false;
    const bool held = z.steadyVoicesHeld;
    z.steadyVoicesHeld = false;
    if (!held)
        return;
    if (!z.steadySettingsUsable)
    {
        forgetSteadyInputs(z);
        return;
    }
    // Compared where they are read: the words are read whole and copied only when they changed.
    if (!steadySettingsAsKept(z, eng))
    {
        const auto now = readZoneSteadySettings(z, eng);
        std::memcpy(z.steadySettingWords.data(), &now, sizeof(now));
        forgetSteadyInputs(z);
    }
    z.steadySettingsFresh = true;
}
} // namespace

void Zone::keepSteadySettings() noexcept
{
    if (!steadySettingsFresh)
    {
        steadySettingWords = std::bit_cast<decltype(steadySettingWords)>(
            readZoneSteadySettings(*this, zoneEngine(*this)));
        steadySettingsFresh = true;
    }
    steadyVoicesHeld = true;
}

// ---- Voice list --------------------------------------------------------------------------------

void Zone::addVoice(voice::Voice* voice) noexcept
{
    if (!voice || activeVoiceCount >= maxVoicesPerZone)
        return;
    for (int32_t i = 0; i < activeVoiceCount; ++i)
        if (voiceWeakPointers[static_cast<std::size_t>(i)] == voice)
            return;
    if (activeVoiceCount == 0 && parentGroup)
        parentGroup->addActiveZone(this);
    voiceWeakPointers[static_cast<std::size_t>(activeVoiceCount)] = voice;
    ++activeVoiceCount;
}

void Zone::removeVoice(voice::Voice* voice) noexcept
{
    const auto begin = voiceWeakPointers.begin();
    const auto end = begin + std::clamp<int32_t>(activeVoiceCount, 0, maxVoicesPerZone);
    const auto found = std::find(begin, end, voice);
    if (!voice || found == end)
        return;
    // The voices after it move up, keeping their order.
    std::move(found + 1, end, found);
    *(end - 1) = nullptr;
    --activeVoiceCount;
    if (activeVoiceCount == 0)
    {
        onAllVoicesEnded();
        if (parentGroup)
            parentGroup->removeActiveZone(this);
    }
}

void Zone::terminateAllVoices() noexcept
{
    // Cleaning a voice up takes it out of the list, so the list is copied first.
    std::array<voice::Voice*, maxVoicesPerZone> held{};
    const int32_t n = std::clamp<int32_t>(activeVoiceCount, 0, maxVoicesPerZone);
    std::copy(voiceWeakPointers.begin(), voiceWeakPointers.begin() + n, held.begin());
    for (int32_t i = 0; i < n; ++i)
        if (auto* v = held[static_cast<std::size_t>(i)]; v && v->isVoiceAssigned)
            v->cleanupVoice();
    // Whatever is left (voices no longer in use) only leaves the list.
    if (activeVoiceCount > 0)
    {
        clearVoiceList();
        onAllVoicesEnded();
        if (parentGroup)
            parentGroup->removeActiveZone(this);
    }
}

void Zone::clearVoiceList() noexcept
{
    voiceWeakPointers.fill(nullptr);
    activeVoiceCount = 0;
}

// ---- Render ------------------------------------------------------------------------------------

[[gnu::always_inline]] inline bool Zone::beginProcess() noexcept
{
    // A variant changed under the voices: they end without a fade, and the zone adds nothing
    // this block (its output is cleared, not the previous block's).
    if (terminateAll)
    {
        terminateAll = false;
        terminateAllVoices();
        std::memset(output, 0, sizeof(output));
        gatedVoiceCount = parkedVoiceCount = playingVoiceCount = 0;
        return false;
    }
    // Clears of a constant size, which the compiler writes out in place, of what the last
    // block wrote: the whole output only when it wrote past its first half, nothing when it
    // wrote nothing (its only voice went into the group's output). This block may write its
    // frames.
    if (outputFramesWritten > maxOutputFrames / 2)
        std::memset(output, 0, sizeof(output));
    else if (outputFramesWritten > 0)
        for (auto* channel : output)
            std::memset(channel, 0, sizeof(float) * (maxOutputFrames / 2));
    outputFramesWritten = renderFrames();
    if (valueLag.active)
        advanceValueLag();
    voicesGoingOn = voicesGated = voicesParked = 0;
    voiceStopped = false;
    return true;
}

[[gnu::always_inline]] inline int Zone::renderFrames() const noexcept
{
    const bool oversampled = parentGroup && parentGroup->currentOversampleMode == 2;
    return oversampled ? maxOutputFrames : maxOutputFrames / 2;
}

[[gnu::always_inline]] inline void Zone::addVoiceOutput(const voice::Voice& v, int frames) noexcept
{
    const auto& out = v.renderState.signal.channel;
    const int16_t destination = outputInfo.routeTo;
    if (destination == -1)
    {
        if (frames == 16)
            addVoiceSignal<16>(out, output);
        else
            addVoiceSignal<32>(out, output);
        return;
    }
    Engine* eng = parentGroup ? parentGroup->getEngine() : engine;
    if (destination >= 0 && eng && eng->patch)
    {
        auto& busses = eng->patch->busses;
        if (frames == 32)
            busses.addOversampledToBus(destination, out[0], out[1]);
        else
            busses.addToBus(destination, out[0], out[1]);
    }
}

[[gnu::always_inline]] inline void Zone::tallyVoice(const voice::Voice& v) noexcept
{
    if (!v.isVoicePlaying)
    {
        voiceStopped = true;
        return;
    }
    ++voicesGoingOn;
    voicesGated += v.isGated ? 1 : 0;
    voicesParked += v.isDormant ? 1 : 0;
}

[[gnu::always_inline]] inline void Zone::endProcess() noexcept
{
    gatedVoiceCount = voicesGated;
    parkedVoiceCount = voicesParked;
    playingVoiceCount = voicesGoingOn - voicesParked;
    if (!voiceStopped)
        return;
    // The voices that stopped are cleaned up in their order (which takes each out of the list,
    // so they are gathered first).
    std::array<voice::Voice*, maxVoicesPerZone> ended;
    int endedCount{0};
    const int32_t count = std::clamp<int32_t>(activeVoiceCount, 0, maxVoicesPerZone);
    for (int32_t i = 0; i < count; ++i)
        if (auto* v = voiceWeakPointers[static_cast<std::size_t>(i)]; v && !v->isVoicePlaying)
            ended[static_cast<std::size_t>(endedCount++)] = v;
    for (int k = 0; k < endedCount; ++k)
        ended[static_cast<std::size_t>(k)]->cleanupVoice();
}

// ---- A group's zones with their filters in batches ----------------------------------------

ZoneBatchRender::ZoneBatchRender(float (*output)[32], int n, const Engine* groupEngine) noexcept
    : groupOutput(output), frames(n), engine(groupEngine),
      steadySettingsUsable(steadySettingsUsableWith(groupEngine))
{
}

void ZoneBatchRender::renderZone(Zone& z) noexcept
{
    if (!z.beginProcess())
    {
        zoneDone(z, false);
        return;
    }
    // The start took this block's frames (`renderFrames`) as those its output may hold.
    const int n = z.outputFramesWritten;
    refreshZoneSteadySettings(z, engine, steadySettingsUsable);
    const bool toZone = z.outputInfo.routeTo == -1;
    auto* batch = batchesAllowed ? &lanes : nullptr;
    const int32_t count = std::clamp<int32_t>(z.activeVoiceCount, 0, Zone::maxVoicesPerZone);
    if (count == 1 && toZone && n == frames)
    {
        renderOnlyVoice(z, batch);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        auto* v = z.voiceWeakPointers[static_cast<std::size_t>(i)];
        if (!v)
            continue;
        // The list of waiting voices has room for this one.
        if (waitingCount == maxWaiting)
            flush();
        // A voice adds now only while no voice whose output it follows waits: none of its
        // zone, and none at all for a zone routed to a bus.
        const bool follows =
            waitingCount > 0 &&
            (!toZone || waiting[static_cast<std::size_t>(waitingCount - 1)].zone == &z);
        bool mixed;
        const bool holds =
            v->processBlock(toZone && !follows ? z.output[0] : nullptr,
                            toZone && !follows ? z.output[1] : nullptr, n, mixed, batch);
        const bool adds = holds && !mixed;
        if (!follows && !v->waitsForBatch())
        {
            if (adds)
                z.addVoiceOutput(*v, n);
            z.tallyVoice(*v);
            continue;
        }
        waiting[static_cast<std::size_t>(waitingCount++)] = {v, &z, adds};
        if (lanes.full())
            flush();
    }
    zoneDone(z, true);
}

[[gnu::always_inline]] inline void
ZoneBatchRender::renderOnlyVoice(Zone& z, nxa::filters::LaneBlockBatch* batch) noexcept
{
    auto* v = z.voiceWeakPointers[0];
    if (!v)
    {
        zoneDone(z, true);
        return;
    }
    if (waitingCount == maxWaiting)
        flush();
    // No voice of its zone waits before it, so a steady block may add into the zone's output.
    bool mixed;
    const bool holds = v->processBlock(z.output[0], z.output[1], frames, mixed, batch);
    // The zone's output would be this block added to zeros: the group's output takes the block
    // itself at the zone's end, in the zone's place of its sum, whether the voice waits or not.
    const voice::Voice* sole = holds && !mixed ? v : nullptr;
    if (!v->waitsForBatch())
        z.tallyVoice(*v);
    else
    {
        waiting[static_cast<std::size_t>(waitingCount++)] = {v, &z, false};
        if (lanes.full())
            flush();
    }
    zoneDone(z, true, sole);
}

[[gnu::always_inline]] inline void ZoneBatchRender::zoneDone(Zone& z, bool rendered,
                                                             const voice::Voice* sole) noexcept
{
    // The zone ends now unless one of its voices, or a zone before it, waits.
    const bool zoneWaits =
        waitingCount > 0 && waiting[static_cast<std::size_t>(waitingCount - 1)].zone == &z;
    if (!zoneWaits && zoneCount == 0)
    {
        endZone(z, rendered, sole);
        return;
    }
    if (zoneCount == maxZones)
        flush();
    zones[static_cast<std::size_t>(zoneCount++)] = {&z, sole, rendered};
}

[[gnu::always_inline]] inline void ZoneBatchRender::addIntoGroup(const float* left,
                                                                 const float* right) noexcept
{
    // The channels are taken once, and the block's two lengths written out: the vector stores
    // may alias any member, so a loop over `frames` read the group's output and the frame count
    // again after every block it added.
    float* groupLeft = groupOutput[0];
    float* groupRight = groupOutput[1];
    if (frames == blockSize)
    {
        block_mix::add(groupLeft, left);
        block_mix::add(groupRight, right);
        return;
    }
    // An oversampled group's block of two engine blocks.
    for (int k = 0; k < 2 * blockSize; k += blockSize)
    {
        block_mix::add(groupLeft + k, left + k);
        block_mix::add(groupRight + k, right + k);
    }
}

void ZoneBatchRender::finish() noexcept
{
    flush();
}

void ZoneBatchRender::flush() noexcept
{
    lanes.run();
    for (int k = 0; k < waitingCount; ++k)
    {
        auto& w = waiting[static_cast<std::size_t>(k)];
        if (w.voice->waitsForBatch())
            w.voice->finishBatchedBlock();
        if (w.addsOutput)
            w.zone->addVoiceOutput(*w.voice, frames);
        w.zone->tallyVoice(*w.voice);
    }
    waitingCount = 0;
    for (int k = 0; k < zoneCount; ++k)
    {
        const auto& done = zones[static_cast<std::size_t>(k)];
        endZone(*done.zone, done.rendered, done.sole);
    }
    zoneCount = 0;
}

[[gnu::always_inline]] inline void ZoneBatchRender::endZone(Zone& z, bool rendered,
                                                            const voice::Voice* sole) noexcept
{
    // The only voice's block goes in before the zone's end may clean the voice up. Added to
    // zeros it would change only a negative zero, which makes no difference to the group's
    // output: that starts at positive zeros, and a sum is a negative zero only when both its
    // addends are. The zone's output stays as its start cleared it.
    if (sole)
    {
        const auto& signal = sole->renderState.signal.channel;
        addIntoGroup(signal[0], signal[1]);
        z.outputFramesWritten = 0;
    }
    if (rendered)
        z.endProcess();
    if (!sole && z.outputInfo.routeTo == -1)
        addIntoGroup(z.output[0], z.output[1]);
    parkedVoices += z.parkedVoiceCount;
    playingVoices += z.playingVoiceCount;
}

// ---- A group's voices over several blocks in a row -----------------------------------------

ZoneRunRender::ZoneRunRender(Group& g, Engine& e, int groupPlace) noexcept
    : group(g), engine(e), engineRun(e.blockRun()), place(groupPlace)
{
}

namespace
{
bool drawsInBlocks(const modulation::ModulatorStorage& m) noexcept
{
    using Shape = modulation::ModulatorStorage::ModulatorShape;
    return m.triggerMode == modulation::ModulatorStorage::TriggerMode::Random ||
           m.modulatorShape == Shape::lnoise || m.modulatorShape == Shape::lshn;
}
} // namespace

namespace
{
using Layout = voice::modulation::VoiceSourceLayout;

// The zone's `sourceUse` as bits (bit f: flag f), from two overlapping loads of 16 flags.
std::uint32_t sourceBits(const Zone& z) noexcept
{
    static_assert(sizeof(z.sourceUse) == Layout::flagCount && Layout::flagCount > 16 &&
                  Layout::flagCount <= 32);
    constexpr int secondFrom{Layout::flagCount - 16};
    const auto* flags = reinterpret_cast<const char*>(z.sourceUse.data());
    const __m128i zero = _mm_setzero_si128();
    const auto setBits = [zero](const char* from)
    {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(f, zero))) ^ 0xffffu;
    };
    return setBits(flags) | (setBits(flags + secondFrom) << secondFrom);
}

// The sources whose rows stop a run, which the group's block moves: the group's LFOs and
// envelopes (flags 4 to 12), the envelope followers (18 and 19) and the phasors.
constexpr std::uint32_t stoppingSources{((1u << Layout::groupFlagCount) - 1)
                                            << Layout::firstGroupFlag |
                                        1u << 18 | 1u << 19 | 1u << Layout::phasorFlag};
} // namespace

bool ZoneRunRender::groupMayRun(const Group& g, const Engine& eng, bool pitchNeeded,
                                int room) noexcept
{
    const Part* p = g.parentPart;
    if (pitchNeeded || g.editRamp.active || g.outputInfo.playMode == 2 ||
        g.currentOversampleMode == 2 || g.outputInfo.oversample == 2 || !p ||
        p->activeLagCount != 0 || p->macroGlide.active ||
        eng.tuningProvider->followsOutsideSource())
        return false;
    for (int32_t i = 0; i < g.activeZoneCount; ++i)
    {
        const auto* z = g.activeZones[static_cast<std::size_t>(i)];
        if (!z)
            continue;
        if (z->terminateAll || z->valueLag.active || z->outputInfo.routeTo != -1)
            return false;
        const std::uint32_t sources = sourceBits(*z);
        if ((sources & stoppingSources) != 0)
            return false;
        // A zone LFO that a row reads and that draws from the engine's generator in its blocks
        // (a noise shape, or a random start phase drawn again at a retrigger or a release):
        // rendered ahead, its draws would fall in another order among those of the group's
        // other voices and of other groups' blocks, and each would take another number.
        for (std::uint32_t lfos = sources & ((1u << Layout::firstGroupFlag) - 1); lfos != 0;
             lfos &= lfos - 1)
            if (drawsInBlocks(
                    z->modulatorStorage[static_cast<std::size_t>(std::countr_zero(lfos))]))
                return false;
        // The run's lists have a place for the zone and every voice of it.
        room -= std::max(std::clamp<int32_t>(z->activeVoiceCount, 0, Zone::maxVoicesPerZone), 1);
        if (room < 0)
            return false;
    }
    return true;
}

[[gnu::always_inline]] inline void ZoneRunRender::keepBlock(const voice::Voice& v,
                                                            ZoneRunRecord& record, int at, int b,
                                                            bool holds) noexcept
{
    const auto p = static_cast<std::size_t>(at);
    auto& counts = record.counts[static_cast<std::size_t>(b)];
    if (holds)
    {
        // The first output is copied, not added to zeros: the sum then differs from the zone's
        // only in the sign of a zero, which the group's output, taken from positive zeros (a sum
        // is a negative zero only when both its addends are), never shows.
        const auto& out = v.renderState.signal.channel;
        auto& sum = record.signal[b];
        if (counts.summed++ == 0)
        {
            std::memcpy(sum[0], out[0], sizeof(sum[0]));
            std::memcpy(sum[1], out[1], sizeof(sum[1]));
        }
        else
        {
            block_mix::add(sum[0], out[0]);
            block_mix::add(sum[1], out[1]);
        }
    }
    if (!v.isVoicePlaying)
    {
        ++counts.ended;
        engineRun.endedIn[p] = static_cast<std::int8_t>(b);
        return;
    }
    ++counts.goingOn;
    counts.gated = static_cast<std::int16_t>(counts.gated + (v.isGated ? 1 : 0));
    counts.parked = static_cast<std::int16_t>(counts.parked + (v.isDormant ? 1 : 0));
}

namespace
{
// The place of `item` in `list` from `first` to `end`, looked for from `from` on and then from
// `first`, or -1. The zones' lists lose the voices that ended but keep their order, and a group's
// zones move only when one loses its last voice, so the item after the last one found is almost
// always the next one listed, or a few places on.
template <typename List, typename T>
int placeIn(const List& list, const T* item, int first, int end, int from) noexcept
{
    for (int p = from; p < end; ++p)
        if (list[static_cast<std::size_t>(p)] == item)
            return p;
    for (int p = first; p < from && p < end; ++p)
        if (list[static_cast<std::size_t>(p)] == item)
            return p;
    return -1;
}
} // namespace

int ZoneRunRender::placeOf(const Zone* z, int from) const noexcept
{
    return placeIn(engineRun.zones, z, engineRun.firstZones[static_cast<std::size_t>(place)],
                   engineRun.firstZones[static_cast<std::size_t>(place + 1)], from);
}

int ZoneRunRender::placeOf(const voice::Voice* v, int from) const noexcept
{
    return placeIn(engineRun.voices, v, engineRun.firstVoices[static_cast<std::size_t>(place)],
                   engineRun.firstVoices[static_cast<std::size_t>(place + 1)], from);
}

namespace
{
// A voice of a chunk that a note-off inside the run releases: its place in the run's list, the
// note-off's block and velocity, and the gate state the voice had before it took the release.
struct ChunkRelease
{
    int at;
    int block;
    float velocity;
    bool taken;
    bool isGated;
    float gatedValue;
    float releasedValue;
    float releaseVelocity;
};

// The releases of the voices at places `first` to `end` of `list`, inside the run's `blocks`.
[[gnu::noinline]] int chunkReleases(const RunReleases& releases, voice::Voice* const* list,
                                    int first, int end, int blocks, ChunkRelease* out) noexcept
{
    int n{0};
    for (int r = 0; r < releases.count && n < ZoneRunRender::chunkVoices; ++r)
    {
        const auto k = static_cast<std::size_t>(r);
        if (releases.blocks[k] >= blocks)
            continue;
        for (int i = first; i < end; ++i)
            if (list[i] == releases.voices[k])
            {
                out[n++] = {i,  releases.blocks[k], releases.velocities[k], false, false, 0.f, 0.f,
                            0.f};
                break;
            }
    }
    return n;
}

// Before the chunk's block `b`: the voices whose note-off is taken at it and whose sound goes on
// take their release, as the note-off gives it to them block by block; their gate state before
// it is kept.
[[gnu::noinline]] void takeReleases(ChunkRelease* released, int count, voice::Voice* const* list,
                                    const std::int8_t* endedIn, int b) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        auto& r = released[k];
        if (r.block != b || endedIn[r.at] < b)
            continue;
        auto& v = *list[r.at];
        r.taken = true;
        r.isGated = v.isGated;
        r.gatedValue = v.gatedValue;
        r.releasedValue = v.releasedValue;
        r.releaseVelocity = v.releaseVelocity;
        v.takeRelease(r.velocity);
    }
}

// After the chunk's blocks: the gate state of each voice that took its release, as it was
// before.
[[gnu::noinline]] void restoreGates(const ChunkRelease* released, int count,
                                    voice::Voice* const* list) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const auto& r = released[k];
        if (!r.taken)
            continue;
        auto& v = *list[r.at];
        v.isGated = r.isGated;
        v.gatedValue = r.gatedValue;
        v.releasedValue = r.releasedValue;
        v.releaseVelocity = r.releaseVelocity;
    }
}
} // namespace

// A chunk's voices fill one filter batch at most once a block.
static_assert(ZoneRunRender::chunkVoices == nxa::filters::LaneBlockBatch::capacity);

// The voice block's hot functions share one text section, so that their code lies together
// in the instruction cache rather than spread over the library by link order.
__attribute__((section(".text.hot.voice_block"))) void ZoneRunRender::renderRun(int blocks) noexcept
{
    const Engine* eng = &engine;
    const bool usable = steadySettingsUsableWith(eng);
    auto& list = engineRun.voices;
    auto& endedIn = engineRun.endedIn;
    const int first = engineRun.firstVoices[static_cast<std::size_t>(place)];
    int count{first};
    int zoneCount = engineRun.firstZones[static_cast<std::size_t>(place)];
    for (int32_t i = 0; i < group.activeZoneCount; ++i)
    {
        auto* z = group.activeZones[static_cast<std::size_t>(i)];
        if (!z)
            continue;
        refreshZoneSteadySettings(*z, eng, usable);
        const auto zp = static_cast<std::size_t>(zoneCount++);
        engineRun.zones[zp] = z;
        auto& record = engineRun.records[zp];
        record.counts = {};
        record.firstVoice = static_cast<std::int16_t>(count);
        const int32_t n = std::clamp<int32_t>(z->activeVoiceCount, 0, Zone::maxVoicesPerZone);
        for (int32_t k = 0; k < n && count < static_cast<int>(list.size()); ++k)
            if (auto* v = z->voiceWeakPointers[static_cast<std::size_t>(k)])
            {
                const auto p = static_cast<std::size_t>(count++);
                list[p] = v;
                engineRun.recordOf[p] = &record;
                endedIn[p] = ZoneRunRecord::maxBlocks;
            }
    }
    engineRun.firstVoices[static_cast<std::size_t>(place + 1)] = static_cast<std::int16_t>(count);
    engineRun.firstZones[static_cast<std::size_t>(place + 1)] =
        static_cast<std::int16_t>(zoneCount);
    // A batch for each block of the run: the raw filter designs a batch keeps for its pass are
    // then shared among the voices of one block, in the order a block-by-block render meets
    // them, as its group's one batch shares them. Made here, where the run renders, so that the
    // group's blocks that only take the records do not set them up.
    std::array<nxa::filters::LaneBlockBatch, ZoneRunRecord::maxBlocks> batches;
    // The voices whose blocks end after the batch runs, their zones' records and whether each
    // holds an output: a voice after one that waits waits too, so that the zones' sums take the
    // voices in order. The record is taken while the voice waits, so that its end after the
    // batch reads it straight from the entry.
    struct Waiting
    {
        ZoneRunRecord* record;
        int at;
        bool holds;
    };
    std::array<Waiting, 64> waiting;
    const auto& releases = engineRun.releases;
    for (int c = first; c < count; c += chunkVoices)
    {
        const int end = std::min(count, c + chunkVoices);
        // The chunk's voices that a note-off inside the run releases (almost always none).
        std::array<ChunkRelease, chunkVoices> released;
        const int releasedCount = releases.count == 0 ? 0
                                                      : chunkReleases(releases, list.data(), c, end,
                                                                      blocks, released.data());
        engineRun.releasesAhead += static_cast<std::uint64_t>(releasedCount);
        for (int b = 0; b < blocks; ++b)
        {
            if (releasedCount != 0)
                takeReleases(released.data(), releasedCount, list.data(), endedIn.data(), b);
            auto& lanes = batches[static_cast<std::size_t>(b)];
            // The voices' cutoffs glide alike from block to block: where the block before
            // found its shared sets taken seldom, this one designs together from the start.
            if (b > 0)
                lanes.designsTogether = lanes.designsTogether ||
                                        batches[static_cast<std::size_t>(b - 1)].designsTogether;
            auto* batch = ZoneBatchRender::batchesAllowed ? &lanes : nullptr;
            int waitingCount{0};
            const auto flush = [&]
            {
                lanes.run();
                for (int w = 0; w < waitingCount; ++w)
                {
                    const auto& [record, at, holds] = waiting[static_cast<std::size_t>(w)];
                    auto* v = list[static_cast<std::size_t>(at)];
                    if (v->waitsForBatch())
                        v->finishBatchedBlock();
                    keepBlock(*v, *record, at, b, holds);
                }
                waitingCount = 0;
            };
            for (int i = c; i < end; ++i)
            {
                // A voice whose sound ended in an earlier block renders no further block.
                if (endedIn[static_cast<std::size_t>(i)] < b)
                    continue;
                auto* v = list[static_cast<std::size_t>(i)];
                bool mixed{false};
                const bool holds =
                    v->processBlock(nullptr, nullptr, blockSize, mixed, batch) && !mixed;
                auto* record = engineRun.recordOf[static_cast<std::size_t>(i)];
                if (waitingCount == 0 && !v->waitsForBatch())
                {
                    keepBlock(*v, *record, i, b, holds);
                    continue;
                }
                waiting[static_cast<std::size_t>(waitingCount++)] = {record, i, holds};
                if (lanes.full() || waitingCount == static_cast<int>(waiting.size()))
                    flush();
            }
            flush();
        }
        // Until their note-off's block the voices read as gated, as they do block by block: the
        // note-off releases them then (writing what they took here).
        if (releasedCount != 0)
            restoreGates(released.data(), releasedCount, list.data());
    }
}

namespace
{
// The group's output of one block while the run's zones add into it, its two channels of 16
// samples held in eight registers: a zone whose sum alone goes in adds it without the group's
// output loaded and stored again. The adds are those of `block_mix::add`, in the same order.
struct HeldGroupBlock
{
    static_assert(blockSize == 16);
    static constexpr int lanes{4};
    static constexpr int registers{blockSize / lanes};
    __m128 channels[2][registers];

    void load(const float (*from)[32]) noexcept
    {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < registers; ++k)
                channels[c][k] = _mm_load_ps(from[c] + lanes * k);
    }
    void store(float (*to)[32]) const noexcept
    {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < registers; ++k)
                _mm_store_ps(to[c] + lanes * k, channels[c][k]);
    }
    /// Adds a zone's sum of a block (64-byte aligned, as the run's records are).
    void add(const float (*sum)[16]) noexcept
    {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < registers; ++k)
                channels[c][k] = _mm_add_ps(channels[c][k], _mm_load_ps(sum[c] + lanes * k));
    }
};
} // namespace

namespace
{
// A zone that began to sound inside the run (a note-on the run took) renders as the group's
// block renders it block by block, in its place among the zones. Out of line: the render's
// batch would take several kilobytes of the caller's frame in every block.
[[gnu::noinline]] void renderZoneAlone(Zone& z, float (*groupOutput)[32], const Engine& engine,
                                       std::int32_t& parked, std::int32_t& playing) noexcept
{
    ZoneBatchRender zoneRender(groupOutput, blockSize, &engine);
    zoneRender.renderZone(z);
    zoneRender.finish();
    parked += zoneRender.parkedVoices;
    playing += zoneRender.playingVoices;
}
} // namespace

__attribute__((section(".text.hot.voice_block"))) void
ZoneRunRender::addBlock(int b, float (*groupOutput)[32]) noexcept
{
    const auto bs = static_cast<std::size_t>(b);
    const auto* zones = engineRun.zones.data();
    const auto* records = engineRun.records.data();
    // The place after the last zone found, where the next one listed usually is.
    int nextZone = engineRun.firstZones[static_cast<std::size_t>(place)];
    const int endZone = engineRun.firstZones[static_cast<std::size_t>(place + 1)];
    std::int32_t parkedSum{0};
    std::int32_t playingSum{0};
    HeldGroupBlock held;
    held.load(groupOutput);
    // A zone at place `zp` whose voices are those rendered ahead, all going on after the block,
    // takes the run's record of the block: its start is not needed. Nothing renders into its
    // output, which stays as the last block wrote it (`outputFramesWritten` still says so, for
    // the next start's clear). `goingOn` is at most `Zone::maxVoicesPerZone`, so a voice count
    // outside the zone's range never matches it and takes the general block.
    const auto takeRecord = [&](Zone* z, int zp) noexcept
    {
        const auto& record = records[zp];
        const auto& counts = record.counts[bs];
        if (z->terminateAll || z->valueLag.active || counts.ended != 0 ||
            z->activeVoiceCount != counts.goingOn)
            return false;
        // The sum goes into the group's output in the zone's place (a zone with no output adds
        // zeros there, which leave it as it is).
        if (counts.summed > 0)
            held.add(record.signal[b]);
        const std::int32_t playing = counts.goingOn - counts.parked;
        z->gatedVoiceCount = counts.gated;
        z->parkedVoiceCount = counts.parked;
        z->playingVoiceCount = playing;
        parkedSum += counts.parked;
        playingSum += playing;
        return true;
    };
    // The group's zones, read again after a zone's general block (the list itself stays as it
    // is while the group's zones render: a zone that loses its last voice leaves it afterwards).
    auto* const* active = group.activeZones.data();
    int32_t activeCount = group.activeZoneCount;
    for (int32_t i = 0; i < activeCount; ++i)
    {
        // The zones found where the last one left off that take their records: this loop calls
        // nothing, so that its state stays in registers beside the group's held block.
        Zone* z{nullptr};
        for (; i < activeCount; ++i)
        {
            z = active[i];
            if (!z)
                continue;
            if (nextZone >= endZone || zones[nextZone] != z || !takeRecord(z, nextZone))
                break;
            ++nextZone;
        }
        if (i == activeCount)
            break;
        const int zp = nextZone < endZone && zones[nextZone] == z ? nextZone : placeOf(z, nextZone);
        if (zp >= 0)
        {
            nextZone = zp + 1;
            if (takeRecord(z, zp))
                continue;
        }
        // A voice ended or joined after the run began, the zone is not the run's, or its start
        // ends every voice.
        held.store(groupOutput);
        if (zp < 0)
            renderZoneAlone(*z, groupOutput, engine, parkedSum, playingSum);
        else
        {
            if (z->beginProcess())
                addZoneBlock(*z, zp, b, groupOutput);
            else
            {
                block_mix::add(groupOutput[0], z->output[0]);
                block_mix::add(groupOutput[1], z->output[1]);
            }
            parkedSum += z->parkedVoiceCount;
            playingSum += z->playingVoiceCount;
        }
        held.load(groupOutput);
        active = group.activeZones.data();
        activeCount = group.activeZoneCount;
    }
    held.store(groupOutput);
    parkedVoices += parkedSum;
    playingVoices += playingSum;
}

[[gnu::noinline]] void ZoneRunRender::addZoneBlock(Zone& z, int zp, int b,
                                                   float (*groupOutput)[32]) noexcept
{
    auto& ended = engineRun.ended;
    const int32_t count = std::clamp<int32_t>(z.activeVoiceCount, 0, Zone::maxVoicesPerZone);
    ZoneRunRecord::Counts counts{};
    const float* left{nullptr};
    const float* right{nullptr};
    if (zp >= 0)
    {
        const auto& record = engineRun.records[static_cast<std::size_t>(zp)];
        counts = record.counts[static_cast<std::size_t>(b)];
        if (counts.summed > 0)
        {
            left = record.signal[b][0];
            right = record.signal[b][1];
        }
    }
    // The zone's first voices are those rendered ahead whose sound went on into this block (the
    // list keeps their order); any after them joined after the run began and render their blocks
    // now, alone, added after the others.
    const int32_t aheadCount = counts.goingOn + counts.ended;
    std::int32_t goingOn = counts.goingOn;
    std::int32_t gated = counts.gated;
    std::int32_t parked = counts.parked;
    int endedCount{0};
    if (counts.ended > 0)
    {
        // The voices rendered ahead whose sound ended in this block, in the zone's order.
        const auto& endedIn = engineRun.endedIn;
        int next = engineRun.records[static_cast<std::size_t>(zp)].firstVoice;
        for (int32_t k = 0; k < std::min(aheadCount, count); ++k)
            if (auto* v = z.voiceWeakPointers[static_cast<std::size_t>(k)])
            {
                const int at = placeOf(v, next);
                if (at < 0)
                    continue;
                next = at + 1;
                if (endedIn[static_cast<std::size_t>(at)] == b)
                    ended[static_cast<std::size_t>(endedCount++)] = v;
            }
    }
    if (count > aheadCount)
    {
        float* zoneLeft = z.output[0];
        float* zoneRight = z.output[1];
        if (left)
        {
            block_mix::add(zoneLeft, left);
            block_mix::add(zoneRight, right);
        }
        left = zoneLeft;
        right = zoneRight;
        for (int32_t k = aheadCount; k < count; ++k)
        {
            auto* v = z.voiceWeakPointers[static_cast<std::size_t>(k)];
            if (!v)
                continue;
            bool mixed{false};
            if (v->processBlock(nullptr, nullptr, blockSize, mixed, nullptr) && !mixed)
            {
                block_mix::add(zoneLeft, v->renderState.signal.channel[0]);
                block_mix::add(zoneRight, v->renderState.signal.channel[1]);
            }
            if (!v->isVoicePlaying)
            {
                ended[static_cast<std::size_t>(endedCount++)] = v;
                continue;
            }
            ++goingOn;
            gated += v->isGated ? 1 : 0;
            parked += v->isDormant ? 1 : 0;
        }
    }
    else
        z.outputFramesWritten = 0;
    if (left)
    {
        block_mix::add(groupOutput[0], left);
        block_mix::add(groupOutput[1], right);
    }
    z.gatedVoiceCount = gated;
    z.parkedVoiceCount = parked;
    z.playingVoiceCount = goingOn - parked;
    // The voices that stopped are cleaned up in their order (which takes each out of the zone's
    // list).
    for (int k = 0; k < endedCount; ++k)
        ended[static_cast<std::size_t>(k)]->cleanupVoice();
}

void Zone::cleanupParkedVoices() noexcept
{
    std::array<voice::Voice*, maxVoicesPerZone> parked{};
    int n{0};
    const int32_t count = std::clamp<int32_t>(activeVoiceCount, 0, maxVoicesPerZone);
    for (int32_t i = 0; i < count; ++i)
    {
        auto* v = voiceWeakPointers[static_cast<std::size_t>(i)];
        if (v && v->isDormant)
        {
            v->isDormant = false;
            v->isVoicePlaying = false;
            parked[static_cast<std::size_t>(n++)] = v;
        }
    }
    for (int k = 0; k < n; ++k)
        parked[static_cast<std::size_t>(k)]->cleanupVoice();
}

void Zone::refreshPlayingVoices() noexcept
{
    const int32_t count = std::clamp<int32_t>(activeVoiceCount, 0, maxVoicesPerZone);
    for (int32_t i = 0; i < count; ++i)
        if (auto* v = voiceWeakPointers[static_cast<std::size_t>(i)]; v && v->isVoiceAssigned)
            voice::refreshVoicePlayBounds(*v);
}

VariantNormalization measureVariantNormalization(const Zone& zone, bool usePeak,
                                                 int32_t variant) noexcept
{
    VariantNormalization out;
    for (int32_t i = 0; i < Zone::maxVariantsPerZone; ++i)
    {
        if (variant >= 0 && i != variant)
            continue;
        const auto& v = zone.variantData.variants[static_cast<std::size_t>(i)];
        const auto& sample = zone.samplePointers[static_cast<std::size_t>(i)];
        if (!v.active || !sample || !Zone::identityNamesSample(v.sampleID))
            continue;
        if (voice::framesOf(*sample).empty())
            continue;
        // Peak, or the RMS level of the sample's loudest 64 frames.
        const double level = usePeak ? klvn::sample::analysis::peakAmplitude(sample)
                                     : klvn::sample::analysis::rmsAmplitude(sample);
        const double gain = level > 0.0 ? 1.0 / level : 0.0;
        // A silent sample would take an infinite gain, which poisons everything downstream.
        if (!(level > 1e-9) || !std::isfinite(gain))
        {
            ++out.leftAsTheyWere;
            continue;
        }
        out.gain[static_cast<std::size_t>(i)] = static_cast<float>(gain);
        out.measured[static_cast<std::size_t>(i)] = true;
    }
    return out;
}

void applyVariantNormalization(Zone& zone, const VariantNormalization& gains) noexcept
{
    for (std::size_t i = 0; i < gains.gain.size(); ++i)
        if (gains.measured[i])
            zone.variantData.variants[i].normalizationAmplitude = gains.gain[i];
}

int32_t Zone::normalizeVariants(bool usePeak, int32_t variant) noexcept
{
    const auto gains = measureVariantNormalization(*this, usePeak, variant);
    applyVariantNormalization(*this, gains);
    return gains.leftAsTheyWere;
}
} // namespace klvn::engine
