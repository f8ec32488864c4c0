#include "logging/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace logging
{
namespace
{
// Constant-initialised and never destroyed, so that a thread that writes while the program
// exits (or while a plug-in library is unloaded) still finds them. A sink left installed at exit
// is not freed; the fronts and tests that set one restore the default when they are done.
constinit std::mutex sinkMutex;
constinit Sink* installedSink{nullptr}; // guarded by sinkMutex; null: standard error
constinit std::atomic<int> leastShown{static_cast<int>(Level::info)};
} // namespace

std::string_view levelName(Level level) noexcept
{
    switch (level)
    {
    case Level::error:
        return "error";
    case Level::warning:
        return "warning";
    case Level::info:
        return "info";
    case Level::debug:
        return "debug";
    }
    return "log";
}

Sink setSink(Sink sink)
{
    Sink* next = sink ? new Sink(std::move(sink)) : nullptr;
    Sink* previous = nullptr;
    {
        std::lock_guard lock(sinkMutex);
        previous = std::exchange(installedSink, next);
    }
    Sink replaced;
    if (previous)
    {
        replaced = std::move(*previous);
        delete previous;
    }
    return replaced;
}

Level setLevel(Level least) noexcept
{
    return static_cast<Level>(leastShown.exchange(static_cast<int>(least)));
}

Level level() noexcept
{
    return static_cast<Level>(leastShown.load(std::memory_order_relaxed));
}

bool shows(Level level) noexcept
{
    return static_cast<int>(level) <= leastShown.load(std::memory_order_relaxed);
}

void write(Level level, std::string_view text) noexcept
{
    if (!shows(level))
        return;
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    std::lock_guard lock(sinkMutex);
    if (!installedSink)
    {
        writeToStandardError(level, text);
        return;
    }
    try
    {
        (*installedSink)(level, text);
    }
    catch (...)
    {
        // A line that cannot be written is lost; the caller goes on.
    }
}

void writeFormatted(Level level, const char* format, ...) noexcept
{
    if (!shows(level) || !format)
        return;
    char small[512];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0)
    {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof small)
    {
        va_end(again);
        write(level, std::string_view(small, static_cast<std::size_t>(length)));
        return;
    }
    try
    {
        std::string large(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(large.data(), large.size(), format, again);
        va_end(again);
        large.pop_back();
        write(level, large);
    }
    catch (...)
    {
        va_end(again);
    }
}

void writeToStandardError(Level, std::string_view text) noexcept
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
} // namespace logging
