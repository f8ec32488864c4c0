// A zone's row edited while a note sounds and holds steady: a depth or a switch written by the
// editor's row edit (message 41), by its undo and redo, or by a write outside an edit that marks
// the tree (a load, a tool), reaches the held note in the blocks after it. The held note ends at
// the level and balance of a note struck with the rows already so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "../engine/render_test_support.h"
#include "json/RoutingTableJson.h"
#include "messaging_test_support.h"

namespace held_note_row_edits_test
{
using namespace klvn;
using modulation::shared::fourCharCode;
using tao::json::value;
using Table = voice::modulation::VoiceRoutingTable;

json::VoiceRouting row(const char* targetGroup, const char* target, float depth)
{
    json::VoiceRouting r;
    r.source = modulation::shared::SourceIdentifier{fourCharCode("zncc"), fourCharCode("m1cc"), 7};
    r.target =
        modulation::shared::TargetIdentifier{fourCharCode(targetGroup), fourCharCode(target), 0};
    r.depth = depth;
    return r;
}

// Controller 7 (at 100) on the zone's level (row 0) and on its pan (row 1).
Table firstRows()
{
    Table t;
    t.routes[0] = row("zout", "ampl", 0.3f);
    t.routes[1] = row("zmap", "pan ", 0.4f);
    return t;
}

struct Level
{
    double left{0.0}, right{0.0};
};

// A stereo looped sine on one selected zone with `rows`; the main bus is kept block by block.
struct Rig
{
    test::RenderRig rig;
    engine::Zone& zone{test::addHeldSine(rig, 2, 0)};
    std::vector<float> left, right;

    explicit Rig(const Table& rows)
    {
        zone.mapping.keyboardRange = {0, 127, 0, 0};
        zone.routingTable = rows;
        zone.onRoutingChanged();
        rig.e.markTreeChanged();
        auto& sm = *rig.e.selectionManager;
        sm.selectedPart = 0;
        sm.leadZone[0] = {0, 0, 0};
        sm.selectedZones[0] = {{0, 0, 0}};
        rig.e.processMIDI1Message(0, 0xB0, 7, 100);
        rig.e.noteOn(0, 0, 60, -1, 0.8, 0.f);
    }
    int blocksRendered{0};
    void render(int blocks)
    {
        rig.render(blocks, &left, &right);
        blocksRendered += blocks;
    }
    void send(test::ClientId id, const value& payload)
    {
        std::lock_guard guard(rig.e.engineMutex);
        messaging::client::dispatchClientMessage(test::envelope(id, payload), rig.e,
                                                 *rig.e.messageController);
    }
    // Row `at` changed by `edit` and written back whole by the editor (message 41).
    void editRow(std::size_t at, const std::function<void(json::VoiceRouting&)>& edit)
    {
        auto r = zone.routingTable.routes[at];
        edit(r);
        send(test::ClientId::UpdateZoneRoutingRow,
             value::array({static_cast<std::int64_t>(at), json::routingToJson(r), false}));
    }
    // The level of each side over the last `frames` frames.
    Level lastLevel(std::size_t frames) const
    {
        return {test::rms(left, left.size() - frames), test::rms(right, right.size() - frames)};
    }
};

constexpr int heldBlocks{150};
constexpr int blocksAfterEdit{80};
constexpr std::size_t measuredFrames{40 * engine::blockSize};

using Edit = std::function<void(Rig&)>;

void setDepth(Rig& r, std::size_t at, float depth)
{
    r.editRow(at, [depth](json::VoiceRouting& x) { x.depth = depth; });
}

TEST(HeldNoteRowEdits, AHeldNoteHearsEveryWriteOfItsRows)
{
    const struct
    {
        const char* what;
        Edit edit;
        std::function<void(Table&)> asStruck; // the rows a note struck after the edit finds
    } cases[] = {
        {"the level row's depth", [](Rig& r) { setDepth(r, 0, -0.4f); },
         [](Table& t) { t.routes[0].depth = -0.4f; }},
        {"the level row switched off",
         [](Rig& r) { r.editRow(0, [](json::VoiceRouting& x) { x.active = false; }); },
         [](Table& t) { t.routes[0].active = false; }},
        {"the pan row's depth", [](Rig& r) { setDepth(r, 1, -0.6f); },
         [](Table& t) { t.routes[1].depth = -0.6f; }},
        {"the pan row switched off and on again",
         [](Rig& r)
         {
             r.editRow(1, [](json::VoiceRouting& x) { x.active = false; });
             r.render(5);
             r.editRow(1, [](json::VoiceRouting& x) { x.active = true; });
         },
         [](Table&) {}},
        {"a depth edit undone",
         [](Rig& r)
         {
             setDepth(r, 0, -0.4f);
             r.render(5);
             r.send(test::ClientId::Undo, true);
         },
         [](Table&) {}},
        {"a switch edit undone and redone",
         [](Rig& r)
         {
             r.editRow(0, [](json::VoiceRouting& x) { x.active = false; });
             r.render(5);
             r.send(test::ClientId::Undo, true);
             r.render(5);
             r.send(test::ClientId::Redo, true);
         },
         [](Table& t) { t.routes[0].active = false; }},
        {"both rows written outside an edit, the tree marked",
         [](Rig& r)
         {
             r.zone.routingTable.routes[0].depth = 0.6f;
             r.zone.routingTable.routes[1].active = false;
             r.rig.e.markTreeChanged();
         },
         [](Table& t)
         {
             t.routes[0].depth = 0.6f;
             t.routes[1].active = false;
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Rig held(firstRows());
        held.render(heldBlocks);
        c.edit(held);
        held.render(blocksAfterEdit);
        // The notes compared sound as long as the held one.
        Rig untouched(firstRows());
        untouched.render(held.blocksRendered);
        const auto before = untouched.lastLevel(measuredFrames);
        auto rows = firstRows();
        c.asStruck(rows);
        Rig struck(rows);
        struck.render(held.blocksRendered);
        const auto heard = held.lastLevel(measuredFrames);
        const auto expected = struck.lastLevel(measuredFrames);
        EXPECT_NEAR(heard.left, expected.left, 1e-4 * expected.left);
        EXPECT_NEAR(heard.right, expected.right, 1e-4 * expected.right);
        const bool rowsMoved = rows.routes != firstRows().routes;
        EXPECT_EQ(rowsMoved, std::fabs(expected.left - before.left) > 0.01 * before.left ||
                                 std::fabs(expected.right - before.right) > 0.01 * before.right)
            << "the edit changes the sound exactly when it leaves the rows changed";
    }
}
} // namespace held_note_row_edits_test
