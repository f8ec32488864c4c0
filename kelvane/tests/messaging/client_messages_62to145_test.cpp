// Client messages 62 to 145: every entry decodes its payload whole and hands the decoded arguments
// to its operation; a payload of the wrong type, the wrong length or garbage bytes is reported and
// changes nothing. Operations whose records are not built yet report themselves with the decoded
// arguments, which is what the table below checks for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <string>
#include <vector>

#include "messaging/client/PersistenceMessages.h"
#include "messaging/client/SelectionMessages.h"
#include "messaging/client/UndoMessages.h"
#include "messaging/client/ZoneEditMessages.h"
#include "messaging/client/RequestMessages.h"
#include "messaging/client/ModulationMessages.h"
#include "messaging/client/GroupEditMessages.h"
#include "messaging/client/ProcessorMessages.h"
#include "messaging/client/BusMessages.h"
#include "messaging/client/SampleLoadingMessages.h"
#include "messaging/client/StructureMessages.h"
#include "messaging/client/PartMessages.h"
#include "messaging/client/TuningMessages.h"
#include "messaging/client/NoteMessages.h"
#include "messaging/client/BrowserMessages.h"
#include "messaging/client/DebugMessages.h"
#include "messaging/client/MacroMessages.h"
#include "messaging/client/MissingSampleMessages.h"

#include "messaging_test_support.h"
#include "utils/Logging.h"
#include "json/StreamContext.h"

using namespace klvn;
using namespace klvn::test;
using tao::json::value;

namespace
{
// Messages the client records under this id carry an array. The helpers and tests here read
// element 0 as the severity (0 is an error), element 1 as the title and element 2 as the text.
constexpr std::int32_t reportId = 0;

// A z of -1 names the group as a whole, so addr(0, 3, -1) is group 3 of part 0. Group messages
// such as 84 to 88 use that form.
value addr(int p, int g, int z)
{
    return value{{"p", p}, {"g", g}, {"z", z}};
}
// Building from an explicit empty array keeps the result a JSON array whatever the list holds:
// arr({}) is [] and not an uninitialized value, and a list of pairs is never taken for an object.
value arr(std::initializer_list<value> l)
{
    value v = tao::json::empty_array;
    for (const auto& e : l)
        v.push_back(e);
    return v;
}
// The name and the container path come back in the report text as "element 'Piano' of '/k.sf2'".
// The fixed type and preset do not show up in any expected text.
value element(const char* name, const char* path)
{
    return value{{"type", 1},
                 {"name", name},
                 {"addr", value{{"type", "sf2"}, {"path", path}, {"preset", 3}}}};
}

// What an engine observably holds after a message: the values these messages write directly.
struct Observed
{
    // Held by value, like the other fields, so a snapshot taken before a message stays as it was
    // while the engine changes.
    engine::Engine::RuntimeConfig config;
    bool noteLearnArmed;
    std::string colormap;
    std::map<std::string, std::string> otherTabs;
    std::size_t undoSteps;

    // Of the configuration, just the five fields named here take part. When a message starts to
    // write another field, that field has to be added, or the tests for malformed payloads will
    // not notice a stray write to it.
    bool operator==(const Observed& o) const
    {
        return config.tuningMode == o.config.tuningMode &&
               config.tuningZoneResolution == o.config.tuningZoneResolution &&
               config.mpeTuningAwareness == o.config.mpeTuningAwareness &&
               config.pitchBendTuningAwareness == o.config.pitchBendTuningAwareness &&
               config.omniFlavor == o.config.omniFlavor && noteLearnArmed == o.noteLearnArmed &&
               colormap == o.colormap && otherTabs == o.otherTabs && undoSteps == o.undoSteps;
    }
};

Observed observe(const engine::Engine& e)
{
    // The order follows the declaration order of the fields, since this is aggregate
    // initialization. The undo history is reduced to its step count, which is enough to show that
    // a refused message recorded no step.
    return {e.runtimeConfig, e.noteLearnArmed, e.editedColormap, e.otherTabSelections,
            e.undoHistory->undoStepCount()};
}

// Each test gets its own fixture object, and with it a new engine and client, so flags, selections
// and undo steps left by one test do not reach the next. State outside the fixture, such as the
// stream context, is not covered by this.
struct Messages62to145 : ::testing::Test
{
    ManualEngine m;
    RecordingClient client;

    void SetUp() override { m.attach(client); }

    // The tests look at the engine and the client right after this returns, so they rely on the
    // dispatch having handled the message by then. Bytes that are broken on purpose bypass this
    // helper and go to m.dispatch directly.
    void send(std::int32_t id, const value& payload) { m.dispatch(envelope(id, payload)); }

    // Texts come in the order they were recorded, without their severity or title. The accessors
    // throw if a report has fewer than three elements or a text that is not a string, which fails
    // the test.
    std::vector<std::string> reportTexts()
    {
        std::vector<std::string> out;
        for (const auto& r : client.withId(reportId))
            out.push_back(r.object.get_array().at(2).get_string());
        return out;
    }
    std::vector<std::string> reportTitles()
    {
        std::vector<std::string> out;
        for (const auto& r : client.withId(reportId))
            out.push_back(r.object.get_array().at(1).get_string());
        return out;
    }
};

// A valid payload and what reaching the operation shows: either the report text of an operation
// that is not yet available (with its decoded arguments), or a check of what the entry did.
struct MessageCase
{
    std::int32_t id;
    value payload;
    // A non-empty text makes the test compare it and return before `check` is called, so an entry
    // uses one of the two.
    std::string reaches; // report text expected; empty when `check` decides
    // Must be set whenever `reaches` is empty, because calling an empty std::function throws. The
    // fixture comes in as an argument because the table is built before any fixture exists.
    std::function<void(Messages62to145&)> check;
    // Has to be false for payloads that are not arrays, since the length test calls get_array on
    // them. It is also false for arrays used as open lists (76, 77, 87, 88 and 124), where one
    // element more or fewer can still be valid.
    bool fixedLength{true}; // the payload is a tuple or fixed array (one more element is an error)
};

// Ids 79 and 82 act on the current selection rather than on their payload, so they are exercised
// in separate tests below. Each id may appear once, because the id becomes the test name.
std::vector<MessageCase> messageCases()
{
    using E = std::string;
    // Besides ending the expected texts, this wording is how the malformed-payload tests tell a
    // message that got as far as its operation from one refused while decoding. A change to the
    // wording would make those searches pass without proving anything.
    const E na = " is not yet available";
    const E eng = "klvn::engine::Engine::";
    const E cli = "klvn::messaging::client::";
    // Several entries show arguments being normalized. Range ends are accepted in either order: 78
    // sends 60, 40 and 64 sends 0, 127, and they arrive as keys 40..60 and 0..127. Part 16 in 70
    // lies past the last part, 15, and becomes part 0. In 71 the sources (0,2,1), (0,1,0), (0,2,1)
    // arrive sorted and without the repeat, as (0,1,0) (0,2,1). In 73 the missing zone becomes -1.
    return {
        {62,
         "/s/a.wav",
         eng +
             "loadSampleIntoSelectedPartAndGroup('/s/a.wav', 60, keys 48..72, velocities 0..127, "
             "true, false)" +
             na,
         {},
         false},
        {63,
         arr({"/s/a.wav", 50, 70, 40, 100, 10}),
         eng +
             "loadSampleIntoSelectedPartAndGroup('/s/a.wav', 50, keys 40..70, velocities 10..100, "
             "false, false)" +
             na,
         {}},
        {64,
         arr({arr({"a.wav", "b.wav"}), 61, 0, 127, 0, 127}),
         eng +
             "loadSamplesIntoNewZoneAsVariants(['a.wav' 'b.wav'], 61, keys 0..127, velocities "
             "0..127)" +
             na,
         {}},
        {65, arr({"a.wav", 2, 3}), eng + "loadSampleIntoGroup('a.wav', 2, 3)" + na, {}},
        {66,
         arr({"a.wav", 1, 2, 3, 4}),
         eng + "loadSamplesIntoZone([variant 4 'a.wav'], 1, 2, 3)" + na,
         {}},
        {67, "a.wav", eng + "autoLoadSampleIntoLeadZone('a.wav')" + na, {}, false},
        {68,
         arr({element("Piano", "/k.sf2"), 60, 0, 127, 0, 127}),
         eng +
             "loadCompoundElementIntoSelectedPartAndGroup(element 'Piano' of '/k.sf2', 60, keys "
             "0..127, velocities 0..127)" +
             na,
         {}},
        {69,
         arr({element("Piano", "/k.sf2"), 0, 1, 2, 5}),
         eng + "loadSamplesIntoZone([variant 5 element 'Piano' of '/k.sf2'], 0, 1, 2)" + na,
         {}},
        {70, 16, cli + "createGroupIn(0)" + na, {}, false},
        {71,
         arr({arr({addr(0, 2, 1), addr(0, 1, 0), addr(0, 2, 1)}), addr(0, 3, 0)}),
         cli + "moveZonesFromTo([(0,1,0) (0,2,1)], (0,3,0))" + na,
         {}},
        {72, addr(1, 2, 3), cli + "removeZone((1,2,3))" + na, {}, false},
        {73, value{{"part", 1}, {"group", 2}}, eng + "duplicateZones([(1,2,-1)])" + na, {}, false},
        {74, addr(1, 2, 3), eng + "copyZones([(1,2,3)])" + na, {}, false},
        {75, addr(1, 2, 3), eng + "pasteZone((1,2,3))" + na, {}, false},
        {76,
         arr({addr(0, 0, 0), addr(0, 0, 1)}),
         eng + "duplicateZones([(0,0,0) (0,0,1)])" + na,
         {},
         false},
        {77, arr({addr(0, 0, 1)}), eng + "copyZones([(0,0,1)])" + na, {}, false},
        {78,
         arr({0, 0, 60, 40, 0, 127}),
         eng + "createEmptyZone(0, 0, keys 40..60, velocities 0..127)" + na,
         {}},
        {80, addr(0, 3, -1), cli + "deleteGroupsByIndex(0, [3])" + na, {}, false},
        {81, 2, cli + "deleteGroupsOnSerialization((2,-1,-1), true)" + na, {}, false},
        {83, arr({addr(0, 2, -1), addr(0, 5, -1)}), "The engine structure" + na, {}},
        {84, addr(0, 1, -1), eng + "duplicateGroups([(0,1,-1)])" + na, {}, false},
        {85, addr(0, 1, -1), eng + "copyGroups([(0,1,-1)])" + na, {}, false},
        {86, addr(0, 1, -1), eng + "pasteGroup((0,1,-1), true)" + na, {}, false},
        {87, arr({addr(0, 1, -1)}), eng + "duplicateGroups([(0,1,-1)])" + na, {}, false},
        {88, arr({addr(0, 1, -1)}), eng + "copyGroups([(0,1,-1)])" + na, {}, false},
        {89, 3, eng + "copyPart(3)" + na, {}, false},
        {90, 3, eng + "pastePart(3)" + na, {}, false},
        {91, 4, cli + "clearPart(4)" + na, {}, false},
        {92, arr({addr(0, 1, 2), "Kick"}), cli + "renameZone((0,1,2), 'Kick')" + na, {}},
        {93, arr({addr(0, 1, -1), "Drums"}), cli + "renameGroup((0,1,-1), 'Drums')" + na, {}},
        {94, arr({0, 1, true, false, 2}), "",
         [](Messages62to145& f) { EXPECT_TRUE(f.client.snapshot().empty()); }},
        {95, arr({value{{"e", "sclkbm"}}, value{{"e", "k"}}}), "",
         [](Messages62to145& f)
         {
             // The names sent are mapped to enumerators: "sclkbm" becomes SCL_KBM and "k" becomes
             // KEYS.
             EXPECT_EQ(f.m.engine->runtimeConfig.tuningMode, engine::Engine::SCL_KBM);
             EXPECT_EQ(f.m.engine->runtimeConfig.tuningZoneResolution, engine::Engine::KEYS);
             // The engine answers with message 39, which carries both settings back under the same
             // names, so the client can show what was really stored.
             const auto status = f.client.withId(39);
             ASSERT_EQ(status.size(), 1u);
             EXPECT_EQ(status[0].object, arr({value{{"e", "sclkbm"}}, value{{"e", "k"}}}));
         }},
        {96, arr({"scale", ""}), cli + "applySclKbmPayload('scale', '')" + na, {}},
        {97, arr({64, 0.5, true}), "",
         [](Messages62to145& f)
         { EXPECT_FALSE(f.m.engine->noteLearnArmed) << "the armed note-on learned the key"; }},
        {98, true, "", [](Messages62to145& f) { EXPECT_TRUE(f.m.engine->noteLearnArmed); }, false},
        {99, arr({-1, 2, 1, 7}), cli + "setBusEffectToType(-1, 2, 1, 7)" + na, {}},
        {100, // a version-1 phaser arrives upgraded
         arr({17, 0, 2,
              value{{"t", "phaser"},
                    {"p", arr({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0})},
                    {"streamingVersion", 1}}}),
         cli + "setBusEffectStorage(17, 0, 2, 'phaser v2')" + na,
         {}},
        {101,
         arr({3, value{{"mute", true}, {"level", 0.5}, {"pluginOutputBus", 2}}}),
         cli + "setBusSendStorage(3, 'level 0.5 pan 0 output 2 mute')" + na,
         {}},
        {102,
         arr({"/lib", true}),
         "klvn::browser::Browser::addBrowserLocation('/lib', true)" + na,
         {}},
        {103, "/lib", "klvn::browser::Browser::rescanBrowserLocation('/lib')" + na, {}, false},
        {104, false, "",
         [](Messages62to145& f)
         {
             // The payload here is false while the answer, message 33, carries true, so the answer
             // is not an echo of what was sent.
             const auto refresh = f.client.withId(33);
             ASSERT_EQ(refresh.size(), 1u);
             EXPECT_EQ(refresh[0].object, value(true));
         },
         false},
        {105, "/lib", "klvn::browser::Browser::removeBrowserLocation('/lib')" + na, {}, false},
        {106,
         arr({1, 0.5, value{{"type", "wav"}, {"path", "/s/p.wav"}}}),
         cli + "doPreviewBrowserSample(1, 0.5, '/s/p.wav')" + na,
         {}},
        {107, arr({-1, 0}), "",
         [](Messages62to145& f)
         {
             // The pair comes back unchanged in message 34. With -1 as its second number the same
             // message is ignored, as the range test below shows.
             const auto progress = f.client.withId(34);
             ASSERT_EQ(progress.size(), 1u);
             EXPECT_EQ(progress[0].object, arr({-1, 0}));
         }},
        {108, "dump", "",
         [](Messages62to145&)
         { EXPECT_NE(getFullLog().find("Unknown debug action dump"), std::string::npos); },
         false},
        {109, 3, "",
         [](Messages62to145& f)
         {
             // The payload is the number of reports to raise: 3 gives titles numbered 0 to 2, and
             // comparing whole vectors also fixes their order and rules out a fourth.
             EXPECT_EQ(f.reportTitles(),
                       (std::vector<std::string>{"A Dummy Error 0", "A Dummy Error 1",
                                                 "A Dummy Error 2"}));
         },
         false},
        {110, true, "", [](Messages62to145& f) { EXPECT_TRUE(f.reportTexts().empty()); }, false},
        {111,
         arr({2, 3, value{{"v", 0.25}, {"nm", "Cutoff"}}}),
         cli + "updateMacroFullStateApply(2, 3)" + na,
         {}},
        {112, arr({2, 3, 0.75}), cli + "updateMacroValue(2, 3, 0.75)" + na, {}},
        {113, false, "",
         [](Messages62to145& f) { EXPECT_FALSE(f.m.engine->runtimeConfig.mpeTuningAwareness); },
         false},
        {114, false, "",
         [](Messages62to145& f)
         { EXPECT_FALSE(f.m.engine->runtimeConfig.pitchBendTuningAwareness); },
         false},
        {115, value{{"e", "choct"}}, "",
         [](Messages62to145& f)
         { EXPECT_EQ(f.m.engine->runtimeConfig.omniFlavor, engine::Engine::CHANNEL_OCTAVE); },
         false},
        {117, arr({true, 1, 15}), cli + "doMacroBeginEndEdit(true, 1, 15)" + na, {}},
        {118, arr({"mod", "lfo2"}), "",
         [](Messages62to145& f) { EXPECT_EQ(f.m.engine->otherTabSelections.at("mod"), "lfo2"); }},
        {119,
         arr({0, 2, true}),
         "klvn::selection::SelectionManager::setGroupCollapsed(0, 2, true)" + na,
         {}},
        {120,
         arr({15, false}),
         "klvn::selection::SelectionManager::setAllGroupsCollapsed(15, false)" + na,
         {}},
        // The configuration arrives decoded: absent keys at their defaults, a route outside the
        // buses at -1.
        {121,
         arr({4, value{{"c", 2}, {"rt", 25}, {"lv", 0.5}}}),
         cli +
             R"(updatePartFullConfig(4, '{"a":true,"c":2,"lv":0.5,"m":false,"mbr":24,"mps":0,)"
             R"("nexg":0,"pan":0.0,"pv":0,"rt":-1,"s":false,"tun":0.0,"xps":0}'))" +
             na,
         {}},
        {122,
         arr({4, value{{"nm", "Strings"}, {"bl", "notes"}}}),
         cli + "UpdatePartNames(4, 'Strings')" + na,
         {}},
        {123,
         arr({value{{"i", value{{"m", "0123456789abcdef0123456789abcdef"}}},
                    {"p", "/old/a.wav"},
                    {"m", false}},
              "/new.wav"}),
         "klvn::engine::MissingResolution::resolveSample('/old/a.wav', '/new.wav')" + na,
         {}},
        // Items are resolved in list order; one from a container file from the chosen container.
        {124,
         arr({arr({value{{"p", "/old/b.sf2"}, {"m", true}}, "/b.sf2"}),
              arr({value{{"p", "/old/a.wav"}}, "/a.wav"})}),
         "klvn::engine::MissingResolution::resolveFromContainer('/old/b.sf2', '/b.sf2')" + na,
         {},
         false},
        {126, true, cli + "doActivateNextPart()" + na, {}, false},
        {127, 5, cli + "doDeactivatePart(5)" + na, {}, false},
        // Nothing to undo or redo: nothing happens and nothing is reported.
        {128, true, "",
         [](Messages62to145& f) { EXPECT_EQ(f.m.engine->undoHistory->redoStepCount(), 0u); },
         false},
        {129, true, "",
         [](Messages62to145& f) { EXPECT_EQ(f.m.engine->undoHistory->undoStepCount(), 0u); },
         false},
        {130, "hot", "", [](Messages62to145& f) { EXPECT_EQ(f.m.engine->editedColormap, "hot"); },
         false},
        {131,
         arr({arr({arr({"a.wav", 60, 72, 48, 0, 127, true})}), 1, 2}),
         eng +
             "loadSamplesIntoPartAndGroup(['a.wav' root 60 keys 48..72 velocities 0..127 file "
             "mapping], 1, 2)" +
             na,
         {}},
        {133,
         arr({arr({arr({"a.wav", 0})}), arr({arr({element("Str", "/x.sf2"), 1})}), 0, 1, 2}),
         eng +
             "loadSamplesIntoZone([variant 0 'a.wav' variant 1 element 'Str' of '/x.sf2'], 0, 1, "
             "2)" +
             na,
         {}},
        {135,
         arr({arr({addr(0, 0, 1)}), addr(0, 2, 0), true}),
         eng + "moveZonesTo([(0,0,1)], (0,2,0), true)" + na,
         {}},
        {136, arr({1, arr({3, 4}), 0, false}), eng + "moveGroupsTo(1, [3 4], 0, false)" + na, {}},
        {137,
         arr({arr({addr(0, 0, 1)}), true, false}),
         eng + "moveZonesToNewGroups([(0,0,1)], true, false)" + na,
         {}},
        {138, 2, eng + "deleteZonesWithMissingSamples(2)" + na, {}, false},
        {139, arr({arr({addr(0, 0, 0)}), 1}), eng + "applyZoneBatchOp([(0,0,0)], 1)" + na, {}},
        {140,
         arr({arr({addr(0, 0, 0)}), true}),
         eng + "setLinkZoneSelection([(0,0,0)], true)" + na,
         {}},
        {141, addr(0, 1, -1), eng + "pasteGroup((0,1,-1), false)" + na, {}, false},
        {142, 6, eng + "initializePart(6)" + na, {}, false},
        {143, 6, eng + "duplicatePart(6)" + na, {}, false},
        {144, arr({addr(0, 0, 0), 20}), "",
         [](Messages62to145& f) { EXPECT_TRUE(f.client.snapshot().empty()); }},
    };
}

std::string caseName(const ::testing::TestParamInfo<MessageCase>& info)
{
    // GoogleTest accepts letters, digits and underscores here and requires the names to be unique
    // within the suite, so a second entry with the same id would stop the tests from being
    // registered.
    return "id" + std::to_string(info.param.id);
}

// The fixture already derives from ::testing::Test, so just the parameter interface is added.
// Deriving from TestWithParam as well would bring in a second Test base.
class EachMessage : public Messages62to145, public ::testing::WithParamInterface<MessageCase>
{
};

// A payload of another JSON type than the valid one.
value wrongType(const value& valid)
{
    // The replacement differs in kind from the valid payload: arrays and booleans become the
    // string "x", objects become [], strings become 1 and numbers become "x". For example 72,
    // which takes an address object, gets [], and 103, which takes a path, gets 1.
    switch (valid.type())
    {
    case tao::json::type::ARRAY:
    case tao::json::type::BOOLEAN:
        return value("x");
    case tao::json::type::OBJECT:
        return arr({});
    // Strings and the various number types land here together, so a further check for a string
    // picks a value that is wrong for the one at hand.
    default:
        return value(valid.is_string() ? value(1) : value("x"));
    }
}
} // namespace

TEST_P(EachMessage, ValidPayloadReachesItsOperation)
{
    const auto& c = GetParam();
    // The check for 97 expects note learning to be off. Without arming it first, that check would
    // also hold if the note message did nothing.
    if (c.id == 97)
        send(98, true); // a learned key shows that the note-on reached the engine
    send(c.id, c.payload);
    if (!c.reaches.empty())
    {
        // The whole list is compared, so a second report fails the test as much as a wrong text
        // does.
        EXPECT_EQ(reportTexts(), std::vector<std::string>{c.reaches});
        return;
    }
    // Entries with a `check` are expected to stay silent. 109 is the exception, because its
    // reports are the effect being tested.
    for (const auto& text : reportTexts())
        if (c.id != 109)
            ADD_FAILURE() << "unexpected report: " << text;
    c.check(*this);
}

TEST_P(EachMessage, MalformedPayloadIsReportedAndChangesNothing)
{
    const auto& c = GetParam();
    // The "garbage bytes" case is a valid envelope with its last byte cut off, so the message ends
    // before its encoding is complete.
    std::vector<std::pair<std::string, std::string>> malformed{
        {"wrong type", envelope(c.id, wrongType(c.payload))},
        {"garbage bytes",
         envelope(c.id, c.payload).substr(0, envelope(c.id, c.payload).size() - 1)},
    };
    if (c.fixedLength)
    {
        // A copy, because the parameter is const and shared with the other test.
        auto longer = c.payload.get_array();
        // Repeating the last element keeps every value of a type that was valid, so that the
        // length is the one thing wrong. For 65, ["a.wav", 2, 3] becomes ["a.wav", 2, 3, 3] here
        // and ["a.wav", 2] below.
        longer.push_back(longer.back());
        malformed.emplace_back("one element too many", envelope(c.id, value(longer)));
        auto shorter = c.payload.get_array();
        shorter.pop_back();
        malformed.emplace_back("one element too few", envelope(c.id, value(shorter)));
    }
    // Taken once, outside the loop, so it also catches a change that builds up over several
    // malformed messages.
    const auto before = observe(*m.engine);
    for (const auto& [what, bytes] : malformed)
    {
        // Drops the reports of the previous case, since the count below expects exactly one
        // message per case.
        client.clear();
        m.dispatch(bytes);
        const auto sent = client.snapshot();
        // An ASSERT and not an EXPECT, because the lines below index the first message and would
        // read past the end of an empty vector.
        ASSERT_EQ(sent.size(), 1u) << what;
        EXPECT_EQ(sent[0].id, reportId) << what;
        EXPECT_EQ(sent[0].object.get_array().at(0), value(0)) << what << ": an error";
        // Many operations write nothing that Observed holds, so for them the unchanged state
        // proves little. The absence of this wording is what shows that the message stopped before
        // its operation.
        EXPECT_EQ(sent[0].object.get_array().at(2).get_string().find("not yet available"),
                  std::string::npos)
            << what << ": refused while decoding";
        // The severity, the report and this comparison belong together: a message that changed a
        // setting first and then reported an error would pass the others and fail here.
        EXPECT_TRUE(observe(*m.engine) == before) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(ClientMessages62to145, EachMessage, ::testing::ValuesIn(messageCases()),
                         caseName);

// ---- Entries' own checks
// --------------------------------------------------------------------------

// Records inside the payloads that their readers refuse: reported, and nothing reaches the
// operation.
TEST_F(Messages62to145, MalformedRecordsAreReportedAndChangeNothing)
{
    // The outer shape of these payloads is right and the fault lies inside a record. For 121 a
    // value of the wrong type is not treated like an absent key, which would take its default. For
    // 124 the first item is valid and the second is not, and still the first is not resolved, so
    // the whole list is decoded before anything is acted on.
    const std::vector<std::pair<std::int32_t, value>> cases{
        {121, arr({4, value{{"a", 1}}})},
        {121, arr({4, value{{"pv", "8"}}})},
        {121, arr({4, arr({})})},
        {122, arr({4, value{{"nm", 5}}})},
        {123, arr({value{{"m", 1}}, "/x.wav"})},
        {123, arr({value{{"i", value::object({})}}, "/x.wav"})},
        {124, arr({arr({value{{"p", "/a"}}, "/a.wav"}), arr({value{{"p", 5}}, "/b.wav"})})},
    };
    const auto before = observe(*m.engine);
    for (const auto& [id, payload] : cases)
    {
        client.clear();
        send(id, payload);
        const auto texts = reportTexts();
        // Stops the test if there is no report, as the next check indexes the first text.
        ASSERT_EQ(texts.size(), 1u) << id << " " << tao::json::to_string(payload);
        EXPECT_EQ(texts[0].find("not yet available"), std::string::npos)
            << id << " " << tao::json::to_string(payload) << ": " << texts[0];
        EXPECT_TRUE(observe(*m.engine) == before) << id;
    }
}

TEST_F(Messages62to145, RequestsOutsideTheirRangesDoNothing)
{
    // These payloads decode without error, and it is the operation that turns them down, silently:
    // unlike malformed ones they produce no report. Valid part and macro indexes end at 15, so 16
    // is the first value past the end and -1 the first before the start. The empty records for
    // 111, 121 and 122 are acceptable in themselves, so what stops those messages is the part
    // number.
    const std::vector<std::pair<std::int32_t, value>> ignored{
        {83, arr({addr(0, 2, -1), addr(1, 5, -1)})},   // different parts
        {83, arr({addr(0, 2, -1), addr(0, 2, 0)})},    // same group
        {83, arr({addr(0, -1, -1), addr(0, 2, -1)})},  // no source group
        {83, arr({addr(16, 1, -1), addr(16, 2, -1)})}, // no such part
        {94, arr({16, 0, false, true, 1})},
        {106, arr({3, 1.0, value::object({})})},
        {107, arr({-1, -1})},
        {111, arr({16, 0, value::object({})})},
        {112, arr({0, 16, 0.5})},
        {117, arr({false, -1, 0})},
        {119, arr({0, -1, true})},
        {120, arr({-1, true})},
        {121, arr({16, value::object({})})},
        {122, arr({-1, value::object({})})},
        {139, arr({arr({addr(0, 0, 0)}), 7})},
        {139, arr({arr({addr(0, 0, 0)}), -1})},
        {144, arr({addr(0, 0, 0), 0})},
        {79, true}, // nothing selected
        {80, addr(0, -1, -1)},
    };
    for (const auto& [id, payload] : ignored)
    {
        send(id, payload);
        // Checks for any message at all, not just reports, so an answer or a refresh sent for an
        // ignored request fails too.
        EXPECT_TRUE(client.snapshot().empty()) << id << " " << tao::json::to_string(payload);
        client.clear();
    }
    // Some refusals leave a trace in the log instead of at the client. The numbers are part and
    // index, so 16/0 is a bad part and 0/16 a bad macro index.
    const auto log = getFullLog();
    EXPECT_NE(log.find("Invalid part/index in updateMacroFullState: 16/0"), std::string::npos);
    EXPECT_NE(log.find("Invalid part/index in updateMacroValue: 0/16"), std::string::npos);
    EXPECT_NE(log.find("Invalid part/index in doMacroBeginEndEdit: -1/0"), std::string::npos);
}

TEST_F(Messages62to145, ZoneMoveWithoutSourcesIsASoftwareError)
{
    // An empty source list stands for the selected zones. Nothing is selected in a new engine, so
    // no source is left to move.
    send(71, arr({arr({}), addr(0, 1, 0)}));
    EXPECT_EQ(reportTitles(), std::vector<std::string>{"Software Error"});
    EXPECT_EQ(reportTexts(),
              std::vector<std::string>{
                  "Somehow you tried to initiate a zone move with zero source zones"});
}

TEST_F(Messages62to145, EmptyMoveTakesTheSelectedZonesOfTheSelectedPart)
{
    auto& sel = *m.engine->selectionManager;
    // Selections are kept per part, so the selected part decides which set the empty list is
    // replaced by.
    sel.selectedPart = 1;
    sel.selectedZones[1].insert({1, 0, 2});
    sel.selectedZones[1].insert({1, 0, 1});
    // The zones were inserted as 2 and then 1, but the operation receives them in address order,
    // (1,0,1) before (1,0,2).
    send(71, arr({arr({}), addr(1, 1, 0)}));
    EXPECT_EQ(reportTexts(),
              std::vector<std::string>{"klvn::messaging::client::moveZonesFromTo([(1,0,1) "
                                       "(1,0,2)], (1,1,0)) is not yet available"});
}

TEST_F(Messages62to145, DeletingSelectedGroupsListsSelectionAndLeadOnce)
{
    auto& sel = *m.engine->selectionManager;
    sel.selectedPart = 2;
    sel.selectedGroups[2].insert({2, 4, -1});
    sel.selectedGroups[2].insert({2, 1, -1});
    // The lead group is also in the selected set. The list handed on merges both, so group 4 must
    // appear once, and the indexes come out ascending as [1 4] although 4 was inserted first.
    sel.leadGroup[2] = {2, 4, -1};
    // The payload is a bare true, and the groups to delete come from the selection set up above.
    send(82, true);
    EXPECT_EQ(reportTexts(),
              std::vector<std::string>{
                  "klvn::messaging::client::deleteGroupsByIndex(2, [1 4]) is not yet available"});
}

TEST_F(Messages62to145, DebugDumpsRestoreTheStreamPurpose)
{
    // Set to a value other than the usual IN_PROCESS, so that a dump which merely resets the
    // purpose, instead of putting back what it found, would be noticed.
    json::streamContext().reason = json::StreamReason::PART;
    send(108, "pretty_json_daw");
    EXPECT_EQ(json::streamContext().reason, json::StreamReason::PART);
    EXPECT_NE(getFullLog().find("Non-pretty engine state size "), std::string::npos);
    // The context lives outside the fixture, so without this line later tests in the same process
    // would start with the purpose PART.
    json::streamContext().reason = json::StreamReason::IN_PROCESS;
}

TEST_F(Messages62to145, UnknownEnumerationNamesReadAsDefaults)
{
    // An unknown name is not an error: the message is accepted and each setting falls back to its
    // own default.
    send(95, arr({value{{"e", "nonsense"}}, value{{"e", "??"}}}));
    EXPECT_EQ(m.engine->runtimeConfig.tuningMode, engine::Engine::MTS_CONTINUOUS);
    EXPECT_EQ(m.engine->runtimeConfig.tuningZoneResolution, engine::Engine::TUNED_PITCH);
    // Two messages in a row: whatever flavour the first one leaves behind, the unknown name has to
    // end at OMNI and not keep the previous value.
    send(115, value{{"e", "mpe"}});
    send(115, value{{"e", "?"}});
    EXPECT_EQ(m.engine->runtimeConfig.omniFlavor, engine::Engine::OMNI);
}

TEST_F(Messages62to145, MalformedBusStoragesAreRefusedWhileDecoding)
{
    // Renders the send and effect storages of each visited bus as JSON, so that any difference in
    // a serialized field shows up in one comparison. Observed does not cover the buses.
    const auto storages = [](engine::Engine& e)
    {
        std::vector<value> out;
        e.patch->busses.forEachBus(
            [&](engine::Bus& b)
            {
                out.push_back(json::busSendStorageToJson(b.busSendStorage));
                out.push_back(json::busEffectStorageArrayToJson(b.busEffectStorage));
            });
        return out;
    };
    // The storages for 100 go wrong in turn by a string among the numeric parameters, a number as
    // the type name, and a string in place of the whole record. Those for 101 use a number for a
    // flag, an object among the locations, and a string for the output.
    const std::pair<std::int32_t, value> cases[] = {
        {100, arr({0, -1, 1, value{{"t", "reverb1"}, {"p", arr({1, "x"})}}})},
        {100, arr({0, -1, 1, value{{"t", 4}}})},
        {100, arr({0, -1, 1, "reverb1"})},
        {101, arr({3, value{{"mute", 1}}})},
        {101, arr({3, value{{"auxLocation", arr({value::object({}), "pre_fx"})}}})},
        {101, arr({3, value{{"pluginOutputBus", "main"}}})},
    };
    const auto before = storages(*m.engine);
    for (const auto& [id, payload] : cases)
    {
        client.clear();
        send(id, payload);
        const auto what = tao::json::to_string(payload);
        const auto sent = client.snapshot();
        ASSERT_EQ(sent.size(), 1u) << what;
        EXPECT_EQ(sent[0].id, reportId) << what;
        EXPECT_EQ(sent[0].object.get_array().at(0), value(0)) << what << ": an error";
        // Indexing is possible because exactly one message was asserted above and its id was
        // checked to be that of a report.
        EXPECT_EQ(reportTexts()[0].find("not yet available"), std::string::npos) << what;
    }
    // Compared once after the loop, so a write by any of the messages is caught, but the failure
    // does not say which one made it.
    EXPECT_EQ(storages(*m.engine), before);
}

TEST_F(Messages62to145, MuteAndSoloWriteOnlyChangedGroupsWithUndo)
{
    auto& groups = m.engine->parts[3].groups;
    // Parts start without groups in a new engine, so the groups 0 to 2 used below have to be
    // created first.
    for (int i = 0; i < 3; ++i)
        groups.push_back(std::make_unique<engine::Group>());
    groups[1]->outputInfo.soloed = true;
    // The counts below are relative to this one, so steps recorded earlier do not matter.
    const auto steps = m.engine->undoHistory->undoStepCount();

    // The payload is part, group, solo (true) or mute (false), the new value, and the mode. Mode 2
    // is exclusive and ignores the value: group 1 is the only one soloed, so asking for true still
    // clears it.
    send(94, arr({3, 1, true, true, 2})); // exclusive toggle of the only soloed group
    EXPECT_FALSE(groups[1]->outputInfo.soloed);
    EXPECT_EQ(m.engine->undoHistory->undoStepCount(), steps + 1);

    send(94, arr({3, 2, false, true, 0})); // mute group 2 alone
    EXPECT_TRUE(groups[2]->outputInfo.muted);
    // Mode 0 touches the addressed group alone, so its neighbours keep their flags.
    EXPECT_FALSE(groups[0]->outputInfo.muted);
    EXPECT_EQ(m.engine->undoHistory->undoStepCount(), steps + 2);

    client.clear();
    // Group 2 is already muted, so the new flags equal the old ones. Recording a step here would
    // give the user an undo that visibly does nothing.
    send(94, arr({3, 2, false, true, 0})); // no flag changes: no step, the replies still go
    EXPECT_EQ(m.engine->undoHistory->undoStepCount(), steps + 2);
    EXPECT_EQ(reportTexts(), std::vector<std::string>{"The engine structure is not yet available"});

    client.clear();
    // The part holds groups 0 to 2, so index 3 is one past the end. Unlike the repeated mute
    // above, this sends no reply either.
    send(94, arr({3, 3, false, true, 0})); // no such group
    EXPECT_TRUE(client.snapshot().empty());
}

TEST_F(Messages62to145, GroupMovesSwapOrMoveWithUndo)
{
    auto& groups = m.engine->parts[0].groups;
    // Raw pointers serve as identities only. The groups are owned by unique_ptr, so reordering the
    // vector moves the owners while the addresses stay the same.
    std::vector<const engine::Group*> original;
    for (int i = 0; i < 6; ++i)
    {
        groups.push_back(std::make_unique<engine::Group>());
        original.push_back(groups.back().get());
    }
    // Turns the present order into the original indexes, which makes it readable in a failure: {0,
    // 1, 5, 3, 4, 2} means the groups created third and last have changed places.
    const auto order = [&]
    {
        std::vector<int> out;
        for (const auto& g : groups)
            out.push_back(static_cast<int>(std::find(original.begin(), original.end(), g.get()) -
                                           original.begin()));
        return out;
    };
    const auto steps = m.engine->undoHistory->undoStepCount();

    // The zone of the target address picks the action: -1 swaps the two groups, 0 moves the source
    // to the target.
    send(83, arr({addr(0, 2, -1), addr(0, 5, -1)}));
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 5, 3, 4, 2})) << "swap";
    // The same swap again restores the original order, so the move that follows starts from 0 to 5
    // in sequence.
    send(83, arr({addr(0, 2, -1), addr(0, 5, -1)}));
    send(83, arr({addr(0, 2, -1), addr(0, 5, 0)}));
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 3, 4, 5, 2})) << "group 2 ends at 5";
    // Indexes are current positions, not original ones: position 5 now holds original group 2. It
    // lands right after the group at position 2, hence at 3, and those behind it shift up by one.
    // The downward move above follows the same rule, ending right after the former position 5.
    send(83, arr({addr(0, 5, -1), addr(0, 2, 0)}));
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 3, 2, 4, 5})) << "group 5 ends at 3";
    // Two swaps and two moves make four steps, one per message.
    EXPECT_EQ(m.engine->undoHistory->undoStepCount(), steps + 4);

    send(83, arr({addr(0, 1, -1), addr(0, 9, -1)})); // target outside the part: order kept
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 3, 2, 4, 5}));
}

TEST_F(Messages62to145, SamplePathFallsBackToTheFirstVariant)
{
    auto& groups = m.engine->parts[0].groups;
    groups.push_back(std::make_unique<engine::Group>());
    groups[0]->zones.push_back(std::make_unique<engine::Zone>());
    // A reference into the zone, so the flags set below change what the engine sees.
    auto& variants = groups[0]->zones[0]->variantData.variants;

    send(144, arr({addr(0, 0, 0), 3})); // no active variant at all
    EXPECT_TRUE(client.snapshot().empty());

    // Variant 0 is the fallback and variant 3 is a second active one, so that a request honoured
    // as asked can be told from one that fell back.
    variants[0].active = true;
    variants[3].active = true;
    // Pairs of the variant asked for and the one used. 3 is active and used as it is; 20 and -1
    // are no variants at all, and 5 was never activated, so these three fall back to 0.
    const std::vector<std::pair<int, int>> requestedToUsed{{3, 3}, {20, 0}, {-1, 0}, {5, 0}};
    for (const auto& [requested, used] : requestedToUsed)
    {
        client.clear();
        send(144, arr({addr(0, 0, 0), requested}));
        EXPECT_EQ(
            reportTexts(),
            std::vector<std::string>{fmt::format(
                "klvn::sample::SampleManager::getSample((0,0,0), {}) is not yet available", used)})
            << requested;
    }
}

// ---- Mute and solo flags -------------------------------------------------------------------

struct FlagCase
{
    const char* name;
    // One entry per group of the part, indexed by group; `expected` has the same length.
    std::vector<bool> flags;
    // Group indexes of the selection. They may lie beyond the end of `flags`, as 7 does in one of
    // the cases.
    std::vector<std::int32_t> selected;
    std::int32_t group;
    bool value;
    // 0 sets the group alone, 1 includes the selected groups, 2 is exclusive and 3 fills a range.
    // Other numbers act like 0.
    std::int32_t mode;
    std::vector<bool> expected;
};

TEST(MuteOrSoloFlags, FollowTheirMode)
{
    // With selection {1, 3, 7} and four groups, group 1 takes 3 along and 7 is skipped; a group
    // outside the selection changes alone. Exclusive mode turns group 1 on even when the value is
    // false, unless it was the only one on. For a range, group 2 with 0 and 4 on looks below
    // first, fills 0 to 2 and leaves 3 off. A group index equal to the number of groups returns
    // the flags unchanged.
    const std::vector<FlagCase> cases{
        {"single", {false, false, false}, {1, 2}, 1, true, 0, {false, true, false}},
        {"unknown mode acts alone",
         {false, false, false},
         {1, 2},
         1,
         true,
         9,
         {false, true, false}},
        {"with selected: group is selected",
         {false, false, false, false},
         {1, 3, 7},
         1,
         true,
         1,
         {false, true, false, true}},
        {"with selected: group is not selected",
         {false, false, false},
         {1, 2},
         0,
         true,
         1,
         {true, false, false}},
        {"exclusive: only soloed group clears all",
         {false, true, false},
         {},
         1,
         true,
         2,
         {false, false, false}},
        {"exclusive: another is soloed",
         {true, false, true},
         {},
         1,
         false,
         2,
         {false, true, false}},
        {"exclusive: group and another soloed",
         {true, true, false},
         {},
         1,
         true,
         2,
         {false, true, false}},
        {"range: nearest below wins first",
         {true, false, false, false, true},
         {},
         2,
         true,
         3,
         {true, true, true, false, true}},
        {"range: above when nothing below",
         {false, false, false, true},
         {},
         1,
         true,
         3,
         {false, true, true, true}},
        {"range: no match sets the group",
         {false, false, false},
         {},
         1,
         true,
         3,
         {false, true, false}},
        {"group outside the part", {false, false}, {}, 2, true, 0, {false, false}},
    };
    // The function works on plain vectors and returns the new flags, so these rules are checked
    // without an engine.
    for (const auto& c : cases)
        EXPECT_EQ(messaging::client::muteOrSoloFlags(c.flags, c.selected, c.group, c.value, c.mode),
                  c.expected)
            << c.name;
}
