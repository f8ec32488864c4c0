// The mixer screen inside a real editor without a display: its layout down to degenerate sizes,
// the selected bus, the stored bus choice, mute enablement under solo, effect reports, and the
// messages of the routing presets, effect types and slot drops, read back from the engine's
// queue.
#include <cmath>
#include <limits>

#include "MixerScreen.h"
#include "json/BusSendStorageJson.h"
#include "screens_test_support.h"

namespace
{
using klvn::test::rectText;
using klvn::ui::app::mixer_screen::MixerScreen;

class MixerScreenTest : public klvn::test::ScreensTest
{
  protected:
    MixerScreen& mixer() { return *editor->mixerScreen; }
    std::vector<int> selectedStrips()
    {
        std::vector<int> out;
        for (auto& s : mixer().busPane->channelStrips)
            if (s->selected && s->isAccented)
                out.push_back(s->bus);
        return out;
    }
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
    EXPECT_FALSE(editor->model.copies.tabSelection.contains("mixer_screen"));
    const auto before = rebuilds();
    mixer().selectBus(5, true);
    EXPECT_EQ(selectedStrips(), std::vector<int>{5});
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(mixer().effectSlots[i]->busIndex, 5);
        EXPECT_EQ(rebuilds()[i], before[i] + 1);
    }
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 118);
    EXPECT_EQ(out[0].object, tao::json::value::array({"mixer_screen", "5"}));

    struct Case
    {
        const char* stored;
        int bus;
    };
    for (const auto& c :
         {Case{"21", 5}, Case{"-1", 5}, Case{"", 5}, Case{"12", 12}, Case{"abc", 0}})
    {
        mixer().selectBus(5, false);
        editor->model.copies.tabSelection = {{"mixer_screen", c.stored}};
        mixer().onOtherTabSelection();
        EXPECT_EQ(mixer().selectedBus(), c.bus) << c.stored;
        EXPECT_EQ(selectedStrips(), std::vector<int>{c.bus}) << c.stored;
    }
    EXPECT_TRUE(sent().empty());
}

// A bus the engine has not reported yet holds the record a default storage is written as, so a
// preset sent before the first report asks for exactly the storage's defaults.
TEST_F(MixerScreenTest, AnUnreportedBusHoldsTheDefaultStorage)
{
    const klvn::engine::Bus::BusSendStorage defaults;
    EXPECT_EQ(mixer().busSendData(20).value, klvn::json::busSendStorageToJson(defaults));
    klvn::engine::Bus::BusSendStorage read;
    read.level = 0.5f;
    klvn::json::busSendStorageFromJson(mixer().busSendData(20).value, read);
    EXPECT_EQ(read, defaults);
}

TEST_F(MixerScreenTest, AnySoloDisablesEveryMuteButton)
{
    const auto mutesEnabled = [&]
    {
        std::vector<bool> out;
        for (auto& s : mixer().busPane->channelStrips)
            if (s->hasMuteButton)
                out.push_back(s->muteEnabled);
        return out;
    };
    EXPECT_FALSE(mixer().busPane->channelStrips[0]->hasMuteButton);
    EXPECT_EQ(mutesEnabled(), std::vector<bool>(20, true));
    mixer().busSendData(3).value["solo"] = true;
    mixer().onBusSendData(3);
    EXPECT_EQ(mutesEnabled(), std::vector<bool>(20, false));
    mixer().busSendData(3).value["solo"] = false;
    mixer().onBusSendData(3);
    EXPECT_EQ(mutesEnabled(), std::vector<bool>(20, true));
}

TEST_F(MixerScreenTest, TheRoutingPresetsSendEveryBusOnce)
{
    for (const bool unique : {true, false})
    {
        unique ? mixer().routeEachBusToUniqueOutput() : mixer().routeAllBussesToMain();
        const auto out = sent();
        ASSERT_EQ(out.size(), 21u);
        for (int bus = 0; bus < 21; ++bus)
        {
            const auto& message = out[static_cast<std::size_t>(bus)];
            EXPECT_EQ(message.id, 101);
            const auto& pair = message.object.get_array();
            ASSERT_EQ(pair.size(), 2u);
            EXPECT_EQ(pair[0].as<int>(), bus);
            EXPECT_EQ(pair[1].at("pluginOutputBus").as<int>(), unique ? bus : 0);
            EXPECT_EQ(mixer().busPane->channelStrips[static_cast<std::size_t>(bus)]->outputLabel,
                      std::to_string(unique ? bus : 0));
        }
    }
}

TEST_F(MixerScreenTest, EffectReportsAndTheirMessages)
{
    // A report for bus 3 slot 2 while bus 0 is shown relabels strip 3 and rebuilds no pane.
    const auto before = rebuilds();
    editor->model.panes.mixerEffects[{3, 2}].storage.value = tao::json::value{{"type", 7}};
    mixer().onBusEffectData(3, 2);
    EXPECT_EQ(rebuilds(), before);
    EXPECT_EQ(mixer().busPane->channelStrips[3]->effectSlotLabels[2], "7");
    mixer().onBusEffectData(0, 1);
    EXPECT_EQ(rebuilds()[1], before[1] + 1);

    mixer().sendBusEffectType(4, 3, 9);
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 99);
    EXPECT_EQ(out[0].object, tao::json::value::array({4, -1, 3, 9}));

    // A slot dropped on itself sends nothing; on another slot, the swap with the source's action.
    auto& source = *mixer().effectSlots[0];
    auto& target = *mixer().effectSlots[2];
    mixer().selectBus(6, false);
    source.dragAction = 2;
    source.itemDropped({{}, &source, {}});
    EXPECT_TRUE(sent().empty());
    target.isAccented = true;
    target.itemDropped({{}, &source, {}});
    EXPECT_FALSE(target.isAccented);
    out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 61);
    EXPECT_EQ(out[0].object, tao::json::value::array({6, 0, 6, 2, 2}));
}

TEST_F(MixerScreenTest, MetersRepaintOnlyWhenTheirLevelsChange)
{
    std::vector<float> levels(42, 0.f);
    levels[2 * 4] = 0.5f;
    mixer().updateLevelMeters(levels);
    auto& strips = mixer().busPane->channelStrips;
    EXPECT_EQ(strips[4]->meterRepaints, 1);
    EXPECT_EQ(strips[5]->meterRepaints, 0);
    mixer().updateLevelMeters(levels);
    EXPECT_EQ(strips[4]->meterRepaints, 1);
    levels[2 * 5 + 1] = std::numeric_limits<float>::quiet_NaN();
    mixer().updateLevelMeters(levels);
    mixer().updateLevelMeters(levels);
    EXPECT_EQ(strips[5]->meterRepaints, 2);
}

TEST_F(MixerScreenTest, TheActiveScreenShowsTheMixer)
{
    EXPECT_FALSE(mixer().isVisible());
    editor->setActiveScreen(2);
    EXPECT_TRUE(mixer().isVisible());
    EXPECT_FALSE(editor->editScreen->isVisible());
    EXPECT_EQ(mixer().getBounds(), juce::Rectangle<int>(0, 40, 1286, 776));
    // The engine's reports reach the strips: every bus's sends come with the full refresh.
    mixer().busSendData(7).value["pluginOutputBus"] = 3;
    mixer().busPane->channelStrips[7]->updateOutputLabel();
    refreshFromEngine();
    EXPECT_EQ(mixer().busPane->channelStrips[7]->outputLabel, "0");
}
} // namespace
