// The region's envelope and LFO opcodes: the classic envelopes (ampeg_, pitcheg_, fileg_), the
// flexible envelopes (eg&_), the fixed-purpose LFOs (amplfo_, pitchlfo_, fillfo_) and the
// numbered LFOs (lfo&_), with the connections through which they modulate.
#include "tamsel/region/Region.h"

#include "tamsel/region/RegionReading.h"
#include "tamsel/utility/Debug.h"

#include <array>

// Assertions of the region's opcode readers name the region's source.
#define TAMSEL_REGION_ASSERT(expression)                                                           \
    do                                                                                             \
    {                                                                                              \
        if (!(expression))                                                                         \
            ::sfz::debug::assertFailed(#expression, "Region", __LINE__);                           \
    } while (false)

namespace sfz
{
namespace modulator_impl
{
using namespace region_reading;

// Continues the hash from that of the prefix, so the suffix attack under ampeg_ gives the hash of
// ampeg_attack, ready to compare with an opcode's patternHash. Being constexpr, it can serve as a
// case label.
template <std::uint64_t Prefix> constexpr std::uint64_t suffixHash(std::string_view suffix)
{
    return hashText(suffix, Prefix);
}

enum class EGKind
{
    // The amplitude envelope has no depth opcodes; the other two modulate a target through a
    // connection.
    Amplitude,
    Pitch,
    Filter
};

/// The stage, velocity and controller opcodes that all three classic envelopes share, and the
/// depth opcodes of the pitch and filter envelopes.
template <std::uint64_t Prefix>
bool parseClassicEG(Region& region, const Opcode& opcode, EGDescription& eg, EGKind kind)
{
    // Works in two steps: the first switch handles what all three envelopes share, and a name it
    // does not match goes on to the depth opcodes. Plain times start at 0, whereas velocity and
    // controller amounts may be negative, since they lengthen or shorten a stage.
    constexpr FloatSpec time{0, 0, 100, keep};
    constexpr FloatSpec level{0, 0, 100, keep | Percent};
    constexpr FloatSpec velocityTime{0, -100, 100, keep};
    constexpr FloatSpec velocityLevel{0, -100, 100, keep | Percent};
    constexpr FloatSpec depthSpec{0, -12000, 12000, keep};

    // Looks up the map entry for the opcode's controller, or gives null when the controller number
    // is refused. The map is then untouched and the opcode returns false.
    auto ccEntry = [&](CCMap<ModifierCurvePair>& map) -> ModifierCurvePair*
    {
        const auto cc = controllerNumber(opcode);
        return cc ? &map[*cc] : nullptr;
    };
    auto modifier = [&](CCMap<ModifierCurvePair>& map, const FloatSpec& spec)
    {
        auto* entry = ccEntry(map);
        if (entry)
            entry->modifier = opcode.read(spec);
        return entry != nullptr;
    };
    // Writes the other half of the entry that modifier fills, so attack_oncc20 and
    // attack_curvecc20 may come in either order without overwriting each other.
    auto curve = [&](CCMap<ModifierCurvePair>& map)
    {
        auto* entry = ccEntry(map);
        if (entry)
            entry->curve = opcode.read(curveSpec);
        return entry != nullptr;
    };

    switch (opcode.patternHash)
    {
    case suffixHash<Prefix>("attack"):
        eg.attack = opcode.read(time);
        return true;
    case suffixHash<Prefix>("decay"):
        eg.decay = opcode.read(time);
        return true;
    case suffixHash<Prefix>("delay"):
        eg.delay = opcode.read(time);
        return true;
    case suffixHash<Prefix>("hold"):
        eg.hold = opcode.read(time);
        return true;
    case suffixHash<Prefix>("release"):
        // Release is the one stage here with a default other than 0, the same 0.001 s that the
        // Region constructor gives the amplitude envelope.
        eg.release = opcode.read(FloatSpec{0.001f, 0, 100, keep});
        return true;
    case suffixHash<Prefix>("start"):
        eg.start = opcode.read(level);
        return true;
    case suffixHash<Prefix>("sustain"):
        eg.sustain = opcode.read(level);
        return true;
    case suffixHash<Prefix>("veltoattack"):
        eg.vel2attack = opcode.read(velocityTime);
        return true;
    case suffixHash<Prefix>("veltodecay"):
        eg.vel2decay = opcode.read(velocityTime);
        return true;
    case suffixHash<Prefix>("veltodelay"):
        eg.vel2delay = opcode.read(velocityTime);
        return true;
    case suffixHash<Prefix>("veltohold"):
        eg.vel2hold = opcode.read(velocityTime);
        return true;
    case suffixHash<Prefix>("veltorelease"):
        eg.vel2release = opcode.read(velocityTime);
        return true;
    case suffixHash<Prefix>("veltosustain"):
        eg.vel2sustain = opcode.read(velocityLevel);
        return true;
    case suffixHash<Prefix>("attack_oncc&"):
        return modifier(eg.ccAttack, velocityTime);
    case suffixHash<Prefix>("decay_oncc&"):
        return modifier(eg.ccDecay, velocityTime);
    case suffixHash<Prefix>("delay_oncc&"):
        return modifier(eg.ccDelay, velocityTime);
    case suffixHash<Prefix>("hold_oncc&"):
        return modifier(eg.ccHold, velocityTime);
    case suffixHash<Prefix>("release_oncc&"):
        return modifier(eg.ccRelease, velocityTime);
    case suffixHash<Prefix>("start_oncc&"):
        return modifier(eg.ccStart, velocityLevel);
    case suffixHash<Prefix>("sustain_oncc&"):
        return modifier(eg.ccSustain, velocityLevel);
    case suffixHash<Prefix>("attack_curvecc&"):
        return curve(eg.ccAttack);
    case suffixHash<Prefix>("decay_curvecc&"):
        return curve(eg.ccDecay);
    case suffixHash<Prefix>("delay_curvecc&"):
        return curve(eg.ccDelay);
    case suffixHash<Prefix>("hold_curvecc&"):
        return curve(eg.ccHold);
    case suffixHash<Prefix>("release_curvecc&"):
        return curve(eg.ccRelease);
    case suffixHash<Prefix>("start_curvecc&"):
        return curve(eg.ccStart);
    case suffixHash<Prefix>("sustain_curvecc&"):
        return curve(eg.ccSustain);
    case suffixHash<Prefix>("dynamic"):
        // A value that is no boolean counts as false and so also clears an earlier true.
        eg.dynamic = readBoolean(opcode.value).value_or(false);
        return true;
    default:
        break;
    }

    // For the amplitude envelope the shared opcodes are the whole family, so a name such as
    // ampeg_depth is refused here.
    if (kind == EGKind::Amplitude)
        return false;
    const int id = region.id;
    // Three keys describe the modulation: the envelope as source, pitch or the first filter's
    // cutoff as target, and a depth key that is itself a target, through which controllers change
    // the strength of the first connection.
    const ModKey source =
        kind == EGKind::Pitch ? ModKey(ModId::PitchEG, id) : ModKey(ModId::FilEG, id);
    const ModKey target =
        kind == EGKind::Pitch ? ModKey(ModId::Pitch, id) : ModKey(ModId::FilCutoff, id, 0);
    const ModKey depthKey =
        kind == EGKind::Pitch ? ModKey(ModId::PitchEGDepth, id) : ModKey(ModId::FilEGDepth, id);
    switch (opcode.patternHash)
    {
    case suffixHash<Prefix>("depth"):
        // The depth is kept on the connection, not in the envelope description. parseOpcode asks
        // for the same pair of keys afterwards and finds this entry.
        region.getOrCreateConnection(source, target).sourceDepth = opcode.read(depthSpec);
        return true;
    case suffixHash<Prefix>("veltodepth"):
        region.getOrCreateConnection(source, target).velToDepth = opcode.read(depthSpec);
        return true;
    // The four forms share one path because processGenericCc tells them apart by opcode kind. For
    // example, fileg_depth_oncc1=1200 leaves two connections: the filter envelope to cutoff, with
    // the depth key as its sourceDepthMod, and controller 1 to that depth key with depth 1200.
    case suffixHash<Prefix>("depth_oncc&"):
    case suffixHash<Prefix>("depth_curvecc&"):
    case suffixHash<Prefix>("depth_stepcc&"):
    case suffixHash<Prefix>("depth_smoothcc&"):
        // A refused controller number leaves the envelope's connections as they were.
        if (!controllerNumber(opcode))
            return false;
        // The reference is used and dropped within this statement, because processGenericCc may
        // append to the connections and move them.
        region.getOrCreateConnection(source, target).sourceDepthMod = depthKey;
        return region.processGenericCc(opcode, depthSpec, depthKey);
    default:
        return false;
    }
}

/// Which numbered list a modulation target's second number addresses.
enum class TargetIndex
{
    None,
    Filter,
    Equalizer,
    LFO
};

// One modulation target. The suffix is what follows the family prefix, with & in place of a
// number, and index tells which list that number addresses.
struct TargetRow
{
    std::string_view suffix;
    ModId kind;
    FloatSpec spec;
    TargetIndex index;
};

/// The targets of flexible envelopes and numbered LFOs, with the specs of their depths (the
/// LFO-frequency target belongs to flexible envelopes only).
constexpr std::array<TargetRow, 13> targetRows{{
    {"amplitude", ModId::Amplitude, {0, 0, 10000, keep | Percent}, TargetIndex::None},
    {"pan", ModId::Pan, {0, -200, 200, keep | Percent}, TargetIndex::None},
    {"width", ModId::Width, {0, -200, 200, keep | Percent}, TargetIndex::None},
    {"position", ModId::Position, {0, -200, 200, keep | Percent}, TargetIndex::None},
    {"pitch", ModId::Pitch, {0, -12000, 12000, keep}, TargetIndex::None},
    {"volume", ModId::Volume, {0, -144, 48, keep}, TargetIndex::None},
    {"fil&gain", ModId::FilGain, {0, -96, 96, keep}, TargetIndex::Filter},
    {"cutoff&", ModId::FilCutoff, {0, -12000, 12000, keep}, TargetIndex::Filter},
    {"resonance&", ModId::FilResonance, {0, 0, 96, keep}, TargetIndex::Filter},
    {"eq&gain", ModId::EqGain, {0, -96, 96, keep}, TargetIndex::Equalizer},
    {"eq&freq", ModId::EqFrequency, {0, -20000, 20000, keep}, TargetIndex::Equalizer},
    {"eq&bw", ModId::EqBandwidth, {0, -4, 4, keep}, TargetIndex::Equalizer},
    {"freq_lfo&", ModId::LFOFrequency, {0, -100, 100, keep}, TargetIndex::LFO},
}};

// The empty form must stay first: parseTargetOpcode takes form 0 as the plain depth and the others
// as controller modulations of that depth.
constexpr std::array<std::string_view, 5> targetForms{"", "_oncc&", "_curvecc&", "_stepcc&",
                                                      "_smoothcc&"};

/// Pattern hashes of every target row in every form under one family prefix.
template <std::uint64_t Prefix> constexpr auto makeTargetHashes()
{
    // Each hash is chained from prefix to suffix to form: eg&_, cutoff& and _oncc& give the hash
    // of eg&_cutoff&_oncc&. With 13 rows and 5 forms the table holds 65 hashes.
    std::array<std::array<std::uint64_t, targetForms.size()>, targetRows.size()> hashes{};
    for (std::size_t row = 0; row < targetRows.size(); ++row)
    {
        for (std::size_t form = 0; form < targetForms.size(); ++form)
            hashes[row][form] =
                hashText(targetForms[form], hashText(targetRows[row].suffix, Prefix));
    }
    return hashes;
}

/// A target opcode of a flexible envelope or a numbered LFO: the depth of the connection from
/// `source`, or a controller modulation of that depth. Nothing when the name is no target
/// opcode of the family.
template <std::uint64_t Prefix>
std::optional<bool> parseTargetOpcode(Region& region, const Opcode& opcode, const ModKey& source,
                                      bool withLFOFrequency)
{
    // Built at compile time, once for each prefix, so that a lookup only compares integers.
    static constexpr auto hashes = makeTargetHashes<Prefix>();
    // Leaving out the LFO-frequency target means dropping the last row, so that row must remain at
    // the end of targetRows.
    const std::size_t rowCount = withLFOFrequency ? targetRows.size() : targetRows.size() - 1;
    for (std::size_t row = 0; row < rowCount; ++row)
    {
        for (std::size_t form = 0; form < targetForms.size(); ++form)
        {
            if (hashes[row][form] != opcode.patternHash)
                continue;
            const TargetRow& target = targetRows[row];
            TAMSEL_REGION_ASSERT(target.index == TargetIndex::None ||
                                 opcode.parameters.size() >= 2);
            // The first number in the name belongs to the envelope or LFO, the second to the
            // target: eg2_cutoff1 is envelope 2 acting on filter 1, whose key index is 0. Rows
            // without an index do not use this value; in eg1_pitch_oncc20 the second number is the
            // controller.
            const unsigned number = secondNumber(opcode);
            ModKey targetKey;
            switch (target.index)
            {
            case TargetIndex::None:
                targetKey = ModKey(target.kind, region.id, 0);
                break;
            case TargetIndex::Filter:
                // Naming a filter makes it exist, with defaults for it and for any gap before it.
                // The list stays grown even if the controller number is refused further down. The
                // limit of 64 also keeps number - 1 within the 8 bits of the key index.
                if (!extendIfNecessary(region.filters, number))
                    return false;
                targetKey = ModKey(target.kind, region.id, static_cast<std::uint8_t>(number - 1));
                break;
            case TargetIndex::Equalizer:
                // Works as for filters: eq3_gain on a region without bands creates three, and the
                // key gets index 2.
                if (!extendIfNecessary(region.equalizers, number))
                    return false;
                targetKey = ModKey(target.kind, region.id, static_cast<std::uint8_t>(number - 1));
                break;
            case TargetIndex::LFO:
                if (number == 0 || number - 1 > region.lfos.size())
                    return false;
                targetKey = ModKey(target.kind, region.id, static_cast<std::uint8_t>(number - 1));
                break;
            }
            if (form == 0)
            {
                // Repeating the opcode finds the same pair of keys, so the later depth replaces
                // the earlier one and no second connection is added.
                region.getOrCreateConnection(source, targetKey).sourceDepth =
                    opcode.read(target.spec);
                return true;
            }
            // A refused controller number leaves the connections as they were.
            if (!controllerNumber(opcode))
                return false;
            // processGenericCc accepts an undefined target without doing anything, so the
            // assertion is what reveals a source and target pair that has no depth key.
            const ModKey depthKey = ModKey::getSourceDepthKey(source, targetKey);
            TAMSEL_REGION_ASSERT(depthKey.isDefined() && "depth");
            // Ties the main connection to the depth key first; the controller's own connection,
            // made next, ends at that key. If the main connection is new, its own depth is 0 and
            // the modulation comes from the controller alone.
            region.getOrCreateConnection(source, targetKey).sourceDepthMod = depthKey;
            return region.processGenericCc(opcode, target.spec, depthKey);
        }
    }
    // An empty result means the name is no target opcode, while false means it was recognised but
    // refused. Both callers turn the empty result into false.
    return std::nullopt;
}

/// The keys and specs of one fixed-purpose LFO family.
struct LFOFamily
{
    // The source and target form the main connection. The depth and frequency keys are targets for
    // controllers and aftertouch, and the depth of those connections is read under depthModSpec,
    // whose range is wider than that of the plain depth.
    ModKey source;
    ModKey target;
    ModKey depthKey;
    ModKey freqKey;
    FloatSpec depthSpec;
    FloatSpec depthModSpec;
};

template <std::uint64_t Prefix>
bool parseFixedLFO(Region& region, const Opcode& opcode, LFODescription& lfo,
                   const LFOFamily& family)
{
    constexpr FloatSpec freqModSpec{0, -100, 100, keep};
    // Set for every opcode, before it is known to be accepted. This does no harm on refusal: an
    // LFO created for the opcode is discarded by parseOptionalLFOOpcode, and an existing one
    // already holds this key.
    lfo.freqKey = family.freqKey;
    switch (opcode.patternHash)
    {
    case suffixHash<Prefix>("freq"):
        lfo.freq = opcode.read(FloatSpec{0, 0, 100, keep});
        return true;
    case suffixHash<Prefix>("delay"):
        lfo.delay = opcode.read(FloatSpec{0, 0, 30, keep});
        return true;
    case suffixHash<Prefix>("fade"):
        lfo.fade = opcode.read(FloatSpec{0, 0, 30, keep});
        return true;
    case suffixHash<Prefix>("wave"):
        // front() relies on the constructor of LFODescription, which creates one sub-oscillator. A
        // value that is unreadable or outside 0..12 selects wave 0.
        lfo.sub.front().wave = readIntInRange(I32Spec{0, 0, 12}, opcode.value).value_or(0);
        return true;
    case suffixHash<Prefix>("depth"):
        region.getOrCreateConnection(family.source, family.target).sourceDepth =
            opcode.read(family.depthSpec);
        return true;
    case suffixHash<Prefix>("depth_oncc&"):
    case suffixHash<Prefix>("depth_curvecc&"):
    case suffixHash<Prefix>("depth_stepcc&"):
    case suffixHash<Prefix>("depth_smoothcc&"):
        // Checked ahead of the connection below, which would otherwise be created, or given a
        // depth key, for an opcode that is then refused.
        if (!controllerNumber(opcode))
            return false;
        region.getOrCreateConnection(family.source, family.target).sourceDepthMod = family.depthKey;
        return region.processGenericCc(opcode, family.depthModSpec, family.depthKey);
    case suffixHash<Prefix>("depthchanaft"):
    case suffixHash<Prefix>("depthpolyaft"):
    {
        // Aftertouch acts on the depth, not on the target: the main connection gets the depth key,
        // and a second connection leads from aftertouch to that key. The two calls are separate
        // statements because the second may append and invalidate the first reference.
        region.getOrCreateConnection(family.source, family.target).sourceDepthMod = family.depthKey;
        // Channel aftertouch belongs to no region and so uses -1, while polyphonic aftertouch is
        // keyed by this region.
        const ModKey aftertouch = opcode.patternHash == suffixHash<Prefix>("depthchanaft")
                                      ? ModKey(ModId::ChannelAftertouch, -1)
                                      : ModKey(ModId::PolyAftertouch, region.id);
        region.getOrCreateConnection(aftertouch, family.depthKey).sourceDepth =
            opcode.read(family.depthModSpec);
        return true;
    }
    case suffixHash<Prefix>("freq_oncc&"):
    case suffixHash<Prefix>("freq_curvecc&"):
    case suffixHash<Prefix>("freq_stepcc&"):
    case suffixHash<Prefix>("freq_smoothcc&"):
        // Needs no controller check of its own, since processGenericCc refuses a bad number before
        // it touches the connections. The frequency key is the direct target, with no depth key in
        // between.
        return region.processGenericCc(opcode, freqModSpec, family.freqKey);
    case suffixHash<Prefix>("freqchanaft"):
    case suffixHash<Prefix>("freqpolyaft"):
    {
        const ModKey aftertouch = opcode.patternHash == suffixHash<Prefix>("freqchanaft")
                                      ? ModKey(ModId::ChannelAftertouch, -1)
                                      : ModKey(ModId::PolyAftertouch, region.id);
        // As with the controller forms, aftertouch is connected straight to the frequency key,
        // with its amount as the connection's depth.
        region.getOrCreateConnection(aftertouch, family.freqKey).sourceDepth =
            opcode.read(freqModSpec);
        return true;
    }
    default:
        return false;
    }
}

/// Point `number` of a flexible envelope, made to exist first; none beyond the point limit.
FlexEGPoint* flexPoint(FlexEGDescription& eg, unsigned number)
{
    // Points count from 0, unlike envelopes, filters and LFOs, so valid numbers are 0..127 and
    // point 0 is not refused.
    if (number >= maxFlexEGPoints)
        return nullptr;
    if (eg.points.capacity() == 0)
        eg.points.reserve(8);
    // Point 3 on an empty envelope makes four points, 0 to 3, those before it at time 0 and level
    // 0 until their own opcodes arrive.
    if (eg.points.size() <= number)
        eg.points.resize(number + 1);
    // The pointer holds until the points grow again, so callers use it at once and do not keep it.
    return &eg.points[number];
}

/// Sub-oscillator `number` (1..8) of an LFO, made to exist first.
LFODescription::Sub* lfoSub(LFODescription& lfo, unsigned number)
{
    if (number < 1 || number > 8)
        return nullptr;
    if (lfo.sub.capacity() == 0)
        lfo.sub.reserve(2);
    // Fills any gap with defaults: asking for sub-oscillator 3 when one exists adds numbers 2 and
    // 3 with wave 0, offset 0, ratio 1 and scale 1.
    if (lfo.sub.size() < number)
        lfo.sub.resize(number);
    return &lfo.sub[number - 1];
}
} // namespace modulator_impl

// Picks the instantiation whose prefix hash matches the start of the name. The prefix alone
// decides which connections are touched, so eg must be the envelope belonging to that prefix, as
// parseOpcode ensures.
bool Region::parseEGOpcode(const Opcode& opcode, EGDescription& eg)
{
    using namespace modulator_impl;
    const std::string_view name = opcode.name;
    if (name.starts_with("ampeg_"))
        return parseClassicEG<hashText("ampeg_")>(*this, opcode, eg, EGKind::Amplitude);
    if (name.starts_with("pitcheg_"))
        return parseClassicEG<hashText("pitcheg_")>(*this, opcode, eg, EGKind::Pitch);
    if (name.starts_with("fileg_"))
        return parseClassicEG<hashText("fileg_")>(*this, opcode, eg, EGKind::Filter);
    return false;
}

bool Region::parseOptionalEGOpcode(const Opcode& opcode, std::optional<EGDescription>& eg)
{
    // Having a value is what marks the envelope as present, so one created just for this opcode is
    // removed again when the opcode is refused. An envelope that earlier opcodes set up is kept.
    const bool created = !eg.has_value();
    if (created)
        eg.emplace();
    if (parseEGOpcode(opcode, *eg))
        return true;
    if (created)
        eg.reset();
    return false;
}

bool Region::parseFlexEGOpcode(const Opcode& opcode)
{
    using namespace modulator_impl;
    // The envelope is created before the rest of the name is looked at, so eg3 with an unknown
    // ending still leaves three envelopes in the list.
    const unsigned number = familyNumber(opcode);
    if (number == 0 || number > maxFlexEGsPerRegion)
        return false;
    if (flexEGs.capacity() == 0)
        flexEGs.reserve(4);
    if (flexEGs.size() < number)
        flexEGs.resize(number);
    // Opcode names count envelopes from 1 and keys from 0, so eg1 has key index 0.
    const ModKey source(ModId::Envelope, id, static_cast<std::uint8_t>(number - 1));

    switch (opcode.patternHash)
    {
    case hashText("eg&_dynamic"):
        flexEGs[number - 1].dynamic = readBoolean(opcode.value).value_or(false);
        return true;
    case hashText("eg&_sustain"):
        flexEGs[number - 1].sustain = opcode.read(I32Spec{0, 0, 100, clampLowKeepHigh});
        return true;
    case hashText("eg&_ampeg"):
    {
        const bool ampeg = readBoolean(opcode.value).value_or(false);
        // An unchanged flag needs no new search, because flexAmpEG already reflects it.
        if (ampeg == flexEGs[number - 1].ampeg)
            return true;
        flexEGs[number - 1].ampeg = ampeg;
        // Searches afresh so that flexAmpEG names the first flagged envelope, or none. With eg1
        // and eg2 both flagged it is 0; clearing eg1 moves it to 1, and clearing eg2 as well
        // leaves it empty.
        flexAmpEG.reset();
        for (std::size_t i = 0; i < flexEGs.size(); ++i)
        {
            if (flexEGs[i].ampeg)
            {
                flexAmpEG = static_cast<std::uint8_t>(i);
                break;
            }
        }
        return true;
    }
    case hashText("eg&_time&"):
    case hashText("eg&_level&"):
    case hashText("eg&_shape&"):
    case hashText("eg&_time&_oncc&"):
    case hashText("eg&_level&_oncc&"):
    {
        TAMSEL_REGION_ASSERT(opcode.parameters.size() >= 2);
        // These forms all address a point, so it is created once here and the inner switch then
        // picks the field. The point remains even if a controller number is refused afterwards.
        FlexEGPoint* point = flexPoint(flexEGs[number - 1], secondNumber(opcode));
        if (point == nullptr)
            return false;
        switch (opcode.patternHash)
        {
        case hashText("eg&_time&"):
            point->time = opcode.read(FloatSpec{0, 0, 100, keep});
            return true;
        case hashText("eg&_level&"):
            point->level = opcode.read(FloatSpec{0, -1, 1, clamp});
            return true;
        case hashText("eg&_shape&"):
            // Goes through setShape so that the stored shape and its curve change together.
            point->setShape(opcode.read(FloatSpec{0, -100, 100, keep}));
            return true;
        default:
            break;
        }
        // Only the two _oncc forms get this far. In eg1_time2_oncc30 the point is 2 and the
        // controller is 30.
        const auto cc = controllerNumber(opcode);
        if (!cc)
            return false;
        if (opcode.patternHash == hashText("eg&_time&_oncc&"))
            point->ccTime[*cc] = opcode.read(FloatSpec{0, -100, 100, keep});
        else
            point->ccLevel[*cc] = opcode.read(FloatSpec{0, -1, 1, clamp});
        return true;
    }
    default:
        break;
    }
    // What remains can only be a modulation target; flexible envelopes may also drive the
    // frequency of a numbered LFO, hence the true.
    return parseTargetOpcode<hashText("eg&_")>(*this, opcode, source, true).value_or(false);
}

bool Region::parseLFOOpcode(const Opcode& opcode, LFODescription& lfo)
{
    using namespace modulator_impl;
    const std::string_view name = opcode.name;
    if (name.starts_with("amplfo_"))
    {
        // The plain depth of this LFO is limited to 10 either way, while controllers and
        // aftertouch may add anything the volume range of -144..48 allows.
        const LFOFamily family{ModKey(ModId::AmpLFO, id),
                               ModKey(ModId::Volume, id),
                               ModKey(ModId::AmpLFODepth, id),
                               ModKey(ModId::AmpLFOFrequency, id),
                               {0, -10, 10, keep},
                               {0, -144, 48, keep}};
        return parseFixedLFO<hashText("amplfo_")>(*this, opcode, lfo, family);
    }
    if (name.starts_with("pitchlfo_"))
    {
        const LFOFamily family{
            ModKey(ModId::PitchLFO, id),      ModKey(ModId::Pitch, id),
            ModKey(ModId::PitchLFODepth, id), ModKey(ModId::PitchLFOFrequency, id),
            {0, -1200, 1200, keep},           {0, -12000, 12000, keep}};
        return parseFixedLFO<hashText("pitchlfo_")>(*this, opcode, lfo, family);
    }
    // The third family is taken for granted, as parseOpcode calls this function with one of three
    // prefixes. Any other name would match none of the fillfo_ hashes and return false.
    TAMSEL_REGION_ASSERT(name.starts_with("fillfo_"));
    const LFOFamily family{ModKey(ModId::FilLFO, id),      ModKey(ModId::FilCutoff, id, 0),
                           ModKey(ModId::FilLFODepth, id), ModKey(ModId::FilLFOFrequency, id),
                           {0, -1200, 1200, keep},         {0, -12000, 12000, keep}};
    return parseFixedLFO<hashText("fillfo_")>(*this, opcode, lfo, family);
}

bool Region::parseOptionalLFOOpcode(const Opcode& opcode, std::optional<LFODescription>& lfo)
{
    // Follows parseOptionalEGOpcode: an LFO made for a refused opcode is taken away again, and an
    // older one stays.
    const bool created = !lfo.has_value();
    if (created)
    {
        lfo.emplace();
        // Must come before the opcode is applied, so that a wave opcode can replace it. Numbered
        // LFOs start with wave 0 instead.
        lfo->sub.front().wave = 1;
    }
    if (parseLFOOpcode(opcode, *lfo))
        return true;
    if (created)
        lfo.reset();
    return false;
}

bool Region::parseNumberedLFOOpcode(const Opcode& opcode)
{
    using namespace modulator_impl;
    const unsigned number = familyNumber(opcode);
    // Also keeps the index below within the 8 bits that a key holds.
    if (number == 0 || number > maxLFOsPerRegion)
        return false;
    if (lfos.capacity() == 0)
        lfos.reserve(4);
    if (lfos.size() < number)
        lfos.resize(number);
    const auto index = static_cast<std::uint8_t>(number - 1);
    // Taken after the resize, which may move the list. It stays valid for the rest of the
    // function, as nothing called below grows lfos.
    LFODescription& lfo = lfos[number - 1];
    // Set on each opcode because LFOs that merely fill a gap have default keys: lfo3 as the first
    // opcode also creates 1 and 2, whose keys stay unset until an opcode names them.
    lfo.beatsKey = ModKey(ModId::LFOBeats, id, index);
    lfo.freqKey = ModKey(ModId::LFOFrequency, id, index);
    lfo.phaseKey = ModKey(ModId::LFOPhase, id, index);
    const ModKey source(ModId::LFO, id, index);

    // Serves delay and fade, which share the range 0..30. A refused controller number leaves the
    // map as it was.
    auto ccEntry = [&](CCMap<float>& map) -> bool
    {
        const auto cc = controllerNumber(opcode);
        if (cc)
            map[*cc] = opcode.read(FloatSpec{0, 0, 30, keep});
        return cc.has_value();
    };
    // Null for a sub-oscillator number outside 1..8, which makes the calling case refuse the
    // opcode: lfo1_wave9 returns false.
    auto sub = [&]() -> LFODescription::Sub*
    {
        TAMSEL_REGION_ASSERT(opcode.parameters.size() >= 2);
        return lfoSub(lfo, secondNumber(opcode));
    };

    switch (opcode.patternHash)
    {
    case hashText("lfo&_freq"):
        lfo.freq = opcode.read(FloatSpec{0, 0, 100, keep});
        return true;
    case hashText("lfo&_beats"):
        lfo.beats = opcode.read(FloatSpec{0, 0, 1000, keep});
        return true;
    case hashText("lfo&_phase"):
        lfo.phase0 = opcode.read(FloatSpec{0, 0, 1, keep | PhaseWrap});
        return true;
    case hashText("lfo&_delay"):
        lfo.delay = opcode.read(FloatSpec{0, 0, 30, keep});
        return true;
    case hashText("lfo&_fade"):
        lfo.fade = opcode.read(FloatSpec{0, 0, 30, keep});
        return true;
    case hashText("lfo&_count"):
        lfo.count = opcode.read(I32Spec{0, 0, 1000, clampLowKeepHigh});
        return true;
    case hashText("lfo&_delay_oncc&"):
        return ccEntry(lfo.delayCC);
    case hashText("lfo&_fade_oncc&"):
        return ccEntry(lfo.fadeCC);
        // The macro supplies the case labels for the controller forms, and the colon on the
        // following line closes the last one. The target keys must already be set at this point,
        // since processGenericCc would accept an undefined key without effect.
        TAMSEL_CC_FORMS("lfo&_freq")
            : return processGenericCc(opcode, {0, -100, 100, keep}, lfo.freqKey);
        TAMSEL_CC_FORMS("lfo&_beats")
            : return processGenericCc(opcode, {0, -1000, 1000, keep}, lfo.beatsKey);
        TAMSEL_CC_FORMS("lfo&_phase")
            : return processGenericCc(opcode, {0, 0, 1, keep}, lfo.phaseKey);
    case hashText("lfo&_wave&"):
        if (auto* s = sub())
        {
            s->wave = readIntInRange(I32Spec{0, 0, 12}, opcode.value).value_or(0);
            return true;
        }
        return false;
    case hashText("lfo&_offset&"):
        if (auto* s = sub())
        {
            s->offset = opcode.read(FloatSpec{0, -1, 1, keep});
            return true;
        }
        return false;
    case hashText("lfo&_ratio&"):
        if (auto* s = sub())
        {
            // The default of 1, here and for scale, matches that of a new sub-oscillator.
            s->ratio = opcode.read(FloatSpec{1, 0, 100, keep});
            return true;
        }
        return false;
    case hashText("lfo&_scale&"):
        if (auto* s = sub())
        {
            s->scale = opcode.read(FloatSpec{1, 0, 1, keep});
            return true;
        }
        return false;
    case hashText("lfo&_steps"):
        if (!lfo.seq)
            lfo.seq.emplace();
        // Sets the exact length: a shorter count cuts off steps already given, and a longer one
        // appends zeros. The value is limited to 0..128 first, so a negative one cannot turn into
        // a huge size in the cast. A count of 0 leaves a sequence that is present but empty.
        lfo.seq->resize(static_cast<std::size_t>(opcode.read(I32Spec{0, 0, 128, clamp})), 0.0f);
        return true;
    case hashText("lfo&_step&"):
    {
        TAMSEL_REGION_ASSERT(opcode.parameters.size() >= 2);
        const unsigned step = secondNumber(opcode);
        // Steps count from 1, and 128 is the same upper bound that the steps opcode has.
        if (step == 0 || step > 128)
            return false;
        if (!lfo.seq)
            lfo.seq.emplace();
        if (lfo.seq->capacity() == 0)
            lfo.seq->reserve(8);
        // A step beyond the current length extends the sequence: after lfo1_steps=4, lfo1_step6=50
        // makes six steps, the fifth 0 and the sixth 0.5. An earlier step only replaces its value.
        if (lfo.seq->size() < step)
            lfo.seq->resize(step, 0.0f);
        (*lfo.seq)[step - 1] = opcode.read(FloatSpec{0, -100, 100, keep | Percent});
        return true;
    }
    default:
        break;
    }
    // The false leaves out the LFO-frequency row, so a numbered LFO cannot drive another one's
    // frequency by this route. An unmatched name ends as false.
    return parseTargetOpcode<hashText("lfo&_")>(*this, opcode, source, false).value_or(false);
}
} // namespace sfz

#undef TAMSEL_REGION_ASSERT
