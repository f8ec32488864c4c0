// What the layout walker needs to know of the sampler's editor: which of its components cover
// others by design (overlays, menus, the tooltip), which draw icons, and the allow-list of what
// its panes place so on purpose, each with its reason. A test that walks the editor after each
// step of a tour takes these options and walks:
//
//     const auto found = klvn::test::walkLayout(*editor, klvn::test::editorWalkOptions());
//     EXPECT_TRUE(found.empty()) << klvn::test::describeViolations(found);
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "layout_walker.h"

namespace klvn::test
{
/// The options for walking a `KLVNEditor` (or any part of it) with the contrast it must reach.
WalkOptions editorWalkOptions(double minimumContrast = 3.0);

/// A built-in theme as a walk holds it: its id, the contrast its texts and icons must reach and
/// what its own colour table places below that.
struct WalkedTheme
{
    const char* name;
    std::uint32_t id;
    double minimumContrast;
    bool faintGroupValues; // the group settings card's values at 1.5:1 on their tint
    /// The editor's options for this theme, the group values allowed where the table says so.
    WalkOptions options() const;
};
/// A theme names itself in a test's name and messages.
inline void PrintTo(const WalkedTheme& theme, std::ostream* out)
{
    *out << theme.name;
}
/// The six built-in themes, the default one first.
const std::vector<WalkedTheme>& walkedThemes();
} // namespace klvn::test
