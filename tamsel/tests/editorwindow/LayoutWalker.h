// A walk over a shown view tree that finds what a person sees as broken: a text or glyph that
// does not fit the view drawing it (measured in the font it is drawn with) or that its containers
// cut off, visible siblings that overlap, and text or glyph ink with less than 3:1 contrast
// (relative luminance) against what the picture shows behind it. Each finding names the view by
// its path from the root.
#pragma once

#include "vstgui/vstgui.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tamsel::test
{
/// What the window shows: RGBA rows of the frame painted at `zoom`.
struct ScreenPicture
{
    const std::vector<std::uint8_t>* rgba{nullptr};
    int width{0}, height{0};
    double zoom{1.0};
};

struct LayoutViolation
{
    std::string path;    // "rootView/panels[3]/CViewContainer#0/CTextLabel#27 \"Engine options\""
    std::string problem; // what is wrong, with the figures measured
    bool operator<(const LayoutViolation& o) const
    {
        return path != o.path ? path < o.path : problem < o.problem;
    }
};

/// Two siblings that may overlap because the layout places them so, and why.
struct AllowedOverlap
{
    std::function<bool(const VSTGUI::CView& a, const VSTGUI::CView& b)> matches;
    std::string reason;
};

struct WalkOptions
{
    /// Names of views the path shows in place of their class and index.
    std::map<const VSTGUI::CView*, std::string> names;
    std::vector<AllowedOverlap> allowedOverlaps;
    /// Views shown over the rest (a hint, a dialog): what lies under one while it is shown is
    /// hidden or dimmed on purpose, so its contrast is not measured.
    std::function<bool(const VSTGUI::CView&)> isOverlay;
    double minimumContrast{3.0};
};

struct LayoutReport
{
    std::vector<LayoutViolation> violations; // sorted by path
    int views{0}, texts{0};                  // how many were looked at
};

LayoutReport walkLayout(const VSTGUI::CViewContainer& root, const ScreenPicture& picture,
                        const WalkOptions& options);

/// The contrast ratio of two colours (1 to 21), from their relative luminances.
double contrastRatio(const VSTGUI::CColor& a, const VSTGUI::CColor& b);
/// The text a view draws itself (a label's, a button's title, a menu's value), or empty.
std::string shownText(const VSTGUI::CView& view);
} // namespace tamsel::test
