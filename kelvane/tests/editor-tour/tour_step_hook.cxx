#include "tour_step_hook.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace klvn::test
{
void checkTourStep(const std::string& step, juce::Component& editorRoot)
{
    // Every step leaves the editor on screen: a check that walks it needs it shown.
    EXPECT_TRUE(editorRoot.isShowing()) << step;
}
} // namespace klvn::test
