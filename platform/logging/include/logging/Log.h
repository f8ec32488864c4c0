/*
 * The process's log: where every diagnostic line of the code in one program goes.
 *
 * A line has a level and a text. Lines less severe than the log's level are dropped; the others
 * are handed to the sink. The sink is standard error by default, which is what a plug-in in a
 * host should write to: standard output belongs to the host. A host's front sets a sink that
 * hands the lines to the host's own log, a command-line tool one that keeps the console quiet
 * unless asked, and a test one that collects the lines it asserts (test_support/CapturedLog.h).
 *
 * There is one log per program: each plug-in library has its own, as does each executable that
 * links the code directly.
 *
 * Threads: `write` from any thread except the audio thread (it takes a lock and calls the sink,
 * which may write to a stream or allocate); audio-thread code queues a small record and lets
 * another thread write it. The sink is called with the log's lock held, one line at a time, so a
 * sink must not write to the log itself. `setSink` and `setLevel` from any thread; `setSink`
 * waits for a line being written to finish, so the sink it replaces is no longer running when it
 * returns.
 */
#pragma once

#include <functional>
#include <string_view>

namespace logging
{
/// From most to least severe.
enum class Level
{
    error,
    warning,
    info,
    debug
};

/// "error", "warning", "info" or "debug".
std::string_view levelName(Level level) noexcept;

/// Receives one line: its level and its text, without a final line feed (the sink ends the
/// line). Must not throw; an exception it throws is dropped.
using Sink = std::function<void(Level level, std::string_view text)>;

/// Makes `sink` receive the lines from now on (an empty one restores standard error). Returns
/// the sink it replaces: empty when that was standard error.
Sink setSink(Sink sink);

/// Lines less severe than `least` are dropped from now on (`Level::info` until set: everything
/// but debug lines). Returns the level it replaces.
Level setLevel(Level least) noexcept;
Level level() noexcept;
/// Whether a line of `level` is handed to the sink now.
bool shows(Level level) noexcept;

/// Hands `text` (one line; a final line feed is dropped) to the sink when its level shows.
void write(Level level, std::string_view text) noexcept;
/// `write` of a printf-style text.
[[gnu::format(printf, 2, 3)]] void writeFormatted(Level level, const char* format, ...) noexcept;

/// The default sink: writes the text and a line feed to standard error and flushes it.
void writeToStandardError(Level level, std::string_view text) noexcept;
} // namespace logging
