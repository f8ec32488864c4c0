// A zone's rows moved or swapped (message 42), and the move undone and redone, while a note
// sounds: the held note goes on sounding as its rows were bound (their sources, targets, lags and
// order), and an edit of a row's depth or switch reaches it where the row now stands. A note
// struck after the move plays the rows as they then stand.
#include <gtest/gtest.h>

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

json::VoiceRouting row(const char* sourceGroup, const char* source, std::uint32_t sourceIndex,
                       const char* targetGroup, const char* target, std::uint32_t targetIndex,
                       float depth)
{
    json::VoiceRouting r;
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

// A stereo looped sine on one selected zone with `rows`, controller 7 at 90; the main bus is kept
// block by block.
struct Rig
{
    test::RenderRig rig;
    engine::Zone& zone{test::addHeldSine(rig, 2, 0)};
    Sound sound;

    explicit Rig(const Table& rows)
    {
        zone.mapping.keyboardRange = {0, 127, 0, 0};
        zone.egStorage[0].release = 0.1f;
        zone.routingTable = rows;
        zone.onRoutingChanged();
        auto& sm = *rig.e.selectionManager;
        sm.selectedPart = 0;
        sm.leadZone[0] = {0, 0, 0};
        sm.selectedZones[0] = {{0, 0, 0}};
        rig.e.processMIDI1Message(0, 0xB0, 7, 90);
    }
    void strike() { rig.e.noteOn(0, 0, 60, -1, 0.8, 0.f); }
    void release() { rig.e.noteOff(0, 0, 60, -1, 0.0); }
    void render(int blocks) { rig.render(blocks, &sound.left, &sound.right); }
    void send(test::ClientId id, const value& payload)
    {
        std::lock_guard guard(rig.e.engineMutex);
        messaging::client::dispatchClientMessage(test::envelope(id, payload), rig.e,
                                                 *rig.e.messageController);
    }
    void reorder(std::int32_t from, std::int32_t to, bool move)
    {
        send(test::ClientId::ReorderModRow, value::array({true, from, to, move}));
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
};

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
        if (takeSteps && s.kind == Step::reorder)
            r.reorder(s.from, s.to, s.move);
        else if (takeSteps)
            r.send(s.kind == Step::undo ? test::ClientId::Undo : test::ClientId::Redo, true);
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

// Row 1 (the pan's) moved to 3 while a note sounds; once that note ended, a new one. Row 4 names
// the depth of row 1 by its place, where the pitch row then stands.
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
    EXPECT_FALSE(second == secondNote(firstRows(), false, nullptr)) << "their order is heard";
}
} // namespace reordered_rows_held_note_test
