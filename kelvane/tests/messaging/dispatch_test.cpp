/*
 * Feeds encoded messages to an engine through its dispatcher and checks what a recording client
 * gets back, what reaches the host hook and what is written to the log. The fixture connects the
 * client and a counting hook before each test, so a handler that ran shows as a status message or
 * a hook call, and a refused message as a report. A table of malformed envelopes goes through one
 * parameterized test that expects a single error report and no other effect. The decoder is
 * compared with tao-json's own reader, and the remaining tests pin down id conversion, unknown ids
 * and single handlers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include <tao/json/msgpack/events/from_string.hpp>
#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/to_string.hpp>

#include "messaging_test_support.h"
#include "protocol/BoundedValueBuilder.h"
#include "protocol/MsgpackValueReader.h"
#include "utils/Logging.h"

using namespace klvn;
using namespace klvn::test;
using tao::json::value;

namespace
{

// Encodes a value just as it stands, where envelope() takes an id and a payload. The cases use it
// for messages that lack one of the two, have a byte appended, or are an array instead of an
// object.
std::string msgpack(const value& v)
{
    return tao::json::msgpack::to_string(v);
}

// The result is depth + 1 bytes long: depth 2 gives 91 91 c0, which reads as [[null]]. One byte
// per level lets a short input claim very deep nesting, so 100000 levels take 100001 bytes.
std::string nestedArrays(std::size_t depth)
{
    std::string bytes(depth, '\x91'); // fixarray holding one element
    bytes += '\xc0';                  // nil
    return bytes;
}

struct DispatchFixture : ::testing::Test
{
    ManualEngine m;
    RecordingClient client;
    // Holds the mask of the latest call only. hostCalls is needed beside it to tell a call with
    // mask 0 from no call.
    std::uint64_t hostMask{0};
    int hostCalls{0};

    void SetUp() override
    {
        m.attach(client);
        m.controller().hostRequestHook = [this](std::uint64_t mask)
        {
            hostMask = mask;
            ++hostCalls;
        };
    }

    // Collects the message text of each report in the order sent. A report is an array whose
    // element 1 is the title and element 2 the text; at() throws on a shorter array, which fails
    // the test.
    std::vector<std::string> reportTexts()
    {
        std::vector<std::string> texts;
        for (const auto& r : client.withId(reportId))
            texts.push_back(r.object.get_array().at(2).get_string());
        return texts;
    }
};

struct MalformedCase
{
    const char* name;
    // A std::string because a message may contain zero bytes. The extension case passes its length
    // 3 explicitly, since a plain literal would be taken to end before its final zero byte.
    std::string bytes;
    // Looked for anywhere in the report's text, so the rest of the wording may vary.
    const char* reportContains; // every case is reported as one error
};

// WithParamInterface is mixed in because the fixture derives from ::testing::Test and not from
// TestWithParam. Each case runs with its own engine and client, so the reports counted are that
// case's alone.
class MalformedEnvelopes : public DispatchFixture,
                           public ::testing::WithParamInterface<MalformedCase>
{
};
} // namespace

TEST_P(MalformedEnvelopes, AreReportedAndChangeNothing)
{
    const auto& c = GetParam();
    m.dispatch(c.bytes);

    const auto reports = client.withId(reportId);
    // Must stop the test on failure, because reports[0] is read next.
    ASSERT_EQ(reports.size(), 1u) << c.name;
    const auto& fields = reports[0].object.get_array();
    EXPECT_EQ(fields.at(0).as<int>(), 0) << "reported as an error";
    EXPECT_NE(fields.at(2).get_string().find(c.reportContains), std::string::npos)
        << c.name << ": " << fields.at(2).get_string();
    // The case that appends a byte to a valid message with id 2 would ask for a full refresh if it
    // were accepted, and the refresh handler answers with a status message. An empty list shows
    // that the message was refused as a whole and not served up to the extra byte.
    EXPECT_TRUE(client.withId(statusId).empty()) << "no handler ran";
    EXPECT_EQ(hostCalls, 0);
}

// A hex escape in a literal takes in every hex digit that follows it, so the truncated string is
// written as two literals: joined, the letters a and b would become part of the escape. A new case
// goes in this list with a name that stays unique after the conversion below.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, MalformedEnvelopes,
    ::testing::Values(
        MalformedCase{"empty", "", ""}, MalformedCase{"reserved first byte", "\xc1", ""},
        MalformedCase{"truncated string",
                      "\xa5"
                      "ab",
                      ""},
        MalformedCase{"bytes after the value", msgpack(value{{"id", 2}, {"object", true}}) + "x",
                      ""},
        MalformedCase{"invalid utf-8", "\x81\xa2id\xa2\xff\xfe", "utf"},
        MalformedCase{"array claiming four billion elements",
                      std::string("\xdd\xff\xff\xff\xff", 5), ""},
        MalformedCase{"nesting too deep", nestedArrays(100000), "nesting"},
        MalformedCase{"extension type", std::string("\xd4\x01\x00", 3), ""},
        MalformedCase{"key that is not a string", "\x81\x01\x02", "key"},
        MalformedCase{"truncated number", "\x81\xa2id\xcd\x01", ""},
        MalformedCase{"array in place of the object", msgpack(value::array({2, true})), ""},
        MalformedCase{"no id", msgpack(value{{"object", true}}),
                      "invalid json type 'uninitialized' for conversion to number"},
        MalformedCase{"string id", envelope(value("2"), true),
                      "invalid json type 'string' for conversion to number"},
        MalformedCase{"id beyond any integer", envelope(value(1e20), true), "out of range"},
        MalformedCase{"id not a number at all", envelope(value(std::nan("")), true),
                      "out of range"},
        MalformedCase{"missing payload", msgpack(value{{"id", 0}}), ""},
        MalformedCase{"number where a boolean belongs", envelope(ClientId::RequestFullRefresh, 1),
                      ""},
        MalformedCase{"string where a number belongs", envelope(ClientId::HostCallbackRequest, "3"),
                      "invalid json type 'string' for conversion to number"},
        MalformedCase{"boolean where a number belongs", envelope(ClientId::NoOpNumber, true),
                      "invalid json type 'boolean' for conversion to number"},
        MalformedCase{"short tuple",
                      envelope(ClientId::ReportErrorFromWorker, value::array({0, "t", "m", "f"})),
                      "-- expected 5 received 4"},
        MalformedCase{"tuple element of the wrong type",
                      envelope(ClientId::ReportErrorFromWorker, value::array({0, "t", 3, "f", 1})),
                      "for conversion to std::string"}),
    [](const auto& info)
    {
        // GoogleTest allows only letters, digits and underscores in a parameterized test's name,
        // so "invalid utf-8" becomes "invalid_utf_8". Two names that differ only in punctuation
        // would collide.
        std::string n = info.param.name;
        // The cast is needed because isalnum is defined for unsigned char values and EOF, while a
        // plain char may be negative.
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

namespace
{
// The same value with the same type at every level (an unsigned 1 and a signed 1 compare equal).
bool sameTypedValue(const value& a, const value& b)
{
    // Compared at each level of the recursion, because the == at the end does not tell number
    // types apart.
    if (a.type() != b.type())
        return false;
    if (a.is_array())
    {
        const auto &x = a.get_array(), &y = b.get_array();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!sameTypedValue(x[i], y[i]))
                return false;
        return true;
    }
    if (a.is_object())
    {
        const auto &x = a.get_object(), &y = b.get_object();
        // Equal sizes let the loop test only i against its end; without this check j could run
        // past a shorter map.
        if (x.size() != y.size())
            return false;
        // Maps iterate in key order, so walking both side by side pairs equal keys whatever order
        // they were written in, as in the case with keys out of order.
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !sameTypedValue(i->second, j->second))
                return false;
        return true;
    }
    return a == b;
}
} // namespace

// The message decoder gives what tao-json's msgpack reader with the bounded value builder gives,
// type for type, for every format a writer may choose.
TEST(MessageDecoding, ReadsEveryFormatAsTheReferenceReaderDoes)
{
    // Literals that contain zero bytes give their length, since construction from a plain literal
    // stops at the first zero. The split literal in the last case keeps the letter a from being
    // read as a digit of the escape before it.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"written record",
         msgpack(value{{"a", value::array({1, -1, 2.5, true, tao::json::null, "x"})},
                       {"b", value{{"c", std::uint64_t{1} << 40}}},
                       {"d", "a string longer than thirty-one bytes, in str8"},
                       {"e", -(std::int64_t{1} << 40)},
                       {"f", value::array({})}})},
        {"float32", std::string("\xca\x3f\xc0\x00\x00", 5)},
        {"int8 / int16 / int32", std::string("\x93\xd0\x80\xd1\xff\x00\xd2\x80\x00\x00\x00", 11)},
        {"uint8 / uint16 / uint64",
         std::string("\x93\xcc\xff\xcd\x01\x00\xcf\x00\x00\x00\x01\x00\x00\x00\x00", 15)},
        {"negative fixint", "\xff"},
        {"map16 holding a str16", std::string("\xde\x00\x01\xa1k\xda\x00\x02\xc3\xa9", 10)},
        {"array16", std::string("\xdc\x00\x02\xc2\xc3", 5)},
        {"binary", std::string("\xc4\x02\x00\xff", 4)},
        {"repeated key keeps the first", "\x82\xa1k\x01\xa1k\x02"},
        {"keys out of order", "\x82\xa1z\x01\xa1"
                              "a\x02"},
    };
    for (const auto& [name, bytes] : cases)
    {
        // A new builder for each case, since the finished value is collected inside it. It gets
        // the same nesting limit that the length check uses below.
        protocol::BoundedValueBuilder reference(messaging::client::maxNestingDepth, "msgpack");
        tao::json::msgpack::events::from_string(reference, bytes.data(), bytes.size());
        const auto decoded = messaging::client::decodeClientMessage(bytes);
        EXPECT_TRUE(sameTypedValue(decoded, reference.value))
            << name << ": " << tao::json::to_string(decoded) << " against "
            << tao::json::to_string(reference.value);
        // The value's length is found without reading it, bytes after it left alone; no prefix
        // of it passes for a whole value.
        const auto depth = messaging::client::maxNestingDepth;
        // The appended byte is a complete value of its own, so a scan that went on past the first
        // value would return one too many.
        EXPECT_EQ(protocol::msgpackValueLength(bytes + "\xc3", depth), bytes.size()) << name;
        // The cuts run from 0, the empty input, to one byte short of the whole. EXPECT_THROW also
        // accepts exceptions derived from std::runtime_error.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut)
            EXPECT_THROW((void)protocol::msgpackValueLength(bytes.substr(0, cut), depth),
                         std::runtime_error)
                << name << " cut to " << cut << " bytes";
    }
    // The limit is inclusive and counts arrays, not the null inside: with a limit of 3, three
    // array bytes and the null give a length of 4, while a fourth array is refused.
    const auto nested = [](std::size_t levels) { return std::string(levels, '\x91') + "\xc0"; };
    EXPECT_EQ(protocol::msgpackValueLength(nested(3), 3), 4u);
    EXPECT_THROW((void)protocol::msgpackValueLength(nested(4), 3), std::runtime_error);
    EXPECT_THROW((void)protocol::msgpackValueLength(std::string("\xd4\x01\x00", 3), 64),
                 std::runtime_error)
        << "extension types are refused";
    EXPECT_THROW((void)protocol::msgpackValueLength(std::string("\xdf\xff\xff\xff\xff", 5), 64),
                 std::runtime_error)
        << "a count the input cannot hold";
}

TEST_F(DispatchFixture, SizeMismatchNamesTheTupleType)
{
    m.dispatch(envelope(ClientId::ReportErrorFromWorker, value::array({0, "t", "m", "f"})));
    const auto texts = reportTexts();
    ASSERT_EQ(texts.size(), 1u);
    // rfind with start 0 can match only at the beginning, so this is a prefix test that leaves the
    // spelling of the remaining tuple types open.
    EXPECT_EQ(texts[0].rfind("array size mismatch for type std::tuple<int, ", 0), 0u) << texts[0];
}

TEST_F(DispatchFixture, NumericIdsAreReadAsThirtyTwoBitInts)
{
    // 2.9 truncates to 2 and 2^32 + 2 keeps its low 32 bits: both ask for the full refresh.
    m.dispatch(envelope(value(2.9), true));
    m.dispatch(envelope(value(std::uint64_t{4294967298u}), true));
    // Each accepted request sends one status, so two of them show that both ids reached the
    // refresh handler. Conversion is not unlimited: the table above expects an id of 1e20 to be
    // reported as out of range.
    EXPECT_EQ(client.withId(statusId).size(), 2u);
    EXPECT_TRUE(reportTexts().empty());
}

TEST_F(DispatchFixture, IdsOutsideTheTableAreLoggedAndDropped)
{
    // A well-formed message with an unknown id gets no report, unlike a malformed one; its trace
    // is the log line. The value -1 covers the side below zero.
    for (const std::int64_t id : {-1, 146, 1000})
        m.dispatch(envelope(id, true));
    EXPECT_TRUE(client.snapshot().empty()) << "nothing is sent back";
    EXPECT_NE(getFullLog().find("Dropping client message with unknown id 146"), std::string::npos);

    m.dispatch(envelope(ClientId::RequestFullRefresh, true));
    EXPECT_EQ(client.withId(statusId).size(), 1u) << "the next message is served";
}

TEST_F(DispatchFixture, RefreshRequestFollowsItsFlag)
{
    m.dispatch(envelope(ClientId::RequestFullRefresh, false));
    EXPECT_TRUE(client.snapshot().empty());
    m.dispatch(envelope(ClientId::RequestFullRefresh, true));
    // connection: the placeholder's value does not matter
    m.dispatch(envelope(ClientId::ClientConnected, false));
    const auto status = client.withId(statusId);
    // One status comes from the request with true and one from the connection; the request with
    // false sent none.
    ASSERT_EQ(status.size(), 2u);
    // These are the values of an engine whose audio is not running. The sample rate then reads
    // 1.0, not 0.
    EXPECT_EQ(status[0].object.at("isAudioRunning").get_boolean(), false);
    EXPECT_EQ(status[0].object.at("sampleRate").get_double(), 1.0);
    EXPECT_EQ(status[0].object.at("runningEnvironment").get_string(), "Unknown");
}

TEST_F(DispatchFixture, HostRequestsReachTheHook)
{
    m.dispatch(envelope(ClientId::HostCallbackRequest, value(std::uint64_t{3})));
    EXPECT_EQ(hostCalls, 1);
    EXPECT_EQ(hostMask, 3u);

    // Clearing the hook also removes the fixture's counter, so hostCalls can show nothing from
    // here on. The absence of a report is what tells that the message was still accepted.
    m.controller().hostRequestHook = nullptr;
    m.dispatch(envelope(ClientId::HostCallbackRequest, 1));
    EXPECT_TRUE(reportTexts().empty()) << "without a hook the request is ignored";
}

TEST_F(DispatchFixture, WorkerReportsAreForwardedUnchanged)
{
    m.dispatch(envelope(ClientId::ReportErrorFromWorker,
                        value::array({7, "Scan failed", "line one\nline two", "browser.cpp", 42})));
    const auto reports = client.withId(reportId);
    ASSERT_EQ(reports.size(), 1u);
    const auto& f = reports[0].object.get_array();
    EXPECT_EQ(f[0].as<int>(), 7);
    EXPECT_EQ(f[1].get_string(), "Scan failed");
    EXPECT_EQ(f[2].get_string(), "line one\nline two");
    EXPECT_EQ(f[3].get_string(), "browser.cpp");
    EXPECT_EQ(f[4].as<int>(), 42);

    // The log differs from the forwarded report in one way: the newline in the text, kept in the
    // report, becomes a space, so the text stays on one log line.
    const auto log = getFullLog();
    EXPECT_NE(log.find("[[ERROR: Scan failed]] (loc: browser.cpp:42)"), std::string::npos);
    EXPECT_NE(log.find("line one line two"), std::string::npos);
}

TEST_F(DispatchFixture, NoOpNumberAcceptsAnyNumber)
{
    m.dispatch(envelope(ClientId::NoOpNumber, 3));
    // A negative fraction is accepted as well as an integer. A boolean is not a number here, and
    // the table above expects it to be refused.
    m.dispatch(envelope(ClientId::NoOpNumber, value(-2.5)));
    EXPECT_TRUE(client.snapshot().empty());
}
