// How long a test's wait for a result may last before the test fails.
#pragma once

#include <algorithm>
#include <chrono>

namespace instruments::test
{
/// The limit of a wait that a test asks to end after `ms`: at least two minutes, and six times
/// that in a sanitized build. A limit only ends a failing test; a machine whose every core is
/// busy makes a passing one slower (a drop of a thousand files that takes 4 s on an idle
/// machine took over 30 s on one at a load of 40), never failed.
inline std::chrono::milliseconds waitLimit(int ms)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int scale = 6;
#else
    constexpr int scale = 1;
#endif
    return std::chrono::milliseconds(std::max(ms, 120000)) * scale;
}
} // namespace instruments::test
