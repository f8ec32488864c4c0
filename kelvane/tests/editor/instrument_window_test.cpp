// The editor in the host's window over the running engine holding a General MIDI preset imported
// from Debian's SoundFont, worked as a user works it through the window's peer: what the X
// server shows of the window is compared with what the editor draws, and the pictures are kept
// under out/screenshots/editor-window/instrument/.
#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/sine_wav.h"
#include "browser-ui/BrowserPane.h"
#include "edit-screen/EditScreen.h"
#include "edit-screen-ui/EditScreenTabContainer.h"
#include "edit-screen-ui/EditScreenTabHeader.h"
#include "editor-shared-ui/HeaderRegion.h"
#include "editor-impl/KLVNEditor.h"
#include "editor-shared-ui/MacroEditors.h"
#include "plugin-clap/MacroParameters.h"
#include "mixer-screen/MixerScreen.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "play-screen/PlayScreen.h"
#include "mapping-pane/SampleWaveform.h"
#include "editor-shared-ui/SidebarMenus.h"
#include "mapping-pane/VariantDisplay.h"
#include "edit_screen_window_fixture.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "nxa/jucegui/components/TabbedComponent.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/screens/ModalBase.h"
#include "reference_images.h"
#include "import_support/BankImports.h"

namespace instrument_window
{
namespace fs = std::filesystem;
using klvn::ui::app::edit_screen::VariantDisplay;
constexpr int left = juce::ModifierKeys::leftButtonModifier;

const fs::path generalMidiFont{"/usr/share/sounds/sf2/TimGM6mb.sf2"};

/// A zone as the engine holds it: its name, root key and key and velocity ranges.
struct EngineZone
{
    std::string name;
    int root{-1}, keyStart{-1}, keyEnd{-1}, velStart{-1}, velEnd{-1};
    bool operator==(const EngineZone&) const = default;
};
std::ostream& operator<<(std::ostream& o, const EngineZone& z)
{
    return o << z.name << " root " << z.root << " keys " << z.keyStart << ".." << z.keyEnd
             << " velocities " << z.velStart << ".." << z.velEnd;
}

class InstrumentWindowTest : public EditScreenWindowTest
{
  protected:
    InstrumentWindowTest() : EditScreenWindowTest("kelvane-instrument-window") {}
    void SetUp() override
    {
        EditScreenWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!fs::is_regular_file(generalMidiFont))
            GTEST_SKIP() << "no General MIDI SoundFont installed";
        auto& engine = object().getEngine();
        {
            std::lock_guard lock(engine.engineMutex);
            ASSERT_TRUE(klvn::sample::importSF2(generalMidiFont, engine, 0));
        }
        engine.messageController->queueMessageFromClient(
            klvn::test::envelope(klvn::test::ClientId::RequestFullRefresh, true));
        select(0, 0, 0);
        sidebar().setSelectedTab(2);
        editor()->editScreen->mappingPane->setSelectedTab(2);
        ASSERT_TRUE(host->pumpUntil([&] { return tab().isShowing(); }, 10000));
        ASSERT_TRUE(engineMessagesHandled());
        // The import's warnings come as an alert over the window: its OK is clicked.
        ASSERT_TRUE(dismissAlerts());
        host->pump(100);
    }

    /// Clicks the OK button of every alert the editor shows, as a user does; false when one
    /// stays.
    bool dismissAlerts()
    {
        for (int tries = 0; tries < 8; ++tries)
        {
            auto* shown = shownAlert();
            if (!shown)
                return true;
            if (!shown->okButton || !shown->okButton->isShowing())
                return false;
            // The editor lets go of an alert once it is hidden.
            const juce::Component::SafePointer<juce::Component> held(shown);
            clickThroughPeer(*shown->okButton, juce::ModifierKeys::leftButtonModifier);
            host->pumpUntil([&] { return !held || !held->isVisible(); }, 5000);
        }
        return false;
    }

    void select(int part, int group, int zone)
    {
        object().getEngine().messageController->queueMessageFromClient(klvn::test::envelope(
            klvn::test::ClientId::ApplySelectionActions,
            tao::json::value::array({tao::json::value{{"p", part}, {"g", group}, {"z", zone}}})));
        ASSERT_TRUE(engineMessagesHandled());
    }

    VariantDisplay& tab() const { return editor()->editScreen->mappingPane->sampleDisplay; }

    /// The pixels of the component's area as the X server holds the editor's window.
    juce::Image onServer(juce::Component& c)
    {
        const auto child = host->childWindows().front();
        int w = 0, h = 0;
        const auto pixels = klvn::test::x11::image(host->display, child, w, h);
        const auto area = editor()->getLocalArea(&c, c.getLocalBounds());
        juce::Image out(juce::Image::RGB, std::max(area.getWidth(), 1),
                        std::max(area.getHeight(), 1), true);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const int px = area.getX() + x, py = area.getY() + y;
                if (px >= 0 && py >= 0 && px < w && py < h)
                    out.setPixelAt(
                        x, y,
                        juce::Colour(0xff000000u | pixels[static_cast<std::size_t>(py * w + px)]));
            }
        return out;
    }
    /// The component's area as the editor draws it now.
    juce::Image drawnNow(juce::Component& c)
    {
        return editor()->createComponentSnapshot(editor()->getLocalArea(&c, c.getLocalBounds()),
                                                 true, 1.0f);
    }
    /// The share of pixels of two pictures of one size that differ by more than 8 in a channel.
    static double differing(const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return 1.0;
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
                n += std::abs(p.getRed() - q.getRed()) > 8 ||
                     std::abs(p.getGreen() - q.getGreen()) > 8 ||
                     std::abs(p.getBlue() - q.getBlue()) > 8;
            }
        return static_cast<double>(n) / (a.getWidth() * a.getHeight());
    }
    /// The server shows the component as the editor draws it now, once the window has had
    /// the time to paint what it had to.
    bool serverShowsCurrent(std::initializer_list<juce::Component*> components)
    {
        host->pump(300);
        return std::all_of(components.begin(), components.end(),
                           [&](juce::Component* c)
                           { return differing(onServer(*c), drawnNow(*c)) <= 0.005; });
    }

    /// The sample tab as drawn now, kept under the name.
    void picture(const std::string& name)
    {
        klvn::test::writePng(drawnNow(tab()), juce::File(KLVN_EDITOR_CAPTURE_DIR)
                                                  .getChildFile("instrument")
                                                  .getChildFile("sample-tab-" + name + ".png"));
    }
    /// A click on the field through the window opens its text entry with the value selected;
    /// the text is typed key by key and Return applies it.
    void typeInto(juce::Component& field, const std::string& text)
    {
        clickThroughPeer(field, juce::ModifierKeys::leftButtonModifier);
        ASSERT_TRUE(host->pumpUntil(
            [&]
            {
                auto* focused = juce::Component::getCurrentlyFocusedComponent();
                return focused && field.isParentOf(focused);
            },
            10000))
            << "the field's text entry takes the keys";
        // The entry's text reaches it through a message: keys typed before that are lost.
        host->pump(50);
        for (const char c : text)
            peer().handleKeyPress(juce::KeyPress(c, juce::ModifierKeys(), c));
        peer().handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    }

    std::vector<EngineZone> engineZones() const
    {
        auto& engine = object().getEngine();
        std::lock_guard guard(engine.engineMutex);
        std::vector<EngineZone> out;
        for (const auto& g : engine.patch->parts[0]->groups)
            for (const auto& z : g->zones)
            {
                const auto& m = z->mapping;
                out.push_back({z->getName(), m.rootKey, m.keyboardRange.keyStart,
                               m.keyboardRange.keyEnd, m.velocityRange.velStart,
                               m.velocityRange.velEnd});
            }
        return out;
    }
    /// The zone list's row showing the named zone, once the list shows it.
    juce::Component* rowNamed(const std::string& name)
    {
        auto& list = *sidebar().zoneSidebar->listWidget;
        for (std::size_t i = 0; i < list.rows.visibleCount(); ++i)
            if (const auto& e = list.rows.visible(i); e.name == name)
            {
                list.scrollRowIntoView(e.address);
                return list.rowShowing(e.address);
            }
        return nullptr;
    }
    /// Right-clicks the zone's row through the window and chooses the item of its menu.
    bool chooseFromZoneMenu(const std::string& zoneName, const std::string& item)
    {
        auto* row = rowNamed(zoneName);
        if (!row)
            return false;
        const auto& list = *sidebar().zoneSidebar->listWidget;
        std::optional<klvn::ui::app::edit_screen::WireZoneAddress> address;
        for (std::size_t i = 0; i < list.rows.visibleCount(); ++i)
            if (list.rows.visible(i).name == zoneName)
                address = list.rows.visible(i).address;
        // The menu as the row builds it: the zone's items come first.
        juce::PopupMenu built;
        klvn::ui::app::shared::populateZoneMenu(sidebar().menuOwner(sidebar().zoneSidebar.get()),
                                                built, address, zoneName, [] {});
        clickThroughPeer(*row, juce::ModifierKeys::rightButtonModifier);
        if (!host->pumpUntil([&] { return shownMenu(*editor()) != nullptr; }, 10000))
            return false;
        return clickMenuItem(*host, *editor(), built, item) &&
               host->pumpUntil([&] { return shownMenu(*editor()) == nullptr; }, 10000);
    }
    /// The alert the editor shows, if any.
    nxa::jucegui::screens::AlertOrPrompt* shownAlert() const
    {
        nxa::jucegui::screens::AlertOrPrompt* found = nullptr;
        for (auto* child : editor()->getChildren())
            if (auto* a = dynamic_cast<nxa::jucegui::screens::AlertOrPrompt*>(child);
                a && a->isVisible())
                found = a;
        return found;
    }
    /// The editor as drawn now (its menus and alerts included), kept under the name.
    void pictureOfEditor(const std::string& name)
    {
        host->pump(100);
        klvn::test::writePng(drawnNow(*editor()), juce::File(KLVN_EDITOR_CAPTURE_DIR)
                                                      .getChildFile("instrument")
                                                      .getChildFile(name + ".png"));
    }

    struct EngineLoop
    {
        bool active{false};
        std::int64_t start{-1}, end{-1};
    };
    EngineLoop engineLoop() const
    {
        auto& engine = object().getEngine();
        std::lock_guard guard(engine.engineMutex);
        const auto& v = engine.patch->parts[0]->groups[0]->zones[0]->variantData.variants[0];
        return {v.loopActive, v.startLoop, v.endLoop};
    }
};

// The loop end dragged on the waveform, snapped to a zero crossing from the waveform's menu, the
// loop start typed into its field, the loop end shifted by a typed step and both undone with the
// undo key, all through the window's peer: after each, the engine holds the value the field
// shows, and the X server shows the sample tab as the editor draws it now.
TEST_F(InstrumentWindowTest, TheLoopFieldsFollowEveryWayTheirValuesChange)
{
    auto& t = tab();
    const auto loaded = engineLoop();
    ASSERT_TRUE(loaded.active) << "the preset's sample loops";
    const auto shown = [&](VariantDisplay::Ctrl c)
    { return t.sampleAttachments[static_cast<std::size_t>(c)]->getValueAsString(); };
    auto* endField = t.sampleEditors[VariantDisplay::END_LOOP].get();
    ASSERT_NE(endField, nullptr);
    ASSERT_TRUE(endField->isShowing());
    EXPECT_EQ(shown(VariantDisplay::END_LOOP), std::to_string(loaded.end));
    ASSERT_TRUE(serverShowsCurrent({&t}));
    picture("loop-before");
    // What the server showed of the loop end's field: each change below shows another value.
    auto lastEndPixels = onServer(*endField);
    const auto expectFollows = [&](const char* step, std::int64_t start, std::int64_t end)
    {
        SCOPED_TRACE(step);
        EXPECT_TRUE(host->pumpUntil(
            [&]
            {
                const auto l = engineLoop();
                return l.start == start && l.end == end;
            },
            30000))
            << engineLoop().start << ", " << engineLoop().end;
        // What the engine sent back meanwhile has reached the tab.
        ASSERT_TRUE(engineMessagesHandled());
        EXPECT_EQ(shown(VariantDisplay::START_LOOP), std::to_string(start));
        EXPECT_EQ(shown(VariantDisplay::END_LOOP), std::to_string(end));
        // The whole tab (the waveform's loop), and each field on its own: a field's text is too
        // small a share of the tab.
        EXPECT_TRUE(serverShowsCurrent({&t, t.sampleEditors[VariantDisplay::START_LOOP].get(),
                                        t.sampleEditors[VariantDisplay::END_LOOP].get()}))
            << "the window shows what the tab draws";
        picture(std::string("loop-") + step);
    };

    // The loop end's handle dragged to the left, in steps, through the window.
    auto* wave = t.waveform(0);
    ASSERT_NE(wave, nullptr);
    const auto& handle = wave->handles.loopEnd;
    ASSERT_GT(handle.w, 0);
    const auto from = inPeer(*wave, {handle.x + handle.w / 2, handle.y + handle.h / 2});
    clock += 5000;
    mouse(from, 0);
    mouse(from, left);
    for (int i = 1; i <= 8; ++i)
        mouse(from - juce::Point<float>(6.f * static_cast<float>(i), 0.f), left);
    mouse(from - juce::Point<float>(48.f, 0.f), 0);
    const auto dragged = t.model.points[0].endLoop;
    ASSERT_LT(dragged, loaded.end - 100);
    expectFollows("dragged", loaded.start, dragged);
    EXPECT_GT(differing(lastEndPixels, onServer(*endField)), 0.01)
        << "the field shows another value";
    lastEndPixels = onServer(*endField);

    // "Snap Loop End to Zero Crossing" from the waveform's own menu.
    clickThroughPeer(*wave, juce::ModifierKeys::rightButtonModifier,
                     wave->getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(*editor()) != nullptr; }, 10000));
    ASSERT_TRUE(clickMenuItem(*host, *editor(), t.variantTabMenu(0, true),
                              "Snap Loop End to Zero Crossing"));
    ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(*editor()) == nullptr; }, 10000));
    // The engine snaps the end and sends the variants back; the tab's model takes them when
    // that reply is handled.
    ASSERT_TRUE(host->pumpUntil([&] { return t.model.points[0].endLoop != dragged; }, 30000))
        << "the dragged end lay off a zero crossing";
    const auto snapped = t.model.points[0].endLoop;
    expectFollows("snapped", loaded.start, snapped);
    EXPECT_GT(differing(lastEndPixels, onServer(*endField)), 0.01);

    // A loop start typed into its field: the field and the waveform's loop follow.
    typeInto(*t.sampleEditors[VariantDisplay::START_LOOP], "5000");
    expectFollows("typed", 5000, snapped);

    // "+100" typed into the loop end shifts it in the engine, which sends the variants again.
    typeInto(*t.sampleEditors[VariantDisplay::END_LOOP], "+100");
    expectFollows("shifted", 5000, snapped + 100);

    // The undo key takes back the shift, then the typed start.
    t.grabKeyboardFocus();
    ASSERT_TRUE(host->pumpUntil([&] { return t.hasKeyboardFocus(true); }, 10000));
    const juce::KeyPress undoKey('Z', juce::ModifierKeys::commandModifier, 0);
    ASSERT_TRUE(peer().handleKeyPress(undoKey));
    expectFollows("undone-shift", 5000, snapped);
    ASSERT_TRUE(peer().handleKeyPress(undoKey));
    expectFollows("undone-typed", loaded.start, snapped);
}

// The host automates a macro while the plug-in renders: the play screen's knob shows the value the
// engine took, on the X server too.
TEST_F(InstrumentWindowTest, AMacroKnobFollowsTheHostsAutomation)
{
    startRendering();
    editor()->setActiveScreen(0);
    auto& play = *editor()->playScreen;
    ASSERT_TRUE(host->pumpUntil([&] { return play.isShowing(); }, 10000));
    auto& macro = *play.macroEditors[0][3];
    ASSERT_NE(macro.knob, nullptr);
    auto& knob = *macro.knob;
    ASSERT_TRUE(knob.isShowing());
    const auto before = onServer(knob);
    const auto id = klvn::clap_first::klvn_plugin::macroParamId(3);
    for (const double value : {0.8, 0.25})
    {
        SCOPED_TRACE(value);
        events.paramValue(0, id, value);
        processBlock();
        ASSERT_TRUE(engineMessagesHandled([this] { processBlock(); }));
        EXPECT_NEAR(object().getEngine().macroSnapshot(0, 3).value, value, 1e-6);
        EXPECT_NEAR(macro.valueAttachment->getValue(), value, 1e-6);
        EXPECT_TRUE(serverShowsCurrent({&knob})) << "the window shows the knob as drawn now";
        EXPECT_GT(differing(before, onServer(knob)), 0.01);
        pictureOfEditor("play-macro-automated-" + std::to_string(std::lround(value * 100)));
    }
}

// A WAV file's row dragged from the edit screen's browser onto the zone list below its rows
// makes a zone, as the same file dropped there from a file manager does: both on keys 48 to 72
// with root key 60, listed under their names.
TEST_F(InstrumentWindowTest, ABrowserRowDroppedBelowTheZoneRowsMakesAZoneAsAFileDropDoes)
{
    klvn::test::writeSineWav(folder / "from-browser.wav", 330.0, 4800);
    klvn::test::writeSineWav(folder / "from-files.wav", 440.0, 4800);
    const auto before = engineZones();
    auto& panel = *sidebar().zoneSidebar;
    const auto& list = *panel.listWidget;
    ASSERT_LT(list.getY() + static_cast<int>(list.rows.visibleCount() + 1) * list.rowHeight,
              panel.getHeight() - 20)
        << "the rows and the add row end above the drop";

    // The browser shows the folder; its row is dragged, in steps, to where the file drop goes.
    auto& files = *editor()->editScreen->browser->devicesPane->fileList;
    files.showLocation(folder);
    ASSERT_TRUE(host->pumpUntil([&] { return files.currentPath == folder; }, 10000));
    juce::Component* row = nullptr;
    ASSERT_TRUE(host->pumpUntil(
        [&]
        {
            for (auto* r : files.rowComponents)
                if (r->isShowing() && r->rowIndex >= 0 &&
                    static_cast<std::size_t>(r->rowIndex) < files.entries.size() &&
                    files.entries[static_cast<std::size_t>(r->rowIndex)]
                            .directoryEntry.path()
                            .filename() == "from-browser.wav")
                    row = r;
            return row != nullptr;
        },
        10000));
    const auto from = inPeer(*row, row->getLocalBounds().getCentre());
    const auto to = inPeer(panel, {30, panel.getHeight() - 20});
    clock += 5000;
    mouse(from, 0);
    mouse(from, left);
    for (int i = 1; i <= 10; ++i)
        mouse(from + (to - from) * (static_cast<float>(i) / 10.f), left);
    host->pump(50);
    mouse(to, 0);
    ASSERT_TRUE(host->pumpUntil([&] { return engineZones().size() == before.size() + 1; }, 30000))
        << "the browser's drop made no zone";

    // The file manager's drop of the other file on the same spot.
    dropFiles({"from-files.wav"});
    ASSERT_TRUE(host->pumpUntil([&] { return engineZones().size() == before.size() + 2; }, 30000));
    ASSERT_TRUE(engineMessagesHandled());
    const auto zones = engineZones();
    const auto browserZone = zones[zones.size() - 2], fileZone = zones.back();
    EXPECT_EQ(browserZone, (EngineZone{"from-browser.wav", 60, 48, 72, 0, 127}));
    EXPECT_EQ(fileZone, (EngineZone{"from-files.wav", 60, 48, 72, 0, 127}));
    EXPECT_TRUE(host->pumpUntil([&] { return rowNamed("from-browser.wav") != nullptr; }, 10000));
    EXPECT_TRUE(host->pumpUntil([&] { return rowNamed("from-files.wav") != nullptr; }, 10000));
    pictureOfEditor("zone-list-drops");
}

// "Exchange Sample..." from a zone row's menu: the dialog opens in the folder of the zone's sample
// (the SoundFont's), and once a file is chosen the zone list, the map and both FILE fields name
// the new sample; so do the list and the map after a step to the folder's next file and its
// undo. Asked for another zone, the dialog opens where the last file was chosen. With every zone
// deleted through the menu, the mapping tab's FILE field names no sample.
TEST_F(InstrumentWindowTest, TheNamesFollowAnExchangeAndTheDeletionOfEveryZone)
{
    klvn::test::writeSineWav(folder / "exchanged.wav", 330.0, 4800);
    std::vector<fs::path> opened;
    std::optional<fs::path> answer;
    editor()->fileChooserSeam =
        [&](const klvn::ui::app::FileChooserRequest& r, klvn::ui::app::ChosenFiles done)
    {
        opened.push_back(r.initial);
        done(answer ? std::vector<fs::path>{*answer} : std::vector<fs::path>{});
    };
    auto& pane = *editor()->editScreen->mappingPane;
    const auto lead = engineZones().front().name;
    const auto mapName = [&](std::size_t zone)
    {
        const auto& shown = pane.mappingDisplay.model.zoneSummaries;
        return zone < shown.size() ? shown[zone].name : std::string();
    };
    ASSERT_EQ(mapName(0), lead);

    answer = folder / "exchanged.wav";
    ASSERT_TRUE(chooseFromZoneMenu(lead, "Exchange Sample..."));
    // The menu's item runs once the menu has gone, from the message loop.
    ASSERT_TRUE(host->pumpUntil([&] { return opened.size() == 1u; }, 10000)) << opened.size();
    EXPECT_EQ(opened[0], generalMidiFont.parent_path()) << "the zone's sample's folder";
    ASSERT_TRUE(
        host->pumpUntil([&] { return engineZones().front().name == "exchanged.wav"; }, 30000));
    ASSERT_TRUE(engineMessagesHandled());
    EXPECT_TRUE(host->pumpUntil([&] { return rowNamed("exchanged.wav") != nullptr; }, 10000))
        << "the zone list names the new sample";
    EXPECT_EQ(rowNamed(lead), nullptr);
    EXPECT_EQ(mapName(0), "exchanged.wav");
    EXPECT_EQ(tab().fileButton->label, "exchanged.wav");
    EXPECT_EQ(pane.zoneHeader->sampleNameMenu->label, "exchanged.wav");
    pane.setSelectedTab(1);
    pictureOfEditor("exchanged-mapping");

    // The sample tab's step to the folder's next file, then the undo key: the list follows both.
    klvn::test::writeSineWav(folder / "next.wav", 440.0, 4800);
    pane.setSelectedTab(2);
    ASSERT_TRUE(host->pumpUntil([&] { return tab().nextFileButton->isShowing(); }, 10000));
    clickThroughPeer(*tab().nextFileButton, juce::ModifierKeys::leftButtonModifier);
    ASSERT_TRUE(host->pumpUntil([&] { return engineZones().front().name == "next.wav"; }, 30000));
    ASSERT_TRUE(engineMessagesHandled());
    EXPECT_TRUE(host->pumpUntil([&] { return rowNamed("next.wav") != nullptr; }, 10000));
    EXPECT_EQ(mapName(0), "next.wav");
    tab().grabKeyboardFocus();
    ASSERT_TRUE(host->pumpUntil([&] { return tab().hasKeyboardFocus(true); }, 10000));
    ASSERT_TRUE(peer().handleKeyPress(juce::KeyPress('Z', juce::ModifierKeys::commandModifier, 0)));
    ASSERT_TRUE(
        host->pumpUntil([&] { return engineZones().front().name == "exchanged.wav"; }, 30000));
    ASSERT_TRUE(engineMessagesHandled());
    EXPECT_TRUE(host->pumpUntil([&] { return rowNamed("exchanged.wav") != nullptr; }, 10000))
        << "the undone step's name is listed again";
    EXPECT_EQ(mapName(0), "exchanged.wav");

    // Another zone, which is not the lead: its sample is not at hand, the last folder is.
    const auto other = engineZones()[1].name;
    answer.reset();
    ASSERT_TRUE(chooseFromZoneMenu(other, "Exchange Sample..."));
    // The menu's item runs once the menu has gone, from the message loop.
    ASSERT_TRUE(host->pumpUntil([&] { return opened.size() == 2u; }, 10000)) << opened.size();
    EXPECT_EQ(opened[1], folder) << "the folder the last file was chosen in";
    EXPECT_EQ(engineZones()[1].name, other) << "a cancelled dialog changes nothing";

    // Every zone selected with the key, then deleted from a row's menu.
    sidebar().zoneSidebar->grabKeyboardFocus();
    ASSERT_TRUE(
        host->pumpUntil([&] { return sidebar().zoneSidebar->hasKeyboardFocus(true); }, 10000));
    ASSERT_TRUE(peer().handleKeyPress(juce::KeyPress('A', juce::ModifierKeys::commandModifier, 0)));
    ASSERT_TRUE(host->pumpUntil(
        [&] { return editor()->model.copies.selectedZones.size() == engineZones().size(); },
        30000));
    ASSERT_TRUE(engineMessagesHandled());
    ASSERT_TRUE(chooseFromZoneMenu(other, "Delete"));
    ASSERT_TRUE(host->pumpUntil([&] { return engineZones().empty(); }, 30000));
    ASSERT_TRUE(engineMessagesHandled());
    EXPECT_EQ(pane.zoneHeader->sampleNameMenu->label, "") << "no zone, no sample named";
    EXPECT_TRUE(serverShowsCurrent({pane.zoneHeader.get()}));
    pictureOfEditor("every-zone-deleted-mapping");
}

// A right-click on the "+" tab opens the "Add Variant" menu inside the window: "Paste" waits for
// a copied variant, and "Copy From" and "Sample" each show that they are still to come.
TEST_F(InstrumentWindowTest, ThePlusTabsMenuOffersPasteCopyFromAndSample)
{
    auto& t = tab();
    auto& bar = t.variantTabs->getTabbedButtonBar();
    ASSERT_EQ(bar.getNumTabs(), 2);
    ASSERT_EQ(bar.getTabButton(1)->getButtonText(), "+");
    const auto built = t.variantTabMenu(t.model.activeCount(), false);
    std::vector<std::pair<std::string, bool>> items;
    for (juce::PopupMenu::MenuItemIterator it(built); it.next();)
        items.emplace_back(it.getItem().isSeparator ? "-" : it.getItem().text.toStdString(),
                           it.getItem().isEnabled);
    EXPECT_EQ(items, (std::vector<std::pair<std::string, bool>>{{"Add Variant", true},
                                                                {"-", true},
                                                                {"Paste", false},
                                                                {"Copy From", true},
                                                                {"Sample", true}}));
    for (const char* item : {"Copy From", "Sample"})
    {
        SCOPED_TRACE(item);
        clickThroughPeer(*bar.getTabButton(1), juce::ModifierKeys::rightButtonModifier);
        ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(*editor()) != nullptr; }, 10000))
            << "the menu opens inside the editor's window";
        pictureOfEditor("plus-tab-menu");
        ASSERT_TRUE(clickMenuItem(*host, *editor(), built, item));
        ASSERT_TRUE(host->pumpUntil([&] { return shownAlert() != nullptr; }, 10000));
        EXPECT_EQ(shownAlert()->titleLabel->text, "Coming Soon");
        EXPECT_EQ(shownAlert()->messageLabel->text,
                  std::string(item) + " is not yet implemented. We will either implement or "
                                      "remove this feature during the beta period.");
        pictureOfEditor(std::string("plus-tab-") + (item[0] == 'C' ? "copy-from" : "sample"));
        ASSERT_TRUE(dismissAlerts());
    }
    EXPECT_EQ(t.model.activeCount(), 1) << "nothing was added";
}

// The editor's window panel: a keyboard focus container titled "Application Window" (what a
// screen reader names the window), in which Tab from the window moves the focus on. A screen
// number outside 0..2 is stored as the active screen and leaves the shown screen as it is, with
// an empty "main_screen" for the engine; every later screen number shows its screen.
TEST_F(InstrumentWindowTest, TheWindowPanelsFocusAndTitleAndAScreenNumberOutsideTheThree)
{
    auto& e = *editor();
    EXPECT_TRUE(e.isKeyboardFocusContainer());
    EXPECT_EQ(e.getTitle(), "Application Window");
    auto* handler = e.getAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getTitle(), "Application Window");

    sidebar().zoneSidebar->grabKeyboardFocus();
    ASSERT_TRUE(
        host->pumpUntil([&] { return sidebar().zoneSidebar->hasKeyboardFocus(true); }, 10000));
    auto* before = juce::Component::getCurrentlyFocusedComponent();
    ASSERT_TRUE(peer().handleKeyPress(juce::KeyPress(juce::KeyPress::tabKey)));
    auto* after = juce::Component::getCurrentlyFocusedComponent();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before) << "Tab moves the focus";
    EXPECT_TRUE(e.isParentOf(after)) << "and keeps it inside the editor";

    ASSERT_TRUE(e.editScreen->isShowing());
    e.setActiveScreen(7);
    EXPECT_EQ(e.model.activeScreen, 7);
    EXPECT_TRUE(e.editScreen->isVisible());
    EXPECT_FALSE(e.mixerScreen->isVisible());
    EXPECT_FALSE(e.playScreen->isVisible());
    EXPECT_EQ(e.model.copies.tabSelection.at("main_screen"), "");
    EXPECT_TRUE(serverShowsCurrent({e.header.get()}));
    pictureOfEditor("screen-seven");
    e.setActiveScreen(2);
    EXPECT_EQ(e.model.activeScreen, 2);
    EXPECT_TRUE(e.mixerScreen->isShowing());
    EXPECT_FALSE(e.editScreen->isVisible());
    EXPECT_EQ(e.model.copies.tabSelection.at("main_screen"), "mixer");
}
} // namespace instrument_window
