/*
 * Walks the editor after each step and gathers what the walks find, so that one failure at the end
 * lists it all. Both check overloads end in note, which drops a violation whose fault, path and
 * detail were seen before. What the walks find fails nothing until report is called.
 */
#include "tour_step_hook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "editor_layout_rules.h"

namespace klvn::test
{
void TourStepChecks::check(const std::string& step, juce::Component& editorRoot,
                           const std::string& look, const WalkOptions& options)
{
    // Every step leaves the editor on screen: the walk paints what it shows.
    EXPECT_TRUE(editorRoot.isShowing()) << step;
    note(walkLayout(editorRoot, options), step + ", " + look);
}

void TourStepChecks::check(const std::string& step, juce::Component& editorRoot)
{
    // Neither the label nor the options change the editor's look, so it must already show the
    // default theme at this zoom.
    check(step, editorRoot, "default theme at 100 %", walkedThemes().front().options());
}

void TourStepChecks::note(const std::vector<LayoutViolation>& found, const std::string& where)
{
    ++walked;
    for (const auto& v : found)
    {
        // The map sorts by key, so order keeps the sequence of discovery for the report.
        auto key = std::string(layoutFaultName(v.fault)) + ": " + v.path + ": " + v.detail;
        if (firstSeen.emplace(key, where).second)
            order.push_back(std::move(key));
    }
}

void TourStepChecks::report() const
{
    std::string lines;
    for (const auto& key : order)
        lines += key + "   [" + firstSeen.at(key) + "]\n";
    EXPECT_TRUE(order.empty()) << order.size() << " layout violations in " << walked
                               << " walks:\n"
                               << lines;
}
} // namespace klvn::test
