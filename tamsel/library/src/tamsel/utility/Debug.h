/*
 * Assertions and checks of the engine.
 *
 * An assertion marks a programming error that callers prevent: it prints the condition and where
 * it failed on the standard error stream, then halts the process at a breakpoint trap. A check
 * writes the same two lines to the program's log as warnings (logging/Log.h) and lets the work go
 * on (the caller usually clamps). Sources are written as
 * "library/src/tamsel/<File>", the file's name without extension, whatever folder holds it.
 */
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <logging/Log.h>

namespace sfz::debug
{
/// The file's name without folders and extension ("AudioBuffer" for
/// ".../library/src/tamsel/buffers/AudioBuffer.h").
constexpr std::string_view fileStem(std::string_view file)
{
    const auto slash = file.rfind('/');
    if (slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    const auto dot = file.rfind('.');
    if (dot != std::string_view::npos)
        file = file.substr(0, dot);
    return file;
}

/// Writes "library/src/tamsel/<stem>" into `out` (the engine's sources are named by their stem,
/// whatever sub-folder holds them); returns the length written.
inline int sourceName(std::string_view file, char* out, int capacity)
{
    return std::snprintf(out, static_cast<std::size_t>(capacity), "library/src/tamsel/%.*s",
                         static_cast<int>(fileStem(file).size()), fileStem(file).data());
}

[[noreturn]] inline void assertFailed(const char* condition, std::string_view file, int line)
{
    char source[256];
    sourceName(file, source, sizeof(source));
    std::fprintf(stderr, "Assert failed: %s\nAssert failed at %s:%d\n", condition, source, line);
    std::fflush(stderr);
    std::raise(SIGTRAP);
    std::abort();
}

inline void checkFailed(const char* condition, std::string_view file, int line)
{
    char source[256];
    sourceName(file, source, sizeof(source));
    logging::writeFormatted(logging::Level::warning, "Check failed: %s", condition);
    logging::writeFormatted(logging::Level::warning, "Check failed at %s:%d", source, line);
}
} // namespace sfz::debug

#define TAMSEL_ASSERT(expression)                                                                  \
    do                                                                                             \
    {                                                                                              \
        if (!(expression))                                                                         \
            ::sfz::debug::assertFailed(#expression, __FILE__, __LINE__);                           \
    } while (false)

/// Evaluates to the condition's value, so that callers can clamp when it is false.
#define TAMSEL_CHECK(expression)                                                                   \
    ((expression) ? true : (::sfz::debug::checkFailed(#expression, __FILE__, __LINE__), false))
