// The part card over an engine: its buttons, menus, values, name and description read the
// editor's cached records and send them whole; what it sends is decoded from the engine's
// queue and run by the engine, whose part then holds the edit.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Part.h"
#include "utils/MemberMetadata.h"

#include "connectors/BoundControl.h"
#include "editor-shared-ui/PartSidebarCard.h"
#include "connectors/PayloadDataAttachment.h"
#include "engine/Patch.h"
#include "nxa/jucegui/components/NameJogLabel.h"
#include "nxa/jucegui/components/Sliders.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "sidebar_ui_test_support.h"

namespace
{
using namespace klvn;
using test::Client;
using test::idOf;
using test::idsOf;
using ui::app::shared::PartSidebarCard;

// A part card of its own, built on the rig's editor and not taken from the sidebar. Tests change
// the cached records through config() and see the engine's side through enginePart(). Both stay on
// part 0 whatever part the card is for.
struct CardRig : test::SidebarRig
{
    explicit CardRig(int part = 0) : SidebarRig({1})
    {
        // The refresh has to come first, since the card reads the editor's cached records when it
        // is reset. The last step drops the setup's messages so that each test starts with an
        // empty queue.
        fullRefresh();
        card = std::make_unique<PartSidebarCard>(part, editor.get());
        card->setBounds(0, 0, 172, 176);
        card->resetFromEditorCache();
        taken();
    }
    // The card works with the editor that the base class owns, so it has to go while that editor
    // still exists.
    ~CardRig() { card.reset(); }
    // A reference into the editor's cache: writing through it sends nothing, and the card shows
    // the change only after resetFromEditorCache.
    tao::json::value& config() { return editor->model.copies.partConfigurations[0].value; }
    engine::Part& enginePart() { return *manual.engine->patch->parts[0]; }
    std::unique_ptr<PartSidebarCard> card;
};

using test::choose;
using test::tickedItems;

TEST(PartCard, ButtonsAndMenusShowTheCachedChannelRouteAndVoiceLimit)
{
    CardRig rig;
    auto& c = *rig.card;
    struct Case
    {
        int flavour, channel;
        const char* text;
        bool enabled;
    };
    // Channels are stored from 0 and shown from 1, so 15 reads "CH 16", and -1 stands for omni.
    // Flavours 1 and 2 ignore the stored channel 3 and disable the button, as there is no channel
    // to choose.
    for (const auto& k :
         {Case{0, -1, "Omni", true}, Case{0, 0, "CH 1", true}, Case{0, 15, "CH 16", true},
          Case{1, 3, "MPE", false}, Case{2, 3, "Ch/Oct", false}})
    {
        rig.editor->model.copies.omniFlavor = k.flavour;
        rig.config()["c"] = k.channel;
        c.resetFromEditorCache();
        EXPECT_EQ(c.midiButton->label, k.text);
        EXPECT_EQ(c.midiButton->isEnabled(), k.enabled) << k.text;
    }
    // Another flavour leaves the button as it was.
    rig.editor->model.copies.omniFlavor = 7;
    c.resetFromEditorCache();
    // "Ch/Oct" is left over from the last case of the loop, which shows that an unknown flavour
    // does not touch the label. The flavour then goes back to 0 for the checks that follow.
    EXPECT_EQ(c.midiButton->label, "Ch/Oct");
    rig.editor->model.copies.omniFlavor = 0;

    struct Route
    {
        int route;
        const char *button, *ticked;
    };
    // One number covers every destination: -1 is the part's default, 0 the main output, 1 to 16
    // the buses and 17 to 20 the aux outputs, so aux n is stored as 16 + n. The cases take both
    // ends of each range.
    for (const auto& r :
         {Route{-1, "PART", "Part Default"}, Route{0, "MAIN", "Main"}, Route{1, "BUS 1", "Bus 1"},
          Route{16, "BUS 16", "Bus 16"}, Route{17, "AUX1", "Aux 1"}, Route{20, "AUX4", "Aux 4"}})
    {
        rig.config()["rt"] = r.route;
        c.resetFromEditorCache();
        EXPECT_EQ(c.outputButton->label, r.button);
        EXPECT_EQ(tickedItems(c.routingMenu()), std::vector<std::string>{r.ticked});
    }
    EXPECT_EQ(test::findItem(c.routingMenu(), "Part Default") != nullptr, true);

    struct Limit
    {
        int limit;
        const char* button;
        std::vector<std::string> ticked;
    };
    // A stored limit of 0 is shown and ticked as 512. A limit the menu does not offer, such as 5,
    // still appears on the button but ticks nothing.
    for (const auto& l : {Limit{0, "512", {"512"}}, Limit{64, "64", {"64"}}, Limit{5, "5", {}}})
    {
        rig.config()["pv"] = l.limit;
        c.resetFromEditorCache();
        EXPECT_EQ(c.voiceLimitButton->label, l.button);
        EXPECT_EQ(tickedItems(c.polyMenu()), l.ticked);
    }
}

TEST(PartCard, MenuChoicesAndTogglesSendTheWholeRecordWhichTheEngineTakes)
{
    CardRig rig;
    auto& c = *rig.card;
    // A copy, although config() returns a reference; otherwise the card's edit would change this
    // value too and the comparison below would prove nothing.
    const auto before = rig.config();

    choose(c.midiModeMenu(), "Channel 3");
    EXPECT_EQ(c.midiButton->label, "CH 3");
    auto sent = rig.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(idOf(sent[0]), idOf(Client::UpdatePartFullConfig));
    auto expected = before;
    expected["c"] = 2;
    // "Channel 3" is stored as 2, counting from 0.
    EXPECT_EQ(sent[0].at("object").at(1).at("c"), 2);
    // Every member the card does not edit travels unchanged.
    for (const auto& [key, value] : before.get_object())
        if (key != "c")
            EXPECT_EQ(sent[0].at("object").at(1).at(key), value) << key;
    rig.engineRuns(sent[0]);
    EXPECT_EQ(rig.enginePart().configuration.channel, 2);

    // Three edits are made with no engine run in between. Each message carries the whole record,
    // so each must include the edits before it; if one were built from an older record, running it
    // would undo the previous edit.
    choose(c.routingMenu(), "Aux 2");
    choose(c.polyMenu(), "96");
    c.muteAttachment->setValueFromGUI(1);
    sent = rig.taken();
    ASSERT_EQ(idsOf(sent), std::vector<std::int32_t>(3, idOf(Client::UpdatePartFullConfig)));
    for (const auto& m : sent)
        rig.engineRuns(m);
    const auto& cfg = rig.enginePart().configuration;
    // Aux 2 is stored as 16 + 2 = 18. That route, limit and mute all survive shows that the third
    // record did not overwrite the first two edits.
    EXPECT_EQ(cfg.route, 18);
    EXPECT_EQ(cfg.polyphonyLimit, 96);
    EXPECT_TRUE(cfg.mute);
    EXPECT_EQ(c.outputButton->label, "AUX2");

    // The MIDI menu does not open for another flavour.
    rig.editor->model.copies.omniFlavor = 1;
    c.showMidiModeMenu();
    EXPECT_TRUE(rig.taken().empty());
}

TEST(PartCard, AValueGestureIsBracketedAndSendsOneRecordPerChange)
{
    CardRig rig;
    auto& c = *rig.card;
    auto& slider = *c.levelSlider;
    // The slider's callbacks are called by hand in place of a mouse press and release. They send
    // the begin and end, while the attachment sends the values, so the test needs both.
    slider.onBeginEdit();
    c.levelAttachment->setValueFromGUI(0.5f);
    c.levelAttachment->setValueFromGUI(0.25f);
    slider.onEndEdit();
    const auto sent = rig.taken();
    ASSERT_EQ(idsOf(sent), (std::vector<std::int32_t>{
                               idOf(Client::BeginEdit), idOf(Client::UpdatePartFullConfig),
                               idOf(Client::UpdatePartFullConfig), idOf(Client::EndEdit)}));
    EXPECT_EQ(sent[0].at("object"), tao::json::value::array({14, false, 0}));
    EXPECT_EQ(sent[3].at("object"), true);
    for (const auto& m : sent)
        rig.engineRuns(m);
    // The engine ends with the last of the two values, since the records are run in the order they
    // were sent.
    EXPECT_FLOAT_EQ(rig.enginePart().configuration.level, 0.25f);

    // These changes come without a begin and end around them and the engine takes them all the
    // same. The tuning record, sent last, must still contain the transposition of -12.
    c.transposeAttachment->setValueFromGUI(-12);
    c.tuningAttachment->setValueFromGUI(0.5f);
    for (const auto& m : rig.taken())
        rig.engineRuns(m);
    EXPECT_EQ(rig.enginePart().configuration.transpose, -12);
    EXPECT_FLOAT_EQ(rig.enginePart().configuration.tuning, 0.5f);
}

// The card describes its values with functions of its own while the engine has a description for
// each member. If the two drifted apart, the card would show another range or text than the engine
// applies.
TEST(PartCard, ValueDescriptionsAreTheEnginesOwn)
{
    using R = engine::Part::PartConfiguration;
    const R record{};
    struct Case
    {
        std::size_t offset;
        nxa::basic_blocks::params::ParamMetaData mine;
        std::vector<float> probes;
    };
    namespace s = ui::app::shared;
    // Each member is looked up by its offset in the record. The probes are the ends of the range
    // and a value inside it; transposition is probed only with whole numbers.
    for (const auto& k : {Case{offsetof(R, level), s::partLevelMetaData(), {0.f, 0.5f, 1.f}},
                          Case{offsetof(R, pan), s::partPanMetaData(), {-1.f, 0.25f, 1.f}},
                          Case{offsetof(R, tuning), s::partTuningMetaData(), {-36.f, 0.5f, 36.f}},
                          Case{offsetof(R, transpose), s::partTransposeMetaData(), {-36.f, 7.f}}})
    {
        const auto& engine = memberMetaData(record, k.offset, false);
        EXPECT_EQ(k.mine.name, engine.name);
        EXPECT_EQ(k.mine.minimum, engine.minimum) << engine.name;
        EXPECT_EQ(k.mine.maximum, engine.maximum) << engine.name;
        EXPECT_EQ(k.mine.defaultValue, engine.defaultValue) << engine.name;
        // Equal ranges do not guarantee equal wording, so the displayed text is compared as well,
        // at each probe.
        for (const auto f : k.probes)
            EXPECT_EQ(k.mine.formatValueForDisplay(f), engine.formatValueForDisplay(f))
                << engine.name << " " << f;
    }
}

TEST(PartCard, NamesAreCutOnACharacterAndATypedDescriptionIsSentOnlyWhenFinished)
{
    CardRig rig;
    auto& c = *rig.card;
    // 254 ASCII bytes and a two-byte character: the cut keeps 254 bytes.
    const std::string name = std::string(254, 'a') + "\xC3\xA9" + "tail";
    // Keeping one byte more would leave the first half of the two-byte character, which is not
    // valid UTF-8. The cut therefore falls before the character, and "tail" goes with it.
    c.nameLabel->onNameChanged(name);
    auto sent = rig.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(idOf(sent[0]), idOf(Client::UpdatePartNames));
    EXPECT_EQ(sent[0].at("object").at(1).at("nm").get_string(), std::string(254, 'a'));
    rig.engineRuns(sent[0]);
    EXPECT_EQ(std::string(rig.enginePart().names.name.data()), std::string(254, 'a'));
    c.resetFromEditorCache(); // as the sidebar does on the engine's report
    EXPECT_EQ(c.nameLabel->name, std::string(254, 'a'));

    // The description editor is used from here on, so it has to be shown first.
    c.setShowDescription(true);
    c.descriptionEditor->insertTextAtCaret("A warm pad");
    widget_test::drainMessages(); // the editor tells its listeners by a posted message
    EXPECT_TRUE(c.descriptionPending());
    EXPECT_TRUE(rig.taken().empty()); // nothing per keystroke
    // The engine reports an older record meanwhile: the typing stays.
    rig.editor->model.copies.partNames[0].value["bl"] = "older";
    c.resetFromEditorCache();
    EXPECT_EQ(c.descriptionEditor->getText(), "A warm pad");
    // Return sends it once.
    c.textEditorReturnKeyPressed(*c.descriptionEditor);
    sent = rig.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("object").at(1).at("bl"), "A warm pad");
    rig.engineRuns(sent[0]);
    EXPECT_EQ(std::string(rig.enginePart().names.blurb.data()), "A warm pad");
    c.textEditorFocusLost(*c.descriptionEditor);
    EXPECT_TRUE(rig.taken().empty()); // already sent

    // A pause in typing sends it too (the wait is only a limit).
    c.descriptionEditor->moveCaretToEnd();
    c.descriptionEditor->insertTextAtCaret(" with air");
    widget_test::drainMessages();
    EXPECT_TRUE(c.descriptionPending());
    const auto until = juce::Time::getMillisecondCounter() + 30000;
    // Sleeping alone is not enough: the delayed send depends on messages being handled on this
    // thread, so each round drains them. The loop ends as soon as nothing is pending, and 30
    // seconds only bounds a failing run.
    while (c.descriptionPending() && juce::Time::getMillisecondCounter() < until)
    {
        juce::Thread::sleep(10);
        widget_test::drainMessages();
    }
    sent = rig.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("object").at(1).at("bl"), "A warm pad with air");
}

// Built for part 2, so a payload or title that used part 0 by mistake would show. Messages count
// parts from 0 and the menu's title from 1, hence 2 and "Part 3".
TEST(PartCard, KeyCommandsClicksAndThePartMenuActOnTheCardsPart)
{
    CardRig rig(2);
    auto& c = *rig.card;
    using ui::app::KeyCommands;
    EXPECT_TRUE(c.handleKeyCommand(KeyCommands::copy));
    rig.editor->model.copies.clipboardType = 2; // groups
    // The card looks at the type of the clipboard before it sends. A refused paste returns false
    // and leaves no message, so the list below holds one copy and one paste.
    EXPECT_FALSE(c.handleKeyCommand(KeyCommands::paste));
    rig.editor->model.copies.clipboardType = 4;
    EXPECT_TRUE(c.handleKeyCommand(KeyCommands::paste));
    EXPECT_FALSE(c.handleKeyCommand(KeyCommands::selectAll));
    auto sent = rig.taken();
    ASSERT_EQ(idsOf(sent),
              (std::vector<std::int32_t>{idOf(Client::CopyPart), idOf(Client::PastePart)}));
    EXPECT_EQ(sent[0].at("object"), 2);

    // A press on the card's surface and a click on the name both select the part. The label gets
    // its own clicks, so it needs its own way to the same message.
    c.mouseDown(widget_test::mouseAt(c, 100, 90, widget_test::leftButton()));
    c.nameLabel->onNameClick();
    sent = rig.taken();
    ASSERT_EQ(idsOf(sent), (std::vector<std::int32_t>(2, idOf(Client::SelectPart))));
    EXPECT_EQ(sent[1].at("object"), 2);
    EXPECT_EQ(test::topLevelTexts(c.partMenu()).front(), "Part 3");
}

TEST(PartCard, PaintsTheSelectionMarkTheInactiveTintAndTheSplitDropHint)
{
    CardRig rig;
    auto& c = *rig.card;
    namespace w = widget_test;
    const auto accent = rig.editor->themeColor(ui::theme::ColorMap::accent_1a);
    // Part 0 is the engine's selected and only active part.
    auto img = w::paintToImage(c);
    const auto fullEdge = img.getPixelAt(1, 80);
    // The outline is drawn partly transparent, so the alpha is set to 255 before comparing; only
    // the colour counts here, within a tolerance of 24.
    EXPECT_TRUE(w::sameColour(fullEdge.withAlpha(std::uint8_t{255}), accent, 24));
    EXPECT_EQ(img.getPixelAt(100, 150).getAlpha(), 0);
    // Two things change at once, selection and activity, but they are told apart by place: the
    // pixel at the left edge shows the outline, the one at (100, 150) the tint, which was fully
    // transparent before.
    rig.editor->model.copies.selectedPart = 1;
    rig.config()["a"] = false;
    c.resetFromEditorCache();
    img = w::paintToImage(c);
    // The outline dims on another part's selection; an inactive part is tinted red.
    EXPECT_GT(fullEdge.getAlpha(), 2 * img.getPixelAt(1, 80).getAlpha());
    const auto tint = img.getPixelAt(100, 150);
    EXPECT_GT(tint.getAlpha(), 0);
    EXPECT_GT(tint.getRed(), 200);
    EXPECT_LT(tint.getGreen(), 40);

    c.setDropHint(2, "", true);
    img = w::paintToImage(c);
    // The card is 176 high, so y 40 lies in the upper half and y 130 in the lower. Flipping the
    // last argument must swap the two halves, which is checked without naming their colours.
    const auto upper = img.getPixelAt(10, 40), lower = img.getPixelAt(10, 130);
    c.setDropHint(2, "", false);
    img = w::paintToImage(c);
    EXPECT_EQ(img.getPixelAt(10, 40), lower);
    EXPECT_EQ(img.getPixelAt(10, 130), upper);
    // If both halves looked alike, the swap above would hold without proving anything.
    EXPECT_NE(upper, lower);
}
} // namespace

namespace
{
// The rule is a minimum, not a maximum: a row is closed at the first space or line break after it
// holds more than thirty characters. Words are never split, so eighty letters in a row stay in
// one.
TEST(PartCard, TheDescriptionIsCutIntoTooltipRowsOnceARowHoldsMoreThanThirtyCharacters)
{
    using ui::app::shared::descriptionTooltipRows;
    using Rows = std::vector<std::string>;
    const std::string thirty(30, 'a'), thirtyOne(31, 'b');
    std::string accents;
    for (int i = 0; i < 30; ++i)
        accents += "\xC3\xA9";
    struct Case
    {
        std::string text;
        Rows rows;
    };
    // Thirty letters and " next" stay together, because at the space the row holds 30, which is
    // not more than 30; with 31 it breaks. The break uses up one character, so a second space
    // starts the next row, and a trailing one adds no empty row.
    const Case cases[]{
        {"", {}},
        {std::string(80, 'x'), {std::string(80, 'x')}},
        {"A warm pad with air", {"A warm pad with air"}},
        {thirty + " next", {thirty + " next"}},
        {thirtyOne + " next", {thirtyOne, "next"}},
        {thirtyOne + "\nnext line", {thirtyOne, "next line"}},
        {thirtyOne + "  two", {thirtyOne, " two"}},
        {thirtyOne + " ", {thirtyOne}},
        // Thirty characters of two bytes each are thirty, not sixty.
        {accents + " x", {accents + " x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(descriptionTooltipRows(c.text), c.rows) << c.text;
}

TEST(PartCard, RestingOnTheCardShowsItsDescriptionUnlessTheEditorShowsIt)
{
    CardRig rig;
    auto& c = *rig.card;
    auto& tip = *rig.editor->toolTip;
    // The tooltip's place is checked in the editor's coordinates, so the card has to be a child of
    // the editor with a known position.
    rig.editor->addAndMakeVisible(c);
    c.setTopLeftPosition(20, 50);
    // Calling an empty std::function throws, so the handler's presence is required before the
    // first call.
    ASSERT_TRUE(c.onIdleHover);

    // No description, no tooltip.
    c.onIdleHover();
    EXPECT_FALSE(tip.isVisible());

    // The cache is changed without resetting the card, so the text must be read when the pointer
    // rests and not kept from an earlier reset.
    rig.editor->model.copies.partNames[0].value["bl"] =
        "A slow string pad that breathes with the mod wheel";
    c.onIdleHover();
    ASSERT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.tooltipTitle, "Description");
    // "A slow string pad that breathes" has 31 characters, so the space after it closes the first
    // row; the remaining 18 characters form the second.
    ASSERT_EQ(tip.tooltipData.size(), 2u);
    EXPECT_EQ(tip.tooltipData[0].leftAlignText, "A slow string pad that breathes");
    EXPECT_EQ(tip.tooltipData[1].leftAlignText, "with the mod wheel");
    // The tooltip stands at the card's right edge, level with its top, so it does not cover the
    // card.
    EXPECT_EQ(tip.getPosition(), juce::Point<int>(20 + c.getWidth(), 50));
    c.onIdleHoverEnd();
    EXPECT_FALSE(tip.isVisible());

    c.setShowDescription(true);
    c.onIdleHover();
    EXPECT_FALSE(tip.isVisible());
    // Adding the card as a child gave the editor no ownership; the rig still owns it, so it is
    // taken out again before the rig is torn down.
    rig.editor->removeChildComponent(&c);
}
} // namespace
