/*
 * The part card and the macro editor the play screen shows in each row, under the names the
 * screen uses for them.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include "editor-shared-ui/MacroEditors.h"
#include "editor-shared-ui/PartSidebarCard.h"

namespace klvn::ui::app::play_screen
{
using PartSidebarCard = shared::PartSidebarCard;
using SingleMacroEditor = shared::SingleMacroEditor;
} // namespace klvn::ui::app::play_screen
