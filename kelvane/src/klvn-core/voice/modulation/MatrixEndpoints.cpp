// The voice matrix endpoints' records: the identifiers of every voice source and target, the
// constant descriptions and default lags, the process-wide source table with its codes, and the
// plan a binding leaves for the voice's block.
#include <bit>
#include <mutex>

#include "voice/modulation/MatrixEndpoints.h"
#include "voice/modulation/VoiceSourceLayout.h"

namespace klvn::voice::modulation
{
namespace
{
using klvn::modulation::shared::fourCharCode;
using klvn::modulation::shared::SourceIdentifier;
using klvn::modulation::shared::TargetIdentifier;
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

// Group code, target code and index together make the identifier, so "pan " under "zmap" and "pan
// " under "zout" are different targets. Blocks with a single instance leave the index at 0.
TargetIdentifier voiceTarget(const char* g, const char* t, std::uint32_t i = 0)
{
    return {fourCharCode(g), fourCharCode(t), i};
}
SourceIdentifier voiceSource(const char* g, const char* t, std::uint32_t i = 0)
{
    return {fourCharCode(g), fourCharCode(t), i};
}

// The identifiers of one kind of target block for each of its `Instances` instances, `make(k)`
// giving instance k's: one table for the process, which every endpoint instance refers to. The
// engine's construction builds it (off the audio thread); nothing writes it afterwards.
template <std::size_t Instances, typename Make>
const auto& sharedTargetIds(std::uint32_t instance, Make make)
{
    // The static belongs to one instantiation of the template. Each caller passes its own lambda,
    // whose type is unique, so the LFO and processor blocks get separate tables although both have
    // 4 instances. Only the first call runs `make`; a lambda must therefore depend on k alone and
    // not on the instance being built.
    static const auto table = [&make]
    {
        std::array<decltype(make(0u)), Instances> ids{};
        for (std::uint32_t k = 0; k < Instances; ++k)
            ids[k] = make(k);
        return ids;
    }();
    // `at` throws std::out_of_range for an instance the table was not built for, such as 5 in the
    // envelopes' table of 5.
    return table.at(instance);
}

// The target codes of an LFO and of an envelope, in the order of their families' enums.
constexpr const char* lfoTargetCodes[19] = {"rate", "ampl", "rtrg", "cdfn", "cang", "cdel", "catk",
                                            "crel", "ssmt", "edly", "eatk", "ehld", "edcy", "esus",
                                            "erel", "eash", "edsh", "ersh", "erml"};
// Position matters as well as spelling: `familyIds` puts code i at ids[i], and `planBlocks` tests
// mask bits by the same enum. Moving "rtrg" from position 9 without moving `EGTarget::rtrg` would
// make another target count as the retrigger. The space in "hld " is part of the code.
constexpr const char* egTargetCodes[11] = {"dlay", "atck", "hld ", "dcay", "sust", "rels",
                                           "atSH", "dcSH", "rlSH", "rtrg", "erml"};

// The identifiers of instance `k` of a family whose target codes are `codes`.
template <std::size_t N>
MatrixEndpoints::TargetIds<N> familyIds(const char* group, const char* const (&codes)[N],
                                        std::uint32_t k)
{
    MatrixEndpoints::TargetIds<N> ids;
    for (std::size_t i = 0; i < N; ++i)
        ids[i] = voiceTarget(group, codes[i], k);
    return ids;
}
} // namespace

// ---- Static descriptions ------------------------------------------------------------------------

const ParamMetaData& startPosAdjustmentMetaData()
{
    // Built on the first call, with the thread-safe initialisation of a local static, and kept for
    // the process, so callers may hold the reference. The descriptions below work the same way.
    static const ParamMetaData md =
        ParamMetaData().asPercentBipolar().withName("Start Pos Adjustment");
    return md;
}
const ParamMetaData& samplePlayingGateMetaData()
{
    static const ParamMetaData md = []
    {
        ParamMetaData m;
        m.type = ParamMetaData::SWITCH;
        m.minimum = 0.f;
        m.maximum = 1.f;
        return m.withDiscreteValueList({{0, "Off"}, {1, "On"}}, false)
            .withName("Sample Playing Gate");
    }();
    return md;
}
const ParamMetaData& pitchShiftMetaData()
{
    static const ParamMetaData md =
        ParamMetaData().asSemitoneRange(-48.f, 48.f).withName("Pitch Shift");
    return md;
}
// Covers 100 cents, one semitone, either way, against the 48 semitones either way of
// `pitchShiftMetaData`.
const ParamMetaData& finePitchShiftMetaData()
{
    static const ParamMetaData md = []
    {
        ParamMetaData m;
        m.minimum = -100.f;
        m.maximum = 100.f;
        m.defaultValue = 0.f;
        m.unit = "cents";
        m.svA = 1.f;
        m.displayFormula = ParamMetaData::LINEAR_SCALE;
        m.hasTextForm = true;
        m.decimals = 1;
        return m.withName("Fine Pitch Shift");
    }();
    return md;
}
const ParamMetaData& retriggerMetaData()
{
    // The description is the one `klvn::modulation` holds, not a copy of the voice's own, so a
    // change there shows here too.
    return klvn::modulation::retriggerTargetMetaData();
}

const klvn::modulation::EndpointIdMap<SourceIdentifier, std::int32_t>& voiceDefaultSourceLags()
{
    // Filled once: later constructions of the source table would write the same values, and a
    // reader on another thread must never see the map change.
    static const auto lags = []
    {
        // The keys repeat the codes and indices that the `Sources` constructor uses. A code
        // changed in one of the two places alone would leave its lag under an identifier no source
        // has. Sources without a line here, such as "velo" and "bend", get no entry in the map.
        klvn::modulation::EndpointIdMap<SourceIdentifier, std::int32_t> m;
        for (std::uint32_t n = 0; n < 128; ++n)
            m[voiceSource("zncc", "m1cc", n)] = 50;
        m[voiceSource("zmid", "modw")] = 25;
        m[voiceSource("zmid", "plyt")] = 100;
        m[voiceSource("zmid", "pb11")] = 10;
        m[voiceSource("zmpe", "timb")] = 50;
        m[voiceSource("zmpe", "pres")] = 50;
        // "pres" also occurs under "zmpe" with 50; the group code differs, so the 10 set here is a
        // separate entry and does not replace it.
        for (const char* t : {"volu", "pan ", "tuni", "vibr", "expr", "brit", "pres"})
            m[voiceSource("znte", t)] = 10;
        for (std::uint32_t n = 0; n < 16; ++n)
            m[voiceSource("zmac", "mcro", n)] = 25;
        return m;
    }();
    return lags;
}

// ---- Target blocks ------------------------------------------------------------------------------

MatrixEndpoints::LFOTarget::LFOTarget(std::uint32_t lfo)
    : TargetBlock(sharedTargetIds<4>(lfo, [](std::uint32_t k)
                                     { return familyIds("lfo ", lfoTargetCodes, k); })),
      index(lfo)
{
}

// The index must be below 5, the number of instances in the table. The base refers to that
// instance's 11 shared identifiers, and `index` keeps the number for the block itself.
MatrixEndpoints::EGTarget::EGTarget(std::uint32_t egIndex)
    : TargetBlock(sharedTargetIds<5>(egIndex, [](std::uint32_t k)
                                     { return familyIds("envg", egTargetCodes, k); })),
      index(egIndex)
{
}

MatrixEndpoints::MappingTarget::MappingTarget()
    : TargetBlock(sharedTargetIds<1>(0,
                                     [](std::uint32_t)
                                     {
                                         return TargetIds<3>{voiceTarget("zmap", "ptof"),
                                                             voiceTarget("zmap", "pan "),
                                                             voiceTarget("zmap", "ampl")};
                                     }))
{
}

MatrixEndpoints::OutputTarget::OutputTarget()
    : TargetBlock(sharedTargetIds<1>(
          0,
          [](std::uint32_t) {
              return TargetIds<2>{voiceTarget("zout", "pan "), voiceTarget("zout", "ampl")};
          }))
{
}

std::string MatrixEndpoints::ProcessorTarget::makeShortPath(
    const dsp::processor::ProcessorControlDescription& d, std::uint32_t slot, bool useShortName,
    const std::string& fallback)
{
    // Slots count from 0 but are shown from 1, so slot 2 with the fallback "Mix" gives "P3.Mix".
    // The fallback is used when the caller does not ask for the type's short name.
    return "P" + std::to_string(slot + 1) + "." + (useShortName ? d.typeShortName : fallback);
}

std::string MatrixEndpoints::ProcessorTarget::floatParamShortName(
    const dsp::processor::ProcessorControlDescription& d, int i)
{
    // An index has to lie within both the processor's stated parameter count and the array of
    // descriptions, since the count alone does not prove that the element exists. Anything
    // outside, negative values included, gives "none".
    if (i < 0 || i >= d.numFloatParams || i >= static_cast<int>(d.floatControlDescriptions.size()))
        return "none";
    const auto& md = d.floatControlDescriptions[static_cast<std::size_t>(i)];
    // A parameter without a short name is shown by its full name, so the result is empty only when
    // both are.
    return md.shortName.empty() ? md.name : md.shortName;
}

MatrixEndpoints::ProcessorTarget::ProcessorTarget(std::uint32_t slot)
    : TargetBlock(sharedTargetIds<4>(
          slot,
          [](std::uint32_t k)
          {
              // Eleven identifiers: two named ones and nine numbered parameters. `planBlocks`
              // packs a target's position into the low four bits of a byte, so this block cannot
              // grow past 16 targets without changing that packing.
              TargetIds<11> ids;
              ids[mix] = voiceTarget("proc", "mix ", k);
              ids[oldb] = voiceTarget("proc", "oldb", k);
              for (std::uint32_t i = 0; i < 9; ++i)
              {
                  // Makes "fp 0" to "fp 8". The index is written as one digit, so this form ends
                  // at ten parameters.
                  const char code[5] = {'f', 'p', ' ', static_cast<char>('0' + i), 0};
                  ids[fp0 + i] = voiceTarget("proc", code, k);
              }
              return ids;
          })),
      index(slot)
{
}

MatrixEndpoints::SelfModTarget::SelfModTarget()
    : ids(sharedTargetIds<1>(0,
                             [](std::uint32_t)
                             {
                                 // One depth target for each routing row: 18 matches
                                 // `MatrixConfig::maxRoutings`, and "self" matches its
                                 // `rowDepthTargetGroup`. The three have to change together, or
                                 // some rows would have no depth target.
                                 TargetIds<18> rows;
                                 for (std::uint32_t n = 0; n < rows.size(); ++n)
                                     rows[n] = voiceTarget("self", "dpth", n);
                                 return rows;
                             }))
{
}

MatrixEndpoints::SampleTarget::SampleTarget()
    : TargetBlock(sharedTargetIds<1>(0,
                                     [](std::uint32_t)
                                     {
                                         return TargetIds<4>{voiceTarget("samp", "spos"),
                                                             voiceTarget("samp", "plsm"),
                                                             voiceTarget("samp", "tune"),
                                                             voiceTarget("samp", "fine")};
                                     }))
{
}

// ---- Sources ------------------------------------------------------------------------------------

MatrixEndpoints::Sources::Sources()
{
    (void)voiceDefaultSourceLags();
    for (std::uint32_t n = 0; n < 4; ++n)
    {
        LFOSources[n] = voiceSource("znlf", "outp", n);
        GroupLFOSources[n] = voiceSource("zglf", "outp", n);
    }
    for (std::uint32_t n = 0; n < 128; ++n)
        MIDICCSources[n] = voiceSource("zncc", "m1cc", n);
    // The first entry has the group code "zmid" and the others "zkap"; what puts them in one array
    // is their place here, not their group.
    KeyTrackingSources = {voiceSource("zmid", "ktrk"), voiceSource("zkap", "ptrk"),
                          voiceSource("zkap", "key "), voiceSource("zkap", "pitc"),
                          voiceSource("zkap", "mktk"), voiceSource("zkap", "mkey")};
    MIDISources = {voiceSource("zmid", "modw"), voiceSource("zmid", "velo"),
                   voiceSource("zmid", "rvel"), voiceSource("zmid", "plyt"),
                   voiceSource("zmid", "chat"), voiceSource("zmid", "pb11"),
                   voiceSource("zmid", "kclg")};
    MPESources = {voiceSource("zmpe", "bend"), voiceSource("zmpe", "timb"),
                  voiceSource("zmpe", "pres")};
    static constexpr const char* expressionCodes[7] = {"volu", "pan ", "tuni", "vibr",
                                                       "expr", "brit", "pres"};
    for (std::size_t n = 0; n < 7; ++n)
        NoteExpressionSources[n] = voiceSource("znte", expressionCodes[n]);
    static constexpr const char* voiceCodes[12] = {"gate", "reld", "altr", "altb", "alt3", "vcnt",
                                                   "vcfr", "islp", "lppc", "sppc", "lpct", "rcnt"};
    for (std::size_t n = 0; n < 12; ++n)
        VoiceSources[n] = voiceSource("zvsr", voiceCodes[n]);
    for (std::uint32_t n = 0; n < 4; ++n)
    {
        PhasorSources[n] = voiceSource("ztsp", "phsr", n);
        randomSources[n] = voiceSource("zrng", "rnds", n);
    }
    for (std::uint32_t n = 0; n < 2; ++n)
    {
        // Stored with both "efsL" sources first: L0, L1, R0, R1. `fillVoiceSourceLayout` picks
        // them out in another order, so a change here needs one there.
        EnvelopeFollowerSources[n] = voiceSource("zef", "efsL", n);
        EnvelopeFollowerSources[2 + n] = voiceSource("zef", "efsR", n);
    }
    for (std::uint32_t n = 0; n < 16; ++n)
        MacroSources[n] = voiceSource("zmac", "mcro", n);
    egSources[0] = voiceSource("zneg", "aeg ");
    for (std::uint32_t n = 1; n < 5; ++n)
    {
        // n = 1 gives "eg2 " and n = 4 gives "eg5 ". These sources differ by code and all keep
        // index 0, while the group envelopes below share one code and differ by index.
        const char code[5] = {'e', 'g', static_cast<char>('1' + n), ' ', 0};
        egSources[n] = voiceSource("zneg", code);
    }
    for (std::uint32_t n = 0; n < 5; ++n)
        groupEGSources[n] = voiceSource("zgeg", "outp", n);
}

namespace
{
// The source-use layout a zone reads to know which of its LFOs, envelopes, followers and
// phasors its rows use; written once, before any zone can read it.
void fillVoiceSourceLayout(const MatrixEndpoints::Sources& s)
{
    static std::once_flag once;
    std::call_once(once,
                   [&s]
                   {
                       // The entries are filled from one running index: zone LFOs at 0 to 3, group
                       // LFOs at 4 to 7, group envelopes at 8 to 12, zone envelopes at 13 to 17,
                       // followers at 18 to 21 and phasors at 22 to 25. Whoever reads them by
                       // position depends on this order.
                       auto& entries = voiceSourceLayout().entries;
                       std::size_t i{0};
                       for (const auto& id : s.LFOSources)
                           entries[i++] = id;
                       for (const auto& id : s.GroupLFOSources)
                           entries[i++] = id;
                       for (const auto& id : s.groupEGSources)
                           entries[i++] = id;
                       for (const auto& id : s.egSources)
                           entries[i++] = id;
                       const auto& ef = s.EnvelopeFollowerSources;
                       // Turns the stored order L0, L1, R0, R1 into pairs, L0, R0, L1, R1, so that
                       // each follower's two sides are neighbours.
                       for (const auto& id : {ef[0], ef[2], ef[1], ef[3]})
                           entries[i++] = id;
                       for (const auto& id : s.PhasorSources)
                           entries[i++] = id;
                   });
}
} // namespace

const MatrixEndpoints::Sources& MatrixEndpoints::Sources::instance()
{
    static const Sources table;
    // Runs on every call, not just the first. A thread that finds the table already built may
    // arrive before the layout is filled; `call_once` makes it wait until the fill is done, so no
    // caller gets the table ahead of the layout.
    fillVoiceSourceLayout(table);
    return table;
}

const nxa::basic_blocks::mod_matrix::FixedMap<SourceIdentifier, MatrixEndpoints::SourceCode, 512>&
MatrixEndpoints::sourceCodes()
{
    static const auto codes = []
    {
        auto map = std::make_unique<
            nxa::basic_blocks::mod_matrix::FixedMap<SourceIdentifier, SourceCode, 512>>();
        // Asking for the instance here also fills the source layout. Should two sources share an
        // identifier, the later code would overwrite the earlier one. The 209 sources fit the
        // map's 512 places.
        forEachSourceCode(Sources::instance(), [&map](const SourceIdentifier& id, SourceCode c)
                          { map->insertOrFind(id) = c; });
        return map;
    }();
    return *codes;
}

// The first construction builds the shared identifier tables and the source table; later ones look
// them up. Each number passed is both the block's index and its row in the shared table, so it has
// to match the block's place in its array.
MatrixEndpoints::MatrixEndpoints()
    : lfo{LFOTarget(0), LFOTarget(1), LFOTarget(2), LFOTarget(3)}, eg{EGTarget(0), EGTarget(1),
                                                                      EGTarget(2), EGTarget(3),
                                                                      EGTarget(4)},
      processors{ProcessorTarget(0), ProcessorTarget(1), ProcessorTarget(2), ProcessorTarget(3)},
      sources(Sources::instance())
{
}

// ---- The block's plan ---------------------------------------------------------------------------

void MatrixEndpoints::planBlocks() noexcept
{
    // Everything written below derives from the masks in `lfo`, `eg` and `processors`, where bit i
    // stands for target i of that instance, and from the processors' consumers. The results are
    // copies, so this has to run again after a binding changes any of them.
    auto& d = driven;
    // The loops below only add bits, so without this a retrigger from an earlier binding would
    // stay set.
    d.lfoRetriggers = d.egRetriggers = d.egSettings = 0;
    for (std::size_t k = 0; k < d.lfo.size(); ++k)
        if ((d.lfo[k] >> LFOTarget::rtrg) & 1u)
            d.lfoRetriggers = static_cast<std::uint8_t>(d.lfoRetriggers | (1u << k));
    for (std::size_t e = 0; e < d.eg.size(); ++e)
    {
        const auto bit = static_cast<std::uint8_t>(1u << e);
        if ((d.eg[e] >> EGTarget::rtrg) & 1u)
            d.egRetriggers = static_cast<std::uint8_t>(d.egRetriggers | bit);
        // Asks whether anything besides the retrigger is driven. With `rtrg` at bit 9, a mask of
        // 0x200 sets the retrigger bit alone, 0x201 sets both and 0x001 sets the settings bit
        // alone.
        if (d.eg[e] & ~(1u << EGTarget::rtrg))
            d.egSettings = static_cast<std::uint8_t>(d.egSettings | bit);
    }
    std::size_t n{0};
    bool all{true};
    for (std::size_t s = 0; s < d.processors.size(); ++s)
        for (unsigned m = d.processors[s]; m != 0; m &= m - 1)
        {
            // Tested before writing, so a list that is exactly full still counts as complete; it
            // takes one more driven target to clear `all`. The break leaves the inner loop only,
            // but n stays at the capacity, so later slots stop here too.
            if (n == DrivenTargets::listCapacity)
            {
                all = false;
                break;
            }
            // Takes the lowest set bit, which the loop's `m &= m - 1` then clears: a mask of
            // 0b1010 lists target 1, then target 3.
            const auto i = static_cast<std::size_t>(std::countr_zero(m));
            // Slot in the high four bits, target in the low four: slot 2, target 4 becomes 36. The
            // largest, slot 3 and target 10, is 58 and fits the byte.
            d.listedProcessorTargets[n] = static_cast<std::uint8_t>(s * 16 + i);
            d.listedProcessorConsumers[n] = processors[s].consumers[i];
            ++n;
        }
    // No driven targets gives 0, a complete but empty list. `notListed` means that the entries
    // written so far are just the first part, so a reader must go by the masks instead.
    d.processorTargetsListed = all ? static_cast<std::uint8_t>(n) : DrivenTargets::notListed;
}
} // namespace klvn::voice::modulation
