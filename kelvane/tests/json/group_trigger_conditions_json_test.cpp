// The trigger conditions object of group documents and messages 20 and 48, and the stream names
// and labels of its enumerations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <variant>

#include <tao/json/from_string.hpp>
#include <tao/json/msgpack/from_string.hpp>
#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "json_records/GroupTriggerConditions.h"
#include "protocol/PayloadConversion.h"
#include "json_records/GroupTriggerConditionsJson.h"
#include "json_records/StreamContext.h"

using namespace klvn;
using engine::GroupTriggerConditions;
using engine::GroupTriggerID;
using engine::VoiceCreationMode;
using Conjunction = GroupTriggerConditions::Conjunction;
using tao::json::value;

namespace
{
// Builds ids that have no enumerator of their own. Macro ids start at 9 and MIDI controller ids at
// 25, so kind(25 + 64) is 89, written as "midcc64", and kind(9 + 15) is 24, written as "macro15".
// The name table test also passes values outside the range.
GroupTriggerID kind(int v)
{
    return static_cast<GroupTriggerID>(v);
}

// A record whose every streamed member differs from the defaults.
GroupTriggerConditions busyRecord()
{
    // The fractions here (31.5, 64.25, -0.5, 2.5) are exact in binary, so the round trip tests can
    // compare floats with plain equality.
    GroupTriggerConditions c;
    c.storage[0] = {GroupTriggerID::KEYSWITCH_LATCH, {24.f, 0.f}};
    c.storage[1] = {kind(25 + 64), {31.5f, 64.25f}};
    c.storage[2] = {GroupTriggerID::RR_SHUFFLE, {3.f, 2.f}};
    c.storage[3] = {kind(9 + 15), {-0.5f, 1.f}};
    // The default is four times true, so the two false entries show whether this array was really
    // read or merely left at its defaults.
    c.active = {false, true, false, true};
    c.conjunctions = {Conjunction::OR, Conjunction::AND_NOT, Conjunction::OR_NOT};
    c.voiceCreationMode = VoiceCreationMode::ON_PEDAL_UP;
    c.releaseCountdown = 2.5f;
    c.onePerKey = true;
    c.sameStructure = false;
    return c;
}

// Compares member by member, and floats exactly. A member newly added to the stream needs a line
// here as well, because the clearing, round trip and failure tests notice only differences in the
// members compared here.
void expectSameStreamed(const GroupTriggerConditions& a, const GroupTriggerConditions& b)
{
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(a.storage[i].id, b.storage[i].id) << "condition " << i;
        EXPECT_EQ(a.storage[i].args, b.storage[i].args) << "condition " << i;
    }
    EXPECT_EQ(a.active, b.active);
    EXPECT_EQ(a.conjunctions, b.conjunctions);
    EXPECT_EQ(a.voiceCreationMode, b.voiceCreationMode);
    EXPECT_EQ(a.releaseCountdown, b.releaseCountdown);
    EXPECT_EQ(a.onePerKey, b.onePerKey);
    EXPECT_EQ(a.sameStructure, b.sameStructure);
}

// The start record is taken by value and read into in place, so a test can choose what was there
// before and see which values the reader keeps, replaces or resets.
GroupTriggerConditions readConditions(const std::string& text, GroupTriggerConditions start = {})
{
    json::readGroupTriggerConditions(tao::json::from_string(text), start);
    return start;
}

// The JSON object keeps its keys sorted, so the text has one fixed order ("ac", "conj", "opk",
// "rcs", "sc", "st", "vcm") and whole strings can be compared.
std::string writtenConditions(const GroupTriggerConditions& c)
{
    return tao::json::to_string(json::groupTriggerConditionsToJson(c));
}
} // namespace

TEST(GroupTriggerConditionsJson, WriterLeavesOutWhatEqualsTheDefaults)
{
    EXPECT_EQ(writtenConditions({}), "{}");

    // One changed id in the last slot is enough to write "ac", "conj" and "st" together and in
    // full, default entries included. Array position is what ties an entry to its slot, so the
    // three empty conditions before it must be written too. The id 9 + 2 is 11, hence "macro2".
    GroupTriggerConditions onlyLast;
    onlyLast.storage[3].id = kind(9 + 2);
    EXPECT_EQ(writtenConditions(onlyLast),
              R"({"ac":[true,true,true,true],"conj":[{"e":"a"},{"e":"a"},{"e":"a"}],)"
              R"("st":[{"args":[0.0,0.0],"id":{"e":"n"}},{"args":[0.0,0.0],"id":{"e":"n"}},)"
              R"({"args":[0.0,0.0],"id":{"e":"n"}},{"args":[0.0,0.0],"id":{"e":"macro2"}}]})");

    // The release members are written one by one and do not pull in the condition arrays, so no
    // "st", "ac" or "conj" appears here.
    GroupTriggerConditions release;
    release.voiceCreationMode = VoiceCreationMode::ON_PEDAL_UP;
    release.releaseCountdown = 2.5f;
    release.onePerKey = true;
    EXPECT_EQ(writtenConditions(release), R"({"opk":true,"rcs":2.5,"vcm":{"e":"pedalup"}})");

    // The flag is true by default, so only false reaches the document.
    GroupTriggerConditions inconsistent;
    inconsistent.sameStructure = false;
    EXPECT_EQ(writtenConditions(inconsistent), R"({"sc":false})");
}

// The writer leaves the conditions out when none is set, so a record read from such a document
// must end up without conditions even when it had some: clearing the last condition, then an
// undo or a message 48 read into the live record, must not bring the old ones back.
TEST(GroupTriggerConditionsJson, DocumentWithoutConditionsClearsThem)
{
    auto live = busyRecord();
    // The copy keeps the release members and sameStructure of the busy record, so the document
    // written from it is not empty. It lacks just the three condition arrays, which is the case
    // the reader has to take as "no conditions".
    GroupTriggerConditions cleared = live;
    cleared.storage = {};
    cleared.active = {true, true, true, true};
    cleared.conjunctions = {Conjunction::AND, Conjunction::AND, Conjunction::AND};
    json::readGroupTriggerConditions(json::groupTriggerConditionsToJson(cleared), live);
    expectSameStreamed(live, cleared);

    // With every key absent, every streamed member goes back to its default, not only the
    // conditions. The reader therefore never merges a document's missing top-level keys with the
    // old record.
    const auto fromEmpty = readConditions("{}", busyRecord());
    expectSameStreamed(fromEmpty, GroupTriggerConditions{});
}

TEST(GroupTriggerConditionsJson, MessagePayloadIsTheRecordReadFromItsDefaults)
{
    using Payload = messaging::client::EngineToClientPayload_t<
        messaging::client::EngineToClientMessageId::groupTriggerConditions>;
    // The payload is the bare conditions object with nothing wrapped around it, so messages and
    // stored documents share one format, and a change to the writer changes both.
    const auto doc = messaging::client::payloadToJson(Payload{busyRecord()});
    EXPECT_EQ(doc, json::groupTriggerConditionsToJson(busyRecord()));
    expectSameStreamed(messaging::client::payloadFromJson<Payload>(doc), busyRecord());
    // There is no earlier record to start from here, so an empty object must give exactly a
    // default record.
    expectSameStreamed(messaging::client::payloadFromJson<Payload>(value::object({})), {});
}

TEST(GroupTriggerConditionsJson, RoundTripsThroughTextAndMsgpackIntoAnyRecord)
{
    const auto original = busyRecord();
    const auto doc = json::groupTriggerConditionsToJson(original);
    // The default start shows that each value comes from the document, as the busy record differs
    // from the defaults everywhere. The busy start shows that reading over a record that already
    // holds the values disturbs none of them.
    for (const auto& start : {GroupTriggerConditions{}, busyRecord()})
    {
        auto viaText = start;
        json::readGroupTriggerConditions(tao::json::from_string(tao::json::to_string(doc)),
                                         viaText);
        expectSameStreamed(viaText, original);
        // The binary form takes the same reader as the text form, so the reader must accept the
        // number kinds that either parser produces.
        auto viaMsgpack = start;
        json::readGroupTriggerConditions(
            tao::json::msgpack::from_string(tao::json::msgpack::to_string(doc)), viaMsgpack);
        expectSameStreamed(viaMsgpack, original);
    }
    // Writing, reading and writing again must give the same text, so saving a loaded document does
    // not alter it.
    EXPECT_EQ(writtenConditions(readConditions(writtenConditions(original))),
              writtenConditions(original));
}

TEST(GroupTriggerConditionsJson, ReadsEachKeyAndEnumerationName)
{
    // Each row reads one document into the same start record and gives the id and both arguments
    // expected in slot 0 afterwards.
    const struct
    {
        const char* doc;
        GroupTriggerID id0;
        float arg0, arg1;
    } conditions[] = {
        {R"({"st":[{"id":{"e":"ksL"},"args":[24,0]}]})", GroupTriggerID::KEYSWITCH_LATCH, 24, 0},
        {R"({"st":[{"id":{"e":"midcc128"},"args":[1.5,2]}]})", kind(153), 1.5f, 2},
        {R"({"st":[{"id":{"e":"macro15"}}]})", kind(24), 7, 8}, // absent args keep theirs
        {R"({"st":[{"id":{"e":"macro16"}}]})", GroupTriggerID::NONE, 7, 8}, // beyond the table
        {R"({"st":[{"id":{"e":""}}]})", GroupTriggerID::NONE, 7, 8},
        {R"({"st":[{"id":{}}]})", GroupTriggerID::NONE, 7, 8},
        {R"({"st":[{"args":[1,2,3]}]})", GroupTriggerID::DICE, 1, 2}, // absent id keeps its own
        {R"({"st":[{"args":[1]}]})", GroupTriggerID::DICE, 1, 8},     // short: rest kept
        {R"({"st":[{"args":[-4]}]})", GroupTriggerID::DICE, -4, 8},
    };
    GroupTriggerConditions start;
    // The values 7 and 8 differ from the default 0, so a kept argument can be told from a reset
    // one. Inside an "st" entry absent parts are kept, unlike absent top-level keys: "args":[1]
    // gives 1 and 8, and [1,2,3] gives 1 and 2 with the third ignored. An id object without a
    // known name gives NONE, while an absent id keeps DICE.
    start.storage[0] = {GroupTriggerID::DICE, {7.f, 8.f}};
    for (const auto& c : conditions)
    {
        const auto r = readConditions(c.doc, start);
        EXPECT_EQ(r.storage[0].id, c.id0) << c.doc;
        EXPECT_EQ(r.storage[0].args[0], c.arg0) << c.doc;
        EXPECT_EQ(r.storage[0].args[1], c.arg1) << c.doc;
    }

    // There are four slots, so the fifth entry must be dropped rather than written past the end of
    // the storage. Slot 3 still holds the fourth entry, "pgm".
    const auto five =
        readConditions(R"({"st":[{"id":{"e":"rr"}},{"id":{"e":"rrR"}},{"id":{"e":"rrS"}},)"
                       R"({"id":{"e":"pgm"}},{"id":{"e":"pbnd"}}]})");
    EXPECT_EQ(five.storage[0].id, GroupTriggerID::RR_CYCLIC);
    EXPECT_EQ(five.storage[3].id, GroupTriggerID::PROGRAM_CHANGE);

    // "ac" has five entries for four slots and "conj" has four for three conjunctions. The surplus
    // is ignored and the leading entries are read as usual.
    const auto rest = readConditions(R"({"st":[],"ac":[false,true,false,false,false],)"
                                     R"("conj":[{"e":"o"},{"e":"a!"},{"e":"o!"},{"e":"o"}],)"
                                     R"("vcm":{"e":"off"},"sc":false,"rcs":0.25,"opk":true})");
    EXPECT_EQ(rest.active, (std::array<bool, 4>{false, true, false, false}));
    EXPECT_EQ(rest.conjunctions, (std::array<Conjunction, 3>{Conjunction::OR, Conjunction::AND_NOT,
                                                             Conjunction::OR_NOT}));
    EXPECT_EQ(rest.voiceCreationMode, VoiceCreationMode::ON_NOTE_OFF);
    EXPECT_FALSE(rest.sameStructure);
    EXPECT_EQ(rest.releaseCountdown, 0.25f);
    EXPECT_TRUE(rest.onePerKey);
    // An unknown mode name is not an error: it reads as ON_NOTE_ON, just as an unknown trigger
    // name reads as NONE.
    EXPECT_EQ(readConditions(R"({"vcm":{"e":"sideways"}})").voiceCreationMode,
              VoiceCreationMode::ON_NOTE_ON);
}

TEST(GroupTriggerConditionsJson, OlderStreamsFollowTheirVersionRules)
{
    // The id carries a different name under each of its two keys, so the result tells which key
    // was used. The mode has only the long key, so it shows whether the reader falls back from one
    // key to the other.
    const char* doc = R"({"st":[{"id":{"e":"ksM","engine::GroupTriggerID":"dice"}}],)"
                      R"("conj":[{"e":"o"},{"e":"a!"},{"e":"o!"}],)"
                      R"("vcm":{"engine::VoiceCreationMode":"pedalup"}})";
    // Without a versioned read the short key "e" counts. The id becomes KEYSWITCH_MOMENTARY, and
    // the mode, which has no "e", ends as ON_NOTE_ON because the long key is not tried.
    const auto unversioned = readConditions(doc);
    EXPECT_EQ(unversioned.storage[0].id, GroupTriggerID::KEYSWITCH_MOMENTARY);
    EXPECT_EQ(unversioned.conjunctions[2], Conjunction::OR_NOT);
    EXPECT_EQ(unversioned.voiceCreationMode, VoiceCreationMode::ON_NOTE_ON);
    {
        // This is the first version whose conjunctions are honoured. The opener lasts until the
        // end of its block, so the versions tried further down do not nest inside it.
        const json::ScopedVersionedRead v(0x20260928);
        EXPECT_EQ(readConditions(doc).conjunctions[1], Conjunction::AND_NOT);
    }
    // One step below that version, and for version 0, stored conjunctions are ignored and all
    // three become AND, although the document names others.
    for (const uint64_t version : {0x20260927ull, 0ull})
    {
        const json::ScopedVersionedRead v(version);
        EXPECT_EQ(
            readConditions(doc).conjunctions,
            (std::array<Conjunction, 3>{Conjunction::AND, Conjunction::AND, Conjunction::AND}))
            << std::hex << version;
    }
    {
        // At this version the long type name is the key that counts, so the same document now
        // gives DICE instead of KEYSWITCH_MOMENTARY, and the mode is found.
        const json::ScopedVersionedRead v(0x20240803);
        const auto legacy = readConditions(doc);
        EXPECT_EQ(legacy.storage[0].id, GroupTriggerID::DICE);
        EXPECT_EQ(legacy.voiceCreationMode, VoiceCreationMode::ON_PEDAL_UP);
    }
    // A context left open would change how later reads in this process choose their keys, so it
    // must be closed again by now.
    EXPECT_FALSE(json::streamContext().versionedRead);
}

TEST(GroupTriggerConditionsJson, WrongKindsRaiseAndChangeNothing)
{
    // A wrong container or boolean kind raises std::bad_variant_access, while a wrong number or
    // name kind raises std::logic_error with a fixed text. The two types are unrelated, so the
    // loop below needs a branch for each.
    const struct
    {
        const char* doc;
        const char* logicText; // null: std::bad_variant_access
    } cases[] = {
        {R"([])", nullptr},
        {R"({"st":{}})", nullptr},
        {R"({"st":[5]})", nullptr},
        {R"({"st":[{"id":"ksL"}]})", nullptr},
        {R"({"st":[{"args":3}]})", nullptr},
        {R"({"st":[{"args":["a",1]}]})", "invalid json type 'string' for conversion to number"},
        {R"({"st":[{"args":[null,1]}]})", "invalid json type 'null' for conversion to number"},
        {R"({"ac":[true,1]})", nullptr},
        {R"({"conj":["a"]})", nullptr},
        {R"({"vcm":"on"})", nullptr},
        {R"({"sc":1})", nullptr},
        {R"({"opk":"true"})", nullptr},
        {R"({"rcs":"5"})", "invalid json type 'string' for conversion to number"},
        {R"({"st":[{"id":{"e":7}}]})",
         "invalid json type 'unsigned' for conversion to std::string"},
    };
    for (const auto& c : cases)
    {
        // A fresh busy record for every case makes partial writes visible. In {"ac":[true,1]} the
        // first entry is valid and differs from the record's false, so a reader that stored
        // entries before checking them all would be caught by the comparison at the end of the
        // loop.
        auto r = busyRecord();
        const auto doc = tao::json::from_string(c.doc);
        if (c.logicText)
        {
            try
            {
                json::readGroupTriggerConditions(doc, r);
                // Reached only when nothing was thrown; without it, a document that is wrongly
                // accepted would pass this branch unnoticed.
                ADD_FAILURE() << c.doc << " was read";
            }
            catch (const std::logic_error& e)
            {
                EXPECT_STREQ(e.what(), c.logicText) << c.doc;
            }
        }
        else
        {
            EXPECT_THROW(json::readGroupTriggerConditions(doc, r), std::bad_variant_access)
                << c.doc;
        }
        expectSameStreamed(r, busyRecord());
    }
}

// Arguments are rounded to keys, controller values and set numbers later; a value no integer can
// hold must not get that far. A countdown that is not a number would silence release voices.
TEST(GroupTriggerConditionsJson, HostileNumbersAreSanitised)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each entry tries other limits: NaN with a large finite value, both infinities, then one
    // value beyond the range next to one inside it.
    value doc{{"st", value::array(
                         {value{{"id", value{{"e", "ksL"}}}, {"args", value::array({nan, 1e30})}},
                          value{{"args", value::array({-inf, inf})}},
                          value{{"args", value::array({-1e7, 8191})}}})},
              {"rcs", nan}};
    // Through msgpack, which carries what JSON text cannot.
    GroupTriggerConditions c;
    json::readGroupTriggerConditions(
        tao::json::msgpack::from_string(tao::json::msgpack::to_string(doc)), c);
    // Arguments are clamped to the range from -1e6 to 1e6, so 1e30 becomes 1e6 and -1e7 becomes
    // -1e6, while 8191 passes unchanged. NaN has no nearest limit and ends as 0 here.
    EXPECT_EQ(c.storage[0].args, (std::array<float, 2>{0.f, 1e6f}));
    EXPECT_EQ(c.storage[1].args, (std::array<float, 2>{-1e6f, 1e6f}));
    EXPECT_EQ(c.storage[2].args, (std::array<float, 2>{-1e6f, 8191.f}));
    EXPECT_EQ(c.releaseCountdown, 5.f);

    auto kept = busyRecord();
    // 1e300 is finite but too large for a float, so it raises, whereas 1e30 fits a float and is
    // clamped. The record stays as it was, as with a wrong kind.
    EXPECT_THROW(json::readGroupTriggerConditions(
                     value{{"st", value::array({value{{"args", value::array({1e300})}}})}}, kept),
                 std::logic_error);
    expectSameStreamed(kept, busyRecord());
}

TEST(GroupTriggerNames, StreamNamesAndLabelsCoverEveryKind)
{
    // The rows take the fixed names and both ends of the two numbered ranges: macros from 9 to 24
    // and controllers from 25 to 153. The macro label counts from 1 while its stream name counts
    // from 0, so id 9 is "macro0" but "MACRO 1".
    const struct
    {
        int id;
        const char* name;
        const char* label;
    } kinds[] = {
        {0, "n", "NONE"},
        {1, "ksL", "KSWITCH"},
        {2, "ksM", "KSW/MOM"},
        {3, "pgm", "PROGRAM"},
        {4, "pbnd", "PBEND"},
        {5, "rr", "RR/CYC"},
        {6, "rrR", "RR/RND"},
        {7, "rrS", "RR/SHF"},
        {8, "dice", "DICE/KEY"},
        {9, "macro0", "MACRO 1"},
        {24, "macro15", "MACRO 16"},
        {25, "midcc0", "MIDICC 0"},
        {89, "midcc64", "MIDICC 64"},
        {153, "midcc128", "MIDICC 128"},
        {154, "n", "ERROR"},
        {-1, "n", "ERROR"},
    };
    for (const auto& k : kinds)
    {
        EXPECT_EQ(engine::toStringGroupTriggerID(kind(k.id)), k.name) << k.id;
        EXPECT_EQ(engine::getGroupTriggerDisplayName(kind(k.id)), k.label) << k.id;
        // Ids outside 0 to 153 are written as "n", which reads back as NONE, so only ids within
        // the range can make the round trip.
        if (k.id >= 0 && k.id <= 153)
        {
            EXPECT_EQ(engine::fromStringGroupTriggerID(k.name), kind(k.id)) << k.id;
        }
    }
    // 128 is the last controller number, and a leading zero is not accepted. Only the exact
    // spelling the writer produces is recognised.
    EXPECT_EQ(engine::fromStringGroupTriggerID("midcc129"), GroupTriggerID::NONE);
    EXPECT_EQ(engine::fromStringGroupTriggerID("macro01"), GroupTriggerID::NONE);

    // Values outside the enumerations are written under the name of the fallback, "on" or "a", so
    // a stored document never holds a name the reader does not know.
    EXPECT_EQ(engine::toStringVoiceCreationMode(static_cast<VoiceCreationMode>(3)), "on");
    EXPECT_EQ(engine::fromStringVoiceCreationMode("pedalup"), VoiceCreationMode::ON_PEDAL_UP);
    EXPECT_EQ(GroupTriggerConditions::toStringConjunction(static_cast<Conjunction>(4)), "a");
    EXPECT_EQ(GroupTriggerConditions::fromStringConjunction("o!"), Conjunction::OR_NOT);
    EXPECT_EQ(GroupTriggerConditions::fromStringConjunction("x"), Conjunction::AND);
}
