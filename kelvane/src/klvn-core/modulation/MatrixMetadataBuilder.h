/*
 * Building a matrix's editor metadata (klvn::modulation::shared::MatrixMetadata) from the
 * engine's endpoint registries, for a zone or for a group, and the order its lists are sorted
 * in.
 *
 * Every registered target and source becomes one entry, its texts, kind and enabled state
 * computed now from the owner (the zone or group shown); curves follow the curve table's order;
 * the polarity list holds the sources whose polarity is not 0, in the sorted source order.
 *
 * Order of two entries a and b (true when a comes first):
 *  1. targets of one processor slot (same processor code and index) by their target code as a
 *     number ('fp 0' .. 'fp 8', 'mix ', 'oldb'); sources of one index-ordered family (the macros)
 *     by index;
 *  2. otherwise by path in natural order (digit runs by value, letter case folded);
 *  3. equal paths: entries registered inside a registration (order >= 0) first, in that order;
 *  4. then by name in natural order, then by the identifier hash.
 * Texts that natural order finds equal but whose bytes differ fall through to the next rule, so
 * the comparison stays a strict weak ordering for the sort.
 *
 * Threads: the serialization thread; reads the registries (unchanged after the engine's
 * construction) without a lock.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "utils/NaturalCompare.h"
#include "modulation/MatrixMetadata.h"
#include "modulation/ModulationCurves.h"
#include "modulation/ModulationShared.h"

namespace klvn::modulation
{
/// The identifier hash of the routing vocabulary (the one every endpoint map uses).
template <typename Id> constexpr std::uint64_t identifierHash(const Id& id) noexcept
{
    return shared::endpointIdentifierHash(id.gid, id.tid, id.index);
}

namespace metadata_detail
{
template <typename Record> bool startsSection(const Record& r) noexcept
{
    return r.startsSection;
}

template <typename Registry, typename Id>
std::int32_t orderIn(const Registry& registry, const Id& id) noexcept
{
    const auto it = registry.find(id);
    return it == registry.end() ? -1 : it->second.order;
}

/// -1, 0 or 1 for texts: natural order, and 0 only when natural order finds them equal.
inline int naturalOrder(const std::string& a, const std::string& b) noexcept
{
    const auto c = klvn::naturalCompare(a.c_str(), b.c_str());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

/// Rules 2 to 4, once rule 1 did not apply.
template <typename Registry, typename Id>
bool byPathOrderNameHash(const Registry& registry, const Id& a, const std::string& pathA,
                         const std::string& nameA, const Id& b, const std::string& pathB,
                         const std::string& nameB) noexcept
{
    if (pathA != pathB)
        if (const int c = naturalOrder(pathA, pathB); c != 0)
            return c < 0;
    const auto oa = orderIn(registry, a);
    const auto ob = orderIn(registry, b);
    if (oa != -1 || ob != -1)
    {
        if (oa >= 0 && (ob == -1 || ob > oa))
            return true;
        if (ob >= 0 && (oa == -1 || oa > ob))
            return false;
    }
    if (nameA != nameB)
        if (const int c = naturalOrder(nameA, nameB); c != 0)
            return c < 0;
    const auto ha = identifierHash(a);
    const auto hb = identifierHash(b);
    if (ha != hb)
        return ha < hb;
    return std::tie(a.gid, a.tid, a.index) < std::tie(b.gid, b.tid, b.index);
}
} // namespace metadata_detail

/// The codes that tell one matrix kind's families apart for sorting.
struct MetadataSortCodes
{
    /// Targets of one processor slot sort by target code.
    std::uint32_t processorGroup{0};
    /// Sources of these groups sort by index (0 entries are unused).
    std::uint32_t indexOrderedSources[2]{0, 0};
};

inline constexpr MetadataSortCodes zoneSortCodes{
    shared::fourCharCode("proc"), {shared::fourCharCode("zmac"), shared::fourCharCode("self")}};
inline constexpr MetadataSortCodes groupSortCodes{shared::fourCharCode("gprc"),
                                                  {shared::fourCharCode("gmac"), 0}};

template <typename TargetRegistry>
bool compareTargetEntries(const TargetRegistry& registry, const MetadataSortCodes& codes,
                          const shared::MatrixTargetEntry& a, const shared::MatrixTargetEntry& b)
{
    const auto& ia = std::get<0>(a);
    const auto& ib = std::get<0>(b);
    if (ia.gid == codes.processorGroup && ib.gid == codes.processorGroup && ia.index == ib.index &&
        ia.tid != ib.tid)
        return ia.tid < ib.tid;
    const auto& ta = std::get<1>(a);
    const auto& tb = std::get<1>(b);
    return metadata_detail::byPathOrderNameHash(registry, ia, std::get<0>(ta), std::get<1>(ta), ib,
                                                std::get<0>(tb), std::get<1>(tb));
}

template <typename SourceRegistry>
bool compareSourceEntries(const SourceRegistry& registry, const MetadataSortCodes& codes,
                          const shared::MatrixSourceEntry& a, const shared::MatrixSourceEntry& b)
{
    const auto& ia = a.first;
    const auto& ib = b.first;
    if (ia.gid == ib.gid && ia.gid != 0 && ia.index != ib.index &&
        (ia.gid == codes.indexOrderedSources[0] || ia.gid == codes.indexOrderedSources[1]))
        return ia.index < ib.index;
    return metadata_detail::byPathOrderNameHash(registry, ia, a.second.first, a.second.second, ib,
                                                b.second.first, b.second.second);
}

/// The curve entries in the curve table's order.
inline std::vector<shared::MatrixCurveEntry> curveMetadataEntries()
{
    const auto& r = ModulationCurves::registry();
    std::vector<shared::MatrixCurveEntry> out;
    out.reserve(r.curveOrder.size());
    for (const auto id : r.curveOrder)
        if (const auto it = r.names.find(id); it != r.names.end())
            out.push_back({id, it->second});
    return out;
}

/// The metadata of `owner` (a zone or a group) from the registries of its matrix kind;
/// `polarity(owner, sourceId)` gives each source's polarity.
template <typename Owner, typename TargetRegistry, typename SourceRegistry, typename PolarityFn>
MatrixMetadata buildMatrixMetadata(const Owner& owner, const TargetRegistry& targets,
                                   const SourceRegistry& sources, const MetadataSortCodes& codes,
                                   PolarityFn&& polarity)
{
    MatrixMetadata m;
    auto& [flag, sourceEntries, targetEntries, curveEntries, polarities] = m;

    targetEntries.reserve(targets.size());
    for (const auto& [id, reg] : targets)
    {
        std::string path = reg.pathFn ? reg.pathFn(owner, id) : std::string{};
        std::string name = reg.nameFn ? reg.nameFn(owner, id) : std::string{};
        std::string shortPath = reg.shortPathFn ? reg.shortPathFn(owner, id) : path;
        std::string shortName = reg.shortNameFn ? reg.shortNameFn(owner, id) : name;
        const bool enabled = reg.enabledFn ? reg.enabledFn(owner, id) : true;
        const std::int32_t kind = reg.kindFn ? reg.kindFn(owner, id) : 0;
        targetEntries.emplace_back(id,
                                   std::make_tuple(std::move(path), std::move(name),
                                                   std::move(shortPath), std::move(shortName)),
                                   kind, enabled, metadata_detail::startsSection(reg));
    }
    std::sort(targetEntries.begin(), targetEntries.end(),
              [&](const auto& a, const auto& b)
              { return compareTargetEntries(targets, codes, a, b); });

    sourceEntries.reserve(sources.size());
    for (const auto& [id, reg] : sources)
        sourceEntries.push_back({id,
                                 {reg.pathFn ? reg.pathFn(owner, id) : std::string{},
                                  reg.nameFn ? reg.nameFn(owner, id) : std::string{}}});
    std::sort(sourceEntries.begin(), sourceEntries.end(),
              [&](const auto& a, const auto& b)
              { return compareSourceEntries(sources, codes, a, b); });

    curveEntries = curveMetadataEntries();
    for (const auto& entry : sourceEntries)
        if (const std::int32_t p = polarity(owner, entry.first); p != 0)
            polarities.emplace_back(entry.first, p);
    flag = true;
    return m;
}

/// The zone matrix's metadata (engine-to-editor message 10) from the engine's voice registries.
template <typename Zone, typename TargetRegistry, typename SourceRegistry, typename PolarityFn>
MatrixMetadata buildZoneMatrixMetadata(const Zone& zone, const TargetRegistry& targets,
                                       const SourceRegistry& sources, PolarityFn&& polarity)
{
    return buildMatrixMetadata(zone, targets, sources, zoneSortCodes,
                               std::forward<PolarityFn>(polarity));
}
} // namespace klvn::modulation
