#pragma once
// Counts heap allocations made by the calling thread, so a test can show that an audio-thread
// path allocates nothing. Linked into the test executables that use it.

#include <cstddef>

namespace varnolo::tests
{

std::size_t allocationCount();

} // namespace varnolo::tests
