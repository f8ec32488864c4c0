// Collects what the program logs while it lives, in place of the log's sink, with every level
// shown, and puts the sink and the level back when it ends. For tests that assert a log line (or
// that nothing is logged); one at a time.
#pragma once

#include "logging/Log.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace instruments::test
{
class CapturedLog
{
  public:
    struct Line
    {
        logging::Level level;
        std::string text;
    };

    CapturedLog()
        : previousLevel(logging::setLevel(logging::Level::debug)),
          previousSink(logging::setSink([this](logging::Level level, std::string_view text)
                                        { add(level, text); }))
    {
    }
    ~CapturedLog()
    {
        logging::setSink(std::move(previousSink));
        logging::setLevel(previousLevel);
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    /// The lines collected so far, oldest first.
    std::vector<Line> lines() const
    {
        std::lock_guard lock(mutex);
        return collected;
    }
    /// Every line's text followed by a line feed, oldest first: what standard error would show.
    std::string text() const
    {
        std::lock_guard lock(mutex);
        return joined(collected);
    }
    /// `text()`, and the lines are forgotten.
    std::string take()
    {
        std::lock_guard lock(mutex);
        return joined(std::exchange(collected, {}));
    }

  private:
    void add(logging::Level level, std::string_view text)
    {
        std::lock_guard lock(mutex);
        collected.push_back({level, std::string(text)});
    }

    static std::string joined(const std::vector<Line>& lines)
    {
        std::string all;
        for (const auto& line : lines)
            all.append(line.text).push_back('\n');
        return all;
    }

    // Made before the sink is set, which may be called at once from another thread.
    mutable std::mutex mutex;
    std::vector<Line> collected;
    logging::Level previousLevel;
    logging::Sink previousSink;
};

namespace detail
{
inline std::optional<CapturedLog>& startedCapture()
{
    static std::optional<CapturedLog> capture;
    return capture;
}
} // namespace detail

/// Starts collecting the log, as a CapturedLog would, until `endLogCapture` (for a capture that
/// spans statements of one test, like gtest's CaptureStdout). One at a time.
inline void startLogCapture()
{
    detail::startedCapture().emplace();
}

/// Ends the capture `startLogCapture` began and returns its `text()` (empty without one).
inline std::string endLogCapture()
{
    auto& capture = detail::startedCapture();
    std::string text = capture ? capture->text() : std::string{};
    capture.reset();
    return text;
}
} // namespace instruments::test
