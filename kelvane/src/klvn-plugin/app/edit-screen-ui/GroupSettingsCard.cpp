/*
 * Shows a group's output settings and sends the user's changes to the engine. The card works on
 * the record in the editor's data cache: an edit changes that record first, then the display, then
 * goes out as a message. Numeric fields do this through float attachments made by makeField, the
 * buttons through popup menus whose items call setInt32 or sendOutputValue. In the other
 * direction, a new record in the cache triggers updateFromOutputInfo, which sets labels and
 * enabled states and sends nothing. Callbacks may outlive the card, so they check a lifetime token
 * or a SafePointer first.
 */
#include "edit-screen-ui/GroupSettingsCard.h"

#include <tao/json/value.hpp>

#include "connectors/BoundControl.h"
#include "editor-responses/EditorModel.h"
#include "editor-responses/EditorSends.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorLook.h"
#include "editor-services/EditorMenus.h"
#include "theme/ThemeApplier.h"
#include "messaging/ClientMessageCodec.h"
#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "nxa/jucegui/components/GlyphPainter.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/TickSeparatorLabel.h"

namespace klvn::ui::app::edit_screen
{
namespace jcmp = nxa::jucegui::components;
using connectors::ClientToEngineMessageId;
using connectors::idNumber;

namespace
{
/// The icon of a field, which says what the field sets when the pointer rests on it.
std::unique_ptr<jcmp::GlyphPainter> glyph(jcmp::GlyphPainter::GlyphType type, std::string tooltip)
{
    auto g = std::make_unique<jcmp::GlyphPainter>(type);
    g->tooltip = std::move(tooltip);
    return g;
}

std::unique_ptr<jcmp::TextPushButton> button(const std::string& text)
{
    auto b = std::make_unique<jcmp::TextPushButton>();
    b->setLabel(text);
    return b;
}

std::unique_ptr<jcmp::Label> caption(const std::string& text, juce::Justification j)
{
    auto l = std::make_unique<jcmp::Label>();
    l->setText(text);
    l->justification = j.getFlags();
    return l;
}

// A menu item that, while the card exists, runs `act` on it.
void addCardItem(juce::PopupMenu& menu, const std::string& text, bool ticked,
                 juce::Component::SafePointer<GroupSettingsCard> card,
                 std::function<void(GroupSettingsCard&)> act)
{
    // Menus open asynchronously, so the card may be deleted before an item is chosen. The
    // SafePointer is then null and the action is skipped.
    menu.addItem(text, true, ticked,
                 [card, act = std::move(act)]
                 {
                     if (card)
                         act(*card);
                 });
}
} // namespace

GroupSettingsCard::GroupSettingsCard(const EditorRoles* e)
    : HasEditor(e), outputInfo(e->data->editorDataCache.groupOutputInfo), connection(e)
{
    const std::weak_ptr<int> weak = alive;
    // Turns one of the show methods into a click handler that tests the lifetime token before it
    // uses `this`.
    const auto opens = [this, weak](void (GroupSettingsCard::*show)())
    {
        return [this, weak, show]
        {
            if (!weak.expired())
                (this->*show)();
        };
    };
    exclusiveGroupGlyph = glyph(jcmp::GlyphPainter::EXCLUSIVE_GROUP,
                                "Exclusive group: groups that cut each other off");
    polyphonyGlyph = glyph(jcmp::GlyphPainter::POLYPHONY, "Voices the group may play at once");
    outputGlyph = glyph(jcmp::GlyphPainter::SPEAKER, "Where the group's sound goes");
    // This "PART" and the "CUBIC" further down are fixed texts. The other button labels are
    // starting values that updateFromOutputInfo replaces.
    outputButton = button("PART");
    outputButton->onClick = editor->dialogs->makeComingSoon("Group Setting Pane Output");
    polyphonyButton = button("PART");
    polyphonyButton->onClick = opens(&GroupSettingsCard::showPolyMenu);
    playModeButton = button("POLY");
    playModeButton->onClick = opens(&GroupSettingsCard::showPolyModeMenu);
    notePriorityGlyph = glyph(jcmp::GlyphPainter::NOTE_PRIORITY, "Which note wins in mono play");
    notePriorityButton = button("LAST");
    notePriorityButton->onClick = opens(&GroupSettingsCard::showNotePrioMenu);
    glideGlyph = glyph(jcmp::GlyphPainter::CURVE, "Glide time from note to note");
    glideModeButton = button("TIME");
    glideModeButton->onClick = opens(&GroupSettingsCard::showGlideRateModeMenu);
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             exclusiveGroupGlyph.get(), polyphonyGlyph.get(), outputGlyph.get(), outputButton.get(),
             polyphonyButton.get(), playModeButton.get(), notePriorityGlyph.get(),
             notePriorityButton.get(), glideGlyph.get(), glideModeButton.get()})
        addAndMakeVisible(*c);
    // makeField also adds the field as a child. The constructor has to make all six, because
    // resized() dereferences every one and updateFromOutputInfo uses the glide time.
    makeField(GroupOutputField::glideTime);
    volumeGlyph = glyph(jcmp::GlyphPainter::VOLUME, "Group volume");
    addAndMakeVisible(*volumeGlyph);
    makeField(GroupOutputField::volume);
    panGlyph = glyph(jcmp::GlyphPainter::PAN, "Group pan");
    addAndMakeVisible(*panGlyph);
    makeField(GroupOutputField::pan);
    tuningGlyph = glyph(jcmp::GlyphPainter::TUNING, "Group tuning and pitch-bend range");
    addAndMakeVisible(*tuningGlyph);
    makeField(GroupOutputField::tuning);
    makeField(GroupOutputField::pitchBendDown);
    makeField(GroupOutputField::pitchBendUp);
    pitchBendCaption = caption("PB", juce::Justification::centredLeft);
    addAndMakeVisible(*pitchBendCaption);
    exclusiveGroupButton = button("OFF");
    exclusiveGroupButton->onClick = opens(&GroupSettingsCard::showExclusiveGroupMenu);
    addAndMakeVisible(*exclusiveGroupButton);
    conversionCaption = caption("SRC", juce::Justification::centredRight);
    addAndMakeVisible(*conversionCaption);
    conversionButton = button("CUBIC");
    conversionButton->onClick = editor->dialogs->makeComingSoon("Group Settings Pane SRC Quality");
    addAndMakeVisible(*conversionButton);
    upperBracket = std::make_unique<jcmp::TickSeparatorLabel>(2);
    pitchBendDash = std::make_unique<jcmp::TickSeparatorLabel>(0);
    firstLinkTick = std::make_unique<jcmp::TickSeparatorLabel>(1);
    secondLinkTick = std::make_unique<jcmp::TickSeparatorLabel>(1);
    glideDash = std::make_unique<jcmp::TickSeparatorLabel>(0);
    lowerBracket = std::make_unique<jcmp::TickSeparatorLabel>(4);
    for (auto* t : {upperBracket.get(), pitchBendDash.get(), firstLinkTick.get(),
                    secondLinkTick.get(), glideDash.get(), lowerBracket.get()})
        addAndMakeVisible(*t);
    // Each new record refreshes the buttons, while the card exists (the cache keeps callbacks
    // for the editor's life); the fields follow through their own subscriptions.
    editor->data->editorDataCache.addNotificationCallback(&outputInfo,
                                                          [this, weak]
                                                          {
                                                              if (!weak.expired())
                                                                  updateFromOutputInfo();
                                                          });
}

GroupSettingsCard::~GroupSettingsCard()
{
    // Two tokens end here: `alive` guards the click handlers and the cache's notification
    // callback, while the connection's own lifetime guards the begin-edit senders.
    alive.reset();
    connection.endLifetime();
    // The fields hold their attachments: they go first.
    for (auto& f : fields)
        f.reset();
    // The begin-edit senders hold a plain pointer to `connection`, so the attachments are dropped
    // while it still exists.
    for (auto& a : attachments)
        a.reset();
}

// Builds one numeric field from its enum value, which serves as the index into both `attachments`
// and `fields` and also selects the metadata and the record member. The attachment is bound to the
// member in the cached record, so an edit changes the cache directly.
void GroupSettingsCard::makeField(GroupOutputField f)
{
    const auto i = static_cast<std::size_t>(f);
    const auto md = groupOutputMetaData(f);
    auto& member = outputInfo.*groupOutputMember(f);
    attachments[i] = std::make_unique<FloatAttachment>(md, member);
    auto& att = *attachments[i];
    connectors::configureUpdater<connectors::messages::UpdateGroupOutputFloatValue>(att, outputInfo,
                                                                                    connection);
    // A group's output edit is captured for undo as kind 3, not for a zone, no index.
    att.beginEditSender = [alive = connection.lifetime(), c = &connection]
    {
        if (!alive.expired())
            c->clientSendToSerialization(connectors::encodeArrayMessage(
                idNumber(ClientToEngineMessageId::BeginEdit),
                {connectors::beginEditKind::output, false, std::int64_t{-1}}));
    };
    fields[i] = std::make_unique<jcmp::DraggableTextEditableValue>();
    auto& w = *fields[i];
    w.attachDataSource(&att);
    connectors::setupFloatWidget(w, att, connection);
    // A right click opens the field's own type-in, as a click without a drag does.
    w.onPopupMenu = [wp = juce::Component::SafePointer<jcmp::DraggableTextEditableValue>(&w)](
                        const juce::ModifierKeys&)
    {
        if (wp)
            wp->activateEditor();
    };
    // Both drag scales below divide by the range, hence the tests that it is not zero.
    const float range = md.maximum - md.minimum;
    if (f == GroupOutputField::tuning && range != 0.f)
    {
        // One pixel moves 0.05 of a semitone, 0.001 with shift.
        w.dragScale = 5.f / range;
        // The fine factor multiplies the normal step: 0.05 * 0.02 = 0.001 of a semitone per pixel.
        w.fineDragScale = 0.02f;
    }
    if ((f == GroupOutputField::pitchBendDown || f == GroupOutputField::pitchBendUp) && range > 0.f)
    {
        // Eight pixels per semitone, and whole semitones unless shift is held while dragging.
        w.dragScale = 100.f / (range * 8.f);
        // The scale is a percentage of the range per pixel: a range of 24 gives 100 / 192, about
        // 0.52 percent, or 0.125 of a semitone. The step below rounds the stored value in place
        // before it is sent, so the record and the message agree. Outside a drag update the value
        // keeps its fraction.
        connectors::addGuiStepBeforeSend(
            att,
            [wp = &w](const FloatAttachment& a)
            {
                if (wp->inDragUpdate && !juce::ModifierKeys::currentModifiers.isShiftDown())
                    *a.value = a.description.quantize(*a.value);
                return true;
            });
    }
    addSubscription(member, att);
    addAndMakeVisible(w);
}

void GroupSettingsCard::updateFromOutputInfo()
{
    // The polyphony button's current label is an input here as well as a result, so all texts are
    // worked out before any label is set. The rest comes from `outputInfo`, which callers must
    // have changed beforehand.
    const auto t = groupSettingsTexts(outputInfo, polyphonyButton->label);
    playModeButton->setLabel(t.playMode);
    polyphonyButton->setEnabled(t.polyphonyEnabled);
    polyphonyButton->setLabel(t.polyphony);
    notePriorityButton->setEnabled(t.notePriorityEnabled);
    notePriorityButton->setLabel(t.notePriority);
    exclusiveGroupButton->setLabel(t.exclusiveGroup);
    field(GroupOutputField::glideTime).setEnabled(t.glideEnabled);
    glideModeButton->setEnabled(t.glideEnabled);
    glideModeButton->setLabel(t.glideMode);
    repaint();
}

void GroupSettingsCard::paint(juce::Graphics& g)
{
    g.setFont(nxa::jucegui::style::toJuceFont(theme::ThemeApplier::interMediumFor(13)));
    g.setColour(editor->look->themeColor(theme::ColorMap::generic_content_low));
    g.drawText("GROUP SETTINGS", getLocalBounds(), juce::Justification::topLeft, true);
    // A short dash from x = 113 to 117, between the exclusive-group button, which ends at 109, and
    // the polyphony glyph, which starts at 118. Its y of 41 is the middle of both: 33 + 8 and 35 +
    // 6.
    g.fillRect(113, 41, 4, 1);
}

void GroupSettingsCard::resized()
{
    const int W = getWidth();
    // The right column runs to the card's edge: a card 200 wide gives 66, and one narrower than
    // 134 gives 0.
    const int right = std::max(0, W - 134);
    const auto place = [](juce::Component& c, int x, int y, int w, int h)
    { c.setBounds(x, y, w, h); };
    // The left column's rows are 24 pixels apart, at y = 21, 45, 69, 93 and 117. The right
    // column's buttons use the same rows, so a moved row has to move on both sides.
    place(*volumeGlyph, 0, 21, 20, 16);
    place(field(GroupOutputField::volume), 22, 21, 48, 16);
    place(*panGlyph, 0, 45, 20, 16);
    place(field(GroupOutputField::pan), 22, 45, 48, 16);
    place(*tuningGlyph, 0, 69, 20, 16);
    place(field(GroupOutputField::tuning), 22, 69, 48, 16);
    place(*pitchBendCaption, 0, 93, 20, 16);
    place(field(GroupOutputField::pitchBendDown), 22, 93, 38, 16);
    place(*pitchBendDash, 61, 93, 6, 16);
    place(field(GroupOutputField::pitchBendUp), 68, 93, 38, 16);
    place(*glideGlyph, 0, 117, 20, 16);
    place(*glideModeButton, 22, 117, 32, 16);
    place(*glideDash, 55, 117, 6, 16);
    place(field(GroupOutputField::glideTime), 62, 117, 32, 16);
    place(*exclusiveGroupButton, 85, 33, 24, 16);
    place(*exclusiveGroupGlyph, 89, 48, 16, 16);
    place(*polyphonyGlyph, 118, 35, 12, 12);
    // The brackets leave 2 pixels above and below the polyphony glyph: the upper ends at 33 and
    // the glyph starts at 35; the glyph ends at 47 and the lower starts at 49.
    place(*upperBracket, 125, 28, 7, 5);
    place(*lowerBracket, 125, 49, 7, 5);
    place(*playModeButton, 134, 21, right, 16);
    // Each link tick sits in the 8-pixel gap between two buttons. The first gap runs from 37 to
    // 45, so a 4-pixel tick at 39 is centred in it.
    place(*firstLinkTick, 155, 39, 4, 4);
    place(*polyphonyButton, 134, 45, right, 16);
    place(*secondLinkTick, 155, 63, 4, 4);
    place(*notePriorityGlyph, 116, 69, 16, 16);
    place(*notePriorityButton, 134, 69, right, 16);
    place(*conversionCaption, 108, 93, 24, 16);
    place(*conversionButton, 134, 93, right, 16);
    place(*outputGlyph, 116, 117, 16, 16);
    place(*outputButton, 134, 117, right, 16);
}

// ---- Sends
// ---------------------------------------------------------------------------------------

template <typename Value>
void GroupSettingsCard::sendOutputValue(std::int32_t id, std::int64_t offset, Value v)
{
    // The message names the field by its offset in the record and carries the new value. The
    // message id fixes the value's type, so callers must pair the bool id with a bool and the
    // int32 id with a std::int32_t.
    connection.clientSendToSerialization(
        connectors::encodeArrayMessage(id, {offset, connectors::detail::toElement(v)}));
}

// Common path for the whole-number settings picked from menus. The record is written first because
// updateFromOutputInfo reads it, so the card shows the choice at once without waiting for a reply.
// The offset comes from the same member pointer, which keeps the local write and the message on
// the same field.
void GroupSettingsCard::setInt32(std::int32_t GroupOutputInfo::*member, std::int32_t value)
{
    outputInfo.*member = value;
    updateFromOutputInfo();
    sendOutputValue(idNumber(ClientToEngineMessageId::UpdateGroupOutputInt32TValue),
                    groupOutputOffset(member), value);
}

// ---- Menus
// ---------------------------------------------------------------------------------------

juce::PopupMenu::Options GroupSettingsCard::menuOptions() const
{
    return editor->menus->defaultPopupMenuOptions();
}

juce::PopupMenu GroupSettingsCard::polyMenu()
{
    juce::PopupMenu m;
    m.addSectionHeader("Polyphony");
    m.addSeparator();
    const juce::Component::SafePointer<GroupSettingsCard> self(this);
    // The limit is held in two members, a flag and a number. "Part" clears only the flag: the old
    // number stays in the record, but no number is ticked, because their tick test needs the flag
    // as well.
    addCardItem(m, "Part", !outputInfo.hasPolyLimit, self,
                [](GroupSettingsCard& c)
                {
                    c.outputInfo.hasPolyLimit = false;
                    c.updateFromOutputInfo();
                    c.sendOutputValue(idNumber(ClientToEngineMessageId::UpdateGroupOutputBoolValue),
                                      groupOutputOffset(&GroupOutputInfo::hasPolyLimit), false);
                });
    m.addSeparator();
    for (const int n : polyphonyChoices)
        addCardItem(
            m, std::to_string(n), outputInfo.hasPolyLimit && outputInfo.polyLimit == n, self,
            [n](GroupSettingsCard& c)
            {
                // Both members are set before the single refresh, so the button does not pass
                // through a half-changed state. setInt32 is not used here because it would refresh
                // after the number alone.
                c.outputInfo.polyLimit = n;
                c.outputInfo.hasPolyLimit = true;
                c.updateFromOutputInfo();
                c.sendOutputValue(idNumber(ClientToEngineMessageId::UpdateGroupOutputInt32TValue),
                                  groupOutputOffset(&GroupOutputInfo::polyLimit), std::int32_t{n});
                // Sent after the number, so that the flag does not switch on a limit that still
                // has its old value.
                c.sendOutputValue(idNumber(ClientToEngineMessageId::UpdateGroupOutputBoolValue),
                                  groupOutputOffset(&GroupOutputInfo::hasPolyLimit), true);
            });
    return m;
}

juce::PopupMenu GroupSettingsCard::polyModeMenu()
{
    juce::PopupMenu m;
    m.addSectionHeader("Play Mode");
    m.addSeparator();
    const juce::Component::SafePointer<GroupSettingsCard> self(this);
    // This is the display order, not the numeric one. The stored value is the mode itself, so the
    // second item stores 3, not 1.
    for (const std::int32_t mode : {0, 3, 1, 2})
        addCardItem(m, playModeMenuName(mode), outputInfo.playMode == mode, self,
                    [mode](GroupSettingsCard& c) { c.setInt32(&GroupOutputInfo::playMode, mode); });
    return m;
}

juce::PopupMenu GroupSettingsCard::notePrioMenu()
{
    juce::PopupMenu m;
    m.addSectionHeader("Note Priority");
    const juce::Component::SafePointer<GroupSettingsCard> self(this);
    // Counts along with the names, so Latest stores 0, Highest 1 and Lowest 2. Reordering the
    // names would change what each one stores. The lambda captures the count by value, which keeps
    // each item's own number.
    std::int32_t value = 0;
    for (const char* name : {"Latest", "Highest", "Lowest"})
    {
        addCardItem(m, name, outputInfo.notePriority == value, self,
                    [value](GroupSettingsCard& c)
                    { c.setInt32(&GroupOutputInfo::notePriority, value); });
        ++value;
    }
    return m;
}

juce::PopupMenu GroupSettingsCard::glideRateModeMenu()
{
    juce::PopupMenu m;
    m.addSectionHeader("Glide Rate Mode");
    m.addSeparator();
    const juce::Component::SafePointer<GroupSettingsCard> self(this);
    addCardItem(m, "Time", outputInfo.glideRateMode == 0, self,
                [](GroupSettingsCard& c) { c.setInt32(&GroupOutputInfo::glideRateMode, 0); });
    addCardItem(m, "Rate", outputInfo.glideRateMode == 1, self,
                [](GroupSettingsCard& c) { c.setInt32(&GroupOutputInfo::glideRateMode, 1); });
    m.addSeparator();
    // A switch rather than a choice: it is ticked while `glideFrom` is 0, and picking it writes 1
    // in that case and 0 otherwise. The value is read again when the item is picked, so a record
    // that arrives while the menu is open is taken into account.
    addCardItem(m, "Fingered Portamento", outputInfo.glideFrom == 0, self,
                [](GroupSettingsCard& c)
                { c.setInt32(&GroupOutputInfo::glideFrom, c.outputInfo.glideFrom == 0 ? 1 : 0); });
    return m;
}

juce::PopupMenu GroupSettingsCard::exclusiveGroupMenu()
{
    juce::PopupMenu m;
    m.addSectionHeader("Exclusive Group");
    m.addSeparator();
    const juce::Component::SafePointer<GroupSettingsCard> self(this);
    addCardItem(m, "OFF", outputInfo.exclusiveGroup == 0, self,
                [](GroupSettingsCard& c) { c.setInt32(&GroupOutputInfo::exclusiveGroup, 0); });
    const auto& copies = editor->data->model.copies;
    const auto part = copies.leadGroupAddress ? copies.leadGroupAddress->part : 0;
    // The part's configuration holds the highest number handed out under "nexg". If the entry is
    // missing or not an integer, the count stays 0 and the menu offers only OFF and New Group.
    std::int32_t counter = 0;
    if (part >= 0 && part < numParts)
        if (const auto* n =
                copies.partConfigurations[static_cast<std::size_t>(part)].value.find("nexg"))
            if (n->is_integer())
                counter = n->as<std::int32_t>();
    // A count of 3 lists 1, 2 and 3 after a separator. The list stops at 1024 entries, which
    // bounds the menu whatever count the configuration holds.
    if (counter > 0)
    {
        m.addSeparator();
        // Every number handed out so far stays offered, whether a group still uses it or not.
        for (std::int32_t g = 1; g <= std::min(counter, 1024); ++g)
            addCardItem(m, std::to_string(g), outputInfo.exclusiveGroup == g, self,
                        [g](GroupSettingsCard& c)
                        { c.setInt32(&GroupOutputInfo::exclusiveGroup, g); });
    }
    m.addSeparator();
    addCardItem(m, "New Group", false, self, [](GroupSettingsCard& c) { c.newExclusiveGroup(); });
    return m;
}

void GroupSettingsCard::newExclusiveGroup()
{
    // Without a lead group there is no part to number for: nothing changes and nothing is sent.
    auto& copies = editor->data->model.copies;
    if (!copies.leadGroupAddress)
        return;
    const auto part = copies.leadGroupAddress->part;
    // The index is checked before it is used on the arrays. The configuration must also have been
    // received, because the whole of it is sent below: a copy that was never filled would go out
    // with little more than the counter in it.
    if (part < 0 || part >= numParts ||
        !copies.partConfigurationReceived[static_cast<std::size_t>(part)])
        return;
    auto& config = copies.partConfigurations[static_cast<std::size_t>(part)].value;
    // Setting an entry by key needs a JSON object, so any other kind of value ends the call here
    // with nothing changed.
    if (!config.is_object())
        return;
    std::int32_t counter = 0;
    if (const auto* n = config.find("nexg"); n && n->is_integer())
        counter = n->as<std::int32_t>();
    // A stored 2 becomes 3, and the group then gets 3. With no entry the first number is 1, which
    // leaves 0 to mean OFF.
    config["nexg"] = counter + 1;
    // The raised counter goes to the part before the group takes the number, so a number in use is
    // already covered by the counter.
    editor->data->sends.updatePartFullConfig(copies, static_cast<std::int16_t>(part));
    setInt32(&GroupOutputInfo::exclusiveGroup, counter + 1);
}

// Like the other show methods, this builds its menu anew at each opening, so the ticks match the
// record at that moment. The call returns at once, and a choice arrives later through the item's
// own action.
void GroupSettingsCard::showPolyMenu()
{
    polyMenu().showMenuAsync(menuOptions());
}
void GroupSettingsCard::showPolyModeMenu()
{
    polyModeMenu().showMenuAsync(menuOptions());
}
void GroupSettingsCard::showNotePrioMenu()
{
    notePrioMenu().showMenuAsync(menuOptions());
}
void GroupSettingsCard::showGlideRateModeMenu()
{
    glideRateModeMenu().showMenuAsync(menuOptions());
}
void GroupSettingsCard::showExclusiveGroupMenu()
{
    exclusiveGroupMenu().showMenuAsync(menuOptions());
}
} // namespace klvn::ui::app::edit_screen
