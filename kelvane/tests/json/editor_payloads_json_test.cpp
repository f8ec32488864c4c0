// Payloads the editor reads without an engine record of their own: the import report, the text
// map, the engine status and a part's keyswitch map.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <variant>

#include <tao/json/from_string.hpp>
#include <tao/json/msgpack/from_string.hpp>
#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "json/EditorPayloadsJson.h"

using namespace klvn;
using messaging::client::EngineStatus;
using tao::json::value;

namespace
{
// The value as it arrives: through text or through msgpack, whose number kinds differ.
value travelled(const value& v, bool msgpack)
{
    return msgpack ? tao::json::msgpack::from_string(tao::json::msgpack::to_string(v))
                   : tao::json::from_string(tao::json::to_string(v));
}

json::KeyswitchStates someStates()
{
    // The braces set the 128 states to zero. The four that are set cover both ends of the map, two
    // neighbours and a negative number, so a shifted or shortened map cannot compare equal.
    json::KeyswitchStates states{};
    states[0] = 1;
    states[36] = 2;
    states[37] = 3;
    states[127] = -7;
    return states;
}
} // namespace

TEST(EditorPayloadsJson, EachPayloadRoundTripsThroughTextAndMsgpack)
{
    // The second row holds a letter of two UTF-8 bytes, and the host name below holds quotes. Text
    // has to escape the quotes, while msgpack stores strings by length, so both routes must give
    // back the same bytes.
    const json::ImportReport report{{"sfz", "amp_veltrack", "80"}, {"sfz", "x\xC3\xBC", ""}};
    const json::TextMap map{{"a", "1"}, {"b", ""}};
    const EngineStatus status{true, 48000.0, "CLAP", "Some \"Host\""};
    for (const bool msgpack : {false, true})
    {
        // The targets are created inside the loop, so the msgpack pass cannot succeed on values
        // left over from the text pass.
        json::ImportReport r;
        json::importReportFromJson(travelled(json::importReportToJson(report), msgpack), r);
        EXPECT_EQ(r, report);

        json::TextMap m;
        json::stringMapFromJson(travelled(json::stringMapToJson(map), msgpack), m);
        EXPECT_EQ(m, map);

        EngineStatus s;
        json::engineStatusFromJson(travelled(json::engineStatusToJson(status), msgpack), s);
        EXPECT_EQ(s.isAudioRunning, true);
        EXPECT_EQ(s.sampleRate, 48000.0);
        EXPECT_EQ(s.runningEnvironment, "CLAP");
        EXPECT_EQ(s.runningHost, "Some \"Host\"");

        json::PartKeyswitchMap k;
        json::partKeyswitchMapFromJson(
            travelled(json::partKeyswitchMapToJson(5, someStates()), msgpack), k);
        EXPECT_EQ(k.first, 5);
        EXPECT_EQ(k.second, someStates());
    }
    // Comparing the exact text fixes the key names and shows the rate written as a double,
    // 48000.0, which a comparison of values would not tell from 48000. The keys come out sorted
    // because tao-json keeps objects in a sorted map.
    EXPECT_EQ(tao::json::to_string(json::engineStatusToJson(status)),
              R"({"isAudioRunning":true,"runningEnvironment":"CLAP",)"
              R"("runningHost":"Some \"Host\"","sampleRate":48000.0})");
    // A map with nothing set is still written in full, as the reader accepts no length but 128.
    const auto written = json::partKeyswitchMapToJson(0, {}).get_array();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].get_array().size(), 128u);
}

TEST(EditorPayloadsJson, ReadersFillAFreshRecord)
{
    EngineStatus s{true, 44100.0, "VST3", "host"};
    // Just the rate is given. The other three members must come from a new record and not keep
    // true, "VST3" and "host".
    json::engineStatusFromJson(tao::json::from_string(R"({"sampleRate": 96000})"), s);
    EXPECT_FALSE(s.isAudioRunning);
    EXPECT_EQ(s.sampleRate, 96000.0);
    EXPECT_EQ(s.runningEnvironment, "");
    EXPECT_EQ(s.runningHost, "");

    json::TextMap m{{"old", "x"}};
    // The map is replaced, not merged: the entry "old" has to be gone.
    json::stringMapFromJson(tao::json::from_string(R"({"k": "v"})"), m);
    EXPECT_EQ(m, (json::TextMap{{"k", "v"}}));
}

TEST(EditorPayloadsJson, MalformedPayloadsAreRefusedAndChangeNothing)
{
    enum Error
    {
        WRONG_KIND,   // std::bad_variant_access
        CONVERSION,   // std::logic_error of the number or text rule
        TUPLE_LENGTH, // std::runtime_error of the tuple-size rule
    };
    struct Case
    {
        const char* reader;
        std::string payload;
        Error error;
        std::string text; // part of the message, when it matters
    };
    // A document that is right except for its length: 127 zeros, one state too few. The comma goes
    // before each element but the first.
    std::string shortMap = "[1, [";
    for (int k = 0; k < 127; ++k)
        shortMap += (k ? ",0" : "0");
    shortMap += "]]";
    // The case ["1", []] is wrong twice, in the text "1" and in the empty map. The expected
    // conversion error shows that the part number is read before the length of the map is checked.
    const std::vector<Case> cases{
        {"report", R"({"a": 1})", WRONG_KIND, ""},
        {"report", R"([["sfz", "x"]])", TUPLE_LENGTH, "expected 3 received 2"},
        {"report", R"([["sfz", "x", 3]])", CONVERSION, "for conversion to std::string"},
        {"report", R"(["sfz"])", WRONG_KIND, ""},
        {"map", R"(["a"])", WRONG_KIND, ""},
        {"map", R"({"a": true})", CONVERSION, "invalid json type 'boolean'"},
        {"status", R"([true])", WRONG_KIND, ""},
        {"status", R"({"isAudioRunning": 1})", WRONG_KIND, ""},
        {"status", R"({"sampleRate": "48000"})", CONVERSION, "for conversion to number"},
        {"status", R"({"runningHost": 7})", CONVERSION, "for conversion to std::string"},
        {"keyswitch", R"([1])", TUPLE_LENGTH, "expected 2 received 1"},
        {"keyswitch", R"([1, {}])", WRONG_KIND, ""},
        {"keyswitch", R"(["1", []])", CONVERSION, "for conversion to number"},
        {"keyswitch", shortMap, TUPLE_LENGTH, "expected 128 received 127"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.reader) + " " + c.payload.substr(0, 40));
        json::ImportReport report{{"k", "i", "v"}};
        json::TextMap map{{"k", "v"}};
        EngineStatus status{true, 1.0, "e", "h"};
        json::PartKeyswitchMap keys{3, someStates()};
        const std::string reader = c.reader;
        // Parsed outside the try block, so a mistake in the JSON text of a case ends the test with
        // an exception and cannot pass for a refusal by the reader.
        const auto doc = tao::json::from_string(c.payload);
        const std::function<void()> read = [&]
        {
            if (reader == "report")
                json::importReportFromJson(doc, report);
            else if (reader == "map")
                json::stringMapFromJson(doc, map);
            else if (reader == "status")
                json::engineStatusFromJson(doc, status);
            else
                json::partKeyswitchMapFromJson(doc, keys);
        };
        std::string message;
        // The three exception types are unrelated branches below std::exception, so no handler can
        // catch an error meant for another. A conversion error may be a type derived from
        // std::logic_error and is still caught here.
        try
        {
            read();
            ADD_FAILURE() << "accepted";
        }
        catch (const std::bad_variant_access&)
        {
            EXPECT_EQ(c.error, WRONG_KIND);
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(c.error, TUPLE_LENGTH) << e.what();
            message = e.what();
        }
        catch (const std::logic_error& e)
        {
            EXPECT_EQ(c.error, CONVERSION) << e.what();
            message = e.what();
        }
        EXPECT_NE(message.find(c.text), std::string::npos) << message;
        // The four targets are checked whichever reader ran. They were filled before the read and
        // must be unchanged, even in a case like [["sfz", "x", 3]], where two of the three strings
        // convert before the failure.
        EXPECT_EQ(report, (json::ImportReport{{"k", "i", "v"}}));
        EXPECT_EQ(map, (json::TextMap{{"k", "v"}}));
        EXPECT_EQ(status.runningHost, "h");
        EXPECT_TRUE(status.isAudioRunning);
        EXPECT_EQ(keys.first, 3);
        EXPECT_EQ(keys.second, someStates());
    }
}
