// Linked into every test program: before `main`, DISPLAY names no X server, whatever the program
// inherited (see test_support/OwnXServer.h).
#include "test_support/OwnXServer.h"

namespace
{
[[maybe_unused]] const bool noDisplayNamed = (instruments::test::nameNoDisplay(), true);
} // namespace
