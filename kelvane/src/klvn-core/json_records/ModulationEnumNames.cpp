/*
 * Maps modulation enumerations to short stream names and back, with one name table per enumeration
 * as the single source for both directions. Writing indexes the table by the enumerator's value.
 * Reading searches a map that is filled by calling the matching to-name function for each table
 * position, so a changed entry reaches both directions at once. A name that is not found gives
 * value 0, which makes the first entry of each table the reading default.
 */
#include "json_records/ModulationEnumNames.h"
#include "utils/NameTable.h"

#include <array>
#include <map>
#include <string>

namespace klvn::json
{
namespace
{
using utils::nameInTable;

// The transparent comparator lets a string_view be looked up without building a temporary string.
template <typename E> using NameMap = std::map<std::string, E, std::less<>>;

/// The name-to-value map of an enumeration with `count` values, from its to-name function.
template <typename E> NameMap<E> buildNameMap(int count, std::string_view (*toName)(E) noexcept)
{
    NameMap<E> m;
    // Values are taken to run from 0 to count - 1 without gaps. If two entries shared a name,
    // emplace would keep the lower value.
    for (int i = 0; i < count; ++i)
        m.emplace(std::string(toName(static_cast<E>(i))), static_cast<E>(i));
    return m;
}

template <typename E> E lookUp(const NameMap<E>& m, std::string_view name)
{
    const auto it = m.find(name);
    return it == m.end() ? static_cast<E>(0) : it->second;
}

// In this table and those below, an entry's position is its enumerator's value, so reordering
// entries changes what existing streams mean. The array size is also the count given to
// buildNameMap: a size larger than its list would leave empty names at the end.
constexpr std::array<std::string_view, 4> gateModeNames{"g", "e", "o", "q"};
constexpr std::array<std::string_view, 10> shapeNames{
    "step", "lsine", "lramp", "ltri", "lstriramp", "lpulse", "lnoise", "lshn", "lenv", "mseg"};
constexpr std::array<std::string_view, 5> triggerNames{"kt", "song", "rnd", "rel", "ones"};
constexpr std::array<std::string_view, 7> styleNames{"u01", "ubp", "nm", "hfn",
                                                     "bop", "bon", "ter"};
constexpr std::array<std::string_view, 4> divisionNames{"n", "t", "d", "op"};
constexpr std::array<std::string_view, 2> syncModeNames{"sp", "vp"};
// Names need to be unique only within their own table, since each has its own map: "d" is value 1
// here but value 2 among the divisions.
constexpr std::array<std::string_view, 2> directionNames{"a", "d"};
constexpr std::array<std::string_view, 2> followerSourceNames{"prep", "pop"};
} // namespace

std::string_view adsrGateModeToName(GateMode v) noexcept
{
    // The fallback is also the first entry, so an unlisted gate mode is written as a valid name
    // and reads back as value 0.
    return nameInTable(gateModeNames, v, "g");
}
std::string_view modulatorShapeToName(ModulatorShape v) noexcept
{
    // The fallback is in no table, so once written it reads back as value 0, here "step".
    return nameInTable(shapeNames, v, "ERROR");
}
std::string_view modulatorTriggerModeToName(TriggerMode v) noexcept
{
    return nameInTable(triggerNames, v, "ERROR");
}
std::string_view randomStyleToName(RandomStyle v) noexcept
{
    return nameInTable(styleNames, v, "ERR");
}
std::string_view phasorDivisionToName(PhasorDivision v) noexcept
{
    return nameInTable(divisionNames, v, "ERR");
}
std::string_view phasorSyncModeToName(PhasorSyncMode v) noexcept
{
    return nameInTable(syncModeNames, v, "ERR");
}
std::string_view phasorDirectionToName(PhasorDirection v) noexcept
{
    return nameInTable(directionNames, v, "ERR");
}
std::string_view followerSourceToName(FollowerSource v) noexcept
{
    return nameInTable(followerSourceNames, v, "ERR");
}

GateMode adsrGateModeFromName(std::string_view name)
{
    static const auto map = []
    {
        auto m =
            buildNameMap<GateMode>(static_cast<int>(gateModeNames.size()), &adsrGateModeToName);
        // Semi-gated is also accepted under its initial.
        m.emplace("s", GateMode::NoSustain);
        return m;
    }();
    return lookUp(map, name);
}

ModulatorShape modulatorShapeFromName(std::string_view name)
{
    static const auto map =
        buildNameMap<ModulatorShape>(static_cast<int>(shapeNames.size()), &modulatorShapeToName);
    return lookUp(map, name);
}

TriggerMode modulatorTriggerModeFromName(std::string_view name)
{
    static const auto map = buildNameMap<TriggerMode>(static_cast<int>(triggerNames.size()),
                                                      &modulatorTriggerModeToName);
    // The match is exact and case-sensitive: "rnd" gives value 2, "RND" gives value 0.
    return lookUp(map, name);
}

RandomStyle randomStyleFromName(std::string_view name)
{
    static const auto map =
        buildNameMap<RandomStyle>(static_cast<int>(styleNames.size()), &randomStyleToName);
    return lookUp(map, name);
}

PhasorDivision phasorDivisionFromName(std::string_view name)
{
    static const auto map =
        buildNameMap<PhasorDivision>(static_cast<int>(divisionNames.size()), &phasorDivisionToName);
    return lookUp(map, name);
}

PhasorSyncMode phasorSyncModeFromName(std::string_view name)
{
    static const auto map =
        buildNameMap<PhasorSyncMode>(static_cast<int>(syncModeNames.size()), &phasorSyncModeToName);
    return lookUp(map, name);
}

PhasorDirection phasorDirectionFromName(std::string_view name)
{
    // The first call allocates while filling the map, which is why the from-name functions, unlike
    // the to-name ones, are not noexcept.
    static const auto map = buildNameMap<PhasorDirection>(static_cast<int>(directionNames.size()),
                                                          &phasorDirectionToName);
    return lookUp(map, name);
}

FollowerSource followerSourceFromName(std::string_view name)
{
    static const auto map = buildNameMap<FollowerSource>(
        static_cast<int>(followerSourceNames.size()), &followerSourceToName);
    // "pop" gives value 1; "prep" and any unknown text both give value 0, so a caller cannot tell
    // those two apart.
    return lookUp(map, name);
}
} // namespace klvn::json
