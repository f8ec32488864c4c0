// The editor's panels without a window: what construction shows, how values from the plug-in
// change the views, what each control sends, the file choosers and folder stepping, zoom, the
// meters, and the keyboard, knob box, controls grid and about box on their own. A fake controller
// records what the editor sends; the clock, the choosers and the program launcher are the
// tests' own.
#include "editor/EditorImpl.h"
#include "editor/PlatformOperations.h"
#include "TestSupport.h"
#include "plugin-common/UserSettings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace tamsel;
using namespace VSTGUI;
using namespace toolkit_test;
namespace ids = EditorValueIds;
namespace tags = ControlTags;
namespace fs = std::filesystem;

// Stands in for the plug-in side and answers nothing. Each call is kept in the order it came, so
// tests can check both what was sent and how often; they clear a list before a step when older
// entries would blur the result.
struct FakeController : EditorController
{
    std::vector<std::pair<EditorValueId, EditorValue>> sent;
    std::vector<std::string> edits;
    std::vector<std::vector<std::uint8_t>> midi;
    std::vector<std::string> messages;
    void sendValue(EditorValueId id, const EditorValue& value) override
    {
        sent.emplace_back(id, value);
    }
    void beginEdit(EditorValueId id) override { edits.push_back("begin " + std::to_string(id)); }
    void endEdit(EditorValueId id) override { edits.push_back("end " + std::to_string(id)); }
    void sendMidi(const std::uint8_t* data, std::uint32_t len) override
    {
        // Copies the bytes, as the pointer need not stay valid after the call.
        midi.emplace_back(data, data + len);
    }
    void sendMessage(const char* path, const char* sig, const sfz::MessageArgument*) override
    {
        // Joins path and signature with a space, so a message without arguments ends in one, as in
        // "/mem/buffers ".
        messages.push_back(std::string(path) + " " + sig);
    }
    // Searches from the newest entry and gives null when the id was never sent. The pointer leads
    // into the vector, so it is good only until the next send or clear.
    const EditorValue* last(EditorValueId id) const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->first == id)
                return &it->second;
        return nullptr;
    }
};

// A folder of the test's own for settings and files, the source tree's resources and fonts.
struct Scratch
{
    // The process id keeps test programs that run side by side apart. Tests in one process share
    // the name in turn, as the destructor removes the folder each time.
    fs::path path{fs::temp_directory_path() / ("tamsel-panels-" + std::to_string(::getpid()))};
    // Must run before an editor is made, since the settings are looked up under XDG_CONFIG_HOME
    // and the themes and images under the resource path. The fixture has it as its first member
    // for that reason.
    Scratch()
    {
        fs::create_directories(path / "config");
        ::setenv("XDG_CONFIG_HOME", (path / "config").c_str(), 1);
        const fs::path resources = fs::path(TAMSEL_SOURCE_ROOT) / "tamsel/resources/Resources";
        getPlatformFactory().setResourceBasePath(resources.string());
        // A static, so the fonts are registered once per process and not for each test. The plus
        // evaluates both calls, where a logical or would skip the second after a success.
        static const bool fonts [[maybe_unused]] =
            getPlatformFactory().registerFontsFromFolder((resources / "Fonts").string()) +
            getPlatformFactory().registerFontsFromFolder(
                "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF");
    }
    ~Scratch()
    {
        ::unsetenv("XDG_CONFIG_HOME");
        // With an error code a failed removal is ignored; the other overload could throw out of
        // the destructor and end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name, const std::string& text = "")
    {
        // The stream closes at the end of this statement, so the text can be read as soon as the
        // path is returned.
        std::ofstream(path / name) << text;
        return (path / name).string();
    }
};

// Gives each test a frame, a recording controller and a scratch folder, but no editor until make()
// is called. The scratch folder and the seams come first among the members and so are destroyed
// after the others.
struct PanelFixture : ::testing::Test
{
    Scratch scratch;
    SeamScope seams;
    std::vector<std::vector<std::string>> launched;
    FakeController controller;
    std::unique_ptr<Editor> editor;
    // A raw pointer, because a frame is reference counted and is let go through close(), not by
    // delete.
    CFrame* frame{new CFrame(CRect(0, 0, Editor::kWidth, Editor::kHeight))};

    PanelFixture()
    {
        // Records the command line and reports success, so no program is started by a test.
        setProgramLauncher(
            [this](const std::vector<std::string>& argv)
            {
                launched.push_back(argv);
                return true;
            });
    }
    ~PanelFixture() override
    {
        // The editor goes first, while the frame its views sit in still exists. The launcher is
        // replaced last because it holds a pointer to this fixture.
        editor.reset();
        frame->close();
        setProgramLauncher({});
    }
    // With open set to false the views exist but are not attached to the frame. Assigning builds
    // the new editor before the old one is destroyed, so a test that needs a second editor resets
    // the first beforehand.
    Editor::Impl& make(bool open = true)
    {
        editor = std::make_unique<Editor>(controller);
        if (open)
            editor->open(*frame);
        return editor->impl();
    }
    // A control's change as its widget reports it, then the later actions' 10 ms.
    void change(CControl* control, float value)
    {
        // Setting the value alone tells nobody, so the change is reported by hand. Advancing 11 ms
        // then passes the 10 ms delay of actions the editor puts off.
        control->setValue(value);
        editor->impl().valueChanged(control);
        seams.clock.advance(11);
    }
    // Gives NaN when nothing was sent for the id. NaN equals nothing, so a missing send fails a
    // comparison instead of passing by chance.
    float sentFloat(EditorValueId id) const
    {
        const EditorValue* v = controller.last(id);
        return v ? v->getFloat() : std::nanf("");
    }
};

TEST_F(PanelFixture, AfterConstructionTheHomePanelAndTheDefaultTextsShow)
{
    Editor::Impl& impl = make(false);
    EXPECT_EQ(controller.receiver, &impl);
    EXPECT_EQ(impl.rootView->getViewSize(), CRect(0, 0, 775, 515));
    EXPECT_EQ(impl.visiblePanel, 0u);
    // The visible panel is one of several that all exist from the start; switching changes
    // visibility only.
    for (std::size_t i = 0; i < kNumPanels; ++i)
        EXPECT_EQ(impl.panels[i]->isVisible(), i == 0) << i;
    EXPECT_FALSE(impl.hoverHint->isVisible());
    EXPECT_FALSE(impl.aboutDialog->isVisible());
    EXPECT_TRUE(impl.noKeyswitchText->isVisible());
    EXPECT_FALSE(impl.keyswitchBadge->isVisible());
    // These are the titles from construction. The first value that arrives replaces them, with "No
    // file" when it has no usable name.
    EXPECT_EQ(impl.instrumentButton->getTitle(), "DefaultInstrument.sfz");
    EXPECT_EQ(impl.tuningFileButton->getTitle(), "DefaultScale");
    EXPECT_EQ(impl.userFolderButton->getTitle(), "DefaultPath");
    for (auto* count : impl.infoCounts)
        EXPECT_EQ(count->getText(), "0");
    EXPECT_EQ(impl.volumeKnob->ccLabel()->getText(), "CC 7");
    EXPECT_EQ(impl.panKnob->ccLabel()->getText(), "CC 10");
    EXPECT_TRUE(impl.voicesLabel->getText().empty());
    // The meters begin as a stereo pair, before any output count has been received.
    EXPECT_NE(impl.levelMeters[0], nullptr);
    EXPECT_NE(impl.levelMeters[1], nullptr);
    EXPECT_EQ(impl.levelMeters[2], nullptr);
    EXPECT_EQ(impl.themeName, "Default");
    ASSERT_NE(impl.themeMenu->getCurrent(), nullptr);
    EXPECT_EQ(impl.themeMenu->getCurrent()->getTitle(), "Default");
    EXPECT_LT(impl.themeAppliers.size(), 128u);
    EXPECT_EQ(impl.rootView->getBackgroundColor(), impl.theme->frameBackground)
        << "the theme loaded and its colours applied";
    // A rule of (10, 35, 355, 40) is the one row y = 37.
    auto* middleBox = static_cast<CViewContainer*>(
        static_cast<CViewContainer*>(impl.rootView->getView(1))->getView(1));
    EXPECT_EQ(middleBox->getView(0)->getViewSize(), CRect(10, 37, 355, 38));
    // The wheel step is a fraction of the control's range. Tuning runs from 300 to 500 Hz, a span
    // of 200, so 0.1 / 200 moves it by 0.1 Hz.
    EXPECT_EQ(impl.pitchEdit->getWheelInc(), 0.1f / 200);
    // The editor must take itself out of the controller when it is destroyed, or later values
    // would go to a dead receiver.
    editor.reset();
    EXPECT_EQ(controller.receiver, nullptr);
}

TEST_F(PanelFixture, ValueTextsOfTheMenus)
{
    Editor::Impl& impl = make();
    struct Case
    {
        CControl* control;
        float value;
        const char* text; // nullptr: the widget's own number, not a name
    };
    // The preload menu counts frames of four bytes: 8192 * 4 = 32768 bytes is 32 kB. Other menus
    // hold an entry number: oversampling 3 is 2^3 = 8x, octave 5 is titled 4 because entry 0 is
    // -1, and zoom 2 is 100 + 2 * 25 = 150%.
    const Case cases[] = {
        {impl.preloadMenu, 8192, "32 kB"},
        {impl.preloadMenu, 1024, "4 kB"},
        {impl.oversamplingMenu, 3, "8x"},
        {impl.oversamplingMenu, 0, "1x"},
        {impl.sampleQualityMenu, 10, "Sinc 72"},
        {impl.oscillatorQualityMenu, 3, "Dual-High"},
        {impl.rootNoteMenu, 1, "C#"},
        {impl.rootOctaveMenu, 0, "-1"},
        {impl.rootOctaveMenu, 5, "4"},
        {impl.zoomMenu, 2, "150%"},
        {impl.polyphonyMenu, 64, "\xEE\x83\x97"},
        {impl.pitchEdit, 415, "415.0 Hz"},
    };
    for (const auto& c : cases)
    {
        c.control->setValue(c.value);
        const std::string text = c.control == impl.pitchEdit
                                     ? impl.pitchEdit->getText()
                                     : static_cast<CParamDisplay*>(c.control)->getValueText();
        EXPECT_EQ(text, c.text) << c.value;
    }
    // A preload of 1000 frames shows as 4 kB; values beyond a quality table have no name.
    impl.preloadMenu->setMin(0);
    // Without this the menu's lower limit could hold 1000 up to 1024. At four bytes a frame, 1000
    // frames are 4000 bytes.
    impl.preloadMenu->setValue(1000);
    EXPECT_EQ(impl.preloadMenu->getValueText(), "4 kB");
    // Raises the limit so that 11, one past the last quality, is really stored; the text lookup
    // then has to cope with an index outside its table.
    impl.sampleQualityMenu->setMax(20);
    impl.sampleQualityMenu->setValue(11);
    EXPECT_EQ(impl.sampleQualityMenu->getValueText().find("Sinc"), std::string::npos);
    impl.oscillatorQualityMenu->setMax(20);
    impl.oscillatorQualityMenu->setValue(4);
    EXPECT_EQ(impl.oscillatorQualityMenu->getValueText().find("High"), std::string::npos);
    // Seven entries are the doublings from 1024 to 65536 frames; nine zooms are the steps of 25
    // from 100 to 300.
    EXPECT_EQ(impl.preloadMenu->getNbEntries(), 7u);
    EXPECT_EQ(impl.pitchPresetMenu->getNbEntries(), 11u);
    EXPECT_EQ(impl.zoomMenu->getNbEntries(), 9);
}

TEST_F(PanelFixture, ValuesFromThePlugInChangeWhatTheViewsShow)
{
    Editor::Impl& impl = make();
    const float nan = std::nanf("");
    struct Case
    {
        EditorValueId id;
        float value;
        std::function<bool()> holds;
        const char* what;
    };
    // The cases run in order on one editor. Oversampling arrives as a factor and becomes an entry
    // by its power of two, rounded down: 8 gives 3, 3 gives 1, and anything below 2 gives 0. Root
    // key 60 splits into note 60 % 12 = 0 and octave entry 60 / 12 = 5. Fractions are cut off, so
    // 96.7 shows as 96.
    const Case cases[] = {
        {ids::Oversampling, 8, [&] { return impl.oversamplingMenu->getValue() == 3; }, "8 is 8x"},
        {ids::Oversampling, 3, [&] { return impl.oversamplingMenu->getValue() == 1; }, "3 is 2x"},
        {ids::Oversampling, 1, [&] { return impl.oversamplingMenu->getValue() == 0; }, "1 is 1x"},
        {ids::Oversampling, -4, [&] { return impl.oversamplingMenu->getValue() == 0; }, "-4"},
        {ids::TuningRootKey, 60,
         [&] { return impl.rootNoteMenu->getValue() == 0 && impl.rootOctaveMenu->getValue() == 5; },
         "key 60 is C 4"},
        {ids::TuningRootKey, -3,
         [&] { return impl.rootNoteMenu->getValue() == 0 && impl.rootOctaveMenu->getValue() == 0; },
         "below 1 is key 0"},
        {ids::Polyphony, 96.7f,
         [&]
         { return impl.polyphonyMenu->getValue() == 96 && impl.polyphonyLabel->getText() == "96"; },
         "polyphony"},
        {ids::SustainCancelsRelease, nan,
         [&] { return impl.sustainCancelsReleaseBox->getValue() == 1; }, "NaN counts as set"},
        {ids::RegionCount, 12.9f, [&] { return impl.infoCounts[3]->getText() == "12"; }, "regions"},
        {ids::ActiveVoiceCount, 3, [&] { return impl.voicesLabel->getText() == "3"; }, "voices"},
        {ids::KeyValue + 61, 2, [&] { return impl.keyboard->getKeyValue(61) == 1; }, "held to 1"},
        {ids::KeyValue + 61, nan, [&] { return impl.keyboard->getKeyValue(61) == 1; }, "NaN key"},
        {ids::VisiblePanel, nan, [&] { return impl.visiblePanel == 0; }, "NaN panel"},
        {ids::VisiblePanel, 2, [&] { return impl.visiblePanel == 2; }, "panel 2"},
        {ids::VisiblePanel, 9, [&] { return impl.visiblePanel == 3; }, "held to 3"},
        {ids::ControllerValue + 7, 0.25f, [&] { return impl.volumeKnob->getValue() == 0.25f; },
         "volume"},
        {ids::ControllerDefault + 10, 0.5f,
         [&] { return impl.panKnob->knob()->getDefaultValue() == 0.5f; }, "pan default"},
        {ids::OutputCount, nan, [&] { return impl.levelMeters[1] && !impl.levelMeters[2]; },
         "NaN count"},
    };
    for (const auto& c : cases)
    {
        // Checked straight after the call, with no clock step: values from the plug-in show at
        // once.
        impl.receiveValue(c.id, c.value);
        EXPECT_TRUE(c.holds()) << c.what;
    }
    // A title is the last part of the path without its extension. A path ending in a slash has no
    // last part, and ".sfz" has nothing before the extension, so both give "No file".
    impl.receiveValue(ids::UserFolder, "/home/u/sfz/");
    EXPECT_EQ(impl.userFolderButton->getTitle(), "No file");
    impl.receiveValue(ids::InstrumentFile, "/x/.sfz");
    EXPECT_EQ(impl.instrumentButton->getTitle(), "No file");
    // Backslashes separate folders too, so a path stored on Windows still gives a short title.
    impl.receiveValue(ids::InstrumentFile, "C:\\sfz\\Piano.sfz");
    EXPECT_EQ(impl.instrumentButton->getTitle(), "Piano");
    impl.receiveValue(ids::TuningFile, "/t/just.scl");
    EXPECT_EQ(impl.tuningFileButton->getTitle(), "just");
    impl.receiveValue(ids::Polyphony, "64"); // a text for a number: ignored
    // The 96 is left from the table above, where 96.7 was received.
    EXPECT_EQ(impl.polyphonyMenu->getValue(), 96);
}

TEST_F(PanelFixture, KeyswitchAndMemoryReplies)
{
    Editor::Impl& impl = make();
    sfz::MessageArgument key{};
    key.i = 61;
    // Labels arrive before any keyswitch is active and are kept by key, so the later reply can
    // find its own.
    impl.receiveValue(ids::KeyswitchLabel + 61, "Legato");
    impl.receiveValue(ids::KeyswitchLabel + 62, "Other");
    // The signature "N" means no keyswitch and comes without arguments, so the null pointer must
    // not be read.
    impl.receiveMessage("/sw/last/current", "N", nullptr);
    EXPECT_EQ(impl.activeKeyswitch, -1);
    impl.receiveMessage("/sw/last/current", "i", &key);
    // Key 61 is 5 * 12 + 1: the second note of the octave titled 5 - 1 = 4.
    EXPECT_EQ(impl.keyswitchBadge->getText(), "C\u266F 4");
    EXPECT_EQ(impl.keyswitchText->getText(), "Legato");
    EXPECT_TRUE(impl.keyswitchBadge->isVisible());
    EXPECT_FALSE(impl.noKeyswitchText->isVisible());
    impl.receiveValue(ids::KeyswitchLabel + 61, "Marcato");
    EXPECT_EQ(impl.keyswitchText->getText(), "Marcato") << "the active key's label at once";
    impl.receiveMessage("/sw/last/current", "s", &key); // wrong signature
    impl.receiveMessage("/sw/last/other", "N", nullptr);
    // Neither the wrong signature nor the unknown path changed the active key.
    EXPECT_EQ(impl.activeKeyswitch, 61);
    impl.receiveMessage("/sw/last/current", "N", nullptr);
    EXPECT_FALSE(impl.keyswitchBadge->isVisible());
    EXPECT_TRUE(impl.noKeyswitchText->isVisible());

    struct Memory
    {
        std::int64_t bytes;
        const char* text;
    };
    // Units are decimal and are chosen before rounding: 999999 is still below a million, so it
    // shows as 1000 kB and not as 1 MB.
    for (const auto& m : {Memory{999999, "1000 kB"}, Memory{1000000, "1 MB"},
                          Memory{1000000000, "1.0 GB"}, Memory{0, "0 kB"}})
    {
        sfz::MessageArgument bytes{};
        bytes.h = m.bytes;
        impl.receiveMessage("/mem/buffers", "h", &bytes);
        EXPECT_EQ(impl.memoryLabel->getText(), m.text);
    }
    // The size is expected as a 64-bit "h". An "i" is ignored, and the label keeps the text of the
    // last case.
    impl.receiveMessage("/mem/buffers", "i", &key);
    EXPECT_EQ(impl.memoryLabel->getText(), "0 kB");

    // The memory is asked for once a second, one queued message per millisecond tick.
    controller.messages.clear();
    // Two seconds bring two requests, and the extra millisecond gives the queue its tick to send
    // the second.
    seams.clock.advance(2001);
    EXPECT_EQ(controller.messages, (std::vector<std::string>{"/mem/buffers ", "/mem/buffers "}));
}

TEST_F(PanelFixture, ControlsSendTheirValuesAndCommands)
{
    Editor::Impl& impl = make();
    change(impl.polyphonyMenu, 128);
    EXPECT_EQ(sentFloat(ids::Polyphony), 128);
    EXPECT_EQ(impl.polyphonyLabel->getText(), "128");
    change(impl.oversamplingMenu, 2);
    EXPECT_EQ(sentFloat(ids::Oversampling), 4) << "entry 2 is the factor 4";
    // Set without reporting, so nothing is sent yet. The octave's change then sends both menus as
    // one key: 0 * 12 + 9 = 9.
    impl.rootNoteMenu->setValue(9);
    change(impl.rootOctaveMenu, 0);
    EXPECT_EQ(sentFloat(ids::TuningRootKey), 9) << "the octave titled -1";
    // A preset sends the tuning frequency and also moves the pitch edit, so the two controls
    // agree.
    change(impl.pitchPresetMenu, 415);
    EXPECT_EQ(sentFloat(ids::TuningFrequency), 415);
    EXPECT_EQ(impl.pitchEdit->getValue(), 415);
    change(impl.freewheelingOscillatorQualityMenu, 2);
    EXPECT_EQ(sentFloat(ids::FreewheelingOscillatorQuality), 2);
    change(impl.volumeKnob->knob(), 0.75f);
    EXPECT_EQ(sentFloat(ids::ControllerValue + 7), 0.75f);
    EXPECT_EQ(impl.volumeKnob->getValue(), 0.75f);
    // An empty path is the command to drop the Scala file, and the title follows at once without
    // waiting for an answer.
    change(impl.tuningResetButton, 1);
    EXPECT_EQ(controller.last(ids::TuningFile)->getString(), "");
    EXPECT_EQ(impl.tuningFileButton->getTitle(), "No file");

    // Panel buttons: the panel's value is sent even when the panel is already shown.
    controller.sent.clear();
    change(impl.panelButtons[0], 1);
    EXPECT_EQ(sentFloat(ids::VisiblePanel), 0);
    EXPECT_EQ(impl.visiblePanel, 0u);
    change(impl.panelButtons[3], 1);
    EXPECT_EQ(impl.visiblePanel, 3u);
    EXPECT_TRUE(impl.panelButtons[3]->isVisible());

    // Edit gestures name the parameter behind the control.
    for (CControl* c :
         {static_cast<CControl*>(impl.rootNoteMenu), static_cast<CControl*>(impl.panKnob->knob()),
          static_cast<CControl*>(impl.sampleQualityMenu)})
    {
        impl.controlBeginEdit(c);
        impl.controlEndEdit(c);
    }
    // Three controls make two gestures: the root note is parameter 6, the pan knob is controller
    // 10's id, and the sample quality menu names no parameter.
    EXPECT_EQ(controller.edits,
              (std::vector<std::string>{"begin 6", "end 6", "begin 155", "end 155"}));

    // The keyboard's notes: a note-on never has velocity 0.
    impl.keyboard->onKeyPressed(60, 0.0f);
    impl.keyboard->onKeyPressed(61, 1.0f);
    impl.keyboard->onKeyReleased(60, 0.5f);
    EXPECT_EQ(controller.midi, (std::vector<std::vector<std::uint8_t>>{
                                   {0x90, 60, 1}, {0x90, 61, 127}, {0x80, 60, 63}}));

    // The controls panel's knobs send their controller and show it on the knob boxes.
    impl.controlsPanel->onValueChange(10, 0.3f);
    EXPECT_EQ(sentFloat(ids::ControllerValue + 10), 0.3f);
    EXPECT_EQ(impl.panKnob->getValue(), 0.3f);

    // Editing, a Scala file and the folder open through the desktop's handlers.
    impl.receiveValue(ids::InstrumentFile, "/sfz/a.sfz");
    // No user folder has been received in this test, so opening the folder uses this one.
    impl.receiveValue(ids::FallbackFolder, "/fallback");
    launched.clear();
    impl.valueChanged(impl.fileMenu); // the menu itself does nothing
    for (int32_t tag : {tags::EditFile, tags::OpenSfzFolder})
    {
        // The editor picks the command by the control's tag, so a bare control with that tag
        // serves as the menu entry. The value 1 stands for the press.
        CControl entry(CRect(), nullptr, tag);
        entry.setValue(1);
        impl.valueChanged(&entry);
    }
    ASSERT_EQ(launched.size(), 2u);
    // The path is the last argument of the command; what comes before it depends on the desktop's
    // launcher and is not checked.
    EXPECT_EQ(launched[0].back(), "/sfz/a.sfz");
    EXPECT_EQ(launched[1].back(), "/fallback");
}

TEST_F(PanelFixture, ChoosersLoadWhatIsChosenAndCreatingAFileWritesIt)
{
    Editor::Impl& impl = make();
    impl.receiveValue(ids::UserFolder, scratch.path.string());
    // The clock step inside change() is what lets the chooser appear.
    change(impl.instrumentButton, 1);
    ASSERT_NE(seams.presenter.selector, nullptr);
    EXPECT_EQ(seams.presenter.selector->getTitle(), "Load SFZ file");
    EXPECT_EQ(seams.presenter.selector->getFileExtensions().size(), 9u);
    EXPECT_EQ(seams.presenter.selector->getInitialDirectory(), scratch.path.string() + "/");
    EXPECT_FALSE(impl.frameDisabler->isInputEnabled()) << "the editor waits for the chooser";
    seams.presenter.answer({"/sfz/Strings.sfz"});
    EXPECT_EQ(controller.last(ids::InstrumentFile)->getString(), "/sfz/Strings.sfz");
    EXPECT_EQ(impl.instrumentButton->getTitle(), "Strings");
    // Input does not return with the answer but a little later, so the clock has to move before
    // the check.
    seams.clock.advance(100);
    EXPECT_TRUE(impl.frameDisabler->isInputEnabled());

    controller.sent.clear();
    change(impl.tuningFileButton, 1);
    ASSERT_NE(seams.presenter.selector, nullptr);
    EXPECT_EQ(seams.presenter.selector->getInitialDirectory(), scratch.path.string() + "/")
        << "no Scala file yet: the user folder";
    // An empty list is what the chooser hands over when it is cancelled.
    seams.presenter.answer({});
    EXPECT_EQ(controller.last(ids::TuningFile), nullptr) << "a cancelled chooser does nothing";

    change(impl.userFolderButton, 1);
    ASSERT_NE(seams.presenter.selector, nullptr);
    EXPECT_EQ(seams.presenter.selector->getStyle(), CNewFileSelector::kSelectDirectory);
    seams.presenter.answer({"/music/sfz"});
    EXPECT_EQ(controller.last(ids::UserFolder)->getString(), "/music/sfz");
    EXPECT_EQ(impl.userFolderButton->getTitle(), "sfz");

    // A new file gets ".sfz" when it lacks it exactly, its two lines, is loaded and opened.
    launched.clear();
    // The test for the ending respects case here, so "Song.SFZ" becomes "Song.SFZ.sfz", although
    // stepping through a folder accepts "d.SFZ".
    impl.createInstrumentFileAt((scratch.path / "Song.SFZ").string());
    const auto made = scratch.path / "Song.SFZ.sfz";
    std::ifstream in(made);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "<region>sample=*sine\nampeg_attack=0.02 ampeg_release=0.1\n");
    EXPECT_EQ(controller.last(ids::InstrumentFile)->getString(), made.string());
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].back(), made.string());
    // An existing file is loaded and opened unchanged.
    const std::string existing = scratch.file("Old.sfz", "<region>sample=x.wav\n");
    impl.createInstrumentFileAt(existing);
    std::ifstream kept(existing);
    std::string keptText((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(keptText, "<region>sample=x.wav\n");
    EXPECT_EQ(controller.last(ids::InstrumentFile)->getString(), existing);
    // A file that cannot be written is reported and neither loaded nor opened.
    launched.clear();
    // Without this the paths sent above would be found by last() and hide that nothing was sent.
    controller.sent.clear();
    // The parent folder does not exist and is not created, so opening the file for writing fails.
    impl.createInstrumentFileAt((scratch.path / "no-such-folder" / "New").string());
    EXPECT_EQ(controller.last(ids::InstrumentFile), nullptr);
    EXPECT_TRUE(launched.empty());
}

// Puts the editor on a file, steps once and checks which path is sent. The current file is given
// by path alone and need not exist, as with "b.sfz" in the folder that has a and c.
TEST_F(PanelFixture, SteppingThroughAFoldersInstrumentFiles)
{
    Editor::Impl& impl = make();
    // Names in byte order: a.sfz, c.sfz, d.SFZ (".sfz", a folder and other files are not
    // offered); and a folder of a and c only.
    const auto folder = scratch.path / "step", pair = scratch.path / "pair";
    // Makes the parent as well. "sub.sfz" is a folder with a fitting name, so the listing must
    // look at the file type and not just at the extension.
    fs::create_directories(folder / "sub.sfz");
    fs::create_directories(pair);
    for (const char* name : {"a.sfz", "c.sfz", "d.SFZ", ".sfz", "b.wav", "notes.txt"})
        std::ofstream(folder / name) << "";
    for (const char* name : {"a.sfz", "c.sfz"})
        std::ofstream(pair / name) << "";
    struct Case
    {
        const fs::path& in;
        const char* current;
        int direction;
        const char* loads;
    };
    // A name that is not offered takes the place of the next one after it: b.wav stands at c.sfz,
    // so back gives a.sfz and forward d.SFZ. Both ends wrap, so back from a.sfz gives d.SFZ, and
    // zz.wav, after every name, steps forward to a.sfz.
    const Case cases[] = {
        {pair, "b.sfz", -1, "a.sfz"},   {pair, "b.sfz", +1, "a.sfz"},
        {folder, "b.wav", -1, "a.sfz"}, {folder, "b.wav", +1, "d.SFZ"},
        {folder, "a.sfz", -1, "d.SFZ"}, {folder, "d.SFZ", +1, "a.sfz"},
        {folder, "a.sfz", +1, "c.sfz"}, {folder, "zz.wav", +1, "a.sfz"},
    };
    for (const auto& c : cases)
    {
        controller.sent.clear();
        impl.instrumentPath = (c.in / c.current).string();
        impl.stepInstrumentFile(c.direction);
        const EditorValue* loaded = controller.last(ids::InstrumentFile);
        ASSERT_NE(loaded, nullptr) << c.current << " " << c.direction;
        EXPECT_EQ(loaded->getString(), (c.in / c.loads).string())
            << c.current << " " << c.direction;
    }
    // One file alone, an empty path and a folder that cannot be listed step nowhere.
    const auto single = scratch.path / "single";
    fs::create_directories(single);
    std::ofstream(single / "only.sfz") << "";
    // None of the three may send anything, not even the path that is already loaded.
    for (const std::string& path : {(single / "only.sfz").string(), std::string(),
                                    (scratch.path / "missing" / "x.sfz").string()})
    {
        controller.sent.clear();
        impl.instrumentPath = path;
        impl.stepInstrumentFile(+1);
        EXPECT_EQ(controller.last(ids::InstrumentFile), nullptr) << path;
    }
    EXPECT_TRUE(hasSfzExtension("X.SFZ"));
    // A name that is just the extension has no stem, so it is not an instrument file.
    EXPECT_FALSE(hasSfzExtension(".sfz"));
    EXPECT_FALSE(hasSfzExtension("x.sfzz"));
}

TEST_F(PanelFixture, TheStoredDefaultZoomOpensTheEditor)
{
    struct Case
    {
        const char* stored;
        double zoom;
        int entry;
    };
    // A stored text is read up to the first character that is not a digit, after spaces and a
    // sign, so " +150x" is 150. It counts only if the menu has that entry, (150 - 100) / 25 = 2;
    // 130, a negative number and one too large to hold give 1.0.
    const Case cases[] = {{"150", 1.5, 2},    {"130", 1.0, 0},
                          {"abc", 1.0, 0},    {"", 1.0, 0},
                          {" +150x", 1.5, 2}, {"300", 3.0, 8},
                          {"-100", 1.0, 0},   {"123456789012345678901234567890", 1.0, 0}};
    for (const auto& c : cases)
    {
        // Stored before the editor is made, because the zoom is taken from the settings as the
        // editor opens.
        ASSERT_TRUE(setSetting("default_zoom", c.stored));
        // The frame outlives each editor of this loop and would otherwise keep the zoom of the
        // case before.
        frame->setZoom(1.0);
        Editor::Impl& impl = make();
        EXPECT_EQ(frame->getZoom(), c.zoom) << c.stored;
        EXPECT_EQ(impl.zoomMenu->getCurrentIndex(), c.entry) << c.stored;
        EXPECT_EQ(Editor::defaultZoom().value_or(1.0), c.zoom) << c.stored;
        // Detaches this editor before the next one opens in the same frame.
        editor.reset();
    }
    // Choosing an entry zooms the frame at once and tells the view, which resizes the host's
    // window; choosing it again asks nothing more. "Set Default" stores it for the next opening.
    ASSERT_TRUE(setSetting("default_zoom", "100"));
    frame->setZoom(1.0);
    Editor::Impl& impl = make();
    controller.sent.clear();
    change(impl.zoomMenu, 2);
    EXPECT_EQ(frame->getZoom(), 1.5);
    EXPECT_EQ(sentFloat(ids::Zoom), 150.0f);
    change(impl.zoomMenu, 2);
    // One send for two identical choices. The view resizes the host's window on this value, so
    // repeating it would ask for a second resize.
    EXPECT_EQ(controller.sent.size(), 1u);
    // Choosing a zoom changes this editor alone; the setting moves when the save button is
    // pressed.
    EXPECT_EQ(getSetting("default_zoom", ""), "100");
    change(impl.saveZoomButton, 1);
    EXPECT_EQ(getSetting("default_zoom", ""), "150");
    change(impl.zoomMenu, 0);
    EXPECT_EQ(frame->getZoom(), 1.0);
    EXPECT_EQ(sentFloat(ids::Zoom), 100.0f);
    EXPECT_EQ(getSetting("default_zoom", ""), "150");
    // Parsing gives the plain number and checks no range; whether it is a usable zoom is decided
    // afterwards.
    EXPECT_EQ(parseZoomSetting("  -42abc"), -42);
}

TEST_F(PanelFixture, LevelMetersFollowTheOutputCountAndComeBackAfterNone)
{
    Editor::Impl& impl = make();
    // Counts the slots that hold a meter; the array has places for sixteen, and unused ones are
    // null.
    const auto meters = [&]
    {
        int n = 0;
        for (auto* m : impl.levelMeters)
            n += m != nullptr;
        return n;
    };
    impl.receiveValue(ids::OutputCount, 0.0f);
    EXPECT_EQ(meters(), 0);
    // The level of an output without a meter may still arrive, so the empty slot must be checked
    // before it is used.
    impl.receiveValue(ids::OutputLevel + 0, 0.5f); // no meter: ignored
    impl.receiveValue(ids::OutputCount, 4.0f);
    EXPECT_EQ(meters(), 4) << "meters come back after a count of 0";
    EXPECT_EQ(impl.levelMeters[0]->getViewSize().left, 155);
    // Four meters of 12.5 with gaps of 1 end at 155 + 40.5 + 12.5 = 208. Sixteen end at the same
    // edge, so the meters get narrower and the strip keeps its width.
    EXPECT_EQ(impl.levelMeters[3]->getViewSize().right, 155 + 3 * (12.5 + 1) + 12.5);
    impl.receiveValue(ids::OutputCount, 40.0f);
    EXPECT_EQ(meters(), 16) << "a count above 16 is 16";
    EXPECT_NEAR(impl.levelMeters[15]->getViewSize().right, 208, 1e-9);
    impl.receiveValue(ids::OutputLevel + 15, 0.1f);
    // A level of 0.1 is 20 * log10(0.1) = -20 dB.
    EXPECT_NEAR(impl.levelMeters[15]->fraction(), 0.5f, 1e-4) << "-20 dB fills half";
    // Infinity has to be limited before it is turned into an integer, as that conversion is
    // undefined for values out of range.
    impl.receiveValue(ids::OutputCount, std::numeric_limits<float>::infinity());
    EXPECT_EQ(meters(), 16);
}

TEST_F(PanelFixture, PanelsAndTheImageView)
{
    Editor::Impl& impl = make();
    CBitmap* background = impl.imageView->getBackground();
    ASSERT_NE(background, nullptr);
    impl.showPanel(3);
    EXPECT_EQ(impl.imageView->getBackground(), background) << "Settings keeps the image";
    impl.showPanel(2);
    EXPECT_EQ(impl.imageView->getBackground(), nullptr) << "Controls without an image";
    impl.receiveValue(ids::ControlsImage, scratch.file("broken.png", "not an image"));
    EXPECT_EQ(impl.imageView->getBackground(), nullptr);
    // The file begins like a PNG but stops inside the eight-byte signature. An unreadable
    // background falls back to the default image, while an unreadable controls image above leaves
    // the view empty.
    impl.receiveValue(ids::BackgroundImage, scratch.file("truncated.png", "\x89PNG\r\n"));
    EXPECT_EQ(impl.backgroundImage, impl.defaultBackgroundImage);
    // A negative panel is held to 0, just as one too large is held to the last.
    impl.showPanel(-4);
    EXPECT_EQ(impl.visiblePanel, 0u);
    EXPECT_EQ(impl.imageView->getBackground(), impl.defaultBackgroundImage.get());

    // A hovered button's hint: 2 pixels below the button as it reports itself, its text's
    // width plus 10.
    impl.panelButtons[0]->onHoverEnter();
    EXPECT_TRUE(impl.hoverHint->isVisible());
    EXPECT_EQ(impl.hoverHint->getText(), "Home");
    const CRect hint = impl.hoverHint->getViewSize();
    EXPECT_EQ(hint.left, 11);
    EXPECT_EQ(hint.top, 103);
    // The box is sized from the measured text, so the check measures with the hint's own font and
    // allows one pixel for rounding.
    EXPECT_NEAR(hint.getWidth(), std::ceil(textWidth(*impl.hoverHint->getFont(), "Home")) + 10, 1);
    impl.panelButtons[0]->onHoverLeave();
    EXPECT_FALSE(impl.hoverHint->isVisible());
}

TEST_F(PanelFixture, TheAboutBoxShowsItsFactsOpensLinksAndLetsGoOfTheKeyboard)
{
    Editor::Impl& impl = make();
    SAboutDialog& about = *impl.aboutDialog;
    EXPECT_EQ(about.systemInfoLabel()->getText().substr(0, 1), "\n")
        << "no format before it is told";
    impl.receiveValue(ids::PluginFormat, "VST3");
    impl.receiveValue(ids::HostName, "First");
    // A later host name replaces the earlier one and does not add a line.
    impl.receiveValue(ids::HostName, "Second host");
    const std::string info = about.systemInfoLabel()->getText();
    // "VST3" and its newline fill positions 0 to 4, so searching from 5 finds the end of the
    // second line and the cut keeps exactly two lines.
    EXPECT_EQ(info.substr(0, info.find('\n', 5)), "VST3\nSecond host");
    // The pointer size gives the word: 8 bytes are "64 bits".
    EXPECT_NE(info.find("\n" + std::to_string(sizeof(void*) * 8) + " bits\n"), std::string::npos);
    // The inner area is 800 by 475, centred on a view of 775 by 515: (775 - 800) / 2 = -12.5 and
    // (515 - 475) / 2 = 20. It is wider than the editor, so its left edge is negative.
    EXPECT_EQ(about.innerArea()->getViewSize(), CRect(-12.5, 20, 787.5, 495));

    // Hovering a link shows its description under the buttons, 100 wider on each side.
    about.linkButton(2)->onHoverEnter();
    EXPECT_TRUE(about.descriptionLabel()->isVisible());
    EXPECT_EQ(about.descriptionLabel()->getText(), "Community chat");
    EXPECT_EQ(about.descriptionLabel()->getViewSize(), CRect(500, 435, 740, 460));
    about.linkButton(2)->onHoverLeave();
    EXPECT_FALSE(about.descriptionLabel()->isVisible());

    // A press opens the address 10 ms later; the release does nothing.
    launched.clear();
    // A button reports 1 when pressed and 0 when released; reacting to both would open the address
    // twice.
    about.linkButton(4)->setValue(1);
    about.valueChanged(about.linkButton(4));
    about.linkButton(4)->setValue(0);
    about.valueChanged(about.linkButton(4));
    EXPECT_TRUE(launched.empty());
    seams.clock.advance(11);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].back(), SAboutDialog::kLinks[4]);

    // Shown by the about button; hidden by a click beside the buttons, after which Escape is
    // the editor's again.
    change(static_cast<CControl*>(
               static_cast<CViewContainer*>(
                   static_cast<CViewContainer*>(impl.rootView->getView(1))->getView(0))
                   ->getView(0)),
           1);
    ASSERT_TRUE(about.isVisible());
    // The click goes through the frame, so hit-testing and mouse capture take part as they do in a
    // real window.
    frame->dispatchMouseDown(CPoint(300, 300), kLButton);
    frame->dispatchMouseUp(CPoint(300, 300), kLButton);
    EXPECT_FALSE(about.isVisible());
    KeyboardEvent escape = key(VirtualKey::Escape);
    frame->dispatchKeyboardEvent(escape);
    EXPECT_FALSE(escape.consumed) << "the hidden box no longer takes Escape";
    // Showing the box takes the keyboard again. Checking both states proves that the key handler
    // is added on show and removed on hide.
    about.show();
    KeyboardEvent again = key(VirtualKey::Escape);
    frame->dispatchKeyboardEvent(again);
    EXPECT_TRUE(again.consumed);
    EXPECT_FALSE(about.isVisible());
}

TEST_F(PanelFixture, AThemeChosenFromTheMenuIsStoredAndApplied)
{
    Editor::Impl& impl = make();
    const auto& names = Theme::getAvailableNames();
    // The order matters because menu entries are indices into this list: entry 1 must be "Dark".
    ASSERT_EQ(names, (std::vector<std::string>{"Default", "Dark"}));
    const CColor before = impl.rootView->getBackgroundColor();
    change(impl.themeMenu, 1);
    EXPECT_EQ(impl.themeName, "Dark");
    // Reads the stored name back, which is what the next editor would start with.
    EXPECT_EQ(Theme::loadCurrentName(), "Dark");
    EXPECT_NE(impl.rootView->getBackgroundColor(), before);
    EXPECT_EQ(impl.rootView->getBackgroundColor(), impl.theme->frameBackground);
    // The badge takes its colour from the inverted palette, so this shows that the appliers reach
    // it as well as the root view.
    EXPECT_EQ(impl.keyswitchBadge->getBackColor(),
              impl.theme->invertedPalette[Palette::valueBackground]);
    change(impl.themeMenu, 7); // not an entry: nothing
    EXPECT_EQ(impl.themeName, "Dark");
}

// The keyboard on its own: geometry, hit-testing, velocities, drags and colours.
TEST_F(PanelFixture, TheKeyboardPlaysWhatIsClickedAndDragged)
{
    auto piano = owned(new SPiano(CRect(0, 0, 776, 70)));
    EXPECT_EQ(piano->getDimensions().keyWidth, 10u);
    EXPECT_EQ(piano->getDimensions().keyBounds.left, 8 + 30);
    EXPECT_EQ(piano->getDimensions().keyBounds.bottom, 8 + 54 - 4) << "no font: no labels";
    std::vector<std::string> played;
    // Each event becomes a text with the velocity in hundredths, cut off, so that order and
    // strength compare in one list.
    piano->onKeyPressed = [&](unsigned k, float v)
    { played.push_back("on " + std::to_string(k) + " " + std::to_string(int(v * 100))); };
    piano->onKeyReleased = [&](unsigned k, float) { played.push_back("off " + std::to_string(k)); };

    const CRect cSharp = piano->keyRect(61), d = piano->keyRect(62);
    // Velocity follows the height at which a key is hit: 0 at its top edge, and 49 of 50 pixels
    // down, as for the D key below, gives 0.98.
    CPoint top(cSharp.left + 2, cSharp.top);
    EXPECT_EQ(piano->onMouseDown(top, kLButton), kMouseEventHandled);
    EXPECT_EQ(played.back(), "on 61 0") << "the black key, at its top edge";
    CPoint within(cSharp.left + 3, cSharp.top + 5);
    piano->onMouseMoved(within, kLButton);
    EXPECT_EQ(played.size(), 1u) << "a drag within the key reports nothing";
    CPoint next(d.left + 5, d.bottom - 1);
    piano->onMouseMoved(next, kLButton);
    EXPECT_EQ(played, (std::vector<std::string>{"on 61 0", "off 61", "on 62 98"}));
    // The keys end at y = 58, so 69 is under them but still inside the view.
    CPoint outside(d.left + 5, 69);
    piano->onMouseMoved(outside, kLButton);
    piano->onMouseMoved(outside, kLButton);
    piano->onMouseUp(outside, kLButton);
    EXPECT_EQ(played, (std::vector<std::string>{"on 61 0", "off 61", "on 62 98", "off 62"}))
        << "off the keys, the key is released once";
    // The corner lies in the border around the keys. Such a click must be left unhandled, so that
    // no release is expected for it.
    CPoint none(2, 2);
    EXPECT_EQ(piano->onMouseDown(none, kLButton), kMouseEventNotImplemented);

    // Colours: used keys in hue 0.55, keyswitches in hue 0 (also when used), pressed darker.
    piano->setKeyUsed(64, true);
    piano->setKeyswitchUsed(65, true);
    // Marked as used after it became a keyswitch; the keyswitch colour has to win whatever the
    // order.
    piano->setKeyUsed(65, true);
    double h = 0, s = 0, v = 0;
    piano->keyColor(64).toHSV(h, s, v);
    // toHSV gives the hue in degrees, and 0.55 * 360 is 198. Hue 0 may come back just under 360
    // after rounding, so the keyswitch check accepts both sides.
    EXPECT_NEAR(h, 198, 6);
    piano->keyColor(65).toHSV(h, s, v);
    EXPECT_TRUE(h < 6 || h > 354) << h;
    EXPECT_EQ(piano->keyColor(67), kWhiteCColor);
    const double usedLuma = piano->keyColor(64).getLuma();
    // How far the key is down does not matter: 0.3 darkens by the same 0.2 as a full 1 does on the
    // white key below.
    piano->setKeyValue(64, 0.3f);
    EXPECT_NEAR(piano->keyColor(64).getLuma(), usedLuma - 0.2, 0.03);
    piano->setKeyValue(67, 1);
    EXPECT_NEAR(piano->keyColor(67).getLuma(), 0.8, 0.02);
    piano->setKeyValue(61, 1);
    EXPECT_NEAR(piano->keyColor(61).getLuma(), 0.55, 0.02);
    piano->setKeyValue(200, 1); // beyond the keys: ignored
}

TEST_F(PanelFixture, AKnobBoxShowsItsValueInEitherResolutionAndEditsIt)
{
    RecordingListener listener;
    // The frame owns the box once it is added, so there is no delete here.
    auto* box = new SKnobCCBox(CRect(0, 0, 120, 90), &listener, 7);
    frame->addView(box);
    box->setValue(0.5f);
    std::string text;
    // Low resolution shows 0 to 127 rounded: 0.5 * 127 = 63.5 becomes 64. High resolution shows
    // the value itself with two decimals.
    EXPECT_EQ(box->valueEdit()->getText(), "64");
    EXPECT_EQ(box->resolutionItem()->getTitle(), "Use high-res. CC");
    box->setHighResolution(true);
    EXPECT_EQ(box->valueEdit()->getText(), "0.50") << "the edit's text follows at once";
    box->setValue(1.0f);
    EXPECT_EQ(box->valueEdit()->getText(), "1.00");
    box->setHighResolution(false);

    struct Typed
    {
        const char* text;
        float value;
    };
    box->setValue(0.25f);
    // The order matters, as a refused text leaves the value before it: "abc" keeps the 1.0 from "
    // +127 ", and "12x" keeps 0 and is not read as 12. Numbers out of range are held to the ends,
    // so -1e50 gives 0.
    for (const auto& t :
         {Typed{"64", 64.0f / 127}, Typed{" +127 ", 1.0f}, Typed{"abc", 1.0f}, Typed{"1e50", 1.0f},
          Typed{"-1e50", 0.0f}, Typed{"nan", 0.0f}, Typed{"12x", 0.0f}})
    {
        box->valueEdit()->setText(t.text);
        EXPECT_EQ(box->valueEdit()->getValue(), t.value) << t.text;
    }

    // A double click opens the edit over the knob; another is not handled; losing the focus
    // closes it.
    EXPECT_EQ(frame->dispatchMouseDown(CPoint(60, 45), CButtonState(kLButton | kDoubleClick)),
              kMouseEventHandled);
    frame->dispatchMouseUp(CPoint(60, 45), kLButton);
    EXPECT_TRUE(box->isEditing());
    EXPECT_TRUE(box->knob()->isValueTextHidden());
    CPoint inside(60, 45);
    // Called on the box itself, since through the frame the open edit lies on top and would take
    // the click.
    EXPECT_EQ(box->onMouseDown(inside, CButtonState(kLButton | kDoubleClick)),
              kMouseEventNotImplemented);
    // Takes the focus from the edit, as a click elsewhere would.
    frame->setFocusView(nullptr);
    EXPECT_FALSE(box->isEditing());
    EXPECT_FALSE(box->knob()->isValueTextHidden());

    // The right button alone opens the resolution menu; with another button held it does not.
    EXPECT_EQ(frame->dispatchMouseDown(CPoint(60, 45), CButtonState(kRButton | kLButton)),
              kMouseEventHandled);
    EXPECT_EQ(seams.presenter.menu, nullptr);
    frame->dispatchMouseUp(CPoint(60, 45), kRButton);
    frame->dispatchMouseDown(CPoint(60, 45), kRButton);
    ASSERT_NE(seams.presenter.menu, nullptr);
    // The menu has one item, whose title names the resolution it switches to, so it changes after
    // each choice.
    seams.presenter.choose(0);
    EXPECT_TRUE(box->isHighResolution());
    EXPECT_EQ(box->resolutionItem()->getTitle(), "Use low-res. CC");
}

TEST_F(PanelFixture, TheControlsGridPlacesTheUsedControllers)
{
    auto* panel = new SControlsPanel(CRect(0, 0, 500, 300));
    frame->addView(panel);
    panel->setNameLabelFontColor(CColor(1, 2, 3));
    // Setting a value is enough to make a slot, while marking a controller as unused is not.
    panel->setControlValue(30, 0.5f);
    panel->setControlLabelText(31, "");
    panel->setControlUsed(40, false);
    EXPECT_EQ(panel->box(40), nullptr) << "an unused controller without a slot makes none";
    ASSERT_NE(panel->box(30), nullptr);
    EXPECT_EQ(panel->box(30)->ccLabel()->getText(), "CC 30");
    EXPECT_EQ(panel->box(30)->nameLabel()->getFontColor(), CColor(1, 2, 3)) << "slot 0's style";
    seams.clock.advance(5);
    panel->updateLayout();
    EXPECT_EQ(panel->getNbContentViews(), 0u) << "a slot stays hidden until it is used";
    // Without any visible box the container shrinks to its padding of 4.
    EXPECT_EQ(panel->getContainerSize().getHeight(), 4);

    for (uint32_t cc = 1; cc <= 20; ++cc)
        panel->setControlUsed(cc, true);
    // Marking a controller as used puts the layout off, so twenty changes lead to one pass once
    // the clock moves on.
    seams.clock.advance(2);
    // Twenty, not more: controllers 30 and 31 have been given a value or label but were never
    // marked as used.
    ASSERT_EQ(panel->getNbContentViews(), 20u);
    // trunc(496 / 128) = 3 columns, margin (496 - 384) / 2 = 56.
    EXPECT_EQ(panel->box(1)->getViewSize().left, 60);
    EXPECT_EQ(panel->box(3)->getViewSize().left, 60 + 2 * 128);
    EXPECT_EQ(panel->box(4)->getViewSize().left, 60);
    EXPECT_GT(panel->box(4)->getViewSize().top, panel->box(3)->getViewSize().top);

    panel->setViewSize(CRect(0, 0, 100, 300));
    // trunc(96 / 128) would be 0 columns, so the count is held to at least 1; a 0 would also be a
    // divisor when rows are worked out.
    panel->updateLayout();
    EXPECT_EQ(panel->box(2)->getViewSize().left, panel->box(1)->getViewSize().left)
        << "narrower than a box: one column";
}

// Roboto has no sharp; the note names of keyswitches take it from our own font, which the
// editor names as the fallback.
TEST_F(PanelFixture, CharactersRobotoLacksAreDrawnFromTheFallbackFont)
{
    const CFontDesc roboto("Roboto", 20), ours("Tamsel Misc Icons", 20);
    const std::string sharp = "\u266F";
    // Draws the text in black on a white bitmap and returns each pixel, so two fonts can be
    // compared by what they put on screen.
    const auto draw = [](const CFontDesc& font, const std::string& text)
    {
        COffscreenContext offscreen(CPoint(40, 30));
        CDrawContext* c = offscreen.getContext();
        c->setFillColor(kWhiteCColor);
        c->drawRect(CRect(0, 0, 40, 30), kDrawFilled);
        c->setFont(&font);
        c->setFontColor(kBlackCColor);
        c->drawString(text, CRect(0, 0, 40, 30), kLeftText);
        auto bitmap = offscreen.finish();
        std::vector<CColor> pixels;
        for (uint32_t y = 0; y < 30; ++y)
            for (uint32_t x = 0; x < 40; ++x)
                pixels.push_back(bitmap->getPixel(x, y));
        return pixels;
    };
    getPlatformFactory().setFallbackFontFamily("");
    // What Roboto draws for the sharp without a fallback. The later comparison needs it to show
    // that the fallback changed something.
    const auto missing = draw(roboto, sharp);
    getPlatformFactory().setFallbackFontFamily("Tamsel Misc Icons");
    EXPECT_EQ(draw(roboto, sharp), draw(ours, sharp));
    EXPECT_NE(draw(roboto, sharp), missing);
    // Measuring has to use the fallback as well, or text would be laid out with the wrong width.
    EXPECT_DOUBLE_EQ(textWidth(roboto, sharp), textWidth(ours, sharp));
    EXPECT_NE(draw(roboto, "C"), draw(ours, "C")) << "what Roboto has stays Roboto's";
    // The platform factory is shared by the tests of this process, so the setting is taken back.
    getPlatformFactory().setFallbackFontFamily("");
}

TEST_F(PanelFixture, AThemeThatFailsToLoadLeavesTheColoursTheViewsWereMadeWith)
{
    // A resource folder whose only theme is not a theme file.
    const fs::path resources = scratch.path / "resources";
    // The folder's name is what lists the theme, so "Default" is still found and shown in the menu
    // though its file cannot be read.
    fs::create_directories(resources / "Themes" / "Default");
    // The text stops inside a tag, so parsing fails after a valid beginning.
    std::ofstream(resources / "Themes" / "Default" / "theme.xml") << "<theme version=\"1\"><color";
    // Replaces the path set by the scratch folder and has to come before make(), which loads the
    // theme. The next test's scratch folder sets the usual path again.
    getPlatformFactory().setResourceBasePath(resources.string());
    Editor::Impl& impl = make();
    EXPECT_EQ(impl.themeName, "Default");
    EXPECT_EQ(impl.rootView->getBackgroundColor(), kTransparentCColor) << "no applier ran";
    EXPECT_EQ(impl.keyswitchBadge->getBackColor(), kBlackCColor);
    EXPECT_EQ(impl.imageView->getBackground(), nullptr) << "no background image to show";
    ASSERT_NE(impl.themeMenu->getCurrent(), nullptr);
    EXPECT_EQ(impl.themeMenu->getCurrent()->getTitle(), "Default");
}
} // namespace
