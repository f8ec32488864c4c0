/*
 * Puts a text field into a pop-up menu as a custom item. Becoming visible starts a short timer,
 * whose callback fills, styles, focuses and selects the field; from then on Return passes the text
 * to the subclass's `setValueString` and triggers the item, while Escape dismisses the menus. The
 * subclasses supply the initial text and the action. Because a menu can outlast both the editor
 * and the control it edits, each is held weakly and checked again at every use.
 */
#include "editor-services/MenuValueTypein.h"

#include "editor-services/EditorLook.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace klvn::ui::app::shared
{
namespace
{
using nxa::jucegui::components::ContinuousParamEditor;

// The field shows its value a moment after the menu made it visible, once the menu window has
// placed it and can hand it the keyboard focus.
constexpr int showDelayMs{2};

juce::Font typeinFont()
{
    return juce::Font("Inter", "Medium", 13.0f);
}
} // namespace

// Passing false to `CustomComponent` turns off triggering by mouse click, so a click in the field
// places the caret instead of choosing the item and closing the menu.
MenuValueTypeinBase::MenuValueTypeinBase(const EditorRoles& e)
    : HasEditor(&e), juce::PopupMenu::CustomComponent(false), editorAlive(weakRoles(e))
{
    textEditor.setWantsKeyboardFocus(true);
    textEditor.addListener(this);
    textEditor.setIndents(2, 0);
    addAndMakeVisible(textEditor);
    textEditor.toFront(false);
}

MenuValueTypeinBase::~MenuValueTypeinBase()
{
    textEditor.removeListener(this);
}

const EditorRoles* MenuValueTypeinBase::liveEditor() const
{
    return editorAlive.get();
}

// The colour is looked up in steps: a subclass may try its control first, then comes the editor's
// style sheet, and last the field's own text colour, which needs neither.
juce::Colour MenuValueTypeinBase::getValueColour() const
{
    if (auto* e = liveEditor(); e && e->look->styleSheet)
        return nxa::jucegui::style::toJuceColour(
            e->look->styleSheet->getColour("continuousparameditor", "value"));
    return textEditor.findColour(juce::TextEditor::textColourId);
}

// At the ideal 180 by 22 the field gets 174 by 20.
void MenuValueTypeinBase::resized()
{
    // JUCE's reduction stops at zero size.
    textEditor.setBounds(getLocalBounds().reduced(3, 1));
}

void MenuValueTypeinBase::getIdealSize(int& width, int& height)
{
    width = idealWidth;
    height = idealHeight;
}

void MenuValueTypeinBase::visibilityChanged()
{
    // The callback can fire after the menu has closed and released this item, so it holds a
    // `SafePointer` rather than a bare `this`.
    juce::Timer::callAfterDelay(showDelayMs,
                                [safe = juce::Component::SafePointer<MenuValueTypeinBase>(this)]
                                {
                                    if (safe)
                                        safe->prepareShownField();
                                });
}

void MenuValueTypeinBase::prepareShownField()
{
    if (!textEditor.isVisible())
        return;
    // The text goes in before the styling, since `applyColourToAllText` and `applyFontToAllText`
    // restyle text already present.
    textEditor.setText(getInitialText(), juce::dontSendNotification);
    setupTextEditorStyle();
    textEditor.grabKeyboardFocus();
    textEditor.selectAll();
}

void MenuValueTypeinBase::setupTextEditorStyle()
{
    const auto c = getValueColour();
    textEditor.setColour(juce::TextEditor::backgroundColourId, c.withAlpha(0.2f));
    textEditor.setColour(juce::TextEditor::highlightColourId, c.withAlpha(0.32f));
    textEditor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    textEditor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    textEditor.setJustification(juce::Justification::centredLeft);
    textEditor.setBorder(juce::BorderSize<int>(3));
    // The typed text takes the theme's ink, whatever the look-and-feel's default.
    if (auto* e = liveEditor())
        textEditor.applyColourToAllText(e->look->themeColor(theme::ColorMap::generic_content_high),
                                        true);
    textEditor.applyFontToAllText(typeinFont(), true);
}

void MenuValueTypeinBase::textEditorReturnKeyPressed(juce::TextEditor&)
{
    // The value is applied first: triggering the item closes the menu, which holds the only
    // reference to this object.
    setValueString(textEditor.getText().toStdString());
    // Closes the whole menu; the item's result number has no action.
    triggerMenuItem();
}

void MenuValueTypeinBase::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    juce::PopupMenu::dismissAllActiveMenus();
}

MenuValueTypein::MenuValueTypein(const EditorRoles& e, ContinuousParamEditor& w)
    : MenuValueTypeinBase(e), widget(&w)
{
}

std::string MenuValueTypein::getInitialText() const
{
    if (!widget || !widget->continuous())
        return {};
    return widget->continuous()->getValueAsString();
}

void MenuValueTypein::setValueString(const std::string& text)
{
    // The control may have gone, or lost its source, since the menu opened; the typed text is then
    // dropped.
    if (!widget || !widget->continuous())
        return;
    auto* source = widget->continuous();
    if (text.empty())
        source->setValueFromGUI(source->getDefaultValue());
    else
        source->setValueAsString(text);
}

juce::Colour MenuValueTypein::getValueColour() const
{
    // A control that is gone, is no style consumer or has no style yet falls through to the base's
    // colour.
    if (widget)
        if (auto* styled =
                dynamic_cast<nxa::jucegui::style::ComponentStyleConsumer*>(widget.getComponent()))
            if (styled->style())
                return styled->colour("value");
    return MenuValueTypeinBase::getValueColour();
}

// Unlike `MenuValueTypein`, an empty text has no special meaning here and reaches the callback as
// it is.
CustomStepsTypein::CustomStepsTypein(const EditorRoles& e, std::string text,
                                     std::function<void(const std::string&)> callback)
    : MenuValueTypeinBase(e), initialText(std::move(text)), onText(std::move(callback))
{
}
} // namespace klvn::ui::app::shared
