/*
 * Provides two value fields, one continuous and one discrete, that are dragged vertically to
 * change the value and clicked to type it. Both share the text editing in
 * TextEditableValueSupport, which reaches the differing sources through small field adapters
 * chosen by overload. A press clears the dragged flag, the first drag event opens an edit, and the
 * release either closes that edit or, if nothing was dragged, opens the text editor. The editor is
 * a hidden child made once in the constructor, and a global mouse listener is installed while it
 * is in use.
 */
#include "nxa/jucegui/components/DraggableTextEditableValue.h"

#include <cmath>

namespace nxa::jucegui::components
{
// Drops the last word, usually a unit, when the full text is too wide: "440.00 Hz" becomes
// "440.00" if that fits. If the shortened text is too wide as well, the full text is returned and
// drawText in paintField curtails it.
juce::String valueTextForWidth(const juce::Font& font, const juce::String& text, float width)
{
    // As a curtailed line of text, which allows one pixel more than the width.
    const auto fits = [&](const juce::String& t)
    { return font.getStringWidthFloat(t) <= width + 1.f; };
    if (fits(text) || !text.containsChar(' '))
        return text;
    const auto number = text.upToLastOccurrenceOf(" ", false, false).trimEnd();
    return number.isNotEmpty() && fits(number) ? number : text;
}

bool TextEditableValueEditor::keyPressed(const juce::KeyPress& key)
{
    // JUCE compares modifiers when it matches a key, so Return with Command (Ctrl on Windows and
    // Linux) would not count as Return. Passing on a bare Return makes both commit the text.
    if (key.getKeyCode() == juce::KeyPress::returnKey && key.getModifiers().isCommandDown())
        return juce::TextEditor::keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    return juce::TextEditor::keyPressed(key);
}

namespace
{
// What the shared editing needs of each field's source.
struct ContinuousField
{
    data::Continuous* s;
    explicit operator bool() const { return s != nullptr; }
    std::string text(bool display) const
    {
        return display ? s->getValueAsString() : s->getValueAsStringForEditing();
    }
    bool trySet(const std::string& t) const { return s->setValueAsString(t); }
    void reset() const { s->setValueFromGUI(s->getDefaultValue()); }
};

struct DiscreteField
{
    data::Discrete* s;
    explicit operator bool() const { return s != nullptr; }
    std::string text(bool display) const
    {
        return display ? s->getValueAsString() : s->getValueAsStringForEditing();
    }
    bool trySet(const std::string& t) const { return s->trySetValueAsString(t); }
    void reset() const { s->setValueFromGUI(s->getDefaultValue()); }
};

// Fields are made on demand and hold the source attached at that moment, so do not keep one across
// a change of source. The const overloads serve valueText, which is const.
ContinuousField fieldOf(DraggableTextEditableValue& w)
{
    return {w.continuous()};
}
ContinuousField fieldOf(const DraggableTextEditableValue& w)
{
    return {w.continuous()};
}
DiscreteField fieldOf(DraggableTextEditableDiscreteValue& w)
{
    return {w.source};
}
DiscreteField fieldOf(const DraggableTextEditableDiscreteValue& w)
{
    return {w.source};
}

template <typename T> void paintField(T& w, juce::Graphics& g)
{
    g.setColour(w.colour(w.isHovered ? "background_hover" : "background"));
    g.fillRoundedRectangle(w.getLocalBounds().toFloat(), 3.f);
    // While the editor is open only the background is painted. The editor's own background is
    // transparent, so the value drawn here would show through behind the typed text.
    if (!fieldOf(w) || w.editor->isVisible())
        return;
    const auto f = w.font("labelfont");
    g.setFont(f);
    g.setColour(w.colour("value").withAlpha(w.isEnabled() ? 1.f : 0.5f));
    g.drawText(valueTextForWidth(f, juce::String::fromUTF8(w.valueText().c_str()),
                                 static_cast<float>(w.getWidth())),
               w.getLocalBounds(), juce::Justification::centred, true);
}
} // namespace

template <typename T> std::string TextEditableValueSupport<T>::valueText() const
{
    const auto f = fieldOf(self());
    return f ? f.text(useDisplayText) : std::string();
}

template <typename T> void TextEditableValueSupport<T>::initTextEditor()
{
    if (editor)
        self().removeChildComponent(editor.get());
    editor = std::make_unique<TextEditableValueEditor>();
    // The callbacks hold a weak pointer because the editor may call them while its owner is going
    // away.
    juce::Component::SafePointer<T> weak(&self());
    editor->onReturnKey = [weak]
    {
        if (weak)
            weak->commitEditor(true);
    };
    editor->onEscapeKey = [weak]
    {
        if (weak)
            weak->cancelEditor();
    };
    editor->onFocusLost = [weak]
    {
        // Hiding the editor also takes its focus away and so leads back here. The visibility test
        // stops that from committing a second time, or from committing text that was just
        // discarded.
        if (weak && weak->editor->isVisible())
            weak->commitEditor(false);
    };
    self().addChildComponent(*editor);
}

// A newly made editor has JUCE's default look, so this has to run again after initTextEditor
// replaces the editor.
template <typename T> void TextEditableValueSupport<T>::styleTextEditor()
{
    if (!editor)
        return;
    editor->setFont(self().font("labelfont"));
    for (const auto id : {juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                          juce::TextEditor::focusedOutlineColourId})
        editor->setColour(id, juce::Colours::black.withAlpha(0.f));
    editor->setIndents(0, 0);
    editor->setJustification(juce::Justification::centred);
}

template <typename T> void TextEditableValueSupport<T>::activateEditor()
{
    // The text is filled in and the editor shown before focus is requested, since a hidden
    // component cannot take keyboard focus. Selecting everything lets the first typed character
    // replace the old value.
    editor->setText(juce::String::fromUTF8(valueText().c_str()), true);
    editor->setVisible(true);
    editor->selectAll();
    editor->grabKeyboardFocus();
    // Clicking a component that does not take focus leaves the editor focused, so focus loss alone
    // would not notice the click. The flag keeps the listener from being added twice.
    if (!clickAwayListenerInstalled)
    {
        juce::Desktop::getInstance().addGlobalMouseListener(&clickAway);
        clickAwayListenerInstalled = true;
    }
}

// Return commits strictly: rejected text keeps the editor open and selected for another try.
// Losing focus commits leniently, so rejected text is dropped and the editor closes. Empty text
// resets the parameter to its default. Without a source the editor simply closes.
template <typename T> void TextEditableValueSupport<T>::commitEditor(bool strict)
{
    const auto text = editor->getText().toStdString();
    const auto f = fieldOf(self());
    if (!text.empty())
    {
        bool ok = true;
        if (f)
            self().withEditBracket([&] { ok = f.trySet(text); });
        if (strict && !ok)
        {
            editor->selectAll();
            return;
        }
    }
    else if (f)
        self().withEditBracket([&] { f.reset(); });
    closeEditor();
}

template <typename T> void TextEditableValueSupport<T>::removeClickAway()
{
    if (!clickAwayListenerInstalled)
        return;
    juce::Desktop::getInstance().removeGlobalMouseListener(&clickAway);
    clickAwayListenerInstalled = false;
}

template <typename T> void TextEditableValueSupport<T>::closeEditor()
{
    editor->setVisible(false);
    removeClickAway();
    // The hover ends only if the pointer has left the field. The argument makes JUCE count child
    // components, the editor among them.
    if (!self().isMouseOver(true))
        self().endHover();
    self().repaint();
}

template <typename T> void TextEditableValueSupport<T>::clickedAway(const juce::MouseEvent& e)
{
    // The editor may have been closed by another route while the listener was still installed, so
    // the leftover registration is removed here.
    if (!editor->isVisible())
    {
        removeClickAway();
        return;
    }
    auto* c = e.eventComponent;
    if (!c || c == &self() || self().isParentOf(c))
        return;
    // A click elsewhere in the same window hides the editor without committing the text. Clicks in
    // other windows leave it open.
    if (c->getTopLevelComponent() == self().getTopLevelComponent())
    {
        editor->setVisible(false);
        removeClickAway();
        if (!self().isMouseOver(true))
            self().endHover();
        self().repaint();
    }
}

// The template's members are defined in this source file, so both users must be instantiated here.
// A further widget type needs its own fieldOf overloads and another line like these.
template struct TextEditableValueSupport<DraggableTextEditableValue>;
template struct TextEditableValueSupport<DraggableTextEditableDiscreteValue>;

DraggableTextEditableValue::DraggableTextEditableValue()
    : ContinuousParamEditor(VERTICAL), style::ComponentStyleConsumer("draggabletexteditor")
{
    initTextEditor();
}

DraggableTextEditableValue::~DraggableTextEditableValue() = default;

void DraggableTextEditableValue::mouseDown(const juce::MouseEvent& e)
{
    // With no popup callback set, a popup click continues as an ordinary press.
    if (e.mods.isPopupMenu() && onPopupMenu)
    {
        onPopupMenu(e.mods);
        return;
    }
    dragged = false;
    if (auto* s = continuous())
        dragStartValue = s->getValue();
}

void DraggableTextEditableValue::mouseDrag(const juce::MouseEvent& e)
{
    auto* s = continuous();
    if (!s || (e.mods.isPopupMenu() && onPopupMenu))
        return;
    if (!dragged)
    {
        onBeginEdit();
        dragged = true;
    }
    const float dy = std::round(e.position.y - e.mouseDownPosition.y);
    const float factor = dragScale * (e.mods.isShiftDown() ? fineDragScale : 1.f);
    const float lo = s->getMin(), hi = s->getMax();
    // The value is worked out from the start value and the total distance, so rounding does not
    // build up over a long drag. For a range of 0 to 1, a start of 0.2, a factor of 1 and a
    // 50-pixel upward move, dy is -50 and the result is 0.7. The bounds are sorted because
    // std::clamp needs the lower one first, and a range may run downwards.
    const float next = std::clamp(s->getRangeSpan() * (dy * factor) * -0.01f + dragStartValue,
                                  std::min(lo, hi), std::max(lo, hi));
    inDragUpdate = true;
    if (e.mods.isCtrlDown())
        s->setValueFromGUIQuantized(next);
    else
        s->setValueFromGUI(next);
    inDragUpdate = false;
    repaint();
}

void DraggableTextEditableValue::mouseUp(const juce::MouseEvent& e)
{
    if (!continuous() || (e.mods.isPopupMenu() && onPopupMenu))
        return;
    // onEndEdit pairs with the onBeginEdit of the first drag event, so it must not be called for a
    // plain click.
    if (dragged)
        onEndEdit();
    else
        activateEditor();
}

void DraggableTextEditableValue::paint(juce::Graphics& g)
{
    paintField(*this, g);
}
void DraggableTextEditableValue::resized()
{
    editor->setBounds(getLocalBounds());
}

DraggableTextEditableDiscreteValue::DraggableTextEditableDiscreteValue()
    : style::ComponentStyleConsumer("draggabletexteditor")
{
    wheelUpIncreases = true;
    initTextEditor();
}

DraggableTextEditableDiscreteValue::~DraggableTextEditableDiscreteValue() = default;

void DraggableTextEditableDiscreteValue::attachDataSource(data::Discrete* s)
{
    DiscreteParamEditor::attachDataSource(s);
    // Keeps a drag or wheel move beyond an end from jumping to the other end. The setting is
    // stored on the source, not on this widget, so it also applies to other users of that source.
    if (s)
        s->setJogWrapsAtEnd(false);
}

void DraggableTextEditableDiscreteValue::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && onPopupMenu)
    {
        onPopupMenu(e.mods);
        return;
    }
    dragged = false;
    lastDragSteps = 0;
}

void DraggableTextEditableDiscreteValue::mouseDrag(const juce::MouseEvent& e)
{
    if (!source || (e.mods.isPopupMenu() && onPopupMenu))
        return;
    if (!dragged)
    {
        onBeginEdit();
        dragged = true;
    }
    const int dy = static_cast<int>(std::round(e.position.y - e.mouseDownPosition.y));
    const int perStep = e.mods.isShiftDown() ? 30 : 3;
    // Integer division rounds towards zero, so moves under 3 pixels either way do nothing. An
    // upward move of 7 pixels gives 2 steps and one of 9 gives 3. Only the difference from the
    // last count is applied, here 2 and then 1. Shift needs 30 pixels for a step.
    const int steps = -dy / perStep;
    if (steps != lastDragSteps)
    {
        const int delta = steps - lastDragSteps;
        inDragUpdate = true;
        if (e.mods.isShiftDown())
            source->setValueFromGUI(std::clamp(source->getValue() + delta, source->getMin(),
                                               std::max(source->getMin(), source->getMax())));
        else
            source->jog(delta);
        inDragUpdate = false;
        lastDragSteps = steps;
        notifyAccessibilityValueChanged();
    }
    repaint();
}

void DraggableTextEditableDiscreteValue::mouseUp(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && onPopupMenu)
        return;
    if (dragged)
        onEndEdit();
    else
        activateEditor();
    lastDragSteps = 0;
}

void DraggableTextEditableDiscreteValue::paint(juce::Graphics& g)
{
    paintField(*this, g);
}
void DraggableTextEditableDiscreteValue::resized()
{
    editor->setBounds(getLocalBounds());
}
} // namespace nxa::jucegui::components
