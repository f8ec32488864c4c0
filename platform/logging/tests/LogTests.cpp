// The program's log: the level filter, replacing the sink and putting it back, the line's text as
// the sink gets it, and the default sink on standard error (never standard output).
#include "logging/Log.h"
#include "test_support/CapturedLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
using logging::Level;

// Runs from most to least severe, and the tests compare with `<=`, so a more severe level has the
// smaller value.
constexpr Level allLevels[] = {Level::error, Level::warning, Level::info, Level::debug};

// Puts a space after each name, the last one included, so expected texts must end in a space too.
std::string levelsOf(const instruments::test::CapturedLog& log)
{
    std::string names;
    for (const auto& line : log.lines())
        names += std::string(logging::levelName(line.level)) + " ";
    return names;
}

TEST(Log, TheLevelFilterDropsWhatIsLessSevere)
{
    // Each level is written twice, once plain and once formatted, so a level that passes shows up
    // as a pair. With `least` at warning, error and warning pass and info and debug are dropped,
    // giving "error error warning warning ".
    const struct
    {
        Level least;
        const char* shown;
    } cases[] = {
        {Level::error, "error error "},
        {Level::warning, "error error warning warning "},
        {Level::info, "error error warning warning info info "},
        {Level::debug, "error error warning warning info info debug debug "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(logging::levelName(c.least));
        // Declared inside the loop so that each case starts with no lines and with the level back
        // at debug, which the check on `before` relies on.
        instruments::test::CapturedLog log;
        const Level before = logging::setLevel(c.least);
        EXPECT_EQ(before, Level::debug); // the capture shows everything
        EXPECT_EQ(logging::level(), c.least);
        for (const Level level : allLevels)
        {
            logging::write(level, "a line");
            logging::writeFormatted(level, "line %d", 2);
            EXPECT_EQ(logging::shows(level), level <= c.least);
        }
        EXPECT_EQ(levelsOf(log), c.shown);
    }
    // Until a program sets it, everything but debug lines shows.
    EXPECT_EQ(logging::level(), Level::info);
}

TEST(Log, ASinkReplacesTheLastAndHandsItBack)
{
    // Both sinks hold these vectors by reference, so the default sink has to be back in place
    // before the test returns.
    std::vector<std::string> first;
    std::vector<std::string> second;
    logging::Sink standardError =
        logging::setSink([&](Level, std::string_view text) { first.emplace_back(text); });
    EXPECT_FALSE(standardError) << "the default sink is handed back as an empty one";
    logging::write(Level::warning, "to the first");

    logging::Sink replaced =
        logging::setSink([&](Level, std::string_view text) { second.emplace_back(text); });
    // Stops the test here if the sink is empty, since calling an empty std::function below would
    // throw.
    ASSERT_TRUE(replaced);
    logging::write(Level::error, "to the second");
    // Calls the first sink directly while the second is installed, so the text lands in `first`
    // and the installed sink sees nothing of it.
    replaced(Level::info, "through the sink handed back");

    // Reinstalls the first sink; what comes back is the second one, hence not empty.
    EXPECT_FALSE(logging::setSink(std::move(replaced)) == nullptr);
    logging::write(Level::info, "to the first again");
    EXPECT_TRUE(logging::setSink({}));

    EXPECT_EQ(first, (std::vector<std::string>{"to the first", "through the sink handed back",
                                               "to the first again"}));
    EXPECT_EQ(second, (std::vector<std::string>{"to the second"}));
}

TEST(Log, TheSinkGetsOneLineWithoutItsLineFeed)
{
    instruments::test::CapturedLog log;
    logging::write(Level::warning, "ends in a line feed\n");
    logging::write(Level::warning, "two inner\nlines");
    // Long enough that formatting into a small fixed buffer would cut the line and fail the
    // comparison below.
    const std::string longText(2000, 'x');
    logging::writeFormatted(Level::error, "[tamsel] %s: %d\n", longText.c_str(), 42);
    logging::writeFormatted(Level::info, "%.2f", 0.5);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "ends in a line feed");
    EXPECT_EQ(lines[1].text, "two inner\nlines");
    EXPECT_EQ(lines[2].text, "[tamsel] " + longText + ": 42");
    EXPECT_EQ(lines[2].level, Level::error);
    EXPECT_EQ(lines[3].text, "0.50");
    // The joined text ends each line with exactly one line feed, whether or not the writer gave
    // one.
    EXPECT_EQ(log.text(),
              "ends in a line feed\ntwo inner\nlines\n[tamsel] " + longText + ": 42\n0.50\n");
}

TEST(Log, TheDefaultSinkWritesToStandardErrorAndNeverToStandardOutput)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    logging::write(Level::warning, "a warning\n");
    logging::write(Level::error, "an error");
    // Dropped because the level is info here, which holds only while earlier tests leave the level
    // and sink as they found them.
    logging::write(Level::debug, "hidden by default");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "a warning\nan error\n");
    EXPECT_EQ(out, "");
}

TEST(Log, LinesWrittenWhileTheSinkChangesReachOneSinkWhole)
{
    std::atomic<int> toFirst{0};
    std::atomic<int> toSecond{0};
    std::atomic<bool> malformed{false};
    // Makes a sink that adds to the given counter. The counter is held by reference, so it must
    // outlive the sink.
    const auto counting = [&malformed](std::atomic<int>& count)
    {
        return [&count, &malformed](Level, std::string_view text)
        {
            malformed = malformed || text != "line of forty characters, give or take..";
            ++count;
        };
    };
    logging::setSink(counting(toFirst));
    constexpr int writers = 4;
    // Being constexpr, this can be read in the writer lambda below without a capture.
    constexpr int perWriter = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t)
        threads.emplace_back(
            []
            {
                for (int i = 0; i < perWriter; ++i)
                    logging::write(Level::warning, "line of forty characters, give or take..");
            });
    // The first counter is already installed, so swap 0 picks the second and every round really
    // changes the sink.
    for (int swap = 0; swap < 200; ++swap)
        logging::setSink(swap % 2 ? counting(toFirst) : counting(toSecond));
    for (auto& thread : threads)
        thread.join();
    // Only after the joins, and before the counters the sink refers to go out of scope.
    logging::setSink({});
    // How the lines split between the sinks depends on timing; only the sum is fixed, 4 * 2000 =
    // 8000. A line lost or delivered twice would shift it.
    EXPECT_EQ(toFirst + toSecond, writers * perWriter);
    EXPECT_FALSE(malformed);
}
} // namespace
