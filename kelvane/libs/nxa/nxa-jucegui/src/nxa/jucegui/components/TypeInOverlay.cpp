#include "nxa/jucegui/components/TypeInOverlay.h"

#include "nxa/jucegui/components/ContinuousParamEditor.h"
#include "nxa/jucegui/components/NamedPanel.h"

namespace nxa::jucegui::components
{
namespace
{
juce::String typeInText(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}

void setTextAgain(juce::TextEditor& t)
{
    t.setText(t.getText(), false);
}
} // namespace

TypeInOverlay::TypeInOverlay(ContinuousParamEditor& o)
    : style::ComponentStyleConsumer("typeinoverlay"), owner(o),
      textEditor(std::make_unique<juce::TextEditor>())
{
    // Focus given to the overlay lands on its text field.
    setWantsKeyboardFocus(false);
    onStyleChanged();
    if (auto* s = owner.continuous())
        textEditor->setText(typeInText(s->getValueAsString()), true);
    textEditor->selectAll();
    addAndMakeVisible(*textEditor);
    textEditor->addListener(this);
}

TypeInOverlay::~TypeInOverlay()
{
    textEditor->removeListener(this);
}

void TypeInOverlay::onStyleChanged()
{
    // Before the overlay reaches a panel there is no sheet to read; placing it styles it.
    if (!style())
        return;
    const auto f = font("labelfont");
    const auto ink = colour("labelcolor");
    textEditor->setFont(f);
    textEditor->setColour(juce::TextEditor::textColourId, ink);
    textEditor->setColour(juce::TextEditor::highlightedTextColourId, ink);
    textEditor->setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    textEditor->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    textEditor->setColour(juce::TextEditor::focusedOutlineColourId,
                          juce::Colours::transparentBlack);
    textEditor->setIndents(0, 0);
    textEditor->setJustification(juce::Justification::centred);
    textEditor->applyFontToAllText(f, true);
    textEditor->applyColourToAllText(ink, true);
    setTextAgain(*textEditor);
    textEditor->resized();
}

void TypeInOverlay::resized()
{
    onStyleChanged();
    textEditor->setBounds(2, titleHeight + 2, std::max(0, getWidth() - 4),
                          std::max(0, getHeight() - titleHeight - 4));
    setTextAgain(*textEditor);
    textEditor->selectAll();
}

void TypeInOverlay::focusGained(FocusChangeType)
{
    textEditor->selectAll();
}

void TypeInOverlay::paint(juce::Graphics& g)
{
    g.fillAll(colour("background"));
    g.setColour(colour("brightoutline"));
    g.drawRect(getLocalBounds(), 1);
    g.setFont(font("labelfont"));
    g.setColour(colour("labelcolor"));
    if (auto* s = owner.continuous())
        g.drawText(typeInText(s->getLabel()), juce::Rectangle<int>(0, 0, getWidth(), titleHeight),
                   juce::Justification::centred, true);
    g.setColour(colour("brightoutline"));
    g.drawLine(0.f, titleHeight - 1.f, static_cast<float>(getWidth()), titleHeight - 1.f, 1.f);
}

void TypeInOverlay::textEditorReturnKeyPressed(juce::TextEditor&)
{
    auto* s = owner.continuous();
    if (!s)
    {
        owner.dismissTypeIn();
        return;
    }
    bool accepted{false};
    owner.withEditBracket(
        [&] { accepted = s->tryToSetValueAsString(textEditor->getText().toStdString()); });
    if (accepted)
    {
        owner.notifyAccessibilityValueChanged();
        owner.repaint();
        owner.dismissTypeIn();
    }
    else
        textEditor->selectAll();
}

void TypeInOverlay::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    owner.dismissTypeIn();
}

void TypeInOverlay::textEditorFocusLost(juce::TextEditor&)
{
    owner.dismissTypeIn();
}

juce::Point<int> TypeInOverlay::placeInPanel(juce::Point<int> p, juce::Point<int> panel)
{
    if (p.x + width > panel.x)
        p.x = panel.x - width - 2;
    if (p.y + height > panel.y)
        p.y = panel.y - height - 2;
    return p;
}
} // namespace nxa::jucegui::components
