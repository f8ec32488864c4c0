// The sample tab in the editor's window over the running engine, reading the engine's loaded
// samples: the file button, the file information strip and the sample points' limits of a
// dropped WAV, the folder steps that load the next file of its folder, a second variant dropped
// on the "+" tab, the tab's pictures with one and two variants, and a marker dragged through the
// window's peer until the engine holds it.
#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EditScreen.h"
#include "EditScreenPanes.h"
#include "KLVNEditor.h"
#include "PartGroupSidebar.h"
#include "SampleWaveform.h"
#include "VariantDisplay.h"
#include "engine/Engine.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/TabbedComponent.h"
#include "edit_screen_window_fixture.h"
#include "reference_images.h"
#include "sample/SampleManager.h"
#include "../support/sine_wav.h"

namespace
{
using klvn::ui::app::edit_screen::VariantDisplay;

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
        EngineVariant out{variant.active, variant.startSample, {}};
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

TEST_F(SampleTabWindowTest, ASecondVariantDroppedOnThePlusTabAndThePicturesOfOneAndTwo)
{
    auto& t = tab();
    const juce::File captures = juce::File(KLVN_EDITOR_CAPTURE_DIR).getChildFile("sample-tab");
    const auto picture = [&](const char* name)
    {
        host->pump(100);
        const auto image = t.createComponentSnapshot(t.getLocalBounds(), true, 1.f);
        EXPECT_TRUE(klvn::test::matchesReference(image, name, captures));
    };
    picture("sample-tab-one-variant-wireframe-dark");

    // A file dropped on the "+" tab fills the first free slot.
    auto& bar = t.variantTabs->getTabbedButtonBar();
    ASSERT_EQ(bar.getNumTabs(), 2);
    auto* plus = bar.getTabButton(1);
    ASSERT_NE(plus, nullptr);
    const juce::ComponentPeer::DragInfo drop{
        juce::StringArray((folder / "b.wav").string()),
        {},
        inPeer(*plus, plus->getLocalBounds().getCentre()).toInt()};
    ASSERT_TRUE(peer().handleDragMove(drop));
    ASSERT_TRUE(peer().handleDragDrop(drop));
    ASSERT_TRUE(host->pumpUntil([&] { return t.variantTabs->getNumTabs() == 3; }, 30000));
    EXPECT_EQ(engineVariant(1).file, "b.wav");
    picture("sample-tab-two-variants-wireframe-dark");
}

TEST_F(SampleTabWindowTest, AStartMarkerDraggedThroughTheWindowReachesTheEngine)
{
    auto& t = tab();
    auto* wave = t.waveform(0);
    ASSERT_NE(wave, nullptr);
    ASSERT_TRUE(host->pumpUntil([&] { return wave->isShowing(); }, 10000));
    const auto handle = wave->handles.start;
    ASSERT_GT(handle.w, 0);
    // From the start handle a quarter of the view to the right, in steps.
    const auto from = inPeer(*wave, {handle.x + handle.w / 2, handle.y + handle.h / 2});
    const float step = static_cast<float>(wave->getWidth()) / 32.f;
    constexpr int left = juce::ModifierKeys::leftButtonModifier;
    clock += 5000;
    mouse(from, 0);
    mouse(from, left);
    for (int i = 1; i <= 8; ++i)
        mouse(from + juce::Point<float>(step * static_cast<float>(i), 0.f), left);
    mouse(from + juce::Point<float>(step * 8.f, 0.f), 0);
    const auto moved = t.model.points[0].startSample;
    EXPECT_NEAR(static_cast<double>(moved), 4800.0 / 4.0, 4800.0 / 50.0);
    EXPECT_TRUE(host->pumpUntil([&] { return engineVariant(0).startSample == moved; }, 30000))
        << engineVariant(0).startSample << " != " << moved;
}
} // namespace
