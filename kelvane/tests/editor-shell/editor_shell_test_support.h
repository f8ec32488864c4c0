// What the editor shell's tests share: editor actions that do nothing.
#pragma once

#include <cstdint>
#include <string>

#include "editor-responses/KLVNEditorResponseHandlers.h"

namespace klvn::test
{
struct NullEditorActions : ui::app::EditorActions
{
    void setActiveScreen(std::int32_t) override {}
    void setOmniFlavorFromEngine(std::int32_t) override {}
    void loadColormapFromDefaults() override {}
    bool installEditedColormap(const std::string&) override { return false; }
    bool pathExists(const std::string&) override { return false; }
    void revealPath(const std::string&) override {}
};
} // namespace klvn::test
