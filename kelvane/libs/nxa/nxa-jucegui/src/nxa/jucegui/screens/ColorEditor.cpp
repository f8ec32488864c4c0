/*
 * Shows a list of named colours and lets the user change each one through a text field or a pop-up
 * picker. Both routes end in apply(), which stores the colour, calls the callbacks, refreshes the
 * list and restyles the open picker. Rows hold an index into entries rather than a copy of the
 * colour, so they read the current value whenever they paint. The editor listens to one picker at
 * a time: picker refers to it and pickerIndex says which entry it changes.
 */
#include "nxa/jucegui/screens/ColorEditor.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace nxa::jucegui::screens
{
namespace
{
// A null argument gives null, so callers can pass picker.getComponent() directly even after the
// picker has gone.
juce::ColourSelector* asSelector(juce::Component* c)
{
    return dynamic_cast<juce::ColourSelector*>(c);
}
} // namespace

// The changed callback must hold a callable, because apply() calls it without a test. The separate
// onChange hook may stay empty.
ColorEditor::ColorEditor(std::vector<Entry> e,
                         std::function<void(const std::string&, const juce::Colour&)> changed,
                         bool alpha)
    : components::NamedPanel("Color Editor"), entries(std::move(e)),
      onColorChanged(std::move(changed)), showAlpha(alpha)
{
    setupListView();
}

ColorEditor::~ColorEditor()
{
    // The picker belongs to its call-out box, not to this editor, so it can still be on screen
    // here. It must stop calling back into the editor and stop using pickerLookAndFeel before
    // either is destroyed.
    if (auto* p = asSelector(picker.getComponent()))
    {
        p->removeChangeListener(this);
        p->setLookAndFeel(nullptr);
        if (auto* box = p->findParentComponentOfClass<juce::CallOutBox>())
        {
            box->setLookAndFeel(nullptr);
            // dismiss() only posts a message, so the box outlives this call for a while. That is
            // why its look and feel is cleared first.
            box->dismiss();
        }
    }
}

void ColorEditor::setupListView()
{
    listView = std::make_unique<components::ListView>();
    listView->selectionMode = components::ListView::NO_SELECTION;
    // The count is read from entries on each call, so the list follows the vector without holding
    // a number of its own.
    listView->getRowCount = [this] { return static_cast<std::uint32_t>(entries.size()); };
    listView->getRowHeight = [] { return 28u; };
    listView->makeRowComponent = [this] { return std::make_unique<RowComponent>(*this); };
    listView->assignComponentToRow = [](const std::unique_ptr<juce::Component>& c, std::uint32_t i)
    {
        if (auto* row = dynamic_cast<RowComponent*>(c.get()))
            row->setIndex(static_cast<int>(i));
    };
    addAndMakeVisible(*listView);
}

void ColorEditor::resized()
{
    components::NamedPanel::resized();
    listView->setBounds(getContentArea());
}

// Common end of text and picker edits. The index must already be in range, which commitText() and
// changeListenerCallback() check before they call. The colour is stored before the callbacks run,
// so a callback that reads the entries sees the new value.
void ColorEditor::apply(int index, const juce::Colour& c)
{
    auto& entry = entries[static_cast<std::size_t>(index)];
    entry.second = c;
    onColorChanged(entry.first, c);
    if (onChange)
        onChange();
    listView->refresh(true);
    // The edited entry may be one of the colours the picker itself is drawn with, so an open
    // picker is restyled after each edit.
    stylePicker();
}

// Opens a picker for one entry, with screenArea as the place the call-out box points to. An index
// out of range does nothing and leaves a picker that is already open connected.
void ColorEditor::showPicker(int index, juce::Rectangle<int> screenArea)
{
    if (index < 0 || index >= static_cast<int>(entries.size()))
        return;
    // A picker still open stays open, but no longer edits anything.
    if (auto* old = asSelector(picker.getComponent()))
        old->removeChangeListener(this);
    pickerIndex = index;
    int flags = juce::ColourSelector::showAlphaChannel | juce::ColourSelector::showColourAtTop |
                juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace;
    if (!showAlpha)
        flags |= juce::ColourSelector::editableColour;
    auto selector = std::make_unique<juce::ColourSelector>(flags, 4, 0);
    selector->setCurrentColour(entries[static_cast<std::size_t>(index)].second,
                               juce::sendNotification);
    selector->setSize(300, 380);
    // Listening starts after the initial colour is set, so opening the picker is not taken for an
    // edit.
    selector->addChangeListener(this);
    picker = selector.get();
    // The box takes ownership of the selector, leaving picker as a plain reference to it. With a
    // null parent the box goes on the desktop, which is why the area must be in screen
    // coordinates.
    juce::CallOutBox::launchAsynchronously(std::move(selector), screenArea, nullptr);
    // This has to follow the launch, because stylePicker() finds the box by walking up from the
    // selector, which has no parent before that.
    stylePicker();
}

// Comparing source with the current picker drops messages from one that has been replaced;
// pickerIndex now belongs to the new picker, so an old message would change the wrong entry.
void ColorEditor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    auto* p = asSelector(picker.getComponent());
    if (!p || source != p || pickerIndex < 0 || pickerIndex >= static_cast<int>(entries.size()))
        return;
    apply(pickerIndex, p->getCurrentColour());
}

// Copies colours from the style sheet into the picker's look and feel. Without an open picker or a
// sheet it does nothing, so callers need not check first.
void ColorEditor::stylePicker()
{
    auto* p = picker.getComponent();
    const auto sheet = style();
    if (!p || !sheet)
        return;
    const auto b = colour("background"), t = colour("labelcolor"), o = colour("brightoutline");
    auto of = [&](const char* cls, const char* property)
    { return style::toJuceColour(sheet->getColour(cls, property)); };
    const auto v = of("value_bearing", "value"), vb = of("value_bearing", "valuebg"),
               gutter = of("value_gutter", "gutter"), h = of("graphical_handle", "handle");
    // Created on first use and then updated in place, so the picker and box keep pointing at the
    // same object.
    if (!pickerLookAndFeel)
        pickerLookAndFeel = std::make_unique<PickerLookAndFeel>();
    auto& lf = *pickerLookAndFeel;
    lf.calloutBackground = b;
    lf.calloutOutline = o;
    lf.setColour(juce::ColourSelector::backgroundColourId, b);
    lf.setColour(juce::ColourSelector::labelTextColourId, t);
    lf.setColour(juce::Label::textColourId, t);
    lf.setColour(juce::Slider::backgroundColourId, gutter);
    lf.setColour(juce::Slider::trackColourId, v);
    lf.setColour(juce::Slider::thumbColourId, h);
    lf.setColour(juce::Slider::textBoxTextColourId, t);
    lf.setColour(juce::Slider::textBoxBackgroundColourId, vb);
    lf.setColour(juce::Slider::textBoxOutlineColourId, o);
    lf.setColour(juce::Slider::textBoxHighlightColourId, v.withAlpha(0.4f));
    lf.setColour(juce::TextEditor::backgroundColourId, vb);
    lf.setColour(juce::TextEditor::textColourId, t);
    lf.setColour(juce::TextEditor::outlineColourId, o);
    lf.setColour(juce::TextEditor::focusedOutlineColourId, v);
    lf.setColour(juce::TextEditor::highlightColourId, v.withAlpha(0.4f));
    lf.setColour(juce::CaretComponent::caretColourId, t);
    p->setLookAndFeel(&lf);
    if (auto* box = p->findParentComponentOfClass<juce::CallOutBox>())
    {
        box->setLookAndFeel(&lf);
        box->repaint();
    }
    // Setting the same look and feel again sends no change notice, so the new colours show up
    // through an explicit repaint.
    p->repaint();
}

void ColorEditor::PickerLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width,
                                                      int height, float sliderPos, float, float,
                                                      juce::Slider::SliderStyle,
                                                      juce::Slider& slider)
{
    const float fx = static_cast<float>(x), fh = static_cast<float>(height);
    const float top = static_cast<float>(y) + 0.3f * fh;
    const float trackHeight = std::max(0.f, fh - 2.f * (0.3f * fh));
    g.setColour(slider.findColour(juce::Slider::backgroundColourId));
    g.fillRoundedRectangle(fx, top, std::max(0.f, static_cast<float>(width)), trackHeight, 2.f);
    g.setColour(slider.findColour(juce::Slider::trackColourId));
    // The filled part is at least 2 pixels wide, so it stays visible at the minimum: with x 10 and
    // sliderPos 10 the width is 12 - 10 = 2.
    g.fillRoundedRectangle(fx, top, std::max(0.f, std::max(sliderPos, fx + 2.f) - fx), trackHeight,
                           2.f);
    g.setColour(slider.findColour(juce::Slider::thumbColourId));
    g.fillRect(sliderPos - 1.f, top - 1.f, 2.f, trackHeight + 2.f);
}

void ColorEditor::PickerLookAndFeel::drawCallOutBoxBackground(juce::CallOutBox&, juce::Graphics& g,
                                                              const juce::Path& path, juce::Image&)
{
    g.setColour(calloutBackground);
    g.fillPath(path);
    g.setColour(calloutOutline);
    g.strokePath(path, juce::PathStrokeType(1.f));
}

// The row starts without an entry to show; setIndex() supplies one when the list assigns the row.
// Return and loss of focus both commit the text.
ColorEditor::RowComponent::RowComponent(ColorEditor& e)
    : editor(e), nameLabel(std::make_unique<components::Label>()),
      valueEditor(std::make_unique<components::TextEditor>())
{
    nameLabel->justification = juce::Justification::centredLeft;
    nameLabel->repaint();
    valueEditor->setJustification(juce::Justification::centredLeft);
    valueEditor->onReturnKey = [this] { commitText(); };
    valueEditor->onFocusLost = [this] { commitText(); };
    addAndMakeVisible(*nameLabel);
    addAndMakeVisible(*valueEditor);
}

ColorEditor::RowComponent::~RowComponent() = default;

// Fills the row from an entry. It also runs on refreshes, when it replaces the text in the field
// with the stored colour.
void ColorEditor::RowComponent::setIndex(int i)
{
    index = i;
    if (i >= 0 && i < static_cast<int>(editor.entries.size()))
    {
        const auto& entry = editor.entries[static_cast<std::size_t>(i)];
        nameLabel->setText(entry.first);
        valueEditor->setText(juce::String(editor.formatColor(entry.second)), false);
    }
    repaint();
}

// Text that parses goes to apply(), even if the colour is the one already stored, so the callbacks
// can report an unchanged value. Text that doesn't parse is replaced by the stored colour.
void ColorEditor::RowComponent::commitText()
{
    if (index < 0 || index >= static_cast<int>(editor.entries.size()))
        return;
    if (const auto c = editor.parseColor(valueEditor->getText().toStdString()))
        editor.apply(index, *c);
    else
        valueEditor->setText(juce::String(editor.formatColor(
                                 editor.entries[static_cast<std::size_t>(index)].second)),
                             false);
}

// Shared by painting, hover and click tests, so the three agree on the area. A row 28 high gives a
// swatch of 32 by 22; below a height of 7 the swatch height is 0 rather than negative.
juce::Rectangle<int> ColorEditor::RowComponent::swatch() const
{
    const auto b = getLocalBounds();
    return {b.getX() + 1, b.getY() + 3, 32, b.getHeight() < 7 ? 0 : b.getHeight() - 6};
}

void ColorEditor::RowComponent::resized()
{
    const auto b = getLocalBounds();
    // The name starts at 36, clear of the swatch that ends at 33, and runs to 196. The text field
    // takes 201 to 319.
    nameLabel->setBounds(b.getX() + 36, b.getY(), 160, b.getHeight());
    valueEditor->setBounds(b.getX() + 201, b.getY(), 118, b.getHeight());
}

void ColorEditor::RowComponent::paint(juce::Graphics& g)
{
    if (index < 0 || index >= static_cast<int>(editor.entries.size()))
        return;
    const auto s = swatch();
    g.setColour(editor.entries[static_cast<std::size_t>(index)].second);
    g.fillRect(s);
    g.setColour(isSwatchHovered ? juce::Colours::white : juce::Colours::grey);
    g.drawRect(s, isSwatchHovered ? 2 : 1);
}

void ColorEditor::RowComponent::mouseMove(const juce::MouseEvent& e)
{
    const bool over = swatch().contains(e.getPosition());
    // Repainting just when the state flips avoids a repaint for each mouse movement.
    if (over != isSwatchHovered)
    {
        isSwatchHovered = over;
        repaint();
    }
}

// Needed because mouseMove() stops arriving once the pointer leaves the row, which would leave the
// highlight on.
void ColorEditor::RowComponent::mouseExit(const juce::MouseEvent&)
{
    if (isSwatchHovered)
    {
        isSwatchHovered = false;
        repaint();
    }
}

void ColorEditor::RowComponent::mouseDown(const juce::MouseEvent& e)
{
    // The upper bound of the index is checked in showPicker().
    if (index >= 0 && swatch().contains(e.getPosition()))
        editor.showPicker(index, localAreaToGlobal(swatch()));
}

// Hands a style sheet to the label and text field when the row is placed in a component tree. The
// search goes upwards, passes over style consumers that have no sheet yet, and stops at the first
// that has one. If none is found, the children keep the style they had.
void ColorEditor::RowComponent::parentHierarchyChanged()
{
    for (auto* p = getParentComponent(); p; p = p->getParentComponent())
        if (auto* consumer = dynamic_cast<style::StyleConsumer*>(p))
            if (const auto sheet = consumer->style())
            {
                nameLabel->setStyle(sheet);
                nameLabel->onStyleChanged();
                valueEditor->setStyle(sheet);
                valueEditor->onStyleChanged();
                return;
            }
}
} // namespace nxa::jucegui::screens
