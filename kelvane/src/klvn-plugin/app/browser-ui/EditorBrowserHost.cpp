// The browser pane over the editor's roles: the data role's send path and UI-state copies, the
// lent user defaults and engine browser, the dialogs role's one file chooser and alerts, and the
// menus role's options and key bindings. A screen built without the lent, dialogs or menus role
// gets a browser with no locations, no dialogs and no bound keys.
#include <algorithm>

#include "browser-ui/BrowserPane.h"
#include "editor-services/EditorThemeColour.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorMenus.h"
#include "editor-services/LentServices.h"
#include "browser/Browser.h"
#include "infrastructure/PathText.h"

namespace klvn::ui::app
{
namespace browser_ui
{
namespace
{
struct EditorBrowserHost final : BrowserPaneHost
{
    explicit EditorBrowserHost(const EditorRoles& e) : editor(e) {}

    EditorSends& sendPath() override { return editor.data->sends; }
    EngineCopies& uiState() override { return editor.data->model.copies; }
    infrastructure::DefaultsProvider* userDefaults() override
    {
        return editor.lent ? editor.lent->userDefaults() : nullptr;
    }

    std::vector<LocationEntry> listBrowserLocations() override
    {
        std::vector<LocationEntry> list;
        if (!editor.lent || !editor.lent->engineBrowser)
            return list;
        for (const auto& d : editor.lent->engineBrowser->getRootPathsForDeviceView())
            list.push_back({static_cast<std::uint8_t>(d.isUserLocation ? 1 : 0), d.name, d.path});
        return list;
    }

    void revealFolder(const std::filesystem::path& folder) override
    {
        const auto text = infrastructure::pathToUtf8(folder);
        if (editor.dialogs && editor.dialogs->revealSeam)
            editor.dialogs->revealSeam(text);
        else
            juce::File(juce::String::fromUTF8(text.c_str())).revealToUser();
    }

    void chooseDirectory(std::function<void(std::vector<std::filesystem::path>)> done) override
    {
        // The editor's one dialog slot: a new dialog closes the one before, and its callback
        // with it. JUCE wants an open mode beside the directory flag.
        if (!editor.dialogs)
            return;
        const auto flags =
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
        editor.dialogs->launchFileChooser(editor.dialogs->fileChooser,
                                          {"Add Location", {}, "", flags}, std::move(done));
    }

    juce::Colour themeColour(const std::string& name) override
    {
        return editorThemeColour(editor, name);
    }

    void showMenu(juce::PopupMenu menu, std::function<void(int)> chosen) override
    {
        menu.showMenuAsync(editor.menus->defaultPopupMenuOptions(), std::move(chosen));
    }

    void displayError(const std::string& title, const std::string& message) override
    {
        if (editor.dialogs)
            editor.dialogs->displayError(title, message);
    }

    std::vector<sample::compound::CompoundElement>
    listContainerContents(const std::filesystem::path& path) override
    {
        if (!editor.lent || !editor.lent->engineBrowser)
            return {};
        return editor.lent->engineBrowser->expandForBrowser(path);
    }

    bool keyPressIsBound(const juce::KeyPress& press) override
    {
        return editor.menus && editor.menus->keyBindings &&
               !editor.menus->keyBindings->findMatchingCommands(press).empty();
    }

    const EditorRoles& editor;
};
} // namespace

std::unique_ptr<BrowserPaneHost> makeEditorBrowserHost(const EditorRoles& editor)
{
    return std::make_unique<EditorBrowserHost>(editor);
}
} // namespace browser_ui
} // namespace klvn::ui::app
