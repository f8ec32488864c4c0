// The mapping tab in the editor's window over the running engine: samples dragged over the zone
// map are previewed where they will land and land there, and the lead zone's edge, body and root
// key dragged through the window's peer change the engine's mapping as the map showed it; a
// browser row dragged with the mouse onto the map loads where it was let go; the map takes the
// selection keys once clicked and shows the sample tab on a double click of the lead zone, and the
// wheel zooms the map and the strip together; a note played on the strip lights its key and
// marks its zone while the engine sounds it.
#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "browser-ui/BrowserPane.h"
#include "edit-screen/EditScreen.h"
#include "edit-screen-ui/EditScreenTabContainer.h"
#include "editor-impl/KLVNEditor.h"
#include "mapping-pane/MappingDisplay.h"
#include "nxa/jucegui/components/WheelSteps.h"
#include "engine/Engine.h"
#include "edit_screen_window_fixture.h"
#include "reference_images.h"
#include "../support/sine_wav.h"

namespace
{
using klvn::ui::app::edit_screen::MappingDisplay;
using Source = juce::MouseInputSource::InputSourceType;
using klvn::ui::theme::ColorMap;

/// Key start, key end and root key of one zone.
using Mapping = std::array<int, 3>;

MappingDisplay* findMappingDisplay(juce::Component& c)
{
    if (auto* m = dynamic_cast<MappingDisplay*>(&c))
        return m;
    for (auto* child : c.getChildren())
        if (auto* m = findMappingDisplay(*child))
            return m;
    return nullptr;
}

class MappingWindowTest : public EditScreenWindowTest
{
  protected:
    MappingWindowTest() : EditScreenWindowTest("kelvane-mapping-window") {}

    void SetUp() override
    {
        EditScreenWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const auto* name : {"low.wav", "high.wav"})
            klvn::test::writeSineWav(folder / name, 440.0, 4800);
        ASSERT_TRUE(host->pumpUntil(
            [&]
            {
                display = findMappingDisplay(*editor()->editScreen);
                return display && display->isShowing() && display->layoutDisplay->getWidth() > 200;
            },
            10000));
    }

    /// A point of the component, at fractions of a pixel, in the peer's coordinates.
    juce::Point<float> inPeer(juce::Component& c, juce::Point<float> local) const
    {
        return peer().globalToLocal(c.localPointToGlobal(local));
    }
    /// The point of the zone map at a key and a height (0 top, 1 bottom), in the peer.
    juce::Point<float> onMap(double key, double height) const
    {
        auto& map = *display->layoutDisplay;
        const auto x = map.gestures.geometry.keyToX(key);
        return inPeer(map, {static_cast<float>(x), static_cast<float>(height * map.getHeight())});
    }

    /// The mappings of part 0's first group, as the engine holds them.
    std::vector<Mapping> engineMappings() const
    {
        auto& engine = object().getEngine();
        std::lock_guard guard(engine.engineMutex);
        std::vector<Mapping> out;
        const auto& groups = engine.patch->parts[0]->groups;
        if (!groups.empty())
            for (const auto& z : groups[0]->zones)
                out.push_back({z->mapping.keyboardRange.keyStart, z->mapping.keyboardRange.keyEnd,
                               z->mapping.rootKey});
        return out;
    }
    ::testing::AssertionResult engineHolds(const std::vector<Mapping>& m)
    {
        if (host->pumpUntil([&] { return engineMappings() == m; }, 20000))
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "the engine holds";
        for (const auto& z : engineMappings())
            failure << " {" << z[0] << ", " << z[1] << ", " << z[2] << "}";
        return failure;
    }

    /// A press, eight drag steps and a release, as a user's mouse makes them.
    void drag(juce::Point<float> from, juce::Point<float> to)
    {
        constexpr int left = juce::ModifierKeys::leftButtonModifier;
        clock += 5000;
        mouse(from, 0);
        mouse(from, left);
        for (int i = 1; i <= 8; ++i)
            mouse(from + (to - from) * (static_cast<float>(i) / 8.f), left);
        mouse(to, 0);
    }
    /// A click on the zone: it alone is selected and leads, once the engine says so. A selection
    /// report of an earlier edit arriving after the click can take the lead back, so the click is
    /// made again (at most three times) until the zone keeps it.
    ::testing::AssertionResult selectOnly(int zone, double key)
    {
        const auto& copies = editor()->model.copies;
        const auto leads = [&]
        {
            const auto& lead = display->layoutDisplay->gestures.leadSummary;
            return lead && lead->address.zone == zone && copies.selectedZones.size() <= 1;
        };
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const auto at = onMap(key, 0.5);
            clock += 5000;
            mouse(at, 0);
            mouse(at, juce::ModifierKeys::leftButtonModifier);
            mouse(at, 0);
            if (host->pumpUntil(leads, 10000) && engineMessagesHandled() && leads())
                return ::testing::AssertionSuccess();
        }
        // What the clicks met, to tell a covered map from a click the map did not take.
        const auto at = onMap(key, 0.5);
        auto* under = peer().getComponent().getComponentAt(at.toInt());
        const auto& lead = display->layoutDisplay->gestures.leadSummary;
        int engineLead = -2;
        {
            auto& engine = object().getEngine();
            std::lock_guard guard(engine.engineMutex);
            engineLead = engine.selectionManager->leadZone[0].zone;
        }
        return ::testing::AssertionFailure()
               << "the engine's lead zone " << engineLead << ", the map's lead zone "
               << (lead ? lead->address.zone : -1) << ", " << copies.selectedZones.size()
               << " selected, " << editor()->modalOverlayCount()
               << " overlays, the click landed on " << (under ? typeid(*under).name() : "nothing")
               << " " << (under ? under->getName() : juce::String());
    }

    /// The mapping display as painted now.
    juce::Image picture() const
    {
        return display->createComponentSnapshot(display->getLocalBounds(), true, 1.0f);
    }
    juce::Colour theme(std::uint32_t id) const
    {
        const auto c = editor()->themeApplier->colorMap().get(id);
        return juce::Colour(c.r, c.g, c.b, c.a);
    }
    /// A key of the strip near its bottom, below the octave labels, in the display's pixels.
    juce::Point<int> onKey(int key) const
    {
        auto& strip = *display->layoutKeyboard;
        return display->getLocalPoint(
            &strip, juce::Point<int>(static_cast<int>((key + 0.5) * strip.getWidth() / 128),
                                     strip.getHeight() - 2));
    }

    MappingDisplay* display{nullptr};
};

::testing::AssertionResult near(juce::Colour got, juce::Colour want, int tolerance = 6)
{
    const int d = std::max({std::abs(got.getRed() - want.getRed()),
                            std::abs(got.getGreen() - want.getGreen()),
                            std::abs(got.getBlue() - want.getBlue())});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << got.toDisplayString(false) << ", want " << want.toDisplayString(false);
}

TEST_F(MappingWindowTest, DroppedSamplesLandWhereThePointerPutThemAndZoneDragsReachTheEngine)
{
    // Two samples dropped at key 40, a third of the map's height above its bottom: spans of
    // about twelve keys side by side, the first rooted at the key under the pointer, as the map
    // previews them while the drag is over it.
    juce::StringArray files;
    for (const auto* n : {"low.wav", "high.wav"})
        files.add((folder / n).string());
    const auto at = onMap(40.5, 2.0 / 3.0).toInt();
    const juce::ComponentPeer::DragInfo drop{files, {}, at};
    const auto before = picture();
    ASSERT_TRUE(peer().handleDragMove(drop));
    auto& map = *display->layoutDisplay;
    const auto local = map.getLocalPoint(nullptr, peer().localToGlobal(at.toFloat()));
    const auto spans = map.gestures.dropSpansAt({local.x, local.y}, 2, {});
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].keyStart, 40);
    EXPECT_NEAR(spans[0].keyEnd - spans[0].keyStart, 11, 1);
    // The preview: each span tinted with accent_1a at 0.4 on the map, its root key on the strip.
    const auto preview = map.gestures.dropPreview({});
    ASSERT_EQ(preview.spans, spans);
    const auto during = picture();
    EXPECT_TRUE(klvn::test::writePng(
        during, juce::File(KLVN_EDITOR_CAPTURE_DIR).getChildFile("mapping-drop-preview.png")));
    const auto tint = theme(ColorMap::accent_1a).withMultipliedAlpha(0.4f);
    for (std::size_t i = 0; i < spans.size(); ++i)
    {
        const auto& a = preview.areas[i];
        const auto p = display->getLocalPoint(
            &map, juce::Point<int>(static_cast<int>(a.x + a.w / 2 + 1), static_cast<int>(a.y + 7)));
        EXPECT_TRUE(
            near(during.getPixelAt(p.x, p.y), before.getPixelAt(p.x, p.y).overlaidWith(tint)))
            << "span " << i;
        const auto root = onKey(spans[i].rootKey);
        EXPECT_TRUE(
            near(during.getPixelAt(root.x, root.y),
                 before.getPixelAt(root.x, root.y).overlaidWith(theme(ColorMap::accent_1a))))
            << "root of span " << i;
    }
    ASSERT_TRUE(peer().handleDragDrop(drop));
    EXPECT_TRUE(host->pumpUntil([&] { return map.gestures.dropPreview({}).areas.empty(); }, 10000))
        << "the preview goes with the drop";
    const int end0 = spans[0].keyEnd, start1 = spans[1].keyStart, end1 = spans[1].keyEnd;
    ASSERT_TRUE(engineHolds({{40, end0, 40}, {start1, end1, start1}}));
    ASSERT_TRUE(host->pumpUntil([&] { return display->model.zoneSummaries.size() == 2; }, 20000));

    // The last dropped zone leads. The engine's selection sets, which name it, reach the editor
    // after the part's new zone summaries, and the map shows only the zones of a group that
    // leads or is selected: a click in between would meet an empty map and clear the selection.
    ASSERT_TRUE(host->pumpUntil(
        [&]
        {
            const auto& lead = editor()->model.copies.leadZoneAddress;
            return lead && lead->part == 0 && lead->group == 0 && lead->zone == 1;
        },
        20000))
        << "the last dropped zone leads";

    // The first zone's right edge two keys to the right.
    ASSERT_TRUE(selectOnly(0, 45.5));
    ASSERT_TRUE(engineMessagesHandled());
    const auto& handles = display->layoutDisplay->gestures.keyEdgeHandles;
    ASSERT_EQ(handles.size(), 2u);
    const auto edge = juce::Point<float>(static_cast<float>(handles[1].x + handles[1].w / 2),
                                         static_cast<float>(handles[1].y + handles[1].h / 2));
    const auto& geometry = display->layoutDisplay->gestures.geometry;
    const auto keyWidth = static_cast<float>(geometry.keyToX(1) - geometry.keyToX(0));
    const auto edgeInPeer = inPeer(*display->layoutDisplay, edge);
    drag(edgeInPeer, edgeInPeer + juce::Point<float>(2.5f * keyWidth, 0));
    ASSERT_TRUE(engineHolds({{40, end0 + 2, 40}, {start1, end1, start1}}));

    // The second zone dragged about five keys down takes its root key with it, and the map
    // shows where the engine put it.
    const double middle1 = (end1 + 1 + std::max(start1, end0 + 3)) / 2.0;
    ASSERT_TRUE(selectOnly(1, middle1));
    ASSERT_TRUE(engineMessagesHandled());
    const auto body = onMap(middle1, 0.5);
    drag(body, body - juce::Point<float>(5.5f * keyWidth, 0));
    ASSERT_TRUE(host->pumpUntil(
        [&]
        {
            const auto m = engineMappings();
            return m.size() == 2 && m[1][0] < start1 - 3;
        },
        20000));
    ASSERT_TRUE(engineMessagesHandled());
    const auto moved = engineMappings().at(1);
    const int shift = moved[0] - start1;
    EXPECT_GE(shift, -6);
    EXPECT_EQ(moved, (Mapping{start1 + shift, end1 + shift, start1 + shift}));
    const auto& shown = display->model.zoneSummaries.at(1).keyboardRange;
    EXPECT_EQ((std::array<int, 2>{shown.keyStart, shown.keyEnd}),
              (std::array<int, 2>{moved[0], moved[1]}));

    // The lead's root key dragged along the keyboard strip by two keys.
    ASSERT_TRUE(engineMessagesHandled());
    auto& strip = *display->layoutKeyboard;
    const auto keyCentre = [&](int key) {
        return inPeer(strip, {(key + 0.5f) * strip.getWidth() / 128.f, strip.getHeight() * 0.5f});
    };
    drag(keyCentre(moved[2]), keyCentre(moved[2] + 2));
    EXPECT_TRUE(engineHolds({{40, end0 + 2, 40}, {moved[0], moved[1], moved[2] + 2}}));
}

TEST_F(MappingWindowTest, ABrowserRowDraggedOntoTheMapLandsWhereItWasDropped)
{
    // A generated WAV listed in the edit screen's browser, its row dragged with the mouse onto
    // key 40 of the map, a third of the map's height above its bottom.
    const auto browsed = folder / "browsed";
    std::filesystem::create_directories(browsed);
    klvn::test::writeSineWav(browsed / "row.wav", 330.0, 4800);
    auto& list = *editor()->editScreen->browser->devicesPane->fileList;
    list.showLocation(browsed);
    juce::Component* row = nullptr;
    ASSERT_TRUE(host->pumpUntil(
        [&]
        {
            for (auto* r : list.rowComponents)
                if (list.entries.size() == 1 && r->rowIndex == 0 && r->isShowing())
                    row = r;
            return row != nullptr;
        },
        10000));
    const auto to = onMap(40.5, 2.0 / 3.0);
    auto& map = *display->layoutDisplay;
    const auto local = map.getLocalPoint(nullptr, peer().localToGlobal(to));
    const auto spans = map.gestures.dropSpansAt({local.x, local.y}, 1, {});
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].keyStart, 40);
    drag(inPeer(*row, row->getLocalBounds().getCentre().toFloat()), to);

    // The engine holds the zone where the pointer let it go, and it leads.
    ASSERT_TRUE(engineHolds({{spans[0].keyStart, spans[0].keyEnd, spans[0].rootKey}}));
    EXPECT_TRUE(host->pumpUntil(
        [&]
        {
            const auto& lead = editor()->model.copies.leadZoneAddress;
            return lead && lead->part == 0 && lead->group == 0 && lead->zone == 0;
        },
        20000));
}

TEST_F(MappingWindowTest, TheMapTakesTheSelectionKeysADoubleClickShowsTheSampleTabAndTheWheelZooms)
{
    juce::StringArray files;
    for (const auto* n : {"low.wav", "high.wav"})
        files.add((folder / n).string());
    const juce::ComponentPeer::DragInfo drop{files, {}, onMap(40.5, 2.0 / 3.0).toInt()};
    ASSERT_TRUE(peer().handleDragMove(drop));
    ASSERT_TRUE(peer().handleDragDrop(drop));
    ASSERT_TRUE(host->pumpUntil([&] { return engineMappings().size() == 2; }, 20000));
    ASSERT_TRUE(host->pumpUntil([&] { return display->model.zoneSummaries.size() == 2; }, 20000));
    ASSERT_TRUE(host->pumpUntil(
        [&]
        {
            const auto& lead = editor()->model.copies.leadZoneAddress;
            return lead && lead->zone == 1;
        },
        20000));

    // A double click on the lead zone shows the sample tab.
    ASSERT_TRUE(selectOnly(0, 42.5));
    ASSERT_TRUE(engineMessagesHandled());
    auto& pane = *editor()->editScreen->mappingPane;
    const auto at = onMap(42.5, 0.5);
    clock += 5000;
    mouse(at, juce::ModifierKeys::leftButtonModifier);
    mouse(at, 0);
    mouse(at, juce::ModifierKeys::leftButtonModifier);
    mouse(at, 0);
    ASSERT_TRUE(host->pumpUntil([&] { return pane.sampleDisplay.isShowing(); }, 10000));
    EXPECT_EQ(pane.shownTab(), klvn::ui::app::edit_screen::MacroMappingVariantPane::sampleTab);

    // Back on the mapping tab, a click on the map gives it the keys: Ctrl+A selects both zones,
    // Delete removes them from the engine.
    pane.setSelectedTab(klvn::ui::app::edit_screen::MacroMappingVariantPane::mappingTab);
    ASSERT_TRUE(host->pumpUntil([&] { return display->isShowing(); }, 10000));
    ASSERT_TRUE(selectOnly(0, 42.5));
    ASSERT_TRUE(engineMessagesHandled());
    ASSERT_TRUE(display->hasKeyboardFocus(true)) << "the click gave the map the keys";
    peer().handleKeyPress(juce::KeyPress('A', juce::ModifierKeys::ctrlModifier, 0));
    ASSERT_TRUE(
        host->pumpUntil([&] { return editor()->model.copies.selectedZones.size() == 2; }, 20000))
        << "select all";
    ASSERT_TRUE(engineMessagesHandled());
    peer().handleKeyPress(juce::KeyPress(juce::KeyPress::deleteKey));
    EXPECT_TRUE(engineHolds({})) << "delete";

    // Ten wheel notches with Shift and Alt over the strip's key 96 zoom the map and the strip
    // twice about it: the key stays under the pointer.
    auto& strip = *display->layoutKeyboard;
    const auto key96 = inPeer(strip, {(96 + 0.5f) * strip.getWidth() / 128.f, 9.f});
    mouse(key96, 0);
    juce::MouseWheelDetails w{};
    w.deltaY = static_cast<float>(10 * nxa::jucegui::components::wheelDeltaPerNotch *
                                  (nxa::jucegui::components::invertScrollWheel ? -1 : 1));
    juce::ModifierKeys::currentModifiers =
        juce::ModifierKeys(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier);
    peer().handleMouseWheel(Source::mouse, key96, clock += 10, w);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    const auto& geometry = display->layoutDisplay->gestures.geometry;
    EXPECT_NEAR(geometry.hZoom, 2.0, 1e-4);
    EXPECT_EQ(strip.logic.hZoom, geometry.hZoom);
    EXPECT_EQ(strip.logic.hOffset, geometry.hOffset);
    const auto under = strip.getLocalPoint(nullptr, peer().localToGlobal(key96));
    EXPECT_NEAR(strip.logic.keyAt(under.x, strip.getWidth()), 96, 1);
}

TEST_F(MappingWindowTest, ANoteHeldOnTheStripLightsItsKeyAndMarksItsZoneWhileItSounds)
{
    // A four-second sample over the whole keyboard: dropped at the very top of the map.
    klvn::test::writeSineWav(folder / "long.wav", 220.0, 4 * 48000);
    juce::StringArray files{juce::String((folder / "long.wav").string())};
    const juce::ComponentPeer::DragInfo drop{files, {}, onMap(64.5, 0.0).toInt()};
    ASSERT_TRUE(peer().handleDragMove(drop));
    ASSERT_TRUE(peer().handleDragDrop(drop));
    ASSERT_TRUE(engineHolds({{0, 127, 63}}));
    ASSERT_TRUE(host->pumpUntil([&] { return display->model.zoneSummaries.size() == 1; }, 20000));
    startRendering();
    ASSERT_TRUE(engineMessagesHandled([this] { processBlock(); }));

    auto& strip = *display->layoutKeyboard;
    const auto key = inPeer(strip, {(64 + 0.5f) * strip.getWidth() / 128.f, 4.f});
    // The press is held through the window's peer while the X server's own button stays up. Each
    // pointer event the server sends (a crossing, a motion) carries the modifiers the window
    // system last noted: had it come between press and release it would have let the key go. So
    // the server's pointer is put on the key first, and the button is noted as held, as the
    // window system's handler would, for as long as the press lasts.
    ASSERT_TRUE(moveServerPointer(*host, peer(), key))
        << "the server's pointer never reached the key";
    clock += 5000;
    juce::ModifierKeys::currentModifiers =
        juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    mouse(key, juce::ModifierKeys::leftButtonModifier);
    const auto red = juce::Colour(0xffff0000);
    const auto& lead = display->model.zoneSummaries.at(0);
    const auto zone = display->layoutDisplay->gestures.geometry.rectangleForZone(lead);
    const auto mark = display->getLocalPoint(
        display->layoutDisplay,
        juce::Point<int>(static_cast<int>(zone.x) + 6, static_cast<int>(zone.y + zone.h) - 6));
    // Blocks are rendered only until the engine's voice display shows the voice as the test
    // wants it, so the sample never runs out however long the editor takes to look.
    const auto engineShows = [this](bool held)
    {
        for (const auto& v : object().getEngine().sharedUIMemoryState.voiceDisplay)
            if (v.active.load() && v.key.load() == 64 && v.gated.load() == held)
                return true;
        return false;
    };
    ASSERT_TRUE(host->pumpUntil(
        [&]
        {
            if (!engineShows(true))
                processBlock();
            const auto image = picture();
            return strip.logic.voiceStates[64] == 1 &&
                   near(image.getPixelAt(onKey(64).x, onKey(64).y), red) &&
                   near(image.getPixelAt(mark.x, mark.y), juce::Colour(0xffffa500));
        },
        20000))
        << "the held key lights red and its zone shows a voice mark";
    EXPECT_TRUE(klvn::test::writePng(
        picture(), juce::File(KLVN_EDITOR_CAPTURE_DIR).getChildFile("mapping-sounding-note.png")));

    // Let go: the key is no longer held, whether its voice still rings out or has ended.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    mouse(key, 0);
    EXPECT_TRUE(host->pumpUntil(
        [&]
        {
            if (engineShows(true))
                processBlock();
            const auto image = picture();
            return strip.logic.voiceStates[64] != 1 &&
                   !near(image.getPixelAt(onKey(64).x, onKey(64).y), red);
        },
        20000));
}
} // namespace
