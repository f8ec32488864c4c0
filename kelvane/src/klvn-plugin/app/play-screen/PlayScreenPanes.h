/*
 * The part card and the macro editor the play screen shows in each row, under the names the
 * screen uses for them. Until the real ones are in this tree each name stands for a stand-in of
 * `placeholder::`, a panel drawn as a placeholder with the operations the screen calls. Putting
 * a real one in is a change of its line here.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "HasEditor.h"
#include "PartSidebarCard.h"
#include "nxa/jucegui/components/NamedPanel.h"

namespace klvn::ui::app::play_screen
{
namespace placeholder
{
/// One macro of one part.
struct SingleMacroEditor : HasEditor, nxa::jucegui::components::NamedPanel
{
    SingleMacroEditor(KLVNEditor* e, int part, int macro, int flag);
    void changePartMacro(int part, int macro);
    void updateFromEditorData() { ++refreshes; }
    int part, macro;
    int refreshes{0};
};
} // namespace placeholder

using PartSidebarCard = shared::PartSidebarCard;
using SingleMacroEditor = placeholder::SingleMacroEditor;
} // namespace klvn::ui::app::play_screen
