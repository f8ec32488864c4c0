/*
 * A colour of the editor's active colour map by its name in theme files ("bg_3",
 * "generic_content_low", ...), at the alpha given; grey for an unknown name or before the
 * theme is set.
 */
#pragma once

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor-services/EditorLook.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace klvn::ui::app
{
inline juce::Colour editorThemeColour(const EditorRoles& editor, const std::string& name,
                                      float alpha = 1.f)
{
    if (!editor.look->themeApplier)
        return juce::Colours::grey;
    const auto& map = editor.look->themeApplier->colorMap();
    for (std::uint32_t id = 0; id < theme::ColorMap::colourCount; ++id)
        if (theme::ColorMap::colorName(id) == name)
            return nxa::jucegui::style::toJuceColour(map.get(id, alpha));
    return juce::Colours::grey;
}
} // namespace klvn::ui::app
