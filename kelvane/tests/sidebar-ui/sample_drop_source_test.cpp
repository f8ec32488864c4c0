// Dropped files and browser elements: how they are classified and what a drop on a part sends,
// and the prompt that picks one preset of an SF2 file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor-shared-ui/SampleDropSource.h"
#include "sidebar_ui_test_support.h"

namespace
{
using namespace klvn;
using test::Client;
using test::idOf;
using test::idsOf;
using ui::app::shared::CompoundElement;
using ui::app::shared::InstrumentPrompt;
using ui::app::shared::SampleDropSource;

// This is a system-wide path, so the file may be missing. The test that reads it checks for it
// first and skips when it is absent.
const std::filesystem::path generalMidiFont{"/usr/share/sounds/sf2/TimGM6mb.sf2"};

TEST(SampleDropSource, FilesAreClassifiedByTheirExtensionInAnyCase)
{
    // The test creates none of these paths, so the type has to come from the name alone. The last
    // two rows cover an extension that is not known and no extension at all, and both give NONE.
    const std::vector<std::pair<const char*, SampleDropSource::DropType>> cases{
        {"/x/Song.KLP", SampleDropSource::PART},
        {"/x/all.klm", SampleDropSource::MULTI},
        {"/x/piano.sf2", SampleDropSource::INSTRUMENT},
        {"/x/kit.SFZ", SampleDropSource::INSTRUMENT},
        {"/x/kick.wav", SampleDropSource::SAMPLE},
        {"/x/hat.Flac", SampleDropSource::SAMPLE},
        {"/x/notes.txt", SampleDropSource::NONE},
        {"/x/folder", SampleDropSource::NONE}};
    for (const auto& [path, type] : cases)
    {
        // The braces matter: with round brackets the line would declare a function named d instead
        // of building an object.
        const SampleDropSource d{std::filesystem::path(path)};
        EXPECT_EQ(d.type, type) << path;
        EXPECT_EQ(d.file, std::filesystem::path(path).filename().string());
    }
}

TEST(SampleDropSource, ADropOnAPartSendsTheMessagesOfItsKind)
{
    test::SidebarRig rig({1});
    // Performs one drop and hands back what it queued, so each result below belongs to its own
    // drop only.
    const auto dropped = [&](const SampleDropSource& d, std::int16_t part, bool replace)
    {
        d.dropOnPart(part, replace, *rig.sidebar);
        return rig.taken();
    };
    // A multi ignores the part.
    const auto multi = dropped(SampleDropSource(std::filesystem::path("/x/all.klm")), 5, false);
    EXPECT_EQ(idsOf(multi), std::vector<std::int32_t>{idOf(Client::LoadMulti)});
    // Part 3 of a multi file, dropped on part 7.
    CompoundElement element{CompoundElement::INSTRUMENT, "Strings", "", {}};
    // The address names the multi file and the part inside it. The payload therefore reads file,
    // source part 3, target part 7.
    element.addr.path = "/x/all.klm";
    element.addr.preset = 3;
    const auto fromMulti = dropped(SampleDropSource(element), 7, false);
    ASSERT_EQ(fromMulti.size(), 1u);
    EXPECT_EQ(idOf(fromMulti[0]), idOf(Client::LoadPartFromMultiInto));
    EXPECT_EQ(fromMulti[0].at("object"), tao::json::value::array({"/x/all.klm", 3, 7}));
    // Without a part number the same element stands for the whole file and is classified as a
    // multi.
    element.addr.preset = -1;
    EXPECT_EQ(SampleDropSource(element).type, SampleDropSource::MULTI);
    // A sample never clears the part, even with replace.
    const auto wav = dropped(SampleDropSource(std::filesystem::path("/x/kick.wav")), 2, true);
    // The load message carries no part number and acts on the selected part, so SelectPart has to
    // come before it.
    EXPECT_EQ(idsOf(wav), (std::vector<std::int32_t>{
                              idOf(Client::SelectPart),
                              idOf(Client::LoadSampleIntoSelectedPartAndGroupWithRanges)}));
    EXPECT_EQ(wav[1].at("object"), tao::json::value::array({"/x/kick.wav", 60, 0, 127, 0, 127}));
    // Nothing loadable sends nothing.
    EXPECT_TRUE(dropped(SampleDropSource(std::filesystem::path("/x/folder")), 0, true).empty());
}

// The part is cleared only when the user picks a preset: cancelling keeps it.
TEST(SampleDropSource, AnSf2WithSeveralPresetsAsksFirstAndClearsOnlyOnOk)
{
    if (!std::filesystem::exists(generalMidiFont))
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    test::SidebarRig rig({1});
    rig.editor->setBounds(0, 0, 1286, 816);
    const SampleDropSource sf2(generalMidiFont);
    ASSERT_EQ(sf2.type, SampleDropSource::INSTRUMENT);

    // With several presets to choose from, the drop only opens the prompt. Nothing may reach the
    // engine yet, not even the clearing asked for by replace.
    sf2.dropOnPart(4, true, *rig.sidebar);
    EXPECT_TRUE(rig.taken().empty());
    auto* prompt = rig.editor->shownOverlay<InstrumentPrompt>();
    ASSERT_NE(prompt, nullptr);
    // The test picks elements[2] further down, so at least three presets are needed.
    ASSERT_GT(prompt->elements.size(), 2u);
    prompt->cancelButton->onClick();
    EXPECT_TRUE(rig.taken().empty());
    EXPECT_EQ(rig.editor->shownOverlay<InstrumentPrompt>(), nullptr);

    sf2.dropOnPart(4, true, *rig.sidebar);
    // The prompt is fetched again because cancelling took the first one off the editor.
    prompt = rig.editor->shownOverlay<InstrumentPrompt>();
    ASSERT_NE(prompt, nullptr);
    const auto menu = prompt->choiceMenu();
    const auto* third = test::findItem(menu, juce::String(prompt->elements[2].name));
    ASSERT_NE(third, nullptr);
    third->action();
    EXPECT_EQ(prompt->instrumentButton->label, prompt->elements[2].name);
    prompt->okButton->onClick();
    const auto sent = rig.taken();
    // ClearPart has to sit between the other two: before SelectPart it would act on another part,
    // and after the load it would wipe the new preset.
    EXPECT_EQ(idsOf(sent), (std::vector<std::int32_t>{
                               idOf(Client::SelectPart), idOf(Client::ClearPart),
                               idOf(Client::LoadCompoundElementIntoSelectedPartAndGroup)}));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].at("object").at(0).at("name").get_string(), prompt->elements[2].name);
}

TEST(InstrumentPrompt, ButtonsSitInTheBoxCornerAndShrinkWithIt)
{
    // The prompt stands alone here, without an editor or sidebar, and with a null action.
    // Positions are measured from getBox(), so the test does not depend on where the box lies in
    // the component.
    InstrumentPrompt prompt({{CompoundElement::INSTRUMENT, "One", "", {}}}, nullptr);
    prompt.setBounds(0, 0, 1000, 600);
    const auto box = prompt.getBox();
    EXPECT_EQ(prompt.instrumentButton->getBounds(),
              juce::Rectangle<int>(box.getX() + 14, box.getY() + 40, 272, 22));
    EXPECT_EQ(prompt.cancelButton->getBounds(),
              juce::Rectangle<int>(box.getX() + 216, box.getY() + 128, 80, 18));
    EXPECT_EQ(prompt.okButton->getBounds().getX(), box.getX() + 132);
    // 40 px is less than the 272 px preset button needs, so its width stops at 0 instead of
    // turning negative, while Cancel keeps its fixed 80.
    prompt.setBounds(0, 0, 40, 40);
    EXPECT_EQ(prompt.instrumentButton->getWidth(), 0);
    EXPECT_EQ(prompt.cancelButton->getWidth(), 80);
    // OK without an action only closes.
    prompt.okButton->onClick();
    EXPECT_FALSE(prompt.isVisible());
}
} // namespace
