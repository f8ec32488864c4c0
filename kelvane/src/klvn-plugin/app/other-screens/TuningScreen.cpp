/*
 * Shows the two tuning texts for editing and moves them between files, the screen and the engine.
 * Whenever the screen becomes visible it fills both text areas from the editor's copies of the
 * engine's texts. Loading a file changes only what is shown; the engine gets nothing until Apply
 * sends both texts. The screen owns a tabbed panel, the panel holds the contents component, and
 * contents() finds it again for the other methods. Button, tab and file callbacks hold safe
 * pointers, so one that arrives after the screen is gone does nothing.
 */
#include "other-screens/TuningScreen.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "editor-services/EditorCommands.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorLook.h"
#include "editor-responses/EditorModel.h"
#include "editor-services/ResourceLoaders.h"
#include "tuning/TuningManager.h"

namespace klvn::ui::app::other_screens
{
namespace
{
using theme::ColorMap;
using Safe = juce::Component::SafePointer<TuningScreen>;
constexpr int escapeKey{27};
} // namespace

// Gives either a text or a reason, without throwing for a missing or unreadable file. Callers must
// test `text` and not whether it is empty, since an empty file is a valid reading.
TuningFileReading readFileToString(const std::filesystem::path& path)
{
    constexpr const char* unreadable{"Unable to open that file for reading."};
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return {std::nullopt, unreadable};
    // Refuses an oversized file before reading any of it. A file of exactly 1,048,576 bytes is
    // still accepted.
    if (size > maxTuningFileBytes)
        return {std::nullopt, "That file is larger than 1 MB, too large for a tuning file."};
    // Opened in text mode, so on Windows CR LF pairs arrive as single line feeds and the text can
    // be shorter than `size`.
    std::ifstream in(path, std::ios::in);
    if (!in)
        return {std::nullopt, unreadable};
    std::string text;
    text.reserve(static_cast<std::size_t>(size));
    // Read at most the cap: a file that grew since its size was taken is cut, never unbounded.
    char buffer[4096];
    while (in && text.size() <= maxTuningFileBytes)
    {
        // The last read usually comes up short and sets the fail and end-of-file flags, yet
        // gcount() still tells how many bytes arrived. The loop can pass the cap by at most one
        // buffer, 4096 bytes.
        in.read(buffer, sizeof(buffer));
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    // Only bad() means a real read error here; fail() is also set by reaching the end of the file
    // normally.
    if (in.bad())
        return {std::nullopt, unreadable};
    // Checked again on the bytes actually read, so a file that grew past the cap meanwhile is
    // refused and not shown in part.
    if (text.size() > maxTuningFileBytes)
        return {std::nullopt, "That file is larger than 1 MB, too large for a tuning file."};
    if (!juce::CharPointer_UTF8::isValidString(text.data(), static_cast<int>(text.size())))
        return {std::nullopt, "That file is not UTF-8 text."};
    return {std::move(text), {}};
}

TuningScreenContents::TuningScreenContents(TuningScreen& p, const EditorRoles* e)
    : HasEditor(e), parent(p)
{
    // Loaded before the text areas are made, because makeTextEditor gives them this font.
    monoFont = loadMonospaceFont(11.f);
    sclEditor = makeTextEditor();
    addAndMakeVisible(*sclEditor);
    kbmEditor = makeTextEditor();
    // Added without being made visible: the SCL tab is selected first, and the two areas share the
    // same bounds.
    addChildComponent(*kbmEditor);
    loadButton = makeButton("Load...", [](TuningScreen& s) { s.doLoad(); });
    applyButton = makeButton("Apply", [](TuningScreen& s) { s.doApply(); });
    // Puts the engine's texts back in both tabs, not just the selected one, and sends nothing.
    revertButton = makeButton("Revert",
                              [](TuningScreen& s)
                              {
                                  if (s.editor)
                                      s.setSclKbmTexts(s.editor->data->model.copies.sclText,
                                                       s.editor->data->model.copies.kbmText);
                              });
    closeButton = makeButton("Close", [](TuningScreen& s) { s.setVisible(false); });
}

std::unique_ptr<juce::TextEditor> TuningScreenContents::makeTextEditor()
{
    // The second argument is the password character; zero shows the text as typed.
    auto t = std::make_unique<juce::TextEditor>(juce::String(), juce::juce_wchar(0));
    t->setMultiLine(true, true);
    t->setReturnKeyStartsNewLine(true);
    t->setTabKeyUsedAsCharacter(true);
    t->setFont(monoFont);
    applyThemeColours(*t);
    // The text area keeps Escape for itself otherwise: it closes the screen as everywhere else.
    t->onEscapeKey = [safe = Safe(&parent)]
    {
        if (safe)
            safe->setVisible(false);
    };
    return t;
}

void TuningScreenContents::applyThemeColours(juce::TextEditor& t)
{
    if (!editor)
        return;
    // An unchanged colour changes nothing, so this may run on every paint.
    t.setColour(juce::TextEditor::backgroundColourId, editor->look->themeColor(ColorMap::bg_2));
    // The text colour reaches text typed from now on only; the text already shown takes it too,
    // or a theme chosen later would leave it in the old theme's colour.
    const auto text = editor->look->themeColor(ColorMap::generic_content_high);
    if (t.findColour(juce::TextEditor::textColourId) != text)
    {
        t.setColour(juce::TextEditor::textColourId, text);
        t.applyColourToAllText(text, true);
    }
    t.setColour(juce::TextEditor::outlineColourId,
                editor->look->themeColor(ColorMap::grid_primary));
    t.setColour(juce::TextEditor::highlightColourId,
                editor->look->themeColor(ColorMap::accent_1a, 0.4f));
}

// Wraps the callback so that it runs only while the screen exists, and hands it the screen by
// reference. The template's body is in this source file, so it can be used only from here.
template <typename Callback>
std::unique_ptr<nxa::jucegui::components::TextPushButton>
TuningScreenContents::makeButton(const char* label, Callback callback)
{
    auto b = std::make_unique<nxa::jucegui::components::TextPushButton>();
    b->setLabel(label);
    b->onClick = [safe = Safe(&parent), callback]
    {
        if (safe)
            callback(*safe);
    };
    addAndMakeVisible(*b);
    return b;
}

void TuningScreenContents::resized()
{
    const auto b = getLocalBounds();
    const auto x = b.getX();
    const auto y = b.getY();
    const auto w = b.getWidth();
    const auto h = b.getHeight();
    // Both areas take the full width and leave 32 pixels below: 26 for the buttons and 6 of space.
    // With a width of 600 Load starts at x 0, Revert at 322, Apply at 416 and Close at 510, the
    // last three 4 pixels apart.
    sclEditor->setBounds(x, y, w, std::max(h - 32, 0));
    kbmEditor->setBounds(x, y, w, std::max(h - 32, 0));
    const auto top = y + h - 26;
    loadButton->setBounds(x, top, 90, 26);
    closeButton->setBounds(x + w - 90, top, 90, 26);
    applyButton->setBounds(x + w - 184, top, 90, 26);
    revertButton->setBounds(x + w - 278, top, 90, 26);
}

TuningScreen::TuningScreen(const EditorRoles* e) : HasEditor(e)
{
    setWantsKeyboardFocus(true);
    panel = std::make_unique<nxa::jucegui::components::NamedPanel>("SCL/KBM Tuning");
    panel->isTabbed = true;
    panel->tabNames = {"SCL", "KBM"};
    panel->selectTab(0);
    // Set after selectTab(0), so that first selection does not come through here and tabIndex
    // relies on its initial 0.
    panel->onTabSelected = [safe = Safe(this)](int i)
    {
        if (!safe)
            return;
        safe->tabIndex = i;
        if (auto* c = safe->contents())
        {
            c->sclEditor->setVisible(i == 0);
            c->kbmEditor->setVisible(i == 1);
            c->resized();
        }
    };
    addAndMakeVisible(*panel);
    panel->setContentAreaComponent(std::make_unique<TuningScreenContents>(*this, e));
    if (panel->isVisible())
        panel->resized();
    panel->resizeHeaderComponents();
}

TuningScreen::~TuningScreen() = default;

// Null until the panel has been given its contents, so callers check the result.
TuningScreenContents* TuningScreen::contents() const
{
    return dynamic_cast<TuningScreenContents*>(panel->contentAreaComp.get());
}

// Replaces both texts, dropping whatever was typed. An empty text appears as the default, and a
// later Apply then sends that default text and not an empty one. The `false` arguments keep the
// text areas from notifying listeners.
void TuningScreen::setSclKbmTexts(const std::string& scl, const std::string& kbm)
{
    auto* c = contents();
    if (!c)
        return;
    const auto sclShown = scl.empty() ? tuning::TuningManager::defaultScale() : scl;
    const auto kbmShown = kbm.empty() ? tuning::TuningManager::defaultMapping() : kbm;
    c->sclEditor->setText(juce::String::fromUTF8(sclShown.c_str()), false);
    c->kbmEditor->setText(juce::String::fromUTF8(kbmShown.c_str()), false);
}

void TuningScreen::doLoad()
{
    // Taken when the button is pressed and captured below, so changing tabs while the chooser is
    // open does not send a scale into the mapping's text.
    const bool forScl = tabIndex == 0;
    const std::string title = forScl ? "Load Scale (SCL)" : "Load Keyboard Mapping (KBM)";
    const std::string pattern = forScl ? "*.scl" : "*.kbm";
    if (!editor)
        return;
    editor->dialogs->launchFileChooser(
        fileChooser,
        {title,
         {},
         pattern,
         juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles},
        [safe = Safe(this), forScl](std::vector<std::filesystem::path> chosen)
        {
            // Anything but exactly one chosen path leaves the texts as they are.
            if (!safe || chosen.size() != 1)
                return;
            const auto reading = readFileToString(chosen.front());
            if (!reading.text)
            {
                if (safe->editor)
                    safe->editor->dialogs->displayError("Tuning Error", reading.error);
                return;
            }
            if (auto* c = safe->contents())
                (forScl ? c->sclEditor : c->kbmEditor)
                    ->setText(juce::String::fromUTF8(reading.text->data(),
                                                     static_cast<int>(reading.text->size())),
                              false);
        });
}

void TuningScreen::doApply()
{
    auto* c = contents();
    if (!c || !editor)
        return;
    editor->commands->sendSclKbm(c->sclEditor->getText().toStdString(),
                                 c->kbmEditor->getText().toStdString());
}

void TuningScreen::visibilityChanged()
{
    // Hiding the screen also calls this, hence the test. Edits that were not applied are replaced
    // the next time the screen is shown.
    if (isVisible() && editor)
        setSclKbmTexts(editor->data->model.copies.sclText, editor->data->model.copies.kbmText);
}

void TuningScreen::resized()
{
    const auto b = getLocalBounds();
    // Leaves 80 pixels at the sides and 40 above and below: a 1000 x 700 screen gives a panel of
    // 840 x 620 at (80, 40).
    panel->setBounds(b.getX() + 80, b.getY() + 40, std::max(b.getWidth() - 160, 0),
                     std::max(b.getHeight() - 80, 0));
}

void TuningScreen::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour::fromRGB(144, 144, 144).withAlpha(0.3f));
    // The text areas take the theme in use, also one chosen since they were made.
    if (auto* c = contents())
        for (auto* t : {c->sclEditor.get(), c->kbmEditor.get()})
            c->applyThemeColours(*t);
}

bool TuningScreen::keyPressed(const juce::KeyPress& key)
{
    // Returning false lets other keys travel on to the parent components. Escape pressed inside a
    // text area is handled by that area's onEscapeKey.
    if (key.getKeyCode() != escapeKey)
        return false;
    setVisible(false);
    return true;
}
} // namespace klvn::ui::app::other_screens
