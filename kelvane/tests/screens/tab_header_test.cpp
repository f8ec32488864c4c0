// The mapping tab's zone header inside a real editor without a display: its layout, the lock it
// stores with the multi, and the buttons that only send a number or show a notice.
#include "EditScreenTabHeader.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "screens_test_support.h"

namespace
{
using klvn::ui::app::edit_screen::MappingZoneHeader;

class MappingZoneHeaderTest : public klvn::test::ScreensTest
{
  protected:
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
    EXPECT_EQ(header.sampleNameMenu->getBounds(), juce::Rectangle<int>(501, 1, 98, 18));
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
    EXPECT_EQ(editor->modalOverlayCount(), overlays + 2);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(lock);
}
} // namespace
