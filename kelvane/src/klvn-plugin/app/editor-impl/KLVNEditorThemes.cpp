// The UI behaviour menu and theme files: the built-in themes, the user's theme files, knob
// bodies, the note-name octave and the renderer setting. Loading a theme that cannot be read
// keeps the active one and says so; saving one that cannot be written says so and leaves the
// user defaults naming the theme in use.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <tao/json/value.hpp>

#include "editor-impl/KLVNEditor.h"
#include "layout-assets/LayoutAssets.h"
#include "other-screens/ThemeEditor.h"
#include "infrastructure/DefaultsProvider.h"
#include "nxa/jucegui/style/StyledComponent.h"
#include "utils/Logging.h"

namespace klvn::ui::app
{
namespace
{
namespace fs = std::filesystem;
using Safe = juce::Component::SafePointer<KLVNEditor>;
using Keys = infrastructure::DefaultKeys;

// Returns the path's UTF-8 bytes in a plain string. u8string yields char8_t units, which a
// std::string does not accept, so the bytes are copied across by pointer and length. Menu labels,
// alerts and the stored theme path are built with it, and the menu's tick compares against the
// same form.
std::string utf8(const fs::path& p)
{
    const auto s = p.u8string();
    return {reinterpret_cast<const char*>(s.data()), s.size()};
}

} // namespace

// The folder sits beside the user defaults file and is not created here. Without a defaults
// provider the path is empty, so a caller has to test for that before using it.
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

// Takes over a map that must not be null and makes it the theme in use. It sets the model's id and
// knob flag but not model.theme.text, which callers set or clear themselves.
void KLVNEditor::installColorMap(std::unique_ptr<theme::ColorMap> map)
{
    // Knob bodies are the user's setting, not the theme's: whatever the map arrived with is
    // overwritten, and off is the default.
    map->hasKnobs = userDefault(Keys::showKnobs, 0) != 0;
    model.theme.id = static_cast<std::int32_t>(map->id);
    model.theme.knobFill = map->hasKnobs;
    // The move leaves map empty, so every read from it has to stay above this line.
    themeApplier->recolorStylesheetWith(std::move(map), *styleSheet);
    restyle();
}

// With knob bodies switched off, the knob fill is fully transparent whatever alpha was asked for;
// other colours come from the active map.
juce::Colour KLVNEditor::themeColor(std::uint32_t id, float alpha) const
{
    const auto& map = themeApplier->colorMap();
    if (id == theme::ColorMap::knob_fill && !map.hasKnobs)
        return juce::Colour(0x00000000u);
    return nxa::jucegui::style::toJuceColour(map.get(id, alpha));
}

// Fills the background, tints it with the outline colour at 35 percent, draws a 2 pixel border,
// then centres the rows as one block. With a font height of 16 a line takes 20, so three rows in
// an area 100 high start 20 below its top. Six rows need 120 and start 10 above it: nothing here
// clips or shrinks them.
void KLVNEditor::drawTextRowsPanel(juce::Graphics& g, juce::Rectangle<float> area,
                                   std::uint32_t outlineId, std::uint32_t backgroundId,
                                   std::uint32_t textId, const std::vector<std::string>& rows) const
{
    g.setColour(themeColor(backgroundId));
    g.fillRect(area);
    g.setColour(themeColor(outlineId, 0.35f));
    g.fillRect(area);
    g.setColour(themeColor(outlineId));
    g.drawRect(area, 2.f);
    if (rows.empty())
        return;
    const auto font = nxa::jucegui::style::toJuceFont(theme::ThemeApplier::interMediumFor(13));
    const float lineHeight = font.getHeight() + 4.f;
    float top =
        area.getY() + (area.getHeight() - static_cast<float>(rows.size()) * lineHeight) / 2.f;
    g.setColour(themeColor(textId));
    g.setFont(font);
    for (const auto& row : rows)
    {
        const juce::Rectangle<float> line{area.getX(), top, area.getWidth(), lineHeight};
        g.drawText(juce::String::fromUTF8(row.c_str()), line.toNearestInt(),
                   juce::Justification::centred, true);
        top += lineHeight;
    }
}

// The window is built on first use and kept. It is refreshed before it is shown, so it opens with
// the colours the applier holds now.
void KLVNEditor::showThemeEditor()
{
    if (!themeEditorWindow)
        themeEditorWindow = std::make_unique<other_screens::ThemeEditorWindow>(roles());
    themeEditorWindow->refreshFromThemeApplier();
    themeEditorWindow->setVisible(true);
    themeEditorWindow->toFront(true);
}

// Brings the theme window in line after another theme took over. The pending send is dropped first
// because it belongs to the theme just replaced. Does nothing when the window was never opened.
void KLVNEditor::themeReplaced()
{
    if (!themeEditorWindow || !themeEditorWindow->themeEditor)
        return;
    themeEditorWindow->themeEditor->dropPendingSend();
    themeEditorWindow->refreshFromThemeApplier();
}

void KLVNEditor::colormapChangedByEngine()
{
    themeReplaced();
}

// Changes no colours itself: callers recolour styleSheet first, then this hands it to the
// look-and-feel and the component tree.
void KLVNEditor::restyle()
{
    lookAndFeel->lookAndFeel->setStyle(styleSheet);
    nxa::jucegui::style::installStyle(*this, styleSheet);
    repaint();
}

// Applies the theme named in the user defaults. Unlike a choice from the menu it writes no
// defaults and sends nothing, so after a failed file load the defaults still name that file and
// the next call tries it again.
void KLVNEditor::resetColorsFromUserPreferences()
{
    const auto id = static_cast<std::uint32_t>(
        userDefault(Keys::colormapId, static_cast<std::int32_t>(theme::ColorMap::wireframe)));
    if (id == theme::ColorMap::fromFile && defaults)
    {
        const auto path = defaults->getUserDefaultText(Keys::colormapPathIfFile, "", false);
        const auto text = readThemeFile(std::filesystem::path(path));
        auto reading = text ? theme::jsonToColormap(*text) : theme::ThemeReading{};
        if (reading.map)
        {
            // Set before installing, since installColorMap copies this id into the model, where
            // the menu looks for it.
            reading.map->id = theme::ColorMap::fromFile;
            model.theme.text = *text;
            installColorMap(std::move(reading.map));
            return;
        }
        // A missing, oversized or unreadable file gives no text and is only logged; text that does
        // not parse raises an alert with the parser's reason.
        if (!text)
            KLVN_LOG_WARNING("Attempted to load colormap from missing colormap file " + path);
        else
            displayError("Theme Not Loaded", "Unable to read a theme from " + path + " (" +
                                                 reading.error + "). The default theme is in use.");
        model.theme.text.clear();
        installColorMap(theme::createColorMap(theme::ColorMap::wireframe, &loadLayoutAsset));
        return;
    }
    model.theme.text.clear();
    installColorMap(theme::createColorMap(
        id, &loadLayoutAsset, [](const std::string& warning) { KLVN_LOG_WARNING(warning); }));
}

std::optional<std::string> KLVNEditor::readThemeFile(const std::filesystem::path& path)
{
    // Larger files are no themes: refuse them before reading a byte.
    std::error_code ec;
    // The error_code form reports a missing file through ec instead of throwing. A file of exactly
    // maxDocumentBytes is still accepted.
    const auto size = fs::file_size(path, ec);
    if (ec || size > theme::ColorMap::maxDocumentBytes)
        return std::nullopt;
    return readWholeFile(path);
}

// Leaves the stored theme file path as it is; that path is read only while the theme id says the
// theme came from a file.
void KLVNEditor::applyBuiltInTheme(std::int32_t id)
{
    model.theme.text.clear();
    installColorMap(theme::createColorMap(static_cast<std::uint32_t>(id), &loadLayoutAsset));
    if (defaults)
        defaults->updateUserDefaultValue(Keys::colormapId, id);
    sends.send(ClientToEngineMessageId::SetEditedColormap, std::string{});
    themeReplaced();
}

// Nothing is changed until the text has parsed, so on failure the applier, the model and the
// defaults all keep the old theme.
bool KLVNEditor::loadColormapFromFile(const std::filesystem::path& path)
{
    const auto text = readThemeFile(path);
    auto reading = text ? theme::jsonToColormap(*text) : theme::ThemeReading{};
    if (!reading.map)
    {
        displayError("Theme Not Loaded",
                     "Unable to read a theme from " + utf8(path) + ". The theme in use stays.");
        repaint();
        return false;
    }
    reading.map->id = theme::ColorMap::fromFile;
    model.theme.text = *text;
    installColorMap(std::move(reading.map));
    if (defaults)
    {
        // Id and path are written together because resetColorsFromUserPreferences needs both.
        // fileThemeId has to equal ColorMap::fromFile: one is stored here and the other is
        // compared on reading.
        defaults->updateUserDefaultValue(Keys::colormapId, fileThemeId);
        defaults->updateUserDefault(Keys::colormapPathIfFile, utf8(path), 1);
    }
    sends.send(ClientToEngineMessageId::SetEditedColormap, std::string{});
    themeReplaced();
    return true;
}

// Serialises the applier's live map, not model.theme.text, which is empty for a built-in theme.
std::string KLVNEditor::activeThemeJson() const
{
    return themeApplier->colorMap().toJson();
}

bool KLVNEditor::saveThemeToFile(std::filesystem::path path)
{
    auto extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The extension test ignores case, and a foreign extension is kept: "Dusk.KLTHEME" stays,
    // "Dusk.v2" becomes "Dusk.v2.kltheme".
    if (!path.filename().empty() && extension != ".kltheme")
        path += ".kltheme";
    // The theme document with "\r\n" line ends.
    std::string text;
    for (const char c : themeApplier->colorMap().toJson())
    {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    // Binary mode keeps the "\r\n" pairs as built; a text stream on Windows would expand each "\n"
    // again.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Tested after close, which flushes, so a failed open, write or final flush all end here.
    if (!out)
    {
        displayError("Theme Not Saved", "Unable to write the theme to " + utf8(path) + ".");
        repaint();
        return false;
    }
    // The colours are already on screen, so only the identity changes, in the map and in the
    // model, and no map is installed.
    themeApplier->colorMap().id = theme::ColorMap::fromFile;
    model.theme.id = fileThemeId;
    model.theme.text = text;
    if (defaults)
    {
        defaults->updateUserDefaultValue(Keys::colormapId, fileThemeId);
        defaults->updateUserDefault(Keys::colormapPathIfFile, utf8(path), 1);
    }
    sends.send(ClientToEngineMessageId::SetEditedColormap, std::string{});
    // The saved theme is the one in use: an edit not sent yet is in the file and goes no further.
    if (themeEditorWindow && themeEditorWindow->themeEditor)
        themeEditorWindow->themeEditor->dropPendingSend();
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
    // Items run after this method has returned, possibly when the editor is gone; the safe pointer
    // turns such a click into nothing.
    const auto act = [this](std::function<void(KLVNEditor&)> f)
    {
        return [safe = Safe(this), f = std::move(f)]
        {
            if (safe)
                f(*safe);
        };
    };
    for (const auto& t : theme::builtInThemes)
    {
        const auto id = static_cast<std::int32_t>(t.id);
        menu.addItem(t.menuText, true, active == id,
                     act([id](KLVNEditor& e) { e.applyBuiltInTheme(id); }));
    }
    // Shown only while an edited theme is in use: ticked to tell so, disabled because there is
    // nothing to choose.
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
        // increment(ec) is used because the iterator's ++ would throw on a read error.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        {
            // A separate code per entry: one unreadable file is skipped without ending the scan.
            std::error_code fileError;
            if (!it->is_regular_file(fileError) || fileError)
                continue;
            auto extension = it->path().extension().string();
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (extension == ".kltheme")
                files.push_back(it->path());
        }
        // A scan that broke off lists no files rather than some of them.
        if (ec)
            files.clear();
    }
    std::sort(files.begin(), files.end());
    juce::PopupMenu user;
    // The tick needs the stored path to match exactly, so a theme loaded from another folder ticks
    // no entry.
    for (const auto& f : files)
        user.addItem(juce::String::fromUTF8(utf8(f.stem()).c_str()), true,
                     !ticked.empty() && ticked == utf8(f),
                     act([f](KLVNEditor& e) { e.loadColormapFromFile(f); }));
    if (user.getNumItems() > 0)
        menu.addSubMenu("User Themes", user);
    menu.addSeparator();
    menu.addItem("Save Theme...", act([](KLVNEditor& e) { e.promptForSaveTheme(); }));
    menu.addItem("Load Theme...", act([](KLVNEditor& e) { e.promptForLoadTheme(); }));
    menu.addItem("Edit Theme...", act([](KLVNEditor& e) { e.showThemeEditor(); }));
    menu.addSeparator();
    menu.addItem("Use Knob Bodies", true, model.theme.knobFill,
                 act(
                     [](KLVNEditor& e)
                     {
                         // Flips the flag on the live map and reapplies it, so edited colours
                         // survive the switch.
                         auto& map = e.themeApplier->colorMap();
                         map.hasKnobs = !map.hasKnobs;
                         e.model.theme.knobFill = map.hasKnobs;
                         if (e.defaults)
                             e.defaults->updateUserDefaultValue(Keys::showKnobs,
                                                                map.hasKnobs ? 1 : 0);
                         e.themeApplier->applyColorMapToStyleSheet(*e.styleSheet);
                         e.restyle();
                     }));
    menu.addSeparator();
    menu.addSectionHeader("MIDI Octave");
    const auto octave = userDefault(Keys::octave0, 0);
    // Offset -1 reads "C3 is MIDI 60", 0 reads C4 and 1 reads C5. The choice takes effect even
    // when there is no provider to store it.
    for (const std::int32_t offset : {-1, 0, 1})
        menu.addItem("C" + juce::String(4 + offset) + " is MIDI 60", true, octave == offset,
                     act(
                         [offset](KLVNEditor& e)
                         {
                             if (e.defaults)
                                 e.defaults->updateUserDefaultValue(Keys::octave0, offset);
                             e.setNoteNameOctaveOffset(offset);
                         }));
    menu.addSeparator();
    const bool software = userDefault(Keys::useSoftwareRenderer, 0) != 0;
    menu.addItem("Use Software Renderer", true, software,
                 act(
                     [software](KLVNEditor& e)
                     {
                         // Writes the opposite of the value read when the menu was built; the
                         // running renderer is not touched.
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
    // launchAsync returns at once, so the chooser must live in a member. Both prompts share it,
    // and opening one replaces the other.
    fileChooser = std::make_unique<juce::FileChooser>(
        "Save Theme", juce::File(juce::String::fromUTF8(utf8(themesFolder()).c_str())),
        "*.kltheme");
    fileChooser->launchAsync(
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
            juce::FileBrowserComponent::warnAboutOverwriting,
        [safe = Safe(this)](const juce::FileChooser& c)
        {
            // A cancelled dialog returns no results, so nothing is saved.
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
            // Takes the same route as a click on a user theme, with the same alert on failure.
            if (safe && c.getResults().size() == 1)
                safe->loadColormapFromFile(c.getResult().getFullPathName().toStdString());
        });
}
} // namespace klvn::ui::app
