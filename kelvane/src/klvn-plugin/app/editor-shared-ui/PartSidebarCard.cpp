/*
 * Builds and runs a compact card that edits one part through a local copy of its values. An edit
 * changes that copy, then configurationChanged writes it into the editor's cached record,
 * refreshes the card from the cache and sends the whole record. Name, description, selection and
 * clipboard requests travel as separate messages. Widget and menu callbacks hold a safe pointer to
 * the card, because they may run after it is gone. The constructor leaves the values unread, so
 * resetFromEditorCache must run before the card shows the part's state.
 */
#include "editor-shared-ui/PartSidebarCard.h"

#include <algorithm>
#include <utility>

#include <tao/json/value.hpp>

#include "protocol/ClientToEngineMessageId.h"

#include "connectors/BoundControl.h"
#include "editor-shared-ui/EditorSendConnection.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorLook.h"
#include "editor-services/EditorMenus.h"
#include "connectors/PayloadDataAttachment.h"
#include "editor-shared-ui/SidebarMenus.h"
#include "theme/ThemeApplier.h"
#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "nxa/jucegui/components/GlyphPainter.h"
#include "nxa/jucegui/components/NameJogLabel.h"
#include "nxa/jucegui/components/Sliders.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace klvn::ui::app::shared
{
namespace
{
using Id = messaging::client::ClientToEngineMessageId;
using theme::ColorMap;
using Glyph = nxa::jucegui::components::GlyphPainter;
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

// The clipboard's content kind of a copied part.
constexpr std::int32_t partClipboardKind{4};
// The begin-edit kind of a part configuration gesture.
constexpr std::int64_t partConfigurationEditKind{14};

// Gives transparent black when there is no editor or no theme applier, so a colour is available to
// the paint code before a theme exists.
juce::Colour colourOf(const EditorRoles* editor, std::uint32_t id, float alpha = 1.f)
{
    if (!editor || !editor->look->themeApplier)
        return juce::Colours::transparentBlack;
    return editor->look->themeColor(id, alpha);
}

juce::Font fontOf(const nxa::jucegui::style::Font& f)
{
    return nxa::jucegui::style::toJuceFont(f);
}

// The card's send path and value tooltip: the editor's. It lives as long as the card, so that a
// widget callback that outlives the card sends nothing.
using CardConnection = EditorSendConnection;
} // namespace

// Needs an editor whose data is already in place, since the name is read from the cached copies
// here. The connection is made in the initializer list because the widget setup below dereferences
// it.
PartSidebarCard::PartSidebarCard(int p, const EditorRoles* e)
    : HasEditor(e), part(p), connection(std::make_unique<CardConnection>(e))
{
    namespace c = nxa::jucegui::components;
    // Lets mouseDown give the card itself the keyboard focus, on which the copy and paste commands
    // depend.
    setWantsKeyboardFocus(true);
    const auto self = juce::Component::SafePointer<PartSidebarCard>(this);
    // Wraps a step so that it runs on the card if it still exists and does nothing otherwise. The
    // returned function holds its own copies of the pointer and the step, so it can outlive this
    // constructor.
    const auto later = [self](auto step)
    {
        return [self, step]()
        {
            if (self)
                step(*self);
        };
    };

    const auto button = [this](std::unique_ptr<c::TextPushButton>& b, const std::string& label,
                               std::function<void()> onClick)
    {
        b = std::make_unique<c::TextPushButton>();
        b->setLabel(label);
        b->onClick = std::move(onClick);
        addAndMakeVisible(*b);
    };
    // These labels are starting texts; resetFromEditorCache replaces them with the part's channel,
    // route and voice limit.
    button(midiButton, "MIDI", later([](PartSidebarCard& s) { s.showMidiModeMenu(); }));
    button(outputButton, "OUT", later([](PartSidebarCard& s) { s.showRoutingMenu(); }));
    button(voiceLimitButton, "UNL", later([](PartSidebarCard& s) { s.showPolyMenu(); }));

    nameLabel = std::make_unique<c::NameJogLabel>();
    nameLabel->setLabel(cachedPartName(e->data->model.copies, part));
    nameLabel->onNameClick =
        later([](PartSidebarCard& s)
              { s.editor->data->sends.send(Id::SelectPart, static_cast<std::int16_t>(s.part)); });
    nameLabel->onNameChanged = [self](const std::string& name)
    {
        if (self)
            self->rename(name);
    };
    nameLabel->onPopupClick = later([](PartSidebarCard& s) { s.showPartMenu(); });
    addAndMakeVisible(*nameLabel);

    // Shared by mute and solo. Both are copied into their attachments, so nothing refers to this
    // local after the constructor returns.
    const auto changed = [self](const auto&)
    {
        if (self)
            self->configurationChanged();
    };
    // Binds a switch to one bool of the card's values. Unlike the float and transpose attachments,
    // it gets no begin-edit sender.
    const auto toggle = [&](std::unique_ptr<connectors::BooleanPayloadDataAttachment<Payload>>& a,
                            std::unique_ptr<c::ToggleButton>& t, bool& member,
                            const std::string& name, const std::string& label)
    {
        a = std::make_unique<connectors::BooleanPayloadDataAttachment<Payload>>(
            connectors::booleanMetaData(name), member);
        a->onGuiValueChanged = changed;
        t = std::make_unique<c::ToggleButton>();
        t->label = label;
        t->attachDataSource(a.get());
        addAndMakeVisible(*t);
    };
    toggle(muteAttachment, muteToggle, values.mute, "Mute", "M");
    toggle(soloAttachment, soloToggle, values.solo, "Solo", "S");

    // Announces an edit gesture ahead of its value changes. The message carries the edit kind,
    // false and the zero-based part: the third part sends 14, false, 2.
    const auto beginEdit = [self]()
    {
        if (self)
            self->editor->data->sends.send(
                Id::BeginEdit, tao::json::value::array({partConfigurationEditKind, false,
                                                        static_cast<std::int64_t>(self->part)}));
    };
    const auto floatValue = [&](std::unique_ptr<connectors::PayloadDataAttachment<Payload>>& a,
                                float& member, const ParamMetaData& md)
    {
        a = std::make_unique<connectors::PayloadDataAttachment<Payload>>(md, member);
        a->beginEditSender = beginEdit;
        // The connection belongs to the card, so the raw pointer may be used only after the test
        // of self. The record is stored and sent first, then the tooltip is updated from the
        // attachment.
        a->onGuiValueChanged = [self, conn = connection.get()](const auto& att)
        {
            if (!self)
                return;
            self->configurationChanged();
            conn->updateContinuousValueTooltip(att);
        };
    };
    floatValue(levelAttachment, values.level, partLevelMetaData());
    floatValue(panAttachment, values.pan, partPanMetaData());
    floatValue(tuningAttachment, values.tuning, partTuningMetaData());
    const auto slider =
        [&](std::unique_ptr<c::HSliderFilled>& s, connectors::PayloadDataAttachment<Payload>& a)
    {
        s = std::make_unique<c::HSliderFilled>();
        s->attachDataSource(&a);
        connectors::setupFloatWidget(*s, a, *connection);
        addAndMakeVisible(*s);
    };
    slider(levelSlider, *levelAttachment);
    slider(panSlider, *panAttachment);

    tuningValue = std::make_unique<c::DraggableTextEditableValue>();
    tuningValue->attachDataSource(tuningAttachment.get());
    // Must come before the hover callbacks are cleared below; in the reverse order, a hover
    // handler installed by this call would stay.
    connectors::setupFloatWidget(*tuningValue, *tuningAttachment, *connection);
    // The tuning field shows its value itself and has no hover tooltip.
    tuningValue->onIdleHover = nullptr;
    tuningValue->onIdleHoverEnd = nullptr;
    addAndMakeVisible(*tuningValue);

    transposeAttachment =
        std::make_unique<connectors::DiscretePayloadDataAttachment<Payload, std::int32_t>>(
            partTransposeMetaData(), values.transpose);
    transposeAttachment->beginEditSender = beginEdit;
    transposeAttachment->onGuiValueChanged = [self, conn = connection.get()](const auto& att)
    {
        if (!self)
            return;
        self->configurationChanged();
        conn->updateDiscreteValueTooltip(att);
    };
    transposeValue = std::make_unique<c::DraggableTextEditableDiscreteValue>();
    transposeValue->attachDataSource(transposeAttachment.get());
    connectors::installEditHooks(*transposeValue, *transposeAttachment, *connection);
    // A right click opens the value's own type-in, as a double click does.
    transposeValue->onPopupMenu = [self](const juce::ModifierKeys&)
    {
        if (self)
            self->transposeValue->openTypeIn();
    };
    addAndMakeVisible(*transposeValue);

    descriptionEditor = std::make_unique<nxa::jucegui::components::TextEditor>();
    descriptionEditor->setMultiLine(true, true);
    // Return sends the description; a line break is Shift+Return.
    descriptionEditor->setReturnKeyStartsNewLine(false);
    descriptionEditor->addListener(this);
    // Added without being made visible; setShowDescription decides when it appears.
    addChildComponent(*descriptionEditor);

    // Resting on the card shows its description, unless the description editor shows it.
    onIdleHover = [this]
    {
        if (!editor || showDescription)
            return;
        // Read when the hover starts, so the tooltip follows the cached description of that
        // moment. A description that yields no rows shows no tooltip.
        const auto rows =
            descriptionTooltipRows(cachedPartDescription(editor->data->model.copies, part));
        if (rows.empty())
            return;
        editor->look->setTooltipContents("Description", rows);
        editor->look->showTooltip(*this);
    };
    // Capturing this directly is enough here, because the callback is held by the card itself.
    onIdleHoverEnd = [this]
    {
        if (editor)
            editor->look->hideTooltip();
    };
}

// Stops the timer and detaches the listener while the members still exist, so that neither a
// timeout nor a focus change during teardown reaches a half-destroyed card.
PartSidebarCard::~PartSidebarCard()
{
    stopTimer();
    descriptionEditor->removeListener(this);
}

// Reloads all values from the part's cached record and brings labels, description and painting in
// line with them. It sends nothing, so it can follow a report from the engine as well as a local
// edit. The part must be a valid index into the cached configurations.
void PartSidebarCard::resetFromEditorCache()
{
    const auto& c = editor->data->model.copies;
    const auto p = static_cast<std::size_t>(part);
    values = readPartCardValues(c.partConfigurations[p].value);
    // When no state is returned, the button keeps its previous text and enabled state.
    if (const auto midi = midiButtonState(c.omniFlavor, values.channel))
    {
        midiButton->setLabel(midi->text);
        midiButton->setEnabled(midi->enabled);
    }
    outputButton->setLabel(routeButtonText(values.route));
    voiceLimitButton->setLabel(voiceLimitText(values.voiceLimit));
    // This runs on each step of a slider drag too, so the label is touched only when the name
    // differs.
    if (const auto name = cachedPartName(c, part); name != nameLabel->name)
        nameLabel->setLabel(name);
    // A description being typed is the user's until it is sent: the engine's report of an
    // older record never replaces it.
    if (!descriptionDirty && !descriptionEditor->hasKeyboardFocus(false))
        descriptionEditor->setAllText(
            juce::String::fromUTF8(cachedPartDescription(c, part).c_str()));
    repaint();
}

// The common last step of the value edits. The values must be written to the cache before the
// refresh, because the refresh reloads them from there; in the other order the edit would be
// overwritten by the old record. The send then takes the updated record from the cache.
void PartSidebarCard::configurationChanged()
{
    auto& c = editor->data->model.copies;
    writePartCardValues(values, c.partConfigurations[static_cast<std::size_t>(part)].value);
    resetFromEditorCache();
    editor->data->sends.updatePartFullConfig(c, static_cast<std::int16_t>(part));
}

void PartSidebarCard::setMidiChannel(std::int32_t channel)
{
    // Starts from the cached record, so that sending the whole record changes the channel and
    // leaves the other members as the cache has them.
    values = readPartCardValues(
        editor->data->model.copies.partConfigurations[static_cast<std::size_t>(part)].value);
    // Channels are zero-based with -1 for omni: 20 is stored as 15, and -5 as -1.
    values.channel = std::clamp(channel, -1, 15);
    configurationChanged();
}

// The flag is set before resized, which places the editor only while the flag is on. The final
// refresh loads the cached text unless typed text is pending or the editor has the focus.
void PartSidebarCard::setShowDescription(bool show)
{
    showDescription = show;
    descriptionEditor->setVisible(show);
    resized();
    resetFromEditorCache();
}

// Mode 0 draws no hint, 1 covers the card with the text, and 2 splits it into a replace half and
// an add half. The text matters only in mode 1, the upper flag only in mode 2.
void PartSidebarCard::setDropHint(int mode, const std::string& text, bool upper)
{
    dropHintMode = mode;
    dropHintText = text;
    dropHintUpper = upper;
    repaint();
}

// Resetting the mode is enough, since the remaining text and half are not drawn in mode 0. Without
// a hint no repaint is requested.
void PartSidebarCard::clearDropHint()
{
    if (dropHintMode != 0)
    {
        dropHintMode = 0;
        repaint();
    }
}

juce::PopupMenu::Options PartSidebarCard::menuOptions(juce::Component* target)
{
    return editor->menus->defaultPopupMenuOptions(target);
}

// Builds the menu without showing it; the tick reflects the card's values at this moment. Choices
// run later, hence the safe pointer in each of them.
juce::PopupMenu PartSidebarCard::midiModeMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader("MIDI");
    menu.addSeparator();
    const auto self = juce::Component::SafePointer<PartSidebarCard>(this);
    const auto choose = [self](std::int32_t channel)
    {
        return [self, channel]()
        {
            if (self)
                self->setMidiChannel(channel);
        };
    };
    menu.addItem("Omni", true, values.channel == -1, choose(-1));
    menu.addSeparator();
    // The shown number is one above the stored channel: "Channel 10" is ticked for, and stores, 9.
    for (int k = 1; k <= 16; ++k)
        menu.addItem("Channel " + std::to_string(k), true, values.channel == k - 1, choose(k - 1));
    return menu;
}

juce::PopupMenu PartSidebarCard::routingMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Part Routing");
    menu.addSeparator();
    const auto self = juce::Component::SafePointer<PartSidebarCard>(this);
    for (auto r = firstRoute; r <= lastRoute; ++r)
    {
        // Separators go in front of these routes, which sets 1 to 16 apart as one block.
        if (r == 0 || r == 1 || r == 17)
            menu.addSeparator();
        menu.addItem(routeMenuText(r), true, values.route == r,
                     [self, r]()
                     {
                         if (!self)
                             return;
                         // The choice goes into the card's values first, because
                         // configurationChanged copies those into the record it sends.
                         self->values.route = r;
                         self->configurationChanged();
                     });
    }
    return menu;
}

juce::PopupMenu PartSidebarCard::polyMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Part Voice Limit");
    menu.addSeparator();
    const auto self = juce::Component::SafePointer<PartSidebarCard>(this);
    for (const auto v : voiceLimitChoices)
        menu.addItem(std::to_string(v), true, voiceLimitTicked(v, values.voiceLimit),
                     [self, v]()
                     {
                         if (!self)
                             return;
                         self->values.voiceLimit = v;
                         self->configurationChanged();
                     });
    return menu;
}

juce::PopupMenu PartSidebarCard::partMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Part " + std::to_string(part + 1));
    menu.addSeparator();
    populatePartIOMenu({this, editor, nullptr}, menu, part, true);
    return menu;
}

// Opens only while the omni flavor is 0; with another flavor the call does nothing.
void PartSidebarCard::showMidiModeMenu()
{
    if (editor->data->model.copies.omniFlavor != 0)
        return;
    midiModeMenu().showMenuAsync(menuOptions(midiButton.get()));
}

void PartSidebarCard::showRoutingMenu()
{
    routingMenu().showMenuAsync(menuOptions(outputButton.get()));
}

void PartSidebarCard::showPolyMenu()
{
    polyMenu().showMenuAsync(menuOptions(voiceLimitButton.get()));
}

void PartSidebarCard::showPartMenu()
{
    partMenu().showMenuAsync(menuOptions(nullptr));
}

void PartSidebarCard::rename(const std::string& name)
{
    sendPartName(editor->data->sends, editor->data->model.copies, part, name);
}

// Reached from Return, focus loss and the timer. The dirty flag makes one edit go out once: after
// Return has sent the text, the focus loss that follows finds nothing to send.
void PartSidebarCard::flushDescription()
{
    stopTimer();
    if (!descriptionDirty)
        return;
    descriptionDirty = false;
    sendPartDescription(editor->data->sends, editor->data->model.copies, part,
                        descriptionEditor->getText().toStdString());
}

void PartSidebarCard::textEditorTextChanged(juce::TextEditor&)
{
    descriptionDirty = true;
    // Restarting the timer on each change delays the send until typing rests: changes at 0, 300
    // and 600 ms lead to one send at about 1000 ms.
    startTimer(descriptionDebounceMs);
}

void PartSidebarCard::textEditorReturnKeyPressed(juce::TextEditor&)
{
    flushDescription();
}

void PartSidebarCard::textEditorFocusLost(juce::TextEditor&)
{
    flushDescription();
}

void PartSidebarCard::timerCallback()
{
    flushDescription();
}

// Sends only the part number; the content is not gathered here. False means the command was not
// handled, which includes a paste while the clipboard holds something other than a part.
bool PartSidebarCard::handleKeyCommand(KeyCommands command)
{
    if (command == KeyCommands::copy)
    {
        editor->data->sends.send(Id::CopyPart, static_cast<std::int16_t>(part));
        return true;
    }
    if (command == KeyCommands::paste &&
        editor->data->model.copies.clipboardType == partClipboardKind)
    {
        editor->data->sends.send(Id::PastePart, static_cast<std::int16_t>(part));
        return true;
    }
    return false;
}

void PartSidebarCard::mouseEnter(const juce::MouseEvent&)
{
    registerForIdle();
    resetIdleTimer();
}

void PartSidebarCard::mouseExit(const juce::MouseEvent&)
{
    unregisterForIdle();
    idleTimeMS = 0;
    // The flag is tested before it is cleared, so the tooltip is taken down only if the hover had
    // actually begun.
    if (idleHoverActive && onIdleHoverEnd)
        onIdleHoverEnd();
    idleHoverActive = false;
}

void PartSidebarCard::mouseDown(const juce::MouseEvent& e)
{
    // A right click returns before the focus and selection steps, so it opens the menu without
    // selecting the part.
    if (e.mods.isPopupMenu())
    {
        showPartMenu();
        return;
    }
    grabKeyboardFocus();
    editor->data->sends.send(Id::SelectPart, static_cast<std::int16_t>(part));
}

void PartSidebarCard::paint(juce::Graphics& g)
{
    const auto& c = editor->data->model.copies;
    // Compared with the cached selection, so the highlight moves once the cache names another part
    // and the card is repainted.
    const bool selected = c.selectedPart == part;
    g.setColour(colourOf(editor, ColorMap::accent_1a, selected ? 1.f : 0.3f));
    const auto b = getLocalBounds();
    g.drawRoundedRectangle(
        juce::Rectangle<int>(1, 1, std::max(b.getWidth() - 2, 0), std::max(b.getHeight() - 2, 0))
            .toFloat(),
        2.f, 1.f);
    // A selected card keeps the full accent colour of its frame for the part number as well.
    if (!selected)
        g.setColour(colourOf(editor, ColorMap::generic_content_medium));
    g.setFont(fontOf(theme::ThemeApplier::interMediumFor(12)));
    g.drawText(juce::String(part + 1), 5, 4, 18, 16, juce::Justification::centred, true);
    const auto glyphColour = colourOf(editor, ColorMap::generic_content_medium);
    // These boxes are matched by hand to the control positions in resized, for example the MIDI
    // glyph at y 24 beside its button at y 24. Moving a row means changing both.
    const std::pair<Glyph::GlyphType, juce::Rectangle<int>> glyphs[] = {
        {Glyph::MIDI, {5, 24, 18, 16}},        {Glyph::SPEAKER, {5, 44, 18, 16}},
        {Glyph::POLYPHONY, {5, 64, 18, 16}},   {Glyph::VOLUME, {66, 24, 18, 16}},
        {Glyph::PAN, {66, 44, 18, 16}},        {Glyph::TUNING, {66, 64, 18, 16}},
        {Glyph::PLUS_MINUS, {124, 64, 18, 16}}};
    for (const auto& [glyph, r] : glyphs)
        Glyph::paintGlyph(g, r, glyph, glyphColour);
    // Drawn last, so the faint red lies over the frame, number and glyphs; the child controls are
    // painted afterwards and stay untinted.
    if (!values.active)
        g.fillAll(juce::Colour(255, 0, 0).withAlpha(0.1f));
}

void PartSidebarCard::paintOverChildren(juce::Graphics& g)
{
    const auto b = getLocalBounds();
    if (dropHintMode == 1)
    {
        if (editor && editor->look->themeApplier)
            editor->look->drawTextRowsPanel(g, b.toFloat(), ColorMap::accent_1b, ColorMap::bg_1,
                                            ColorMap::generic_content_high,
                                            {"Replace with", dropHintText});
    }
    else if (dropHintMode == 2)
    {
        // The lower half takes the odd pixel: a height of 85 gives 42 above and 43 below. The half
        // that the drop would hit gets the stronger tint.
        const int mid = b.getHeight() / 2;
        const auto accent = colourOf(editor, ColorMap::accent_1b);
        g.fillAll(colourOf(editor, ColorMap::bg_1));
        g.setColour(accent.withMultipliedAlpha(dropHintUpper ? 0.35f : 0.15f));
        g.fillRect(b.withHeight(mid));
        g.setColour(accent.withMultipliedAlpha(dropHintUpper ? 0.15f : 0.35f));
        g.fillRect(b.withTrimmedTop(mid));
        g.setColour(colourOf(editor, ColorMap::generic_content_high));
        g.setFont(fontOf(theme::ThemeApplier::interMediumFor(11)));
        g.drawText("Replace part", b.withHeight(mid), juce::Justification::centred, true);
        g.drawText("Add to part", b.withTrimmedTop(mid), juce::Justification::centred, true);
        g.setColour(accent);
        g.drawRect(b, 2);
        g.drawHorizontalLine(mid, 0.f, static_cast<float>(b.getWidth()));
    }
}

// The controls sit at fixed pixel positions whatever the card's size; only the description editor
// stretches.
void PartSidebarCard::resized()
{
    nameLabel->setBounds(25, 5, 103, 18);
    muteToggle->setBounds(130, 5, 18, 18);
    soloToggle->setBounds(150, 5, 18, 18);
    midiButton->setBounds(25, 24, 35, 16);
    outputButton->setBounds(25, 44, 35, 16);
    voiceLimitButton->setBounds(25, 64, 35, 16);
    levelSlider->setBounds(86, 25, 82, 14);
    panSlider->setBounds(86, 45, 82, 14);
    tuningValue->setBounds(86, 65, 38, 14);
    transposeValue->setBounds(142, 65, 26, 14);
    // Leaves 5 pixels at each side and 4 below: a card of 180 by 200 gives an editor of 170 by
    // 113. The lower bound of 0 keeps a small card from producing a negative size.
    if (showDescription)
        descriptionEditor->setBounds(5, 83, std::max(getWidth() - 10, 0),
                                     std::max(getHeight() - 87, 0));
}
} // namespace klvn::ui::app::shared
