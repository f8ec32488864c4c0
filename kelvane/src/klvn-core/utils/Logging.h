/*
 * Diagnostic logging for the sampler.
 *
 * Every line goes to the program's log (logging/Log.h: standard error unless the plug-in front, a
 * tool or a test set another sink) and into one retained log per process, shared by every engine
 * instance, which the editor's log screen shows. A channel's lines have a level in the program's
 * log ("warnings" warning, "always" info); the log's level filter leaves the retained log whole.
 * The plug-in library's entry holds the retained log from `init` to `deinit`, so that it is freed
 * before the library is unloaded; code that never takes a hold (the tests, a static build) gets
 * one made at first use and kept.
 *
 * Threads: callable from any thread except the audio thread. A post copies a string, hands it to
 * the program's log (which may write to a stream) and takes the process-wide log mutex;
 * audio-thread code must hand a small record to another thread and let that thread log.
 */
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "logging/Log.h"

namespace klvn
{
/// Channel names. Both channels always reach the retained log.
inline constexpr std::string_view logChannelWarnings{"warnings"};
inline constexpr std::string_view logChannelAlways{"always"};

/// The level of a channel's lines in the program's log: info for "always", else warning.
logging::Level logLevelOf(std::string_view channel) noexcept;

/// The current local time as "HH:MM:SS.mmm".
std::string logTimestamp();
/// The local time of `when` as "HH:MM:SS.mmm" (milliseconds within the second, zero-padded).
std::string logTimestamp(std::chrono::system_clock::time_point when);

/// The directory the sources were compiled in; source paths that start with it are shortened.
std::string_view buildRootPrefix();

/// Builds one finished log line: file ":" line " [" channel " | " timestamp "] " message "\n".
std::string formatLogLine(std::string_view file, int line, std::string_view channel,
                          std::string_view message);

/// Posts one finished line: drops the build-root prefix (and the separator after it) when the
/// line starts with it and is longer than it, writes the line to the program's log at `level`,
/// then appends it to the retained log.
void postLogLine(const std::string& line, logging::Level level = logging::Level::warning);

/// Every retained line, oldest first, concatenated (each keeps its own line feed). Taken under
/// the log mutex; the retained log is not changed.
std::string getFullLog();

/// Stack traces are not available here: logs "printStackTrace unavailable on this platform" on
/// the "warnings" channel. `depth` is accepted for callers' sake (they pass -1) and not used.
void printStackTrace(int depth = -1);

/// Formats and posts one line from a log statement, at the channel's level unless `level` is
/// given. Use the macros below rather than this.
void logFromSource(const char* file, int line, std::string_view channel, std::string_view message);
void logFromSource(const char* file, int line, std::string_view channel, std::string_view message,
                   logging::Level level);

/// The most recent log lines in arrival order, bounded in size. Thread-safe.
/// Once an append makes it hold more than `maxLines`, its `dropCount` oldest lines go.
class RetainedLog
{
  public:
    static constexpr std::size_t maxLines{525};
    static constexpr std::size_t dropCount{25};

    void add(std::string line);
    std::string full() const;
    std::size_t size() const;

  private:
    mutable std::mutex mutex;
    std::deque<std::string> lines;
};

/// The one retained log of this process, made when there is none. Valid until the last hold is
/// released.
RetainedLog& processLog();

/// Takes a hold on the retained log, making it when there is none (the library entry's `init`).
void retainProcessLog();
/// Gives a hold back (the library entry's `deinit`); the last one frees the log and its lines. A
/// release without a hold does nothing. A line posted afterwards starts a new log, which the
/// next last release frees, so nothing must log between the last release and the unload.
void releaseProcessLog();
} // namespace klvn

/// Log statements. `message` is anything convertible to std::string_view; compose it with
/// fmt::format where values are needed. Not for the audio thread.
#define KLVN_LOG(channel, message) ::klvn::logFromSource(__FILE__, __LINE__, (channel), (message))
/// A line on `channel` with its own level in the program's log (a user report's severity).
#define KLVN_LOG_AT(level, channel, message)                                                       \
    ::klvn::logFromSource(__FILE__, __LINE__, (channel), (message), (level))
#define KLVN_LOG_WARNING(message) KLVN_LOG(::klvn::logChannelWarnings, (message))
#define KLVN_LOG_ALWAYS(message) KLVN_LOG(::klvn::logChannelAlways, (message))
