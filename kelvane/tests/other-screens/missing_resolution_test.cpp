// The missing-sample screen: the list the engine sends (its own writer), the rows, the choice of
// a file through the dialog seam and the messages it sends (decoded from the engine's queue),
// the siblings found in the chosen file's folder, a list replaced while the dialog is open, and
// the whole road with the engine: a zone whose sample is gone, listed, resolved, the screen gone.
#include <array>
#include <functional>
#include <optional>

#include "missing-resolution/MissingResolutionScreen.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "json/MissingResolutionWorkItemJson.h"
#include "messaging/ClientSend.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "screens_test_support.h"

namespace klvn::test
{
namespace
{
using engine::MissingResolutionWorkItem;
using ui::app::missing_resolution::findSiblings;
using ui::app::missing_resolution::MissingResolutionScreen;
using ui::app::missing_resolution::WorkItem;

SampleID sampleId(const std::string& md5, const fs::path& path)
{
    SampleID id;
    id.setMD5(md5);
    id.setPathHash(path);
    return id;
}

MissingResolutionWorkItem item(const std::string& md5, const fs::path& path)
{
    return {sampleId(md5, path), path, false};
}

WorkItem record(const MissingResolutionWorkItem& i)
{
    return {json::missingWorkItemToJson(i)};
}

void touch(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    writeText(p, "x");
}

// A mono 16-bit WAV of `frames` frames at 48 kHz.
void writeWav(const fs::path& path, std::uint32_t frames)
{
    std::string b;
    const auto put = [&b](std::uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    b += "RIFF";
    put(36 + 2 * frames, 4);
    b += "WAVEfmt ";
    for (const auto& [v, n] : std::array<std::pair<std::uint32_t, int>, 6>{
             {{16, 4}, {1, 2}, {1, 2}, {48000, 4}, {96000, 4}, {2, 2}}})
        put(v, n);
    put(16, 2);
    b += "data";
    put(2 * frames, 4);
    for (std::uint32_t i = 0; i < frames; ++i)
        put((i * 97) & 0x3FFF, 2);
    writeText(path, b);
}

// Three missing files: a.wav and b.wav from one old folder, c.wav from another.
struct ThreeMissing : ::testing::Test
{
    ThreeMissing()
    {
        items = {item("aaaa456789abcdef0123456789abcdef", "/old/one/a.wav"),
                 item("bbbb456789abcdef0123456789abcdef", "/old/one/b.wav"),
                 item("cccc456789abcdef0123456789abcdef", "/old/two/c.wav")};
        newFolder = rig.folder / "new";
        for (const char* name : {"x.wav", "b.wav", "c.wav"})
            touch(newFolder / name);
    }

    void engineSends(const std::vector<MissingResolutionWorkItem>& list)
    {
        messaging::client::sendToClient<
            messaging::client::EngineToClientMessageId::missingSampleWorkItems>(
            list, *rig.engine->messageController);
        rig.editor->drainInbox();
    }
    MissingResolutionScreen& screen() { return *rig.editor->missingResolutionScreen; }
    // Clicks a row's "Resolve" and keeps the dialog open; its title is recorded.
    void clickResolve(int row)
    {
        rig.editor->fileChooserSeam =
            [this](const ui::app::FileChooserRequest& request, ui::app::ChosenFiles done)
        {
            dialogTitle = request.title;
            dialogPattern = request.patterns;
            openDialog = std::move(done);
        };
        screen().contents()->lineItems.at(static_cast<std::size_t>(row))->resolveButton->onClick();
    }
    void choose(std::vector<fs::path> files)
    {
        ASSERT_TRUE(openDialog);
        auto done = std::move(openDialog);
        openDialog = nullptr;
        done(std::move(files));
    }

    ScreensRig rig;
    std::vector<MissingResolutionWorkItem> items;
    fs::path newFolder;
    std::string dialogTitle, dialogPattern;
    ui::app::ChosenFiles openDialog;
};

TEST_F(ThreeMissing, TheEnginesListShowsOneRowPerItemOverTheWholeEditor)
{
    engineSends(items);
    auto& s = screen();
    EXPECT_TRUE(s.isVisible());
    EXPECT_TRUE(rig.editor->model.copies.missingSamplesShown);
    EXPECT_EQ(s.getBounds(), rig.editor->getLocalBounds());
    // The panel is inset by 100 and 80; its content lies below its header.
    EXPECT_EQ(s.namedPanel->getBounds(), juce::Rectangle<int>(100, 80, 1086, 656));
    auto* c = s.contents();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->lineItems.size(), 3u);
    const auto w = c->getWidth();
    const auto h = c->getHeight();
    EXPECT_EQ(c->okButton->getBounds(), juce::Rectangle<int>(w - 100, h - 22, 100, 22));
    EXPECT_EQ(c->autoResolveLabel->getBounds(), juce::Rectangle<int>(0, h - 22, 125, 22));
    EXPECT_EQ(c->autoResolveToggle->widget->getBounds(), juce::Rectangle<int>(129, h - 20, 18, 18));
    EXPECT_EQ(c->viewport->getBounds(), juce::Rectangle<int>(0, 0, w, h - 25));
    EXPECT_EQ(c->listContents->getBounds(), juce::Rectangle<int>(0, 0, w - 5, 126));
    EXPECT_EQ(c->lineItems[2]->getBounds(), juce::Rectangle<int>(0, 84, w - 5, 40));
    EXPECT_EQ(c->lineItems[2]->resolveButton->getBounds(),
              juce::Rectangle<int>(w - 5 - 98, 2, 96, 22));

    // The rows paint their folder and file name; nothing of the editor's shows through red.
    const auto image = paintedImage(s);
    int red = 0;
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            red += image.getPixelAt(x, y).getARGB() == 0xFFFF0000u;
    EXPECT_EQ(red, 0);

    engineSends({});
    EXPECT_FALSE(s.isVisible());
    EXPECT_TRUE(c->lineItems.empty());
    EXPECT_EQ(c->listContents->getHeight(), 0);
    EXPECT_FALSE(rig.editor->model.copies.missingSamplesShown);
}

TEST_F(ThreeMissing, AChosenFileResolvesItsItemAndTheSiblingsOfItsOldFolder)
{
    engineSends(items);
    clickResolve(0);
    EXPECT_EQ(dialogTitle, "Resolve sample a.wav");
    EXPECT_EQ(dialogPattern, "");
    choose({newFolder / "x.wav"});
    const auto sent = rig.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, 123);
    EXPECT_EQ(sent[0].object, tao::json::value::array({json::missingWorkItemToJson(items[0]),
                                                       (newFolder / "x.wav").string()}));
    // b.wav lies in the new folder too; c.wav does as well, but came from another folder.
    EXPECT_EQ(sent[1].id, 124);
    EXPECT_EQ(sent[1].object,
              tao::json::value::array({tao::json::value::array(
                  {json::missingWorkItemToJson(items[1]), (newFolder / "b.wav").string()})}));
}

TEST_F(ThreeMissing, WithoutAutoResolveOrSiblingFilesOnlyTheItemIsSent)
{
    engineSends(items);
    // The toggle, as a click leaves it.
    screen().contents()->autoResolveToggle->setValueFromGUI(0);
    clickResolve(0);
    choose({newFolder / "x.wav"});
    EXPECT_EQ(rig.sentIds(), std::vector<int>{123});

    screen().contents()->autoResolveToggle->setValueFromGUI(1);
    const auto lonely = rig.folder / "lonely";
    touch(lonely / "x.wav");
    // A folder named like the sibling is no file to load.
    fs::create_directories(lonely / "b.wav");
    clickResolve(0);
    choose({lonely / "x.wav"});
    EXPECT_EQ(rig.sentIds(), std::vector<int>{123}) << "no empty 124";
}

TEST_F(ThreeMissing, ACancelledDialogSendsNothingAndOKHidesWithoutSending)
{
    engineSends(items);
    clickResolve(1);
    choose({});
    clickResolve(1);
    choose({newFolder / "b.wav", newFolder / "c.wav"});
    EXPECT_TRUE(rig.sent().empty());

    screen().contents()->okButton->onClick();
    EXPECT_FALSE(screen().isVisible());
    rig.editor->showMissingResolutionScreen();
    EXPECT_TRUE(screen().isVisible());
    EXPECT_EQ(screen().contents()->lineItems.size(), 3u) << "the same rows again";
    EXPECT_TRUE(rig.sent().empty());
}

TEST_F(ThreeMissing, AListReplacedWhileTheDialogIsOpenResolvesTheItemItWasOpenedFor)
{
    engineSends(items);
    clickResolve(0);
    // The engine reorders: a.wav is now the second row, c.wav the first.
    engineSends({items[2], items[0]});
    choose({newFolder / "x.wav"});
    auto sent = rig.sent();
    ASSERT_EQ(sent.size(), 1u) << "b.wav is no longer missing, so it is no sibling";
    EXPECT_EQ(sent[0].object.get_array().at(0), json::missingWorkItemToJson(items[0]));

    // Opened for c.wav, which the next list no longer holds: dropped.
    clickResolve(0);
    engineSends({items[0]});
    choose({newFolder / "c.wav"});
    EXPECT_TRUE(rig.sent().empty());
}

TEST(MissingSiblings, SiblingsAreTheOldFoldersOtherFilesFoundInTheNewFolder)
{
    const auto root = freshFolder("siblings");
    const auto old = root / "old";
    const auto now = root / "now";
    // The user put a.wav back into its old folder; the other old files stay missing.
    touch(old / "a.wav");
    for (const char* f : {"x.wav", "b.wav", "a.wav"})
        touch(now / f);
    // Here "b.wav" is a folder, which a sample load could not take.
    touch(root / "mixed" / "x.wav");
    fs::create_directories(root / "mixed" / "b.wav");
    const auto missing = [&](const fs::path& p) { return record(item("00", p)); };
    // X.WAV differs from x.wav in case only; d.wav is nowhere; the last item repeats the first.
    const std::vector<WorkItem> list{missing(old / "a.wav"),
                                     missing(old / "b.wav"),
                                     missing(old / "X.WAV"),
                                     missing(old / "d.wav"),
                                     missing(root / "elsewhere" / "b.wav"),
                                     missing(old / "a.wav")};
    struct Row
    {
        const char* what;
        fs::path chosen;
        std::vector<fs::path> expected;
    };
    const std::vector<Row> rows{
        {"another name in a new folder", now / "x.wav", {now / "b.wav"}},
        // Each candidate is then the missing file itself, which is no sibling of its own.
        {"the old folder itself", old / "a.wav", {}},
        {"a folder without siblings", root / "empty" / "a.wav", {}},
        {"a folder of a missing file's name", root / "mixed" / "x.wav", {}},
    };
    for (const auto& r : rows)
    {
        const auto siblings = findSiblings(list, list[0], r.chosen);
        std::vector<fs::path> files;
        for (const auto& s : siblings)
            files.push_back(s.file);
        EXPECT_EQ(files, r.expected) << r.what;
    }
    fs::remove_all(root);
}

// The road as a user takes it: a zone plays a sample whose file went; the full refresh lists it;
// the user picks the file; the engine resolves it and its next list is empty, hiding the screen.
TEST(MissingResolutionRoad, AResolvedSampleLeavesTheListAndTheScreenHides)
{
    ScreensRig rig;
    auto& e = *rig.engine;
    const auto gone = rig.folder / "gone" / "kick.wav";
    const auto id = sampleId("cccc456789abcdef0123456789abcdef", gone);
    {
        sample::Sample::SampleFileAddress address;
        address.type = sample::Sample::WAV_FILE;
        address.path = gone;
        address.md5sum = id.md5Text();
        auto placeholder = sample::Sample::createMissingPlaceholder(address);
        placeholder->id = id;
        e.sampleManager->storeSample(placeholder);
        auto& part = *e.patch->parts[0];
        part.addGroup(std::make_unique<engine::Group>());
        auto zone = std::make_unique<engine::Zone>();
        auto& v = zone->variantData.variants[0];
        v.active = true;
        v.sampleID = id;
        zone->attachToSample(*e.sampleManager, 0, 0);
        part.groups[0]->addZone(std::move(zone));
    }
    rig.refreshFromEngine();
    auto& screen = *rig.editor->missingResolutionScreen;
    ASSERT_TRUE(screen.isVisible());
    ASSERT_EQ(screen.workItems.size(), 1u);
    EXPECT_EQ(ui::app::missing_resolution::workItemPath(screen.workItems[0]), gone);

    const auto found = rig.folder / "found" / "kick.wav";
    fs::create_directories(found.parent_path());
    writeWav(found, 1200);
    rig.editor->fileChooserSeam = [&](const ui::app::FileChooserRequest&, ui::app::ChosenFiles done)
    { done({found}); };
    screen.contents()->lineItems.at(0)->resolveButton->onClick();
    rig.engineHandlesQueue();
    EXPECT_TRUE(screen.workItems.empty());
    EXPECT_FALSE(screen.isVisible());
    const auto& zone = *e.patch->parts[0]->groups[0]->zones[0];
    ASSERT_NE(zone.samplePointers[0], nullptr);
    EXPECT_FALSE(zone.samplePointers[0]->isMissingPlaceholder);
    EXPECT_EQ(zone.samplePointers[0]->frameCount, 1200u);
}
} // namespace
} // namespace klvn::test
