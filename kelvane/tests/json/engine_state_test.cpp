// The engine state document: its shape, the round trip, and loads that must change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <tao/json/from_string.hpp>
#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "../messaging/messaging_test_support.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "json/EngineState.h"
#include "json_records/StreamContext.h"

using namespace klvn;

namespace
{
struct EngineState : ::testing::Test
{
    void setMacro(engine::Engine& e, std::int16_t part, std::int16_t index,
                  engine::Macro::Mode mode, float value, const char* name = nullptr)
    {
        auto m = e.macroSnapshot(part, index);
        m.mode = mode;
        m.value = value;
        if (name)
            m.name = name;
        e.replaceMacro(part, index, m);
    }

    std::string save(const engine::Engine& e)
    {
        json::ScopedStreamReason reason(json::StreamReason::DAW);
        return json::streamEngineState(e, false);
    }

    test::ManualEngine source;
    test::ManualEngine target;
};

TEST_F(EngineState, TheDocumentHoldsEveryPartsMacrosAndTheStreamVersion)
{
    setMacro(*source.engine, 9, 4, engine::Macro::TOGGLE, 1.f, "Hold");
    const auto text = save(*source.engine);
    // Compact: no whitespace outside the texts (the default part name holds a space).
    EXPECT_EQ(tao::json::to_string(tao::json::from_string(text)), text);
    EXPECT_EQ(text.rfind(R"({"dawExtraState":{"editedColormap":"","kbmContents":"",)", 0), 0u)
        << text;
    EXPECT_NE(text.find(R"(,"groups":[],"macros":[{"i":0,"p":0,"v":0.0},)"), std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("runtimeConfig":{"ma":true,"of":{"e":"omni"},"pa":true,)"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find(R"("streamingVersion":539365396,"streamingVersionHumanReadable":"2026-10-14"})"),
        std::string::npos);

    const auto document = tao::json::from_string(text);
    const auto& parts = document.at("patch").at("parts").get_array();
    ASSERT_EQ(parts.size(), 16u);
    for (const auto& part : parts)
        EXPECT_EQ(part.at("macros").get_array().size(), 16u);
    EXPECT_EQ(tao::json::to_string(parts[9].at("macros").get_array()[4]),
              R"({"i":4,"md":{"e":"toggle"},"nm":"Hold","p":9,"v":1.0})");
    EXPECT_EQ(json::streamVersionText(0), "0000-00-00");
}

TEST_F(EngineState, ALoadedStateSavesAsTheSameText)
{
    setMacro(*source.engine, 0, 0, engine::Macro::BIPOLAR, -0.25f, "Wobble");
    setMacro(*source.engine, 15, 15, engine::Macro::UNIPOLAR, 0.125f);
    setMacro(*target.engine, 3, 3, engine::Macro::TOGGLE, 1.f, "Gone after the load");
    const auto text = save(*source.engine);
    json::unstreamEngineState(*target.engine, text, false);
    EXPECT_EQ(save(*target.engine), text);

    const auto msgpack = tao::json::msgpack::to_string(tao::json::from_string(text));
    test::ManualEngine third;
    json::unstreamEngineState(*third.engine, msgpack, true);
    EXPECT_EQ(save(*third.engine), text);
}

TEST_F(EngineState, ADocumentThatCannotBeReadChangesNothing)
{
    setMacro(*target.engine, 2, 2, engine::Macro::BIPOLAR, 0.5f, "Kept");
    const auto before = save(*target.engine);
    const char* bad[] = {
        "",
        "{",
        R"({"patch":{"parts":[]}} trailing)",
        "[]",
        R"({"patch":{}})",
        R"({"patch":{"parts":{}}})",
        R"({"patch":{"parts":[{"macros":[{"v":0.1}]},{"macros":[{"v":0.2}]},{"macros":[{"v":"x"}]}]}})",
        R"({"patch":{"parts":[{"macros":[{"v":0.1}]},7]}})",
        R"({"streamingVersion":"new","patch":{"parts":[]}})",
        R"({"patch":{"busses":{"mainBus":{"busSendStorage":{"level":0.5}},"auxBusses":7},"parts":[]}})",
        R"({"patch":{"busses":{"partBusses":[{"busEffectStorage":[{"t":"delay","p":"x"}]}]},"parts":[]}})",
    };
    for (const char* text : bad)
    {
        EXPECT_ANY_THROW(json::unstreamEngineState(*target.engine, text, false)) << text;
        EXPECT_EQ(save(*target.engine), before) << text;
    }
}

TEST_F(EngineState, ANonFiniteValueLoadsAsTheDefault)
{
    // A document built in memory (or read from msgpack) can carry what JSON text cannot.
    auto document = tao::json::from_string(
        R"({"streamingVersion":539365396,"patch":{"parts":[{"groups":[],"macros":[{"md":{"e":"bipolar"},"v":0.5},{"v":0.5}]}]}})");
    auto& macros = document.at("patch").at("parts").get_array()[0].at("macros").get_array();
    macros[0]["v"] = std::numeric_limits<double>::quiet_NaN();
    macros[1]["v"] = -std::numeric_limits<double>::infinity();
    json::engineStateFromJson(document, *target.engine);
    EXPECT_EQ(target.engine->currentMacroValue(0, 0), 0.f);
    EXPECT_EQ(target.engine->macroSnapshot(0, 0).mode, engine::Macro::BIPOLAR);
    EXPECT_EQ(target.engine->currentMacroValue(0, 1), 0.f);

    const auto packed = tao::json::msgpack::to_string(document);
    setMacro(*target.engine, 0, 1, engine::Macro::UNIPOLAR, 0.5f, "Before");
    json::unstreamEngineState(*target.engine, packed, true);
    EXPECT_EQ(target.engine->currentMacroValue(0, 1), 0.f);
}

TEST_F(EngineState, StreamsAreParsedStrictly)
{
    EXPECT_NO_THROW(json::parseStream(" \n\t{\"a\":[1,2]}\r\n ", false));
    EXPECT_ANY_THROW(json::parseStream("{} {}", false));
    EXPECT_ANY_THROW(json::parseStream(std::string(100000, '['), false));
    EXPECT_ANY_THROW(json::parseStream("", true));
    const auto packed = tao::json::msgpack::to_string(tao::json::value{{"a", 1}});
    EXPECT_NO_THROW(json::parseStream(packed, true));
    EXPECT_ANY_THROW(json::parseStream(packed + "x", true));
    // msgpack headers that claim four thousand million elements or bytes the input does not
    // hold, nesting a level per byte, and a text that is not UTF-8.
    for (const std::string bad :
         {std::string("\xdd\xff\xff\xff\xff", 5), std::string("\xdf\xff\xff\xff\xff", 5),
          std::string("\xdb\xff\xff\xff\xff", 5), std::string(100000, '\x91'),
          std::string("\xa1\xff", 2)})
        EXPECT_ANY_THROW(json::parseStream(bad, true)) << bad.size();
}

TEST_F(EngineState, AMissingPartsListLeavesBlankPartsAndANewerStreamIsReported)
{
    test::RecordingClient client;
    target.attach(client);
    setMacro(*target.engine, 1, 1, engine::Macro::TOGGLE, 1.f);
    json::unstreamEngineState(*target.engine,
                              R"({"patch":{"parts":[]},"streamingVersion":539365397})", false);
    EXPECT_EQ(target.engine->macroSnapshot(1, 1).mode, engine::Macro::UNIPOLAR);

    const auto reports = client.withId(0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].object.get_array().at(1).get_string(), "Saved by a newer Kelvane");
    EXPECT_NE(reports[0].object.get_array().at(2).get_string().find(
                  "(stream version 2026-10-15) than this one "
                  "(2026-10-14)"),
              std::string::npos);
    // The full refresh follows a load: every part's macros reach the client, and those of the
    // selected part once more with the selection.
    EXPECT_EQ(client.withId(35).size(), 256u + 16u);
}
// Groups read from JSON text as it is parsed are read under the version this build writes, which
// comes first only at the document's end: a document of an older version, or holding a part of
// an older version of its own, must read as its tree does all the same. The zone here repeats its
// group's bend ranges, which up to version 0x20251111 meant that it follows the group.
TEST_F(EngineState, GroupsReadFromTextFollowTheVersionTheDocumentNamesAtItsEnd)
{
    test::addGroupsToFirstPart(*source.engine, {1});
    const auto current = tao::json::from_string(save(*source.engine));
    const auto repeatingBends = [&](std::int64_t version, std::int64_t partVersion)
    {
        auto d = current;
        auto& part = d.at("patch").at("parts").get_array()[0];
        auto& group = part.at("groups").get_array()[0];
        group["outputInfo"]["pbu"] = 3.0;
        group["outputInfo"]["pbd"] = 3.0;
        auto& zone = group.at("zones").get_array()[0];
        zone["mappingData"]["pbUp"] = 3.0;
        zone["mappingData"]["pbDown"] = 3.0;
        zone["mappingData"]["pbGrp"] = false; // read from this version on
        d["streamingVersion"] = version;
        if (partVersion > 0)
        {
            part["streamedForPart"] = true;
            part["streamingVersion"] = partVersion;
        }
        return d;
    };
    struct Case
    {
        const char* what;
        std::int64_t version;
        std::int64_t partVersion;
        bool followsGroup;
    };
    const Case cases[] = {
        {"this build's version", json::currentStreamVersion, 0, false},
        {"an older document", 0x20251111, 0, true},
        {"an older part in a document of this version", json::currentStreamVersion, 0x20251111,
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto document = repeatingBends(c.version, c.partVersion);
        json::unstreamEngineState(*target.engine, tao::json::to_string(document), false);
        const auto& zone = *target.engine->patch->parts[0]->groups.at(0)->zones.at(0);
        EXPECT_EQ(zone.mapping.pbGrp, c.followsGroup);
        const auto fromText = save(*target.engine);
        test::ManualEngine fromTree;
        json::unstreamEngineState(*fromTree.engine, tao::json::msgpack::to_string(document), true);
        EXPECT_EQ(fromText, save(*fromTree.engine));
    }
}

// A save writes each group's document as the writer reaches it instead of building the whole
// document first: the text must be the whole document's, compact and pretty, with a text that is
// not UTF-8 inside a group replaced as in the rest of the document, and a part without groups
// between parts with them.
TEST_F(EngineState, ASaveWritesTheWholeDocumentsText)
{
    test::addGroupsToFirstPart(*source.engine, {2, 0, 1});
    auto& first = *source.engine->patch->parts[0];
    first.groups[1]->name = "caf\xe9";
    first.groups[2]->zones[0]->mapping.pbUp = std::numeric_limits<float>::infinity();
    auto& third = *source.engine->patch->parts[2];
    third.groups.push_back(std::make_unique<engine::Group>());
    third.groups.back()->name = "Last";

    json::ScopedStreamReason reason(json::StreamReason::DAW);
    for (const bool pretty : {false, true})
    {
        SCOPED_TRACE(pretty ? "pretty" : "compact");
        const auto text = json::streamEngineState(*source.engine, pretty);
        EXPECT_EQ(text, json::toText(json::engineStateToJson(*source.engine), pretty));
        const auto document = tao::json::from_string(text);
        const auto& parts = document.at("patch").at("parts").get_array();
        EXPECT_EQ(parts[0].at("groups").get_array().size(), 3u);
        EXPECT_EQ(parts[1].at("groups").get_array().size(), 0u);
        EXPECT_EQ(parts[2].at("groups").get_array().size(), 1u);
        EXPECT_NE(text.find("caf\xEF\xBF\xBD"), std::string::npos);
    }
}
} // namespace
