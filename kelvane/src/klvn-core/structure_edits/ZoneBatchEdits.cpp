// The batch edits of zone mappings (root keys and crossfades over a list of zones) and the
// linked zone selection of groups.
#include "structure_edits/StructureEdits.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Zone.h"
#include "messaging/MessageController.h"
#include "selection/SelectionManager.h"
#include "undo_manager/GroupLinkZoneSelectionUndo.h"
#include "undo_manager/UndoCaptures.h"

namespace klvn::structure_edits
{
using engine::Engine;
using engine::Zone;
using engine::ZoneAddress;

namespace
{
using Mapping = Zone::ZoneMappingData;

// The fades of overlapping ranges along one axis: a pair counts when the ranges overlap on the
// other axis and the first starts below the second and ends inside it. Each range takes the
// largest overlap at each end, then its fades are clamped to its width.
template <typename Axis, typename Other>
void autoApplyCrossfades(std::vector<Mapping>& records, Axis axis, Other other)
{
    const auto n = records.size();
    // -1 marks an end where no overlap was found, and that end keeps the fade it already has. A
    // counted overlap is at least 1, so the marker cannot be mistaken for one.
    std::vector<std::int16_t> lower(n, -1);
    std::vector<std::int16_t> upper(n, -1);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
        {
            if (i == j)
                continue;
            const auto [iOtherStart, iOtherEnd] = other(records[i]);
            const auto [jOtherStart, jOtherEnd] = other(records[j]);
            // Both ends are inclusive, so ranges that share a single value overlap: 0-64 and
            // 64-127 go on to the comparison below, 0-63 and 64-127 are skipped.
            if (iOtherEnd < jOtherStart || jOtherEnd < iOtherStart)
                continue;
            const auto& a = axis(records[i]);
            const auto& b = axis(records[j]);
            // The comparisons of the starts and of the ends are strict, so equal starts, equal
            // ends or a range nested in another give no crossfade, and of the orders (i, j) and
            // (j, i) at most one passes. Keys 40-60 and 55-80 overlap by 60 - 55 + 1 = 6, which
            // becomes the upper fade of the first and the lower fade of the second.
            if (a.start < b.start && b.start <= a.end && a.end < b.end)
            {
                const auto overlap = static_cast<std::int16_t>(a.end - b.start + 1);
                upper[i] = std::max(upper[i], overlap);
                lower[j] = std::max(lower[j], overlap);
            }
        }
    for (std::size_t k = 0; k < n; ++k)
    {
        auto range = axis(records[k]);
        if (lower[k] >= 0)
            range.fadeStart = lower[k];
        if (upper[k] >= 0)
            range.fadeEnd = upper[k];
        const auto w = range.end - range.start + 1;
        // The start fade gets at most half the width, rounded down, and the end fade at most what
        // remains. Width 10 with fades 8 and 6 gives 5 and 5; with fades 2 and 9 it gives 2 and 8.
        if (range.fadeStart + range.fadeEnd > w)
        {
            const auto h = std::min<int>(w / 2, range.fadeStart);
            range.fadeStart = static_cast<std::int16_t>(h);
            range.fadeEnd = static_cast<std::int16_t>(std::min<int>(w - h, range.fadeEnd));
        }
        range.store(records[k]);
    }
}

// One axis of a mapping record seen as (start, end, fades), written back by `store`.
struct KeyAxis
{
    std::int16_t start, end, fadeStart, fadeEnd;
    // Writes back the fades alone: start and end serve the comparisons and the width, so a
    // crossfade never changes the range itself.
    void store(Mapping& m) const
    {
        m.keyboardRange.fadeStart = fadeStart;
        m.keyboardRange.fadeEnd = fadeEnd;
    }
};
struct VelocityAxis
{
    std::int16_t start, end, fadeStart, fadeEnd;
    void store(Mapping& m) const
    {
        m.velocityRange.fadeStart = fadeStart;
        m.velocityRange.fadeEnd = fadeEnd;
    }
};

KeyAxis keyAxis(const Mapping& m)
{
    const auto& r = m.keyboardRange;
    return {r.keyStart, r.keyEnd, r.fadeStart, r.fadeEnd};
}
VelocityAxis velocityAxis(const Mapping& m)
{
    const auto& r = m.velocityRange;
    return {r.velStart, r.velEnd, r.fadeStart, r.fadeEnd};
}
std::pair<int, int> keySpan(const Mapping& m)
{
    return {m.keyboardRange.keyStart, m.keyboardRange.keyEnd};
}
std::pair<int, int> velocitySpan(const Mapping& m)
{
    return {m.velocityRange.velStart, m.velocityRange.velEnd};
}

// Works on copies of the mappings, not on live zones. The crossfade cases compare only the records
// given here, so a zone outside the list has no influence on the result.
void applyBatchOp(std::vector<Mapping>& records, StructureEdits::ZoneBatchOp op)
{
    switch (op)
    {
    case StructureEdits::ROOT_TO_KEY_START:
        for (auto& m : records)
            m.rootKey = m.keyboardRange.keyStart;
        break;
    case StructureEdits::ROOT_TO_KEY_CENTER:
        // Integer division rounds the centre down for non-negative keys: 48-59 gives 107 / 2 = 53.
        for (auto& m : records)
            m.rootKey =
                static_cast<std::int16_t>((m.keyboardRange.keyStart + m.keyboardRange.keyEnd) / 2);
        break;
    case StructureEdits::ROOT_TO_KEY_END:
        for (auto& m : records)
            m.rootKey = m.keyboardRange.keyEnd;
        break;
    // The other axis decides which zones can fade into each other: zones on separate velocity
    // layers get no key fades, however much their keys overlap. The velocity case below swaps the
    // two axes.
    case StructureEdits::AUTO_KEY_CROSSFADE:
        autoApplyCrossfades(records, keyAxis, velocitySpan);
        break;
    case StructureEdits::AUTO_VELOCITY_CROSSFADE:
        autoApplyCrossfades(records, velocityAxis, keySpan);
        break;
    case StructureEdits::CLEAR_KEY_FADES:
        for (auto& m : records)
            m.keyboardRange.fadeStart = m.keyboardRange.fadeEnd = 0;
        break;
    case StructureEdits::CLEAR_VELOCITY_FADES:
        for (auto& m : records)
            m.velocityRange.fadeStart = m.velocityRange.fadeEnd = 0;
        break;
    }
}
} // namespace

void StructureEdits::applyZoneBatchOp(const std::vector<ZoneAddress>& zones, ZoneBatchOp op)
{
    // As an unsigned value a negative operation becomes very large, so one comparison rejects both
    // ends of the range. It relies on CLEAR_VELOCITY_FADES staying the highest enumerator.
    if (static_cast<std::uint32_t>(op) > static_cast<std::uint32_t>(CLEAR_VELOCITY_FADES))
        return;
    std::vector<ZoneAddress> list = zones;
    if (list.empty())
    {
        const auto& selected = engine.selectionManager->selectedZonesOfSelectedPart();
        list.assign(selected.begin(), selected.end());
    }
    // The loop below dereferences zoneAt without a check and depends on this filter. It also drops
    // stale addresses that came from the selection.
    std::erase_if(list, [&engine = engine](const ZoneAddress& a)
                  { return !engine.isValidZoneAddress(a); });
    std::sort(list.begin(), list.end());
    if (list.empty())
        return;

    // The zones are named by identity as well: an edit queued earlier may move them before the
    // audio half runs, and a record must land on the zone it was computed for.
    std::vector<Mapping> records;
    std::vector<std::int32_t> ids;
    for (const auto& a : list)
    {
        const auto& zone = *engine.zoneAt(a.part, a.group, a.zone);
        records.push_back(zone.mapping);
        ids.push_back(zone.id.index);
    }
    applyBatchOp(records, op);
    // The undo step is stored while the zones still hold their old mappings, since only the copies
    // in records have changed so far.
    undo::storeZoneMappingUndo(engine, list, -1, 0);
    engine.messageController->postAudioAndReplyCallbacksUnlocked(
        [list, ids, records](Engine& e)
        {
            // The three lists run in parallel, so index i means the same zone in each. If the
            // position is empty or holds a zone with another id, that record is dropped.
            for (std::size_t i = 0; i < list.size(); ++i)
            {
                auto* zone = e.zoneAt(list[i].part, list[i].group, list[i].zone);
                if (zone && zone->id.index == ids[i])
                    zone->mapping = records[i];
            }
        },
        [&engine = engine](const Engine&)
        { engine.selectionManager->resendLeadDataAfterEdit(engine, true); });
}

void StructureEdits::setLinkZoneSelection(const std::vector<ZoneAddress>& zones, bool linked)
{
    // Zone addresses are reduced to their groups, with -1 as the zone. Invalid ones are left out
    // here because groupAt is dereferenced unchecked below.
    std::vector<ZoneAddress> groups;
    for (const auto& a : zones)
        if (engine.isValidGroupAddress(a))
            groups.push_back({a.part, a.group, -1});
    if (groups.empty())
        return;
    // Must come before the flags are written, so that the undo step can record their former
    // values.
    undo::storeGroupLinkZoneSelectionUndo(engine, groups, -1, 0);
    for (const auto& a : groups)
        engine.groupAt(a.part, a.group)->linkZoneSelection = linked;
    if (linked)
    {
        // The actions are collected first and applied in one call after the loops, so the
        // selection is not changed while it is being walked. Unlinking leaves the selection as it
        // is.
        std::vector<messaging::client::SelectionAction> actions;
        for (const auto& z : engine.selectionManager->selectedZonesOfSelectedPart())
            for (const auto& g : groups)
                if (g.part == z.part && g.group == z.group)
                    actions.push_back({z.part, z.group, z.zone, true, false, false, true});
        if (!actions.empty())
            engine.selectionManager->applySelectionActions(engine, actions);
    }
    engine.sendAllPartsStructureToClient();
    engine.selectionManager->resendLeadDataAfterEdit(engine, true);
}
} // namespace klvn::structure_edits
