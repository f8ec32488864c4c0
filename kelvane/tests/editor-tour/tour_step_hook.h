// The one place every editor tour calls after each of its steps, with the step's name and the
// editor's root component as the step left it (shown in the host's window, any overlay or open
// menu among its children). Checks that must hold after any step of any tour belong here: the
// layout walker (text that fits, siblings that do not overlap, contrast) runs from it under the
// theme and zoom the editor shows, with the walk options of that theme.
//
// A violation is noted once, with the first step (and theme and zoom) that showed it, however
// many later steps show it again; `report` fails the test with all of them.
//
// The tours check on their own, before calling it, that no alert is shown and that no pane that
// should show controls is empty.
//
// Threads: the user-interface thread (the test's).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "layout_walker.h"

namespace juce
{
class Component;
}

namespace klvn::test
{
class TourStepChecks
{
  public:
    /// Checks the editor after a step: it shows, and the walker finds nothing in it under the
    /// look it shows now (named in `look`, such as "Celtic at 200 %"), walked with `options`.
    void check(const std::string& step, juce::Component& editorRoot, const std::string& look,
               const WalkOptions& options);
    /// The same under the default theme at 100 %.
    void check(const std::string& step, juce::Component& editorRoot);
    /// Fails the test with every violation noted, one line each with the step that showed it.
    void report() const;

  private:
    void note(const std::vector<LayoutViolation>& found, const std::string& where);

    std::map<std::string, std::string> firstSeen; // violation -> the first step that showed it
    std::vector<std::string> order;
    int walked{0};
};
} // namespace klvn::test
