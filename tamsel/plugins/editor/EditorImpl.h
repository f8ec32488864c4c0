// The editor's state and view tree behind Editor (user-interface thread only).
#pragma once

#include "Editor.h"
#include "vstgui/vstgui.h"

#include <string>
#include <unordered_map>

namespace tamsel
{
struct Editor::Impl : EditorController::Receiver, VSTGUI::IControlListener
{
    void receiveValue(EditorValueId id, const EditorValue& value) override;
    void receiveMessage(const char* path, const char* sig,
                        const sfz::MessageArgument* args) override;
    void valueChanged(VSTGUI::CControl* control) override;

    EditorController* controller{nullptr};
    VSTGUI::CFrame* hostFrame{nullptr};
    VSTGUI::SharedPointer<VSTGUI::CViewContainer> rootView;
    std::string instrumentPath;
    std::string tuningFilePath;
    std::string userFolderPath;
    std::string fallbackFolderPath;
    int activeKeyswitch{-1};
    std::unordered_map<int, std::string> keyswitchLabels;
};
} // namespace tamsel
