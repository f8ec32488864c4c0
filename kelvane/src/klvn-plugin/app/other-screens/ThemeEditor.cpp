/*
 * Lets the user recolour the running editor and passes the result to the engine in a delayed
 * message. A pick in the colour list arrives in colourChanged, which writes the shared colour map,
 * marks it as custom, restyles the editor and arms a timer. The timer's callback sends the whole
 * map as JSON, so a burst of picks costs one message. The list is a snapshot of the map, so it
 * must be rebuilt when another theme is applied. The window owns the panel, and closing it only
 * hides it.
 */
#include "other-screens/ThemeEditor.h"

#include <algorithm>

#include "editor-services/EditorCommands.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorLook.h"
#include "editor-responses/EditorSends.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace klvn::ui::app::other_screens
{
namespace
{
using theme::ColorMap;
using SafeThemeEditor = juce::Component::SafePointer<ThemeEditor>;

// The derived colours follow their base with these alpha bytes.
constexpr std::uint8_t derivedAlphas[3]{20, 82, 128};

// The three blocks of ids that colourChanged fills in itself, so the list leaves them out. It
// writes to base + 1 to base + 3, which matches these ranges only while the bases have ids 1, 5
// and 9.
bool isDerived(std::uint32_t id)
{
    return (id >= 2 && id <= 4) || (id >= 6 && id <= 8) || (id >= 10 && id <= 12);
}

nxa::jucegui::style::Colour styleColour(const juce::Colour& c)
{
    return nxa::jucegui::style::Colour::fromARGB(c.getARGB());
}
} // namespace

ThemeEditor::ThemeEditor(const EditorRoles* e) : WindowPanel(0), HasEditor(e)
{
    loadButton = std::make_unique<nxa::jucegui::components::TextPushButton>();
    loadButton->setLabel("Load Theme");
    loadButton->onClick = [safe = SafeThemeEditor(this)]
    {
        if (safe && safe->editor)
            safe->editor->commands->promptForLoadTheme();
    };
    addAndMakeVisible(*loadButton);
    saveButton = std::make_unique<nxa::jucegui::components::TextPushButton>();
    saveButton->setLabel("Save Theme");
    saveButton->onClick = [safe = SafeThemeEditor(this)]
    {
        if (safe && safe->editor)
            safe->editor->commands->promptForSaveTheme();
    };
    addAndMakeVisible(*saveButton);
    // Comes last because it ends in resized(), which uses both buttons without a null check.
    rebuildFromThemeApplier();
}

ThemeEditor::~ThemeEditor()
{
    // Closing the editor within the delay still hands the engine the last edit.
    if (isTimerRunning())
        timerCallback();
}

std::vector<nxa::jucegui::screens::ColorEditor::Entry> ThemeEditor::editableColours() const
{
    std::vector<nxa::jucegui::screens::ColorEditor::Entry> list;
    if (!editor)
        return list;
    const auto& map = editor->look->themeApplier->colorMap();
    for (std::uint32_t id = 0; id < ColorMap::colourCount; ++id)
        if (!isDerived(id))
            list.emplace_back(ColorMap::colorName(id),
                              nxa::jucegui::style::toJuceColour(map.get(id, 1.f)));
    return list;
}

// Destroys the present colour list and builds a new one, so it must not be called from that list's
// own callbacks.
void ThemeEditor::rebuildFromThemeApplier()
{
    if (colorEditor)
    {
        removeChildComponent(colorEditor.get());
        colorEditor.reset();
    }
    colorEditor = std::make_unique<nxa::jucegui::screens::ColorEditor>(
        editableColours(),
        [self = this, weak = editor ? weakRoles(*editor) : WeakRoles{}](const std::string& key,
                                                                        const juce::Colour& c)
        {
            if (weak.get())
                self->colourChanged(key, c);
        },
        true);
    colorEditor->onChange =
        [weak = editor ? weakRoles(*editor) : WeakRoles{}, self = SafeThemeEditor(this)]
    {
        if (const auto* safe = weak.get(); safe && safe->look)
            safe->look->repaintEditor();
        // The window installed the style on this panel by itself, so the panel takes it again here
        // to show the new colours. Before that first install style() is null and nothing is done.
        if (self && self->style())
            nxa::jucegui::style::installStyle(*self, self->style());
    };
    addAndMakeVisible(*colorEditor);
    resized();
}

void ThemeEditor::colourChanged(const std::string& key, const juce::Colour& colour)
{
    if (!editor)
        return;
    auto& map = editor->look->themeApplier->colorMap();
    for (std::uint32_t id = 0; id < ColorMap::colourCount; ++id)
    {
        if (ColorMap::colorName(id) != key)
            continue;
        const auto c = styleColour(colour);
        map.set(id, c);
        if (id == ColorMap::accent_1b || id == ColorMap::accent_2a || id == ColorMap::accent_2b)
            for (std::uint32_t k = 0; k < 3; ++k)
            {
                // A derived colour keeps the base's red, green and blue and replaces only the
                // alpha: a new base at id 5 gives id 6 alpha 20, id 7 alpha 82 and id 8 alpha 128.
                auto derived = c;
                derived.a = derivedAlphas[k];
                map.set(id + 1 + k, derived);
            }
        break;
    }
    map.id = ColorMap::custom;
    editor->data->model.theme.id = static_cast<std::int32_t>(ColorMap::custom);
    editor->look->themeApplier->applyColorMapToStyleSheet(*editor->look->styleSheet);
    editor->look->restyle();
    // Starting a running timer begins the wait afresh, so only a pause of sendDelayMs lets the
    // send happen.
    startTimer(sendDelayMs);
}

void ThemeEditor::timerCallback()
{
    // A JUCE timer repeats until stopped; without this the map would be sent again every half
    // second.
    stopTimer();
    if (editor)
        editor->data->sends.send(messaging::client::ClientToEngineMessageId::SetEditedColormap,
                                 editor->look->themeApplier->colorMap().toJson());
}

void ThemeEditor::resized()
{
    const auto area = getLocalBounds().reduced(6);
    const auto w = getWidth();
    const auto h = getHeight();
    // At 520 x 700 the list is 508 x 654 and ends at y 660, and the 28 high buttons start at y
    // 666, with Load at x 268 and Save at x 394. The clamps keep sizes from going negative in a
    // tiny window.
    const auto rowHeight = std::min(28, std::max(area.getHeight(), 0));
    if (colorEditor)
        colorEditor->setBounds(6, 6, std::max(w - 12, 0), std::max(h - 46, 0));
    saveButton->setBounds(w - 126, h - 6 - rowHeight, 120, rowHeight);
    loadButton->setBounds(w - 252, h - 6 - rowHeight, 120, rowHeight);
}

ThemeEditorWindow::ThemeEditorWindow(const EditorRoles* e)
    : juce::DocumentWindow("Edit Theme", juce::Colours::black, juce::DocumentWindow::closeButton,
                           true),
      HasEditor(e)
{
    setUsingNativeTitleBar(true);
    setAlwaysOnTop(true);
    themeEditor = std::make_unique<ThemeEditor>(e);
    if (e)
        nxa::jucegui::style::installStyle(*themeEditor, e->look->styleSheet);
    // Sized before it becomes the content, because the window takes its own size from the content.
    themeEditor->setSize(520, 700);
    setContentNonOwned(themeEditor.get(), true);
    setResizable(true, false);
    centreWithSize(getWidth(), getHeight());
}

ThemeEditorWindow::~ThemeEditorWindow()
{
    // The window does not own its content, so it has to let go of the panel before the themeEditor
    // member is destroyed.
    clearContentComponent();
}

void ThemeEditorWindow::closeButtonPressed()
{
    // The panel lives on while hidden, so an armed send still goes out when its timer fires.
    setVisible(false);
}

void ThemeEditorWindow::refreshFromThemeApplier()
{
    if (themeEditor)
        themeEditor->rebuildFromThemeApplier();
}
} // namespace klvn::ui::app::other_screens
