// The sampler's log in the host's log: while an instance of a host with the log extension lives,
// every line goes to that host with its level as the severity; with two, to the earlier one; with
// none (or a wrapper's host, which shares the library's log), to the program's log as before.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "clap_test_support.h"
#include "messaging/MessageController.h"
#include "plugin_instance.h"
#include "test_support/CapturedLog.h"
#include "utils/Logging.h"

namespace
{
using klvn::test::PluginInstance;
using klvn::test::TestHost;

// The severity of the first line `host` got that ends in `text`; -1 when none did.
int severityOf(const TestHost& host, const std::string& text)
{
    for (const auto& [severity, message] : host.logged())
        if (message.ends_with(text))
            return severity;
    return -1;
}

bool capturedLine(const instruments::test::CapturedLog& log, const std::string& text)
{
    for (const auto& line : log.lines())
        if (line.text.ends_with(text))
            return true;
    return false;
}

TEST(HostLog, LinesGoToTheEarliestLivingHostWithALogAndBackToTheProgramsLog)
{
    instruments::test::CapturedLog programLog;
    TestHost first;
    first.offerLog = true;
    TestHost second;
    second.offerLog = true;
    TestHost withoutLog;

    auto one = std::make_unique<PluginInstance>(first);
    KLVN_LOG_WARNING("a warning while one host listens");
    EXPECT_EQ(severityOf(first, "] a warning while one host listens"), CLAP_LOG_WARNING);
    one->engine().messageController->reportToClient(0, "Failed", "Why it failed", "where", 12);
    EXPECT_EQ(severityOf(first, "] [[ERROR: Failed]] (loc: where:12)"), CLAP_LOG_ERROR);
    EXPECT_EQ(severityOf(first, "] Why it failed"), CLAP_LOG_ERROR);

    {
        PluginInstance plain(withoutLog);
        auto two = std::make_unique<PluginInstance>(second);
        KLVN_LOG_ALWAYS("a notice while two hosts listen");
        EXPECT_EQ(severityOf(first, "] a notice while two hosts listen"), CLAP_LOG_INFO);
        one.reset();
        KLVN_LOG_WARNING("a warning after the first instance went");
        EXPECT_EQ(severityOf(second, "] a warning after the first instance went"),
                  CLAP_LOG_WARNING);
        EXPECT_EQ(severityOf(first, "] a warning after the first instance went"), -1);
    }
    KLVN_LOG_WARNING("a warning with no host listening");
    EXPECT_EQ(severityOf(second, "] a warning with no host listening"), -1);
    EXPECT_TRUE(capturedLine(programLog, "] a warning with no host listening"));

    // None of the lines the hosts took reached the program's log meanwhile.
    for (const auto* host : {&first, &second})
        for (const auto& [severity, message] : host->logged())
            EXPECT_FALSE(capturedLine(programLog, message)) << message;
}

TEST(HostLog, AWrappedInstanceKeepsTheProgramsLog)
{
    instruments::test::CapturedLog programLog;
    TestHost wrapper;
    wrapper.offerLog = true;
    wrapper.offerHostInformation = true;
    wrapper.wrapperFormat = "vst3";
    PluginInstance wrapped(wrapper);
    KLVN_LOG_WARNING("a warning of a wrapped instance");
    EXPECT_TRUE(wrapper.logged().empty());
    EXPECT_TRUE(capturedLine(programLog, "] a warning of a wrapped instance"));
    EXPECT_TRUE(capturedLine(programLog, "    Running   = VST3"));
}
} // namespace
