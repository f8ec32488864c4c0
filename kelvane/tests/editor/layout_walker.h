// The layout walker: paints a component tree as JUCE does, noting which component draws each
// glyph of text and what every later drawing does to it, and reports what a user would see as a
// fault of the layout: text cut by a clip, shortened (with an ellipsis or without), squeezed or
// drawn over by another component; text too faint against what lies behind it; icons too faint;
// icon-only controls that do not say what they do; visible siblings that overlap; children
// outside their parent. Each violation names the component's path from the root, such as
// "KLVNEditor/EditScreen/ProcessorPane[2]/MultiSwitch"Routing"".
//
// Test support: call `walkLayout` on the message thread after each step of a test, with the
// allow-list of what the layout places so on purpose (editor_layout_rules.h has the editor's).
//
// A text is known shortened when it ends in an ellipsis that is not its own, or when the
// component names the texts it means to show (`WalkOptions::textsOf`) and draws only the start
// of one: JUCE's text boxes drop the glyphs that do not fit their width and, when asked to, put
// up to three dots in their place (fewer when even three do not fit). What it cannot see: a text
// of a component that names none cut short without an ellipsis within its bounds.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace klvn::test
{
enum class LayoutFault
{
    textCut,         // a glyph is cut by its component's clip (viewport scrolling aside)
    textElided,      // a text is shortened: drawn in part, with or without an ellipsis
    textSqueezed,    // a text drawn narrower than its font (fitted into too little width)
    textCovered,     // another component (or another text of the same one) draws over a text
    lowContrast,     // an enabled text is fainter than the minimum against its background
    glyphContrast,   // an enabled icon is fainter than the minimum against its background
    siblingsOverlap, // two visible children of one parent overlap
    outsideParent,   // a visible child reaches beyond its parent's bounds
    iconUnexplained  // an icon-only control without a tooltip that says what it does
};

const char* layoutFaultName(LayoutFault f);

struct LayoutViolation
{
    LayoutFault fault;
    std::string path;   // of the component at fault
    std::string detail; // the text as drawn, the other component, the measures
};

/// A violation a Part places so on purpose: its fault, a path pattern ('*' matches any run of
/// characters, the whole path must match) and why.
struct AllowedLayout
{
    LayoutFault fault;
    std::string pathPattern;
    std::string reason;
};

/// What an icon-only control says in its tooltip, and the name of its glyph (what a control
/// that explains nothing of its own falls back to).
struct IconExplanation
{
    std::string text;
    std::string glyphName;
};

struct WalkOptions
{
    /// Device pixels per component pixel; 0 takes the root's own transform (an editor zoomed
    /// to 200 % is walked at 2).
    float scale{0.0f};
    /// WCAG contrast ratio every enabled text and icon must reach.
    double minimumContrast{3.0};
    std::vector<AllowedLayout> allowed;
    /// Components that cover others by design (overlays, menus, tooltips): they may overlap
    /// their siblings, and what they draw over hides the text below instead of covering it.
    std::function<bool(const juce::Component&)> coversByDesign;
    /// Components whose drawing holds icons (glyph buttons and the like), checked for contrast.
    std::function<bool(const juce::Component&)> drawsIcon;
    /// The single-line texts a component means to show whole (its label, its title, its
    /// value); a text it draws that is only the start of one of them is shortened.
    std::function<std::vector<juce::String>(const juce::Component&)> textsOf;
    /// For an icon-only control (one that shows a glyph or a lone sign in place of words), its
    /// tooltip; nothing for every other component. The tooltip must say what the control does:
    /// empty, one word, or just its glyph's name is reported.
    std::function<std::optional<IconExplanation>(const juce::Component&)> iconExplanation;
    /// When set, receives the picture the walk painted.
    juce::Image* picture{nullptr};
};

/// Walks every visible component below `root` (inclusive); message thread only.
std::vector<LayoutViolation> walkLayout(juce::Component& root, const WalkOptions& options);

/// One line per violation, for a test's failure message.
std::string describeViolations(const std::vector<LayoutViolation>& violations);

/// The path the walker gives a component (from `root`, which must be an ancestor or itself).
std::string componentPath(const juce::Component& root, const juce::Component& c);

/// WCAG relative-luminance contrast ratio of two opaque colours (1 to 21).
double contrastRatio(juce::Colour a, juce::Colour b);
} // namespace klvn::test
