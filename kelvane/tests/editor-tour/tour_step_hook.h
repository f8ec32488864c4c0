// The one place every editor tour calls after each of its steps, with the step's name and the
// editor's root component as the step left it (shown in the host's window, any overlay or open
// menu among its children). Checks that must hold after any step of any tour belong here: the
// layout walker (text that fits, siblings that do not overlap, contrast) is run from it.
//
// The tours check on their own, before calling it, that no alert is shown and that no pane that
// should show controls is empty.
//
// Threads: the user-interface thread (the test's).
#pragma once

#include <string>

namespace juce
{
class Component;
}

namespace klvn::test
{
void checkTourStep(const std::string& step, juce::Component& editorRoot);
} // namespace klvn::test
