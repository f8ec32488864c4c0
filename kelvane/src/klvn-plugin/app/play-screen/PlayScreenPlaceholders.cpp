/*
 * Builds a titled panel in place of a macro editor, labelled with the macro number counted from
 * one, and records its part and macro.
 */
#include "PlayScreenPanes.h"

#include "EditScreenPanes.h"

#include <string>

namespace klvn::ui::app::play_screen::placeholder
{
SingleMacroEditor::SingleMacroEditor(KLVNEditor* e, int p, int m, int)
    : HasEditor(e), NamedPanel("M" + std::to_string(m + 1)), part(p), macro(m)
{
    setTitle("Macro " + std::to_string(m + 1) + " (placeholder)");
}

void SingleMacroEditor::changePartMacro(int p, int m)
{
    part = p;
    macro = m;
}
} // namespace klvn::ui::app::play_screen::placeholder
