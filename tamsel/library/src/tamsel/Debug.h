/*
 * Assertions and checks of the engine.
 *
 * An assertion marks a programming error that callers prevent: it prints the condition and where
 * it failed, then halts the process at a breakpoint trap. A check prints the same two lines and
 * lets the work go on (the caller usually clamps). Sources are written as
 * "library/src/tamsel/<File>" without the extension, whatever the build directory.
 */
#pragma once

#include <csignal>
#include <cstdio>
#include <string_view>

namespace sfz::debug
{
/// The part of a compiler file name from "library/src/tamsel/" on, without its extension.
constexpr std::string_view sourceName(std::string_view file)
{
    const auto start = file.rfind("library/src/tamsel/");
    if (start != std::string_view::npos)
        file.remove_prefix(start);
    const auto slash = file.rfind('/');
    const auto dot = file.rfind('.');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
        file = file.substr(0, dot);
    return file;
}

[[noreturn]] inline void assertFailed(const char* condition, std::string_view file, int line)
{
    const auto source = sourceName(file);
    std::fprintf(stderr, "Assert failed: %s\nAssert failed at %.*s:%d\n", condition,
                 static_cast<int>(source.size()), source.data(), line);
    std::fflush(stderr);
    std::raise(SIGTRAP);
    std::abort();
}

inline void checkFailed(const char* condition, std::string_view file, int line)
{
    const auto source = sourceName(file);
    std::fprintf(stderr, "Check failed: %s\nCheck failed at %.*s:%d\n", condition,
                 static_cast<int>(source.size()), source.data(), line);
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
