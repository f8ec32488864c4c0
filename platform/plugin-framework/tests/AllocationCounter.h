#pragma once

// Counts heap allocations made by the current thread, for tests that the audio path allocates
// nothing.

#include <cstddef>

namespace fwtest
{

std::size_t allocationCount();

} // namespace fwtest
