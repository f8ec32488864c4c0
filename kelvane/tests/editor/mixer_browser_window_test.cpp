// The mixer, a macro knob and the browser in the editor's window over the running engine, worked
// as a user works them. The mixer: a note of a generated sine rendered through the plug-in's
// process call while a part strip's level, pan and send are dragged through the window's peer;
// the engine's bus then holds what the strip shows, the rendered output is quieter and leans to
// the side the pan went, the send's aux strip meter rises, and between two frames only the meters
// change. A macro knob's drag reaches the engine and the host as one gesture. The browser: a
// folder chosen through "Add Favorite..." (the dialog seam answers) becomes a location in all
// three screens' panes, is walked with clicks and keys, gives a row dragged onto a group of the
// zone list that the engine loads, is compared with its reference, and goes with "Remove".
#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../clap/clap_test_support.h"
#include "../support/audio_allocation_counter.h"
#include "../support/sine_wav.h"
#include "browser-ui/BrowserPane.h"
#include "mixer-screen/ChannelStrip.h"
#include "edit-screen/EditScreen.h"
#include "editor-shared-ui/MacroEditors.h"
#include "plugin-clap/MacroParameters.h"
#include "mixer-screen/MixerScreen.h"
#include "play-screen/PlayScreen.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "messaging/ClientMessageCodec.h"
#include "plugin_gui_fixture.h"
#include "reference_images.h"

namespace mixer_browser_window
{
namespace fs = std::filesystem;
using klvn::messaging::client::ClientToEngineMessageId;
using klvn::ui::app::browser_ui::BrowserPane;
using Source = juce::MouseInputSource::InputSourceType;
constexpr int left = juce::ModifierKeys::leftButtonModifier;

struct Rms
{
    double left{0}, right{0};
};

class WindowOverTheEngine : public PluginGuiTest
{
  protected:
    void SetUp() override
    {
        PluginGuiTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        folder =
            fs::temp_directory_path() / ("kelvane-mixer-browser-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(attach());
        ASSERT_TRUE(editorWindowAppears());
        ASSERT_TRUE(gui->show(plugin));
        ASSERT_TRUE(engineMessagesHandled());
    }

    void TearDown() override
    {
        stopRendering();
        if (plugin && gui)
            gui->destroy(plugin);
        PluginGuiTest::TearDown();
        fs::remove_all(folder);
    }

    juce::ComponentPeer& peer() const { return *editor()->getPeer(); }
    juce::Point<float> inPeer(juce::Component& c, juce::Point<float> local) const
    {
        return peer().globalToLocal(c.localPointToGlobal(local));
    }
    void mouse(juce::Point<float> at, int mods)
    {
        peer().handleMouseEvent(Source::mouse, at, juce::ModifierKeys(mods), 0.f, 0.f, clock += 10);
    }
    /// Presses on `from` (the component's own point), moves in eight steps by `by` and releases.
    void drag(juce::Component& from, juce::Point<float> start, juce::Point<float> by)
    {
        const auto a = inPeer(from, start);
        clock += 5000;
        mouse(a, 0);
        mouse(a, left);
        for (int i = 1; i <= 8; ++i)
            mouse(a + by * (static_cast<float>(i) / 8.f), left);
        mouse(a + by, 0);
        host->pump(20);
    }
    void key(int code, juce::juce_wchar text = 0)
    {
        peer().handleKeyPress(juce::KeyPress(code, juce::ModifierKeys(), text));
    }

    /// One block with the queued events; its main-output RMS is added to `measured`.
    void renderBlock()
    {
        processBlock();
        for (std::size_t i = 0; i < output.events.size(); ++i)
            if (const auto* e = output.at(i); e->type == CLAP_EVENT_PARAM_VALUE)
            {
                const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
                paramEvents.push_back({e->type, v->param_id, v->value});
            }
            else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                     e->type == CLAP_EVENT_PARAM_GESTURE_END)
                paramEvents.push_back(
                    {e->type, reinterpret_cast<const clap_event_param_gesture_t*>(e)->param_id, 0});
        output.events.clear();
        double l = 0, r = 0;
        for (std::uint32_t i = 0; i < blockFrames; ++i)
        {
            l += buffers.sample(0, 0, i) * buffers.sample(0, 0, i);
            r += buffers.sample(0, 1, i) * buffers.sample(0, 1, i);
        }
        measured.left += l;
        measured.right += r;
        measuredFrames += blockFrames;
    }
    bool caughtUp()
    {
        return engineMessagesHandled([this] { renderBlock(); });
    }
    /// The main output of a note of the test's sine held for a quarter of a second, from its
    /// 50th to its 250th millisecond, then released and rendered out with the window running.
    Rms noteLevels()
    {
        events.noteOn(0, 69);
        for (int b = 0; b < 5; ++b)
            renderBlock();
        measured = {};
        measuredFrames = 0;
        for (int b = 0; b < 19; ++b)
        {
            renderBlock();
            host->pump(1);
        }
        const Rms out{std::sqrt(measured.left / measuredFrames),
                      std::sqrt(measured.right / measuredFrames)};
        events.noteOff(0, 69);
        for (int b = 0; b < 150; ++b)
            renderBlock();
        return out;
    }

    klvn::engine::Engine& engine() const { return object().getEngine(); }

    /// A zone of a generated 440 Hz sine on key 69 in the first part, rendering started and the
    /// mixer screen, with its meters, shown and caught up with the engine.
    void playSineOnTheMixer()
    {
        const auto wav = folder / "sine.wav";
        klvn::test::writeSineWav(wav, 440.0, 96000);
        engine().messageController->queueMessageFromClient(
            klvn::messaging::client::encodeClientMessage(
                ClientToEngineMessageId::LoadSamplesIntoPartAndGroup,
                tao::json::value::array({tao::json::value::array({tao::json::value::array(
                                             {wav.string(), 69, 0, 127, 0, 127, false})}),
                                         -1, -1})));
        ASSERT_TRUE(host->pumpUntil(
            [&]
            {
                std::lock_guard guard(engine().engineMutex);
                const auto& groups = engine().patch->parts[0]->groups;
                return !groups.empty() && !groups[0]->zones.empty();
            },
            20000));
        startRendering();
        editor()->setActiveScreen(2);
        ASSERT_TRUE(host->pumpUntil([&] { return editor()->mixerScreen->isShowing(); }, 10000));
        ASSERT_TRUE(caughtUp());
    }

    fs::path folder;
    juce::int64 clock{juce::Time::currentTimeMillis()};
    struct ParamEvent
    {
        std::uint16_t type;
        clap_id param;
        double value;
    };
    /// The parameter events the process calls gave the host.
    std::vector<ParamEvent> paramEvents;
    Rms measured;
    double measuredFrames{0};
};

/// Pixels that differ between two pictures, and those of them outside every area.
std::pair<int, int> changedPixels(const juce::Image& a, const juce::Image& b,
                                  const std::vector<juce::Rectangle<int>>& areas)
{
    int changed = 0, outside = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
            {
                ++changed;
                outside += std::none_of(areas.begin(), areas.end(),
                                        [x, y](const auto& r) { return r.contains(x, y); });
            }
    return {changed, outside};
}

TEST_F(WindowOverTheEngine, MixerDragsReachTheBusAndTheRenderedNote)
{
    ASSERT_NO_FATAL_FAILURE(playSineOnTheMixer());
    auto& mixer = *editor()->mixerScreen;

    const auto before = noteLevels();
    ASSERT_GT(before.left, 0.01) << "the note sounds";
    EXPECT_NEAR(before.left, before.right, before.left * 0.02) << "centred";

    // The first part's strip (bus 1): the level dragged down, the pan up, the second send along.
    auto& strip = *mixer.busPane->strips[1];
    ASSERT_TRUE(strip.isShowing());
    auto& level = *strip.levelSlider;
    drag(level, level.getLocalBounds().getCentre().toFloat(), {0.f, 40.f});
    auto& pan = *strip.panKnob;
    drag(pan, pan.getLocalBounds().getCentre().toFloat(), {0.f, -30.f});
    auto& send = *strip.auxSlider[1];
    drag(send, {2.f, send.getHeight() * 0.5f}, {40.f, 0.f});
    ASSERT_TRUE(caughtUp());

    const auto shown = mixer.busSendData[1];
    EXPECT_LT(shown.level, 1.f);
    EXPECT_GT(shown.pan, 0.f);
    EXPECT_GT(shown.sendLevels[1], 0.f);
    {
        std::lock_guard guard(engine().engineMutex);
        const auto& stored = engine().patch->busses.busByAddress(1).busSendStorage;
        EXPECT_EQ(stored.level, shown.level);
        EXPECT_EQ(stored.pan, shown.pan);
        EXPECT_EQ(stored.sendLevels[1], shown.sendLevels[1]);
        EXPECT_TRUE(stored.hasSends);
    }

    // The note again, as rendered: quieter, louder on the right, and heard on the aux bus.
    const auto after = noteLevels();
    EXPECT_LT(after.left, before.left * 0.9);
    EXPECT_GT(after.right, after.left * 1.1);
    const auto auxMetered = [&]
    {
        renderBlock();
        return mixer.busPane->strips[18]->lastVULevel[0] > 0.f ||
               mixer.busPane->strips[18]->lastVULevel[1] > 0.f;
    };
    events.noteOn(0, 69);
    EXPECT_TRUE(host->pumpUntil(auxMetered, 20000)) << "the send's aux strip meters the note";

    // Two frames of the mixer while the note sounds and once it has gone: only meters differ.
    for (int b = 0; b < 10; ++b)
        renderBlock();
    host->pump(100);
    const auto area = editor()->getLocalArea(&mixer, mixer.getLocalBounds());
    // The value tooltip of the last dragged control comes and goes as the pointer rests on it;
    // it is kept out of both frames, which compare the meters.
    editor()->hideTooltip();
    const auto sounding = editor()->createComponentSnapshot(area, true, 1.0f);
    events.noteOff(0, 69);
    ASSERT_TRUE(host->pumpUntil(
        [&]
        {
            renderBlock();
            for (const auto& s : mixer.busPane->strips)
                if (s->lastVULevel[0] > 1e-3f || s->lastVULevel[1] > 1e-3f)
                    return false;
            return true;
        },
        30000))
        << "the meters fall once the note has gone";
    editor()->hideTooltip();
    const auto quiet = editor()->createComponentSnapshot(area, true, 1.0f);
    std::vector<juce::Rectangle<int>> meters;
    for (const auto& s : mixer.busPane->strips)
        meters.push_back(mixer.getLocalArea(s->vuMeter.get(), s->vuMeter->getLocalBounds()));
    const auto [changed, outside] = changedPixels(sounding, quiet, meters);
    EXPECT_GT(changed, 20) << "the meters showed the note";
    EXPECT_EQ(outside, 0);
}
// A macro knob of the play screen dragged through the window: the engine's macro takes the
// value the knob shows, and the process calls hand the host one gesture around the new values.
// With the editor open on the mixer and its meters following a sounding note, the process call
// still allocates nothing and takes no lock, as with the editor closed.
TEST_F(WindowOverTheEngine, TheProcessCallAllocatesNothingWithTheEditorOpenAndMetering)
{
    ASSERT_NO_FATAL_FAILURE(playSineOnTheMixer());
    ASSERT_TRUE(editor()->mixerScreen->busPane->strips[1]->isShowing());
    // The host's output events go to fixed storage, as a real-time host's would.
    clap_output_events_t fixedOutput{};
    fixedOutput.try_push = [](const clap_output_events_t*, const clap_event_header_t*)
    { return true; };
    const int allocationsBefore = klvn::test::audioAllocations.load();
    const int locksBefore = klvn::test::audioLocks.load();
    double energy = 0;
    events.noteOn(0, 69);
    for (int b = 0; b < 60; ++b)
    {
        if (b == 40)
            events.noteOff(0, 69);
        auto record = klvn::test::processRecord(buffers, events, output);
        record.out_events = &fixedOutput;
        {
            klvn::test::AudioScope audio;
            plugin->process(plugin, &record);
        }
        events.clear();
        for (std::uint32_t i = 0; i < blockFrames; ++i)
            energy += buffers.sample(0, 0, i) * buffers.sample(0, 0, i);
        host->pump(1); // the editor's idle ticks read the meters between blocks
    }
    EXPECT_GT(energy, 1.0) << "the note sounds";
    EXPECT_EQ(klvn::test::audioAllocations.load() - allocationsBefore, 0);
    EXPECT_EQ(klvn::test::audioLocks.load() - locksBefore, 0);
    EXPECT_TRUE(caughtUp());
}

TEST_F(WindowOverTheEngine, AMacroKnobDragIsOneGestureTheHostReceives)
{
    startRendering();
    editor()->setActiveScreen(0);
    auto& play = *editor()->playScreen;
    ASSERT_TRUE(host->pumpUntil([&] { return play.isShowing(); }, 10000));
    ASSERT_TRUE(caughtUp());
    auto& macro = *play.macroEditors[0][5];
    auto& knob = *macro.knob;
    ASSERT_TRUE(knob.isShowing());
    paramEvents.clear();
    drag(knob, knob.getLocalBounds().getCentre().toFloat(), {0.f, -30.f});
    ASSERT_TRUE(caughtUp());
    for (int b = 0; b < 4; ++b)
        renderBlock();

    const float shown = macro.valueAttachment->getValue();
    EXPECT_GT(shown, 0.f);
    EXPECT_EQ(object().getEngine().macroSnapshot(0, 5).value, shown);
    std::vector<ParamEvent> gesture;
    for (const auto& e : paramEvents)
        if (e.param == klvn::clap_first::klvn_plugin::macroParamId(5))
            gesture.push_back(e);
    ASSERT_GE(gesture.size(), 3u);
    EXPECT_EQ(gesture.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(gesture.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    for (std::size_t i = 1; i + 1 < gesture.size(); ++i)
        EXPECT_EQ(gesture[i].type, CLAP_EVENT_PARAM_VALUE) << i;
    EXPECT_NEAR(gesture[gesture.size() - 2].value, shown, 1e-6);
}

using klvn::ui::app::browser_ui::DriveArea;
using klvn::ui::app::browser_ui::DriveFSRowComponent;

/// The pane's location rows in view.
std::vector<DriveArea::DriveAreaRow*> locationRows(BrowserPane& pane)
{
    std::vector<DriveArea::DriveAreaRow*> out;
    for (auto& c : pane.devicesPane->driveArea->listView->innards->rowComponents)
        if (auto* r = dynamic_cast<DriveArea::DriveAreaRow*>(c.get()); r && r->isVisible())
            out.push_back(r);
    return out;
}
/// The location row of `path` in the pane, if it shows one.
DriveArea::DriveAreaRow* locationRow(BrowserPane& pane, const fs::path& path)
{
    const auto& l = pane.model.locations;
    for (auto* r : locationRows(pane))
        if (r->index >= 0 && static_cast<std::size_t>(r->index) < l.size() &&
            l[static_cast<std::size_t>(r->index)].path == path)
            return r;
    return nullptr;
}
std::vector<std::string> fileNames(const klvn::ui::app::browser_ui::DriveFSArea& list)
{
    std::vector<std::string> out;
    for (const auto& e : list.entries)
        out.push_back(e.directoryEntry.path().filename().string());
    return out;
}
DriveFSRowComponent* fileRow(klvn::ui::app::browser_ui::DriveFSArea& list, const std::string& name)
{
    const auto names = fileNames(list);
    const auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end())
        return nullptr;
    list.scrollRowIntoView(static_cast<int>(at - names.begin()));
    for (auto* r : list.rowComponents)
        if (r->rowIndex == at - names.begin() && r->isShowing())
            return r;
    return nullptr;
}

class BrowserInTheWindow : public WindowOverTheEngine
{
  protected:
    /// Right-clicks the location row and chooses the item of its menu with the text.
    bool chooseFromLocationMenu(BrowserPane& pane, DriveArea::DriveAreaRow& row,
                                const std::string& text)
    {
        const auto entry = pane.model.locations.at(static_cast<std::size_t>(row.index));
        const auto items = klvn::ui::app::browser_ui::locationMenu(entry);
        const auto at =
            std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.text == text; });
        if (at == items.end())
            return false;
        clickThroughPeer(row, juce::ModifierKeys::rightButtonModifier);
        if (!host->pumpUntil([&] { return shownMenu(*editor()) != nullptr; }, 10000))
            return false;
        return clickShownMenuItem(*host, *editor(), static_cast<int>(at - items.begin()));
    }
    // The browser panes of the play, edit and mixer screens.
    std::vector<klvn::ui::app::browser_ui::BrowserPane*> screensBrowserPanes()
    {
        return {editor()->playScreen->browser.get(), editor()->editScreen->browser.get(),
                editor()->mixerScreen->browser.get()};
    }
    bool everyPaneLists(const fs::path& path, bool listed)
    {
        for (auto* pane : screensBrowserPanes())
            if ((locationRow(*pane, path) != nullptr) != listed)
                return false;
        return true;
    }
    std::vector<std::string> engineZoneNames() const
    {
        std::lock_guard guard(engine().engineMutex);
        std::vector<std::string> out;
        for (const auto& g : engine().patch->parts[0]->groups)
            for (const auto& z : g->zones)
                out.push_back(z->getName());
        return out;
    }
};

TEST_F(BrowserInTheWindow, AFavouriteWalkedWithClicksAndKeysGivesARowTheEngineLoads)
{
    const auto tree = folder / "tree";
    for (const auto* d : {"a.b", "c"})
        fs::create_directories(tree / d);
    for (const auto* w :
         {"Kick 2.wav", "Kick 10.wav", "a.wav", "b.WAV", ".hidden.wav", "c/deep.wav"})
        klvn::test::writeSineWav(tree / w, 330.0, 4800);
    for (const auto* f : {"z.flac", "notes.txt"})
        std::ofstream(tree / f) << "not audio";

    editor()->setActiveScreen(1);
    ASSERT_TRUE(host->pumpUntil([&] { return editor()->editScreen->isShowing(); }, 10000));
    for (auto* screensPane : screensBrowserPanes())
        ASSERT_NE(screensPane, nullptr);
    auto& pane = *editor()->editScreen->browser;
    std::vector<std::string> dialogs;
    editor()->fileChooserSeam =
        [&](const klvn::ui::app::FileChooserRequest& r, klvn::ui::app::ChosenFiles done)
    {
        dialogs.push_back(r.title);
        done({tree});
    };

    // "Add Favorite..." on the first location: the chosen folder goes to the engine (102), whose
    // answer (33) lists it in the edit, mixer and play screens' panes.
    ASSERT_FALSE(locationRows(pane).empty());
    ASSERT_TRUE(chooseFromLocationMenu(pane, *locationRows(pane).front(), "Add Favorite..."));
    EXPECT_TRUE(host->pumpUntil([&] { return everyPaneLists(tree, true); }, 20000));
    EXPECT_EQ(dialogs, std::vector<std::string>{"Add Location"});

    // A click on it lists the tree: folders, then by extension in natural order, no hidden file
    // and nothing the sampler cannot load.
    auto* treeRow = locationRow(pane, tree);
    ASSERT_NE(treeRow, nullptr);
    clickThroughPeer(*treeRow, juce::ModifierKeys::leftButtonModifier);
    auto& list = *pane.devicesPane->fileList;
    ASSERT_TRUE(host->pumpUntil([&] { return list.currentPath == tree; }, 10000));
    EXPECT_EQ(fileNames(list), (std::vector<std::string>{"c", "a.b", "z.flac", "a.wav", "b.WAV",
                                                         "Kick 2.wav", "Kick 10.wav"}));

    // Clicks and keys: a row clicked, Down, type-ahead "k", Return into a folder, Left out.
    const auto selected = [&] { return list.selectedRows(); };
    auto* aRow = fileRow(list, "a.wav");
    ASSERT_NE(aRow, nullptr);
    clickThroughPeer(*aRow, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ(selected(), std::vector<int>{3});
    key(juce::KeyPress::downKey);
    EXPECT_EQ(selected(), std::vector<int>{4});
    key('k', 'k');
    EXPECT_EQ(selected(), std::vector<int>{5});
    auto* cRow = fileRow(list, "c");
    ASSERT_NE(cRow, nullptr);
    clickThroughPeer(*cRow, juce::ModifierKeys::leftButtonModifier);
    key(juce::KeyPress::returnKey);
    EXPECT_EQ(list.currentPath, tree / "c");
    EXPECT_NE(fileRow(list, "deep.wav"), nullptr);
    key(juce::KeyPress::leftKey);
    EXPECT_EQ(list.currentPath, tree);

    // "a.wav" dragged onto the zone list's group row: the engine loads it into that group.
    engine().messageController->queueMessageFromClient(
        klvn::messaging::client::encodeClientMessage(ClientToEngineMessageId::CreateGroupIn, 0));
    auto& zoneList = *editor()->editScreen->sidebar->zoneSidebar->listWidget;
    const klvn::ui::app::edit_screen::WireZoneAddress group{0, 0, -1};
    juce::Component* groupRow = nullptr;
    ASSERT_TRUE(host->pumpUntil(
        [&]
        {
            zoneList.scrollRowIntoView(group);
            return (groupRow = zoneList.rowShowing(group)) != nullptr;
        },
        20000));
    aRow = fileRow(list, "a.wav");
    ASSERT_NE(aRow, nullptr);
    const auto to = inPeer(*groupRow, groupRow->getLocalBounds().getCentre().toFloat());
    const auto from = inPeer(*aRow, aRow->getLocalBounds().getCentre().toFloat());
    drag(*aRow, aRow->getLocalBounds().getCentre().toFloat(), to - from);
    EXPECT_TRUE(host->pumpUntil(
        [&] { return engineZoneNames() == std::vector<std::string>{"a.wav"}; }, 20000));

    // The file list as it shows the tree, the dragged row selected.
    EXPECT_TRUE(klvn::test::matchesReference(
        list.createComponentSnapshot(list.getLocalBounds().withHeight(140), true, 1.0f),
        "browser-file-list-tree", juce::File(KLVN_EDITOR_CAPTURE_DIR)));

    // "Remove" takes the favourite away from every pane again. The load's structure messages
    // close any open menu, so the editor takes them all before the menu opens.
    ASSERT_TRUE(engineMessagesHandled());
    treeRow = locationRow(pane, tree);
    ASSERT_NE(treeRow, nullptr);
    ASSERT_TRUE(
        chooseFromLocationMenu(pane, *treeRow, "Remove '" + tree.string() + "' from Favorites"));
    EXPECT_TRUE(host->pumpUntil([&] { return everyPaneLists(tree, false); }, 20000));
}
} // namespace mixer_browser_window
