/*
 * The processor pane's menu (its header's menu button): copy and paste of the slot's whole
 * settings through the editor's processor clipboard, the pitch a group slot's processor follows
 * ("Pitch Mode", group panes only), the slot type's factory and user presets, and the preset file
 * dialogs. Edits leave as message 59 with the whole storage.
 *
 * `userPresetFiles` and `processorPaneMenuModel` decide what the menu lists without a toolkit;
 * `showProcessorPaneMenu` builds the JUCE menu and shows it asynchronously. Each action holds a
 * weak reference to its pane and does nothing once the pane is gone. The user folders are read
 * anew every time the menu opens.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "sidebar-logic/ProcessorPaneLogic.h"

namespace juce
{
class PopupMenu;
}

namespace klvn::ui::app::edit_screen
{
class ProcessorPane;

/// The pitch modes of a group slot's processor, by value.
inline constexpr std::array<const char*, 5> pitchModeLabels{
    "Constant", "Note Priority", "Latest Note", "Highest Note", "Lowest Note"};

/// The ".vcfx" files (letter case ignored) directly inside the folders under `root` named by the
/// type's display name and, when they differ from it, its streaming name, in natural order of
/// their names. Missing folders are skipped; any other failure (a file where a folder should be,
/// an unreadable folder) gives no files at all.
std::vector<std::filesystem::path> userPresetFiles(const std::filesystem::path& root,
                                                   const std::string& displayName,
                                                   const std::string& streamingName);

/// What the menu lists, as the pane is when it opens.
struct ProcessorPaneMenuModel
{
    bool groupPane{false};
    bool canPaste{false};
    std::int32_t pitchControl{0};
    /// Factory preset paths in natural order of the whole path, and their item labels (stems).
    std::vector<std::string> factoryPresets, factoryLabels;
    std::vector<std::filesystem::path> userPresets;
    std::vector<std::string> userLabels;
};
ProcessorPaneMenuModel processorPaneMenuModel(bool forZone, bool canPaste,
                                              const ProcessorStorage& storage,
                                              const std::string& displayName,
                                              const std::string& streamingName,
                                              const std::filesystem::path& userRoot);

/// The menu of the pane, unshown; empty while the pane (or an ancestor) is disabled.
juce::PopupMenu processorPaneMenu(ProcessorPane& pane);
/// Shows it with the editor's menu options; nothing opens for a disabled pane.
void showProcessorPaneMenu(ProcessorPane& pane);
} // namespace klvn::ui::app::edit_screen
