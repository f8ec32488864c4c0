/*
 * LogLine: one line of the engine's log, composed like a stream and written to the program's log
 * (logging/Log.h: standard error unless a host's front, a tool or a test set another sink) when
 * the statement that made it ends. Numbers are written in fixed notation with two decimals; a
 * final line feed is dropped (the log ends the line). Most of the engine's own lines begin with
 * "[tamsel] ".
 *
 *     LogLine(logging::Level::warning) << "Unknown header: " << header << '\n';
 *
 * Threads: loading, settings and user-interface threads; never the audio thread (it allocates):
 * code that runs there posts to the real-time log instead (RealtimeLog.h).
 */
#pragma once

#include <ostream>
#include <sstream>

#include <logging/Log.h>

namespace sfz
{
class LogLine
{
  public:
    explicit LogLine(logging::Level level);
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;
    /// Writes the line.
    ~LogLine();

    template <class T> LogLine& operator<<(const T& value)
    {
        stream_ << value;
        return *this;
    }
    LogLine& operator<<(std::ostream& (*manipulator)(std::ostream&))
    {
        stream_ << manipulator;
        return *this;
    }

  private:
    logging::Level level_;
    std::ostringstream stream_;
};
} // namespace sfz
