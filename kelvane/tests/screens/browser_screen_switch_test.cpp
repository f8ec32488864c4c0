// The browser of each screen in a real editor over the engine, without a display: the folder the
// user opened in one screen's browser is the folder every other screen's browser shows when that
// screen comes into view.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "browser-ui/BrowserPane.h"
#include "edit-screen/EditScreen.h"
#include "mixer-screen/MixerScreen.h"
#include "play-screen/PlayScreen.h"
#include "../support/sine_wav.h"
#include "engine/Engine.h"
#include "screens_test_support.h"

namespace
{
namespace fs = std::filesystem;
using klvn::ui::app::browser_ui::BrowserPane;

std::vector<std::string> listedNames(const BrowserPane& pane)
{
    std::vector<std::string> names;
    for (const auto& e : pane.devicesPane->fileList->entries)
        names.push_back(e.directoryEntry.path().filename().string());
    return names;
}

class BrowserScreenSwitchTest : public klvn::test::ScreensTest
{
};

TEST_F(BrowserScreenSwitchTest, EveryScreensBrowserShowsTheFolderThatIsOpen)
{
    editor->setEngineBrowser(engine->browser.get());
    const auto samples = folder / "samples";
    fs::create_directories(samples / "inner");
    klvn::test::writeSineWav(samples / "a.wav", 220.0, 480);
    klvn::test::writeSineWav(samples / "inner" / "b.wav", 330.0, 480);

    editor->setActiveScreen(1);
    auto& edit = *editor->editScreen->browser;
    auto& mixer = *editor->mixerScreen->browser;
    auto& play = *editor->playScreen->browser;
    // The user opens the folder in the edit screen's browser.
    edit.devicesPane->fileList->showDirectoryWithin(samples);
    const auto shown = listedNames(edit);
    ASSERT_NE(std::find(shown.begin(), shown.end(), "a.wav"), shown.end());

    editor->setActiveScreen(2);
    EXPECT_EQ(mixer.devicesPane->fileList->currentPath, samples);
    EXPECT_EQ(listedNames(mixer), shown) << "the mixer's browser lists the open folder";

    // Browsed further on the mixer screen, the folder follows back to the edit screen and on
    // to the play screen.
    mixer.devicesPane->fileList->showDirectoryWithin(samples / "inner");
    editor->setActiveScreen(1);
    EXPECT_EQ(edit.devicesPane->fileList->currentPath, samples / "inner");
    editor->setActiveScreen(0);
    EXPECT_EQ(play.devicesPane->fileList->currentPath, samples / "inner");
    const auto inner = listedNames(play);
    EXPECT_NE(std::find(inner.begin(), inner.end(), "b.wav"), inner.end());
}
} // namespace
