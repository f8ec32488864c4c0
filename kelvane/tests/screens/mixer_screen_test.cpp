// The mixer screen inside a real editor without a display: its layout down to degenerate sizes,
// the selected bus, the stored bus choice, mute enablement under solo, effect reports, and the
// messages of the routing presets, effect types and slot drops, read back from the engine's
// queue.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "editor-shared/EffectPresets.h"
#include "mixer-screen/MixerScreen.h"
#include "dsp/StaticTables.h"
#include "engine/BusEffect.h"
#include "json_records/BusEffectStorageJson.h"
#include "nxa/jucegui/components/JogUpDownButton.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "json_records/BusSendStorageJson.h"
#include <tao/json/from_string.hpp>
#include <tao/json/value.hpp>
#include "messaging/ClientMessageCodec.h"
#include "client/ClientMessageDispatch.h"
#include "engine/Patch.h"
#include "reference_images.h"
#include "screens_test_support.h"
#include "test_support/CapturedLog.h"
#include "widget_test_support.h"

namespace
{
using klvn::test::rectText;
using klvn::ui::app::mixer_screen::MixerScreen;

// The fixture adds shortcuts to the mixer of the editor that the base class holds. The tests share
// one pattern: change the mixer or the model, then read the resulting messages with sent(). A call
// of sent() also empties the list, so a later check sees only what was sent since the previous
// call, and a test that leaves messages unread carries them into its next check.
class MixerScreenTest : public klvn::test::ScreensTest
{
  protected:
    MixerScreen& mixer() { return *editor->mixerScreen; }
    // Lists a strip only when both of its flags are set, so a strip that is marked but not
    // accented, or the reverse, does not appear as selected. The order is that of the strips in
    // the pane.
    std::vector<int> selectedStrips()
    {
        std::vector<int> out;
        for (auto& s : mixer().busPane->strips)
            if (s->selected && s->isAccented)
                out.push_back(s->busIndex);
        return out;
    }
    // Takes a snapshot of the four panes' rebuild counters. The tests compare two snapshots
    // instead of expecting a fixed count, because building and laying out the editor may already
    // have rebuilt the panes.
    std::array<int, 4> rebuilds()
    {
        std::array<int, 4> out{};
        for (std::size_t i = 0; i < 4; ++i)
            out[i] = mixer().effectSlots[i]->rebuilds;
        return out;
    }
};

TEST_F(MixerScreenTest, LaysOutTheOutputsAndFourCentredEffectPanes)
{
    // The rectangles are texts of the form x,y,width,height. The browser keeps 196 pixels at the
    // right and the outputs keep 425 at the bottom, so 1286 x 776 puts the browser at x = 1286 -
    // 196 = 1090 and the outputs at y = 776 - 425 = 351. Neither shrinks when space runs out: at a
    // height of 400 the outputs start at 400 - 425 = -25, and at a width of 196 they are 0 wide.
    struct Case
    {
        int w, h;
        const char *browser, *outputs;
        std::array<const char*, 4> panes;
    };
    const std::vector<Case> cases{
        {1286,
         776,
         "1090,0,196,776",
         "0,351,1090,425",
         {"67,39,198,291", "319,39,198,291", "571,39,198,291", "823,39,198,291"}},
        // An odd difference gives the pane one pixel more.
        {1073,
         900,
         "877,0,196,900",
         "0,475,877,425",
         {"40,101,199,291", "239,101,199,291", "438,101,199,291", "637,101,199,291"}},
        // At 276 pixels every cell is empty and the panes lie on one another.
        {276,
         600,
         "80,0,196,600",
         "0,175,80,425",
         {"-59,-48,198,289", "-59,-48,198,289", "-59,-48,198,289", "-59,-48,198,289"}},
        {196,
         400,
         "0,0,196,400",
         "0,-25,0,425",
         {"-59,-127,198,290", "-59,-127,198,290", "-59,-127,198,290", "-59,-127,198,290"}},
    };
    // One mixer goes through all the sizes in turn, so a layout may not depend on the size before
    // it. The last two sizes leave no room for the effect panes and must still give defined
    // bounds.
    for (const auto& c : cases)
    {
        mixer().setSize(c.w, c.h);
        EXPECT_EQ(rectText(mixer().browser->getBounds()), c.browser) << c.w;
        EXPECT_EQ(rectText(mixer().busPane->getBounds()), c.outputs) << c.w;
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(rectText(mixer().effectSlots[i]->getBounds()), c.panes[i])
                << c.w << " pane " << i;
    }
}

TEST_F(MixerScreenTest, SelectingABusMovesTheMarkAndStoresOnlyAUsersChoice)
{
    EXPECT_EQ(mixer().selectedBus(), 0);
    EXPECT_EQ(selectedStrips(), std::vector<int>{0});
    // The initial bus 0 is a default and not a choice, so nothing may be stored for the screen
    // before a user picks a bus.
    EXPECT_FALSE(editor->model.copies.tabSelection.contains("mixer_screen"));
    const auto before = rebuilds();
    // The second argument tells a user's choice from a change made by the program. With true the
    // choice is stored through one message; the calls with false in the loop below must leave the
    // queue empty.
    mixer().selectBus(5, true);
    EXPECT_EQ(selectedStrips(), std::vector<int>{5});
    for (std::size_t i = 0; i < 4; ++i)
    {
        // Each pane must both point at the new bus and rebuild exactly once. A pane that only
        // changed its number would go on showing the controls of the old bus.
        EXPECT_EQ(mixer().effectSlots[i]->busOrPart, 5);
        EXPECT_EQ(rebuilds()[i], before[i] + 1);
    }
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 118);
    // The bus travels as the text "5" and not as a number, in the same form in which the stored
    // selection is read back below.
    EXPECT_EQ(out[0].object, tao::json::value::array({"mixer_screen", "5"}));

    // Stored text that gives no usable bus leaves the selection alone: "21" is one past the last
    // bus, "-1" is below the first, and "" holds nothing. Text without digits, such as "abc", ends
    // at bus 0 instead, so it is not treated like the empty text.
    struct Case
    {
        const char* stored;
        int bus;
    };
    for (const auto& c :
         {Case{"21", 5}, Case{"-1", 5}, Case{"", 5}, Case{"12", 12}, Case{"abc", 0}})
    {
        // Going back to bus 5 before each case makes an expected 5 mean "unchanged". Without it, a
        // case would start from the bus the previous one had selected.
        mixer().selectBus(5, false);
        editor->model.copies.tabSelection = {{"mixer_screen", c.stored}};
        mixer().onOtherTabSelection();
        EXPECT_EQ(mixer().selectedBus(), c.bus) << c.stored;
        EXPECT_EQ(selectedStrips(), std::vector<int>{c.bus}) << c.stored;
    }
    EXPECT_TRUE(sent().empty());
}

// A bus the engine has not reported yet holds the default storage.
TEST_F(MixerScreenTest, ABusNotYetReportedHoldsTheDefaultSends)
{
    // Bus 20 is the last of the 21. The two storages are compared through their JSON form, so the
    // check covers the fields that are streamed.
    EXPECT_EQ(klvn::json::busSendStorageToJson(mixer().busSendData[20]),
              klvn::json::busSendStorageToJson(klvn::engine::BusSendStorage{}));
}

TEST_F(MixerScreenTest, AnySoloDisablesEveryMuteButton)
{
    // Reads the buttons afresh on each call. The main strip has no mute button and is skipped,
    // which is why 21 strips give 20 entries.
    const auto mutesEnabled = [&]
    {
        std::vector<bool> out;
        for (auto& s : mixer().busPane->strips)
            if (s->muteButton)
                out.push_back(s->muteButton->isEnabled());
        return out;
    };
    EXPECT_FALSE(mixer().busPane->strips[0]->muteButton) << "the main strip has none";
    EXPECT_EQ(mutesEnabled(), std::vector<bool>(20, true));
    // A report from the engine and a click on a strip's solo both count.
    editor->model.panes.busSends[3].value = tao::json::value{{"solo", true}};
    // Writing the model alone changes no strip; this call makes the mixer take over the reported
    // value for bus 3. The soloed strip's own mute button is disabled along with the others.
    mixer().onBusSendData(3);
    EXPECT_EQ(mutesEnabled(), std::vector<bool>(20, false));
    // An object without a "solo" field must read as solo off. If the old value were kept for a
    // missing field, the mute buttons would stay disabled here.
    editor->model.panes.busSends[3].value = tao::json::empty_object;
    mixer().onBusSendData(3);
    EXPECT_EQ(mutesEnabled(), std::vector<bool>(20, true));
    mixer().busPane->strips[18]->soloAttachment->setValueFromGUI(1);
    EXPECT_EQ(mutesEnabled(), std::vector<bool>(20, false));
    // This is the first look at the queue in this test, so the single message also shows that the
    // two reports above sent nothing back. Only the click on strip 18 does.
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 101);
    EXPECT_EQ(out[0].object.get_array().at(0).as<int>(), 18);
    EXPECT_EQ(out[0].object.get_array().at(1).at("solo"), true);
}

TEST_F(MixerScreenTest, TheRoutingPresetsSendEveryBusOnce)
{
    // The unique routing comes first on purpose of the check: when the second pass sends all buses
    // to the main output, 20 of them really have to change. In the other order the first pass
    // could succeed without altering anything.
    for (const bool unique : {true, false})
    {
        unique ? mixer().setEachBusToUniqueOutput() : mixer().setAllBussesToMain();
        const auto out = sent();
        // The loop below indexes the messages by bus number, so a wrong count has to end the test
        // here. The messages must also arrive in bus order, since message n is expected to name
        // bus n.
        ASSERT_EQ(out.size(), 21u);
        for (int bus = 0; bus < 21; ++bus)
        {
            const auto& message = out[static_cast<std::size_t>(bus)];
            EXPECT_EQ(message.id, 101);
            const auto& pair = message.object.get_array();
            ASSERT_EQ(pair.size(), 2u);
            EXPECT_EQ(pair[0].as<int>(), bus);
            // Under the unique routing bus n goes to output n, so bus 0 stays at output 0 in both
            // presets and still gets its message.
            EXPECT_EQ(pair[1].at("pluginOutputBus").as<int>(), unique ? bus : 0);
            const auto& strip = *mixer().busPane->strips[static_cast<std::size_t>(bus)];
            if (bus == 0)
                EXPECT_FALSE(strip.outputMenu) << "the main strip has no output button";
            else
                EXPECT_EQ(strip.outputMenu->label, unique ? "OUT " + std::to_string(bus) : "MAIN");
        }
    }
}

TEST_F(MixerScreenTest, EffectReportsAndTheirMessages)
{
    // A report for bus 3 slot 2 while bus 0 is shown relabels strip 3 and rebuilds no pane.
    const auto before = rebuilds();
    // The effect reports are keyed by bus and then slot. The report is placed in the model first,
    // and onBusEffectData then reads it from there, so the two steps cannot be swapped.
    editor->model.panes.mixerEffects[{3, 2}].storage.value =
        tao::json::value{{"t", "floatydelay"}, {"isActive", false}, {"streamingVersion", 1}};
    mixer().onBusEffectData(3, 2);
    EXPECT_EQ(rebuilds(), before);
    auto& strip = *mixer().busPane->strips[3];
    // The strip shows a short form of the effect's name, and "-" for a slot without an effect.
    // Slot 1 was not reported and must keep its dash.
    EXPECT_EQ(strip.fxMenu[2]->label, "FLOATY");
    EXPECT_EQ(strip.fxMenu[1]->label, "-");
    // The slot's switch follows the reported isActive, so the click further down is a change from
    // 0 to 1.
    EXPECT_EQ(strip.fxToggleAttachment[2]->getValue(), 0);
    editor->model.panes.mixerEffects[{0, 1}].storage.value = tao::json::empty_object;
    mixer().onBusEffectData(0, 1);
    // Bus 0 is the one on show, so a report for its slot 1 has to rebuild pane 1, even though the
    // reported object is empty.
    EXPECT_EQ(rebuilds()[1], before[1] + 1);

    // The slot's switch sends the slot's whole storage, switched.
    strip.fxToggleAttachment[2]->setValueFromGUI(1);
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 100);
    const auto& payload = out[0].object.get_array();
    ASSERT_EQ(payload.size(), 4u);
    // The payload is the bus, -1, the slot and the storage. The storage still carries the reported
    // type, so switching a slot on does not lose which effect it holds.
    EXPECT_EQ(payload[0], 3);
    EXPECT_EQ(payload[1], -1);
    EXPECT_EQ(payload[2], 2);
    EXPECT_EQ(payload[3].at("t"), "floatydelay");
    EXPECT_EQ(payload[3].at("isActive"), true);

    // The type menu offers ten effects and sends the chosen one.
    auto menu = mixer().effectTypeMenu(4, 3);
    // Section headers are put in brackets and separators are left out, so the expected list also
    // checks that "Effects" is a heading and not something to choose.
    std::vector<std::string> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        auto& item = it.getItem();
        if (item.isSectionHeader)
            items.push_back("[" + item.text.toStdString() + "]");
        else if (!item.isSeparator)
            items.push_back(item.text.toStdString());
        if (item.text == "Floaty Delay")
            item.action();
    }
    EXPECT_EQ(items, (std::vector<std::string>{"[Effects]", "None", "Reverb 1", "Reverb 2", "Delay",
                                               "Floaty Delay", "Flanger", "Phaser", "TreeMonster",
                                               "Nimbus", "Bonsai"}));
    out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 99);
    // The last number is the value of the effect type and not the position in the menu: "Floaty
    // Delay" is the fifth item including "None", yet 9 is sent. Reordering the menu must therefore
    // not change the numbers.
    EXPECT_EQ(out[0].object, tao::json::value::array({4, -1, 3, 9}));

    // A slot dropped on itself sends nothing; on another slot, the swap with the source's action.
    auto& source = *mixer().effectSlots[0];
    auto& target = *mixer().effectSlots[2];
    mixer().selectBus(6, false);
    // The drag mode belongs to the source and would be set when a drag starts. No drag is started
    // here, so the test sets it by hand before it calls the drop directly.
    source.dragMode = 2;
    source.itemDropped({{}, &source, {}});
    EXPECT_TRUE(sent().empty());
    // Stands for the mark a pane carries while something hovers over it. The drop itself has to
    // clear it.
    target.isAccented = true;
    target.itemDropped({{}, &source, {}});
    EXPECT_FALSE(target.isAccented);
    out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 61);
    // The order is source bus, source slot, target bus, target slot, mode. Both panes show the
    // selected bus 6, so 6 appears twice, and the final 2 is the mode taken from the source pane.
    EXPECT_EQ(out[0].object, tao::json::value::array({6, 0, 6, 2, 2}));

    // A strip's slot button dragged with Shift onto an aux strip's slot moves it there; a button
    // dropped on itself sends nothing.
    auto& from = *mixer().busPane->strips[1]->fxMenu[0];
    auto& onto = *mixer().busPane->strips[17]->fxMenu[2];
    // Only the second argument, Shift, is set, which gives mode 1; that is the 1 at the end of the
    // message expected below.
    from.dragMode = klvn::ui::app::shared::dragModeFor(false, true);
    from.itemDropped({{}, &from, {}});
    EXPECT_TRUE(sent().empty());
    onto.itemDragEnter({{}, &from, {}});
    EXPECT_TRUE(onto.dropHovered);
    onto.itemDropped({{}, &from, {}});
    EXPECT_FALSE(onto.dropHovered);
    out = sent();
    ASSERT_EQ(out.size(), 1u);
    // The strip buttons know their own buses: the message names 1 and 17 although bus 6 is still
    // the selected one.
    EXPECT_EQ(out[0].object, tao::json::value::array({1, 0, 17, 2, 1}));
    EXPECT_EQ(klvn::ui::app::shared::dragModeFor(true, true), 2) << "Ctrl wins over Shift";
}

TEST_F(MixerScreenTest, MetersRepaintOnlyWhenTheirLevelsChange)
{
    // Two levels per bus, left at 2 x bus and right at 2 x bus + 1, make 42 values for 21 buses.
    // Index 2 * 4 is therefore the left level of bus 4.
    std::vector<float> levels(42, 0.f);
    levels[2 * 4] = 0.5f;
    mixer().updateLevelMeters(levels);
    auto& strips = mixer().busPane->strips;
    EXPECT_EQ(strips[4]->meterUpdates, 1);
    EXPECT_EQ(strips[4]->vuMeter->L, 0.5f);
    EXPECT_EQ(strips[5]->meterUpdates, 0);
    mixer().updateLevelMeters(levels);
    // The same levels a second time must not count as an update; the strip compares with what its
    // meter already shows.
    EXPECT_EQ(strips[4]->meterUpdates, 1);
    // A level that is not a number reads 0, so it neither reaches the meter nor repaints it.
    levels[2 * 5 + 1] = std::numeric_limits<float>::quiet_NaN();
    levels[2 * 6] = std::numeric_limits<float>::infinity();
    mixer().updateLevelMeters(levels);
    // The repetition matters because a NaN is unequal even to itself. If it were stored in the
    // meter, the comparison would find a change on every call and the strip would repaint without
    // end.
    mixer().updateLevelMeters(levels);
    EXPECT_EQ(strips[5]->meterUpdates, 0);
    EXPECT_EQ(strips[6]->meterUpdates, 0);
    EXPECT_EQ(strips[5]->vuMeter->R, 0.f);
}

TEST_F(MixerScreenTest, StripsAreTitledAndBuiltByTheirKind)
{
    // One case stands for each kind of strip, plus bus 16 as the last before the aux strips begin.
    // Aux strips are numbered from bus 17, so bus 18 is titled "AUX 2". The mute field also stands
    // for the solo button, as a strip has both or neither.
    struct Case
    {
        int bus;
        const char* title;
        bool mute, sends, output;
    };
    for (const auto& c :
         {Case{0, "MAIN", false, false, false}, Case{3, "BUS 3", true, true, true},
          Case{16, "BUS 16", true, true, true}, Case{18, "AUX 2", true, false, true}})
    {
        const auto& strip = *mixer().busPane->strips[static_cast<std::size_t>(c.bus)];
        EXPECT_EQ(strip.name, c.title);
        EXPECT_EQ(strip.muteButton != nullptr, c.mute) << c.bus;
        EXPECT_EQ(strip.soloButton != nullptr, c.mute) << c.bus;
        EXPECT_EQ(strip.auxLabel != nullptr, c.sends) << c.bus;
        EXPECT_EQ(strip.auxSlider[3] != nullptr, c.sends) << c.bus;
        EXPECT_EQ(strip.outputMenu != nullptr, c.output) << c.bus;
        EXPECT_TRUE(strip.panKnob && strip.levelSlider && strip.vuMeter && strip.fxMenu[3]);
        EXPECT_EQ(strip.fxMenu[0]->label, "-");
    }

    // Laid out inside the content area; with room for nothing the level and the meter vanish.
    auto& strip = *mixer().busPane->strips[5];
    // The larger height leaves room for the level slider and the meter. At 260 the content is at
    // most 260 high, so the slider gets no more than 260 - 242 = 18 pixels, and the max below
    // keeps a negative remainder at 0.
    for (const int h : {425, 260})
    {
        strip.setBounds(0, 0, 80, h);
        const auto c = strip.getContentArea();
        // Positions are taken relative to the content area, so the expected texts do not depend on
        // the thickness of the strip's frame or title.
        const auto at = [&](const juce::Component& w)
        { return rectText(w.getBounds().translated(-c.getX(), -c.getY())); };
        // The effect rows are 16 pixels apart: slot 2 lies at y = 48 and the switch of slot 3 at
        // 64. The name starts at x = 11, one pixel after the switch, which is 10 wide.
        EXPECT_EQ(at(*strip.fxMenu[2]), "11,48," + std::to_string(c.getWidth() - 11) + ",15");
        EXPECT_EQ(at(*strip.fxToggle[3]), "0,64,10,15");
        EXPECT_EQ(at(*strip.auxNumber[1]), "0,112,9,15");
        // The value t is where the slider and its routing button share the row. Its floor of 14
        // keeps the slider's width t - 14 from going negative: a content width of 20 gives t = 14
        // and a slider 0 wide.
        const int w = c.getWidth(), t = std::max(w - 11, 14);
        EXPECT_EQ(at(*strip.auxSlider[1]), "11,112," + std::to_string(t - 14) + ",15");
        EXPECT_EQ(at(*strip.auxRouting[1]), std::to_string(t - 2) + ",113,13,13");
        // The divisions are whole-number ones, and their order matters. For a width of 70 the knob
        // starts at 70 / 8 = 8 and is 2 x (70 / 4) = 34 wide, where 70 / 2 would give 35.
        EXPECT_EQ(at(*strip.panKnob),
                  std::to_string(w / 8) + ",168," + std::to_string(2 * (w / 4)) + ",32");
        // Cuts the text after its first comma, so the x position of the solo button is left out
        // and only y, width and height are compared.
        EXPECT_EQ(at(*strip.soloButton).substr(at(*strip.soloButton).find(',') + 1),
                  "185," + std::to_string(w / 4 - 2) + ",14");
        EXPECT_EQ(strip.levelSlider->getHeight(), std::max(c.getHeight() - 242, 0)) << h;
        EXPECT_EQ(strip.vuMeter->getHeight(), std::max(c.getHeight() - 240, 0)) << h;
        EXPECT_EQ(at(*strip.outputMenu),
                  "0," + std::to_string(c.getHeight() - 24) + "," + std::to_string(w) + ",16");
    }
}

TEST_F(MixerScreenTest, ALevelDragIsOneUndoStepOfTheBusesSends)
{
    auto& strip = *mixer().busPane->strips[2];
    // The slider's begin and end callbacks frame the gesture. They are called directly, and the
    // attachment sets the values between them, as a drag would.
    strip.levelSlider->onBeginEdit();
    strip.levelAttachment->setValueFromGUI(0.5f);
    strip.levelAttachment->setValueFromGUI(0.25f);
    strip.levelSlider->onEndEdit();
    const auto out = sent();
    // One begin, two value messages and one end. The intermediate value 0.5 is sent as well, but
    // both values lie inside one frame and so belong to one undo step.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].id, 12);
    // The last element names the bus whose sends the step covers, here bus 2.
    EXPECT_EQ(out[0].object, tao::json::value::array({11, false, 2}));
    EXPECT_EQ(out[1].id, 101);
    EXPECT_EQ(out[2].object.get_array().at(1).at("level").as<double>(), 0.25);
    EXPECT_EQ(out[3].id, 13);
    // The mixer's own copy changes at once and does not wait for an answer from the engine.
    EXPECT_EQ(mixer().busSendData[2].level, 0.25f);
}

TEST_F(MixerScreenTest, TheTapAndOutputMenusTickTheStoredChoice)
{
    // Puts a star before a ticked item and leaves out separators. A heading is listed like an
    // item, so it takes index 0 and shifts the choices by one.
    const auto itemsOf = [](juce::PopupMenu& menu)
    {
        std::vector<std::string> out;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            const auto& item = it.getItem();
            if (!item.isSeparator)
                out.push_back((item.isTicked ? "*" : "") + item.text.toStdString());
        }
        return out;
    };
    auto& strip = *mixer().busPane->strips[4];
    // The aux index counts from 0 while the titles count from 1, so index 1 gives "Aux 2 Routing".
    auto tap = strip.auxRoutingMenu(1);
    EXPECT_EQ(itemsOf(tap), (std::vector<std::string>{"Aux 2 Routing", "Pre-FX", "Post-FX, Pre VCA",
                                                      "*Post VCA"}));
    EXPECT_EQ(strip.auxRouting[1]->glyph,
              nxa::jucegui::components::GlyphPainter::ROUTING_POST_FADER);
    // The second argument is the position of the choice, with 0 as "Pre-FX". One call has to
    // change the stored value, the button's glyph and the engine's copy through a message, which
    // the next checks take in turn.
    strip.chooseAuxLocation(1, 0);
    EXPECT_EQ(mixer().busSendData[4].auxLocation[1], 0);
    EXPECT_EQ(strip.auxRouting[1]->glyph, nxa::jucegui::components::GlyphPainter::ROUTING_PRE_FX);
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    // Each location is streamed as a small object holding a name and not as a number. The whole
    // auxLocation array is sent, so the changed entry is found at its own index 1.
    EXPECT_EQ(out[0].object.get_array().at(1).at("auxLocation").get_array().at(1),
              tao::json::value({{"e", "pre_fx"}}));

    strip.choosePluginOutput(7);
    EXPECT_EQ(strip.outputMenu->label, "OUT 7");
    auto outputs = strip.pluginOutputMenu();
    const auto items = itemsOf(outputs);
    // "Main" sits at index 3 and output n at index 3 + n. Output 7 is therefore at 10, and output
    // 20 at 23 is the last of the 24 entries.
    ASSERT_EQ(items.size(), 24u);
    EXPECT_EQ(items[0], "Plugin Routing");
    EXPECT_EQ(items[3], "Main");
    EXPECT_EQ(items[10], "*Out 7");
    // Exactly one tick may remain: choosing output 7 has to take the mark away from "Main".
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](auto& t) { return t[0] == '*'; }), 1);
}

TEST_F(MixerScreenTest, TheOutputsPanelScrollsThePartStripsBesideTheFixedOnes)
{
    auto& pane = *mixer().busPane;
    for (const int w : {1700, 1090, 300})
    {
        pane.setBounds(0, 0, w, 425);
        const auto c = pane.getContentArea();
        // Whole strips only: at the editor's own width, eight, and none half hidden.
        EXPECT_EQ(pane.viewport->getWidth(), std::max(c.getWidth() - 400, 0) / 80 * 80) << w;
        if (w == 1090)
        {
            EXPECT_EQ(pane.viewport->getWidth(), 8 * 80);
            // A scroll anywhere comes to rest on a strip's edge.
            pane.viewport->setViewPosition(130, 0);
            // Position 130 lies between the edges 80 and 160 and comes to rest on the nearer one,
            // 160.
            EXPECT_EQ(pane.viewport->getViewPositionX(), 160);
            pane.viewport->setViewPosition(0, 0);
        }
        // The holder is as wide as all sixteen bus strips, 16 x 80, whatever part of it the
        // viewport shows. Strip 16 thus starts at 15 x 80 = 1200.
        EXPECT_EQ(pane.stripHolder->getWidth(), 1280);
        const int h = c.getHeight() - 6 - 2;
        EXPECT_EQ(rectText(pane.strips[16]->getBounds()), "1200,0,80," + std::to_string(h));
        // This strip is placed in the pane's own coordinates, while strip 16 above is placed in
        // the holder's. It opens the fixed block, and the main strip closes that block at the
        // right edge.
        EXPECT_EQ(rectText(pane.strips[17]->getBounds()), std::to_string(c.getRight() - 400) + "," +
                                                              std::to_string(c.getY()) + ",80," +
                                                              std::to_string(h));
        EXPECT_EQ(pane.strips[0]->getX(), c.getRight() - 80);
        // The parent decides what scrolls: strip 1 moves with the holder, while strip 20 is a
        // direct child of the pane and stays in place.
        EXPECT_EQ(pane.strips[1]->getParentComponent(), pane.stripHolder.get());
        EXPECT_EQ(pane.strips[20]->getParentComponent(), &pane);
    }
}

// The bus slot as the engine describes it once the effect is built.
klvn::ui::app::shared::BusEffectSlotCopy engineSlot(klvn::engine::AvailableBusEffects type)
{
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    // Runs on every call and before an effect is created, so a test may ask for a slot without
    // preparing anything itself.
    klvn::dsp::prepareEngineStaticTables();
    klvn::ui::app::shared::BusEffectSlotCopy slot;
    // Marks all descriptions as unused first. Those beyond the effect's own parameters keep this
    // mark, and the panes show no control for them.
    for (auto& d : slot.descriptions)
        d.type = ParamMetaData::PLACEHOLDER;
    klvn::engine::BusEffectStorage storage;
    if (auto effect = klvn::engine::createBusEffect(type, nullptr, storage))
    {
        effect->initialize(true);
        // An effect may have fewer parameters than the slot's 12 descriptions, or more. The second
        // condition keeps the index inside the array.
        for (int i = 0; i < effect->numParams() && i < 12; ++i)
            slot.descriptions[static_cast<std::size_t>(i)] = effect->paramAt(i);
    }
    // Copied after the effect has been created and initialised, so any defaults written to the
    // storage on the way are included.
    slot.storage = storage;
    return slot;
}

// The cast also accepts classes derived from T, so the result counts every component that can be
// used as a T.
template <typename T> int countOf(const klvn::ui::app::shared::EffectSlotPane& pane)
{
    return static_cast<int>(std::count_if(pane.components.begin(), pane.components.end(),
                                          [](const auto& c) { return dynamic_cast<T*>(c.get()); }));
}

TEST_F(MixerScreenTest, AnEffectWithoutLayoutGetsTheThreeColumnGrid)
{
    namespace jcmp = nxa::jucegui::components;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    auto& pane = *mixer().effectSlots[1];
    mixer().selectBus(2, false);
    // A reference into the mixer's own data and not a copy: what the test assigns here is what the
    // pane reads for bus 2, slot 1. The pane is not told of the assignment, hence the explicit
    // rebuild below.
    auto& copy = mixer().busEffectsData[2][1];
    copy = engineSlot(klvn::engine::AvailableBusEffects::floatydelay);
    pane.setBounds(0, 0, 198, 290);
    pane.rebuild();
    EXPECT_EQ(pane.name, "FLOATY DELAY");
    // The expected numbers of controls are counted from the descriptions, so the test follows the
    // effect's parameter list and needs no fixed figures.
    int floats = 0, ints = 0, shown = 0, deactivatable = 0;
    for (const auto& md : copy.descriptions)
    {
        floats += md.type == ParamMetaData::CONTINUOUS;
        ints += md.type == ParamMetaData::INTEGER;
        shown += md.type != ParamMetaData::PLACEHOLDER;
        deactivatable += md.type != ParamMetaData::PLACEHOLDER && md.allowsDeactivation;
    }
    // More than three knobs guarantee a second row; with fewer the row arithmetic below would go
    // untested.
    ASSERT_GT(floats, 3);
    EXPECT_EQ(countOf<jcmp::Knob>(pane), floats);
    EXPECT_EQ(countOf<jcmp::MenuButton>(pane), ints);
    EXPECT_EQ(countOf<jcmp::Label>(pane), shown);
    EXPECT_EQ(countOf<jcmp::ToggleButton>(pane), deactivatable);
    // Three columns of a third of the content each, and a row per three parameters dividing the
    // content's height: every cell, the last row's included, lies inside the content, with the
    // knob at the cell's top (at most 0.9 x min(198 / 3, 290 / 4 - 15) - 4 = 47 wide, as the
    // knob of a cell of 51 x 66) and the name below it.
    const auto c = pane.getContentArea();
    // Adding 2 before the division rounds the number of rows up: 7 shown parameters give (7 + 2) /
    // 3 = 3 rows.
    const int column = c.getWidth() / 3, row = c.getHeight() / ((shown + 2) / 3);
    std::vector<juce::Rectangle<int>> labels, knobs;
    for (const auto& comp : pane.components)
    {
        if (dynamic_cast<jcmp::Label*>(comp.get()))
            labels.push_back(comp->getBounds());
        if (dynamic_cast<jcmp::Knob*>(comp.get()))
            knobs.push_back(comp->getBounds());
    }
    ASSERT_EQ(labels.size(), static_cast<std::size_t>(shown));
    // Equal counts mean that each shown parameter has a knob, so labels and knobs with the same
    // index belong to the same cell.
    ASSERT_EQ(knobs.size(), labels.size());
    for (std::size_t n = 0; n < labels.size(); ++n)
    {
        SCOPED_TRACE(n);
        // The cells fill row by row: n = 4 falls in column 4 % 3 = 1 and row 4 / 3 = 1.
        const int x = c.getX() + static_cast<int>(n % 3) * column;
        const int y = c.getY() + static_cast<int>(n / 3) * row;
        EXPECT_EQ(labels[n].getX(), x);
        EXPECT_EQ(labels[n].getWidth(), column);
        EXPECT_EQ(knobs[n].getY(), y + 2);
        EXPECT_EQ(knobs[n].getWidth(), 47);
        EXPECT_EQ(knobs[n].getCentreX(), x + column / 2);
        EXPECT_EQ(labels[n].getY(), knobs[n].getBottom() + 1);
        EXPECT_TRUE(c.contains(labels[n])) << rectText(labels[n]);
        EXPECT_TRUE(c.contains(knobs[n])) << rectText(knobs[n]);
    }
    EXPECT_EQ(pane.headerExtraComponents.size(), 1u) << "the delay's time is tempo-synced";

    // An empty slot: the title "FX", the power switch, no body; too low a pane: nothing at all.
    copy = {};
    pane.rebuild();
    EXPECT_EQ(pane.name, "FX");
    EXPECT_TRUE(pane.components.empty());
    EXPECT_TRUE(pane.headerExtraComponents.empty());
    ASSERT_EQ(pane.boolAttachments.size(), 1u);
    EXPECT_EQ(pane.boolAttachments[0]->getLabel(), "None Active");
    EXPECT_EQ(pane.getNumChildComponents(), 1);
    copy = engineSlot(klvn::engine::AvailableBusEffects::reverb1);
    pane.setBounds(0, 0, 198, 9);
    EXPECT_EQ(pane.name, "REVERB 1");
    // No rebuild is called after the new bounds, yet the title has changed, so a resize rebuilds
    // the pane by itself. At 9 pixels the title is still set while no control is created.
    EXPECT_EQ(pane.getNumChildComponents(), 0);
}

// The four effects with layout documents: every shown parameter has exactly one control, the
// bound controls lie inside the pane's content, integer parameters edit through the whole-number
// adapter, and a resize replays the document without an alert.
TEST_F(MixerScreenTest, TheLayoutDocumentsBindEveryParameterOnce)
{
    namespace jcmp = nxa::jucegui::components;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    using klvn::engine::AvailableBusEffects;
    auto& pane = *mixer().effectSlots[2];
    mixer().selectBus(4, false);
    auto& copy = mixer().busEffectsData[4][2];
    for (const auto type : {AvailableBusEffects::delay, AvailableBusEffects::flanger,
                            AvailableBusEffects::phaser, AvailableBusEffects::nimbus})
    {
        SCOPED_TRACE(static_cast<int>(type));
        copy = engineSlot(type);
        pane.setBounds(0, 0, 198, 290);
        pane.rebuild();
        ASSERT_FALSE(editor->model.alert.open) << editor->model.alert.text;
        EXPECT_EQ(countOf<jcmp::MenuButton>(pane), 0) << "not the default grid";
        std::array<int, 12> bound{};
        // An attachment holds a pointer to the value it edits. Subtracting the start of the params
        // array turns it into the parameter's index, and the counter then shows a parameter bound
        // twice as well as one not bound at all.
        for (const auto& a : pane.floatAttachments)
            ++bound[static_cast<std::size_t>(a->value - copy.storage.params.data())];
        for (std::size_t i = 0; i < 12; ++i)
        {
            const auto& md = copy.descriptions[i];
            // A parameter whose name starts with "Unknown" is treated as unused even though it has
            // a type. Searching backwards from position 0 can match only at the start of the name.
            const bool shown = md.type != ParamMetaData::PLACEHOLDER &&
                               md.name.rfind("Unknown", 0) == std::string::npos;
            EXPECT_EQ(bound[i], shown ? 1 : 0) << md.name;
            EXPECT_EQ(pane.intAdapters[i] != nullptr, md.type == ParamMetaData::INTEGER) << md.name;
        }
        const auto content = pane.getContentArea();
        for (const auto& c : pane.components)
            EXPECT_TRUE(content.contains(c->getBounds()))
                << c->getTitle() << " at " << rectText(c->getBounds()) << " in "
                << rectText(content);
        // Components of the layout itself may lie outside the content area, for example beside the
        // title, but not outside the pane.
        for (const auto& c : pane.layoutComponents)
            EXPECT_TRUE(pane.getLocalBounds().contains(c->getBounds()))
                << c->getTitle() << rectText(c->getBounds());

        const auto before = pane.components.size();
        // One pixel of extra height forces a new layout. An unchanged count shows that the old
        // controls were removed first and not joined by a second set.
        pane.setBounds(0, 0, 198, 291);
        EXPECT_EQ(pane.components.size(), before);
        EXPECT_FALSE(editor->model.alert.open);
    }

    // A parameter switched off by its power light shows its knob disabled; the light itself sits
    // on the knob's top-right corner.
    copy = engineSlot(AvailableBusEffects::delay);
    // Index 1 is the parameter titled "Right". The mark is in the storage, so it takes effect only
    // with the rebuild that follows.
    copy.storage.deact[1] = true;
    pane.rebuild();
    for (const auto& c : pane.components)
        if (auto* knob = dynamic_cast<jcmp::Knob*>(c.get()))
            EXPECT_EQ(knob->isEnabled(), knob->getTitle() != "Right") << knob->getTitle();
    int lights = 0;
    for (const auto& c : pane.components)
        lights += dynamic_cast<jcmp::ToggleButton*>(c.get()) != nullptr;
    EXPECT_EQ(lights, 3) << "right time, low and high cut";
    copy = engineSlot(AvailableBusEffects::nimbus);
    pane.rebuild();

    // The nimbus's mode jogs through the adapter: one step up from the first mode stores the
    // second (a thousandth above it) and sends the slot.
    auto* jog = dynamic_cast<jcmp::JogUpDownButton*>(pane.components.front().get());
    // The first component need not be the jog button, so the search goes on until one is found.
    for (const auto& c : pane.components)
        if (!jog)
            jog = dynamic_cast<jcmp::JogUpDownButton*>(c.get());
    ASSERT_NE(jog, nullptr);
    (void)sent();
    // Finds the adapter the button edits through; its position is also the parameter's index. If
    // none matches, the result is the array's end, which the assertion below rejects before it is
    // used as an index.
    const int index =
        static_cast<int>(std::find_if(pane.intAdapters.begin(), pane.intAdapters.end(),
                                      [&](const auto& a) { return a.get() == jog->source; }) -
                         pane.intAdapters.begin());
    ASSERT_LT(index, 12);
    copy.storage.params[static_cast<std::size_t>(index)] = 0.f;
    pane.intAdapters[static_cast<std::size_t>(index)]->jog(1);
    // The value is 0 + 1 + 0.001. Being slightly above the whole number, it still gives 1 when the
    // fraction is cut off.
    EXPECT_NEAR(copy.storage.params[static_cast<std::size_t>(index)], 1.001f, 1e-6f);
    const auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 100);
    EXPECT_EQ(out[0].object.get_array().at(3).at("t"), "nimbus");
}

// What a layout control that cannot be built reports, control by control, while the build goes
// on; a document that does not parse gives the default grid and one alert, not one per resize.
TEST_F(MixerScreenTest, BrokenLayoutControlsAndDocumentsAreReported)
{
    namespace jdoc = nxa::jucegui::layouts::json_document;
    auto& pane = *mixer().effectSlots[0];
    mixer().busEffectsData[0][0] = engineSlot(klvn::engine::AvailableBusEffects::delay);
    pane.setBounds(0, 0, 198, 290);
    // Valid indexes are 0 to 11, so 12 and -1 test just past either end. The third case has a good
    // index but a control type that does not exist for it, and in the last the parameter cannot be
    // edited as an integer.
    struct Case
    {
        const char* controlType;
        const char* binding;
        int index;
        const char* message;
    };
    for (const auto& c :
         std::vector<Case>{{"knob", "float", 12, "Index 12 is out of range on c"},
                           {"knob", "int", -1, "Index -1 is out of range on c"},
                           {"toggle", "float", 0,
                            "Could not create widget for c with unknown control type toggle"},
                           {"knob", "int", 0, "Unable to create editor"}})
    {
        SCOPED_TRACE(c.message);
        jdoc::Control control;
        control.name = "c";
        control.binding = jdoc::Binding{c.index, c.binding};
        control.position = {0, 0, 30, 30};
        jdoc::Class cls;
        cls.controlType = c.controlType;
        const auto widgets = pane.components.size();
        // Cleared for each case, so the text compared below must come from this call and not from
        // the previous one.
        editor->model.alert = {};
        pane.createBindAndPosition(control, cls);
        EXPECT_EQ(editor->model.alert.title, "JSON Error : c");
        EXPECT_EQ(editor->model.alert.text, c.message);
        // A control that fails must leave no half-built widget behind in the pane.
        EXPECT_EQ(pane.components.size(), widgets);
    }

    editor->model.alert = {};
    pane.rebuildFromLayout("partfx-layouts/none-such.json");
    EXPECT_FALSE(editor->model.alert.open) << "a missing document is the default grid";
    EXPECT_GT(countOf<nxa::jucegui::components::Knob>(pane), 3);
    // This file exists but is not a layout, so it counts as broken and not as missing: the grid
    // appears as before, now with an alert.
    pane.rebuildFromLayout("themes/Celtic.json");
    EXPECT_EQ(editor->model.alert.title, "JSON Parsing Error");
    EXPECT_GT(countOf<nxa::jucegui::components::Knob>(pane), 3);
    editor->model.alert = {};
    // The same broken document again, with the alert closed, must stay silent. The pane has to
    // remember the failure, since a resize reads the document anew each time.
    pane.rebuildFromLayout("themes/Celtic.json");
    EXPECT_FALSE(editor->model.alert.open);
}

TEST_F(MixerScreenTest, AKnobGestureOnAnEffectIsOneUndoStep)
{
    namespace jcmp = nxa::jucegui::components;
    auto& pane = *mixer().effectSlots[3];
    mixer().selectBus(17, false);
    mixer().busEffectsData[17][3] = engineSlot(klvn::engine::AvailableBusEffects::flanger);
    pane.setBounds(0, 0, 198, 290);
    jcmp::Knob* knob = nullptr;
    for (const auto& comp : pane.components)
        if (!knob)
            knob = dynamic_cast<jcmp::Knob*>(comp.get());
    ASSERT_NE(knob, nullptr);
    knob->onBeginEdit();
    pane.floatAttachments[0]->setValueFromGUI(pane.floatAttachments[0]->getMax());
    knob->onEndEdit();
    const auto out = sent();
    ASSERT_EQ(out.size(), 3u);
    // The last number packs the place of the edit: the bus plus one in the upper bits and the slot
    // in the lowest eight. Bus 17, slot 3 gives 18 x 256 + 3 = 4611.
    EXPECT_EQ(out[0].object, tao::json::value::array({10, false, (18 << 8) | 3}));
    EXPECT_EQ(out[1].id, 100);
    const auto& payload = out[1].object.get_array();
    EXPECT_EQ(payload[0], 17);
    EXPECT_EQ(payload[1], -1);
    EXPECT_EQ(payload[2], 3);
    EXPECT_EQ(payload[3].at("t"), "flanger");
    EXPECT_EQ(out[2].id, 13);

    // Until the screen assigns the pane a bus it shows bus 0's slot and sends nothing.
    mixer().busEffectsData[0][3] = mixer().busEffectsData[17][3];
    // With -1 the pane has no bus. It still needs data to draw, and bus 0's slot was filled just
    // above so that there is something to attach to.
    pane.busOrPart = -1;
    pane.rebuild();
    ASSERT_FALSE(pane.floatAttachments.empty());
    const auto& shown = mixer().busEffectsData[0][3].storage.params;
    // The address range shows which storage the knob edits: bus 0's array and not that of bus 17,
    // although both hold the same values.
    EXPECT_TRUE(pane.floatAttachments[0]->value >= shown.data() &&
                pane.floatAttachments[0]->value < shown.data() + shown.size());
    pane.floatAttachments[0]->setValueFromGUI(pane.floatAttachments[0]->getMin());
    EXPECT_TRUE(sent().empty());
}

TEST_F(MixerScreenTest, AnIntegerMenuListsItsValuesWithinABound)
{
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    auto& pane = *mixer().effectSlots[0];
    auto& copy = mixer().busEffectsData[0][0];
    // The slot is described by hand here, with just one integer parameter from 1 to 4, so the
    // menu's contents can be worked out exactly.
    copy.storage.type = klvn::engine::AvailableBusEffects::phaser;
    auto& md = copy.descriptions[0];
    md.type = ParamMetaData::INTEGER;
    md.name = "Stages";
    md.minimum = 1.f;
    md.maximum = 4.f;
    md.decimals = 0;
    md.hasTextForm = true;
    pane.setBounds(0, 0, 198, 290);
    auto menu = pane.integerMenu(0, nullptr);
    std::vector<std::string> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (!it.getItem().isSeparator)
            items.push_back(it.getItem().text.toStdString());
    // One heading and the four values 1, 2, 3 and 4. With the heading at index 0, items[3] is the
    // value 3, which is what the click below has to store.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0], "Stages");
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text.toStdString() == items[3])
            it.getItem().action();
    EXPECT_EQ(copy.storage.params[0], 3.f);
    EXPECT_EQ(sent().size(), 1u);

    // A range this wide would make a menu of a billion entries. The count must stop at the limit,
    // and headings and separators are not counted towards it.
    md.maximum = 1e9f;
    auto wide = pane.integerMenu(0, nullptr);
    int count = 0;
    for (juce::PopupMenu::MenuItemIterator it(wide); it.next();)
        count += it.getItem().isSeparator || it.getItem().isSectionHeader ? 0 : 1;
    EXPECT_EQ(count, klvn::ui::app::shared::maxIntegerMenuItems);
}

TEST_F(MixerScreenTest, APresetLoadsIntoTheSlotOrChangesNothing)
{
    auto& pane = *mixer().effectSlots[2];
    mixer().selectBus(5, false);
    auto& copy = mixer().busEffectsData[5][2];
    copy = engineSlot(klvn::engine::AvailableBusEffects::nimbus);
    pane.setBounds(0, 0, 198, 290);
    // The preset is written from a changed copy, so the pane's slot still has the old values and a
    // successful load can be told from one that did nothing.
    auto saved = copy;
    saved.storage.params[0] = copy.descriptions[0].maximum;
    saved.storage.temposync = true;
    const auto text = klvn::ui::app::shared::writeEffectPreset(saved);

    const auto before = copy.storage;
    // Half a preset cannot be read. The slot has to be compared as a whole afterwards, because
    // values taken over before the error was met would leave a mixture of old and new.
    EXPECT_FALSE(pane.applyPreset(text.substr(0, text.size() / 2)));
    EXPECT_TRUE(editor->model.alert.open);
    EXPECT_EQ(editor->model.alert.title, "Preset Load Error");
    EXPECT_EQ(copy.storage, before);
    EXPECT_TRUE(sent().empty());
    editor->model.alert = {};

    const int rebuildsBefore = pane.rebuilds;
    ASSERT_TRUE(pane.applyPreset(text));
    EXPECT_FALSE(editor->model.alert.open) << "the versions agree";
    EXPECT_EQ(copy.storage.params[0], saved.storage.params[0]);
    EXPECT_TRUE(copy.storage.temposync);
    // A load refreshes the pane once; a second rebuild would mean that two paths react to the same
    // change.
    EXPECT_EQ(pane.rebuilds, rebuildsBefore + 1);
    const auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 100);
    EXPECT_EQ(out[0].object.get_array().at(3).at("temposync"), true);
}

// The presets through the dialogs: a save under another extension writes ".busfx" in its place
// (CR LF lines) and one in upper case stays; loading the file sends the slot; a cancelled dialog
// sends nothing.
TEST_F(MixerScreenTest, PresetFilesThroughTheDialogs)
{
    auto& pane = *mixer().effectSlots[1];
    mixer().selectBus(7, false);
    auto& copy = mixer().busEffectsData[7][1];
    copy = engineSlot(klvn::engine::AvailableBusEffects::phaser);
    pane.setBounds(0, 0, 198, 290);
    const auto dir = folder / "chosen";
    std::filesystem::create_directories(dir);
    std::vector<std::filesystem::path> answer{dir / "Mine.txt"};
    std::vector<std::string> starts;
    // Replaces the file dialog. It answers at once with whatever answer holds at that moment,
    // because the variable is captured by reference, so the test picks the next reply by assigning
    // to it. An empty list stands for a cancelled dialog.
    editor->fileChooserSeam =
        [&](const klvn::ui::app::FileChooserRequest& r, klvn::ui::app::ChosenFiles done)
    {
        // Records the title and the folder each dialog starts in. All four must start in a folder
        // named after the effect, "Phaser", wherever the previous file was saved.
        starts.push_back(r.title + " in " + r.initial.filename().string());
        EXPECT_EQ(r.patterns, "*.busfx");
        done(answer);
    };
    pane.savePreset();
    // Opened as binary so that the carriage returns arrive unchanged. Equal counts of both
    // characters, 14 each, fit one CR LF pair per line.
    std::ifstream in(dir / "Mine.busfx", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 14);
    answer = {dir / "Upper.BUSFX"};
    pane.savePreset();
    EXPECT_TRUE(std::filesystem::exists(dir / "Upper.BUSFX"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Upper.busfx"));
    EXPECT_TRUE(sent().empty());

    answer = {};
    pane.loadPreset();
    EXPECT_TRUE(sent().empty()) << "cancelled";
    answer = {dir / "Mine.busfx"};
    pane.loadPreset();
    const auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 100);
    EXPECT_FALSE(editor->model.alert.open);
    EXPECT_EQ(starts, (std::vector<std::string>{
                          "Save Effect Preset in Phaser", "Save Effect Preset in Phaser",
                          "Load Effect Preset in Phaser", "Load Effect Preset in Phaser"}));
}

// A strip's level dragged, its pan knob turned and a send slider moved with the mouse: the
// messages the strip sends, run by the engine's handlers, leave the engine's bus with exactly the
// settings the strip shows.
TEST_F(MixerScreenTest, TheEngineTakesAStripsDraggedLevelPanAndSend)
{
    // Starts strip and engine from the same settings, so a difference found at the end comes from
    // the messages.
    refreshFromEngine();
    auto& strip = *mixer().busPane->strips[3];
    strip.setBounds(0, 0, 80, 425);
    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    // Presses in the middle of the widget, moves in four equal steps and releases. A dy of 40
    // gives moves of 10, 20, 30 and 40 pixels from the press point, which is passed along with
    // each event.
    const auto drag = [&](juce::Component& w, float dy)
    {
        const float x = static_cast<float>(w.getWidth()) * 0.5f;
        const float y = static_cast<float>(w.getHeight()) * 0.5f;
        w.mouseDown(widget_test::mouseAt(w, x, y, left));
        for (int step = 1; step <= 4; ++step)
            w.mouseDrag(widget_test::mouseAt(w, x, y + dy * static_cast<float>(step) / 4.f, left, 1,
                                             {x, y}));
        w.mouseUp(widget_test::mouseAt(w, x, y + dy, juce::ModifierKeys(), 1, {x, y}));
    };
    drag(*strip.levelSlider, 40.f);
    drag(*strip.panKnob, -30.f);
    // A horizontal slider follows horizontal moves: drag along x.
    auto& send = *strip.auxSlider[1];
    const float sy = static_cast<float>(send.getHeight()) * 0.5f;
    send.mouseDown(widget_test::mouseAt(send, 2.f, sy, left));
    send.mouseDrag(widget_test::mouseAt(send, 30.f, sy, left, 1, {2.f, sy}));
    send.mouseUp(widget_test::mouseAt(send, 30.f, sy, juce::ModifierKeys(), 1, {2.f, sy}));

    const auto& shown = mixer().busSendData[3];
    // These three checks prove that the gestures had an effect. With untouched defaults the final
    // comparison with the engine would hold even if no message worked.
    EXPECT_NE(shown.level, 1.f);
    EXPECT_NE(shown.pan, 0.f);
    EXPECT_NE(shown.sendLevels[1], 0.f);
    const auto out = sent();
    int begins = 0, ends = 0;
    for (const auto& m : out)
    {
        begins += m.id == 12;
        ends += m.id == 13;
        if (m.id == 12)
            EXPECT_EQ(m.object, tao::json::value::array({11, false, 3}));
        EXPECT_TRUE(m.id == 12 || m.id == 13 || m.id == 101) << m.id;
    }
    // Three gestures, each with its own begin and end. How many value messages lie between them is
    // left open.
    EXPECT_EQ(begins, 3);
    EXPECT_EQ(ends, 3);

    // The messages are run in the order they were sent, so the last value of each drag wins. Each
    // is encoded and decoded first, which puts the codec into the test along with the handlers.
    for (const auto& m : out)
    {
        const auto decoded = klvn::messaging::client::decodeClientMessage(
            klvn::messaging::client::encodeClientMessage(
                static_cast<klvn::messaging::client::ClientToEngineMessageId>(m.id), m.object));
        // The handler changes the engine's state and runs under the engine's mutex. The lock is
        // released before the controller's queue is drained, and the draining happens after every
        // single message.
        std::unique_lock guard(engine->engineMutex);
        klvn::messaging::client::clientMessageHandlers[static_cast<std::size_t>(m.id)](
            decoded, *engine, *engine->messageController);
        guard.unlock();
        engine->messageController->drainAudioToSerialRing();
    }
    const auto& stored = engine->patch->busses.busByAddress(3).busSendStorage;
    // Compared for exact equality: neither the codec nor the handler may round the value.
    EXPECT_EQ(stored.level, shown.level);
    EXPECT_EQ(stored.pan, shown.pan);
    EXPECT_EQ(stored.sendLevels[1], shown.sendLevels[1]);
    EXPECT_TRUE(stored.hasSends);
}

// Between two frames of the mixer in which two buses' levels change, only pixels inside those
// two strips' meters change; the first frame's strips are compared with their reference.
TEST_F(MixerScreenTest, MetersRedrawOnlyInsideTheirOwnBounds)
{
    refreshFromEngine();
    editor->setActiveScreen(2);
    std::vector<float> levels(42);
    // The product modulo 11 runs from 0 to 10, so the levels lie between 0.05 and 0.45 and
    // neighbours differ: index 0 gives 0.05 and index 1 gives 0.25. The 0.9 set later is above all
    // of them and is sure to be a change.
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = 0.05f + 0.04f * static_cast<float>((i * 5) % 11);
    mixer().updateLevelMeters(levels);
    const auto before = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    // The 21 strips with their meters at those levels, against the stored picture.
    auto& strips = *mixer().busPane;
    // The clipped image shares its pixels with the full snapshot; createCopy turns it into a
    // picture of its own with just the strips.
    EXPECT_TRUE(klvn::test::matchesReference(
        before.getClippedImage(editor->getLocalArea(&strips, strips.getLocalBounds())).createCopy(),
        "mixer-strips-with-meters", juce::File(KLVN_SCREENS_CAPTURE_DIR)));
    // One channel on each of two strips: the left level of bus 4 and the right level of bus 18, so
    // a bus strip and an aux strip are both covered.
    levels[2 * 4] = levels[2 * 18 + 1] = 0.9f;
    mixer().updateLevelMeters(levels);
    const auto after = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    std::vector<juce::Rectangle<int>> meters;
    for (const int bus : {4, 18})
    {
        auto& meter = *mixer().busPane->strips[static_cast<std::size_t>(bus)]->vuMeter;
        // The snapshots show the whole editor, so the meters' areas have to be converted to the
        // editor's coordinates before pixels are compared with them.
        meters.push_back(editor->getLocalArea(&meter, meter.getLocalBounds()));
    }
    int changed = 0, outside = 0;
    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            if (before.getPixelAt(x, y) != after.getPixelAt(x, y))
            {
                ++changed;
                outside += std::none_of(meters.begin(), meters.end(),
                                        [x, y](const auto& r) { return r.contains(x, y); });
            }
    // Without this lower bound the next check would also hold if nothing had been redrawn at all.
    EXPECT_GT(changed, 20) << "the two meters show their new levels";
    EXPECT_EQ(outside, 0);
}

// Each bus-effect type in a slot pane of the mixer paints with the theme's colours only, as its
// stored reference shows it (captures in out/screenshots/screens/mixer-slot-<id>.png); the whole
// mixer of 21 strips is kept as an artefact.
TEST_F(MixerScreenTest, EachEffectTypesSlotPaintsWithTheThemesColoursOnly)
{
    refreshFromEngine();
    editor->setActiveScreen(2);
    const juce::File captures(KLVN_SCREENS_CAPTURE_DIR);
    captures.createDirectory();
    // Writes an image as a PNG into the capture folder. The old file is deleted first because a
    // JUCE file stream appends to an existing one. The assertion leaves only this lambda, not the
    // whole test.
    const auto keep = [&](const juce::Image& img, const std::string& name)
    {
        const auto png = captures.getChildFile(name + ".png");
        png.deleteFile();
        juce::FileOutputStream out(png);
        ASSERT_TRUE(out.openedOk());
        juce::PNGImageFormat().writeImageToStream(img, out);
    };
    auto& pane = *mixer().effectSlots[0];
    for (int t = 1; t <= 10; ++t)
    {
        const auto type = static_cast<klvn::engine::AvailableBusEffects>(t);
        mixer().busEffectsData[0][0] = engineSlot(type);
        pane.rebuild();
        // The log is captured around the snapshot only, so a "Missing" line must come from
        // painting and not from the rebuild before it.
        instruments::test::startLogCapture();
        const auto img = editor->createComponentSnapshot(
            editor->getLocalArea(&pane, pane.getLocalBounds()), true, 1.0f);
        const auto log = instruments::test::endLogCapture();
        EXPECT_EQ(log.find("Missing"), std::string::npos) << t << log;
        EXPECT_EQ(widget_test::countOpaqueRed(img), 0) << t;
        EXPECT_FALSE(pane.components.empty()) << t;
        const auto name = "mixer-slot-" + klvn::ui::app::shared::busEffectStreamingName(t) + ".png";
        EXPECT_TRUE(klvn::test::compareWithReference(
            img, juce::File(KLVN_EDITOR_REFERENCE_DIR).getChildFile(name),
            captures.getChildFile(name)));
    }
    keep(editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f), "mixer-21-strips");
}

TEST_F(MixerScreenTest, TheActiveScreenShowsTheMixer)
{
    EXPECT_FALSE(mixer().isVisible());
    editor->setActiveScreen(2);
    EXPECT_TRUE(mixer().isVisible());
    EXPECT_FALSE(editor->editScreen->isVisible());
    // The screen starts 40 pixels below the top of the editor and has the size of the first layout
    // case, 1286 x 776.
    EXPECT_EQ(mixer().getBounds(), juce::Rectangle<int>(0, 40, 1286, 776));
    // The engine's reports reach the strips: every bus's sends come with the full refresh.
    mixer().busSendData[7].pluginOutputBus = 3;
    // Gives strip 7 a label that differs from the engine's state. Only then does the return to
    // "MAIN" after the refresh prove that the engine's report has reached the strip.
    mixer().busPane->strips[7]->updateOutputLabel();
    EXPECT_EQ(mixer().busPane->strips[7]->outputMenu->label, "OUT 3");
    refreshFromEngine();
    EXPECT_EQ(mixer().busPane->strips[7]->outputMenu->label, "MAIN");
}
} // namespace
