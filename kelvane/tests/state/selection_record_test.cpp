// The selection record of the engine state: a saved selection comes back, with the same bytes on
// the next save; earlier layouts are read; a damaged record is refused with the engine as it
// was; the selected part is kept in range; a multi load keeps the editor's tabs and part.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "../engine/sample_load_test_support.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "patch_io/PatchIO.h"
#include "selection/SelectionManager.h"
#include "json/EngineState.h"
#include "json_records/StreamContext.h"

namespace klvn::test
{
namespace
{
using namespace klvn::test::loading;

// Saves under the engine lock with the DAW stream reason, which stays in force just for this call.
// The reason shapes the document: under DAW the record carries the tabs, under MULTI it doesn't.
// The result is JSON text, and the tests compare it as one string, so a difference in any saved
// member shows up.
std::string hostSave(LoadRig& rig)
{
    std::lock_guard guard(rig.e.engineMutex);
    json::ScopedStreamReason reason(json::StreamReason::DAW);
    return json::streamEngineState(rig.e, false);
}

// Turns the document into text first, so a test can edit a parsed tree and the load still goes
// through the parser. A refused state reaches the caller as an exception, which the damaged-record
// test relies on.
void hostLoad(LoadRig& rig, const tao::json::value& document)
{
    rig.call([&] { json::unstreamEngineState(rig.e, tao::json::to_string(document), false); });
}

// Part 0 with two groups of two zones, part 3 with one group of one zone; part 3 selected with
// its zone as lead, part 0 with a zone of each group and a collapsed group; paths and tabs.
struct SelectionFixture
{
    // Builds the structure before the selection, because the addresses set afterwards have to name
    // groups and zones that exist.
    SelectionFixture()
    {
        rig.call(
            [&]
            {
                // {0, 2, 2} creates zones (0,0,0), (0,0,1), (0,1,0) and (0,1,1); {3, 1, 1} creates
                // only (3,0,0).
                for (const auto& [part, groups, zones] : {std::tuple{0, 2, 2}, std::tuple{3, 1, 1}})
                {
                    rig.part(part).configuration.active = true;
                    for (int g = 0; g < groups; ++g)
                    {
                        auto group = std::make_unique<engine::Group>();
                        // The zones are default-made with no sample file behind them, so these
                        // tests need no audio on disk.
                        for (int z = 0; z < zones; ++z)
                            group->addZone(std::make_unique<engine::Zone>());
                        rig.part(part).addGroup(std::move(group));
                    }
                }
                auto& s = *rig.e.selectionManager;
                // Addresses read {part, group, zone}, and a zone of -1 names the group itself.
                // Each lead below is also a member of its part's selected set: (0,1,0) is in
                // selectedZones[0].
                s.selectedZones[0] = {{0, 0, 1}, {0, 1, 0}};
                s.selectedGroups[0] = {{0, 0, -1}, {0, 1, -1}};
                s.leadZone[0] = {0, 1, 0};
                s.leadGroup[0] = {0, 1, -1};
                // Holds plain group indices within the part, not addresses.
                s.collapsedGroups[0] = {1};
                s.selectedZones[3] = {{3, 0, 0}};
                s.selectedGroups[3] = {{3, 0, -1}};
                s.leadZone[3] = {3, 0, 0};
                s.leadGroup[3] = {3, 0, -1};
                s.dgroups[0] = {{0, 1, -1}};
                s.selectedPart = 3;
                s.multiName = "Strings";
                s.patchPaths[0] = {"/songs/strings.klm", true};
                // The name contains a non-ASCII character as two UTF-8 bytes, so the round trip
                // also covers text that JSON has to carry unchanged.
                s.patchPaths[4] = {"/songs/p3 \xc3\xa9.klp", false};
                // The tabs live on the engine rather than on the selection manager, yet they are
                // saved inside the selection record, under "tabs".
                rig.e.otherTabSelections = {{"main_screen", "multi"}, {"multi.pgz", "zone"}};
            });
    }
    LoadRig rig;
};

TEST(SelectionRecord, AStateWithASelectionRoundTripsAndRestoresIt)
{
    SelectionFixture f;
    const auto text = hostSave(f.rig);
    const auto document = tao::json::from_string(text);
    const auto& record = document.at("selectionManager");
    EXPECT_EQ(record.at("selectedPart").as<int>(), 3);
    // There is one entry for each of the 16 parts, including those with nothing selected.
    EXPECT_EQ(record.at("state").get_array().size(), 16u);
    EXPECT_EQ(record.at("files").at("name").get_string(), "Strings");
    EXPECT_EQ(record.at("tabs").at("multi.pgz").get_string(), "zone");

    // A restore into a running instance replaces its tabs with the restored ones, as it
    // replaces the rest of the selection: nothing of the instance's own remains.
    LoadRig target;
    // "main_screen" clashes with a restored key and "old" has no counterpart in the state. A load
    // that merged the maps instead of replacing them would leave "old" behind and fail the
    // comparison below.
    target.call([&] { target.e.otherTabSelections = {{"main_screen", "mixer"}, {"old", "1"}}; });
    hostLoad(target, document);
    EXPECT_EQ(target.e.otherTabSelections, f.rig.e.otherTabSelections);
    EXPECT_EQ(hostSave(target), text);

    const auto& s = *target.e.selectionManager;
    EXPECT_EQ(s.selectedPart, 3);
    for (const int p : {0, 3})
    {
        EXPECT_EQ(s.stateOfPart(static_cast<std::int16_t>(p)),
                  f.rig.e.selectionManager->stateOfPart(static_cast<std::int16_t>(p)))
            << p;
    }
    EXPECT_EQ(s.multiName, "Strings");
    EXPECT_EQ(s.patchPaths[0].path, "/songs/strings.klm");
    EXPECT_TRUE(s.patchPaths[0].monolith);
    EXPECT_EQ(s.patchPaths[4].path, "/songs/p3 \xc3\xa9.klp");

    // A multi file leaves the tabs out.
    json::ScopedStreamReason multi(json::StreamReason::MULTI);
    const auto inMulti = json::engineStateToJson(f.rig.e);
    // find gives null only when the key is absent, so an empty "tabs" object would fail here too.
    EXPECT_EQ(inMulti.at("selectionManager").find("tabs"), nullptr);
}

TEST(SelectionRecord, EarlierLayoutsAreReadByTheirVersion)
{
    SelectionFixture f;
    // Only the version and the selection record are swapped below; the rest stays as the engine
    // writes it now.
    auto document = tao::json::from_string(hostSave(f.rig));
    const tao::json::value z01{{"p", 0}, {"g", 0}, {"z", 1}};
    const tao::json::value z30{{"p", 3}, {"g", 0}, {"z", 0}};
    // Makes a 16-entry list, one per part: x at index `at`, `first` at index 0, `rest` elsewhere.
    // An `at` of 99 matches no index, so then only entry 0 differs from `rest`.
    auto arrays = [](const tao::json::value& first, std::size_t at, const tao::json::value& x,
                     const tao::json::value& rest)
    {
        auto a = tao::json::value::array({});
        for (std::size_t p = 0; p < 16; ++p)
            a.get_array().push_back(p == at ? x : p == 0 ? first : rest);
        return a;
    };
    const auto none = tao::json::value::array({});
    // Every member is a list indexed by part. The collapsed group stored as 1.7 is expected back
    // as group 1, its fraction dropped.
    const tao::json::value perPart{
        {"selectedPart", 3},
        {"zones", arrays(tao::json::value::array({z01}), 3, tao::json::value::array({z30}), none)},
        {"leadZone", arrays(z01, 3, z30, tao::json::empty_object)},
        {"collapsedGroups", arrays(tao::json::value::array({1.7}), 99, none, none)}};
    // One flat zone list and one lead, with no part index. The stored selectedPart of 3 is not
    // taken over: the load is expected to select part 0.
    const tao::json::value partZero{
        {"selectedPart", 3}, {"zones", tao::json::value::array({z01})}, {"leadZone", z01}};

    for (const auto& [version, record, part, lead0] :
         {std::tuple{0x20260528u, perPart, 3, engine::ZoneAddress{0, 0, 1}},
          std::tuple{0x20240101u, partZero, 0, engine::ZoneAddress{0, 0, 1}}})
    {
        SCOPED_TRACE(version);
        document["streamingVersion"] = version;
        document["selectionManager"] = record;
        LoadRig target;
        hostLoad(target, document);
        const auto& s = *target.e.selectionManager;
        EXPECT_EQ(s.selectedPart, part);
        EXPECT_EQ(s.leadZone[0], lead0);
        EXPECT_TRUE(s.selectedZones[0].contains(engine::ZoneAddress{0, 0, 1}));
        if (part == 3)
        {
            // The extra parentheses keep the preprocessor from splitting the macro argument at the
            // commas inside the braces.
            EXPECT_EQ(s.leadZone[3], (engine::ZoneAddress{3, 0, 0}));
            EXPECT_TRUE(s.collapsedGroups[0].contains(1));
        }
        // Absent "files": the paths are reset.
        EXPECT_EQ(s.multiName, "Default Multi");
    }
}

TEST(SelectionRecord, ADamagedRecordIsRefusedAndTheEngineStaysAsItWas)
{
    SelectionFixture f;
    const auto before = hostSave(f.rig);
    const auto document = tao::json::from_string(before);
    // Works on a copy, so each case carries exactly one fault.
    const auto with = [&](const char* key, tao::json::value v)
    {
        auto d = document;
        d.at("selectionManager")[key] = std::move(v);
        return d;
    };
    auto notAnObject = document;
    notAnObject["selectionManager"] = 5;
    auto badState = document;
    // Entry 2 follows two well-formed entries, so the fault sits part-way through the list.
    badState.at("selectionManager").at("state").get_array()[2] = tao::json::value{{"zones", 1}};
    auto badAddress = document;
    badAddress.at("selectionManager").at("state").get_array()[0]["leadZone"] =
        tao::json::value{{"p", "zero"}};
    const tao::json::value damaged[] = {
        notAnObject,
        badState,
        badAddress,
        with("selectedPart", "3"),
        with("tabs", tao::json::value{{"main_screen", 4}}),
        with("files", tao::json::value{{"multi", {{"p", 7}}}}),
        with("files", tao::json::value{{"parts", tao::json::value::array({{{"mono", "yes"}}})}})};
    for (const auto& bad : damaged)
    {
        SCOPED_TRACE(tao::json::to_string(bad.at("selectionManager")).substr(0, 120));
        // Every case loads into the same engine, so each refusal also has to leave it fit for the
        // next one.
        EXPECT_ANY_THROW(hostLoad(f.rig, bad));
        EXPECT_EQ(hostSave(f.rig), before);
        ASSERT_NE(f.rig.e.zoneAt(3, 0, 0), nullptr);
    }
}

TEST(SelectionRecord, OutOfRangeIndicesAreClampedOrKeptHarmless)
{
    SelectionFixture f;
    auto document = tao::json::from_string(hostSave(f.rig));
    // A reference into the document, so edits add up: the last load below sees every change made
    // through it.
    auto& record = document.at("selectionManager");
    // 65539 keeps its low 16 bits (3); 16, -1 and 40000 (a negative 16-bit value) select part 0.
    for (const auto& [stored, expected] :
         {std::pair{tao::json::value(65539), 3}, std::pair{tao::json::value(16), 0},
          std::pair{tao::json::value(-1), 0}, std::pair{tao::json::value(40000), 0},
          std::pair{tao::json::value(3.9), 3}})
    {
        // 16 is one past the last part, and 3.9 loses its fraction to become 3.
        record["selectedPart"] = stored;
        LoadRig target;
        hostLoad(target, document);
        EXPECT_EQ(target.e.selectionManager->selectedPart, expected)
            << tao::json::to_string(stored);
    }
    // A lead and zones naming nothing in the patch, more than 16 part records and more than 16
    // path entries: the load goes through and the lead data sent names no zone.
    auto& state = record.at("state").get_array();
    // Puts back a plain value, since the loop leaves 3.9 here.
    record["selectedPart"] = 3;
    // Part 3 exists but has only group 0, and 70000 doesn't fit in 16 bits.
    state[3]["zones"] = tao::json::value::array({{{"p", 3}, {"g", 9}, {"z", 70000}}});
    state[3]["leadZone"] = tao::json::value{{"p", 99}, {"g", -5}, {"z", 2147483647}};
    // Adds a 17th record. Appending an element of the same vector is allowed even when the vector
    // reallocates.
    state.push_back(state[0]);
    auto& parts = record.at("files").at("parts").get_array();
    parts.push_back(parts[0]);
    LoadRig target;
    EXPECT_NO_THROW(hostLoad(target, document));
    EXPECT_EQ(target.e.selectionManager->selectedPart, 3);
    // The last zone of part 0 is present, so the patch itself was loaded along with the odd
    // selection.
    ASSERT_NE(target.e.zoneAt(0, 1, 1), nullptr);
}

TEST(SelectionRecord, AMultiLoadKeepsTheTabsAndTheSelectedPartWhenItPlays)
{
    SelectionFixture f;
    const auto file = f.rig.file("song.klm");
    f.rig.call([&] { ASSERT_TRUE(patch_io::saveMulti(file, f.rig.e, patch_io::NO_SAMPLES)); });

    // The tuple is the part selected in the target, whether the multi plays part 5, and the part
    // expected after the load. Part 5 stays selected while it is active; otherwise the result is
    // 3, the part selected in the saved multi. Part 3 is active in the fixture, so the last case
    // keeps it.
    for (const auto& [selected, active, expected] :
         {std::tuple{5, true, 5}, std::tuple{5, false, 3}, std::tuple{3, true, 3}})
    {
        SCOPED_TRACE(selected);
        LoadRig target;
        target.call(
            [&]
            {
                target.e.otherTabSelections = {{"mixer_screen", "1"}};
                target.e.selectionManager->selectedPart = static_cast<std::int16_t>(selected);
            });
        // The loaded multi plays part 5 only when `active`.
        f.rig.call([&] { f.rig.part(5).configuration.active = active; });
        // A failed ASSERT inside a lambda leaves only the lambda, and the test carries on after
        // the call.
        f.rig.call([&] { ASSERT_TRUE(patch_io::saveMulti(file, f.rig.e, patch_io::NO_SAMPLES)); });
        target.call([&] { ASSERT_TRUE(patch_io::loadMulti(file, target.e)); });
        EXPECT_EQ(target.e.otherTabSelections,
                  (std::map<std::string, std::string>{{"mixer_screen", "1"}}));
        EXPECT_EQ(target.e.selectionManager->selectedPart, expected);
        // The name comes from the file, song.klm, and not from the "Strings" that the source had
        // set.
        EXPECT_EQ(target.e.selectionManager->multiName, "song");
    }
}
} // namespace
} // namespace klvn::test
