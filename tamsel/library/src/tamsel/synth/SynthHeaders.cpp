// The parser listener: error and warning lines, the dispatch of each header block, the tree of
// region sets, and the building of each region with the opcodes it inherits.
#include "tamsel/files/FilePool.h"
#include "tamsel/midi/Curve.h"
#include "tamsel/midi/MidiState.h"
#include "tamsel/synth/SynthImpl.h"
#include "tamsel/synth/SynthLog.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace sfz
{
namespace
{
// The flags decide how a value outside the bounds is treated. The keyswitch default may also be
// written as a note name.
constexpr OpcodeValueSpec<std::uint8_t> swDefaultSpec{60, 0, 127, AllowNoteName};
constexpr OpcodeValueSpec<std::int32_t> setPolyphonySpec{256, 0, 256, ClampLow | ClampHigh};
// The bounds span both the signed and the unsigned 32-bit numbers, so the value is read as 64-bit.
// The later cast to std::uint32_t folds the two together: -1 and 4294967295 name the same
// polyphony group.
constexpr OpcodeValueSpec<std::int64_t> polyphonyGroupSpec{0, -2147483647, 4294967295, 0};

/// Room for the releases that pedals hold back in a release region: one per key of its range,
/// at least 16.
constexpr int minDelayedReleases{16};

// Lines in a span count from 0, so one is added for the reader. A span without a file leaves the
// path empty and prints as "". lexically_relative works on the text of the paths alone and does
// not need the file to exist.
void writeParserMessage(logging::Level level, const char* kind,
                        const std::filesystem::path& baseDirectory, const TextSpan& span,
                        const std::string& message)
{
    std::filesystem::path file;
    if (span.start.file)
        file = span.start.file->lexically_relative(baseDirectory);
    // A path streams in double quotes, with quotes and backslashes escaped.
    synthLog(level) << kind << file << " at line " << span.start.line + 1 << ": " << message
                    << '\n';
}
} // namespace

void Synth::Impl::reportError(const TextSpan& span, const std::string& message)
{
    writeParserMessage(logging::Level::error, "Parse error in ", parser.baseDirectory(), span,
                       message);
}

void Synth::Impl::reportWarning(const TextSpan& span, const std::string& message)
{
    writeParserMessage(logging::Level::warning, "Parse warning in ", parser.baseDirectory(), span,
                       message);
}

// Regions inherit whatever the three opcode lists hold when their header arrives, so the order of
// blocks in the file matters. Each header replaces the list of its own level and empties the
// deeper ones. startRegionSet must run before the handler of that header, which writes to
// currentSet_.
void Synth::Impl::blockComplete(const std::string& header, const std::vector<Opcode>& opcodes)
{
    switch (hashText(header))
    {
    case hashText("global"):
        // A second global header replaces the first one's opcodes and does not add to them.
        // Masters and groups seen before it stop applying to the regions that follow.
        globalOpcodes.assign(opcodes, regionNames);
        startRegionSet(HeaderScope::Global);
        groupOpcodes.clear();
        masterOpcodes.clear();
        handleGlobalOpcodes(opcodes);
        break;
    case hashText("master"):
        masterOpcodes.assign(opcodes, regionNames);
        startRegionSet(HeaderScope::Master);
        // The earlier group belonged to the previous master. Without this, regions placed directly
        // under the new master would still inherit its opcodes.
        groupOpcodes.clear();
        handleMasterOpcodes(opcodes);
        ++numMasters;
        break;
    case hashText("group"):
        groupOpcodes.assign(opcodes, regionNames);
        startRegionSet(HeaderScope::Group);
        // The raw master opcodes are passed because the handler puts names into canonical form
        // itself, in the group scope.
        handleGroupOpcodes(opcodes, masterOpcodes.raw);
        ++numGroups;
        break;
    case hashText("region"):
        buildRegion(opcodes);
        break;
    case hashText("control"):
        // A control header without a default path leaves later regions with an empty one, not with
        // that of the control header before it.
        defaultPath.clear();
        handleControlOpcodes(opcodes);
        break;
    case hashText("effect"):
        // Each effect keeps its buffers and runs on every block.
        if (++numEffectHeaders > config::maxEffects)
            throw std::length_error("the instrument has more than " +
                                    std::to_string(config::maxEffects) + " <effect> headers");
        handleEffectOpcodes(opcodes);
        break;
    case hashText("curve"):
        resources.getCurves().addCurveFromHeader(opcodes);
        break;
    case hashText("sample"):
        handleSampleHeader(opcodes);
        break;
    default:
        synthLog(logging::Level::warning) << "Unknown header: " << header << '\n';
        break;
    }
}

// Hangs a new set below the nearest open set of a higher level and makes it current. This relies
// on HeaderScope values rising from Global through Master to Group. After global, master and
// group, another group climbs past its sibling to the master, a new master climbs to the global,
// and a new global finds no parent and starts a tree of its own.
void Synth::Impl::startRegionSet(HeaderScope level)
{
    // Each set keeps room for its voices: a file of nothing but headers would otherwise grow
    // past the machine. The load stops here, before the set is made.
    if (regionSets.size() >= config::maxRegionSets)
        throw std::length_error("the instrument has more than " +
                                std::to_string(config::maxRegionSets) +
                                " <global>, <master> and <group> headers");
    RegionSet* parent = currentSet_;
    while (parent != nullptr && parent->getLevel() >= level)
        parent = parent->getParent();
    auto set = std::make_unique<RegionSet>(parent, level);
    if (parent != nullptr)
        RegionSet::addSubset(*parent, set.get());
    // The raw pointer is taken before the move. It stays valid because moving the owner, or
    // growing regionSets, does not move the set itself.
    currentSet_ = set.get();
    regionSets.push_back(std::move(set));
}

// An octave counts as 12 keys: a noteOffset of -1 with an octaveOffset of 2 gives 23.
std::int64_t Synth::Impl::keyOffset() const noexcept
{
    // The offsets are taken as written, however large: 64-bit arithmetic cannot overflow here.
    return std::int64_t{noteOffset} + 12 * std::int64_t{octaveOffset};
}

// Uses the offsets as they stand at the call. Key 60 with an octaveOffset of 1 and no noteOffset
// is stored as 72. Each call replaces the previous key, so the last one read wins.
void Synth::Impl::setCurrentKeyswitch(int key) noexcept
{
    // The key is kept modulo 256.
    currentKeyswitch = static_cast<std::uint8_t>(keyOffset() + key);
    hasCurrentKeyswitch = true;
}

void Synth::Impl::setCurrentKeyswitchFrom(const Opcode& opcode)
{
    setCurrentKeyswitch(opcode.read(swDefaultSpec));
}

// Handles just the opcodes that act beyond a single region. The rest are passed over here because
// buildRegion applies them to each region from globalOpcodes.
void Synth::Impl::handleGlobalOpcodes(const std::vector<Opcode>& members)
{
    TAMSEL_SYNTH_ASSERT(currentSet_ != nullptr);
    for (const Opcode& rawMember : members)
    {
        const Opcode member = rawMember.withCanonicalName(HeaderScope::Global);
        switch (member.patternHash)
        {
        case hashText("sw_default"):
            setCurrentKeyswitchFrom(member);
            break;
        case hashText("polyphony"):
            RegionSet::setPolyphonyLimit(*currentSet_, member.read(setPolyphonySpec));
            break;
        default:
            break;
        }
    }
}

void Synth::Impl::handleMasterOpcodes(const std::vector<Opcode>& members)
{
    TAMSEL_SYNTH_ASSERT(currentSet_ != nullptr);
    for (const Opcode& rawMember : members)
    {
        const Opcode member = rawMember.withCanonicalName(HeaderScope::Master);
        switch (member.patternHash)
        {
        case hashText("sw_default"):
            setCurrentKeyswitchFrom(member);
            break;
        case hashText("polyphony"):
            RegionSet::setPolyphonyLimit(*currentSet_, member.read(setPolyphonySpec));
            break;
        default:
            break;
        }
    }
}

// Reads the master's opcodes again before the group's own, so that a number and a limit given at
// different levels can meet. With group=5 in the master and polyphony=3 in the group, polyphony
// group 5 gets a limit of 3. Where both levels give the same opcode, the group's value wins
// because it is read last.
void Synth::Impl::handleGroupOpcodes(const std::vector<Opcode>& members,
                                     const std::vector<Opcode>& masterMembers)
{
    TAMSEL_SYNTH_ASSERT(currentSet_ != nullptr);
    // Optional, so that an explicit group=0 can be told from no group opcode at all.
    std::optional<std::int64_t> groupNumber;
    std::optional<int> polyphony;
    const auto note = [&](const Opcode& rawMember)
    {
        const Opcode member = rawMember.withCanonicalName(HeaderScope::Group);
        switch (member.patternHash)
        {
        case hashText("sw_default"):
            setCurrentKeyswitchFrom(member);
            break;
        case hashText("polyphony"):
            polyphony = member.read(setPolyphonySpec);
            break;
        case hashText("group"):
            groupNumber = member.read(polyphonyGroupSpec);
            break;
        default:
            break;
        }
    };
    for (const Opcode& member : masterMembers)
        note(member);
    for (const Opcode& member : members)
        note(member);

    // With a group number the limit goes to that polyphony group in the voice manager, and the
    // region set gets none here. Without a number, the limit applies to the region set.
    if (groupNumber)
    {
        const auto number = static_cast<std::uint32_t>(*groupNumber);
        if (polyphony)
            voiceManager.setGroupPolyphony(number, *polyphony);
        else
            voiceManager.ensurePolyphonyGroup(number);
    }
    else if (polyphony)
    {
        RegionSet::setPolyphonyLimit(*currentSet_, *polyphony);
    }
}

// Builds one region in a fixed order: opcodes first, then the amplitude connection, the key shift,
// and last the registrations that read the finished values. The keyswitch lists keep raw pointers
// to the layer, which is heap-allocated and so stays in place when layers grows.
void Synth::Impl::buildRegion(const std::vector<Opcode>& regionOpcodes)
{
    // Regions take a few kilobytes each, sample-less ones too until the load ends: the load
    // stops at the bound, before the region is made.
    if (layers.size() >= config::maxRegions)
        throw std::length_error("the instrument has more than " +
                                std::to_string(config::maxRegions) + " regions");
    const int regionNumber = static_cast<int>(layers.size());
    auto& layer = *layers.emplace_back(
        std::make_unique<Layer>(regionNumber, defaultPath, resources.getMidiState()));
    Region& region = layer.getRegion();
    // Room for the envelope's connection and the three default controller ones that most
    // regions end with, so that they do not grow the list one by one.
    region.connections.reserve(4);

    // From the widest scope to the narrowest, so that an opcode of the region overrides the same
    // one of its group, which overrides the master's and the global's.
    applyOpcodes(region, globalOpcodes);
    applyOpcodes(region, masterOpcodes);
    applyOpcodes(region, groupOpcodes);
    for (const Opcode& opcode : regionOpcodes)
    {
        // A region's own opcodes are used once, so their canonical form goes into a reused scratch
        // opcode instead of a stored list.
        regionNames.canonicalize(opcode, canonicalScratch);
        applyOpcode(region, opcode, canonicalScratch);
    }

    // Can be chosen only after all opcodes are applied, since any level may set flexAmpEG.
    // Whichever envelope is picked drives the region's amplitude at full depth; a connection that
    // an opcode already made is reused.
    const ModKey source = region.flexAmpEG ? ModKey(ModId::Envelope, region.id, *region.flexAmpEG)
                                           : ModKey(ModId::AmpEG, region.id);
    region.getOrCreateConnection(source, ModKey(ModId::MasterAmplitude, region.id)).sourceDepth =
        1.0f;

    // Must follow the opcodes, which set the keys, and come before the lists below, which are
    // indexed by the keys as they stand after the shift.
    if (const auto offset = keyOffset(); offset != 0)
    {
        // Every shifted key is kept within 0..127, so any offset beyond a key's span shifts as
        // far as the largest one does.
        region.offsetAllKeys(static_cast<int>(std::clamp<std::int64_t>(offset, -256, 256)));
    }

    // sw_last takes precedence over a range. A range of 36 to 38, ends included, puts the layer in
    // three lists, so any of those keys can find it.
    if (region.sw_last)
    {
        lastKeyswitchLayers[*region.sw_last].push_back(&layer);
    }
    else if (region.keyswitchRangeGiven)
    {
        for (int key = region.keyswitchRange.low; key <= region.keyswitchRange.high; ++key)
            lastKeyswitchLayers[static_cast<std::size_t>(key)].push_back(&layer);
    }
    if (region.sw_up)
        upKeyswitchLayers[*region.sw_up].push_back(&layer);
    if (region.sw_down)
        downKeyswitchLayers[*region.sw_down].push_back(&layer);
    if (region.sw_previous)
        previousKeyswitchLayers.push_back(&layer);
    if (region.sw_default)
        setCurrentKeyswitch(*region.sw_default);

    // Same conversion as in handleGroupOpcodes, so equal numbers reach the same group. A region in
    // group 0, or one left at the default polyphony, merely makes sure that the group exists and
    // passes no limit of its own.
    const auto polyphonyGroup = static_cast<std::uint32_t>(region.group);
    if (region.group == 0 || region.polyphony == RegionSet::defaultPolyphony)
        voiceManager.ensurePolyphonyGroup(polyphonyGroup);
    else
        voiceManager.setGroupPolyphony(polyphonyGroup, region.polyphony);

    // No set is current when a region comes before every global, master and group header; it then
    // joins none.
    if (currentSet_ != nullptr)
    {
        region.parent = currentSet_;
        RegionSet::addRegion(*currentSet_, &region);
    }

    if (region.trigger == TriggerKind::Release)
    {
        // Counts both ends of the range: 0 to 127 makes 128 places, while a single key makes 1 and
        // is raised to 16.
        const int keys = region.key_range.high - region.key_range.low + 1;
        layer.reserveDelayedReleases(static_cast<std::size_t>(std::max(minDelayedReleases, keys)));
    }

    layer.initializeSwitches();
}

// Keeps raw and canonical the same length and in the same order, because applyOpcodes pairs them
// by index. The canonical names are worked out once per header and shared by the regions below it.
void Synth::Impl::InheritedOpcodes::assign(const std::vector<Opcode>& opcodes,
                                           CanonicalOpcodeCache& names)
{
    raw = opcodes;
    canonical.clear();
    canonical.reserve(opcodes.size());
    for (const Opcode& opcode : opcodes)
        canonical.push_back(names.canonical(opcode));
}

void Synth::Impl::InheritedOpcodes::clear() noexcept
{
    raw.clear();
    canonical.clear();
}

void Synth::Impl::applyOpcodes(Region& region, const InheritedOpcodes& opcodes)
{
    for (std::size_t i = 0; i < opcodes.raw.size(); ++i)
        applyOpcode(region, opcodes.raw[i], opcodes.canonical[i]);
}

// A name that parseOpcode refused once is skipped from then on, for later regions too. The set
// answers the lookup, while the vector keeps the names in order of first appearance.
void Synth::Impl::applyOpcode(Region& region, const Opcode& written, const Opcode& canonical)
{
    // Unknown opcodes are reported under the name they were written with, once per load.
    if (!unknownOpcodeSet.empty() && unknownOpcodeSet.contains(written.name))
        return;
    if (!region.parseOpcode(canonical, false))
    {
        unknownOpcodeSet.insert(written.name);
        unknownOpcodes.push_back(written.name);
    }
}

// Gathers the members first and acts afterwards, so name and data may come in either order.
void Synth::Impl::handleSampleHeader(const std::vector<Opcode>& members)
{
    std::optional<std::string> name;
    std::optional<std::string> base64Data;
    bool hasData = false;
    for (const Opcode& rawMember : members)
    {
        const Opcode member = rawMember.withCanonicalName(HeaderScope::Global);
        switch (member.patternHash)
        {
        case hashText("name"):
            name = member.value;
            break;
        case hashText("base&data"):
            // The number in the opcode name arrives as a parameter: base64data matches with 64,
            // while base32data matches the same pattern and is ignored.
            if (!member.parameters.empty() && member.parameters.front() == 64)
                base64Data = member.value;
            break;
        case hashText("data"):
            hasData = true;
            break;
        default:
            break;
        }
    }

    if (!name || name->empty())
        return;
    // Plain data only leads to the warning when no base64 data came with it; if both are given,
    // the base64 data is used.
    if (hasData && !base64Data)
    {
        synthLog(logging::Level::warning)
            << "The sample data provided for sample " << *name
            << " doesn't use base64 encoding, which is the only one tamsel knows how to "
               "decode.\n If it does, please use base64data= instead of data=.\n";
        return;
    }
    if (!base64Data)
        return;

    const auto bytes = decodeBase64(*base64Data);
    auto handle =
        resources.getFilePool().addFileFromMemory(FileId(*name), bytes.data(), bytes.size());
    handle.reset();
}

// Decodes base64 text, skipping blanks and line breaks. Up to two closing '=' are dropped first;
// any other character outside the alphabet, an '=' elsewhere included, makes the whole result
// empty.
std::vector<unsigned char> decodeBase64(std::string_view text)
{
    std::vector<unsigned char> bytes;
    if (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    if (!text.empty() && text.back() == '=')
        text.remove_suffix(1);

    // Always enough: 10 characters reserve 9 bytes and yield at most 7.
    bytes.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t group = 0;
    int count = 0;
    for (char c : text)
    {
        std::uint32_t value = 0;
        if (c >= 'A' && c <= 'Z')
            value = static_cast<std::uint32_t>(c - 'A');
        else if (c >= 'a' && c <= 'z')
            value = static_cast<std::uint32_t>(c - 'a' + 26);
        else if (c >= '0' && c <= '9')
            value = static_cast<std::uint32_t>(c - '0' + 52);
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        else
            return {};

        // Each character adds 6 bits at the low end, so four fill 24 bits, or three bytes. "TWFu"
        // gives 19, 22, 5 and 46, which come out as 77, 97 and 110, "Man".
        group = (group << 6) | value;
        if (++count == 4)
        {
            bytes.push_back(static_cast<unsigned char>(group >> 16));
            bytes.push_back(static_cast<unsigned char>(group >> 8));
            bytes.push_back(static_cast<unsigned char>(group));
            group = 0;
            count = 0;
        }
    }
    // Handles a last group of fewer than four characters. One character holds only 6 bits, too few
    // for a byte, so the text is rejected. Two hold 12 bits, of which the low 4 are padding: "TQ"
    // gives 1232, shifted to 77. Three hold 18 bits, with 2 of padding, and yield two bytes.
    switch (count)
    {
    case 1:
        return {};
    case 2:
        bytes.push_back(static_cast<unsigned char>(group >> 4));
        break;
    case 3:
        bytes.push_back(static_cast<unsigned char>(group >> 10));
        bytes.push_back(static_cast<unsigned char>(group >> 2));
        break;
    default:
        break;
    }
    return bytes;
}
} // namespace sfz
