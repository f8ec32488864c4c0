// Every test of this program may use the X server that the environment provides.
#include "gui_test_support.h"

namespace
{
[[maybe_unused]] auto* const xServer =
    ::testing::AddGlobalTestEnvironment(new klvn::test::XServerEnvironment);
}
