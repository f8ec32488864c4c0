// The tour of the built plug-in files, loaded as hosts load them: the `.clap` through its CLAP
// entry and the `.vst3` bundle through its VST3 view, each restoring the state of a General MIDI
// SoundFont preset imported through the SF2 import (as a saved session is reopened), its editor
// opened in the host's window and driven with the X server's own clicks (xdotool): the welcome
// screen dismissed, then the edit, mixer and play screens and the edit screen again. The library
// logs every alert its editor raises; none may be logged, and every step's picture of the window
// goes to out/screenshots/tour/<host>/.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <clap/ext/state.h>

#include "../clap/clap_test_support.h"
#include "edit-screen/EditScreen.h"
#include "editor-shared-ui/HeaderRegion.h"
#include "editor-impl/KLVNEditor.h"
#include "engine/Engine.h"
#include "gui_test_support.h"
#include "messaging/MessageController.h"
#include "client/EngineServicesFactory.h"
#include "test_support/ChildProcess.h"
#include "test_support/WaitLimit.h"
#include "tour_fixture.h"
#include "vst3_test_frame.h"

#include <vst3/hosting/MemoryStream.h>

namespace plugin_files_tour
{
namespace fs = std::filesystem;
namespace tour = klvn::test::tour;
using klvn::test::GuiTestHost;

/// This process's standard error, where the loaded library's log goes (the test hosts have no
/// log of their own, and the library's log is its own, out of the test's reach), sent into a
/// file while the capture lives; `text` reads what arrived.
class CapturedStandardError
{
  public:
    explicit CapturedStandardError(fs::path file) : path(std::move(file))
    {
        std::fflush(stderr);
        saved = ::dup(2);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~CapturedStandardError() { restore(); }
    /// Standard error back; what a failing test logged meanwhile is shown there.
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        saved = -1;
        if (::testing::Test::HasFailure())
            std::cerr << text();
    }
    std::string text() const
    {
        std::fflush(stderr);
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }

  private:
    fs::path path;
    int saved{-1};
};

/// The lines of `log` that tell of an alert the editor raised.
std::vector<std::string> alertLines(const std::string& log)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < log.size())
    {
        const auto end = std::min(log.find('\n', at), log.size());
        const auto line = log.substr(at, end - at);
        if (line.find("Editor error [") != std::string::npos)
            out.push_back(line);
        at = end + 1;
    }
    return out;
}

/// Where the header's three screen buttons sit in the editor at its natural size: read from an
/// editor of the same code built in this process.
std::vector<juce::Point<int>> screenButtonCentres()
{
    juce::ScopedJuceInitialiser_GUI gui;
    klvn::engine::Engine engine(klvn::messaging::client::makeEngineServices());
    engine.messageController->stop();
    klvn::ui::app::KLVNEditor editor(*engine.messageController, nullptr);
    std::vector<juce::Point<int>> out;
    auto& buttons = *editor.header->screenSwitch;
    for (int i = 0; i < buttons.getNumChildComponents(); ++i)
    {
        auto& b = *buttons.getChildComponent(i);
        out.push_back(editor.getLocalPoint(&b, b.getLocalBounds().getCentre()));
    }
    return out;
}

/// The state a host keeps for the sampler with a General MIDI piano imported into part 0.
std::string generalMidiPianoState(const fs::path& folder)
{
    const auto out = folder / "general-midi-piano.json";
    const auto imported = instruments::test::run(
        KELVANE_IMPORT_STATE_EXE, {tour::generalMidiSoundFont.string(), "0:0", out.string()});
    if (imported.exitCode != 0)
        return {};
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// The steps both hosts take in the editor's window, with the host's own loop run between them.
class WindowSteps
{
  public:
    WindowSteps(GuiTestHost& window, std::function<void(int)> pump, std::string picturesOf)
        : window(window), pump(std::move(pump)), pictures(tour::tourPictures(picturesOf))
    {
        buttons = screenButtonCentres();
    }

    void run()
    {
        ASSERT_EQ(buttons.size(), 3u);
        ASSERT_EQ(window.childWindows().size(), 1u);
        child = window.childWindows().front();
        const char* display = std::getenv("DISPLAY");
        ASSERT_NE(display, nullptr);
        // The welcome screen comes a few idle ticks after the editor opens; a click dismisses it.
        // Each step waits for what it shows rather than for a fixed time, however slowly the
        // plug-in paints.
        ASSERT_TRUE(pumpUntil([&](const auto& p) { return welcomeShows(p); }))
            << "the welcome screen never came";
        const auto welcome = picture("welcome screen");
        click(display, {400, 400});
        ASSERT_TRUE(pumpUntil([&](const auto& p) { return !welcomeShows(p); }))
            << "the click left the welcome screen up";
        const auto edit = picture("edit screen with the piano");
        EXPECT_GT(differingShare(welcome, edit), 0.1) << "the click left the welcome screen";
        // A screen button's picture waits until the window has left the screen before it: the
        // click reaches the plug-in however late, and a window that held still on the old
        // screen in between is not the new one.
        click(display, buttons[2]);
        const auto mixer = picture("mixer screen", &edit);
        EXPECT_GT(differingShare(mixer, edit), 0.1);
        click(display, buttons[0]);
        const auto play = picture("play screen", &mixer);
        EXPECT_GT(differingShare(play, mixer), 0.1);
        click(display, buttons[1]);
        // The meters may move; the rest is the edit screen as it was.
        EXPECT_LT(differingShare(picture("edit screen again", &play), edit), 0.01);
    }

    /// Whether the welcome screen's panel shows: its one-pixel outline, 140 pixels in from the
    /// window's sides and 120 from its top and bottom, is one colour along both sides.
    bool welcomeShows(const std::vector<std::uint32_t>& p) const
    {
        if (width < 300 || height < 260 || p.size() != static_cast<std::size_t>(width * height))
            return false;
        const auto at = [&](int x, int y) { return p[static_cast<std::size_t>(y * width + x)]; };
        const auto outline = at(140, 120);
        for (int y = 120; y < height - 120; ++y)
            if (at(140, y) != outline || at(width - 141, y) != outline)
                return false;
        return true;
    }

    /// The share of the pixels in which two pictures of the window differ.
    static double differingShare(const std::vector<std::uint32_t>& a,
                                 const std::vector<std::uint32_t>& b)
    {
        if (a.size() != b.size() || a.empty())
            return 1.0;
        std::size_t n = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            n += a[i] != b[i];
        return static_cast<double>(n) / static_cast<double>(a.size());
    }

  private:
    void click(const char* display, juce::Point<int> at)
    {
        const auto failure = klvn::test::runXdotool(
            display, {"mousemove", "--sync", "--window", std::to_string(child),
                      std::to_string(at.x), std::to_string(at.y), "click", "1"});
        ASSERT_TRUE(failure.empty()) << failure;
    }
    /// The window's pixels now.
    std::vector<std::uint32_t> look()
    {
        return klvn::test::x11::image(window.display, child, width, height);
    }
    /// Runs the host's loop until the window's pixels show what `shows` asks for (the test
    /// support's wait limit at most: a slow machine makes a step slower, never a failure).
    bool pumpUntil(const std::function<bool(const std::vector<std::uint32_t>&)>& shows)
    {
        const auto end = std::chrono::steady_clock::now() + instruments::test::waitLimit(60000);
        while (std::chrono::steady_clock::now() < end)
        {
            if (shows(look()))
                return true;
            pump(100);
        }
        return false;
    }
    /// The window's pixels once they hold still (two looks 300 ms apart differ in under 0.5 %
    /// of their pixels: the meters may move) and, given `leaving`, differ from it in over 10 %
    /// of them; written as the step's picture.
    std::vector<std::uint32_t> picture(const std::string& step,
                                       const std::vector<std::uint32_t>* leaving = nullptr)
    {
        std::vector<std::uint32_t> pixels;
        EXPECT_TRUE(pumpUntil(
            [&](const std::vector<std::uint32_t>& before)
            {
                if (leaving && differingShare(before, *leaving) <= 0.1)
                    return false;
                pump(300);
                pixels = look();
                return differingShare(before, pixels) < 0.005;
            }))
            << step << (leaving ? ": the window never left the screen before it and held still"
                                : ": the window never held still");
        const int w = width, h = height;
        EXPECT_GT(w * h, 0) << step;
        juce::Image image(juce::Image::RGB, std::max(w, 1), std::max(h, 1), false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelAt(
                    x, y, juce::Colour(0xff000000u | pixels[static_cast<std::size_t>(y * w + x)]));
        EXPECT_TRUE(
            klvn::test::writePng(image, pictures.getChildFile(tour::pictureName(++steps, step))));
        return pixels;
    }

    GuiTestHost& window;
    std::function<void(int)> pump;
    juce::File pictures;
    std::vector<juce::Point<int>> buttons;
    klvn::test::x11::WindowId child{};
    int width{0}, height{0};
    int steps{0};
};

class PluginFilesTour : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KLVN_REQUIRE_X_SERVER();
        if (!fs::is_regular_file(tour::generalMidiSoundFont))
            GTEST_SKIP() << tour::generalMidiSoundFont << " is missing: run `make setup`";
        state = generalMidiPianoState(folder.dir);
        ASSERT_FALSE(state.empty()) << "the SF2 import made no state";
    }

    klvn::test::TemporaryFolder folder{"kelvane-files-tour"};
    std::string state;
};

TEST_F(PluginFilesTour, TheClapFilesEditorOverARestoredGeneralMidiPiano)
{
    CapturedStandardError log(folder.dir / "stderr.txt");
    {
        klvn::test::PluginFile file(KELVANE_PLUGIN_FILE);
        ASSERT_NE(file.factory, nullptr) << file.error;
        const auto* descriptor = file.factory->get_plugin_descriptor(file.factory, 0);
        GuiTestHost host;
        ASSERT_NE(host.display, nullptr);
        const auto* plugin =
            file.factory->create_plugin(file.factory, host.clapHost(), descriptor->id);
        ASSERT_TRUE(plugin && plugin->init(plugin));
        host.attach(plugin);
        const auto* states =
            static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        klvn::test::MemoryIStream in(state);
        ASSERT_TRUE(states && states->load(plugin, &in.stream));
        const auto* gui =
            static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
        ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(gui->set_scale(plugin, 1.0));
        const auto window = host.clapWindow();
        ASSERT_TRUE(gui->set_parent(plugin, &window));
        ASSERT_TRUE(gui->show(plugin));
        ASSERT_TRUE(host.pumpUntil([&] { return host.childWindows().size() == 1; }, 5000));
        WindowSteps(
            host, [&](int ms) { host.pump(ms); }, "clap")
            .run();
        gui->destroy(plugin);
        plugin->destroy(plugin);
        EXPECT_TRUE(file.close());
    }
    log.restore();
    EXPECT_EQ(alertLines(log.text()), std::vector<std::string>{});
}

TEST_F(PluginFilesTour, TheVst3BundlesViewOverARestoredGeneralMidiPiano)
{
    using namespace vst3;
    CapturedStandardError log(folder.dir / "stderr.txt");
    klvn::test::Vst3Bundle bundle(KELVANE_VST3_MODULE);
    ASSERT_TRUE(bundle.factory) << bundle.error;
    {
        GuiTestHost window; // its X11 window and the helpers that look at it
        ASSERT_NE(window.display, nullptr);
        auto component = bundle.createComponent();
        ASSERT_TRUE(component);
        auto saved = Ptr<hosting::MemoryStream>::adopt(
            new hosting::MemoryStream(std::vector<uint8_t>(state.begin(), state.end())));
        ASSERT_EQ(component->setState(saved.get()), kResultOk);
        auto controller = queryPtr<IEditController>(component);
        ASSERT_TRUE(controller);
        auto frame = Ptr<klvn::test::Vst3TestFrame>::adopt(new klvn::test::Vst3TestFrame);
        {
            auto view = Ptr<IPlugView>::adopt(controller->createView(kEditorViewType));
            ASSERT_TRUE(view);
            ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
            ASSERT_EQ(view->attached(reinterpret_cast<void*>(window.window),
                                     kPlatformTypeX11EmbedWindowID),
                      kResultOk);
            ASSERT_TRUE(frame->pumpUntil([&] { return window.childWindows().size() == 1; }, 5000));
            WindowSteps(
                window, [&](int ms) { frame->pump(ms); }, "vst3")
                .run();
            ASSERT_EQ(view->removed(), kResultOk);
            view->setFrame(nullptr);
        }
        EXPECT_TRUE(frame->pumpUntil([&] { return window.childWindows().empty(); }, 2000));
        ASSERT_EQ(component->terminate(), kResultOk);
    }
    EXPECT_TRUE(bundle.close());
    log.restore();
    EXPECT_EQ(alertLines(log.text()), std::vector<std::string>{});
}
} // namespace plugin_files_tour
