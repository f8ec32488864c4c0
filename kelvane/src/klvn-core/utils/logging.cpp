/*
 * Formats log lines, prints them to standard output and retains them in memory. A line built by
 * formatLogLine goes through postLogLine, which cuts off the build root, writes and flushes the
 * text, then moves it into the list behind processLog; getFullLog joins what that list still
 * holds. The list's mutex covers only the retained lines, not the printing, so lines from two
 * threads can be retained in a different order than they were printed.
 */
#include "utils/logging.h"

#include <cstdio>
#include <ctime>

#include <fmt/format.h>

namespace klvn
{
namespace
{
#ifdef KLVN_BUILD_ROOT
constexpr std::string_view buildRoot{KLVN_BUILD_ROOT};
#else
// Without a configured root, take the sampler's source root from this file's own path.
constexpr std::string_view thisFile{__FILE__};
constexpr std::string_view thisFileInRoot{"/src/klvn-core/utils/logging.cpp"};
// A path of /a/src/klvn-core/utils/logging.cpp gives the root /a. Any other ending falls back to a
// one-byte prefix that ordinary paths do not start with, so nothing is stripped.
constexpr std::string_view buildRoot{thisFile.ends_with(thisFileInRoot)
                                         ? thisFile.substr(0, thisFile.size() - thisFileInRoot.size())
                                         : std::string_view{"\x01"}};
#endif
// An empty prefix would strip the first character of every line.
static_assert(!buildRoot.empty());
} // namespace

std::string logTimestamp(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    const auto sinceEpoch = when.time_since_epoch();
    auto secs = duration_cast<seconds>(sinceEpoch);
    auto millis = duration_cast<milliseconds>(sinceEpoch) - duration_cast<milliseconds>(secs);
    if (millis.count() < 0)
    {
        // Before the epoch truncation runs towards zero; keep the milliseconds within 0..999.
        secs -= seconds{1};
        // For 1500 ms before the epoch, the casts give -1 s and -500 ms, which become -2 s and 500
        // ms.
        millis += milliseconds{1000};
    }

    const std::time_t whole = static_cast<std::time_t>(secs.count());
    std::tm local{};
    char clock[32]{};
    if (localtime_r(&whole, &local) == nullptr || std::strftime(clock, sizeof(clock), "%T", &local) == 0)
        return fmt::format("??:??:??.{:03d}", millis.count());
    return fmt::format("{}.{:03d}", clock, millis.count());
}

std::string logTimestamp() { return logTimestamp(std::chrono::system_clock::now()); }

std::string_view buildRootPrefix() { return buildRoot; }

std::string formatLogLine(std::string_view file, int line, std::string_view channel,
                          std::string_view message)
{
    return fmt::format("{}:{} [{} | {}] {}\n", file, line, channel, logTimestamp(), message);
}

void postLogLine(const std::string &line)
{
    std::string shown = line;
    // The line must be longer than the root because the separator after it goes too: with root /a,
    // "/a/src/x.cpp:5" is shown as "src/x.cpp:5".
    if (shown.size() > buildRoot.size() && shown.starts_with(buildRoot))
        shown.erase(0, buildRoot.size() + 1);

    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fflush(stdout);

    processLog().add(std::move(shown));
}

std::string getFullLog() { return processLog().full(); }

void printStackTrace(int /*depth*/)
{
    KLVN_LOG_WARNING("printStackTrace unavailable on this platform");
}

void logFromSource(const char *file, int line, std::string_view channel, std::string_view message)
{
    // A null file becomes an empty name, since a string_view must not be built from a null
    // pointer.
    postLogLine(formatLogLine(file ? file : "", line, channel, message));
}

void RetainedLog::add(std::string line)
{
    std::lock_guard guard(mutex);
    lines.push_back(std::move(line));
    // Checked after every append, so the size here is maxLines + 1 and dropCount must not exceed
    // that. The oldest lines go first.
    if (lines.size() > maxLines)
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(dropCount));
}

std::string RetainedLog::full() const
{
    std::lock_guard guard(mutex);
    std::size_t total{0};
    for (const auto &l : lines)
        total += l.size();
    std::string out;
    out.reserve(total);
    for (const auto &l : lines)
        out += l;
    return out;
}

std::size_t RetainedLog::size() const
{
    std::lock_guard guard(mutex);
    return lines.size();
}

RetainedLog &processLog()
{
    // Never destroyed: threads of other engine instances may still log during process exit.
    static auto *log = new RetainedLog;
    return *log;
}
} // namespace klvn
