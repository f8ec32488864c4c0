/*
 * Turns opcodes into a region's settings and modulation connections, and answers the small
 * run-time queries on them. parseOpcode looks an opcode up in the opcode table by pattern hash
 * and, failing that, hands it to an envelope or LFO parser chosen by the start of its name. Those
 * parsers and processGenericCc meet in the connections vector, which is searched linearly and may
 * reallocate on an append, so pointers and references into it are short-lived. The const queries
 * read what loading stored, except getPhase, which can also advance a process-wide generator.
 */
#include "tamsel/region/Region.h"

#include "tamsel/region/RegionOpcodes.h"
#include "tamsel/region/RegionReading.h"

#include <algorithm>

namespace sfz
{
std::atomic<std::uint32_t> Region::randomPhaseState{0};

namespace region_impl
{
template <typename Description>
bool extendList(std::vector<Description>& list, unsigned number, std::size_t initialRoom,
                unsigned limit)
{
    // Refused before the list is touched, so a bad number leaves the size as it was: with a limit
    // of 64, both 0 and 65 return false.
    if (number == 0 || number > limit)
        return false;
    if (list.capacity() == 0)
        list.reserve(initialRoom);
    // Numbers count from 1: number 3 on an empty list gives three entries, the first two at their
    // defaults. Growth may move the entries, so references taken earlier do not survive it.
    if (list.size() < number)
        list.resize(number);
    return true;
}

/// Controllers whose value belongs to the note: velocities, note number and gate, the random
/// and alternating values and the key steps.
bool isPerVoiceController(int cc)
{
    return (cc >= 131 && cc <= 137) || cc == 140 || cc == 141;
}

/// The key moved by `offset`, within 0..127 (summed in 64 bits: any offset is safe).
std::uint8_t shiftKey(int key, int offset)
{
    // Key 120 moved by 12 sums to 132 and is stored as 127; key 5 moved by -12 is stored as 0.
    const std::int64_t sum = std::int64_t{key} + offset;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(sum, 0, 127));
}
} // namespace region_impl

bool extendIfNecessary(std::vector<FilterDescription>& filters, unsigned number)
{
    return region_impl::extendList(filters, number, 2, maxFiltersPerRegion);
}

bool extendIfNecessary(std::vector<EQDescription>& equalizers, unsigned number)
{
    return region_impl::extendList(equalizers, number, 3, maxEqualizersPerRegion);
}

Region::Region(int regionNumber, std::string_view defaultPath_)
    : id(regionNumber), defaultPath(defaultPath_)
{
    gainToEffect.reserve(5);
    // Bus 0 starts at full gain; getGainToEffectBus answers 0 for a bus past the end of this
    // vector.
    gainToEffect.push_back(1.0f);
    amplitudeEG.release = 0.001f;
}

bool Region::parseOpcode(const Opcode& rawOpcode, bool cleanUp)
{
    // Keeps the renamed copy alive for the whole call, since the reference below may refer to it.
    std::optional<Opcode> cleaned;
    if (cleanUp)
        cleaned = rawOpcode.withCanonicalName(HeaderScope::Region);
    const Opcode& opcode = cleaned ? *cleaned : rawOpcode;

    // A table row settles the opcode: its result is returned even when false, and the family
    // parsers are not tried.
    if (const RegionOpcodeRow* row = findRegionOpcodeRow(opcode.patternHash))
        return row->apply(*this, opcode, *row);

    // The envelope and LFO families, by the start of the name.
    const std::string_view name = opcode.name;
    if (name.size() > 5 && name.starts_with("ampeg_") && parseEGOpcode(opcode, amplitudeEG))
        return true;
    if (name.size() > 7 && name.starts_with("pitcheg_") && parseOptionalEGOpcode(opcode, pitchEG))
    {
        // Reached only once the opcode was accepted, so a refused one adds no connection here. If
        // a depth opcode has already made the connection, it is found again and keeps its depth;
        // otherwise it starts at depth 0.
        getOrCreateConnection(ModKey(ModId::PitchEG, id), ModKey(ModId::Pitch, id));
        return true;
    }
    if (name.size() > 5 && name.starts_with("fileg_") && parseOptionalEGOpcode(opcode, filterEG))
    {
        getOrCreateConnection(ModKey(ModId::FilEG, id), ModKey(ModId::FilCutoff, id, 0));
        return true;
    }
    if (name.size() > 6 && name.starts_with("amplfo_") &&
        parseOptionalLFOOpcode(opcode, amplitudeLFO))
    {
        getOrCreateConnection(ModKey(ModId::AmpLFO, id), ModKey(ModId::Volume, id));
        return true;
    }
    if (name.size() > 8 && name.starts_with("pitchlfo_") &&
        parseOptionalLFOOpcode(opcode, pitchLFO))
    {
        getOrCreateConnection(ModKey(ModId::PitchLFO, id), ModKey(ModId::Pitch, id));
        return true;
    }
    if (name.size() > 6 && name.starts_with("fillfo_") && parseOptionalLFOOpcode(opcode, filterLFO))
    {
        getOrCreateConnection(ModKey(ModId::FilLFO, id), ModKey(ModId::FilCutoff, id, 0));
        return true;
    }
    // Numbered families are matched on the pattern, where & stands for a number, so lfo1_freq and
    // lfo12_freq both start with lfo&_.
    const std::string pattern = namePattern(name);
    if (pattern.size() > 4 && pattern.starts_with("lfo&_") && parseNumberedLFOOpcode(opcode))
        return true;
    if (pattern.size() >= 4 && pattern.starts_with("eg&_"))
        return parseFlexEGOpcode(opcode);
    return false;
}

Region::Connection& Region::getOrCreateConnection(const ModKey& source, const ModKey& target)
{
    for (auto& connection : connections)
    {
        if (connection.source == source && connection.target == target)
            return connection;
    }
    Connection& connection = connections.emplace_back();
    connection.source = source;
    connection.target = target;
    return connection;
}

const Region::Connection* Region::findCCConnection(int cc, const ModKey& target) const
{
    // The source form is chosen from the controller number, as processGenericCc does when storing.
    // Curve, smoothing and step are ignored in the match because they are part of the source key
    // and change as further opcodes arrive.
    const bool perVoice = region_impl::isPerVoiceController(cc);
    for (const auto& connection : connections)
    {
        const ModKey& source = connection.source;
        const bool sourceMatches =
            perVoice ? source.id() == ModId::PerVoiceController && source.region() == id
                     : source.id() == ModId::Controller;
        if (sourceMatches && source.parameters().cc == cc && connection.target == target)
            return &connection;
    }
    return nullptr;
}

Region::Connection* Region::findCCConnection(int cc, const ModKey& target)
{
    return const_cast<Connection*>(std::as_const(*this).findCCConnection(cc, target));
}

std::optional<float> Region::ccModDepth(int cc, ModId target, std::uint8_t N, std::uint8_t X,
                                        std::uint8_t Y, std::uint8_t Z) const
{
    ModKey::Parameters parameters;
    parameters.N = N;
    parameters.X = X;
    parameters.Y = Y;
    parameters.Z = Z;
    // A connection of depth 0 yields 0 while a missing one yields nullopt, so the two can be told
    // apart.
    if (const auto* connection =
            findCCConnection(cc, ModKey::withParameters(target, id, parameters)))
        return connection->sourceDepth;
    return std::nullopt;
}

std::optional<ModKey::Parameters> Region::ccModParameters(int cc, ModId target, std::uint8_t N,
                                                          std::uint8_t X, std::uint8_t Y,
                                                          std::uint8_t Z) const
{
    ModKey::Parameters parameters;
    parameters.N = N;
    parameters.X = X;
    parameters.Y = Y;
    parameters.Z = Z;
    if (const auto* connection =
            findCCConnection(cc, ModKey::withParameters(target, id, parameters)))
        return connection->source.parameters();
    return std::nullopt;
}

bool Region::processGenericCc(const Opcode& opcode, const OpcodeValueSpec<float>& spec,
                              const ModKey& target)
{
    using namespace region_reading;
    switch (opcode.kind)
    {
    case OpcodeKind::OnCc:
    case OpcodeKind::CurveCc:
    case OpcodeKind::StepCc:
    case OpcodeKind::SmoothCc:
        break;
    default:
        return false;
    }
    const auto cc = controllerNumber(opcode);
    if (!cc)
        return false;
    // An undefined target means the opcode is accepted without effect.
    if (!target.isDefined())
        return true;

    Connection* connection = findCCConnection(*cc, target);
    if (connection == nullptr)
    {
        connection = &connections.emplace_back();
        connection->source = ModKey::createCC(static_cast<std::uint16_t>(*cc), 0, 0, 0.0f);
        connection->target = target;
    }
    // Starts from the stored parameters and changes one of them at most, so the _oncc, _curvecc,
    // _stepcc and _smoothcc opcodes of one controller can come in any order.
    ModKey::Parameters parameters = connection->source.parameters();
    switch (opcode.kind)
    {
    case OpcodeKind::OnCc:
        connection->sourceDepth = opcode.read(spec);
        break;
    case OpcodeKind::CurveCc:
        parameters.curve = opcode.read(curveSpec);
        break;
    case OpcodeKind::StepCc:
        parameters.step = spec.normalizeInput(opcode.read(FloatSpec{0, 0, 0, keep}));
        break;
    default:
        parameters.smooth = opcode.read(U16Spec{0, 0, 100, AcceptAbove});
        break;
    }
    // Must give the same source form that findCCConnection looks for; otherwise the next opcode
    // for this controller would append a second connection.
    connection->source = region_impl::isPerVoiceController(*cc)
                             ? ModKey::withParameters(ModId::PerVoiceController, id, parameters)
                             : ModKey::withParameters(ModId::Controller, -1, parameters);
    return true;
}

float Region::getBaseGain() const noexcept
{
    return global_amplitude * amplitude * master_amplitude * group_amplitude;
}

float Region::getBendInCents(float bend) const noexcept
{
    // bend_down is the signed change at full downward bend. With the defaults 200 and -200, a bend
    // of 0.5 gives 100 cents and -0.5 gives -(-0.5 * -200) = -100.
    return bend > 0.0f ? bend * bend_up : -(bend * bend_down);
}

float Region::getPhase() const noexcept
{
    if (oscillator_phase >= 0.0f)
        return oscillator_phase;
    // A failed exchange reloads state, and next is computed again from it, so concurrent callers
    // each take their own step. From state 0 the next is 1013904223, a phase of about 0.236;
    // results lie between about 0.0001 and 0.9999.
    std::uint32_t state = randomPhaseState.load(std::memory_order_relaxed);
    std::uint32_t next;
    do
        next = state * 1664525u + 1013904223u;
    while (!randomPhaseState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return static_cast<float>(next) * 2.3278407e-10f + 0.0001f;
}

float Region::getGainToEffectBus(unsigned bus) const noexcept
{
    return bus < gainToEffect.size() ? gainToEffect[bus] : 0.0f;
}

void Region::offsetAllKeys(int offset) noexcept
{
    using region_impl::shiftKey;
    // The full range is left alone: shifted by 12 it would become 12..127 and shut out the lowest
    // keys. The crossfade ranges below are likewise skipped while at their defaults.
    if (!(key_range.low == 0 && key_range.high == 127))
        key_range = {shiftKey(key_range.low, offset), shiftKey(key_range.high, offset)};
    pitch_keycenter = shiftKey(pitch_keycenter, offset);
    for (auto* key : {&sw_up, &sw_last, &sw_down, &sw_previous})
    {
        if (*key)
            *key = shiftKey(**key, offset);
    }
    if (!(xfin_key_range.low == 0 && xfin_key_range.high == 0))
        xfin_key_range = {shiftKey(xfin_key_range.low, offset),
                          shiftKey(xfin_key_range.high, offset)};
    if (!(xfout_key_range.low == 127 && xfout_key_range.high == 127))
        xfout_key_range = {shiftKey(xfout_key_range.low, offset),
                           shiftKey(xfout_key_range.high, offset)};
}
} // namespace sfz
