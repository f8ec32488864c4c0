/*
 * Checks how log lines are formatted, posted, retained and freed. Most tests post through the
 * process-wide log and read it back as one text with getFullLog, while the test of the size limit
 * fills a RetainedLog of its own. Because the process-wide log may already hold lines from tests
 * run before, checks on it look at its tail or pick out their own lines, except where a test has
 * just freed it. The last tests cover the holds that keep that log alive, first on one thread and
 * then against a thread that is posting.
 */
#include "utils/Logging.h"

#include <gtest/gtest.h>

#include "test_support/CapturedLog.h"

#include <atomic>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// getline removes each line feed and yields nothing after a final one, so "a\nb\n" gives two
// entries and the last entry is the newest log line.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

TEST(LogLine, FormatHasSourceChannelTimeAndMessage)
{
    const auto line =
        klvn::formatLogLine("src/klvn-core/engine/engine.cpp", 42, "warnings", "Boom here");
    // regex_match must cover the whole string, so this also requires the line feed that
    // formatLogLine adds after a message passed without one.
    const std::regex shape(
        R"(src/klvn-core/engine/engine\.cpp:42 \[warnings \| \d\d:\d\d:\d\d\.\d\d\d\] Boom here\n)");
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
}

TEST(LogLine, TimestampMillisecondsAreZeroPadded)
{
    using namespace std::chrono;
    // A moment on a whole second, so the milliseconds added below are exactly the digits expected.
    // No fixed hour is compared, which keeps the test independent of the time zone.
    const auto fullSecond = system_clock::time_point{seconds{1'700'000'000}};
    const std::regex shape(R"(\d\d:\d\d:\d\d\.\d\d\d)");
    EXPECT_TRUE(std::regex_match(klvn::logTimestamp(), shape));

    // 5.7 ms must print as .005: the fraction is cut off, not rounded up to .006, and padded to
    // three digits.
    const auto at5 = klvn::logTimestamp(fullSecond + milliseconds{5} + microseconds{700});
    EXPECT_TRUE(std::regex_match(at5, shape)) << at5;
    EXPECT_TRUE(at5.ends_with(".005")) << at5;
    EXPECT_TRUE(klvn::logTimestamp(fullSecond + milliseconds{999}).ends_with(".999"));
    EXPECT_TRUE(klvn::logTimestamp(fullSecond).ends_with(".000"));
    // The clock part is the same for every moment within one second.
    EXPECT_EQ(klvn::logTimestamp(fullSecond).substr(0, 8), at5.substr(0, 8));
}

TEST(LogLine, PostStripsBuildRootOnlyAtTheStart)
{
    const std::string root{klvn::buildRootPrefix()};
    ASSERT_FALSE(root.empty());

    const std::string tag =
        "strip-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
    // The slash after the root goes too, leaving "src/a.cpp:1". The second line has the root in
    // its middle and must stay as posted.
    klvn::postLogLine(root + "/src/a.cpp:1 [always | x] " + tag + "-first\n");
    klvn::postLogLine("other/" + root + "/b.cpp:2 [always | x] " + tag + "-second\n");

    const auto log = klvn::getFullLog();
    EXPECT_TRUE(log.ends_with("src/a.cpp:1 [always | x] " + tag + "-first\nother/" + root +
                              "/b.cpp:2 [always | x] " + tag + "-second\n"))
        << log;
    EXPECT_EQ(log.find(root + "/src/a.cpp"), std::string::npos);
}

TEST(LogLine, MacrosAndStackTraceLogOnTheirChannels)
{
    KLVN_LOG_ALWAYS("started up");
    klvn::printStackTrace(-1);
    const auto lines = splitLines(klvn::getFullLog());
    ASSERT_GE(lines.size(), 2u);
    // Twelve characters is the length of a time such as 12:34:56.789.
    const std::regex always(
        R"(tests/utils/logging_test\.cpp:\d+ \[always \| [0-9:.]{12}\] started up)");
    const std::regex trace(
        R"(src/klvn-core/utils/Logging\.cpp:\d+ \[warnings \| [0-9:.]{12}\] printStackTrace unavailable on this platform)");
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], always)) << lines[lines.size() - 2];
    EXPECT_TRUE(std::regex_match(lines.back(), trace)) << lines.back();
}

// Each channel's lines reach the program's log at their own level, as the retained log holds
// them but without the line feed; the level filter leaves the retained log whole.
TEST(LogLine, ChannelsHaveLevelsAndTheFilterLeavesTheRetainedLogWhole)
{
    instruments::test::CapturedLog captured;
    KLVN_LOG_WARNING("a warning line");
    KLVN_LOG_ALWAYS("a notice line");
    // The level is given apart from the channel: this line is an error on the warnings channel,
    // which is why the pattern below names two channels for three lines.
    KLVN_LOG_AT(logging::Level::error, klvn::logChannelWarnings, "an error line");
    const auto lines = captured.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, logging::Level::warning);
    EXPECT_EQ(lines[1].level, logging::Level::info);
    EXPECT_EQ(lines[2].level, logging::Level::error);
    const std::regex shape(
        R"(tests/utils/logging_test\.cpp:\d+ \[(warnings|always) \| [0-9:.]{12}\] an? \w+ line)");
    for (const auto& line : lines)
        EXPECT_TRUE(std::regex_match(line.text, shape)) << line.text;
    EXPECT_TRUE(klvn::getFullLog().ends_with(lines[0].text + "\n" + lines[1].text + "\n" +
                                             lines[2].text + "\n"));

    logging::setLevel(logging::Level::warning);
    KLVN_LOG_ALWAYS("a filtered notice");
    KLVN_LOG_WARNING("a warning that passes");
    // Three lines from before plus the warning; the notice is below the level now set and is not
    // captured.
    ASSERT_EQ(captured.lines().size(), 4u);
    EXPECT_TRUE(captured.lines().back().text.ends_with("] a warning that passes"));
    const auto retained = splitLines(klvn::getFullLog());
    ASSERT_GE(retained.size(), 2u);
    EXPECT_TRUE(retained[retained.size() - 2].ends_with("] a filtered notice"));
    EXPECT_TRUE(retained.back().ends_with("] a warning that passes"));
}

TEST(RetainedLog, KeepsAtMost525AndDrops25Oldest)
{
    klvn::RetainedLog log;
    EXPECT_EQ(log.full(), "");

    for (int i = 0; i < 525; ++i)
        log.add("line " + std::to_string(i) + "\n");
    EXPECT_EQ(log.size(), 525u);
    EXPECT_TRUE(log.full().starts_with("line 0\nline 1\n"));

    log.add("line 525\n");
    EXPECT_EQ(log.size(), 501u);
    const auto lines = splitLines(log.full());
    ASSERT_EQ(lines.size(), 501u);
    EXPECT_EQ(lines.front(), "line 25");
    EXPECT_EQ(lines.back(), "line 525");
    EXPECT_EQ(log.full(), log.full()); // reading does not change it
}

TEST(RetainedLog, ConcurrentPostsStayWhole)
{
    // 4 * 100 = 400 lines stay below the 501 that a trim leaves in a RetainedLog, so trimming
    // alone would not cost any of them.
    constexpr int threads = 4, perThread = 100;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(
            [t]
            {
                for (int i = 0; i < perThread; ++i)
                    klvn::postLogLine("conc " + std::to_string(t) + " " + std::to_string(i) +
                                      " end\n");
            });
    for (auto& th : pool)
        th.join();

    // Thread and index make each line distinct, so a lost line leaves the set short of 400, while
    // a line mixed with another fails the pattern.
    std::set<std::string> seen;
    const std::regex whole(R"(conc \d \d+ end)");
    for (const auto& l : splitLines(klvn::getFullLog()))
        if (l.starts_with("conc"))
        {
            EXPECT_TRUE(std::regex_match(l, whole)) << l;
            seen.insert(l);
        }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * perThread));
}

TEST(ProcessLog, TheLastHoldFreesItAndTheNextHoldStartsAFreshOne)
{
    // As a host inits the library twice, deinits it twice, then scans it again.
    klvn::retainProcessLog();
    klvn::retainProcessLog();
    klvn::postLogLine("held twice\n");
    klvn::releaseProcessLog();
    EXPECT_NE(klvn::getFullLog().find("held twice"), std::string::npos)
        << "one hold still keeps it";
    klvn::releaseProcessLog();
    EXPECT_EQ(klvn::getFullLog(), "") << "the last hold freed it with its lines";
    // If this surplus release were counted, the single hold taken next would not balance, and the
    // checks after it could fail.
    klvn::releaseProcessLog(); // a deinit without an init changes nothing

    klvn::retainProcessLog();
    klvn::postLogLine("after the rescan\n");
    EXPECT_EQ(klvn::getFullLog(), "after the rescan\n");
    klvn::releaseProcessLog();
    EXPECT_EQ(klvn::getFullLog(), "");

    // Without a hold the log is made at first use, as for the tests and a static build.
    klvn::postLogLine("unheld\n");
    EXPECT_EQ(klvn::getFullLog(), "unheld\n");
}

TEST(ProcessLog, PostsFromOtherThreadsMeetAReleaseSafely)
{
    klvn::retainProcessLog();
    std::atomic<bool> done{false};
    std::thread poster(
        [&]
        {
            for (int i = 0; i < 500; ++i)
                klvn::postLogLine("racing\n");
            // Set after the last post, so the loop below keeps freeing and remaking the log for as
            // long as lines arrive.
            done.store(true);
        });
    while (!done.load())
    {
        klvn::releaseProcessLog(); // frees the log the poster may be writing to this moment
        klvn::retainProcessLog();
    }
    poster.join();
    // How many lines survive depends on when the releases fell, so only their content is checked,
    // not their number.
    for (const auto& l : splitLines(klvn::getFullLog()))
        ASSERT_EQ(l, "racing");
    // Each pass of the loop ends with a retain, so exactly one hold is left to give back here.
    klvn::releaseProcessLog();
}
} // namespace
