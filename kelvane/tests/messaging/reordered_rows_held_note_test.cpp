// A zone's rows moved or swapped (message 42), and the move undone and redone, while a note
// sounds: the held note goes on sounding as its rows were bound (their sources, targets, lags and
// order), and an edit of a row's depth or switch reaches it where the row now stands. A note
// struck after the move plays the rows as they then stand. A row that modulates another row's
// depth goes on naming that row wherever the rows move, in a zone and in a group: a note held
// through the moves and their undo and redo and a note struck after them sound as if no row had
// moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "../engine/render_test_support.h"
#include "json/RoutingTableJson.h"
#include "messaging_test_support.h"

namespace reordered_rows_held_note_test
{
using namespace klvn;
using modulation::shared::fourCharCode;
using tao::json::value;
using Table = voice::modulation::VoiceRoutingTable;
using GroupTable = modulation::GroupRoutingTable;

template <typename Routing = json::VoiceRouting>
Routing row(const char* sourceGroup, const char* source, std::uint32_t sourceIndex,
            const char* targetGroup, const char* target, std::uint32_t targetIndex, float depth)
{
    Routing r;
    r.source = modulation::shared::SourceIdentifier{fourCharCode(sourceGroup), fourCharCode(source),
                                                    sourceIndex};
    r.target = modulation::shared::TargetIdentifier{fourCharCode(targetGroup), fourCharCode(target),
                                                    targetIndex};
    r.depth = depth;
    return r;
}

// The rows before any move, each distinct: controller 7 on the zone's level through a 20 ms lag,
// the first LFO on the pan and (a little) on the pitch, a switched-off LFO row on the level, and
// controller 7 on the depth of row 1 (the pan's).
Table firstRows()
{
    Table t;
    t.routes[0] = row("zncc", "m1cc", 7, "zout", "ampl", 0, 0.2f);
    t.routes[0].sourceLagMS = 20;
    t.routes[1] = row("znlf", "outp", 0, "zmap", "pan ", 0, 0.6f);
    t.routes[2] = row("znlf", "outp", 0, "zmap", "ptof", 0, 0.01f);
    t.routes[3] = row("znlf", "outp", 0, "zout", "ampl", 0, 0.9f);
    t.routes[3].active = false;
    t.routes[4] = row("zncc", "m1cc", 7, "self", "dpth", 1, 0.25f);
    return t;
}

struct Sound
{
    std::vector<float> left, right;
    bool operator==(const Sound&) const = default;
};

struct Step
{
    enum Kind
    {
        reorder,
        undo,
        redo
    } kind;
    std::int32_t from{0}, to{0};
    bool move{false};
    bool zones{true}; // a reorder of the zone's rows, else of the group's
};

// A stereo looped sine on one selected zone with `rows`, in a selected group (with `groupRows`
// when given), controller 7 at 90; the main bus is kept block by block.
struct Rig
{
    test::RenderRig rig;
    engine::Zone& zone{test::addHeldSine(rig, 2, 0)};
    engine::Group& group{*zone.parentGroup};
    Sound sound;

    explicit Rig(const Table& rows, const GroupTable* groupRows = nullptr)
    {
        zone.mapping.keyboardRange = {0, 127, 0, 0};
        zone.egStorage[0].release = 0.1f;
        zone.routingTable = rows;
        zone.onRoutingChanged();
        if (groupRows)
        {
            group.modulatorStorage[0].rate = 3.f;
            group.modulatorStorage[1].rate = 1.5f;
            group.routingTable = *groupRows;
            group.rebuildModulation();
        }
        auto& sm = *rig.e.selectionManager;
        sm.selectedPart = 0;
        sm.leadZone[0] = {0, 0, 0};
        sm.selectedZones[0] = {{0, 0, 0}};
        sm.leadGroup[0] = {0, 0, -1};
        sm.selectedGroups[0] = {{0, 0, -1}};
        rig.e.processMIDI1Message(0, 0xB0, 7, 90);
    }
    void strike(std::int16_t key = 60) { rig.e.noteOn(0, 0, key, -1, 0.8, 0.f); }
    void release() { rig.e.noteOff(0, 0, 60, -1, 0.0); }
    void render(int blocks) { rig.render(blocks, &sound.left, &sound.right); }
    void send(test::ClientId id, const value& payload)
    {
        std::lock_guard guard(rig.e.engineMutex);
        messaging::client::dispatchClientMessage(test::envelope(id, payload), rig.e,
                                                 *rig.e.messageController);
    }
    void take(const Step& s)
    {
        if (s.kind == Step::reorder)
            send(test::ClientId::ReorderModRow, value::array({s.zones, s.from, s.to, s.move}));
        else
            send(s.kind == Step::undo ? test::ClientId::Undo : test::ClientId::Redo, true);
    }
    void reorder(std::int32_t from, std::int32_t to, bool move)
    {
        take({Step::reorder, from, to, move});
    }
    // The stored row equal to `was`, wherever it stands now, changed by `edit` and written back
    // whole (message 41).
    template <typename Edit> void editRow(const json::VoiceRouting& was, Edit&& edit)
    {
        const auto& routes = zone.routingTable.routes;
        std::size_t at{0};
        while (at < routes.size() && !(routes[at] == was))
            ++at;
        ASSERT_LT(at, routes.size());
        auto r = was;
        edit(r);
        send(test::ClientId::UpdateZoneRoutingRow,
             value::array({static_cast<std::int64_t>(at), json::routingToJson(r), false}));
    }
};

constexpr int heldBlocks{150};
constexpr int blocksPerStep{5};
constexpr int blocksAfterEdits{60};

// A note held under the first rows: after `heldBlocks` blocks the steps are taken (with
// `takeSteps`; else their blocks are only rendered), `blocksPerStep` blocks each; then, with
// `edits`, the pan row's depth and the level row's switch are edited where those rows stand.
Sound heldThrough(const std::vector<Step>& steps, bool takeSteps, bool edits = true)
{
    Rig r(firstRows());
    r.strike();
    r.render(heldBlocks);
    for (const auto& s : steps)
    {
        if (takeSteps)
            r.take(s);
        r.render(blocksPerStep);
    }
    if (edits)
    {
        const auto first = firstRows();
        r.editRow(first.routes[1], [](json::VoiceRouting& x) { x.depth = 0.9f; });
        r.render(blocksPerStep);
        r.editRow(first.routes[0], [](json::VoiceRouting& x) { x.active = false; });
    }
    r.render(blocksAfterEdits);
    EXPECT_EQ(r.zone.activeVoiceCount, 1) << "the note sounds on";
    return r.sound;
}

TEST(ReorderedRowsHeldNote, TheHeldNoteSoundsAsBoundAndHearsItsRowsEdits)
{
    using K = Step::Kind;
    const struct
    {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"row 0 moved to 3", {{K::reorder, 0, 3, true}}},
        {"row 4 moved to 0", {{K::reorder, 4, 0, true}}},
        {"row 1 moved to 17", {{K::reorder, 1, 17, true}}},
        {"rows 1 and 3 swapped", {{K::reorder, 1, 3, false}}},
        {"rows 0 and 4 swapped, undone", {{K::reorder, 0, 4, false}, {K::undo}}},
        {"row 1 moved to 3, undone, redone", {{K::reorder, 1, 3, true}, {K::undo}, {K::redo}}},
        {"a move and a swap, both undone",
         {{K::reorder, 0, 2, true}, {K::reorder, 4, 1, false}, {K::undo}, {K::undo}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(heldThrough(c.steps, true) == heldThrough(c.steps, false))
            << "the note and the edits sound as if the rows had stayed";
    }
    EXPECT_FALSE(heldThrough({}, false, true) == heldThrough({}, false, false))
        << "the edits are heard";
}

// Row 1 (the pan's) moved to 3 while a note sounds; once that note ended, a new one. Row 4,
// which modulates the pan row's depth, follows that row to its new place.
TEST(ReorderedRowsHeldNote, ANoteStruckAfterAMovePlaysTheRowsAsTheyStand)
{
    const auto secondNote = [](const Table& rows, bool move, Table* after)
    {
        Rig r(rows);
        r.strike();
        r.render(100);
        if (move)
            r.reorder(1, 3, true);
        if (after)
            *after = r.zone.routingTable;
        r.render(blocksPerStep);
        r.release();
        r.render(1500);
        EXPECT_EQ(r.zone.activeVoiceCount, 0) << "the first note ended";
        const auto from = static_cast<std::ptrdiff_t>(r.sound.left.size());
        r.strike();
        r.render(blocksAfterEdits);
        return Sound{{r.sound.left.begin() + from, r.sound.left.end()},
                     {r.sound.right.begin() + from, r.sound.right.end()}};
    };
    Table moved;
    const auto second = secondNote(firstRows(), true, &moved);
    EXPECT_TRUE(second == secondNote(moved, false, nullptr))
        << "as if the rows had stood so from the start";
    EXPECT_TRUE(second == secondNote(firstRows(), false, nullptr))
        << "as one struck before the move: row 4 modulates the pan row's depth wherever it stands";
    EXPECT_EQ(moved.routes[4].target->index, 3u);
}

// Rows 4 and 5 modulate the depths of row 1 (the pan's, by controller 7) and row 2 (the pitch's,
// by the first LFO); with `nanRow`, row 6 is a switched-off row whose depth is a NaN.
Table depthRows(bool nanRow = false)
{
    auto t = firstRows();
    t.routes[5] = row("znlf", "outp", 0, "self", "dpth", 2, 0.02f);
    if (nanRow)
    {
        t.routes[6] = row("znlf", "outp", 0, "zmap", "pan ", 0, std::nanf(""));
        t.routes[6].active = false;
    }
    return t;
}

// The group's first LFO on its pan (row 0) and its second on its level (row 1); controller 7 on
// the depth of row 0 and the first LFO on the depth of row 1.
GroupTable groupDepthRows()
{
    using R = json::GroupRouting;
    GroupTable t;
    t.routes[0] = row<R>("grlf", "outp", 0, "gout", "pan ", 0, 0.6f);
    t.routes[1] = row<R>("grlf", "outp", 1, "gout", "ampl", 0, 0.1f);
    t.routes[2] = row<R>("gncc", "m1cc", 7, "gelf", "dpth", 0, 0.25f);
    t.routes[3] = row<R>("grlf", "outp", 0, "gelf", "dpth", 1, 0.05f);
    return t;
}

// Each row of `first` that modulates another row's depth, found in `now` by its source and depth,
// names there the row it named in `first`.
template <typename Rows> void expectSameDepthTargets(const Rows& first, const Rows& now)
{
    for (const auto& was : first.routes)
    {
        if (!was.targetsRowDepth())
            continue;
        const auto at = std::find_if(now.routes.begin(), now.routes.end(),
                                     [&](const auto& r) {
                                         return r.targetsRowDepth() && r.source == was.source &&
                                                r.depth == was.depth;
                                     });
        ASSERT_NE(at, now.routes.end());
        EXPECT_TRUE(now.routes[at->target->index] == first.routes[was.target->index])
            << "the row at " << at - now.routes.begin() << " names row " << at->target->index;
    }
}

// A note held under `rows` and `groupRows` through `steps` (taken with `takeSteps`, else only
// their blocks rendered), then a second note struck: what the two sound. After each step the
// stored rows name the rows they named at the start.
Sound heldAndStruck(const Table& rows, const std::vector<Step>& steps, bool takeSteps)
{
    const auto groupRows = groupDepthRows();
    Rig r(rows, &groupRows);
    r.strike();
    r.render(heldBlocks);
    for (const auto& s : steps)
    {
        if (takeSteps)
            r.take(s);
        expectSameDepthTargets(rows, r.zone.routingTable);
        expectSameDepthTargets(groupRows, r.group.routingTable);
        r.render(blocksPerStep);
    }
    r.strike(67);
    r.render(blocksAfterEdits);
    EXPECT_EQ(r.zone.activeVoiceCount, 2) << "both notes sound";
    return r.sound;
}

TEST(ReorderedRowsHeldNote, ARowModulatingAnothersDepthFollowsThatRow)
{
    using K = Step::Kind;
    const struct
    {
        const char* what;
        std::vector<Step> steps;
        bool nanRow{false};
    } cases[] = {
        {"the pan row, modulated, moved to 6", {{K::reorder, 1, 6, true}}},
        {"the controller row, modulating, moved to 0", {{K::reorder, 4, 0, true}}},
        {"the controller row and the pan row swapped", {{K::reorder, 4, 1, false}}},
        {"the LFO row moved onto its target's place", {{K::reorder, 5, 2, true}}},
        {"the two modulated rows swapped", {{K::reorder, 1, 2, false}}},
        {"a move, undone, redone", {{K::reorder, 0, 5, true}, {K::undo}, {K::redo}}},
        {"a swap and a move, both undone, both redone",
         {{K::reorder, 2, 4, false},
          {K::reorder, 5, 0, true},
          {K::undo},
          {K::undo},
          {K::redo},
          {K::redo}}},
        {"with a NaN depth: a swap, undone, redone",
         {{K::reorder, 0, 3, false}, {K::undo}, {K::redo}},
         true},
        {"group: the pan row, modulated, moved to 5", {{K::reorder, 0, 5, true, false}}},
        {"group: the controller row, modulating, moved to 0", {{K::reorder, 2, 0, true, false}}},
        {"group: the LFO row and the level row swapped", {{K::reorder, 3, 1, false, false}}},
        {"group: a move, undone, redone", {{K::reorder, 0, 3, true, false}, {K::undo}, {K::redo}}},
        {"zone and group, a move and a swap, both undone",
         {{K::reorder, 1, 3, true}, {K::reorder, 1, 2, false, false}, {K::undo}, {K::undo}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto rows = depthRows(c.nanRow);
        EXPECT_TRUE(heldAndStruck(rows, c.steps, true) == heldAndStruck(rows, c.steps, false))
            << "the held note and the note struck after the steps sound as if no row had moved";
    }
}
} // namespace reordered_rows_held_note_test
