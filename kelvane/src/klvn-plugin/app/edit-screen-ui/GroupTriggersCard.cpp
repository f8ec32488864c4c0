/*
 * Shows and edits one record of group trigger conditions: a release row on top, then a row per
 * condition. Widgets are bound through attachments to the card's own copy of the record, so an
 * edit changes the copy first and the change callback then sends the whole record to the engine.
 * In the other direction, the data listener decodes a new record, replaces the copy and has the
 * rows redraw from it. Note learning is shared state: learnIndex names the one armed row, or is
 * -1, and a learned key lands in that row's first argument. Callbacks hold a weak token, so the
 * owner must drop its token before its widgets go.
 */
#include "edit-screen-ui/GroupTriggersCard.h"

#include <fmt/format.h>
#include <tao/json/value.hpp>

#include "connectors/BoundControl.h"
#include "editor-responses/EditorModel.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorLook.h"
#include "editor-services/EditorMenus.h"
#include "edit-screen-ui/GroupZoneSidebar.h"
#include "theme/ThemeApplier.h"
#include "json_records/GroupTriggerConditionsJson.h"
#include "messaging/ClientSend.h"
#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "utils/Logging.h"

namespace klvn::ui::app::edit_screen
{
namespace jcmp = nxa::jucegui::components;
using connectors::ClientToEngineMessageId;
using connectors::idNumber;
using engine::VoiceCreationMode;

namespace
{
ParamMetaData flagMetaData(const std::string& label)
{
    ParamMetaData md;
    md.type = ParamMetaData::SWITCH;
    md.name = label;
    return md;
}

// The toggle keeps a pointer to `source`, so the attachment passed in must outlive the toggle; the
// destructors below release the toggles first for that reason.
std::unique_ptr<jcmp::ToggleButton> toggle(const std::string& text,
                                           nxa::jucegui::data::Discrete& source)
{
    auto t = std::make_unique<jcmp::ToggleButton>();
    t->label = text;
    t->attachDataSource(&source);
    return t;
}

// Runs `act` while the owner of `weak` exists.
template <typename Act> auto whileAlive(const std::shared_ptr<int>& owner, Act act)
{
    // The lambda holds only a weak reference, so a stored callback does not keep the token alive,
    // and resetting the owner's `alive` turns every such callback into a no-op. The generic
    // parameter list lets one helper serve callbacks of differing signatures, whose arguments are
    // dropped.
    return [weak = std::weak_ptr<int>(owner), act](auto&&...)
    {
        if (!weak.expired())
            act();
    };
}
} // namespace

// ---- The card
// ------------------------------------------------------------------------------------

GroupTriggersCard::GroupTriggersCard(const EditorRoles* e) : HasEditor(e), connection(e)
{
    editor->data->addListener(this);
    releaseRow = std::make_unique<ReleaseRow>(*this);
    for (int i = 0; i < numTriggerConditions; ++i)
    {
        // The row at index 3 gets no conjunction button, so code in the row has to test that
        // pointer before use.
        rows[static_cast<std::size_t>(i)] = std::make_unique<ConditionRow>(*this, i, i != 3);
        addAndMakeVisible(*rows[static_cast<std::size_t>(i)]);
    }
    mixedTriggersLabel = std::make_unique<jcmp::Label>();
    mixedTriggersLabel->setText("Mixed Triggers");
    // Added hidden, like the button below; setGroupTriggerConditions shows both when the record's
    // sameStructure is false.
    addChildComponent(*mixedTriggersLabel);
    makeConsistentButton = std::make_unique<jcmp::TextPushButton>();
    makeConsistentButton->setLabel("Make Consistent");
    makeConsistentButton->onClick = whileAlive(
        alive,
        [this]
        {
            // Only the request is sent. The local copy stays as it is, and the label and button
            // disappear when a record with sameStructure set comes in.
            connection.clientSendToSerialization(connectors::encodeScalarMessage(
                idNumber(ClientToEngineMessageId::CopyGroupTriggerStructureLeadToAll), true));
        });
    addChildComponent(*makeConsistentButton);
}

// The order matters. The listener goes first so that no record reaches rows being destroyed, and
// an armed learn is cancelled while the connection can still send. Dropping `alive` then silences
// the callbacks of the card and of the release row, which shares the card's token, before the
// widgets go.
GroupTriggersCard::~GroupTriggersCard()
{
    editor->data->removeListener(this);
    if (learnIndex >= 0)
        sendArmNoteLearn(false);
    alive.reset();
    connection.endLifetime();
    for (auto& r : rows)
        r.reset();
    releaseRow.reset();
}

// Sends the complete record, not the changed field, so the copy must already hold the edit when
// this is called.
void GroupTriggersCard::sendConditions()
{
    connection.clientSendToSerialization(messaging::client::encodeEnvelope(
        idNumber(ClientToEngineMessageId::UpdateGroupTriggerConditions),
        json::groupTriggerConditionsToJson(triggerConditions)));
}

// Keeps the editor model's learnArmed flag in step with the message. It leaves learnIndex alone,
// so a caller that arms or disarms a row sets that itself.
void GroupTriggersCard::sendArmNoteLearn(bool armed)
{
    editor->data->model.panes.learnArmed = armed;
    connection.clientSendToSerialization(
        connectors::encodeScalarMessage(idNumber(ClientToEngineMessageId::ArmNoteLearn), armed));
}

void GroupTriggersCard::sendBeginEdit()
{
    // Kind 15 is the engine's undo capture of a group's trigger conditions.
    connection.clientSendToSerialization(connectors::encodeArrayMessage(
        idNumber(ClientToEngineMessageId::BeginEdit), {std::int64_t{15}, false, std::int64_t{-1}}));
}

void GroupTriggersCard::sendEndEdit()
{
    connection.clientSendToSerialization(
        connectors::encodeScalarMessage(idNumber(ClientToEngineMessageId::EndEdit), true));
}

// Leaves out the release row, which does not depend on learnIndex; callers that replace the record
// refresh that row separately.
void GroupTriggersCard::refreshRows()
{
    for (auto& r : rows)
        r->setupValuesFromData();
}

// At most one row is armed. With row 2 armed, switching on row 0 makes learnIndex 0, sends the arm
// message again, and the refresh clears row 2's learn button. Switching the armed row off gives -1
// and disarms. A request that changes nothing returns before sending.
void GroupTriggersCard::armLearn(int row, bool on)
{
    const int next = on ? row : -1;
    if (next == learnIndex)
        return;
    learnIndex = next;
    sendArmNoteLearn(next >= 0);
    refreshRows();
}

void GroupTriggersCard::setGroupTriggerConditions(const GroupTriggerConditions& record)
{
    // A pending learn belongs to the record being replaced. Left armed, the next note would be
    // written into whatever condition the new record has in that row.
    if (learnIndex >= 0)
    {
        learnIndex = -1;
        sendArmNoteLearn(false);
        refreshRows();
    }
    // Read before the assignment below, which overwrites it; the comparison further down needs the
    // old value.
    const bool wasConsistent = triggerConditions.sameStructure;
    // Assigned into the existing object because the attachments are bound to its members. Swapping
    // in another object would leave them editing the old one.
    triggerConditions = record;
    releaseRow->setupValuesFromData();
    refreshRows();
    mixedTriggersLabel->setVisible(!triggerConditions.sameStructure);
    makeConsistentButton->setVisible(!triggerConditions.sameStructure);
    if (wasConsistent != triggerConditions.sameStructure)
    {
        // Called directly because JUCE calls resized() from setBounds only when the size changes,
        // and the mixed-triggers line needs its bounds even if the parent keeps this card's size.
        resized();
        // The group sidebar gives the card its height.
        if (auto* sidebar = dynamic_cast<GroupSidebar*>(getParentComponent()))
            sidebar->triggersShared = triggerConditions.sameStructure;
        // Must follow the triggersShared update, so that the sidebar lays out with the new state.
        if (auto* parent = getParentComponent())
            parent->resized();
    }
    repaint();
}

void GroupTriggersCard::onGroupTriggersChanged()
{
    try
    {
        // Decoded into a local record, so an exception halfway through leaves the displayed
        // conditions and any armed learn as they were.
        GroupTriggerConditions record;
        json::readGroupTriggerConditions(editor->data->model.panes.groupTriggers.value, record);
        setGroupTriggerConditions(record);
    }
    catch (const std::exception& e)
    {
        KLVN_LOG_WARNING(std::string("Unreadable group trigger record: ") + e.what());
    }
}

// Learning ends with the first note reported, usable or not. The row is saved before learnIndex is
// cleared, and only the model flag is reset here; no disarm message is sent.
void GroupTriggersCard::onNoteLearned(std::int16_t key)
{
    const int row = learnIndex;
    learnIndex = -1;
    editor->data->model.panes.learnArmed = false;
    // The unsigned cast lets one comparison reject both ends: a key of -1 becomes 65535 and fails,
    // while 60 passes and is stored as 60.0.
    if (row >= 0 && static_cast<std::uint16_t>(key) <= 127)
    {
        auto& s = triggerConditions.storage[static_cast<std::size_t>(row)];
        if (isKeyswitchTrigger(triggerKind(s)))
        {
            s.args[0] = static_cast<float>(key);
            sendConditions();
        }
    }
    // Runs even when the key was rejected, since the learn button still has to go out.
    refreshRows();
}

void GroupTriggersCard::paint(juce::Graphics& g)
{
    const auto colour = editor->look->themeColor(theme::ColorMap::generic_content_low);
    g.setFont(nxa::jucegui::style::toJuceFont(theme::ThemeApplier::interMediumFor(13)));
    g.setColour(colour);
    g.drawText("TRIGGER CONDITIONS", getLocalBounds(), juce::Justification::topLeft, true);
    g.setColour(colour.withAlpha(0.4f));
    // Five pixels below the release row, which spans 20 to 36 in resized(); the two have to move
    // together.
    g.drawHorizontalLine(41, 0.f, static_cast<float>(getWidth()));
}

void GroupTriggersCard::resized()
{
    const auto b = getLocalBounds();
    const int x = b.getX(), y = b.getY(), w = b.getWidth();
    // The release row is not laid out as a component: its widgets are children of the card, so its
    // bounds are in card coordinates. The condition rows place their children relative to
    // themselves.
    releaseRow->bounds = {x, y + 20, w, 16};
    releaseRow->layout();
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds(x, y + triggerRowTops[i], w, 16);
    if (!triggerConditions.sameStructure)
    {
        mixedTriggersLabel->setBounds(x, y + 142, std::max(w / 2, 0), 16);
        // Taking w - w / 2 gives the odd pixel to the button: a width of 177 splits into 88 and
        // 89.
        makeConsistentButton->setBounds(x + w / 2, y + 142, std::max(w - w / 2, 0), 16);
    }
}

// ---- The release row
// -----------------------------------------------------------------------------

GroupTriggersCard::ReleaseRow::ReleaseRow(GroupTriggersCard& c) : card(c)
{
    auto& conditions = card.triggerConditions;
    // Bound to a helper flag, not to the record, which stores a single voiceCreationMode. The
    // callback translates the flag into a mode.
    releaseAttachment =
        std::make_unique<BoolAttachment>(flagMetaData("Release Trigger"), card.releaseTriggerOn);
    releaseAttachment->onGuiValueChanged =
        whileAlive(card.alive,
                   [this]
                   {
                       auto& m = card.triggerConditions;
                       // Switching release on starts from note-off, so the pedal choice is not
                       // remembered: ON_PEDAL_UP, switched off and on again, comes back as
                       // ON_NOTE_OFF.
                       m.voiceCreationMode = card.releaseTriggerOn ? VoiceCreationMode::ON_NOTE_OFF
                                                                   : VoiceCreationMode::ON_NOTE_ON;
                       setupValuesFromData();
                       card.sendConditions();
                   });
    onePerKeyAttachment =
        std::make_unique<BoolAttachment>(flagMetaData("One Per Key"), conditions.onePerKey);
    onePerKeyAttachment->onGuiValueChanged =
        whileAlive(card.alive, [this] { card.sendConditions(); });
    onPedalAttachment =
        std::make_unique<BoolAttachment>(flagMetaData("On Pedal"), card.releaseOnPedal);
    onPedalAttachment->onGuiValueChanged = whileAlive(card.alive,
                                                      [this]
                                                      {
                                                          // Switching the pedal off falls back to ON_NOTE_OFF,
                                                          // so the group remains a release trigger.
                                                          card.triggerConditions.voiceCreationMode =
                                                              card.releaseOnPedal
                                                                  ? VoiceCreationMode::ON_PEDAL_UP
                                                                  : VoiceCreationMode::ON_NOTE_OFF;
                                                          setupValuesFromData();
                                                          card.sendConditions();
                                                      });
    countdownAttachment =
        std::make_unique<FloatAttachment>(releaseCountdownMetaData(), conditions.releaseCountdown);
    countdownAttachment->onGuiValueChanged =
        whileAlive(card.alive, [this] { card.sendConditions(); });
    countdownAttachment->beginEditSender = whileAlive(card.alive, [this] { card.sendBeginEdit(); });

    releaseToggle = toggle("RELEASE TRIGGER", *releaseAttachment);
    card.addAndMakeVisible(*releaseToggle);
    onePerKeyToggle = toggle("ONE PER", *onePerKeyAttachment);
    // Hidden at first, as are the pedal toggle and the countdown; setupValuesFromData shows them
    // while release is on.
    card.addChildComponent(*onePerKeyToggle);
    onPedalToggle = toggle("ON PEDAL", *onPedalAttachment);
    card.addChildComponent(*onPedalToggle);
    countdownEditor = std::make_unique<jcmp::DraggableTextEditableValue>();
    countdownEditor->attachDataSource(countdownAttachment.get());
    connectors::setupFloatWidget(*countdownEditor, *countdownAttachment, card.connection);
    card.addChildComponent(*countdownEditor);
}

// The widgets hold pointers to the attachments as their data sources, so they are destroyed before
// them.
GroupTriggersCard::ReleaseRow::~ReleaseRow()
{
    releaseToggle.reset();
    onePerKeyToggle.reset();
    onPedalToggle.reset();
    countdownEditor.reset();
}

// Derives both flags from the mode: ON_NOTE_ON gives off and off, ON_NOTE_OFF gives release only,
// ON_PEDAL_UP gives both. Run it after each change of the mode, or the toggles show the old state.
void GroupTriggersCard::ReleaseRow::setupValuesFromData()
{
    const auto mode = card.triggerConditions.voiceCreationMode;
    card.releaseTriggerOn = mode != VoiceCreationMode::ON_NOTE_ON;
    card.releaseOnPedal = mode == VoiceCreationMode::ON_PEDAL_UP;
    // Set before layout(), which measures this text when release is off. The short form fits the
    // 16 pixels the toggle gets when release is on.
    releaseToggle->label = card.releaseTriggerOn ? "RT" : "RELEASE TRIGGER";
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             onePerKeyToggle.get(), countdownEditor.get(), onPedalToggle.get()})
        c->setVisible(card.releaseTriggerOn);
    layout();
    // The flags were written directly and not through their attachments, so the widgets are
    // repainted here.
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{releaseToggle.get(), onePerKeyToggle.get(),
                                                 countdownEditor.get(), onPedalToggle.get()})
        c->repaint();
}

void GroupTriggersCard::ReleaseRow::layout()
{
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    if (!card.releaseTriggerOn)
    {
        // 90 pixels, or as wide as its label needs (8 pixels of face around it) when 90 cannot
        // hold "RELEASE TRIGGER" in the toggle's font; the row is otherwise empty then.
        const auto text = juce::String(releaseToggle->label);
        const int needed = static_cast<int>(std::ceil(
                               releaseToggle->font("labelfont").getStringWidthFloat(text))) +
                           8;
        releaseToggle->setBounds(x, y, std::min(w, std::max(90, needed)), h);
        return;
    }
    int left = x;
    // Places a widget at `left` and advances; a negative width takes what remains. In a row 177
    // wide the widgets start at 0, 18, 92 and 124, and the last gets 53 pixels. Widths are
    // clamped, so in a row 100 wide the countdown shrinks to 8 and the pedal toggle to 0 instead
    // of running past the edge.
    const auto take = [&left, x, w, y, h](juce::Component& c, int width)
    {
        const int wanted = width < 0 ? x + w - left : width;
        const int actual = std::max(0, std::min(x + w - left, wanted));
        c.setBounds(left, y, actual, h);
        left += actual;
    };
    const auto gap = [&left, x, w] { left = std::min(x + w, left + 2); };
    take(*releaseToggle, 16);
    gap();
    take(*onePerKeyToggle, 72);
    gap();
    take(*countdownEditor, 30);
    gap();
    take(*onPedalToggle, -1);
}

// ---- A condition row
// -----------------------------------------------------------------------------

GroupTriggersCard::ConditionRow::ConditionRow(GroupTriggersCard& c, int i, bool conj)
    : HasEditor(c.editor), card(c), index(i), hasConjunction(conj)
{
    activeAttachment = std::make_unique<BoolAttachment>(
        flagMetaData("Active"), card.triggerConditions.active[static_cast<std::size_t>(i)]);
    // Uses the row's own token, not the card's, so the callbacks stop when this row is destroyed.
    activeAttachment->onGuiValueChanged = whileAlive(alive,
                                                     [this]
                                                     {
                                                         setupValuesFromData();
                                                         card.sendConditions();
                                                     });
    activeToggle = toggle(std::to_string(i + 1), *activeAttachment);
    addAndMakeVisible(*activeToggle);
    typeButton = std::make_unique<jcmp::TextPushButton>();
    typeButton->setLabel("TYPE");
    typeButton->onClick = whileAlive(alive, [this] { showTypeMenu(); });
    addAndMakeVisible(*typeButton);
    if (hasConjunction)
    {
        conjunctionButton = std::make_unique<jcmp::TextPushButton>();
        conjunctionButton->setLabel("&");
        conjunctionButton->onClick =
            editor->dialogs->makeComingSoon("Trigger Condition Pane Conjunction");
        addAndMakeVisible(*conjunctionButton);
    }
    learnToggle = std::make_unique<LearnToggle>(learnValue, "Learn");
    auto& learnButton = *learnToggle->widget;
    learnButton.drawMode = jcmp::ToggleButton::GLYPH_WITH_BODY;
    learnButton.onGlyph = jcmp::GlyphPainter::MIDI;
    learnButton.offGlyph = jcmp::GlyphPainter::MIDI;
    learnButton.tooltip = "Learn the condition's note from the next one played";
    learnToggle->onValueChanged = whileAlive(alive, [this] { card.armLearn(index, learnValue); });
    addChildComponent(learnButton);
    // Has to come last: it uses the type button and learn toggle, and may run resized(), which
    // also positions the active toggle.
    setupValuesFromData();
}

GroupTriggersCard::ConditionRow::~ConditionRow()
{
    alive.reset();
    for (auto& e : continuousEditors)
        e.reset();
    for (auto& e : discreteEditors)
        e.reset();
    learnToggle.reset();
    activeToggle.reset();
}

// A slot has at most one of the two editors, and neither when the kind lacks that argument, so
// callers must handle null.
juce::Component* GroupTriggersCard::ConditionRow::argumentEditor(int slot) const
{
    const auto s = static_cast<std::size_t>(slot);
    if (continuousEditors[s])
        return continuousEditors[s].get();
    return discreteEditors[s].get();
}

// Recreates the argument editors for cachedKind, which must be set beforehand. Both variants of a
// slot are cleared because a new kind may turn a continuous argument into a discrete one, and
// editors go before the attachments they point to.
void GroupTriggersCard::ConditionRow::rebuildArguments()
{
    auto& condition = card.triggerConditions.storage[static_cast<std::size_t>(index)];
    const auto arguments = triggerArguments(cachedKind);
    for (std::size_t s = 0; s < 2; ++s)
    {
        continuousEditors[s].reset();
        discreteEditors[s].reset();
        continuousArgs[s].reset();
        discreteArgs[s].reset();
        if (!arguments[s])
            continue;
        // Each drag or typed entry of an argument is one undo step of the trigger conditions.
        const auto bracket = [this](auto& w)
        {
            w.onBeginEdit = whileAlive(alive, [this] { card.sendBeginEdit(); });
            w.onEndEdit = whileAlive(alive, [this] { card.sendEndEdit(); });
        };
        if (arguments[s]->discrete)
        {
            discreteArgs[s] =
                std::make_unique<DiscreteAttachment>(arguments[s]->metadata, condition.args[s]);
            discreteArgs[s]->onGuiValueChanged =
                whileAlive(alive, [this] { card.sendConditions(); });
            discreteEditors[s] = std::make_unique<jcmp::DraggableTextEditableDiscreteValue>();
            discreteEditors[s]->attachDataSource(discreteArgs[s].get());
            bracket(*discreteEditors[s]);
            addAndMakeVisible(*discreteEditors[s]);
        }
        else
        {
            continuousArgs[s] =
                std::make_unique<FloatAttachment>(arguments[s]->metadata, condition.args[s]);
            continuousArgs[s]->onGuiValueChanged =
                whileAlive(alive, [this] { card.sendConditions(); });
            continuousEditors[s] = std::make_unique<jcmp::DraggableTextEditableValue>();
            continuousEditors[s]->attachDataSource(continuousArgs[s].get());
            bracket(*continuousEditors[s]);
            addAndMakeVisible(*continuousEditors[s]);
        }
    }
    // New editors have no bounds until this runs.
    resized();
}

void GroupTriggersCard::ConditionRow::setupValuesFromData()
{
    const auto i = static_cast<std::size_t>(index);
    const auto kind = triggerKind(card.triggerConditions.storage[i]);
    const bool active = card.triggerConditions.active[i];
    // Rebuilding only on a change of kind keeps the existing editors, so a record that arrives
    // during a drag does not destroy the widget in use.
    if (kind != cachedKind)
    {
        cachedKind = kind;
        rebuildArguments();
    }
    typeButton->setLabel(triggerDisplayName(kind));
    for (int s = 0; s < 2; ++s)
        if (auto* e = argumentEditor(s))
        {
            // Kind 0 is "None" and has nothing to edit. An inactive condition keeps its editors in
            // view but disabled, and its type button too, so it must be switched on before its
            // kind can change.
            e->setVisible(kind != 0);
            e->setEnabled(active);
        }
    if (conjunctionButton)
    {
        conjunctionButton->setVisible(kind != 0);
        conjunctionButton->setEnabled(active);
    }
    typeButton->setEnabled(active);
    auto& learnButton = *learnToggle->widget;
    learnButton.setVisible(isKeyswitchTrigger(kind));
    learnButton.setEnabled(active);
    learnToggle->setValueFromModel(card.learnIndex == index ? 1 : 0);
    learnButton.repaint();
    repaint();
}

void GroupTriggersCard::ConditionRow::resized()
{
    const int x = 0, y = 0;
    activeToggle->setBounds(x, y, 16, 16);
    typeButton->setBounds(x + 18, y, 72, 16);
    if (auto* a0 = argumentEditor(0))
        a0->setBounds(x + 92, y, 32, 16);
    if (auto* a1 = argumentEditor(1))
        a1->setBounds(x + 126, y, 32, 16);
    // Shares x 126 with the second argument's editor. The learn button is visible only for
    // keyswitch kinds, so giving those a second argument would make the two overlap.
    learnToggle->widget->setBounds(x + 126, y, 16, 16);
    if (conjunctionButton)
        conjunctionButton->setBounds(x + 160, y, 16, 16);
}

juce::PopupMenu GroupTriggersCard::ConditionRow::typeMenu()
{
    juce::PopupMenu m;
    m.addSectionHeader("Trigger Mode");
    m.addSeparator();
    // The number passed is the kind handed to chooseKind. The token check matters because the menu
    // is shown asynchronously and the row may be gone when an item is picked.
    const auto item =
        [this](juce::PopupMenu& menu, const std::string& text, std::int32_t kind, bool enabled)
    { menu.addItem(text, enabled, false, whileAlive(alive, [this, kind] { chooseKind(kind); })); };
    item(m, "None", 0, true);
    item(m, "KeySwitch", 1, true);
    item(m, "KeySwitch (Momentary)", 2, true);
    item(m, "Program Change", 3, true);
    item(m, "Pitch Bend", 4, true);
    item(m, "Dice per Key Press", 8, true);
    // Evaluated for this row each time the menu is built; when it is false the three round-robin
    // items are listed but disabled.
    const bool rr = roundRobinAllowed(card.triggerConditions, index);
    juce::PopupMenu roundRobin;
    item(roundRobin, "Cycle", 5, rr);
    item(roundRobin, "Random", 6, rr);
    item(roundRobin, "Shuffle", 7, rr);
    m.addSubMenu("Round Robin", roundRobin);
    juce::PopupMenu cc;
    // Controller numbers map straight onto consecutive kinds: CC 74 is firstMidiCCTrigger + 74.
    for (int n = 0; n < 128; ++n)
        item(cc, fmt::format("CC {:3d}", n), firstMidiCCTrigger + n, true);
    m.addSubMenu("MIDI CC", cc);
    juce::PopupMenu macros;
    // Macros are numbered from 1 in the text but from 0 in the kind, hence the - 1: Macro 1 is
    // firstMacroTrigger itself and Macro 16 is 15 above it.
    for (int n = 1; n <= 16; ++n)
        item(macros, fmt::format("Macro {}", n), firstMacroTrigger + n - 1, true);
    m.addSubMenu("Macros", macros);
    return m;
}

void GroupTriggersCard::ConditionRow::showTypeMenu()
{
    typeMenu().showMenuAsync(editor->menus->defaultPopupMenuOptions());
}

void GroupTriggersCard::ConditionRow::chooseKind(std::int32_t kind)
{
    // Leaving the keyswitch kinds hides the learn button, so an armed learn is cancelled first.
    // Going from KeySwitch to its momentary form keeps it armed.
    if (!isKeyswitchTrigger(kind) && card.learnIndex == index)
    {
        card.learnIndex = -1;
        card.sendArmNoteLearn(false);
        card.refreshRows();
    }
    chooseTriggerKind(card.triggerConditions, index, kind);
    card.sendConditions();
    // Reads the kind back from the record, so the label, argument editors and learn button match
    // what was just sent.
    setupValuesFromData();
}
} // namespace klvn::ui::app::edit_screen
