// What the layout walker needs to know of the sampler's editor: which of its components cover
// others by design (overlays, menus, the tooltip), which draw icons, and the allow-list of what
// its panes place so on purpose, each with its reason. A test that walks the editor after each
// step of a tour takes these options and walks:
//
//     const auto found = klvn::test::walkLayout(*editor, klvn::test::editorWalkOptions());
//     EXPECT_TRUE(found.empty()) << klvn::test::describeViolations(found);
#pragma once

#include "layout_walker.h"

namespace klvn::test
{
/// The options for walking a `KLVNEditor` (or any part of it) with the contrast it must reach.
WalkOptions editorWalkOptions(double minimumContrast = 3.0);
} // namespace klvn::test
