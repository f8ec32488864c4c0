// The sample tab in the editor's window over the running engine, reading the engine's loaded
// samples: the file button, the file information strip and the sample points' limits of a
// dropped WAV, the folder steps that load the next file of its folder, a second variant dropped
// on the "+" tab, fifteen more files dropped there filling all sixteen, the waveform zoomed in and
// out with the wheel, the tab's pictures with one, two and sixteen variants and zoomed in, and the
// start and loop end markers dragged through the window's peer until the engine holds them, and a
// field dragged while the engine sends the variants again.
#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "edit-screen/EditScreen.h"
#include "edit-screen/EditScreenPanes.h"
#include "editor-impl/KLVNEditor.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "mapping-pane/SampleWaveform.h"
#include "mapping-pane/VariantDisplay.h"
#include "engine/Engine.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/TabbedComponent.h"
#include "nxa/jucegui/components/WheelSteps.h"
#include "nxa/jucegui/components/ZoomContainer.h"
#include "edit_screen_window_fixture.h"
#include "reference_images.h"
#include "sample/SampleManager.h"
#include "../support/sine_wav.h"

namespace
{
using klvn::ui::app::edit_screen::VariantDisplay;

/// Two drawn pixels are apart by more than `by` in a colour channel.
bool differs(juce::Colour a, juce::Colour b, int by)
{
    return std::abs(a.getRed() - b.getRed()) > by || std::abs(a.getGreen() - b.getGreen()) > by ||
           std::abs(a.getBlue() - b.getBlue()) > by;
}

class SampleTabWindowTest : public EditScreenWindowTest
{
  protected:
    SampleTabWindowTest() : EditScreenWindowTest("kelvane-sample-tab-window") {}
    void SetUp() override
    {
        EditScreenWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A.wav: 16-bit mono with three cue markers; b.wav: float stereo at 44.1 kHz.
        klvn::test::writeWav(folder / "A.wav",
                             {1, false, 48000, 4800, 220.0, 0.5, {1200, 2400, 3600}});
        klvn::test::writeWav(folder / "b.wav", {2, true, 44100, 8820, 110.0, 0.5, {}});
        std::ofstream(folder / "notes.txt") << "not a sample";

        // A.wav dropped on the zone list becomes the lead zone; the sample tab shows it.
        sidebar().setSelectedTab(2);
        dropFiles({"A.wav"});
        editor()->editScreen->mappingPane->setSelectedTab(2);
        ASSERT_TRUE(host->pumpUntil([&] { return tab().fileButton->label == "A.wav"; }, 30000));
        ASSERT_TRUE(engineMessagesHandled());
    }

    VariantDisplay& tab() const { return editor()->editScreen->mappingPane->sampleDisplay; }
    /// The whole tab as drawn now, compared with its stored reference.
    void picture(const char* name)
    {
        const juce::File captures = juce::File(KLVN_EDITOR_CAPTURE_DIR).getChildFile("sample-tab");
        host->pump(100);
        auto& t = tab();
        const auto image = t.createComponentSnapshot(t.getLocalBounds(), true, 1.f);
        EXPECT_TRUE(klvn::test::matchesReference(image, name, captures)) << name;
    }
    /// Drops files of the folder on the tab bar's button `index` through the window's peer.
    void dropOnTab(int index, const std::vector<std::string>& names)
    {
        auto* button = tab().variantTabs->getTabbedButtonBar().getTabButton(index);
        ASSERT_NE(button, nullptr);
        juce::StringArray files;
        for (const auto& n : names)
            files.add((folder / n).string());
        const juce::ComponentPeer::DragInfo drop{
            files, {}, inPeer(*button, button->getLocalBounds().getCentre()).toInt()};
        ASSERT_TRUE(peer().handleDragMove(drop));
        ASSERT_TRUE(peer().handleDragDrop(drop));
    }
    void click(juce::Component& c)
    {
        const auto at = inPeer(c, c.getLocalBounds().getCentre());
        clock += 5000;
        mouse(at, 0);
        mouse(at, juce::ModifierKeys::leftButtonModifier);
        mouse(at, 0);
    }

    /// Variant `v` of part 0's first zone as the engine holds it, and its sample's file name.
    struct EngineVariant
    {
        bool active{false};
        std::int64_t startSample{-1};
        bool loopActive{false};
        std::int64_t endLoop{-1};
        std::string file;
    };
    EngineVariant engineVariant(std::size_t v) const
    {
        auto& engine = object().getEngine();
        std::lock_guard guard(engine.engineMutex);
        const auto& groups = engine.patch->parts[0]->groups;
        if (groups.empty() || groups[0]->zones.empty())
            return {};
        const auto& variant = groups[0]->zones[0]->variantData.variants[v];
        EngineVariant out{
            variant.active, variant.startSample, variant.loopActive, variant.endLoop, {}};
        if (const auto s = engine.sampleManager->getSample(variant.sampleID))
            out.file = s->path.filename().string();
        return out;
    }
};

TEST_F(SampleTabWindowTest, TheButtonStripAndLimitsShowTheLoadedSampleAndTheArrowsStepItsFolder)
{
    auto& t = tab();
    // Facts of the engine's loaded sample, read through its sample manager.
    EXPECT_EQ(t.fileInfos->facts.sampleRate, 48000.0);
    EXPECT_EQ(t.fileInfos->facts.format, "I16");
    EXPECT_EQ(t.fileInfos->facts.frameCount, 4800u);
    EXPECT_EQ(t.fileInfos->facts.channels, 1);
    EXPECT_FALSE(t.fileInfos->isVisible());
    t.fileInfoAttachment->setValueFromGUI(1); // the info switch
    EXPECT_TRUE(t.fileInfos->isShowing());
    // The waveform takes the file's markers as snap points.
    auto* wave = t.waveform(0);
    ASSERT_NE(wave, nullptr);
    ASSERT_EQ(wave->drags.snapPoints.size(), 3u);
    EXPECT_EQ(wave->drags.snapPoints[1].second, 2400);

    // A typed end past the sample is held to its 4,800 frames, and the engine takes that.
    auto& end = *t.sampleAttachments[VariantDisplay::END_SAMPLE];
    EXPECT_EQ(end.sampleLength, 4800);
    end.setValueAsString("1e20");
    EXPECT_EQ(t.model.points[0].endSample, 4800);

    // Down steps to the folder's next loadable file (notes.txt is passed over), up back again.
    click(*t.nextFileButton);
    ASSERT_TRUE(host->pumpUntil([&] { return t.fileButton->label == "b.wav"; }, 30000));
    EXPECT_EQ(engineVariant(0).file, "b.wav");
    EXPECT_EQ(t.fileInfos->facts,
              (klvn::ui::app::edit_screen::FileFacts{44100.0, "F32", 8820u, 2}));
    EXPECT_EQ(t.sampleAttachments[VariantDisplay::END_SAMPLE]->sampleLength, 8820);
    click(*t.prevFileButton);
    ASSERT_TRUE(host->pumpUntil([&] { return t.fileButton->label == "A.wav"; }, 30000));
    EXPECT_EQ(engineVariant(0).file, "A.wav");

    // The copy key, with the tab focused, copies the shown variant to the engine's clipboard.
    t.grabKeyboardFocus();
    ASSERT_TRUE(host->pumpUntil([&] { return t.hasKeyboardFocus(true); }, 10000));
    EXPECT_TRUE(peer().handleKeyPress(juce::KeyPress('C', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE(host->pumpUntil([&] { return editor()->model.copies.clipboardType == 3; }, 30000));
}

TEST_F(SampleTabWindowTest, VariantsDroppedOnThePlusTabUpToSixteenAndThePicturesOfOneTwoAndAll)
{
    auto& t = tab();
    picture("sample-tab-one-variant-wireframe-dark");

    // A file dropped on the "+" tab fills the first free slot.
    auto& bar = t.variantTabs->getTabbedButtonBar();
    ASSERT_EQ(bar.getNumTabs(), 2);
    dropOnTab(1, {"b.wav"});
    ASSERT_TRUE(host->pumpUntil([&] { return t.variantTabs->getNumTabs() == 3; }, 30000));
    EXPECT_EQ(engineVariant(1).file, "b.wav");
    picture("sample-tab-two-variants-wireframe-dark");

    // Fifteen more on "+": fourteen fill slots 2 to 15 and the last finds no slot. Each file is
    // its own sine, from 110 Hz up, so the sixteenth variant's waveform is its own.
    std::vector<std::string> names;
    for (int i = 3; i <= 17; ++i)
    {
        names.push_back("v" + std::to_string(i) + ".wav");
        klvn::test::writeWav(folder / names.back(),
                             {1, false, 48000, 4800, 55.0 * i, 0.9 - 0.04 * i, {}});
    }
    dropOnTab(2, names);
    ASSERT_TRUE(host->pumpUntil([&] { return t.variantTabs->getNumTabs() == 16; }, 30000));
    juce::StringArray all;
    for (int i = 1; i <= 16; ++i)
        all.add(juce::String(i));
    EXPECT_EQ(t.variantTabs->getTabNames(), all) << "sixteen tabs and no \"+\"";
    for (std::size_t v = 2; v < 16; ++v)
        EXPECT_EQ(engineVariant(v).file, "v" + std::to_string(v + 1) + ".wav") << v;
    // The tab buttons end left of the header's controls, which all show.
    auto* last = bar.getTabButton(15);
    ASSERT_NE(last, nullptr);
    EXPECT_LT(t.getLocalArea(last, last->getLocalBounds()).getRight(), t.variantsLabel->getX());
    EXPECT_TRUE(t.variantPlayModeButton->isVisible());
    EXPECT_TRUE(t.editAllToggle->isVisible());

    // The last tab clicked through the window shows the sixteenth variant.
    click(*last);
    ASSERT_TRUE(host->pumpUntil([&] { return t.shownVariant == 15; }, 10000));
    ASSERT_TRUE(host->pumpUntil([&] { return t.fileButton->label == "v16.wav"; }, 10000));
    // Its page draws its own sine, at 0.26 of full scale: from h (1 - 0.26) / 2 to
    // h (1 + 0.26) / 2 (the waveform shown before on that page was another's, or none).
    host->pump(100);
    auto* wave = t.waveform(15);
    ASSERT_NE(wave, nullptr);
    const auto image = wave->createComponentSnapshot(wave->getLocalBounds(), true, 1.f);
    const auto ground = image.getPixelAt(20, 4);
    int top = image.getHeight(), bottom = -1;
    for (int y = 4; y < image.getHeight() - 14; ++y)
        for (int x = 20; x < image.getWidth() - 20; ++x)
            if (differs(image.getPixelAt(x, y), ground, 60))
            {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    const double h = wave->getHeight();
    EXPECT_NEAR(top, h * (1 - 0.26) / 2, 3);
    EXPECT_NEAR(bottom, h * (1 + 0.26) / 2, 3);
    picture("sample-tab-sixteen-variants-wireframe-dark");
}

// The wheel over the waveform with Shift and Alt zooms it about the pointer: one event of ten
// notches doubles it, so the file's markers move twice as far from the one under the pointer,
// as their drawn lines show; ten notches back show the whole sample again.
TEST_F(SampleTabWindowTest, TheWheelZoomsTheWaveformAboutThePointerAndBackOut)
{
    auto& t = tab();
    auto* wave = t.waveform(0);
    ASSERT_NE(wave, nullptr);
    ASSERT_TRUE(host->pumpUntil([&] { return wave->isShowing(); }, 10000));
    ASSERT_EQ(wave->drags.snapPoints.size(), 3u);
    const int width = wave->getWidth();
    // The markers' pixels clear of the view's edges, where the sample's start and end lines are.
    const auto inside = [&](std::vector<int> px)
    {
        std::erase_if(px, [&](int x) { return x < 10 || x > width - 10; });
        return px;
    };
    const auto markerPixels = [&]
    {
        std::vector<int> px;
        for (const auto& [pixel, frame] : wave->drags.snapPoints)
            px.push_back(pixel);
        return px;
    };
    const auto before = markerPixels();

    // The drawn marker lines: columns that, in the band above the sine (which fills the middle
    // half), are one even colour standing off the ground three pixels to either side.
    const auto drawnMarkers = [&]
    {
        host->pump(100);
        const auto image = wave->createComponentSnapshot(wave->getLocalBounds(), true, 1.f);
        std::vector<int> columns;
        for (int x = 10; x <= width - 10; ++x)
        {
            bool line = true;
            const auto top = image.getPixelAt(x, 6);
            for (int y = 6; line && y < wave->getHeight() / 4 - 6; ++y)
                line = !differs(image.getPixelAt(x, y), top, 2) &&
                       differs(image.getPixelAt(x, y), image.getPixelAt(x - 3, y), 6) &&
                       differs(image.getPixelAt(x, y), image.getPixelAt(x + 3, y), 6);
            if (line)
                columns.push_back(x);
        }
        return columns;
    };
    EXPECT_EQ(drawnMarkers(), inside(before));

    // Over the first marker: it stays, the second moves to twice its distance, the third out of
    // view.
    const auto wheel = [&](double notches)
    {
        const auto at = inPeer(*wave, {before[0], wave->getHeight() / 2});
        mouse(at, 0);
        juce::MouseWheelDetails w{};
        w.deltaY = static_cast<float>(notches * nxa::jucegui::components::wheelDeltaPerNotch *
                                      (nxa::jucegui::components::invertScrollWheel ? -1 : 1));
        juce::ModifierKeys::currentModifiers =
            juce::ModifierKeys(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier);
        peer().handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, at, clock += 10, w);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    };
    wheel(10.0);
    EXPECT_NEAR(wave->view.hZoom, 2.0, 1e-4) << "one wheel event of ten notches: factor 2";
    auto* zoom = t.zooms[0].get();
    ASSERT_NE(zoom->hScroll, nullptr);
    EXPECT_NEAR(zoom->hScroll->getCurrentRange().getLength(), 0.5, 1e-4);
    const auto zoomed = markerPixels();
    EXPECT_NEAR(zoomed[0], before[0], 1) << "the marker under the pointer stays";
    EXPECT_NEAR(zoomed[1], before[0] + 2 * (before[1] - before[0]), 2);
    EXPECT_GT(before[0] + 2 * (before[2] - before[0]), width) << "the third is out of view";
    EXPECT_EQ(drawnMarkers(), inside(zoomed));
    picture("sample-tab-zoomed-in-wireframe-dark");

    wheel(-10.0);
    EXPECT_NEAR(wave->view.hZoom, 1.0, 1e-6);
    EXPECT_NEAR(wave->view.hStart, 0.0, 1e-6);
    EXPECT_EQ(markerPixels(), before);
    picture("sample-tab-one-variant-wireframe-dark");
}

TEST_F(SampleTabWindowTest, StartAndLoopEndMarkersDraggedThroughTheWindowReachTheEngine)
{
    auto& t = tab();
    auto* wave = t.waveform(0);
    ASSERT_NE(wave, nullptr);
    ASSERT_TRUE(host->pumpUntil([&] { return wave->isShowing(); }, 10000));
    // Presses the handle's centre and drags it a quarter of the view sideways, in steps.
    const float step = static_cast<float>(wave->getWidth()) / 32.f;
    const auto dragQuarter = [&](const auto& handle, float direction)
    {
        const auto from = inPeer(*wave, {handle.x + handle.w / 2, handle.y + handle.h / 2});
        constexpr int left = juce::ModifierKeys::leftButtonModifier;
        clock += 5000;
        mouse(from, 0);
        mouse(from, left);
        for (int i = 1; i <= 8; ++i)
            mouse(from + juce::Point<float>(direction * step * static_cast<float>(i), 0.f), left);
        mouse(from + juce::Point<float>(direction * step * 8.f, 0.f), 0);
    };
    ASSERT_GT(wave->handles.start.w, 0);
    dragQuarter(wave->handles.start, 1.f);
    const auto moved = t.model.points[0].startSample;
    EXPECT_NEAR(static_cast<double>(moved), 4800.0 / 4.0, 4800.0 / 50.0);
    EXPECT_TRUE(host->pumpUntil([&] { return engineVariant(0).startSample == moved; }, 30000))
        << engineVariant(0).startSample << " != " << moved;

    // The loop switched on with its button, then its end handle dragged to the left: the loop
    // ends a quarter of the sample earlier in the engine.
    click(*t.loopActiveToggle);
    ASSERT_TRUE(host->pumpUntil([&] { return engineVariant(0).loopActive; }, 30000));
    ASSERT_TRUE(engineMessagesHandled());
    wave = t.waveform(0);
    ASSERT_NE(wave, nullptr);
    const auto loopEndBefore = t.model.points[0].endLoop;
    ASSERT_GT(wave->handles.loopEnd.w, 0);
    dragQuarter(wave->handles.loopEnd, -1.f);
    const auto ended = t.model.points[0].endLoop;
    EXPECT_NEAR(static_cast<double>(loopEndBefore - ended), 4800.0 / 4.0, 4800.0 / 50.0);
    EXPECT_TRUE(host->pumpUntil([&] { return engineVariant(0).endLoop == ended; }, 30000))
        << engineVariant(0).endLoop << " != " << ended;
    EXPECT_EQ(engineVariant(0).startSample, moved) << "the start stays where it was dragged";
}
// The engine sends the lead zone's variants again while a sample point's field is dragged: the
// field stays and its drag goes on, its end closes the engine's edit, and the variants that came
// meanwhile are shown after it.
TEST_F(SampleTabWindowTest, VariantsArrivingDuringAFieldsDragWaitForItsEnd)
{
    auto& t = tab();
    auto* field = t.sampleEditors[VariantDisplay::START_SAMPLE].get();
    ASSERT_NE(field, nullptr);
    const juce::Component::SafePointer<juce::Component> alive(field);
    ASSERT_TRUE(host->pumpUntil([&] { return field->isShowing(); }, 10000));
    ASSERT_FALSE(t.model.points[0].loopActive);
    // The field's own mouse calls: the window's pointer, which the X server moves, stays out.
    const auto from = field->getLocalBounds().getCentre().toFloat();
    const auto press = juce::Time::getCurrentTime();
    const auto event = [&](float up, int mods)
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(),
                                from - juce::Point<float>(0.f, up), juce::ModifierKeys(mods), 0.f,
                                0.f, 0.f, 0.f, 0.f, field, field, press, from, press, 1, up > 0.f);
    };
    constexpr int left = juce::ModifierKeys::leftButtonModifier;
    field->mouseDown(event(0.f, left));
    field->mouseDrag(event(15.f, left)); // five frames up
    const auto dragged = t.model.points[0].startSample;
    ASSERT_GT(dragged, 0);

    // The engine's variant changes (its loop switched on) and it sends the whole refresh.
    auto& engine = object().getEngine();
    {
        std::lock_guard guard(engine.engineMutex);
        engine.patch->parts[0]->groups[0]->zones[0]->variantData.variants[0].loopActive = true;
    }
    engine.messageController->queueMessageFromClient(
        klvn::test::envelope(klvn::test::ClientId::RequestFullRefresh, true));
    ASSERT_TRUE(engineMessagesHandled());
    ASSERT_TRUE(alive) << "the dragged field is still there";
    EXPECT_EQ(t.sampleEditors[VariantDisplay::START_SAMPLE].get(), field);
    EXPECT_FALSE(t.model.points[0].loopActive) << "the new variants wait";

    field->mouseDrag(event(30.f, left));
    EXPECT_GT(t.model.points[0].startSample, dragged) << "the drag goes on";
    const auto released = t.model.points[0].startSample;
    field->mouseUp(event(30.f, 0));
    ASSERT_TRUE(engineMessagesHandled());
    {
        std::lock_guard guard(engine.engineMutex);
        EXPECT_FALSE(engine.undoHistory->holdsCoalescingKey()) << "the engine's edit is closed";
    }
    EXPECT_TRUE(t.model.points[0].loopActive);
    EXPECT_EQ(t.model.points[0].startSample, released) << "the drag's value is kept";
    EXPECT_EQ(engineVariant(0).startSample, released);
    EXPECT_TRUE(t.sampleEditors[VariantDisplay::START_LOOP]->isVisible());
}
} // namespace
