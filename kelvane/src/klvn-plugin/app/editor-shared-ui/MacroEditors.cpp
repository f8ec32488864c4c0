/*
 * Shows and edits the macros of a part. A SingleMacroEditor owns three widgets for one macro, a
 * continuous knob, a stepped knob and a toggle, and shows the one that fits the macro's mode and
 * step count. Their attachments read and write through the editor to a cached copy of the engine's
 * state. An edit copies the macro, changes it, stores it in the cache and then sends it to the
 * engine, without waiting for an answer. MacroDisplay places a grid of these editors for the
 * selected part and passes part and data changes on to them.
 */
#include "editor-shared-ui/MacroEditors.h"

#include <utility>

#include "nxa/jucegui/components/ComponentProperties.h"
#include "nxa/clap_juce_shim/HostContextMenu.h"
#include "nxa/jucegui/components/GlyphPainter.h"

#include "editor-shared-ui/EditorSendConnection.h"
#include "editor-responses/EditorSends.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorLook.h"
#include "editor-services/EditorMenus.h"
#include "editor-services/LentServices.h"
#include "editor-services/MenuValueTypein.h"
#include "theme/ColorMap.h"
#include "theme/ThemeApplier.h"
#include "editor-services/ToolkitConversions.h"

namespace klvn::ui::app::shared
{
namespace w = nxa::jucegui::components;

// ---- attachments: each reads the cached macro at every call ----

std::string MacroValueAttachment::getLabel() const
{
    return editor.macro().name.str();
}

float MacroValueAttachment::getValue() const
{
    return editor.macro().value;
}

void MacroValueAttachment::setValueFromGUI(const float& f)
{
    // macro() returns a copy, so nothing changes until store() writes it back. Storing comes
    // before the tooltip because the tooltip's text is read from the cache again and would
    // otherwise show the old value.
    auto m = editor.macro();
    m.value = m.valueInOwnRange(f);
    editor.store(m);
    if (auto* sends = editor.sendPath())
        sendMacroValue(*sends, m);
    editor.showSimpleTooltip(getLabel(), getValueAsString());
}

float MacroValueAttachment::getMin() const
{
    // Only the bipolar mode reaches below zero; the other modes start at 0.
    return editor.macro().mode == Macro::BIPOLAR ? -1.f : 0.f;
}

bool MacroValueAttachment::isBipolar() const
{
    return editor.macro().mode == Macro::BIPOLAR;
}

std::string MacroSteppedAttachment::getLabel() const
{
    return editor.macro().name.str();
}

int MacroSteppedAttachment::getValue() const
{
    const auto m = editor.macro();
    return stepIndexOf(m, m.value);
}

int MacroSteppedAttachment::getDefaultValue() const
{
    return defaultStep(editor.macro());
}

void MacroSteppedAttachment::setValueFromGUI(const int& k)
{
    auto m = editor.macro();
    // The macro may have lost its steps since the widget was last refreshed; a step index then has
    // no meaning and is dropped.
    if (!isStepped(m))
        return;
    m.value = valueOfStep(m, k);
    editor.store(m);
    if (auto* sends = editor.sendPath())
        sendMacroValue(*sends, m);
    editor.showSimpleTooltip(getLabel(), getValueAsString());
}

std::string MacroSteppedAttachment::valueToString(int k) const
{
    const auto m = editor.macro();
    return isStepped(m) ? m.valueToString(k) : std::to_string(k);
}

int MacroSteppedAttachment::getMax() const
{
    // Step indices run from 0 to steps - 1, so 11 steps give a maximum of 10. A macro without
    // steps counts as having two, which keeps the range from collapsing to nothing while the
    // hidden stepped knob stays attached.
    return std::max<int>(editor.macro().steps, 2) - 1;
}

bool MacroSteppedAttachment::isBipolar() const
{
    return editor.macro().mode == Macro::BIPOLAR;
}

std::string MacroToggleAttachment::getLabel() const
{
    return editor.macro().name.str();
}

int MacroToggleAttachment::getValue() const
{
    // The toggle is on strictly above one half, so a value of exactly 0.5 reads as off.
    return editor.macro().value > 0.5f ? 1 : 0;
}

void MacroToggleAttachment::setValueFromGUI(const int& b)
{
    auto m = editor.macro();
    m.value = m.valueInOwnRange(b != 0 ? 1.f : 0.f);
    editor.store(m);
    if (auto* sends = editor.sendPath())
        sendMacroValue(*sends, m);
}

// ---- the mode-menu strip ----

void NarrowVerticalMenu::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void NarrowVerticalMenu::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void NarrowVerticalMenu::mouseDown(const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void NarrowVerticalMenu::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // The glyph gets a square area as high as the strip and centred on it, reaching past both
    // sides. With a width of 10 and a height of 30, d is 10 and the area runs from x -10 with
    // width 30. Painting into the narrow strip itself would shrink the glyph's area.
    const int d = (h - w) / 2;
    const auto ink =
        editor ? editor->look->themeColor(hovered ? theme::ColorMap::generic_content_highest
                                                  : theme::ColorMap::generic_content_high)
               : juce::Colours::white;
    // The local integer w does not get in the way here: a name before :: is looked up among
    // namespaces and types only, so w:: still means the alias.
    w::GlyphPainter::paintGlyph(g, {-d, 0, w + 2 * d, h}, w::GlyphPainter::ELLIPSIS_V, ink);
}

// ---- one macro ----

SingleMacroEditor::SingleMacroEditor(const EditorRoles* e, int p, int i, bool lo)
    : HasEditor(e), part(static_cast<std::int16_t>(p)), index(static_cast<std::int16_t>(i)),
      labelOnly(lo), copies(e ? &e->data->model.copies : nullptr)
{
    // The attachments are made before the widgets, which keep plain pointers to them.
    valueAttachment = std::make_unique<MacroValueAttachment>(*this);
    toggleAttachment = std::make_unique<MacroToggleAttachment>(*this);
    steppedAttachment = std::make_unique<MacroSteppedAttachment>(*this);
    // The gesture callbacks read part and index when they run, not when they are made, so after
    // setPartAndIndex they report the new macro without being installed again.
    juce::WeakReference<SingleMacroEditor> self(this);
    const auto begin = [self]
    {
        if (auto* m = self.get())
            if (auto* sends = m->sendPath())
                sendMacroBeginEndEdit(*sends, true, m->part, m->index);
    };
    const auto end = [self]
    {
        if (auto* m = self.get())
            if (auto* sends = m->sendPath())
                sendMacroBeginEndEdit(*sends, false, m->part, m->index);
    };
    // All three widgets carry the same parameter id, since they are alternative views of one
    // macro.
    const auto id = macroParamId(part, index);

    knob = std::make_unique<w::Knob>();
    knob->drawLabel = false;
    knob->onBeginEdit = begin;
    knob->onEndEdit = end;
    addValueTooltip(e, *knob, *valueAttachment);
    knob->onPopupMenu = [self](const juce::ModifierKeys&)
    {
        if (auto* m = self.get(); m && m->editor)
        {
            m->editor->look->hideTooltip();
            m->editor->menus->popupMenuForContinuous(m->knob.get());
        }
    };
    w::setClapParamId(*knob, id);
    knob->attachDataSource(valueAttachment.get());
    addAndMakeVisible(*knob);

    steppedKnob = std::make_unique<w::DiscreteKnob>();
    steppedKnob->wheelUpIncreases = true;
    steppedKnob->onBeginEdit = begin;
    steppedKnob->onEndEdit = end;
    addValueTooltip(e, *steppedKnob, *steppedAttachment);
    steppedKnob->onPopupMenu = [self](const juce::ModifierKeys&)
    {
        if (auto* m = self.get())
        {
            if (m->editor)
                m->editor->look->hideTooltip();
            m->showSteppedKnobMenu();
        }
    };
    w::setClapParamId(*steppedKnob, id);
    steppedKnob->attachDataSource(steppedAttachment.get());
    // Added hidden, as is the toggle below. Until updateFromEditorData has run, the continuous
    // knob is the visible one, whatever the macro's mode.
    addChildComponent(*steppedKnob);

    toggle = std::make_unique<w::ToggleButton>();
    toggle->drawMode = w::ToggleButton::GLYPH_WITH_BODY;
    toggle->onBeginEdit = begin;
    toggle->onEndEdit = end;
    w::setClapParamId(*toggle, id);
    toggle->attachDataSource(toggleAttachment.get());
    addChildComponent(*toggle);

    if (labelOnly)
    {
        nameLabel = std::make_unique<w::Label>();
        addAndMakeVisible(*nameLabel);
    }
    else
    {
        menuButton = std::make_unique<NarrowVerticalMenu>(e);
        menuButton->onClick = [self]
        {
            if (auto* m = self.get())
                m->showMenu();
        };
        addAndMakeVisible(*menuButton);
        nameField = std::make_unique<juce::TextEditor>("Name");
        nameField->setText("Macro", false);
        nameField->setJustification(juce::Justification::centred);
        nameField->addListener(this);
        if (editor)
        {
            const auto font =
                nxa::jucegui::style::toJuceFont(theme::ThemeApplier::interMediumFor(13));
            // Setting a font or text colour affects only text added later, so both are also
            // applied to the text already in the field.
            nameField->setFont(font);
            nameField->applyFontToAllText(font);
            const auto ink = editor->look->themeColor(theme::ColorMap::generic_content_high);
            nameField->setColour(juce::TextEditor::textColourId, ink);
            nameField->applyColourToAllText(ink);
            nameField->setColour(juce::TextEditor::backgroundColourId,
                                 editor->look->themeColor(theme::ColorMap::bg_1));
            nameField->setColour(juce::TextEditor::outlineColourId,
                                 juce::Colours::transparentBlack);
            nameField->setColour(juce::TextEditor::focusedOutlineColourId,
                                 juce::Colours::transparentBlack);
        }
        addAndMakeVisible(*nameField);
    }
}

SingleMacroEditor::~SingleMacroEditor()
{
    // The listener is removed while the field still exists. The widgets are then destroyed by
    // hand, before any member is destroyed automatically, so that none of them outlives the
    // attachment it points to, whatever the order in which the members are declared.
    if (nameField)
        nameField->removeListener(this);
    nameLabel.reset();
    nameField.reset();
    menuButton.reset();
    toggle.reset();
    steppedKnob.reset();
    knob.reset();
}

Macro SingleMacroEditor::macro() const
{
    // Without a cache the editor still works on a default macro that carries its own part, index
    // and name, so callers need no null check. store() drops changes in that case.
    if (!copies)
    {
        Macro m;
        m.part = part;
        m.index = index;
        m.name = Macro::defaultName(index);
        return m;
    }
    return cachedMacro(*copies, part, index);
}

void SingleMacroEditor::store(const Macro& m)
{
    if (copies)
        storeMacro(*copies, m);
}

EditorSends* SingleMacroEditor::sendPath() const
{
    // The override comes first, so it also serves an editor built without editor roles. Null means
    // edits stay in the cache and are not sent.
    if (sendsOverride)
        return sendsOverride;
    return editor ? &editor->data->sends : nullptr;
}

void SingleMacroEditor::showMenuAt(juce::PopupMenu menu, juce::Component* target)
{
    // When set, menuSeam receives the finished menu in place of the screen. With neither it nor an
    // editor, the menu is discarded.
    if (menuSeam)
        menuSeam(std::move(menu));
    else if (editor)
        menu.showMenuAsync(editor->menus->defaultPopupMenuOptions(target));
}

void SingleMacroEditor::setPartAndIndex(int p, int i)
{
    // Only the address changes here. The name and the visible widget still belong to the former
    // macro until updateFromEditorData runs, which is why MacroDisplay calls it straight
    // afterwards.
    part = static_cast<std::int16_t>(p);
    index = static_cast<std::int16_t>(i);
    const auto id = macroParamId(part, index);
    // The casts to the common base let the three different pointer types share one initializer
    // list.
    for (juce::Component* c : {static_cast<juce::Component*>(knob.get()),
                               static_cast<juce::Component*>(steppedKnob.get()),
                               static_cast<juce::Component*>(toggle.get())})
        w::setClapParamId(*c, id);
    repaint();
}

void SingleMacroEditor::updateFromEditorData()
{
    // Brings the name and the visible widget in line with the cache. The field's text is set
    // without a change message, so the refresh does not look like typing to the listener.
    const auto m = macro();
    if (nameField)
        nameField->setText(juce::String::fromUTF8(m.name.c_str()), false);
    if (nameLabel)
        nameLabel->setText(m.name.str());
    const bool isToggle = m.mode == Macro::TOGGLE;
    // Exactly one widget is visible: toggle mode wins whatever the step count, otherwise 2 or more
    // steps select the stepped knob and 0 or 1 the continuous one.
    knob->setVisible(!isToggle && m.steps < 2);
    steppedKnob->setVisible(!isToggle && m.steps >= 2);
    toggle->setVisible(isToggle);
    repaint();
}

void SingleMacroEditor::resized()
{
    const auto place = [](juce::Component& c, const RectI& r) { c.setBounds(toJuceRectangle(r)); };
    if (labelOnly)
    {
        const auto r = macroLabelEditorRects(getWidth(), getHeight());
        // Both knobs share one rectangle, since they are never visible together.
        place(*knob, r.knob);
        place(*steppedKnob, r.knob);
        place(*toggle, r.toggle);
        place(*nameLabel, r.label);
        return;
    }
    const auto r = macroGridEditorRects(getWidth(), getHeight());
    place(*knob, r.knob);
    place(*steppedKnob, r.knob);
    place(*toggle, r.toggle);
    place(*menuButton, r.menu);
    place(*nameField, r.name);
}

void SingleMacroEditor::showMenu()
{
    const auto m = macro();
    juce::WeakReference<SingleMacroEditor> self(this);
    // The menu is shown asynchronously, so each action keeps its mode and step count by value and
    // the editor by weak reference; a choice made after the editor is gone does nothing.
    const auto choose = [self](const MacroModeChoice& c)
    {
        return [self, mode = c.mode, steps = c.steps]
        {
            if (auto* e = self.get())
                e->setModeAndSteps(mode, steps);
        };
    };
    juce::PopupMenu menu;
    menu.addSectionHeader(juce::String::fromUTF8(m.name.c_str()));
    menu.addSeparator();
    for (const auto& c : plainModeChoices(m))
        menu.addItem(c.text, true, c.ticked, choose(c));
    for (const auto& [title, mode] :
         {std::pair{"Stepped", Macro::UNIPOLAR}, std::pair{"Bipolar Stepped", Macro::BIPOLAR}})
    {
        juce::PopupMenu sub;
        for (const auto& c : steppedChoices(m, mode))
            sub.addItem(c.text, true, c.ticked, choose(c));
        sub.addSeparator();
        // The mode is copied into a named capture because C++17 does not let a lambda capture a
        // structured binding directly.
        sub.addItem("Custom steps...", true, customStepsIn(m, mode),
                    [self, mode = mode]
                    {
                        if (auto* e = self.get())
                            e->showCustomStepsTypein(mode);
                    });
        // The last argument ticks the submenu itself, so the stepped mode in force can be seen
        // without opening it.
        menu.addSubMenu(title, sub, true, nullptr, steppedIn(m, mode));
    }
    showMenuAt(std::move(menu), menuButton.get());
}

void SingleMacroEditor::showCustomStepsTypein(Macro::Mode mode)
{
    // The type-in takes the editor by reference, so there is nothing to show without one.
    if (!editor)
        return;
    const auto m = macro();
    juce::WeakReference<SingleMacroEditor> self(this);
    juce::PopupMenu menu;
    // The typed number counts positions, both ends included. Bipolar spans 2, so 21 positions
    // leave 20 gaps of 2 / 20 = 0.1; unipolar spans 1, so 11 positions leave 10 gaps of the same
    // size.
    menu.addSectionHeader(mode == Macro::BIPOLAR ? "How many steps (type '21' for 1/10)"
                                                 : "How many steps (type '11' for step size 1/10)");
    menu.addSeparator();
    // The field starts with the present count only if the macro is already stepped in this mode;
    // otherwise it starts empty.
    menu.addCustomItem(-1,
                       std::make_unique<CustomStepsTypein>(
                           *editor, steppedIn(m, mode) ? std::to_string(m.steps) : "",
                           [self, mode](const std::string& text)
                           {
                               auto* e = self.get();
                               if (!e)
                                   return;
                               // Text that yields no step count leaves the macro as it was.
                               if (const auto n = typedStepCount(text))
                                   e->setModeAndSteps(mode, *n);
                           }),
                       nullptr, juce::String());
    showMenuAt(std::move(menu), menuButton.get());
}

void SingleMacroEditor::showSteppedKnobMenu()
{
    const auto m = macro();
    if (!isStepped(m))
        return;
    juce::WeakReference<SingleMacroEditor> self(this);
    juce::PopupMenu menu;
    menu.addSectionHeader(juce::String::fromUTF8(m.name.c_str()));
    menu.addSeparator();
    const auto setStep = [self](int k)
    {
        return [self, k]
        {
            if (auto* e = self.get())
            {
                // This takes the same path as turning the knob: cache, engine, tooltip. The knob
                // is repainted explicitly because the value changed without its involvement.
                e->steppedAttachment->setValueFromGUI(k);
                e->steppedKnob->repaint();
            }
        };
    };
    // Up to 33 steps are listed one by one with the current one ticked. From 34 on the list would
    // be too long, and the menu holds only the default entry and whatever the host adds.
    if (m.steps <= 33)
    {
        const int current = stepIndexOf(m, m.value);
        for (int k = 0; k < m.steps; ++k)
            menu.addItem(m.valueToString(k), true, k == current, setStep(k));
        menu.addSeparator();
    }
    menu.addItem("Set to Default", setStep(defaultStep(m)));
    // The host's own entries for this parameter can be added only when a plugin host is present.
    if (editor && editor->lent && editor->lent->pluginHost)
        nxa::clap_juce_shim::populateMenuFromHost(menu, macroParamId(part, index),
                                                  editor->lent->pluginHost);
    showMenuAt(std::move(menu), nullptr);
}

void SingleMacroEditor::setModeAndSteps(Macro::Mode mode, int steps)
{
    auto m = macro();
    // The qualifier is required: inside this method the plain name finds the member itself, which
    // hides the free function that changes the macro.
    shared::setModeAndSteps(m, mode, steps);
    store(m);
    // The full state is sent, since a message with only the value would not carry the new mode and
    // step count. The refresh that follows swaps in the matching widget.
    if (auto* sends = sendPath())
        sendMacroFullState(*sends, m);
    updateFromEditorData();
}

void SingleMacroEditor::commitName()
{
    if (!nameField)
        return;
    auto m = macro();
    const auto text = nameField->getText().toStdString();
    // An unchanged name stops here, so leaving the field without an edit sends nothing to the
    // engine.
    if (m.name == text)
        return;
    // A macro cannot be left nameless: an emptied field falls back to the default name for its
    // index, which is also written back to the field so that it shows what was stored.
    m.name = text.empty() ? Macro::defaultName(index) : text;
    if (text.empty())
        nameField->setText(juce::String::fromUTF8(m.name.c_str()), false);
    store(m);
    if (auto* sends = sendPath())
        sendMacroFullState(*sends, m);
}

void SingleMacroEditor::revertName()
{
    // The cache still holds the last committed name, because typing alone does not store anything.
    if (nameField)
        nameField->setText(juce::String::fromUTF8(macro().name.c_str()), false);
}
} // namespace klvn::ui::app::shared

namespace klvn::ui::app::edit_screen
{
MacroDisplay::MacroDisplay(const EditorRoles* e)
    : HasEditor(e), copies(e ? &e->data->model.copies : nullptr)
{
    // Without a cache the grid shows part 0, and each editor falls back to its default macro.
    const int part = copies ? copies->selectedPart : 0;
    for (int i = 0; i < numMacrosPerPart; ++i)
    {
        auto& ed = editors[static_cast<std::size_t>(i)];
        ed = std::make_unique<shared::SingleMacroEditor>(e, part, i, false);
        addAndMakeVisible(*ed);
        ed->updateFromEditorData();
    }
}

void MacroDisplay::useCopies(EngineCopies& c)
{
    // Only the pointer is kept, so the given copies must outlive this display. Nothing is redrawn
    // here; selectedPartChanged picks up the selected part, names and widget kinds from the new
    // cache.
    copies = &c;
    for (auto& ed : editors)
        ed->copies = &c;
}

void MacroDisplay::selectedPartChanged()
{
    const int part = copies ? copies->selectedPart : 0;
    for (int i = 0; i < numMacrosPerPart; ++i)
    {
        auto& ed = *editors[static_cast<std::size_t>(i)];
        ed.setPartAndIndex(part, i);
        // Names and widget kinds follow the new part at once, not at a later refresh.
        ed.updateFromEditorData();
    }
    repaint();
}

void MacroDisplay::macroDataChanged(int, int index)
{
    // The part argument is ignored: the editor reads its own part's macro again, so news about
    // another part merely redraws the same values. An index outside the grid is skipped.
    if (index >= 0 && index < numMacrosPerPart)
        editors[static_cast<std::size_t>(index)]->updateFromEditorData();
}

void MacroDisplay::resized()
{
    for (int k = 0; k < numMacrosPerPart; ++k)
    {
        // Cells are computed from the display's present size, and setting an editor's bounds makes
        // it lay out its own widgets in turn when its size changes.
        const auto r = shared::macroGridCell(getWidth(), getHeight(), k);
        editors[static_cast<std::size_t>(k)]->setBounds(toJuceRectangle(r));
    }
}
} // namespace klvn::ui::app::edit_screen
