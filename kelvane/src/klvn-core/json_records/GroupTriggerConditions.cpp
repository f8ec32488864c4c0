/*
 * Converts trigger kinds, voice-creation modes and conjunctions to and from their stream names,
 * and answers questions about the keyswitches among a group's conditions. Enumeration values index
 * the name arrays directly, so array order and enumerator values have to change together. The
 * reader for trigger kinds builds its table by calling the writer, while the other two readers
 * search the arrays. The keyswitch queries walk `storage` and `active` in step, and those that
 * look at a key round it through `roundTriggerArgument`, so a fractional argument means the same
 * key to them.
 */
#include "json_records/GroupTriggerConditions.h"
#include "utils/NameTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <string>
#include <unordered_map>

#include <fmt/format.h>

namespace klvn::engine
{
namespace
{
// Indexed by the value of `GroupTriggerID`, so entry 5 ("rr") belongs to RR_CYCLIC. Stored
// documents carry these names: changing one makes earlier documents read that kind as NONE.
constexpr std::array<std::string_view, 9> fixedTriggerNames{"n",  "ksL", "ksM", "pgm", "pbnd",
                                                            "rr", "rrR", "rrS", "dice"};
constexpr std::array<std::string_view, 9> fixedTriggerLabels{
    "NONE", "KSWITCH", "KSW/MOM", "PROGRAM", "PBEND", "RR/CYC", "RR/RND", "RR/SHF", "DICE/KEY"};
constexpr std::array<std::string_view, 3> voiceCreationNames{"on", "off", "pedalup"};
constexpr std::array<std::string_view, 4> conjunctionNames{"a", "o", "a!", "o!"};

// Reader side of the small name arrays. A position in the array is the enumerator's value, and
// value 0 is handed over as the fallback for a name that is not listed.
template <typename E, std::size_t N>
E fromTable(const std::array<std::string_view, N>& names, std::string_view name)
{
    return utils::valueInTable(names, name, static_cast<E>(0));
}
} // namespace

int32_t roundTriggerArgument(float value) noexcept
{
    // std::round rounds halves away from zero; a value beyond the 32-bit range saturates.
    const double v = std::round(static_cast<double>(value));
    // NaN has to be caught before the clamp: its comparisons are all false, so `std::clamp` would
    // return it unchanged and the cast to an integer would be undefined.
    if (std::isnan(v))
        return 0;
    // Both limits are exact in a double. In a float the upper one would round up to 2147483648,
    // which the cast could not hold.
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(v, lowest, highest));
}

std::string toStringGroupTriggerID(GroupTriggerID id)
{
    const auto v = static_cast<int32_t>(id);
    if (v >= 0 && v < static_cast<int32_t>(GroupTriggerID::MACRO))
        return std::string(fixedTriggerNames[static_cast<std::size_t>(v)]);
    if (v >= static_cast<int32_t>(GroupTriggerID::MACRO) && v <= lastMacroTrigger)
        return fmt::format("macro{}", v - static_cast<int32_t>(GroupTriggerID::MACRO));
    // Value 32 gives "midcc7" (32 - 25), and the last one, 153, gives "midcc128".
    if (v >= static_cast<int32_t>(GroupTriggerID::MIDICC) && v <= lastMidiCCTrigger)
        return fmt::format("midcc{}", v - static_cast<int32_t>(GroupTriggerID::MIDICC));
    return "n";
}

GroupTriggerID fromStringGroupTriggerID(std::string_view name)
{
    // Built once from the writer's names, so the two can never disagree.
    static const std::unordered_map<std::string, int32_t> table = []
    {
        std::unordered_map<std::string, int32_t> t;
        // Covers the values 0 to 153 without a gap: 9 fixed names, 16 macros and 129 controllers,
        // 154 entries in all. A new kind must lie within this range, or its name can be written
        // but not read back.
        for (int32_t v = 0; v <= lastMidiCCTrigger; ++v)
            t.emplace(toStringGroupTriggerID(static_cast<GroupTriggerID>(v)), v);
        return t;
    }();
    const auto it = table.find(std::string(name));
    return it == table.end() ? GroupTriggerID::NONE : static_cast<GroupTriggerID>(it->second);
}

std::string getGroupTriggerDisplayName(GroupTriggerID id)
{
    const auto v = static_cast<int32_t>(id);
    if (v >= 0 && v < static_cast<int32_t>(GroupTriggerID::MACRO))
        return std::string(fixedTriggerLabels[static_cast<std::size_t>(v)]);
    // Labels count macros from 1 while stream names count from 0: value 9 is shown as "MACRO 1"
    // but stored as "macro0".
    if (v >= static_cast<int32_t>(GroupTriggerID::MACRO) && v <= lastMacroTrigger)
        return fmt::format("MACRO {}", v - 8);
    if (v >= static_cast<int32_t>(GroupTriggerID::MIDICC) && v <= lastMidiCCTrigger)
        return fmt::format("MIDICC {}", v - static_cast<int32_t>(GroupTriggerID::MIDICC));
    return "ERROR";
}

std::string_view toStringVoiceCreationMode(VoiceCreationMode mode) noexcept
{
    // The comparison is made on the signed value, so a negative mode is rejected before it could
    // become a huge index.
    const auto v = static_cast<int32_t>(mode);
    if (v < 0 || v >= static_cast<int32_t>(voiceCreationNames.size()))
        return voiceCreationNames[0];
    return voiceCreationNames[static_cast<std::size_t>(v)];
}

VoiceCreationMode fromStringVoiceCreationMode(std::string_view name)
{
    return fromTable<VoiceCreationMode>(voiceCreationNames, name);
}

std::string_view GroupTriggerConditions::toStringConjunction(Conjunction c) noexcept
{
    const auto v = static_cast<int32_t>(c);
    if (v < 0 || v >= static_cast<int32_t>(conjunctionNames.size()))
        return conjunctionNames[0];
    return conjunctionNames[static_cast<std::size_t>(v)];
}

GroupTriggerConditions::Conjunction
GroupTriggerConditions::fromStringConjunction(std::string_view name)
{
    return fromTable<Conjunction>(conjunctionNames, name);
}

namespace
{
bool isLatch(const GroupTriggerConditions::TriggerStorage& s) noexcept
{
    return s.id == GroupTriggerID::KEYSWITCH_LATCH;
}
bool isKeyswitch(const GroupTriggerConditions::TriggerStorage& s) noexcept
{
    return s.id == GroupTriggerID::KEYSWITCH_LATCH || s.id == GroupTriggerID::KEYSWITCH_MOMENTARY;
}
} // namespace

// Entries that are switched off are skipped even when their key matches. The argument is rounded
// before the comparison, so 60.4 matches key 60 and 60.5 matches key 61.
bool GroupTriggerConditions::hasLatchKeyInStorage(int32_t key) const noexcept
{
    for (std::size_t i = 0; i < storage.size(); ++i)
        if (active[i] && isLatch(storage[i]) && roundTriggerArgument(storage[i].args[0]) == key)
            return true;
    return false;
}

bool GroupTriggerConditions::isKeyswitchKey(int32_t key) const noexcept
{
    for (std::size_t i = 0; i < storage.size(); ++i)
        if (active[i] && isKeyswitch(storage[i]) && roundTriggerArgument(storage[i].args[0]) == key)
            return true;
    return false;
}

// The lowest index wins when several latch entries are active; momentary keyswitches are passed
// over.
int16_t GroupTriggerConditions::latchKey() const noexcept
{
    for (std::size_t i = 0; i < storage.size(); ++i)
        if (active[i] && isLatch(storage[i]))
        {
            // Saturated to 16 bits, so a wild argument can never wrap onto a real key.
            constexpr int32_t lowest = std::numeric_limits<int16_t>::min();
            constexpr int32_t highest = std::numeric_limits<int16_t>::max();
            return static_cast<int16_t>(
                std::clamp(roundTriggerArgument(storage[i].args[0]), lowest, highest));
        }
    return -1;
}

bool GroupTriggerConditions::hasActiveKeyswitch() const noexcept
{
    for (std::size_t i = 0; i < storage.size(); ++i)
        if (active[i] && isKeyswitch(storage[i]))
            return true;
    return false;
}

// Ids are compared in all four positions, switched-off entries included, and position matters: the
// same kinds in another order are a different structure.
bool GroupTriggerConditions::hasSameStructure(const GroupTriggerConditions& other) const noexcept
{
    for (std::size_t i = 0; i < storage.size(); ++i)
        if (storage[i].id != other.storage[i].id)
            return false;
    return active == other.active && voiceCreationMode == other.voiceCreationMode &&
           conjunctions == other.conjunctions;
}
} // namespace klvn::engine
