// Payload conversions, the send path and user reports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <variant>

#include "messaging/LongOperationGuard.h"
#include "protocol/PayloadConversion.h"
#include "messaging/ClientSend.h"
#include "messaging_test_support.h"
#include "utils/Logging.h"

using namespace klvn;
using namespace klvn::test;
using klvn::messaging::client::EngineToClientMessageId;
using klvn::messaging::client::payloadFromJson;
using tao::json::value;

namespace
{
// Has no data: its traits specialization below throws on encoding, which gives the send tests a
// payload that fails before anything reaches the receiver.
struct FailingPayload
{
};

// Gives the message of the exception that the conversion throws, or an empty string when it
// succeeds, so a comparison with an expected text also fails if nothing was thrown.
template <typename T> std::string errorOf(const value& v)
{
    try
    {
        (void)payloadFromJson<T>(v);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}
} // namespace

namespace tao::json
{
// Must stay ahead of the tests that send a FailingPayload, since a specialization has to be
// declared before the first use that would instantiate it.
template <> struct traits<FailingPayload>
{
    template <template <typename...> class Traits>
    static void assign(basic_value<Traits>&, const FailingPayload&)
    {
        // This text comes back as the third entry of the report checked in
        // EncodingFailuresAreReportedExceptForReports.
        throw std::runtime_error("cannot encode this payload");
    }
};
} // namespace tao::json

TEST(PayloadConversion, NumbersTruncateAndKeepLowBits)
{
    // 70000 - 65536 = 4464: the low 16 bits are kept and the value is not clamped to 32767.
    EXPECT_EQ(payloadFromJson<std::int16_t>(value(70000)), static_cast<std::int16_t>(4464));
    EXPECT_EQ(payloadFromJson<std::uint64_t>(value(-1)), std::numeric_limits<std::uint64_t>::max());
    // 4294967298 is 2^32 + 2, so the low 32 bits leave 2.
    EXPECT_EQ(payloadFromJson<std::int32_t>(value(std::uint64_t{4294967298u})), 2);
    EXPECT_EQ(payloadFromJson<std::int32_t>(value(2.9)), 2);
    // Truncation goes toward zero; rounding down would give -3.
    EXPECT_EQ(payloadFromJson<std::int32_t>(value(-2.9)), -2);
    // The fraction goes first, then the high bits: 70000.5 becomes 70000, then 4464.
    EXPECT_EQ(payloadFromJson<std::int16_t>(value(70000.5)), static_cast<std::int16_t>(4464));
    // 1.8e19 lies above the largest signed 64-bit value (about 9.22e18) but below the unsigned one
    // (about 1.84e19), so a detour through a signed integer would lose it.
    EXPECT_EQ(payloadFromJson<std::uint64_t>(value(1.8e19)), 18000000000000000000u);
    EXPECT_FLOAT_EQ(payloadFromJson<float>(value(3)), 3.f);
    EXPECT_FLOAT_EQ(payloadFromJson<float>(value(0.1)), 0.1f);
}

TEST(PayloadConversion, RefusesWhatItCannotConvert)
{
    EXPECT_EQ(errorOf<std::int32_t>(value("3")),
              "invalid json type 'string' for conversion to number");
    EXPECT_EQ(errorOf<float>(value(true)), "invalid json type 'boolean' for conversion to number");
    // A default-constructed value is uninitialized, which tao::json keeps apart from null.
    EXPECT_EQ(errorOf<std::int64_t>(value()),
              "invalid json type 'uninitialized' for conversion to number");
    // Unlike 70000.5 above, 1e20 does not fit even 64 bits, so it is refused instead of being cut
    // to its low bits. Infinity is refused the same way.
    EXPECT_NE(errorOf<std::int32_t>(value(1e20)).find("out of range"), std::string::npos);
    EXPECT_NE(
        errorOf<std::int32_t>(value(std::numeric_limits<double>::infinity())).find("out of range"),
        std::string::npos);
    // The largest float is about 3.4e38.
    EXPECT_NE(errorOf<float>(value(1e300)).find("out of range"), std::string::npos);
    EXPECT_EQ(errorOf<std::string>(value(5)),
              "invalid json type 'signed' for conversion to std::string");
    // These three targets fail with the variant's own exception, whose text depends on the
    // standard library, so the type is checked and not the message.
    EXPECT_THROW(payloadFromJson<bool>(value(1)), std::bad_variant_access);
    EXPECT_THROW((payloadFromJson<std::tuple<int, int>>(value(1))), std::bad_variant_access);
    EXPECT_THROW(payloadFromJson<std::vector<int>>(value("x")), std::bad_variant_access);
}

TEST(PayloadConversion, FixedArraysMustHaveTheirLength)
{
    using Path = std::tuple<std::string, std::int32_t>;
    const auto text = errorOf<Path>(value::array({"/a/b.wav"}));
    // A search from position 0 that returns 0 means the text starts this way. The element types
    // that follow are spelled differently by different compilers, so only the two ends of the
    // message are checked.
    EXPECT_EQ(text.rfind("array size mismatch for type std::tuple<", 0), 0u) << text;
    EXPECT_NE(text.find(" -- expected 2 received 1"), std::string::npos) << text;

    // Surplus elements are refused just like missing ones, not ignored.
    EXPECT_NE(
        (errorOf<std::pair<int, int>>(value::array({1, 2, 3}))).find("-- expected 2 received 3"),
        std::string::npos);
    EXPECT_NE((errorOf<std::array<int, 3>>(value::array({1}))).find("-- expected 3 received 1"),
              std::string::npos);
}

TEST(PayloadConversion, NestedPayloadsRoundTrip)
{
    using Payload = std::tuple<bool, std::vector<std::pair<std::string, std::int16_t>>, float>;
    // 0.5 is exact in binary, so the decoded tuple can be compared with == after its trip through
    // JSON.
    const Payload p{true, {{"a", 1}, {"b", -2}}, 0.5f};
    const auto encoded = messaging::client::encodeMessage(132, p);
    const auto decoded = messaging::client::decodeClientMessage(encoded);
    EXPECT_EQ(messaging::client::clientMessageId(decoded), 132);
    EXPECT_EQ(payloadFromJson<Payload>(decoded.at("object")), p);
}

// The controller reference is bound from the engine, so m has to be declared before c.
struct SendFixture : ::testing::Test
{
    ManualEngine m;
    RecordingClient client;
    messaging::MessageController& c{m.controller()};
};

TEST_F(SendFixture, EncodingFailuresAreReportedExceptForReports)
{
    m.attach(client);
    // The message itself is lost; in its place the client gets message 0, with title, exception
    // text and source file at indexes 1 to 3.
    messaging::client::sendToClient(EngineToClientMessageId::samplePath, FailingPayload{}, c);
    const auto reports = client.withId(0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].object.get_array()[1].get_string(), "JSON Streaming Error");
    EXPECT_EQ(reports[0].object.get_array()[2].get_string(), "cannot encode this payload");
    EXPECT_NE(reports[0].object.get_array()[3].get_string().find("payload_and_send_test.cpp"),
              std::string::npos)
        << "the sender's own source position";

    // Answering a failed report with another report would use the very message that just failed.
    // The count therefore stays at the one report from the first send, and the log must not grow.
    const auto logBefore = getFullLog();
    messaging::client::sendToClient(EngineToClientMessageId::userReport, FailingPayload{}, c);
    EXPECT_EQ(client.withId(0).size(), 1u) << "a failing report is dropped without another report";
    EXPECT_EQ(getFullLog(), logBefore) << "and without a log line";
}

TEST_F(SendFixture, ReceiverFailuresAreReported)
{
    int calls = 0;
    c.registerClient(
        [&](const std::string& encoded)
        {
            // The counter goes up before the throw, so only the first delivery fails. The report
            // about it is the second call and gets through to the recording client.
            if (++calls == 1)
                throw std::runtime_error("receiver full");
            client.receiver()(encoded);
        });
    messaging::client::sendToClient<EngineToClientMessageId::selectedPart>(3, c);
    const auto reports = client.withId(0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].object.get_array()[2].get_string(), "receiver full");
}

TEST_F(SendFixture, ReportsLogOneLineEachAndReachTheClientUnchanged)
{
    m.attach(client);
    // Level 7 is logged as ERROR, yet the client still receives the 7. Line breaks become spaces
    // in the log only, which keeps each entry on one line.
    c.reportToClient(7, "Odd\nTitle", "first\nsecond", "loader.cpp", 88);
    c.reportWarningToClient("Careful", "old stream", "reader.cpp", 9);
    c.reportToClient(2, "Done", "ok", "x.cpp", 1);

    const auto reports = client.withId(0);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].object,
              value::array({7, "Odd\nTitle", "first\nsecond", "loader.cpp", 88}));
    EXPECT_EQ(reports[1].object.get_array()[0].as<int>(), 1);

    const auto log = getFullLog();
    EXPECT_NE(log.find("] [[ERROR: Odd Title]] (loc: loader.cpp:88)\n"), std::string::npos);
    EXPECT_NE(log.find("] first second\n"), std::string::npos);
    EXPECT_NE(log.find("] [[WARN: Careful]] (loc: reader.cpp:9)\n"), std::string::npos);
    EXPECT_NE(log.find("] [[INFO: Done]] (loc: x.cpp:1)\n"), std::string::npos);
    EXPECT_NE(log.find("MessageController.cpp"), std::string::npos)
        << "lines carry the reporting code's position";
}

TEST_F(SendFixture, LongOperationsEndAlsoWhenLeftByAnException)
{
    m.attach(client);
    try
    {
        // Both guards live inside the try block, so unwinding destroys them before the handler
        // runs, inner first. Each sends its own {0, ""}, hence the two equal entries at the end of
        // the expected list.
        messaging::LongOperationGuard outer(c, "Loading Multi");
        messaging::LongOperationGuard inner(c, "Reading samples");
        c.sendLongOperationStatus("sample 3 of 9", -1);
        throw std::runtime_error("load failed");
    }
    catch (const std::runtime_error&)
    {
    }
    std::vector<value> statuses;
    for (const auto& s : client.withId(3))
        statuses.push_back(s.object);
    EXPECT_EQ(statuses, (std::vector<value>{value::array({1, "Loading Multi"}),
                                            value::array({1, "Reading samples"}),
                                            value::array({-1, "sample 3 of 9"}),
                                            value::array({0, ""}), value::array({0, ""})}));
}

TEST_F(SendFixture, WorkerReportsAreQueuedAsMessage132)
{
    c.queueErrorReportFromWorker("Scan Error", "unreadable", "scan.cpp", 17);
    std::string queued;
    {
        // The queue is shared with other threads, so it is read under its mutex; the entry is
        // copied out and decoded after the lock is released.
        std::lock_guard guard(c.inboundMutex);
        ASSERT_EQ(c.inboundQueue.size(), 1u);
        queued = c.inboundQueue.front();
    }
    const auto v = messaging::client::decodeClientMessage(queued);
    EXPECT_EQ(messaging::client::clientMessageId(v), 132);
    // The worker passes four values; the queued message puts level 0 in front of them.
    EXPECT_EQ(v.at("object"), value::array({0, "Scan Error", "unreadable", "scan.cpp", 17}));
}
