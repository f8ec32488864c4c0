// The tuning screen: what it shows when it opens (the engine's texts or the defaults), its
// layout, loading a file into the tab the load began on, the files it refuses with "Tuning
// Error", "Apply" answered by the engine's texts, "Revert", and Escape.
#include "other-screens/TuningScreen.h"
#include "screens_test_support.h"
#include "tuning/TuningManager.h"

namespace klvn::test
{
namespace
{
using ui::app::KeyCommands;
using ui::app::other_screens::TuningScreen;

struct TuningScreenTest : ::testing::Test
{
    TuningScreen& screen() { return *rig.editor->tuningScreen; }
    juce::String scl() { return screen().contents()->sclEditor->getText(); }
    juce::String kbm() { return screen().contents()->kbmEditor->getText(); }
    void open() { rig.editor->handleKeyCommand(KeyCommands::showTuningEditor); }
    // Presses "Load..." and answers the dialog with `file`; the dialog's title and pattern are
    // kept.
    void load(const fs::path& file, std::function<void()> whileOpen = {})
    {
        rig.editor->fileChooserSeam =
            [&, whileOpen](const ui::app::FileChooserRequest& request, ui::app::ChosenFiles done)
        {
            title = request.title;
            pattern = request.patterns;
            if (whileOpen)
                whileOpen();
            done({file});
        };
        screen().contents()->loadButton->onClick();
    }

    ScreensRig rig;
    std::string title, pattern;
};

TEST_F(TuningScreenTest, OpensBelowTheHeaderWithTheDefaultTextsAndItsLayout)
{
    open();
    ASSERT_TRUE(screen().isVisible());
    EXPECT_EQ(screen().getBounds(), juce::Rectangle<int>(0, 40, 1286, 776));
    EXPECT_EQ(screen().panel->getBounds(), juce::Rectangle<int>(80, 40, 1126, 696));
    EXPECT_EQ(scl().toStdString(), tuning::TuningManager::defaultScale());
    EXPECT_EQ(kbm().toStdString(), tuning::TuningManager::defaultMapping());
    EXPECT_TRUE(screen().contents()->sclEditor->isVisible());
    EXPECT_FALSE(screen().contents()->kbmEditor->isVisible());

    auto& c = *screen().contents();
    c.setBounds(0, 0, 600, 400);
    EXPECT_EQ(c.sclEditor->getBounds(), juce::Rectangle<int>(0, 0, 600, 368));
    EXPECT_EQ(c.loadButton->getBounds(), juce::Rectangle<int>(0, 374, 90, 26));
    EXPECT_EQ(c.revertButton->getBounds(), juce::Rectangle<int>(322, 374, 90, 26));
    EXPECT_EQ(c.applyButton->getBounds(), juce::Rectangle<int>(416, 374, 90, 26));
    EXPECT_EQ(c.closeButton->getBounds(), juce::Rectangle<int>(510, 374, 90, 26));
}

TEST_F(TuningScreenTest, AnEditClosedWithEscapeIsGoneAtTheNextOpening)
{
    open();
    screen().contents()->sclEditor->setText("! mine\n");
    EXPECT_TRUE(screen().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(screen().isVisible());
    EXPECT_FALSE(screen().keyPressed(juce::KeyPress('a')));
    // Escape typed into a text area, which keeps keys for itself, closes the screen too.
    open();
    screen().contents()->kbmEditor->onEscapeKey();
    EXPECT_FALSE(screen().isVisible());
    open();
    EXPECT_EQ(scl().toStdString(), tuning::TuningManager::defaultScale());
    EXPECT_TRUE(rig.sent().empty());
}

TEST_F(TuningScreenTest, ALoadFillsTheTabItBeganOnAndSendsNothing)
{
    open();
    const auto kbmFile = rig.folder / "map.kbm";
    writeText(kbmFile, "! my map\n0\n");
    screen().panel->selectTab(1);
    load(kbmFile);
    EXPECT_EQ(title, "Load Keyboard Mapping (KBM)");
    EXPECT_EQ(pattern, "*.kbm");
    EXPECT_EQ(kbm(), "! my map\n0\n");
    EXPECT_EQ(scl().toStdString(), tuning::TuningManager::defaultScale());

    screen().panel->selectTab(0);
    const auto sclFile = rig.folder / "s.scl";
    writeText(sclFile, "! s\n");
    // The user switches to "KBM" while the dialog is open: the file still goes to "SCL".
    load(sclFile, [this] { screen().panel->selectTab(1); });
    EXPECT_EQ(title, "Load Scale (SCL)");
    EXPECT_EQ(pattern, "*.scl");
    EXPECT_EQ(scl(), "! s\n");
    EXPECT_EQ(kbm(), "! my map\n0\n");

    const auto empty = rig.folder / "empty.scl";
    writeText(empty, "");
    screen().panel->selectTab(0);
    load(empty);
    EXPECT_EQ(scl(), "");
    EXPECT_TRUE(rig.sent().empty());
}

TEST_F(TuningScreenTest, FilesItCannotUseGiveTuningErrorAndKeepBothTexts)
{
    open();
    const auto big = rig.folder / "big.scl";
    writeText(big, std::string(1024 * 1024 + 1, '!'));
    const auto latin1 = rig.folder / "latin1.scl";
    writeText(latin1, "! caf\xe9\n");
    struct Row
    {
        const char* what;
        fs::path file;
    };
    for (const auto& r : {Row{"over 1 MB", big}, Row{"not UTF-8", latin1},
                          Row{"missing", rig.folder / "nowhere.scl"}, Row{"a folder", rig.folder}})
    {
        rig.editor->model.alert = {};
        load(r.file);
        EXPECT_TRUE(rig.editor->model.alert.open) << r.what;
        EXPECT_EQ(rig.editor->model.alert.title, "Tuning Error") << r.what;
        EXPECT_EQ(scl().toStdString(), tuning::TuningManager::defaultScale()) << r.what;
        EXPECT_EQ(kbm().toStdString(), tuning::TuningManager::defaultMapping()) << r.what;
    }
    // Exactly 1 MB is still a tuning file.
    const auto limit = rig.folder / "limit.scl";
    writeText(limit, std::string(1024 * 1024, '!'));
    EXPECT_TRUE(ui::app::other_screens::readFileToString(limit).text);
}

TEST_F(TuningScreenTest, ApplySendsBothTextsAndShowsWhatTheEngineStored)
{
    open();
    const std::string kbmText = "! map\n0\n0\n127\n60\n60\n440.0\n0\n";
    screen().contents()->sclEditor->setText("");
    screen().contents()->kbmEditor->setText(kbmText);
    screen().contents()->applyButton->onClick();
    const auto sent = rig.queued();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 96);
    EXPECT_EQ(sent[0].object, tao::json::value::array({"", kbmText}));
    rig.engineHandlesQueue();
    // An empty scale with a mapping stands for the default scale, which the engine stores and
    // sends back.
    EXPECT_EQ(rig.editor->model.copies.sclText, tuning::TuningManager::defaultScale());
    EXPECT_EQ(scl().toStdString(), tuning::TuningManager::defaultScale());
    EXPECT_EQ(kbm().toStdString(), kbmText);

    // An unapplied edit is reverted to the engine's texts.
    screen().contents()->kbmEditor->setText("! typo");
    screen().contents()->revertButton->onClick();
    EXPECT_EQ(kbm().toStdString(), kbmText);
    EXPECT_TRUE(rig.sent().empty());

    // While hidden, a report only updates the editor's copies.
    screen().contents()->closeButton->onClick();
    EXPECT_FALSE(screen().isVisible());
    screen().contents()->kbmEditor->setText("! kept");
    rig.editor->sendSclKbm({}, {});
    rig.engineHandlesQueue();
    EXPECT_EQ(kbm(), "! kept");
    EXPECT_TRUE(rig.editor->model.copies.kbmText.empty());
}
} // namespace
} // namespace klvn::test
