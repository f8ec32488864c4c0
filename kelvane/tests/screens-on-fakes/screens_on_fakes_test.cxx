// The mixer, the play screen and the missing-sample screen built on fakes of only the roles they
// take of the editor, in a real window, and driven by the pointer: what each asked of its roles
// is what the fakes recorded. No whole editor is linked.
#include <filesystem>
#include <memory>

#include <unistd.h>

#include "missing-resolution/MissingResolutionScreen.h"
#include "mixer-screen/MixerScreen.h"
#include "play-screen/PlayScreen.h"
#include "engine/MissingResolutionWorkItem.h"
#include "infrastructure/DefaultsProvider.h"
#include "json/MissingResolutionWorkItemJson.h"
#include "protocol/ClientToEngineMessageId.h"
#include "sample/SampleID.h"
#include "role_fakes.h"
#include "window_test_support.h"

namespace
{
using namespace klvn;
using klvn::test::fakes::FakeData;
using klvn::test::fakes::FakeDialogs;
using klvn::test::fakes::FakeLent;
using klvn::test::fakes::FakeLook;
using klvn::test::fakes::FakeMenus;
using klvn::test::fakes::Sent;
using Id = messaging::client::ClientToEngineMessageId;
using window_test::HostedWindow;

juce::Point<float> centreIn(const juce::Component& root, const juce::Component& c)
{
    return root.getLocalPoint(&c, c.getLocalBounds().getCentre()).toFloat();
}

// The window's picture, for a person to look at.
void capture(juce::Component& root, const std::string& name)
{
    const std::filesystem::path folder(KLVN_FAKES_CAPTURE_DIR);
    std::filesystem::create_directories(folder);
    const auto image = root.createComponentSnapshot(root.getLocalBounds());
    juce::File file(juce::String((folder / (name + ".png")).string()));
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    juce::PNGImageFormat().writeImageToStream(image, out);
}

std::vector<Sent> ofId(const std::vector<Sent>& all, Id id)
{
    std::vector<Sent> out;
    for (const auto& m : all)
        if (m.id == static_cast<int>(id))
            out.push_back(m);
    return out;
}

TEST(ScreensOnFakes, TheMixerTakesDataLookAndMenusAndAStripClickSelectsItsBus)
{
    juce::Component root;
    FakeData data;
    FakeLook look(root);
    FakeMenus menus(root);
    test::fakes::Roles roles;
    roles.data = &data;
    roles.look = &look;
    roles.menus = &menus;

    ui::app::mixer_screen::MixerScreen mixer(&roles);
    root.addAndMakeVisible(mixer);
    look.install(root);
    HostedWindow window(root, 1286, 776);
    REQUIRE_WINDOW(window);
    mixer.setBounds(root.getLocalBounds());
    window_test::settle();
    (void)data.sent();

    // Every strip's level knob has its menu bound through the menus role.
    for (const auto& strip : mixer.busPane->strips)
        ASSERT_NE(strip, nullptr);
    EXPECT_GE(menus.bound.size(), 21u);
    capture(root, "mixer");

    // A click on bus 3's strip (its title row) selects it and stores the choice.
    auto& strip = *mixer.busPane->strips[3];
    const auto title = root.getLocalPoint(&strip, juce::Point<int>(strip.getWidth() / 2, 8));
    window.pause();
    window.click(title.toFloat());
    EXPECT_EQ(mixer.selectedBus(), 3);
    const auto tabs = ofId(data.sent(), Id::UpdateOtherTabSelection);
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0].object, tao::json::value::array({"mixer_screen", "3"}));
    EXPECT_EQ(data.model.copies.tabSelection.at("mixer_screen"), "3");

    // The output button opens its menu with the options of the menus role, inside the window.
    ASSERT_NE(strip.outputMenu, nullptr);
    const auto before = menus.optionTargets.size();
    window.pause();
    window.click(centreIn(root, *strip.outputMenu));
    EXPECT_EQ(menus.optionTargets.size(), before + 1);
    window_test::settle();
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus()) << "no menu was shown";
    window_test::settle();
}

class PlayScreenOnFakes : public ::testing::Test
{
  protected:
    PlayScreenOnFakes()
        : folder(std::filesystem::temp_directory_path() /
                 ("kelvane-play-on-fakes-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        defaults = std::make_unique<infrastructure::DefaultsProvider>(
            nullptr, [](const std::string&, const std::string&) {}, folder, "Kelvane");
        lent = std::make_unique<FakeLent>(defaults.get());
        roles.data = &data;
        roles.look = &look;
        roles.menus = &menus;
        roles.lent = lent.get();
    }
    ~PlayScreenOnFakes() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::unique_ptr<infrastructure::DefaultsProvider> defaults;
    juce::Component root;
    FakeData data;
    FakeLook look{root};
    FakeMenus menus{root};
    std::unique_ptr<FakeLent> lent;
    test::fakes::Roles roles;
};

TEST_F(PlayScreenOnFakes, RowsFollowTheDataRoleACardClickSelectsItsPartAndTheMenuStoresTheDisplay)
{
    for (auto& c : data.model.copies.partConfigurations)
        c.value = tao::json::value{{"a", false}};
    for (const int p : {0, 2})
        data.model.copies.partConfigurations[static_cast<std::size_t>(p)].value =
            tao::json::value{{"a", true}};

    ui::app::play_screen::PlayScreen play(&roles);
    root.addAndMakeVisible(play);
    look.install(root);
    HostedWindow window(root, 1286, 776);
    REQUIRE_WINDOW(window);
    play.setBounds(root.getLocalBounds());
    play.onPartsChanged();
    window_test::settle();
    (void)data.sent();

    // Rows for the two active parts only, one below the other.
    ASSERT_TRUE(play.partCards[0]->isVisible());
    ASSERT_TRUE(play.partCards[2]->isVisible());
    EXPECT_FALSE(play.partCards[1]->isVisible());
    EXPECT_EQ(play.partCards[2]->getY() - play.partCards[0]->getY(),
              ui::app::play_screen::PlayScreen::expandedRowHeight);
    capture(root, "play");

    // A click on part 2's card selects the part through the data role's send path.
    window.pause();
    window.click(root.getLocalPoint(play.partCards[2].get(), juce::Point<float>(8.f, 40.f)));
    const auto selects = ofId(data.sent(), Id::SelectPart);
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0].object, tao::json::value(2));

    // The parts panel's menu opens with the options of the menus role, inside the window.
    const auto before = menus.optionTargets.size();
    auto& panel = *play.partsPanel;
    window.pause();
    window.click(root.getLocalPoint(&panel, juce::Point<float>(panel.hamburgerCentreX(), 12.f)));
    EXPECT_EQ(menus.optionTargets.size(), before + 1);
    window_test::settle();
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus()) << "no menu was shown";
    window_test::settle();

    // The compressed display is stored in the lent user defaults and halves the rows.
    play.setExpanded(false);
    EXPECT_EQ(
        defaults->getUserDefaultValue(infrastructure::DefaultKeys::playModeExpanded, 1, true), 0);
    EXPECT_EQ(play.partCards[2]->getY() - play.partCards[0]->getY(),
              ui::app::play_screen::PlayScreen::compressedRowHeight);
}

TEST(ScreensOnFakes, TheMissingSampleScreenAsksTheDialogsRoleAndSendsTheChosenFile)
{
    juce::Component root;
    FakeData data;
    FakeLook look(root);
    FakeDialogs dialogs;
    test::fakes::Roles roles;
    roles.data = &data;
    roles.look = &look;
    roles.dialogs = &dialogs;

    ui::app::missing_resolution::MissingResolutionScreen screen(&roles);
    root.addAndMakeVisible(screen);
    HostedWindow window(root, 1286, 816);
    REQUIRE_WINDOW(window);
    screen.setBounds(root.getLocalBounds());
    const auto item = [](const std::string& md5, const std::filesystem::path& path)
    {
        SampleID id;
        id.setMD5(md5);
        id.setPathHash(path);
        return ui::app::missing_resolution::WorkItem{
            json::missingWorkItemToJson({id, path, false})};
    };
    screen.setWorkItems({item("aaaa456789abcdef0123456789abcdef", "/old/one/a.wav"),
                         item("bbbb456789abcdef0123456789abcdef", "/old/two/b.wav")});
    look.install(root);
    screen.setVisible(true);
    window_test::settle();
    // The rows paint in the look's colours.
    capture(root, "missing-samples");
    EXPECT_GT(look.colourReads, 0);

    // "Resolve" on the second row opens the dialog role's file dialog for that file.
    auto* contents = screen.contents();
    ASSERT_NE(contents, nullptr);
    ASSERT_EQ(contents->lineItems.size(), 2u);
    auto& button = *contents->lineItems[1]->resolveButton;
    window.pause();
    window.click(centreIn(root, button));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, "Resolve sample b.wav");
    ASSERT_TRUE(dialogs.openDialog);

    // The chosen file goes out as the one resolution of that item.
    (void)data.sent();
    auto done = std::move(dialogs.openDialog);
    done({std::filesystem::path("/new/b.wav")});
    const auto resolutions = ofId(data.sent(), Id::ApplyMissingResolution);
    ASSERT_EQ(resolutions.size(), 1u);
    EXPECT_NE(tao::json::to_string(resolutions[0].object).find("/new/b.wav"), std::string::npos);
    EXPECT_TRUE(dialogs.errors.empty());
}
} // namespace
