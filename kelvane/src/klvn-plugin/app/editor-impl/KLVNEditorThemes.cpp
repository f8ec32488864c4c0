// The UI behaviour menu and theme files: the built-in themes, the user's theme files, knob
// bodies, the note-name octave and the renderer setting. Loading a theme that cannot be read
// keeps the active one and says so; saving one that cannot be written says so and leaves the
// user defaults naming the theme in use.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <tao/json.hpp>

#include "KLVNEditor.h"
#include "LayoutAssets.h"
#include "infrastructure/DefaultsProvider.h"
#include "utils/Logging.h"

namespace klvn::ui::app
{
namespace
{
namespace fs = std::filesystem;
using Safe = juce::Component::SafePointer<KLVNEditor>;
using Keys = infrastructure::DefaultKeys;

constexpr std::int32_t themeId(char a, char b, char c, char d)
{
    return (static_cast<std::int32_t>(a) << 24) | (static_cast<std::int32_t>(b) << 16) |
           (static_cast<std::int32_t>(c) << 8) | static_cast<std::int32_t>(d);
}

struct BuiltInTheme
{
    std::int32_t id;
    const char* text;
    const char* asset;
};
constexpr BuiltInTheme builtInThemes[] = {
    {themeId('w', 'i', 'r', 'e'), "Default Colors", "themes/wireframe-dark.json"},
    {themeId('k', 'l', '1', ' '), "KL1 Colors", "themes/KL1.json"},
    {themeId('c', 'l', 't', 'c'), "Celtic", "themes/Celtic.json"},
    {themeId('g', 'r', 'l', 'w'), "GrayLow", "themes/Grayllow.json"},
    {themeId('l', 'u', 'x', '2'), "Lux2", "themes/Lux2.json"},
    {themeId('o', 'c', 'e', 'n'), "Oceanor", "themes/Oceanor.json"},
};

std::string utf8(const fs::path& p)
{
    const auto s = p.u8string();
    return {reinterpret_cast<const char*>(s.data()), s.size()};
}

// A built-in theme's document; an unknown id reads as the default theme's.
std::string builtInThemeText(std::int32_t id)
{
    const auto* asset = builtInThemes[0].asset;
    for (const auto& t : builtInThemes)
        if (t.id == id)
            asset = t.asset;
    return loadLayoutAsset(asset).value_or("");
}
} // namespace

bool isThemeDocument(const std::string& text)
{
    try
    {
        const auto doc = tao::json::from_string(text);
        const auto& parts = doc.get_array();
        if (parts.size() != 2)
            return false;
        for (const auto& part : parts)
            for (const auto& [key, value] : part.get_object())
                if (!value.is_string() && !value.is_string_view())
                    return false;
        // Every colour is a text that at least holds its leading character.
        for (const auto& [key, value] : parts[1].get_object())
            if (value.as<std::string>().empty())
                return false;
        return true;
    }
    catch (...)
    {
        return false;
    }
}

std::filesystem::path KLVNEditor::themesFolder() const
{
    if (!defaults)
        return {};
    return defaults->defaultsFile().parent_path() / "Themes";
}

std::int32_t KLVNEditor::userDefault(infrastructure::DefaultKeys key, std::int32_t fallback) const
{
    return defaults ? defaults->getUserDefaultValue(key, fallback, false) : fallback;
}

void KLVNEditor::loadColormapFromDefaults()
{
    const bool knobFill = userDefault(Keys::showKnobs, 0) != 0;
    const auto id = userDefault(Keys::colormapId, builtInThemes[0].id);
    if (id == fileThemeId)
    {
        const auto path =
            defaults ? defaults->getUserDefaultText(Keys::colormapPathIfFile, "", false) : "";
        const auto text = readWholeFile(fs::u8path(path));
        if (text && isThemeDocument(*text))
            model.theme = {fileThemeId, knobFill, *text};
        else
        {
            KLVN_LOG_WARNING("Attempted to load colormap from missing colormap file " + path);
            model.theme = {builtInThemes[0].id, knobFill, builtInThemeText(builtInThemes[0].id)};
        }
    }
    else
    {
        bool known = false;
        for (const auto& t : builtInThemes)
            known = known || t.id == id;
        const auto shown = known ? id : builtInThemes[0].id;
        model.theme = {shown, knobFill, builtInThemeText(shown)};
    }
    repaint();
}

void KLVNEditor::applyBuiltInTheme(std::int32_t id)
{
    model.theme = {id, userDefault(Keys::showKnobs, 0) != 0, builtInThemeText(id)};
    if (defaults)
        defaults->updateUserDefaultValue(Keys::colormapId, id);
    sends.send(ClientToEngineMessageId::SetEditedColormap, std::string{});
    repaint();
}

bool KLVNEditor::loadColormapFromFile(const std::filesystem::path& path)
{
    const auto text = readWholeFile(path);
    if (!text || !isThemeDocument(*text))
    {
        displayError("Theme Not Loaded",
                     "Unable to read a theme from " + utf8(path) + ". The theme in use stays.");
        repaint();
        return false;
    }
    model.theme = {fileThemeId, userDefault(Keys::showKnobs, 0) != 0, *text};
    if (defaults)
    {
        defaults->updateUserDefaultValue(Keys::colormapId, fileThemeId);
        defaults->updateUserDefault(Keys::colormapPathIfFile, utf8(path), 1);
    }
    sends.send(ClientToEngineMessageId::SetEditedColormap, std::string{});
    repaint();
    return true;
}

std::string KLVNEditor::activeThemeJson() const
{
    return model.theme.text.empty() ? builtInThemeText(model.theme.id) : model.theme.text;
}

bool KLVNEditor::saveThemeToFile(std::filesystem::path path)
{
    if (!path.filename().empty() && path.extension() != ".kltheme")
        path += ".kltheme";
    const std::string text = activeThemeJson();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
    {
        displayError("Theme Not Saved", "Unable to write the theme to " + utf8(path) + ".");
        repaint();
        return false;
    }
    model.theme.id = fileThemeId;
    model.theme.text = text;
    if (defaults)
    {
        defaults->updateUserDefaultValue(Keys::colormapId, fileThemeId);
        defaults->updateUserDefault(Keys::colormapPathIfFile, utf8(path), 1);
    }
    sends.send(ClientToEngineMessageId::SetEditedColormap, std::string{});
    return true;
}

void KLVNEditor::addUIThemesMenu(juce::PopupMenu& menu, bool withTitle)
{
    const auto active = model.theme.id;
    if (withTitle)
    {
        menu.addSectionHeader("UI Behavior");
        menu.addSeparator();
    }
    menu.addSectionHeader("Themes");
    const auto act = [this](std::function<void(KLVNEditor&)> f)
    {
        return [safe = Safe(this), f = std::move(f)]
        {
            if (safe)
                f(*safe);
        };
    };
    for (const auto& t : builtInThemes)
        menu.addItem(t.text, true, active == t.id,
                     act([id = t.id](KLVNEditor& e) { e.applyBuiltInTheme(id); }));
    if (active == customThemeId)
        menu.addItem("Custom Colormap", false, true, [] {});

    // The user's theme files, not looking into subfolders, in path order.
    const std::string ticked =
        active == fileThemeId && defaults
            ? defaults->getUserDefaultText(Keys::colormapPathIfFile, "", false)
            : std::string{};
    std::vector<fs::path> files;
    std::error_code ec;
    const auto folder = themesFolder();
    if (!folder.empty() && fs::is_directory(folder, ec) && !ec)
    {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        {
            std::error_code fileError;
            if (!it->is_regular_file(fileError) || fileError)
                continue;
            auto extension = it->path().extension().string();
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (extension == ".kltheme")
                files.push_back(it->path());
        }
        if (ec)
            files.clear();
    }
    std::sort(files.begin(), files.end());
    juce::PopupMenu user;
    for (const auto& f : files)
        user.addItem(juce::String::fromUTF8(utf8(f.stem()).c_str()), true,
                     !ticked.empty() && ticked == utf8(f),
                     act([f](KLVNEditor& e) { e.loadColormapFromFile(f); }));
    if (user.getNumItems() > 0)
        menu.addSubMenu("User Themes", user);
    menu.addSeparator();
    menu.addItem("Save Theme...", act([](KLVNEditor& e) { e.promptForSaveTheme(); }));
    menu.addItem("Load Theme...", act([](KLVNEditor& e) { e.promptForLoadTheme(); }));
    menu.addSeparator();
    menu.addItem("Use Knob Bodies", true, model.theme.knobFill,
                 act(
                     [](KLVNEditor& e)
                     {
                         e.model.theme.knobFill = !e.model.theme.knobFill;
                         if (e.defaults)
                             e.defaults->updateUserDefaultValue(Keys::showKnobs,
                                                                e.model.theme.knobFill ? 1 : 0);
                         e.repaint();
                     }));
    menu.addSeparator();
    menu.addSectionHeader("MIDI Octave");
    const auto octave = userDefault(Keys::octave0, 0);
    for (const std::int32_t offset : {-1, 0, 1})
        menu.addItem("C" + juce::String(4 + offset) + " is MIDI 60", true, octave == offset,
                     act(
                         [offset](KLVNEditor& e)
                         {
                             if (e.defaults)
                                 e.defaults->updateUserDefaultValue(Keys::octave0, offset);
                             e.repaint();
                         }));
    menu.addSeparator();
    const bool software = userDefault(Keys::useSoftwareRenderer, 0) != 0;
    menu.addItem("Use Software Renderer", true, software,
                 act(
                     [software](KLVNEditor& e)
                     {
                         if (e.defaults)
                             e.defaults->updateUserDefaultValue(Keys::useSoftwareRenderer,
                                                                software ? 0 : 1);
                         e.displayError("Software Renderer Change",
                                        "A software renderer change is only active once "
                                        "you restart/reload the plugin.");
                         e.repaint();
                     }));
}

void KLVNEditor::promptForSaveTheme()
{
    fileChooser = std::make_unique<juce::FileChooser>(
        "Save Theme", juce::File(juce::String::fromUTF8(utf8(themesFolder()).c_str())),
        "*.kltheme");
    fileChooser->launchAsync(
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
            juce::FileBrowserComponent::warnAboutOverwriting,
        [safe = Safe(this)](const juce::FileChooser& c)
        {
            if (safe && c.getResults().size() == 1)
                safe->saveThemeToFile(c.getResult().getFullPathName().toStdString());
        });
}

void KLVNEditor::promptForLoadTheme()
{
    fileChooser = std::make_unique<juce::FileChooser>(
        "Load Theme", juce::File(juce::String::fromUTF8(utf8(themesFolder()).c_str())),
        "*.kltheme");
    fileChooser->launchAsync(
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [safe = Safe(this)](const juce::FileChooser& c)
        {
            if (safe && c.getResults().size() == 1)
                safe->loadColormapFromFile(c.getResult().getFullPathName().toStdString());
        });
}
} // namespace klvn::ui::app
