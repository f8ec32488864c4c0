// The mapping tab's gestures sent to a real engine and compared with the ranges it then holds;
// the keyboard strip's notes; drop placement, empty zones, zero crossings, sample points, the
// waveform's marker drags and peaks, and the folder step, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <tao/json/value.hpp>
#include <unistd.h>

#include "engine/Engine.h"
#include "nxa/basic_blocks/params/ParamMetaData.h"

#include "editor-responses/EditorSends.h"
#include "mapping-pane-logic/MappingFields.h"
#include "mapping-pane-logic/MappingPaneLogic.h"
#include "json/ZoneMappingJson.h"
#include "mapping-pane-logic/SamplePointDataAttachment.h"
#include "mapping-pane-logic/SampleTabLogic.h"
#include "client_message_cases.h"

namespace
{
using namespace klvn;
using namespace klvn::ui::app::edit_screen;
using test::MessageTree;
using Client = messaging::client::ClientToEngineMessageId;
using tao::json::value;

// One decoded editor message. The payload stays a JSON value, so a table row can state the
// expected payload as a literal and compare it whole, with no decoder for each message kind.
struct Sent
{
    int id;
    value object;
};

// The editor over a real engine: part 0 holds zones 0..2 in group 0 and zone 0 in group 1. The
// map is 1280 x 1282 pixels: 10 pixels per key and per velocity.
struct MappingRig
{
    // Sets up the same state on both sides of the connection: the engine's mappings and selection,
    // then the editor's copies of them. `selected` must hold at least one zone, because its front
    // becomes the lead. `keys` may be shorter than three entries; zones without an entry keep the
    // ranges that MessageTree gave them, so a test that presses on such a zone has to list it.
    MappingRig(std::vector<int> selected, std::vector<std::array<int, 2>> keys)
    {
        for (std::size_t z = 0; z < keys.size(); ++z)
        {
            auto& m = tree.zone(0, static_cast<int>(z)).mapping;
            m.keyboardRange = {static_cast<std::int16_t>(keys[z][0]),
                               static_cast<std::int16_t>(keys[z][1]), 0, 0};
            m.velocityRange = {0, 127, 0, 0};
            m.rootKey = 60;
        }
        // The selection is written into the engine and into the editor's copies together. The zone
        // edits sent later carry a delta but no list of zones, so the map's own result and the
        // engine's can agree only if both sides start from the same selected zones and the same
        // lead.
        auto& sm = *tree.e().selectionManager;
        sm.selectedZones[0].clear();
        for (const int z : selected)
        {
            sm.selectedZones[0].insert({0, 0, z});
            copies.selectedZones.insert({0, 0, z});
        }
        sm.leadZone[0] = {0, 0, selected.front()};
        copies.leadZoneAddress = ui::app::WireZoneAddress{0, 0, selected.front()};
        // Zone -1 makes this the address of a group rather than of one of its zones; the tests use
        // the same form for selectedGroups and for the group handed to emptyZoneAround.
        copies.leadGroupAddress = ui::app::WireZoneAddress{0, 0, -1};
        model.mappingView.keyboardRange = tree.zone(0, selected.front()).mapping.keyboardRange;
        model.mappingView.rootKey = 60;
        // The size has to be in place before the refresh, because the refresh also rebuilds the
        // lead zone's handles, and those are placed in pixels. A press in a test would otherwise
        // meet handles made for a map without extent.
        layout.geometry.width = 1280;
        layout.geometry.height = 1282;
        refreshFromEngine();
        // Throws away whatever the setup queued, so the first call of taken() in a test returns
        // the messages of that test's gesture alone.
        taken();
    }

    // The part's structure as the engine reports it, handed to the mapping display.
    void refreshFromEngine()
    {
        // Replies recorded earlier are dropped first, so that the count of exactly one below
        // refers to this request.
        tree.client.clear();
        tree.dispatch(Client::RequestPartStructure, 0);
        // This 28 numbers a message from the engine to the editor. It is unrelated to the 28 that
        // appears among the editor's own messages in VariantUpdatesReachTheEngine, since the two
        // directions are numbered separately.
        const auto reply = tree.client.withId(28);
        // ASSERT_EQ returns from this function alone, which is also why it must return void. The
        // constructor or test that called it carries on, with the summaries the model had before.
        ASSERT_EQ(reply.size(), 1u);
        std::vector<messaging::client::JsonRecord> records;
        for (const auto& r : reply[0].object.get_array())
            records.push_back({r});
        model.setZoneMappingSummaries(readZoneMappingSummaries(records));
    }

    // Every message the editor queued, decoded, and then run by the engine in that order.
    std::vector<Sent> taken(bool run = false)
    {
        // Empties the editor's queue and returns it decoded. With `run` false the messages are
        // gone afterwards without the engine having seen them, so a test that wants to look at
        // engine state has to pass true on the call that takes those messages.
        auto& c = tree.m.controller();
        std::vector<std::string> raw;
        {
            // The lock covers just the copy and the clear. Decoding and dispatching work on the
            // private copy after the inner block has released the mutex, so the engine's handlers
            // run without this thread holding it.
            std::lock_guard lock(c.inboundMutex);
            raw.assign(c.inboundQueue.begin(), c.inboundQueue.end());
            c.inboundQueue.clear();
        }
        std::vector<Sent> out;
        for (const auto& m : raw)
        {
            const auto v = messaging::client::decodeClientMessage(m);
            const int id = v.at("id").as<int>();
            // The connection message is left out of the result, so expected id lists need not
            // mention it, but it is still dispatched below when `run` is set.
            if (id != static_cast<int>(Client::ClientConnected))
                out.push_back({id, v.at("object")});
            if (run)
            {
                // Dispatch and drain alternate message by message instead of draining once at the
                // end, so what one message leaves for the ring is taken up before the next message
                // runs.
                tree.m.dispatch(m);
                tree.m.controller().drainAudioToSerialRing();
            }
        }
        return out;
    }

    // Read from the engine's zone and not from the map's summaries, which makes this the reference
    // that the map's own prediction is compared with.
    std::array<int, 2> engineKeys(int z) { return {keyStart(z), keyEnd(z)}; }
    int keyStart(int z) { return tree.zone(0, z).mapping.keyboardRange.keyStart; }
    int keyEnd(int z) { return tree.zone(0, z).mapping.keyboardRange.keyEnd; }

    // The order of these members matters. They are built from top to bottom and each later one
    // refers to an earlier one: sends needs the controller in tree, model needs copies and sends,
    // layout needs model. Destruction runs the other way, so nothing outlives what it refers to.
    // Moving a member up would hand out a reference to an object not yet built.
    MessageTree tree;
    ui::app::EngineCopies copies;
    ui::app::EditorSends sends{tree.m.controller()};
    MappingDisplayModel model{copies, sends};
    ZoneLayoutGestures layout{model};
};

// Reduces the messages to their numbers, so one comparison checks which messages were sent, how
// many and in what order, and a failure prints both lists.
std::vector<int> ids(const std::vector<Sent>& sent)
{
    std::vector<int> out;
    for (const auto& s : sent)
        out.push_back(s.id);
    return out;
}

// The numbers are written out instead of being taken from the Client enum, so a change to the
// enum's numbering makes the comparisons fail rather than moving both sides together.
constexpr int beginEdit = 12, applyZoneDelta = 29, requestStructure = 30, selection = 10,
              createZone = 78, midi = 97;

// One table of zone-map gestures. Each row presses, drags through its points and releases, then
// checks the messages, runs them on the engine and compares the engine's ranges with the
// expected ones and with what the map showed before the engine answered.
TEST(ZoneMapDrags, EachGestureSendsItsEditsAndTheEngineHoldsTheRanges)
{
    struct Case
    {
        const char* what;
        std::vector<int> selected; // lead first
        PointF press;
        std::vector<PointF> drags;
        PointerModifiers mods;
        std::vector<int> expectedIds;
        // Element 1 is true when the lead alone is edited, element 3 is a set of bits for what
        // moves, and the last two are the key and velocity deltas. In these tests 8 is the key
        // end, 32 the velocity end, 2 the root key, and dragging a zone's body sends 1 | 2.
        value delta;                               // the ApplyZoneDelta payload, when one is sent
        std::vector<std::array<int, 2>> keysAfter; // zones 0..2
        bool locked{false};                        // the zone header's lock
    };
    // The flags are positional, in the order shift, ctrl, alt, so Alt needs two leading false
    // values and Ctrl one.
    const PointerModifiers none{}, alt{false, false, true}, shift{true}, ctrl{false, true};
    // Zone 0 covers keys 40..50 (x 400..510), zone 1 keys 2..8, zone 2 keys 60..70.
    const std::vector<std::array<int, 2>> start{{40, 50}, {2, 8}, {60, 70}};
    // Ten pixels make a key, so 512 to 532 is +2 and key end 50 becomes 52. The move from 450 to
    // 400 asks for -5, but zone 1 starts at key 2, so both zones get -2: 40..50 becomes 38..48 and
    // 2..8 becomes 0..6. For the corner, 40 pixels down are expected to give -3: 40 * 128 / 1282
    // is about 3.99, just short of four whole steps. The bands run left from x 1000; reaching 450
    // touches zones 2 and 0, reaching 650 touches zone 2 alone.
    const Case cases[] = {
        {"the right edge by 2 keys",
         {0},
         {512, 640},
         {{532, 640}},
         none,
         {beginEdit, applyZoneDelta, requestStructure},
         value::array({false, false, 0, 8, 2, 0}),
         {{40, 52}, {2, 8}, {60, 70}}},
        {"a move left by 5 stops where the zone at key 2 reaches key 0",
         {0, 1},
         {450, 640},
         {{400, 640}},
         none,
         {beginEdit, applyZoneDelta, requestStructure},
         value::array({false, false, 0, 1 | 2, -2, 0}),
         {{38, 48}, {0, 6}, {60, 70}}},
        {"the top-right corner: key end and velocity end",
         {0},
         {505, 3},
         {{485, 43}},
         none,
         {beginEdit, applyZoneDelta, requestStructure},
         value::array({false, false, 0, 8 | 32, -2, -3}),
         {{40, 48}, {2, 8}, {60, 70}}},
        {"Alt moves the lead zone alone",
         {0, 2},
         {512, 640},
         {{532, 640}},
         alt,
         {beginEdit, applyZoneDelta, requestStructure},
         value::array({false, true, 0, 8, 2, 0}),
         {{40, 52}, {2, 8}, {60, 70}}},
        {"under 2 px nothing moves",
         {0},
         {512, 640},
         {{513, 640}},
         none,
         {requestStructure},
         value{},
         start},
        {"a rubber band selects what it touches",
         {1},
         {1000, 600},
         {{800, 650}, {450, 700}},
         none,
         {selection, requestStructure},
         value{},
         start},
        {"with Shift the band adds to the selection",
         {1},
         {1000, 600},
         {{650, 700}},
         shift,
         {selection, requestStructure},
         value{},
         start},
        {"Ctrl on empty space draws a zone",
         {0},
         {1000, 300},
         {{1100, 500}},
         ctrl,
         {createZone, requestStructure},
         value{},
         start},
        {"locked zones keep their ranges",
         {0, 1},
         {450, 640},
         {{400, 640}, {532, 640}},
         none,
         {requestStructure},
         value{},
         start,
         true},
    };
    // A new rig is built for each row, because the rows are run on the engine and would otherwise
    // start from the ranges and selection left by the row before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MappingRig rig(c.selected, start);
        rig.model.zoneLock = c.locked;
        rig.layout.mouseDown(c.press, c.mods);
        for (const auto& p : c.drags)
            rig.layout.mouseDrag(p, c.mods);
        rig.layout.mouseUp(c.drags.back(), c.mods);
        // A copy, taken before the engine has run anything. It therefore holds what the editor
        // worked out by itself during the drag, and comparing it later with the engine's ranges
        // checks that both apply the same limits.
        const auto shown = rig.model.zoneSummaries;
        const auto sent = rig.taken(true);
        EXPECT_EQ(ids(sent), c.expectedIds);
        for (const auto& s : sent)
        {
            if (s.id == beginEdit)
            {
                // The first element is 1 for edits of the mapping, as here, and 2 in the waveform
                // tests.
                EXPECT_EQ(s.object, value::array({1, true, -1}));
            }
            else if (s.id == applyZoneDelta)
            {
                EXPECT_EQ(s.object, c.delta);
            }
            else if (s.id == requestStructure)
            {
                EXPECT_EQ(s.object, 0);
            }
        }
        for (int z = 0; z < 3; ++z)
            EXPECT_EQ(rig.engineKeys(z), c.keysAfter[static_cast<std::size_t>(z)]) << z;
        // The Alt row is left out of this comparison of map and engine; its engine ranges were
        // already checked just above.
        if (!c.mods.alt)
        {
            for (const auto& s : shown)
            {
                // Zones of group 1 have to be skipped, since engineKeys looks up group 0 and would
                // compare them with a different zone of the same index.
                if (s.address.group == 0 && s.address.zone < 3)
                {
                    EXPECT_EQ(
                        (std::array<int, 2>{s.keyboardRange.keyStart, s.keyboardRange.keyEnd}),
                        rig.engineKeys(s.address.zone))
                        << "the map showed the engine's result, zone " << s.address.zone;
                }
            }
        }
        const auto& sm = *rig.tree.e().selectionManager;
        // The rows are picked by the word "band" in their description, so a rubber-band row has to
        // keep that word in its text, or the selection checks below are passed over without a
        // failure.
        if (std::string(c.what).find("band") != std::string::npos)
        {
            const bool added = c.mods.shift;
            // Zone 1 is selected at the start. Without Shift the band replaces it with the touched
            // zones 0 and 2; with Shift it stays and the touched zone 2 joins it. Zone 2 is the
            // lead in both cases.
            const std::set<engine::ZoneAddress> expected =
                added ? std::set<engine::ZoneAddress>{{0, 0, 1}, {0, 0, 2}}
                      : std::set<engine::ZoneAddress>{{0, 0, 0}, {0, 0, 2}};
            EXPECT_EQ(std::set<engine::ZoneAddress>(sm.selectedZones[0].begin(),
                                                    sm.selectedZones[0].end()),
                      expected);
            EXPECT_EQ(sm.leadZone[0], (engine::ZoneAddress{0, 0, 2}));
        }
        if (c.mods.ctrl)
        {
            // Part, group, key range, velocity range. The x values 1000 and 1100 give keys 100 and
            // 110; y runs downwards, so the higher point, 300, gives the upper velocity 97 and y
            // 500 gives the lower one, 78.
            ASSERT_EQ(sent.front().object, value::array({0, 0, 100, 110, 78, 97}));
            const auto& zones = rig.tree.group(0).zones;
            // The rig started with three zones in group 0, so the new one is the fourth and sits
            // at index 3. The count is asserted first because the index below relies on it.
            ASSERT_EQ(zones.size(), 4u);
            EXPECT_EQ(zones[3]->mapping.keyboardRange.keyStart, 100);
            EXPECT_EQ(zones[3]->mapping.velocityRange.velEnd, 97);
        }
    }
}

// The pointer shows what a press would drag; with the zone lock on, nothing can be dragged, so
// no handle or the lead zone's body changes it.
TEST(ZoneMapCursor, HandlesShowTheirResizeShapesUnlessTheZonesAreLocked)
{
    using Cursor = ZoneLayoutGestures::Cursor;
    struct Case
    {
        const char* what;
        PointF at;
        Cursor unlocked;
    };
    // The lead zone covers keys 40..50 (x 400..510) at every velocity.
    const Case cases[] = {
        {"the left edge", {398, 640}, Cursor::leftRight},
        {"the top edge", {450, 1}, Cursor::upDown},
        {"the top-right corner", {505, 3}, Cursor::topRightCorner},
        {"inside the lead zone", {450, 640}, Cursor::draggingHand},
        {"outside it", {1000, 600}, Cursor::normal},
    };
    // One rig is enough for all rows, as asking for the cursor is a query and the lock is set
    // again before each question. The point at x 398 lies left of the zone, which starts at 400:
    // the edge handles reach a little beyond the zone itself.
    MappingRig rig({0}, {{40, 50}});
    for (const auto& c : cases)
        for (const bool locked : {false, true})
        {
            SCOPED_TRACE(std::string(c.what) + (locked ? ", locked" : ""));
            rig.model.zoneLock = locked;
            EXPECT_EQ(rig.layout.cursorAt(c.at), locked ? Cursor::normal : c.unlocked);
        }
}

// A Ctrl-click without a drag creates no zone: a band of no height would make its velocity
// start pass its end.
TEST(ZoneMapDrags, ACtrlClickWithoutADragCreatesNothing)
{
    MappingRig rig({0}, {{40, 50}, {2, 8}, {60, 70}});
    const PointerModifiers ctrl{false, true};
    // Press and release share y 305 and differ by one pixel in x. The release still asks for the
    // structure, as it does after the gestures in the table above, but no zone message goes out
    // before it.
    rig.layout.mouseDown({1000, 305}, ctrl);
    rig.layout.mouseUp({1001, 305}, ctrl);
    EXPECT_EQ(ids(rig.taken()), std::vector<int>{requestStructure});
}

TEST(ZoneMapClicks, OverlappingZonesAreSteppedThroughFromTheLead)
{
    // The three zones cover the same keys, so the position cannot tell them apart and the lead
    // decides: from lead 1 the click goes on to zone 2, and from lead 2, the last one, it wraps
    // round to zone 0.
    for (const auto& [lead, chosen] : std::vector<std::pair<int, int>>{{1, 2}, {2, 0}})
    {
        MappingRig rig({lead}, {{40, 50}, {40, 50}, {40, 50}});
        rig.layout.clearLeadZoneBounds(); // press away from the lead's handles
        rig.layout.mouseDown({450, 640}, {});
        const auto sent = rig.taken();
        // Exactly one message, because the selection goes out on the press. There is no release
        // here, so no request for the structure follows.
        ASSERT_EQ(ids(sent), std::vector<int>{selection});
        EXPECT_EQ(sent[0].object.at(0).at("z").as<int>(), chosen) << "lead " << lead;
    }
}

// A refresh that arrives while no zone leads takes the old lead's handles away, so that a click
// where the old lead was selects the zone shown there instead of dragging a zone not led.
TEST(ZoneMapClicks, ARefreshWithoutALeadDropsTheOldLeadsHandles)
{
    MappingRig rig({1}, {{40, 50}, {40, 50}});
    // Guards the test's own premise: without handles to begin with, the checks for empty handles
    // after the refresh would pass without showing anything.
    ASSERT_FALSE(rig.layout.bodyHandles.empty());
    // The lead zone is gone while its group stays selected, so its zones are still shown.
    rig.copies.leadZoneAddress.reset();
    rig.copies.selectedZones.clear();
    rig.copies.selectedGroups.insert({0, 0, -1});
    // The engine's zones are unchanged; what differs is the editor's copies, edited just above.
    // The refresh is what makes the layout look at them again and drop the handles.
    rig.refreshFromEngine();
    EXPECT_TRUE(rig.layout.bodyHandles.empty());
    EXPECT_TRUE(rig.layout.keyEdgeHandles.empty());
    rig.layout.mouseDown({450, 640}, {});
    const auto sent = rig.taken();
    ASSERT_EQ(ids(sent), std::vector<int>{selection});
}

// A double click on the lead zone shows the sample tab; anywhere else it does nothing.
TEST(ZoneMapClicks, ADoubleClickOnTheLeadZoneShowsTheSampleTab)
{
    MappingRig rig({0}, {{40, 50}, {60, 70}});
    int shown = 0;
    // The callback captures a local by reference, which holds because the rig was declared before
    // the counter is used and is not touched after the test ends. Counting calls, rather than
    // setting a flag, also shows that one double click fires it once.
    rig.layout.showSampleTab = [&] { ++shown; };
    rig.layout.mouseDoubleClick({650, 640}); // zone 1, not the lead
    rig.layout.mouseDoubleClick({300, 640}); // empty space
    EXPECT_EQ(shown, 0);
    rig.layout.mouseDoubleClick({450, 640});
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(rig.taken().empty()) << "a double click sends nothing of its own";
}

TEST(KeyboardStrip, SlidingPlaysOneNoteAtATimeAndTheRootKeyFollowsThePointer)
{
    // 60 -> 62 over keys that are not the root: each key's note off before the next note on.
    {
        MappingRig rig({0}, {{40, 50}});
        // The press below lands on key 60, which is the root key the rig sets. Moving the root to
        // 45 keeps this a plain slide over notes instead of a drag of the root key.
        rig.model.mappingView.rootKey = 45;
        ZoneLayoutKeyboardLogic strip(rig.model);
        // The arguments are x, y and the strip's width and height. With 1280 pixels for 128 keys,
        // x 605 is key 60, 615 is 61 and 625 is 62.
        strip.mouseDown(605, 0, 1280, 18);
        strip.mouseDrag(615, 9, 1280, 18);
        strip.mouseDrag(625, 9, 1280, 18);
        strip.mouseUp();
        const auto sent = rig.taken();
        std::vector<value> notes;
        for (const auto& s : sent)
        {
            ASSERT_EQ(s.id, midi);
            // The payload is key, velocity, on or off. The velocity is dropped here, so the list
            // shows just the order of the notes, and is checked separately below.
            notes.push_back(value::array({s.object.at(0), s.object.at(2)}));
        }
        EXPECT_EQ(notes, (std::vector<value>{value::array({60, true}), value::array({60, false}),
                                             value::array({61, true}), value::array({61, false}),
                                             value::array({62, true}), value::array({62, false})}));
        EXPECT_EQ(sent[0].object.at(1).get_double(), 1.0)
            << "the top of a key plays at full velocity";
    }
    // 60 -> 64 from the lead's root key: the note stops, the root moves key by key.
    {
        MappingRig rig({0}, {{40, 50}});
        ZoneLayoutKeyboardLogic strip(rig.model);
        // The press is three quarters of the way down: 13.5 / 18 = 0.75, and the velocity is what
        // remains above the bottom, 1 - 0.75 = 0.25. At y 0 the same rule gives the 1.0 checked in
        // the first half.
        strip.mouseDown(605, 13.5, 1280, 18);
        for (const double x : {615, 625, 635, 645})
            strip.mouseDrag(x, 9, 1280, 18);
        strip.mouseUp();
        const auto sent = rig.taken(true);
        // The first two messages are the note on and its note off, sent once the drag turns into a
        // move of the root. Four moves of one key then give four deltas of +1 inside one edit,
        // taking the root from 60 to 64.
        EXPECT_EQ(ids(sent),
                  (std::vector<int>{midi, midi, beginEdit, applyZoneDelta, applyZoneDelta,
                                    applyZoneDelta, applyZoneDelta, requestStructure}));
        EXPECT_EQ(sent[0].object.at(1).get_double(), 0.25);
        EXPECT_EQ(sent[3].object, value::array({false, false, 0, 2, 1, 0}));
        EXPECT_EQ(rig.tree.zone(0, 0).mapping.rootKey, 64);
        EXPECT_EQ(rig.model.mappingView.rootKey, 64);
    }
}

TEST(KeyboardStrip, AStripThatGoesAwayWhileAKeyIsHeldSendsItsNoteOff)
{
    MappingRig rig({0}, {{40, 50}});
    {
        ZoneLayoutKeyboardLogic strip(rig.model);
        strip.mouseDown(705, 0, 1280, 18);
    }
    const auto sent = rig.taken();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].object, value::array({70, 0.0, false}));
}

// The keys' voice states from the editor's table of playing voices, in table order, and the
// octave labels under each of the three note-name settings.
TEST(KeyboardStrip, VoiceStatesAndOctaveLabels)
{
    MappingRig rig({0}, {{40, 50}});
    ZoneLayoutKeyboardLogic strip(rig.model);
    strip.addVoice(64, true);
    strip.addVoice(66, false);
    strip.addVoice(67, true);
    strip.addVoice(67, false); // a later voice of the key overwrites an earlier one
    // Keys 128 and -1 lie just outside the table of 128 states. The comparison of the whole array
    // below shows that they change no entry.
    strip.addVoice(128, true);
    strip.addVoice(-1, true);
    // The values are 0 for a key without a voice, 1 for one added with true and 2 for one added
    // with false. Key 67 got both, true and then false, and so ends as 2.
    std::array<std::uint8_t, 128> expected{};
    expected[64] = 1;
    expected[66] = 2;
    expected[67] = 2;
    EXPECT_EQ(strip.voiceStates, expected);
    strip.clearVoiceStates();
    EXPECT_EQ(strip.voiceStates, (std::array<std::uint8_t, 128>{}));

    using nxa::basic_blocks::params::midiNoteOctaveOffset;
    // The label is the octave's index minus one plus the offset. Key 60 begins octave 5, so offset
    // 0 gives C4, offset -1 gives C3 and offset 2 gives C6.
    for (const auto& [offset, first, middle, last] :
         {std::tuple{-1, "C-2", "C3", "C8"}, std::tuple{0, "C-1", "C4", "C9"},
          std::tuple{1, "C0", "C5", "C10"}, std::tuple{2, "C1", "C6", "C11"}})
    {
        midiNoteOctaveOffset = offset;
        EXPECT_EQ(ZoneLayoutKeyboardLogic::octaveLabel(0), first);
        EXPECT_EQ(ZoneLayoutKeyboardLogic::octaveLabel(5), middle) << "key 60";
        EXPECT_EQ(ZoneLayoutKeyboardLogic::octaveLabel(10), last);
    }
    // The offset is a variable shared by the whole process, so it is put back for the tests that
    // run after this one. The checks above are EXPECTs, which do not leave the function, so a
    // failed label does not skip this line.
    midiNoteOctaveOffset = 0;
}

TEST(DropPlacement, SpansForDropTable)
{
    struct Case
    {
        const char* what;
        DropPlacement p;
        std::vector<DropSpan> expected;
    };
    // The order is root key, key start, key end, velocity start, velocity end. The casts are
    // needed because braces do not allow an int variable to narrow to int16_t.
    const auto span = [](int r, int s, int e, int vs = 0, int ve = 127)
    {
        return DropSpan{static_cast<std::int16_t>(r), static_cast<std::int16_t>(s),
                        static_cast<std::int16_t>(e), static_cast<std::int16_t>(vs),
                        static_cast<std::int16_t>(ve)};
    };
    // Height 1 is the bottom edge and gives one key; higher up the span widens, to 12 keys at 2/3.
    // A lone span has its root in the middle: (60 + 71) / 2 = 65. Spread spans take their first
    // key as root, and those past the keyboard shrink to key 127. Layer ends match 127 * i / n
    // rounded: for three, 42.33 and 84.67 give 42 and 85. For two, curve 1 matches 127 * sqrt(1/2)
    // = 89.8, so 90, and curve -1 matches 127 / 4 = 31.75, so 32.
    const Case cases[] = {
        {"one sample at the bottom edge", {1, 60.f, 1.f}, {span(60, 60, 60)}},
        {"a third of the height up", {1, 60.f, 2.f / 3.f}, {span(65, 60, 71)}},
        {"three layered with Shift",
         {3, 60.f, 1.f, false, false, true},
         {span(60, 60, 60, 0, 42), span(60, 60, 60, 43, 85), span(60, 60, 60, 86, 127)}},
        {"two layered, curve 1",
         {2, 60.f, 1.f, false, false, true, false, 1.f},
         {span(60, 60, 60, 0, 90), span(60, 60, 60, 91, 127)}},
        {"two layered, curve -1",
         {2, 60.f, 1.f, false, false, true, false, -1.f},
         {span(60, 60, 60, 0, 32), span(60, 60, 60, 33, 127)}},
        {"three spread at mid height from key 100",
         {3, 100.f, 0.5f},
         {span(100, 100, 117), span(118, 118, 127), span(127, 127, 127)}},
        {"three on the strip's lower half",
         {3, 40.f, 1.f, true, true},
         {span(40, 40, 40), span(40, 40, 40), span(40, 40, 40)}},
        {"four layered",
         {4, 60.f, 1.f, false, false, true},
         {span(60, 60, 60, 0, 32), span(60, 60, 60, 33, 64), span(60, 60, 60, 65, 95),
          span(60, 60, 60, 96, 127)}},
        {"the very top covers every key", {1, 90.f, 0.f}, {span(63, 0, 127)}},
        {"no sample", {0, 60.f, 1.f}, {span(60, 0, 127)}},
        {"Alt gives one shared span",
         {5, 60.f, 1.f, false, false, false, true},
         {span(60, 60, 60)}},
        {"a key past the keyboard", {1, 1e30f, 1.f}, {span(127, 127, 127)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spansForDrop(c.p), c.expected) << c.what;
}

// While samples are dragged over the map it shows the spans a drop there would create: from key
// start to past key end and from velocity start to velocity end, a divider where each later
// span begins, and the variants' count when several samples share one span. The map is 10
// pixels per key and velocity; the pointer is at key 40.5, half-way up (spans of 18 keys).
TEST(DropPlacement, ThePreviewDrawsTheSpansADropAtThePointerWouldCreate)
{
    using Line = DropPreview::Line;
    struct Case
    {
        const char* what;
        int count;
        int kind;
        PointerModifiers mods;
        // Each area is x, y, width and height in pixels. They are listed in the order of the
        // spans, so layered areas start with the lowest velocities, at the bottom of the map.
        std::vector<ui::app::RectD> areas;
        std::vector<Line> dividers;
        std::string label;
    };
    const PointerModifiers none{}, shift{true}, alt{false, false, true};
    // Keys 40 to 57 run from x 400 to 580, as the end key is included. A velocity v lies at y 1280
    // - 10 * v, so 127 is at 10 and 0 at 1280. With Shift the layers are 0..42, 43..85 and
    // 86..127: the first area goes from y 860 to 1280, and the dividers lie at the starts 43 and
    // 86, which are y 850 and 420.
    const Case cases[] = {
        {"three spread over the keys",
         3,
         4,
         none,
         {{400, 10, 180, 1270}, {580, 10, 180, 1270}, {760, 10, 180, 1270}},
         {{{580, 10}, {580, 1280}}, {{760, 10}, {760, 1280}}},
         ""},
        {"three layered with Shift, one key range",
         3,
         0,
         shift,
         {{400, 860, 180, 420}, {400, 430, 180, 420}, {400, 10, 180, 410}},
         {{{400, 850}, {580, 850}}, {{400, 420}, {580, 420}}},
         ""},
        {"three stacked with Alt as the variants of one zone",
         3,
         4,
         alt,
         {{400, 10, 180, 1270}},
         {},
         "3 variants"},
        {"one sample", 1, 4, none, {{400, 10, 180, 1270}}, {}, ""},
        {"a part file shows its hint, not spans", 1, 2, none, {}, {}, ""},
    };
    for (const auto& c : cases)
    {
        MappingRig rig({0}, {{40, 50}});
        rig.model.isDraggingOver = true;
        rig.model.dragItemCount = c.count;
        rig.model.dropKind = c.kind;
        // Half of 1282 is 641, so the pointer is exactly half-way up, and x 405 is the middle of
        // key 40.
        rig.model.dragPosition = {405, 641};
        const auto preview = rig.layout.dropPreview(c.mods);
        EXPECT_EQ(preview.areas, c.areas) << c.what;
        EXPECT_EQ(preview.dividers, c.dividers) << c.what;
        EXPECT_EQ(preview.label, c.label) << c.what;
        // Ties the preview to the drop: the spans drawn must be those that dropSpansAt returns for
        // the same pointer, count and modifiers. The part file's row has no areas and is passed
        // over.
        if (!c.areas.empty())
            EXPECT_EQ(preview.spans,
                      rig.layout.dropSpansAt(rig.model.dragPosition, c.count, c.mods))
                << c.what;
        // The position, count and kind stay as they were; clearing this one flag has to be enough
        // to make the preview vanish.
        rig.model.isDraggingOver = false;
        EXPECT_TRUE(rig.layout.dropPreview(c.mods).areas.empty()) << c.what << ", drag gone";
    }
}

TEST(EmptyZones, TheLargestFreeRectangleAroundAPoint)
{
    const auto zone = [](int ks, int ke, int vs, int ve)
    {
        ZoneMappingSummary s;
        s.keyboardRange = {static_cast<std::int16_t>(ks), static_cast<std::int16_t>(ke), 0, 0};
        s.velocityRange = {static_cast<std::int16_t>(vs), static_cast<std::int16_t>(ve), 0, 0};
        return s;
    };
    const std::optional<ui::app::WireZoneAddress> group{{0, 3, -1}};
    struct Case
    {
        const char* what;
        int key, velocity;
        std::vector<ZoneMappingSummary> zones;
        EmptyZoneRequest expected;
    };
    // The expected values are part, group, key range and velocity range. Between the two zones the
    // free keys are 41..79, one past the lower zone's end to one before the upper zone's start.
    // From a point inside a zone there is no free rectangle around it; the key range then closes
    // to the point's own key, 60..60, and the velocities stay full.
    const Case cases[] = {
        {"an empty part", 60, 64, {}, {0, 3, 0, 127, 0, 127}},
        {"between two full-height zones",
         60,
         64,
         {zone(0, 40, 0, 127), zone(80, 127, 0, 127)},
         {0, 3, 41, 79, 0, 127}},
        {"above a zone, the roomier axis is the keys",
         60,
         100,
         {zone(0, 127, 0, 63)},
         {0, 3, 0, 127, 64, 127}},
        {"inside a zone the ranges stay in order",
         60,
         64,
         {zone(50, 70, 50, 70)},
         {0, 3, 60, 60, 0, 127}},
    };
    for (const auto& c : cases)
    {
        const auto got = emptyZoneAround(c.key, c.velocity, c.zones, group);
        EXPECT_EQ(got, c.expected) << c.what;
        // Stated apart from the exact values, as a rule for each row: a request whose start lies
        // past its end would describe no zone.
        EXPECT_LE(got[2], got[3]) << c.what;
        EXPECT_LE(got[4], got[5]) << c.what;
    }
    // Key 200 and velocity -9 are off the map, and there is no group. The result is still a usable
    // request: the whole map, with -1 for both part and group.
    EXPECT_EQ(emptyZoneAround(200, -9, {}, std::nullopt),
              (EmptyZoneRequest{-1, -1, 0, 127, 0, 127}));
}

// The frames refer to the vector's storage and hold no copy of it. The vector must outlive the
// result and must not be resized meanwhile, so callers pass a named vector and not a temporary.
SampleFrames monoFloat(const std::vector<float>& data)
{
    SampleFrames f;
    f.channels = 1;
    f.frameCount = static_cast<std::int64_t>(data.size());
    f.floatData[0] = data.data();
    return f;
}

TEST(ZeroCrossings, NearestCrossingTable)
{
    const std::vector<float> rising{-3, -2, -1, 1, 2, 3, 4};           // frames 2 and 3 cross
    const std::vector<float> exact{5, 4, 0, -4, -5, -6};               // 0 at 2
    const std::vector<float> positive{1, 2, 3, 4, 5, 6, 7, 8};         // none
    const std::vector<float> twoSided{5, -1, 3, 4, 5, 1, -6, 7, 8, 9}; // 1, 5 and 6 cross
    const std::vector<std::int16_t> left{100, -50, -60, 70, 80, 90};
    const std::vector<std::int16_t> right{-100, 40, 60, -70, 80, 90};
    // The channels are summed before the search: the sums are 0, -10, 0, 0, 160 and 180. From
    // frame 4 the nearest zero is therefore frame 3, where 70 and -70 cancel although neither
    // channel is zero there.
    SampleFrames stereo;
    stereo.channels = 2;
    stereo.frameCount = 6;
    stereo.int16Data[0] = left.data();
    stereo.int16Data[1] = right.data();
    struct Case
    {
        const char* what;
        SampleFrames frames;
        std::int64_t p, lo, hi, expected;
    };
    // The arguments are the position and the first and last frame allowed, both included. -1 means
    // that nothing was found. In the two-sided data, frames 1 and 5 are both two away from
    // position 3 and the lower one wins. Position 100 is first brought down to the last frame, 9,
    // and from there frame 6 is the nearest crossing.
    const Case cases[] = {
        {"rising through zero", monoFloat(rising), 5, 0, 6, 3},
        {"an exact zero", monoFloat(exact), 4, 0, 5, 2},
        {"no crossing", monoFloat(positive), 3, 0, 7, -1},
        {"the lower one first at equal distance", monoFloat(twoSided), 3, 0, 9, 1},
        {"the range excludes the crossings", monoFloat(twoSided), 3, 2, 4, -1},
        {"a position outside the range is clamped in", monoFloat(twoSided), 100, 0, 1000, 6},
        {"hi below lo", monoFloat(rising), 3, 5, 4, -1},
        {"stereo 16-bit frames summed", stereo, 4, 0, 5, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.frames.nearestZeroCrossing(c.p, c.lo, c.hi), c.expected) << c.what;
    EXPECT_EQ(SampleFrames{}.nearestZeroCrossing(0, 0, 10), -1) << "no frames";
}

TEST(SamplePoints, LimitsAndBadInput)
{
    // The crossfade of 300 frames needs room on both sides of the loop start. The start may thus
    // go up to 1000 - 300 = 700, the loop start up to 2000 - 300 = 1700, and the loop end down to
    // 1000 + 300 = 1300.
    VariantPoints v;
    v.startSample = 0;
    v.endSample = 5000;
    v.startLoop = 1000;
    v.endLoop = 2000;
    v.loopFade = 300;
    v.loopActive = true;
    EXPECT_EQ(constrainSamplePoint(SnapPoint::start, 900, v, 5000), 700);
    EXPECT_EQ(constrainSamplePoint(SnapPoint::start, -5, v, 5000), 0);
    EXPECT_EQ(constrainSamplePoint(SnapPoint::loopStart, 1900, v, 5000), 1700);
    EXPECT_EQ(constrainSamplePoint(SnapPoint::loopEnd, 1100, v, 5000), 1300);
    // Ends past the sample would have voices read outside it.
    EXPECT_EQ(constrainSamplePoint(SnapPoint::end, 1'000'000, v, 5000), 5000);
    EXPECT_EQ(constrainSamplePoint(SnapPoint::loopEnd, 9000, v, 5000), 5000);
    // With the loop off, the fade no longer limits the start, and 900 is taken as it is.
    v.loopActive = false;
    EXPECT_EQ(constrainSamplePoint(SnapPoint::start, 900, v, 5000), 900);

    // Text is read as a floating-point number and limited to 0..5000. 1e400 is beyond a double's
    // range and ends at the upper limit, and nan becomes 0. Text that is no number as a whole,
    // such as one with a word after the digits, gives nullopt, so the caller can tell a bad entry
    // from position 0.
    EXPECT_EQ(samplePointFromText("1e20", 5000), 5000);
    EXPECT_EQ(samplePointFromText(" 1200 ", 5000), 1200);
    EXPECT_EQ(samplePointFromText("-7", 5000), 0);
    EXPECT_EQ(samplePointFromText("1e400", 5000), 5000);
    EXPECT_EQ(samplePointFromText("nan", 5000), 0);
    EXPECT_EQ(samplePointFromText("12 frames", 5000), std::nullopt);
    EXPECT_EQ(samplePointFromText("", 5000), std::nullopt);
    // The limit has to be applied while the value is still a double: converting 1e300 to a 64-bit
    // integer is undefined behaviour.
    EXPECT_EQ(samplePointFromDouble(1e300, 10), 10);
}

// The engine's variant record, as the engine lays it out: the waveform names members by position.
TEST(SamplePoints, MemberPositionsAreTheEnginesOwn)
{
    using SV = engine::Zone::SingleVariant;
    namespace m = variant_members;
    // An update message names a member by its byte offset, so a member added or moved in the
    // engine's record would make the editor write into a neighbouring one. These checks turn that
    // into a test failure.
    EXPECT_EQ(m::startSample.offset, static_cast<std::int64_t>(offsetof(SV, startSample)));
    EXPECT_EQ(m::endSample.offset, static_cast<std::int64_t>(offsetof(SV, endSample)));
    EXPECT_EQ(m::startLoop.offset, static_cast<std::int64_t>(offsetof(SV, startLoop)));
    EXPECT_EQ(m::endLoop.offset, static_cast<std::int64_t>(offsetof(SV, endLoop)));
    EXPECT_EQ(m::loopFade.offset, static_cast<std::int64_t>(offsetof(SV, loopFade)));
    EXPECT_EQ(m::loopCurve.offset, static_cast<std::int64_t>(offsetof(SV, loopCurve)));
    EXPECT_EQ(m::loopCurve.size, sizeof(SV::loopCurve));
    // For these members the size is compared as well, since an offset that is right with a size
    // that is wrong would still cover too few or too many bytes. The member's key is printed to
    // show which one has moved.
    for (const auto& [member, offset, size] :
         {std::tuple{m::interpolationType, offsetof(SV, interpolationType),
                     sizeof(SV::interpolationType)},
          std::tuple{m::playMode, offsetof(SV, playMode), sizeof(SV::playMode)},
          std::tuple{m::loopActive, offsetof(SV, loopActive), sizeof(SV::loopActive)},
          std::tuple{m::playReverse, offsetof(SV, playReverse), sizeof(SV::playReverse)},
          std::tuple{m::loopMode, offsetof(SV, loopMode), sizeof(SV::loopMode)},
          std::tuple{m::loopDirection, offsetof(SV, loopDirection), sizeof(SV::loopDirection)},
          std::tuple{m::loopCountWhenCounted, offsetof(SV, loopCountWhenCounted),
                     sizeof(SV::loopCountWhenCounted)},
          std::tuple{m::pitchOffset, offsetof(SV, pitchOffset), sizeof(SV::pitchOffset)},
          std::tuple{m::amplitude, offsetof(SV, amplitude), sizeof(SV::amplitude)},
          std::tuple{m::pan, offsetof(SV, pan), sizeof(SV::pan)}})
    {
        EXPECT_EQ(member.offset, static_cast<std::int64_t>(offset)) << member.key;
        EXPECT_EQ(member.size, size) << member.key;
    }
}

// A waveform 1004 x 104 pixels over 1,000 frames: one pixel per frame, P(f) = f + 2.
struct WaveformRig
{
    WaveformRig()
    {
        // The data is a straight ramp from -0.160 to 0.839 that is exactly zero at frame 160.
        // There is thus one place to snap to, and the tests know where.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<float>(static_cast<int>(i) - 160) / 1000.f; // zero at 160
        // The frames point into this object's own vector, so a copy of the rig would still read
        // the samples of the object it was copied from. The tests build each rig in place.
        frames = monoFloat(data);
        // 1004 pixels are the 1,000 frames plus a margin of two pixels on either side, which is
        // where the 2 in P(f) comes from.
        view.width = 1004;
        view.height = 104;
        value variant{
            {"active", true},
            {"startSample", 100},
            {"endSample", 900},
            {"startLoop", 300},
            {"endLoop", 600},
            {"loopFade", 50},
            {"loopActive", true},
            {"loopCurve", 1.0},
            {"loopDirection", value{{"e", "klvn::engine::Zone::LoopDirection::forward"}}}};
        edits.setVariants(value{{"variants", value::array({variant})}});
        edits.selectedVariation = 0;
    }

    // Runs one complete gesture and returns its messages without giving them to the engine. The
    // handles are built from the points as they are at that moment, so a test has to change the
    // variant, for instance to reversed playback, before calling this.
    std::vector<Sent> drag(int x, int y, double toX, double toY, const PointerModifiers& mods = {})
    {
        auto& v = edits.selected();
        const auto handles = WaveformHandles::build(view, v, frames.frameCount);
        // The press must land on a handle. If it does not, the drag below changes nothing, and
        // this check tells a missed handle from a wrong result.
        EXPECT_TRUE(drags.mouseDown(x, y, mods, handles, view, v, frames.frameCount, edits));
        drags.mouseDrag(toX, toY, mods, view, v, &frames, edits);
        drags.mouseUp(edits);
        return rig.taken();
    }

    MappingRig rig{{0}, {{40, 50}}};
    std::vector<float> data = std::vector<float>(1000);
    SampleFrames frames;
    WaveformView view;
    VariantEditModel edits{rig.copies, rig.sends};
    WaveformMarkerDrag drags;
};

TEST(WaveformMarkers, DragsAreBracketedAndStoreTheConstrainedPoint)
{
    struct Case
    {
        const char* what;
        bool reversed;
        int x, y;
        double toX;
        PointerModifiers mods;
        std::string member;
        std::int64_t offset;
        std::int64_t expected;
    };
    // A drag is relative to the press, so the few pixels between pointer and marker do not count:
    // the start at 100 is pressed at 105, dragged to 155 and lands at 150. The loop start would
    // reach 300 + 395 = 695 but stops at 600 - 50 = 550. With Alt, 20 pixels to the left lengthen
    // the fade from 50 to 70. With Shift the result 150 goes to the crossing at 160. Reversed, 40
    // pixels to the left raise the start from 100 to 140.
    const Case cases[] = {
        {"the start", false, 105, 95, 155, {}, "startSample", 72, 150},
        {"the end", false, 895, 95, 850, {}, "endSample", 80, 855},
        {"the loop start", false, 305, 5, 405, {}, "startLoop", 88, 400},
        {"the loop start cannot pass the loop end's crossfade",
         false,
         305,
         5,
         700,
         {},
         "startLoop",
         88,
         550},
        {"the loop end", false, 595, 5, 505, {}, "endLoop", 96, 510},
        {"Alt on the loop start drags the crossfade",
         false,
         305,
         5,
         285,
         {false, false, true},
         "loopFade",
         128,
         70},
        {"Shift snaps to the nearest zero crossing",
         false,
         105,
         95,
         155,
         {true},
         "startSample",
         72,
         160},
        {"a reversed start moves later as it is dragged left",
         true,
         895,
         95,
         855,
         {},
         "startSample",
         72,
         140},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WaveformRig w;
        w.edits.points[0].playReverse = c.reversed;
        const auto sent = w.drag(c.x, c.y, c.toX, c.y, c.mods);
        // The first and last messages are the brackets, so at least two updates must lie between
        // them; the assertion also keeps the indexing below within the list.
        ASSERT_GE(sent.size(), 4u);
        EXPECT_EQ(sent.front().id, beginEdit);
        EXPECT_EQ(sent.front().object, value::array({2, true, -1}));
        EXPECT_EQ(sent.back().id, 13);
        for (std::size_t i = 1; i + 1 < sent.size(); ++i)
            EXPECT_EQ(sent[i].id, 27);
        // The update holds the variant's index, then among others the member's offset and, at
        // position 4, the variant with its new values. The drag has a single step, so the first
        // update already carries the final point.
        const auto& update = sent[1].object.get_array();
        EXPECT_EQ(update[0].as<int>(), 0);
        EXPECT_EQ(update[2].as<std::int64_t>(), c.offset);
        EXPECT_EQ(update[4].at(c.member).as<std::int64_t>(), c.expected);
    }
}

// Snapping moves each listed point to the nearest crossing inside its limits, as one edit.
TEST(WaveformMarkers, ZeroCrossingSnapsAreOneEditWithinTheLimits)
{
    WaveformRig w; // zero crossing at frame 160; start 100, loop 300..600 with a fade of 50
    // The start goes to 160 first. By the rule that the start stays a fade before the loop start,
    // the loop start must then be at 210 or later, which rules out frame 160 for it.
    EXPECT_TRUE(w.edits.snapToZeroCrossings({SnapPoint::start, SnapPoint::loopStart}, &w.frames));
    EXPECT_EQ(w.edits.selected().startSample, 160);
    EXPECT_EQ(w.edits.selected().startLoop, 300) << "no crossing within the loop start's limits";
    // One update between the brackets: the loop start did not move and so adds no message of its
    // own.
    EXPECT_EQ(ids(w.rig.taken()), (std::vector<int>{beginEdit, 27, 13}));
    // Returning false goes with sending nothing, not even an empty pair of brackets. The same
    // holds for a sample whose frames are not there, passed as a null pointer.
    EXPECT_FALSE(w.edits.snapToZeroCrossings({SnapPoint::start}, &w.frames)) << "already there";
    EXPECT_FALSE(w.edits.snapToZeroCrossings({SnapPoint::start}, nullptr));
    EXPECT_TRUE(w.rig.taken().empty());

    // Dropped files fill the slots from the one dropped on, as many as fit below 16.
    EXPECT_TRUE(w.edits.loadFilesIntoSlots({"/a.wav", "/b.wav", "/c.wav"}, 14));
    const auto sent = w.rig.taken();
    ASSERT_EQ(ids(sent), std::vector<int>{133});
    EXPECT_EQ(
        sent[0].object,
        value::array({value::array({value::array({"/a.wav", 14}), value::array({"/b.wav", 15})}),
                      value::array({}), 0, 0, 0}));
    EXPECT_FALSE(w.edits.loadFilesIntoSlots({"/a.wav"}, -1));
}

TEST(WaveformMarkers, APressAwayFromTheHandlesOpensNoEdit)
{
    WaveformRig w;
    auto& v = w.edits.selected();
    const auto handles = WaveformHandles::build(w.view, v, w.frames.frameCount);
    // The point is in the middle of the view, while the markers are taken near the bottom and the
    // loop points near the top. The release afterwards has no open edit to close and must not send
    // a closing message on its own.
    EXPECT_FALSE(w.drags.mouseDown(500, 50, {}, handles, w.view, v, 1000, w.edits));
    w.drags.mouseUp(w.edits);
    EXPECT_TRUE(w.rig.taken().empty());
}

TEST(WaveformPeaks, ColumnsMatchAFullScanWhateverTheBucketSizeAndASineFillsTheMiddleHalf)
{
    // The length is not a multiple of a power of two, so a bucket of such a size at the end of the
    // data is only partly filled. The ranges below begin and end on, just before and just after
    // such boundaries, and the last one reaches the final frame.
    const std::int64_t n = 1'000'003;
    std::vector<float> data(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        data[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(std::sin(i * 0.01));
    const auto frames = monoFloat(data);
    const SamplePeakPyramid pyramid(frames);
    for (const auto& [from, to] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {0, 1}, {3, 300}, {255, 1025}, {1024, 262144}, {70001, 999999}, {999000, n}})
    {
        // The reference is a plain scan of the half-open range from..to. The comparison can be
        // exact because a minimum and a maximum are samples taken unchanged, with no rounding
        // involved.
        float lo = data[static_cast<std::size_t>(from)], hi = lo;
        for (auto i = from; i < to; ++i)
        {
            lo = std::min(lo, data[static_cast<std::size_t>(i)]);
            hi = std::max(hi, data[static_cast<std::size_t>(i)]);
        }
        EXPECT_EQ(pyramid.range(0, from, to), std::make_pair(lo, hi)) << from << ".." << to;
    }
    WaveformView view;
    view.width = 404;
    view.height = 200;
    VariantPoints v;
    const auto columns = buildPeakColumns(view, v, pyramid, 1);
    ASSERT_EQ(columns.size(), 1u);
    // 404 pixels less the two-pixel margins leave 400, with one column per pixel.
    EXPECT_NEAR(static_cast<double>(columns[0].size()), 400.0, 2.0);
    // y grows downwards, so a column's yMax, which belongs to its largest sample, is the smaller
    // number. The top is therefore the minimum over yMax and the bottom the maximum over yMin. A
    // sine of 0.5 reaches half-way from the centre at 100 towards each edge, to about 50 and 150.
    float top = 1e9f, bottom = -1e9f;
    for (const auto& c : columns[0])
    {
        top = std::min(top, c.yMax);
        bottom = std::max(bottom, c.yMin);
    }
    EXPECT_NEAR(top, 50.0, 2.0);
    EXPECT_NEAR(bottom, 150.0, 2.0);
    // A huge gain keeps every point inside an int; a view of no width makes no columns.
    v.normalizationAmplitude = 3e38f;
    const auto loud = buildPeakColumns(view, v, pyramid, 1);
    for (const auto& c : loud[0])
        EXPECT_TRUE(std::isfinite(c.yMax) && std::isfinite(c.yMin));
    // The result still has its entry for the channel, and it is that entry which is empty, so a
    // caller may index by channel without checking the width first.
    view.width = 0;
    EXPECT_TRUE(buildPeakColumns(view, v, pyramid, 1)[0].empty());
}

// A sample loaded anew under the same identity (other frame blocks) is read from its new
// frames, never through the pyramid of the frames that were freed.
TEST(WaveformPeaks, ASampleLoadedAnewUnderItsIdentityIsReadFromItsNewFrames)
{
    std::vector<float> first(1000, 0.25f), second(1000, -0.5f);
    SampleFrames a;
    a.channels = 1;
    a.frameCount = 1000;
    a.floatData[0] = first.data();
    // The second sample has the same channel count and frame count and is asked for under the same
    // name. Apart from the samples themselves, the address of the block is all that tells the two
    // apart.
    auto b = a;
    b.floatData[0] = second.data();
    SamplePeakCache cache;
    EXPECT_EQ(cache.pyramidFor("s", a).range(0, 0, 1000), std::make_pair(0.25f, 0.25f));
    EXPECT_EQ(cache.pyramidFor("s", b).range(0, 0, 1000), std::make_pair(-0.5f, -0.5f));
}

TEST(ZeroExtents, NoAxisWithoutExtentDividesAnything)
{
    // The state before a component has been given its size. Pixel distances have no meaning then,
    // and the functions have to answer with a fixed value instead of dividing by the width or
    // height.
    ZoneLayoutGeometry g; // width and height 0
    EXPECT_EQ(g.keyDelta(0, 50), 0);
    EXPECT_EQ(g.velocityDelta(0, 50), 0);
    EXPECT_EQ(g.nearestKey(30), 0);
    EXPECT_EQ(g.nearestVelocity(30), 0);
    EXPECT_TRUE(g.rectangleForZone(KeyboardRange{0, 127, 0, 0}, VelocityRange{}).isEmpty());
    WaveformView w;
    VariantPoints v;
    // -1 stands for a sample without frames. With 100 frames but no width there is a valid
    // position to return, so the answer is frame 0.
    EXPECT_EQ(w.sampleToPixel(10, true, v, 0), -1);
    EXPECT_EQ(w.pixelToSample(10, v, 0), -1);
    EXPECT_EQ(w.pixelToSample(10, v, 100), 0);
}

TEST(FolderStep, JogsThroughLoadableFilesInByteOrder)
{
    namespace fs = std::filesystem;
    // The process id is part of the name, so that test runs going on at the same time do not work
    // in one another's folder.
    const auto dir = fs::temp_directory_path() / ("klvn-jog-" + std::to_string(::getpid()));
    // A failed ASSERT below leaves the test before its last line and so leaves the folder behind;
    // it is cleared here in case the same name comes round again.
    fs::remove_all(dir);
    // A directory with a sample's extension, which must not be offered as a file. The names added
    // below bring in a file that cannot be loaded, an extension in capitals and a name that is not
    // valid UTF-8.
    fs::create_directories(dir / "sub.wav");
    for (const char* name : {"b.wav", "A.wav", "notes.txt", "c.FLAC", "\xff\xfe.wav"})
        std::ofstream(dir / name) << "x";
    struct Case
    {
        const char* from;
        bool forward;
        const char* expected;
    };
    // In byte order capitals come before small letters, so the list is A.wav, b.wav, c.FLAC, and
    // it wraps at both ends. The name with the invalid bytes would come last, yet c.FLAC is
    // followed by A.wav, so it is passed over. A file that has gone counts as standing at the
    // first entry: forward gives b.wav, backward wraps to c.FLAC.
    const Case cases[] = {{"A.wav", true, "b.wav"},    {"b.wav", true, "c.FLAC"},
                          {"c.FLAC", true, "A.wav"},   {"A.wav", false, "c.FLAC"},
                          {"gone.wav", true, "b.wav"}, {"gone.wav", false, "c.FLAC"}};
    for (const auto& c : cases)
    {
        const auto next = neighbouringSampleFile(dir / c.from, c.forward);
        ASSERT_TRUE(next.has_value()) << c.from;
        EXPECT_EQ(next->filename().string(), c.expected) << c.from << " " << c.forward;
    }
    EXPECT_EQ(neighbouringSampleFile(dir / "missing" / "x.wav", true), std::nullopt);

    // The step loads the file into the lead zone's selected variant.
    MappingRig rig({0}, {{40, 50}});
    VariantEditModel edits(rig.copies, rig.sends);
    edits.selectedVariation = 3;
    ASSERT_TRUE(edits.jogSampleFile(dir / "A.wav", true));
    const auto sent = rig.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 66);
    // The path is followed by part, group and zone of the lead and then the selected variant, 3.
    EXPECT_EQ(sent[0].object, value::array({(dir / "b.wav").string(), 0, 0, 0, 3}));
    fs::remove_all(dir);
}

// Browser rows dropped on the variant tabs, one table: the load each drop sends, or the error
// it shows while sending nothing.
TEST(VariantTabDrops, BrowserRowsLoadIntoTheirSlotsOrAreRefused)
{
    MappingRig rig({0}, {{40, 50}});
    VariantEditModel edits(rig.copies, rig.sends);
    // A browser row carries either a path or an element, and these two helpers build one of each,
    // leaving the other member at its default.
    const auto file = [](const char* p)
    {
        VariantDropRow r;
        r.path = p;
        return r;
    };
    const auto element = [](const char* name)
    {
        VariantDropRow r;
        r.element = value{{"name", name}};
        return r;
    };
    struct Case
    {
        const char* what;
        std::vector<VariantDropRow> rows;
        bool several;
        int slot, used;
        int id; // 0: refused
        value object;
        std::string error;
    };
    // A single row goes into the slot it was dropped on, as message 66 for a path and 69 for an
    // element. Several rows go behind the used variants instead: with 14 in use they take 14 and
    // 15, even when dropped on slot 0, and one numbering runs through both lists of message 133.
    // Three rows would need 17 slots and are refused as a whole.
    const Case cases[] = {
        {"a file row loads into its slot",
         {file("/s/a.wav")},
         false,
         2,
         4,
         66,
         value::array({"/s/a.wav", 0, 0, 0, 2}),
         ""},
        {"an element row",
         {element("e1")},
         false,
         1,
         4,
         69,
         value::array({value{{"name", "e1"}}, 0, 0, 0, 1}),
         ""},
        {"an instrument file is no single sample",
         {file("/i/a.sfz")},
         false,
         0,
         1,
         0,
         {},
         "Variant Not Single Sample|You tried to load '/i/a.sfz' into a variant slot, but this is "
         "not a single sample."},
        {"two rows follow the 14 used variants, whatever the drop slot",
         {file("/s/a.wav"), element("e2")},
         true,
         0,
         14,
         133,
         value::array({value::array({value::array({"/s/a.wav", 14})}),
                       value::array({value::array({value{{"name", "e2"}}, 15})}), 0, 0, 0}),
         ""},
        {"three rows on 14 variants are too many",
         {file("/s/a.wav"), file("/s/b.wav"), file("/s/c.wav")},
         true,
         0,
         14,
         0,
         {},
         "Too many samples|You tried to load 3 samples into a zone which already has 14 variants"},
        {"a sample before an instrument file sends nothing",
         {file("/s/a.wav"), file("/i/b.sfz")},
         true,
         0,
         1,
         0,
         {},
         "Variant Not Single Sample|You tried to load '/i/b.sfz' into a variant slot, but this is "
         "not a single sample."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto error = edits.dropBrowserRows(c.rows, c.several, c.slot, c.used);
        // The rig is shared by the rows, and this empties its queue after each drop, so what one
        // row sends cannot be counted for the next.
        const auto sent = rig.taken();
        if (c.id == 0)
        {
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->first + "|" + error->second, c.error);
            // A refusal must leave the engine untouched. The last row shows why: its first file
            // could be loaded, so the whole drop has to be checked before anything is sent.
            EXPECT_TRUE(sent.empty());
            continue;
        }
        EXPECT_FALSE(error.has_value());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, c.id);
        EXPECT_EQ(sent[0].object, c.object);
    }
}

// The file information strip's line and the waveform's normalisation text.
TEST(SampleFacts, FileLineGroupsTheFrameCountAndTheGainReadsInDecibels)
{
    // The length is frames divided by the rate: 132,300 / 44,100 is 3.000 s and 999 / 48,000 is
    // 0.0208, shown as 0.021. A rate of 0 is given as 0.000 s instead of a division by zero.
    const std::pair<FileFacts, const char*> cases[] = {
        {{44100, "I16", 132300, 2}, "44.1kHz 2-chan I16. 132,300 samples (3.000s)"},
        {{48000, "F32", 999, 1}, "48.0kHz 1-chan F32. 999 samples (0.021s)"},
        {{48000, "I16", 1234567, 1}, "48.0kHz 1-chan I16. 1,234,567 samples (25.720s)"},
        {{}, "0.0kHz 0-chan . 0 samples (0.000s)"},
        {{0.0, "I16", 10, 1}, "0.0kHz 1-chan I16. 10 samples (0.000s)"}, // divides nothing
    };
    for (const auto& [facts, line] : cases)
        EXPECT_EQ(fileFactsLine(facts), line);
    // A gain of 2 is 20 * log10(2) = 6.0206 decibels.
    EXPECT_EQ(normalizationDecibelsText(2.f), "6.0206");
}

// Adds the mapping tab's fields to the rig. The base is complete before these members are built,
// and fields comes last because it takes the connection by reference and a function that reads
// alt.
struct FieldRig : MappingRig
{
    FieldRig(std::vector<int> selected, std::vector<std::array<int, 2>> keys)
        : MappingRig(std::move(selected), std::move(keys))
    {
    }
    MappingFieldAttachments::IntAttachment& field(int i) { return *fields.intAttachments[i]; }
    SendsConnection connection{sends};
    bool alt{false};
    // The function reads alt when it is called, not when it is made, so a test can switch the
    // modifier on between two edits. It captures this object's address, so a rig must stay where
    // it was built.
    MappingFieldAttachments fields{model, connection, [this] { return alt; }};
};

// Typed, relative and dragged entries in the range fields, each run on the engine: a typed value
// is sent only when every selected zone takes it, anything else moves the selected zones by the
// delta they can all follow, and the field shows what was applied.
TEST(MappingFields, RangeEntriesMoveTheSelectedZonesAsTheEngineDoes)
{
    using namespace mapping_field;
    struct Case
    {
        const char* what;
        int field;
        const char* typed; // null: a jog of `jog` steps
        int jog;
        std::vector<int> expectedIds;
        int shown;
        std::vector<std::array<int, 2>> keysAfter; // zones 0 and 1
    };
    // A signed entry is a delta, cut to what both zones can follow: " -50 " becomes -10, as zone 0
    // starts at key 10, and zone 1 then goes from 30 to 20. The jog of 3 becomes 1 in the same
    // way, from 126 to 127. An unsigned entry is a position and is not cut: 25 is refused because
    // zone 0 ends at 20, while 15 means +5 for one zone and -15 for the other, which no shared
    // delta could give.
    const Case cases[] = {
        {"plus 3 moves both key starts",
         keyStart,
         "+3",
         0,
         {applyZoneDelta},
         13,
         {{13, 20}, {33, 40}}},
        {"25 is past zone 0's end: refused", keyStart, "25", 0, {}, 10, {{10, 20}, {30, 40}}},
        {"15 sets both starts, then the lead's value",
         keyStart,
         "15",
         0,
         {applyZoneDelta, 25},
         15,
         {{15, 20}, {15, 40}}},
        {"a jog past 127 stops where zone 0 reaches it",
         keyEnd,
         nullptr,
         3,
         {applyZoneDelta},
         127,
         {{10, 127}, {30, 41}}},
        {"minus 50 stops at key 0", keyStart, " -50 ", 0, {applyZoneDelta}, 0, {{0, 20}, {20, 40}}},
    };
    for (const auto& c : cases)
    {
        // Zone 0 ends at 126 for the jog past 127.
        FieldRig rig({0, 1}, {{10, c.field == keyEnd ? 126 : 20}, {30, 40}});
        auto& f = rig.field(c.field);
        if (c.typed)
            EXPECT_TRUE(f.trySetValueAsString(c.typed)) << c.what;
        else
            f.jog(c.jog);
        // Read before the messages are run on the engine, so the field has to show the applied
        // value by itself, without waiting for an answer.
        EXPECT_EQ(f.getValue(), c.shown) << c.what;
        const auto sent = rig.taken(true);
        EXPECT_EQ(ids(sent), c.expectedIds) << c.what;
        EXPECT_EQ(rig.engineKeys(0), c.keysAfter[0]) << c.what;
        EXPECT_EQ(rig.engineKeys(1), c.keysAfter[1]) << c.what;
    }
}

TEST(MappingFields, AGestureSendsOneBeginEditBeforeItsFirstChangeAndAsksForTheStructureAtItsEnd)
{
    using namespace mapping_field;
    FieldRig rig({0, 1}, {{10, 20}, {30, 40}});
    // Opening the gesture sends nothing yet. The begin message waits for the first jog that
    // changes something, so a gesture that stays at its limit leaves no edit behind.
    rig.fields.beginIntegerGesture();
    rig.field(velocityEnd).jog(5); // 127 + 5: nothing moves, nothing is sent
    EXPECT_TRUE(rig.taken().empty());
    rig.field(velocityEnd).jog(-2);
    rig.field(velocityEnd).jog(-2);
    rig.fields.endIntegerGesture();
    const auto sent = rig.taken(true);
    EXPECT_EQ(ids(sent),
              (std::vector<int>{beginEdit, applyZoneDelta, applyZoneDelta, requestStructure}));
    EXPECT_EQ(sent[0].object, value::array({1, true, -1}));
    EXPECT_EQ(sent[1].object, value::array({false, false, 0, 32, 0, -2}));
    // Two jogs of -2 take the velocity end from 127 to 123, in zone 1 as well as in the lead.
    EXPECT_EQ(rig.tree.zone(0, 1).mapping.velocityRange.velEnd, 123);
    EXPECT_EQ(rig.field(velocityEnd).getValue(), 123);

    rig.alt = true; // the lead zone alone
    // This jog comes after the gesture has ended, and it goes out as a single delta, without a
    // begin message or a request for the structure around it.
    rig.field(velocityEnd).jog(1);
    const auto leadOnly = rig.taken(true);
    ASSERT_EQ(leadOnly.size(), 1u);
    EXPECT_EQ(leadOnly[0].object, value::array({false, true, 0, 32, 0, 1}));
    EXPECT_EQ(rig.tree.zone(0, 0).mapping.velocityRange.velEnd, 124);
    EXPECT_EQ(rig.tree.zone(0, 1).mapping.velocityRange.velEnd, 123);
}

TEST(MappingFields, FloatAndSwitchFieldsSendTheirMemberAndTheEngineHoldsIt)
{
    using namespace mapping_field;
    FieldRig rig({0}, {{10, 20}});
    rig.taken();
    rig.fields.floatAttachments[pitch]->setValueFromGUI(2.5f);
    rig.fields.floatAttachments[amplitude]->setValueAsString("-6");
    const auto sent = rig.taken(true);
    ASSERT_EQ(ids(sent), (std::vector<int>{24, 24}));
    // The message names its member by the byte offset in the mapping record. The check below that
    // the engine's pitchOffset has the new value shows that the offset leads to the intended
    // member.
    EXPECT_EQ(sent[0].object.at(0).as<std::int64_t>(),
              static_cast<std::int64_t>(offsetof(ZoneMappingData, pitchOffset)));
    EXPECT_FLOAT_EQ(rig.tree.zone(0, 0).mapping.pitchOffset, 2.5f);
    EXPECT_FLOAT_EQ(rig.tree.zone(0, 0).mapping.amplitude, -6.f);

    // While the zone takes its group's pitch-bend ranges the fields show "GRP" and are not live.
    auto& down = *rig.fields.floatAttachments[pitchBendDown];
    rig.model.mappingView.pbGrp = true;
    EXPECT_EQ(down.getValueAsString(), "GRP");
    EXPECT_FALSE(rig.fields.pitchBendLive());
    int changes = 0;
    rig.fields.pitchBendUsesGroupChanged = [&] { ++changes; };
    // The model's flag was set directly above, which the engine does not know about. Setting it
    // here too gives the switch something to turn off on the engine's side, so the last check of
    // this part cannot pass by default.
    rig.tree.zone(0, 0).mapping.pbGrp = true;
    rig.fields.pitchBendUsesGroup->setValueFromGUI(0);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(rig.fields.pitchBendLive());
    EXPECT_NE(down.getValueAsString(), "GRP");
    EXPECT_EQ(ids(rig.taken(true)), (std::vector<int>{26}));
    EXPECT_FALSE(rig.tree.zone(0, 0).mapping.pbGrp);

    // A pitch-bend drag snaps to the range's steps unless told otherwise.
    rig.fields.quantizeNow = [](int) { return true; };
    down.setValueFromGUI(-3.37f);
    // Compared with the field's own quantize and not with a written number, so the test holds if
    // the size of the steps is changed.
    EXPECT_FLOAT_EQ(down.getValue(), down.description.quantize(-3.37f));
}

// Gathers the members in a tuple, which brings equality and readable failures. A member left out
// here is not compared by the tests below, so one added to the mapping has to be added to this
// list as well.
auto members(const ZoneMappingData& m)
{
    return std::make_tuple(m.rootKey, m.keyboardRange, m.velocityRange, m.pbDown, m.pbUp, m.pbGrp,
                           m.velocitySens, m.amplitude, m.pan, m.pitchOffset, m.tracking);
}

TEST(MappingFields, TheLeadMappingIsReadAsTheEngineWritesIt)
{
    // The values differ from one another within each range, fades included, so members swapped
    // between the writer and the reader would show up.
    engine::ZoneMappingData written;
    written.rootKey = 48;
    written.keyboardRange = {12, 90, 3, 4};
    written.velocityRange = {5, 100, 6, 7};
    written.pbDown = -12.f;
    written.pbUp = 7.f;
    written.pbGrp = false;
    written.amplitude = -3.f;
    written.pan = 0.25f;
    written.pitchOffset = 1.5f;
    written.tracking = 0.5f;
    value v = tao::json::empty_object;
    json::zoneMappingDataToJson(v, written);
    ZoneMappingData read;
    readZoneMappingData(v, read);
    EXPECT_EQ(members(read), members(written));

    // Mistyped, non-finite or absent values keep what was there.
    const ZoneMappingData before = read;
    // Each entry is wrong in its own way: text for a number, a number for a range, a value that is
    // not finite, and a number for a switch. One bad member must not disturb the others or the
    // value it was meant for.
    readZoneMappingData(
        value({{"rootKey", "x"}, {"keyR", 3}, {"pbUp", std::nan("")}, {"pbGrp", 1}}), read);
    EXPECT_EQ(members(read), members(before));
    readZoneMappingData(value::array({1, 2}), read);
    EXPECT_EQ(members(read), members(before));
}

// Typing and jogging a sample-point field: shifts for a sign and digits, positions otherwise,
// every position held to the sample by the tab's constraint, jog steps by the sample's length.
TEST(SamplePointField, TypedAndJoggedPositionsAndShifts)
{
    struct Case
    {
        const char* typed;
        bool withShift;
        // The marker is -2 because -1 is itself a value that a position can hold: it stands for a
        // point that is not set.
        std::int64_t stored;  // -2: unchanged
        std::int64_t shifted; // -2: no shift
    };
    // A sign followed by digits is a shift and leaves the position at 77, but only if a shift
    // handler is there; without one, "+250" is position 250 and "-5" is held at 0. "+2.5e3" is not
    // just digits and so is read as the position 2500. A lone sign and "abc" are read as 0. "+0"
    // is still passed on, as a shift of nothing.
    const Case cases[] = {
        {"+250", true, -2, 250},    {" -1200 ", true, -2, -1200}, {"250", true, 250, -2},
        {"+2.5e3", true, 2500, -2}, {"-", true, 0, -2},           {"+", true, 0, -2},
        {"+0", true, -2, 0},        {"+250", false, 250, -2},     {"1e20", true, 10000, -2},
        {"-5", false, 0, -2},       {"abc", true, 0, -2},
    };
    for (const auto& c : cases)
    {
        std::int64_t position = 77;
        int changes = 0;
        std::int64_t shift = -2;
        ui::connectors::SamplePointDataAttachment a(position, [&](auto&) { ++changes; });
        a.sampleLength = 10000;
        a.constrainValue = [](std::int64_t x) { return std::clamp<std::int64_t>(x, 0, 10000); };
        if (c.withShift)
            a.onShiftRequested = [&](std::int64_t amount) { shift = amount; };
        EXPECT_TRUE(a.trySetValueAsString(c.typed)) << c.typed;
        EXPECT_EQ(position, c.stored == -2 ? 77 : c.stored) << c.typed;
        // A shift is the handler's business, so the change callback must stay silent for it; a
        // stored position has to report exactly once.
        EXPECT_EQ(changes, c.stored == -2 ? 0 : 1) << c.typed;
        EXPECT_EQ(shift, c.shifted) << c.typed;
    }

    struct Jog
    {
        std::int64_t length;
        std::int64_t from;
        int steps;
        std::int64_t to;
    };
    // One step is the length divided by 4096 in whole numbers, and at least 1: 8191 gives 1, 8192
    // gives 2 and 1,000,000 gives 244. The range goes from -1, not set, to the length, so 1 - 5
    // stops at -1 and 998 + 5 at 1000. In the last row a step is 2^28 and 2^20 of them make 2^48,
    // which must be worked out in 64 bits before it is cut to the largest int.
    const Jog jogs[] = {{8191, 100, 1, 101},  {8192, 100, 1, 102},
                        {1000000, 0, 1, 244}, {1000, 1, -5, -1},
                        {1000, 998, 5, 1000}, {std::int64_t{1} << 40, 0, 1 << 20, 2147483647}};
    for (const auto& j : jogs)
    {
        std::int64_t position = j.from;
        ui::connectors::SamplePointDataAttachment a(position, nullptr);
        a.sampleLength = j.length;
        a.jog(j.steps);
        EXPECT_EQ(position, j.to) << j.length << " " << j.steps;
        EXPECT_LE(a.getMax(), 2147483647);
    }
    std::int64_t unset = -1;
    ui::connectors::SamplePointDataAttachment empty(unset, nullptr);
    EXPECT_EQ(empty.getValueAsString(), "");
    empty.setValueFromModel(5); // from the model: stored, not constrained, nothing runs
    EXPECT_EQ(unset, 5);
}

// The sample tab's copy of the variants: which slot a rebuild selects and which tabs it lists,
// "EDIT ALL", the variant keys and the captions.
TEST(SampleTab, SelectionTabsEditAllAndKeys)
{
    MappingRig rig{{0}, {{40, 50}}};
    VariantEditModel edits{rig.copies, rig.sends};
    const auto variants = [](int n)
    {
        value list = value::array({});
        for (int i = 0; i < n; ++i)
            list.push_back(value{
                {"active", true}, {"startSample", 0}, {"endSample", 1000}, {"amplitude", 1.0}});
        return value{{"variants", list}};
    };
    const auto names = [&]
    {
        std::vector<std::string> out;
        for (const auto& t : edits.tabs())
            out.push_back(t.first);
        return out;
    };
    // Without any variant the first slot is selected whatever was asked for, and the "+" tab
    // stands alone. The number that goes with it is 15 here, although no slot is in use.
    edits.setVariants(variants(0));
    EXPECT_EQ(edits.selectVariation(5, false), 0u);
    EXPECT_EQ(names(), std::vector<std::string>{"+"});
    EXPECT_EQ(edits.tabs()[0].second, 15u);
    edits.setVariants(variants(3));
    EXPECT_EQ(edits.selectVariation(2, false), 2u);
    edits.setVariants(variants(2)); // variant 2 went away: the last one left is shown
    EXPECT_EQ(edits.selectVariation(2, false), 1u);
    EXPECT_EQ(names(), (std::vector<std::string>{"1", "2", "+"}));
    // The second argument permits the free slot after the last variant. With two variants a
    // request for slot 2 gives 1 without it and 2 with it.
    EXPECT_EQ(edits.selectVariation(2, true), 2u) << "the first free slot";
    // With all 16 slots in use there is no free one left, so the "+" tab is gone and a request for
    // 40 ends at the last slot, 15.
    edits.setVariants(variants(16));
    EXPECT_EQ(edits.selectVariation(40, true), 15u);
    EXPECT_EQ(edits.tabs().size(), 16u);
    rig.taken();

    // "EDIT ALL": a level goes into every active variant, a sample point only into the shown one;
    // both messages carry the flag.
    edits.setVariants(variants(3));
    edits.selectVariation(1, false);
    edits.editAll = true;
    // The caller writes the new value into the shown variant's points first and then names the
    // member to send; the call reads the value from there and, for a level, carries it over to the
    // others.
    edits.points[1].amplitude = 0.5f;
    edits.sendVariantFieldUpdate(variant_members::amplitude);
    edits.points[1].startSample = 10;
    edits.sendVariantFieldUpdate(variant_members::startSample);
    EXPECT_FLOAT_EQ(edits.points[0].amplitude, 0.5f);
    EXPECT_FLOAT_EQ(edits.points[2].amplitude, 0.5f);
    EXPECT_EQ(edits.points[0].startSample, 0);
    // The JSON copy of the variants has to follow the points. The amplitude must have reached
    // variant 2 there too, and the start must not have reached variant 0.
    const auto& list = edits.variantView.at("variants").get_array();
    EXPECT_EQ(list[2].at("amplitude").as<double>(), 0.5);
    EXPECT_EQ(list[0].at("startSample").as<std::int64_t>(), 0);
    auto sent = rig.taken();
    ASSERT_EQ(ids(sent), (std::vector<int>{27, 27}));
    EXPECT_EQ(sent[0].object.at(1), true);
    EXPECT_EQ(sent[0].object.at(2).as<std::int64_t>(), 148);
    EXPECT_EQ(sent[1].object.at(4).at("startSample").as<std::int64_t>(), 10);

    // Copy, cut and paste: variants 0..3 active.
    edits.setVariants(variants(4));
    edits.selectedVariation = 1;
    // This call changes nothing and sends nothing: the id list below holds two messages 37, for
    // the two pastes called with true.
    EXPECT_FALSE(edits.pasteVariant(false));
    EXPECT_TRUE(edits.pasteVariant(true));
    // A paste sends the selected slot and then moves the selection on by one. After the paste at 3
    // the selection is 4, where the editor's copy has no variant yet because the engine has not
    // answered, so the copy that follows is refused.
    EXPECT_EQ(edits.selectedVariation, 2u);
    edits.selectedVariation = 3;
    EXPECT_TRUE(edits.pasteVariant(true));
    EXPECT_EQ(edits.selectedVariation, 4u);
    EXPECT_FALSE(edits.copyVariant()) << "no variant at slot 4";
    edits.selectedVariation = 0;
    EXPECT_TRUE(edits.cutVariant());
    sent = rig.taken();
    // The cut accounts for the last two messages, 36 followed by 35. The refused copy has added
    // none.
    EXPECT_EQ(ids(sent), (std::vector<int>{37, 37, 36, 35}));
    EXPECT_EQ(sent[0].object, 1);
    EXPECT_EQ(sent[1].object, 3);

    EXPECT_EQ(loopModeCaption(0, 1), "LOOP \u2194");
    EXPECT_EQ(loopModeCaption(2, 1), "COUNT");
    // A mode outside the known ones gives an empty caption rather than reading past the table's
    // end.
    EXPECT_EQ(loopModeCaption(7, 0), "");
    EXPECT_EQ(variantPlaybackCaption(2), "RAND NO RPT");
    EXPECT_EQ(interpolationCaption(4), "CUB");
    EXPECT_EQ(playModeCaption(1), "ON RELEASE");
}

// A field change of the sample tab run on the engine: the engine's variant holds what the tab
// sent, and a typed shift moves the engine's point.
TEST(SampleTab, VariantUpdatesReachTheEngine)
{
    MappingRig rig{{0}, {{40, 50}}};
    // A reference into the engine's own zone, so the checks after taken(true) see what the
    // messages have written. The engine's variant is given the same points as the editor's copy,
    // so both sides start equal.
    auto& engineVariant = rig.tree.zone(0, 0).variantData.variants[0];
    engineVariant.active = true;
    engineVariant.startSample = 0;
    engineVariant.endSample = 1000;
    VariantEditModel edits{rig.copies, rig.sends};
    edits.setVariants(
        value{{"variants",
               value::array({value{{"active", true}, {"startSample", 0}, {"endSample", 1000}}})}});
    edits.points[0].pan = -0.25f;
    edits.sendVariantFieldUpdate(variant_members::pan);
    edits.points[0].playReverse = true;
    edits.sendVariantFieldUpdate(variant_members::playReverse);
    rig.taken(true);
    EXPECT_FLOAT_EQ(engineVariant.pan, -0.25f);
    EXPECT_TRUE(engineVariant.playReverse);

    // The mode menus' choices: the loop mode and direction as one bracketed edit, the playback
    // mode at the zone's own member.
    edits.editAll = false;
    // Loop mode and direction are two members and need two updates, so they are sent between one
    // begin and one end message. The interpolation after them is a single update and goes without
    // brackets.
    edits.setLoopMode(1, 1);
    edits.setInterpolation(3);
    edits.setVariantPlaybackMode(3);
    edits.applyRegionAction(7);
    const auto sent = rig.taken(true);
    EXPECT_EQ(ids(sent), (std::vector<int>{beginEdit, 27, 27, 13, 27, 28, 33}));
    // The playback mode belongs to the zone's set of variants and not to one variant, so its
    // offset is counted from that outer record and it travels in a message of its own, 28.
    EXPECT_EQ(sent[5].object.at(0).as<std::int64_t>(),
              static_cast<std::int64_t>(offsetof(engine::Zone::Variants, variantPlaybackMode)));
    EXPECT_EQ(sent[6].object, value::array({7, 0, false}));
    EXPECT_EQ(engineVariant.loopMode, 1);
    EXPECT_EQ(engineVariant.loopDirection, 1);
    EXPECT_EQ(engineVariant.interpolationType, 3);
    EXPECT_EQ(rig.tree.zone(0, 0).variantData.variantPlaybackMode, 3);
    // The editor's own copy must hold the new mode too, without a refresh from the engine.
    EXPECT_EQ(edits.variantPlaybackMode(), 3);
}
} // namespace
