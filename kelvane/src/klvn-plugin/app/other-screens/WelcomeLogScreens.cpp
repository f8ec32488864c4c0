/*
 * Provides two overlays, one that greets the user and one that shows the log. The welcome screen
 * paints all its text itself and takes the keyboard focus when shown; Escape or a mouse press ends
 * in dismiss(), which records that it was seen and hides it. The log screen uses a read-only text
 * area, filled with the full log whenever it becomes visible. Its button and Escape only hide it,
 * with nothing recorded.
 */
#include "other-screens/WelcomeLogScreens.h"

#include <algorithm>

#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorLook.h"
#include "editor-services/ReadableColour.h"
#include "editor-services/ResourceLoaders.h"
#include "nxa/jucegui/style/StyledComponent.h"
#include "utils/Logging.h"

namespace klvn::ui::app::other_screens
{
namespace
{
using nxa::jucegui::style::toJuceFont;
using theme::ColorMap;
using theme::ThemeApplier;

// Keeps sizes from going negative when a component is smaller than its margins: a 200 wide welcome
// screen would give its panel a width of -80, which becomes 0.
juce::Rectangle<int> box(int x, int y, int w, int h)
{
    return {x, y, std::max(w, 0), std::max(h, 0)};
}
} // namespace

// Only the doubled line feeds break the text; the other wrapping is done when it is drawn. The
// closing paragraph names the ways to dismiss the screen, so it has to agree with keyPressed and
// mouseDown.
const char* const welcomeBodyText =
    "Welcome to the Kelvane beta! The synth is now stable, many of the features are complete, "
    "and we are opening up the tool to a wider audience for testing and feedback as we push "
    "towards 1.0.\n\n"
    "As with all beta software, we strongly suggest you consider using limiter and don't use "
    "in-ear headphones when experimenting.\n\n"
    "We love early testers, documenters, and designers on all our projects. The best way to chat "
    "with the Grellis Synth Team devs about Kelvane is to join the Grellis Synth Team discord and "
    "hop into the #kelvane-users or #kelvane-dev channels. There is a link to our discord in the "
    "synth about screen, available by pressing the logo in the upper right corner\n\n"
    "Finally, we love developers too! If you want to join the team and help sling some code on "
    "the project, please get in touch.\n\n"
    "Press escape or click on this screen to dismiss. If you want to re-review this information, "
    "choose 'Show Welcome Screen' from the menu in the upper right corner.";

WelcomeScreen::WelcomeScreen(const EditorRoles* e) : HasEditor(e)
{
    setAccessible(true);
    // The visible words are painted, not held in child components, so this title is what a screen
    // reader has to announce.
    setTitle("Welcome to Kelvane Beta. Please use care. Press escape to use sampler.");
    setWantsKeyboardFocus(true);
}

void WelcomeScreen::visibilityChanged()
{
    // Without the focus Escape would not reach keyPressed. A component can be visible inside a
    // hidden parent, and then it cannot take the focus, so isShowing() is tested too.
    if (isVisible() && isShowing())
        grabKeyboardFocus();
}

// The one way out for both key and mouse. Hiding the screen by setVisible alone would not mark it
// as seen.
void WelcomeScreen::dismiss()
{
    if (editor)
        editor->dialogs->markWelcomeSeen();
    setVisible(false);
}

bool WelcomeScreen::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    dismiss();
    return true;
}

void WelcomeScreen::mouseDown(const juce::MouseEvent&)
{
    dismiss();
}

void WelcomeScreen::paint(juce::Graphics& g)
{
    if (!editor)
        return;
    const auto w = getWidth();
    const auto h = getHeight();
    // The whole area is first veiled in the background colour at 60 percent, then the panel is
    // filled with the same colour in full.
    g.fillAll(editor->look->themeColor(ColorMap::bg_1, 0.6f));
    // On a 1200 x 800 screen the panel is 920 x 560 at (140, 120), and the texts start 10 pixels
    // inside its left edge.
    const auto panel = box(140, 120, w - 280, h - 240);
    g.setColour(editor->look->themeColor(ColorMap::bg_1));
    g.fillRect(panel);
    g.setColour(editor->look->themeColor(ColorMap::generic_content_medium));
    g.drawRect(panel, 1);
    g.setFont(toJuceFont(ThemeApplier::interBoldFor(40)));
    // The panel's texts in their theme colours, unless a theme gives one of them the panel's
    // own colour (KL1's title is #E9E9E9 on #E2E2E2): then the panel's outline colour, or for
    // the warning its darker second colour.
    const auto ground = editor->look->themeColor(ColorMap::bg_1);
    g.setColour(shared::readableOn(ground,
                                   editor->look->themeColor(ColorMap::generic_content_highest),
                                   editor->look->themeColor(ColorMap::generic_content_medium)));
    g.drawText("Welcome to Kelvane", box(150, 130, w - 300, h - 260),
               juce::Justification::centredTop, true);
    g.setColour(shared::readableOn(ground, editor->look->themeColor(ColorMap::warning_1a),
                                   editor->look->themeColor(ColorMap::warning_1b)));
    g.drawText("Beta Release", box(150, 180, w - 300, h - 260), juce::Justification::centredTop,
               true);
    g.setFont(toJuceFont(ThemeApplier::interLightFor(22)));
    g.setColour(editor->look->themeColor(ColorMap::generic_content_high));
    // Wraps the body over at most 50 lines and squeezes it if needed. Its box has no height left
    // once the screen is 480 pixels high or less.
    g.drawFittedText(welcomeBodyText, box(150, 240, w - 300, h - 480), juce::Justification::topLeft,
                     50);
}

LogScreen::LogScreen(const EditorRoles* e) : HasEditor(e)
{
    monoFont = loadMonospaceFont(10.f);
    textArea = std::make_unique<juce::TextEditor>();
    textArea->setMultiLine(true, true);
    textArea->setReadOnly(true);
    textArea->setFont(monoFont);
    // The text area holds the focus while the log is shown, so Escape is handled here; keyPressed
    // covers the key when it reaches the screen itself.
    textArea->onEscapeKey = [safe = juce::Component::SafePointer<LogScreen>(this)]
    {
        if (safe)
            safe->setVisible(false);
    };
    addAndMakeVisible(*textArea);
    closeButton = std::make_unique<juce::TextButton>("Close");
    closeButton->setTitle("Close");
    closeButton->onClick = [safe = juce::Component::SafePointer<LogScreen>(this)]
    {
        if (safe)
            safe->setVisible(false);
    };
    addAndMakeVisible(*closeButton);
}

void LogScreen::visibilityChanged()
{
    if (!isVisible())
        return;
    // A snapshot: lines logged while the screen is open appear only when it is shown again.
    textArea->setText(juce::String::fromUTF8(getFullLog().c_str()), false);
    if (isShowing())
        textArea->grabKeyboardFocus();
}

bool LogScreen::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    setVisible(false);
    return true;
}

void LogScreen::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // At 800 x 600 the text area is 794 x 554 and ends at y 557; the button sits at (683, 563),
    // leaving 3 pixels to the right and bottom edges.
    textArea->setBounds(box(3, 3, w - 6, h - 46));
    closeButton->setBounds(box(w - 117, h - 37, 114, 34));
}

void LogScreen::paint(juce::Graphics& g)
{
    // A fixed opaque grey, so unlike the welcome screen this one paints without the editor's
    // theme.
    g.fillAll(juce::Colour::fromRGB(144, 144, 144));
}
} // namespace klvn::ui::app::other_screens
