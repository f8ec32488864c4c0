#include "utils/Logging.h"

#include <cstdint>
#include <ctime>

#include <fmt/format.h>

namespace klvn
{
namespace
{
// The sampler's source root as this file's own path spells it, which is how the compiler spells
// every source path of the build: absolute, or relative to the build directory when a compiler
// cache has rewritten the paths. The configured root stands in should this file's path not end
// as expected.
#ifdef KLVN_BUILD_ROOT
constexpr std::string_view configuredRoot{KLVN_BUILD_ROOT};
#else
constexpr std::string_view configuredRoot{"\x01"};
#endif
constexpr std::string_view thisFile{__FILE__};
constexpr std::string_view thisFileInRoot{"/src/klvn-core/utils/Logging.cpp"};
constexpr std::string_view buildRoot{
    thisFile.ends_with(thisFileInRoot) ? thisFile.substr(0, thisFile.size() - thisFileInRoot.size())
                                       : configuredRoot};
// An empty prefix would strip the first character of every line.
static_assert(!buildRoot.empty());

// The retained log and the holds on it. Constant-initialised, with nothing destroyed at exit, so
// a thread that logs while the process exits still finds them.
constinit std::mutex logLifetimeMutex;
constinit RetainedLog* retainedLog{nullptr}; // guarded by logLifetimeMutex
constinit std::uint32_t retainedLogHolds{0}; // guarded by logLifetimeMutex

RetainedLog& retainedLogLocked()
{
    if (!retainedLog)
        retainedLog = new RetainedLog;
    return *retainedLog;
}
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
        millis += milliseconds{1000};
    }

    const std::time_t whole = static_cast<std::time_t>(secs.count());
    std::tm local{};
    char clock[32]{};
    if (localtime_r(&whole, &local) == nullptr ||
        std::strftime(clock, sizeof(clock), "%T", &local) == 0)
        return fmt::format("??:??:??.{:03d}", millis.count());
    return fmt::format("{}.{:03d}", clock, millis.count());
}

std::string logTimestamp()
{
    return logTimestamp(std::chrono::system_clock::now());
}

std::string_view buildRootPrefix()
{
    return buildRoot;
}

std::string formatLogLine(std::string_view file, int line, std::string_view channel,
                          std::string_view message)
{
    return fmt::format("{}:{} [{} | {}] {}\n", file, line, channel, logTimestamp(), message);
}

logging::Level logLevelOf(std::string_view channel) noexcept
{
    return channel == logChannelAlways ? logging::Level::info : logging::Level::warning;
}

void postLogLine(const std::string& line, logging::Level level)
{
    std::string shown = line;
    if (shown.size() > buildRoot.size() && shown.starts_with(buildRoot))
        shown.erase(0, buildRoot.size() + 1);

    logging::write(level, shown);

    std::lock_guard lifetime(logLifetimeMutex);
    retainedLogLocked().add(std::move(shown));
}

std::string getFullLog()
{
    std::lock_guard lifetime(logLifetimeMutex);
    return retainedLog ? retainedLog->full() : std::string{};
}

void printStackTrace(int /*depth*/)
{
    KLVN_LOG_WARNING("printStackTrace unavailable on this platform");
}

void logFromSource(const char* file, int line, std::string_view channel, std::string_view message)
{
    logFromSource(file, line, channel, message, logLevelOf(channel));
}

void logFromSource(const char* file, int line, std::string_view channel, std::string_view message,
                   logging::Level level)
{
    postLogLine(formatLogLine(file ? file : "", line, channel, message), level);
}

void RetainedLog::add(std::string line)
{
    std::lock_guard guard(mutex);
    lines.push_back(std::move(line));
    if (lines.size() > maxLines)
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(dropCount));
}

std::string RetainedLog::full() const
{
    std::lock_guard guard(mutex);
    std::size_t total{0};
    for (const auto& l : lines)
        total += l.size();
    std::string out;
    out.reserve(total);
    for (const auto& l : lines)
        out += l;
    return out;
}

std::size_t RetainedLog::size() const
{
    std::lock_guard guard(mutex);
    return lines.size();
}

RetainedLog& processLog()
{
    std::lock_guard lifetime(logLifetimeMutex);
    return retainedLogLocked();
}

void retainProcessLog()
{
    std::lock_guard lifetime(logLifetimeMutex);
    ++retainedLogHolds;
    retainedLogLocked();
}

void releaseProcessLog()
{
    std::lock_guard lifetime(logLifetimeMutex);
    if (retainedLogHolds == 0 || --retainedLogHolds > 0)
        return;
    delete retainedLog;
    retainedLog = nullptr;
}
} // namespace klvn
