// The mapping tab's zone header inside a real editor without a display: its layout, the lock it
// stores with the multi, and the buttons that only send a number or show a notice.
#include "edit-screen/EditScreen.h"
#include "edit-screen-ui/EditScreenTabHeader.h"
#include "../support/sine_wav.h"
#include "messaging/ClientMessageCodec.h"
#include "client/ClientMessageDispatch.h"
#include "protocol/ClientToEngineMessageId.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "screens_test_support.h"

namespace
{
using klvn::ui::app::edit_screen::MappingZoneHeader;

// Most tests here build their own header on the stack, over the fixture's editor and lock flag, so
// its buttons can be pressed without the edit screen's own header taking part. The last test uses
// the header inside the mapping pane instead, because there the label has to arrive through engine
// reports.
class MappingZoneHeaderTest : public klvn::test::ScreensTest
{
  protected:
    // The header writes its toggle's state straight into this flag, so the flag has to outlive the
    // header. As a fixture member it does.
    bool lock{false};
};

TEST_F(MappingZoneHeaderTest, TheFileButtonTakesTheRestOfTheWidth)
{
    MappingZoneHeader header(editor.get(), lock);
    header.setBounds(0, 0, 600, 20);
    EXPECT_EQ(header.autoMapButton->getBounds(), juce::Rectangle<int>(1, 1, 85, 18));
    EXPECT_EQ(header.midiLeftRightButton->getBounds(), juce::Rectangle<int>(114, 1, 28, 18));
    EXPECT_EQ(header.lockToggle->widget->getBounds(), juce::Rectangle<int>(443, 1, 16, 18));
    EXPECT_EQ(header.fileLabel->getBounds(), juce::Rectangle<int>(463, 1, 40, 18));
    // The field starts at x 501 and ends one pixel before the header's right edge: 600 - 1 - 501 =
    // 98.
    EXPECT_EQ(header.sampleNameMenu->getBounds(), juce::Rectangle<int>(501, 1, 98, 18));
    // Smallest sizes: 502 - 1 - 501 leaves a width of 0, and a height of 1 less a pixel above and
    // below would be -1, which must end up as 0.
    header.setBounds(0, 0, 502, 1);
    EXPECT_EQ(header.sampleNameMenu->getWidth(), 0);
    EXPECT_EQ(header.autoMapButton->getHeight(), 0);
}

TEST_F(MappingZoneHeaderTest, TheLockIsStoredWithTheMultiAndTheOtherButtonsChangeNothing)
{
    MappingZoneHeader header(editor.get(), lock);
    header.lockToggle->setValueFromGUI(1);
    EXPECT_TRUE(lock);
    header.lockToggle->setValueFromGUI(0);
    EXPECT_FALSE(lock);
    // Taking the messages also empties the queue, so the later checks count only what was sent
    // after this point.
    auto out = sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, 118);
    EXPECT_EQ(out[0].object, tao::json::value::array({"mapping.lock", "1"}));
    EXPECT_EQ(out[1].object, tao::json::value::array({"mapping.lock", "0"}));
    // A stored lock restored from the multi is shown without storing or sending.
    header.setLockFromModel(true);
    EXPECT_TRUE(lock);
    EXPECT_TRUE(sent().empty());

    header.midiButton->onClick();
    header.midiLeftRightButton->onClick();
    header.midiUpDownButton->onClick();
    out = sent();
    ASSERT_EQ(out.size(), 3u);
    const std::array<int, 3> numbers{1, 2, 4};
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(out[i].id, 125);
        EXPECT_EQ(out[i].object.as<int>(), numbers[i]);
    }
    const auto overlays = editor->modalOverlayCount();
    header.autoMapButton->onClick();
    header.sampleNameMenu->onClick();
    // Neither notice is closed in between, so both add to the count taken before the clicks.
    EXPECT_EQ(editor->modalOverlayCount(), overlays + 2);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(lock);
}

// The FILE field names the lead zone's sample, as the sample tab does, and follows the lead.
TEST_F(MappingZoneHeaderTest, TheFileFieldNamesTheLeadZonesSample)
{
    // The old editor goes first, since assigning alone would build the new one while the old was
    // still attached to the same controller.
    editor.reset();
    editor = std::make_unique<klvn::ui::app::KLVNEditor>(*engine->messageController, defaults.get(),
                                                         engine->sampleManager.get());
    refreshFromEngine();
    // Taken only after the editor is rebuilt, as a reference into the old one would dangle.
    auto& header = *editor->editScreen->mappingPane->zoneHeader;
    EXPECT_EQ(header.sampleNameMenu->label, "") << "no zone, no sample";
    // Two zones, each made from a dropped file; the engine leads the selection to the last.
    const auto load = [&](const std::filesystem::path& wav)
    {
        using Id = klvn::messaging::client::ClientToEngineMessageId;
        const auto request = tao::json::value::array({wav.string(), 60, 0, 127, 0, 127});
        // With the serialization thread stopped, the test dispatches the request itself, holding
        // the engine's lock until the lambda returns and so releasing it before the inbox is
        // drained.
        std::lock_guard guard(engine->engineMutex);
        klvn::messaging::client::dispatchClientMessage(
            klvn::messaging::client::encodeEnvelope(
                static_cast<int>(Id::LoadSampleIntoSelectedPartAndGroupWithRanges), request),
            *engine, *engine->messageController);
    };
    const auto first = folder / "first tone.wav";
    const auto second = folder / "second.wav";
    klvn::test::writeSineWav(first, 220.0, 4800);
    klvn::test::writeSineWav(second, 330.0, 4800);
    load(first);
    editor->drainInbox();
    // The label is the file name with its extension, without the folder.
    EXPECT_EQ(header.sampleNameMenu->label, "first tone.wav");
    load(second);
    editor->drainInbox();
    EXPECT_EQ(header.sampleNameMenu->label, "second.wav");
    EXPECT_EQ(header.sampleNameMenu->label,
              editor->editScreen->mappingPane->sampleDisplay.fileButton->label)
        << "the sample tab's name";
}
} // namespace
