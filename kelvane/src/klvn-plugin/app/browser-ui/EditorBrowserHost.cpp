// The browser pane over the real editor: its send path, UI-state copies, user defaults, the
// engine's browser, the one file chooser and the editor's menus and alerts.
#include <algorithm>

#include "BrowserPane.h"
#include "EditorThemeColour.h"
#include "EditorServices.h"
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
    explicit EditorBrowserHost(EditorServices& e) : editor(e) {}

    EditorSends& sendPath() override { return editor.sends; }
    EngineCopies& uiState() override { return editor.model.copies; }
    infrastructure::DefaultsProvider* userDefaults() override { return editor.userDefaults(); }

    std::vector<LocationEntry> listBrowserLocations() override
    {
        std::vector<LocationEntry> list;
        if (!editor.engineBrowser)
            return list;
        for (const auto& d : editor.engineBrowser->getRootPathsForDeviceView())
            list.push_back({static_cast<std::uint8_t>(d.isUserLocation ? 1 : 0), d.name, d.path});
        return list;
    }

    void revealFolder(const std::filesystem::path& folder) override
    {
        const auto text = infrastructure::pathToUtf8(folder);
        if (editor.revealSeam)
            editor.revealSeam(text);
        else
            juce::File(juce::String::fromUTF8(text.c_str())).revealToUser();
    }

    void chooseDirectory(std::function<void(std::vector<std::filesystem::path>)> done) override
    {
        // The editor's one dialog slot: a new dialog closes the one before, and its callback
        // with it. JUCE wants an open mode beside the directory flag.
        const auto flags =
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
        editor.launchFileChooser(editor.fileChooser, {"Add Location", {}, "", flags},
                                 std::move(done));
    }

    juce::Colour themeColour(const std::string& name) override
    {
        return editorThemeColour(editor, name);
    }

    void showMenu(juce::PopupMenu menu, std::function<void(int)> chosen) override
    {
        menu.showMenuAsync(editor.defaultPopupMenuOptions(), std::move(chosen));
    }

    void displayError(const std::string& title, const std::string& message) override
    {
        editor.displayError(title, message);
    }

    std::vector<sample::compound::CompoundElement>
    listContainerContents(const std::filesystem::path& path) override
    {
        if (!editor.engineBrowser)
            return {};
        return editor.engineBrowser->expandForBrowser(path);
    }

    bool keyPressIsBound(const juce::KeyPress& press) override
    {
        return editor.keyBindings && !editor.keyBindings->findMatchingCommands(press).empty();
    }

    EditorServices& editor;
};
} // namespace

std::unique_ptr<BrowserPaneHost> makeEditorBrowserHost(EditorServices& editor)
{
    return std::make_unique<EditorBrowserHost>(editor);
}
} // namespace browser_ui
} // namespace klvn::ui::app
