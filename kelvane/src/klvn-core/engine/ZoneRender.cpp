// A zone's voice list, the settings its held voices read (kept, and compared at the start of each
// block), and the normalisation of its variants. The zone's block steps are ZoneBlockSteps.h, the
// group's renders of its zones ZoneBatchRender.cpp and ZoneRunRender.cpp; the voice's own block is
// voice/VoiceBlock.cpp.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

#include "engine/Engine.h"
#include "engine/EngineVoices.h"
#include "engine/Group.h"
#include "engine/Patch.h"
#include "engine/VariantNormalization.h"
#include "engine/Zone.h"
#include "engine/ZoneBlockSteps.h"
#include "sample/Sample.h"
#include "sample/SampleAnalysis.h"
#include "voice/Voice.h"
#include "voice/VoiceRenderBinding.h"
#include "voice/modulation/VoiceSourceLayout.h"
#include "tuning/TuningProvider.h"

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
static_assert(sizeof(ZoneSteadySettings) == sizeof(Zone::SteadySettingWords));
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
    const auto* provider = eng ? eng->tuning.provider.get() : nullptr;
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
bool steadySettingsAsKept(const Zone& z, const Zone::SteadySettingWords& words,
                          const Engine* eng) noexcept
{
    SteadySettingsMatch match(reinterpret_cast<const unsigned char*>(words.data()));
    visitSteadySections(z, visitCommonSteadySettings(z, eng, match), match);
    return match.same();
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
} // namespace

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
    auto* words = z.steadySettingWords();
    if (!words)
        return;
    if (!z.steadySettingsUsable)
    {
        forgetSteadyInputs(z);
        return;
    }
    // Compared where they are read: the words are read whole and copied only when they changed.
    if (!steadySettingsAsKept(z, *words, eng))
    {
        const auto now = readZoneSteadySettings(z, eng);
        std::memcpy(words->data(), &now, sizeof(now));
        forgetSteadyInputs(z);
    }
    z.steadySettingsFresh = true;
}

void Zone::readSteadySettings() noexcept
{
    // Only a listed voice ends a block holding steady, so the zone holds its list.
    if (!heldVoiceList)
        return;
    heldVoiceList->steadySettingWords =
        std::bit_cast<SteadySettingWords>(readZoneSteadySettings(*this, zoneEngine(*this)));
    steadySettingsFresh = true;
}

const voice::ZoneHooks Zone::voiceHooks{
    [](voice::ZoneContext& z, voice::Voice* v) noexcept { static_cast<Zone&>(z).addVoice(v); },
    [](voice::ZoneContext& z, voice::Voice* v) noexcept { static_cast<Zone&>(z).removeVoice(v); },
    [](voice::ZoneContext& z) noexcept { static_cast<Zone&>(z).readSteadySettings(); },
    [](voice::ZoneContext& z, std::uint64_t generation) noexcept
    { return static_cast<Zone&>(z).findLfosRead(generation); }};

// ---- Voice list --------------------------------------------------------------------------------

static_assert(ZoneVoiceLists::listLength == Zone::maxVoicesPerZone);
static_assert(ZoneVoiceLists::listCount >= Engine::maxVoices,
              "every voice may play a zone of its own");

void Zone::addVoice(voice::Voice* voice) noexcept
{
    if (!voice || activeVoiceCount >= maxVoicesPerZone)
        return;
    for (int32_t i = 0; i < activeVoiceCount; ++i)
        if (voiceWeakPointers[static_cast<std::size_t>(i)] == voice)
            return;
    if (!heldVoiceList)
    {
        if (!voice->engine)
            return;
        // The voice's context is its engine.
        auto& lists = static_cast<Engine&>(*voice->engine).playback->zoneVoiceLists;
        heldVoiceList = lists.take();
        if (!heldVoiceList)
            return;
        voiceListOwner = &lists;
        voiceWeakPointers = heldVoiceList->voices.data();
    }
    if (activeVoiceCount == 0 && parentGroup)
        parentGroup->addActiveZone(this);
    heldVoiceList->voices[static_cast<std::size_t>(activeVoiceCount)] = voice;
    ++activeVoiceCount;
}

void Zone::removeVoice(voice::Voice* voice) noexcept
{
    if (!voice || !heldVoiceList)
        return;
    const auto begin = heldVoiceList->voices.begin();
    const auto end = begin + std::clamp<int32_t>(activeVoiceCount, 0, maxVoicesPerZone);
    const auto found = std::find(begin, end, voice);
    if (found == end)
        return;
    // The voices after it move up, keeping their order.
    std::move(found + 1, end, found);
    *(end - 1) = nullptr;
    --activeVoiceCount;
    if (activeVoiceCount == 0)
    {
        giveBackVoiceList();
        onAllVoicesEnded();
        if (parentGroup)
            parentGroup->removeActiveZone(this);
    }
}

void Zone::giveBackVoiceList() noexcept
{
    voiceWeakPointers = ZoneVoiceLists::emptyList();
    if (voiceListOwner)
        voiceListOwner->giveBack(heldVoiceList);
    heldVoiceList = nullptr;
    voiceListOwner = nullptr;
    steadySettingsFresh = false;
    steadyVoicesHeld = false;
}

void Zone::terminateAllVoices() noexcept
{
    // Cleaning a voice up takes it out of the list, so the list is copied first.
    std::array<voice::Voice*, maxVoicesPerZone> held{};
    const int32_t n = std::clamp<int32_t>(activeVoiceCount, 0, maxVoicesPerZone);
    std::copy(voiceWeakPointers, voiceWeakPointers + n, held.begin());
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
    // Every entry, so that the list goes back as free lists are, whatever the count said.
    if (heldVoiceList)
        heldVoiceList->voices.fill(nullptr);
    giveBackVoiceList();
    activeVoiceCount = 0;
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
