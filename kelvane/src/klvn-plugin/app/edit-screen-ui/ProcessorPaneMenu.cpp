/*
 * Builds a processor pane's popup menu in two steps: a plain model gathers what to list (paste
 * state, pitch value, sorted presets with their labels), and that model is then turned into JUCE
 * items. The items run after the menu has been shown asynchronously, so they read the pane's
 * storage, the clipboard and the type list at click time rather than when the menu was built. Copy
 * fills the editor's clipboard; paste and pitch mode change the pane's own storage first and then
 * queue all of it. Preset items read a file and hand its text to the pane, which parses and sends
 * it.
 */
#include "edit-screen-ui/ProcessorPaneMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

#include "editor-responses/EditorSends.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorMenus.h"
#include "edit-screen-ui/ProcessorPane.h"
#include "sidebar-logic/VoiceEffectPresets.h"
#include "utils/NaturalCompare.h"

namespace klvn::ui::app::edit_screen
{
namespace
{
// Equal names compare as not before each other, which the sort algorithms require. Digit runs
// count as numbers, so "Pad 2" comes before "Pad 10".
bool naturallyBefore(const std::string& a, const std::string& b)
{
    return klvn::naturalCompare(a.c_str(), b.c_str()) < 0;
}

// Only the last extension goes: "Warm.Pad.vcfx" becomes "Warm.Pad".
std::string stemOf(const std::filesystem::path& p)
{
    return p.stem().string();
}
} // namespace

std::vector<std::filesystem::path> userPresetFiles(const std::filesystem::path& root,
                                                   const std::string& displayName,
                                                   const std::string& streamingName)
{
    // The display name's folder is searched first. The streaming name is added only when it
    // differs, so that one folder is not listed twice.
    std::vector<std::string> names{displayName};
    if (streamingName != displayName)
        names.push_back(streamingName);
    std::vector<std::filesystem::path> out;
    for (const auto& name : names)
    {
        // An empty name would make `folder` the root itself and list presets that belong to no
        // type.
        if (name.empty())
            continue;
        const auto folder = root / name;
        std::error_code ec;
        const auto status = std::filesystem::status(folder, ec);
        // Tested before `ec`, because the library may report a missing folder through `ec` as
        // well, and a missing folder is no failure here.
        if (status.type() == std::filesystem::file_type::not_found)
            continue;
        // Files already gathered from the first folder are dropped too: the result is either
        // complete or empty.
        if (ec || status.type() != std::filesystem::file_type::directory)
            return {};
        // Only regular files are listed: a FIFO or device named like a preset is never opened.
        for (auto& p : listUserPresets(folder))
            out.push_back(std::move(p));
    }
    // Only file names are compared, not folders. The stable sort keeps equal names in folder
    // order, so when both folders hold "Bright.vcfx" the display name's file comes first.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b)
                     { return naturallyBefore(a.filename().string(), b.filename().string()); });
    return out;
}

ProcessorPaneMenuModel processorPaneMenuModel(bool forZone, bool canPaste,
                                              const ProcessorStorage& storage,
                                              const std::string& displayName,
                                              const std::string& streamingName,
                                              const std::filesystem::path& userRoot)
{
    ProcessorPaneMenuModel m;
    m.groupPane = !forZone;
    m.canPaste = canPaste;
    m.pitchControl = storage.pitchControl;
    if (!streamingName.empty())
        m.factoryPresets = listFactoryVoiceEffectPresets(streamingName);
    // Sorting comes before the labels are made, because the menu pairs path i with label i.
    std::sort(m.factoryPresets.begin(), m.factoryPresets.end(), naturallyBefore);
    for (const auto& p : m.factoryPresets)
        m.factoryLabels.push_back(stemOf(p));
    // An empty root means there is no user folder to search; joined with a type name it would give
    // a path relative to the working directory.
    if (!userRoot.empty())
        m.userPresets = userPresetFiles(userRoot, displayName, streamingName);
    for (const auto& p : m.userPresets)
        m.userLabels.push_back(stemOf(p));
    return m;
}

juce::PopupMenu processorPaneMenu(ProcessorPane& pane)
{
    juce::PopupMenu menu;
    if (!pane.isEnabled() || !pane.editor)
        return menu;
    auto* editor = pane.editor;
    const auto types = readProcessorTypes(editor->data->model.copies.processorTypes);
    const auto* entry = findProcessorType(types, pane.processorView.type);
    // The pane's folder ends in the type's display name, so its parent is the root under which
    // `userPresetFiles` looks for both names. An empty folder is passed on as it is and yields no
    // user presets.
    const auto folder = pane.presetTypeFolder();
    const auto model = processorPaneMenuModel(
        pane.forZone, editor->data->processorClipboard != nullptr, pane.processorView,
        entry ? entry->displayName : pane.processorControlDescription.typeDisplayName,
        entry ? entry->streamingName : std::string{},
        folder.empty() ? folder : folder.parent_path());

    juce::Component::SafePointer<ProcessorPane> self(&pane);
    // Dereferences the weak pointer without a test, so each caller must have checked `self` and
    // its editor first. When `pasteStorageMessage` gives no message for this slot and type,
    // nothing is queued.
    auto sendWhole = [self]()
    {
        auto& p = *self;
        const auto t = readProcessorTypes(p.editor->data->model.copies.processorTypes);
        if (const auto message = pasteStorageMessage(p.forZone, p.index, p.processorView, t))
            p.editor->data->sends.controller.queueMessageFromClient(*message);
    };

    menu.addSectionHeader("Edit");
    menu.addItem("Copy",
                 [self]()
                 {
                     // The clipboard holds its own constant copy, so later edits of this slot do
                     // not change what a paste delivers.
                     if (self && self->editor)
                         self->editor->data->processorClipboard =
                             std::make_shared<const ProcessorStorage>(self->processorView);
                 });
    // Whether the item is enabled was settled when the menu was built; the action tests the
    // clipboard again because it runs later.
    menu.addItem("Paste", model.canPaste, false,
                 [self, sendWhole]()
                 {
                     if (!self || !self->editor || !self->editor->data->processorClipboard)
                         return;
                     // A group-only processor never reaches a zone slot.
                     const auto t =
                         readProcessorTypes(self->editor->data->model.copies.processorTypes);
                     // The message is built here only to learn whether the slot takes this
                     // storage. The test must come before the assignment below, so that a refused
                     // paste leaves the pane's storage as it was.
                     if (!pasteStorageMessage(self->forZone, self->index,
                                              *self->editor->data->processorClipboard, t))
                         return;
                     self->processorView = *self->editor->data->processorClipboard;
                     sendWhole();
                 });
    if (model.groupPane)
    {
        juce::PopupMenu pitch;
        // The label's position is the stored value: choosing "Latest Note", the third entry, sets
        // `pitchControl` to 2. A stored value outside 0 to 4 leaves every entry unticked.
        for (std::size_t v = 0; v < pitchModeLabels.size(); ++v)
            pitch.addItem(pitchModeLabels[v], true,
                          model.pitchControl == static_cast<std::int32_t>(v),
                          [self, sendWhole, v]()
                          {
                              if (!self || !self->editor)
                                  return;
                              self->processorView.pitchControl = static_cast<std::int32_t>(v);
                              sendWhole();
                          });
        menu.addSubMenu("Pitch Mode", pitch);
    }
    menu.addSeparator();
    menu.addSectionHeader("Presets");
    if (!model.factoryPresets.empty())
        menu.addSeparator();
    for (std::size_t i = 0; i < model.factoryPresets.size(); ++i)
        menu.addItem(juce::String::fromUTF8(model.factoryLabels[i].c_str()),
                     [self, path = model.factoryPresets[i]]()
                     {
                         if (self)
                             self->applyPresetXml(readFactoryPresetFile(path));
                     });
    if (!model.userPresets.empty())
        menu.addSeparator();
    for (std::size_t i = 0; i < model.userPresets.size(); ++i)
        menu.addItem(juce::String::fromUTF8(model.userLabels[i].c_str()),
                     [self, path = model.userPresets[i]]()
                     {
                         if (!self || !self->editor)
                             return;
                         std::error_code ec;
                         // Looked up before the read so that a file deleted since the menu opened
                         // gets its own message. The overload with `ec` does not throw and answers
                         // false on an error, which therefore also counts as gone.
                         const bool gone = !std::filesystem::exists(path, ec);
                         const auto read = readPresetFile(path);
                         if (!read.text)
                             return self->editor->dialogs->displayError(
                                 "Preset Load Error",
                                 gone ? "Unable to open preset file" : read.error);
                         self->applyPresetXml(*read.text);
                     });
    menu.addSeparator();
    menu.addItem("Save Preset...",
                 [self]()
                 {
                     if (self)
                         self->savePreset();
                 });
    menu.addItem("Load Preset...",
                 [self]()
                 {
                     if (self)
                         self->loadPreset();
                 });
    return menu;
}

void showProcessorPaneMenu(ProcessorPane& pane)
{
    // Tested here as well as in `processorPaneMenu`, since the editor is needed below for the menu
    // options and an empty menu should not be shown.
    if (!pane.isEnabled() || !pane.editor)
        return;
    processorPaneMenu(pane).showMenuAsync(pane.editor->menus->defaultPopupMenuOptions());
}
} // namespace klvn::ui::app::edit_screen
