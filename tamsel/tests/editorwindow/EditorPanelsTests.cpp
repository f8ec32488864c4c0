// The editor as a user sees and drives it: the real view in an X window of its own server, fed
// by a processing processor, clicked, hovered, typed at and scrolled with real X input events,
// and photographed. Each picture is checked for what it must show and kept under
// the build's out/screenshots/tamsel/.
#include "editor/EditorImpl.h"
#include "plugin-core/PluginStateRecord.h"
#include "plugin-core/TamselParameters.h"
#include "plugin-core/TamselVstController.h"
#include "editor/TamselVstEditor.h"
#include "plugin-core/TamselVstProcessor.h"
#include "plugin-common/UserSettings.h"
#include "HostedPlugin.h"
#include "XHost.h"
#include "vst3/hosting/EventList.h"
#include "vst3/hosting/MemoryStream.h"
#include "vstgui/vstgui.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace tamsel;
using namespace vst3;
namespace ids = EditorValueIds;
using VSTGUI::CColor;
using VSTGUI::CPoint;
using VSTGUI::CRect;

// The settings and the resources of the whole program: a settings folder of its own, so that
// "Set Default" never reaches the user's, and the bundle's images, themes and fonts.
const std::filesystem::path& scratch()
{
    static const std::filesystem::path folder = []
    {
        auto path = std::filesystem::temp_directory_path() /
                    ("tamsel-editor-panels-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "config");
        ::setenv("XDG_CONFIG_HOME", (path / "config").c_str(), 1);
        VSTGUI::getPlatformFactory().setResourceBasePath(TAMSEL_BUNDLE_RESOURCES);
        return path;
    }();
    return folder;
}

struct ScratchRemover : ::testing::Environment
{
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(scratch(), ec);
    }
};
[[maybe_unused]] const auto* const scratchEnvironment =
    ::testing::AddGlobalTestEnvironment(new ScratchRemover);

struct Edits : Object<IComponentHandler>
{
    std::vector<std::string> log;
    tresult beginEdit(ParamID id) override
    {
        log.push_back("begin " + std::to_string(id));
        return kResultOk;
    }
    tresult performEdit(ParamID id, ParamValue) override
    {
        log.push_back("perform " + std::to_string(id));
        return kResultOk;
    }
    tresult endEdit(ParamID id) override
    {
        log.push_back("end " + std::to_string(id));
        return kResultOk;
    }
    tresult restartComponent(int32) override { return kResultOk; }
    bool has(const std::string& entry) const
    {
        return std::find(log.begin(), log.end(), entry) != log.end();
    }
};

using test::Picture;

Ptr<IComponent> stereoProcessor()
{
    scratch();
    TamselVstController::setViewFactory(&TamselVstEditor::create);
    auto component =
        Ptr<IComponent>::adopt(static_cast<IComponent*>(TamselVstProcessor::createStereo()));
    component->initialize(nullptr);
    return component;
}

Ptr<IEditController> stereoController()
{
    auto controller = Ptr<IEditController>::adopt(
        static_cast<IEditController*>(TamselVstController::createStereo()));
    controller->initialize(nullptr);
    return controller;
}

// The plug-in as a host runs it: a processor making audio, its controller connected, and the
// controller's view open in a window.
struct PlayedEditor : test::HostedPlugin
{
    TamselVstController* controller{nullptr};
    Ptr<Edits> edits = Ptr<Edits>::adopt(new Edits);

    PlayedEditor() : HostedPlugin(stereoProcessor(), stereoController())
    {
        controller = static_cast<TamselVstController*>(editController.get());
        controller->setComponentHandler(edits.get());
    }

    TamselVstEditor& editorView() { return static_cast<TamselVstEditor&>(*view); }
    Editor::Impl& impl() { return editorView().editor()->impl(); }
    VSTGUI::CFrame& frame() { return *editorView().frame(); }

    // Waits for the picture to settle (two captures alike) and returns it, saved under a name.
    Picture shot(const std::string& name)
    {
        Picture p = settled();
        test::writeScreenshot(name, p.rgba, p.width, p.height);
        return p;
    }

    template <typename F> bool until(F&& done)
    {
        return plugFrame->runUntil(std::forward<F>(done));
    }
};

// The frequency of a steady tone from its rising zero crossings, interpolated.
double frequencyOf(const std::vector<float>& s, double rate)
{
    std::vector<double> crossings;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0)
            crossings.push_back(double(i - 1) + s[i - 1] / (s[i - 1] - s[i]));
    if (crossings.size() < 3)
        return 0;
    return rate * double(crossings.size() - 1) / (crossings.back() - crossings.front());
}

// A small instrument with counts to show, two labelled controllers and two keyswitches.
std::string writeInstrument()
{
    const auto path = scratch() / "Panels.sfz";
    std::ofstream out(path);
    out << "<control> label_cc20=Brightness label_cc21=Attack set_cc20=100\n"
           "<curve> curve_index=7 v000=0 v127=1\n"
           "<master>\n"
           "<group> sw_lokey=24 sw_hikey=25 sw_default=24\n"
           "<region> sw_last=24 sw_label=Sustain lokey=48 hikey=72 sample=*sine "
           "cutoff=2000 cutoff_oncc20=2400\n"
           "<region> sw_last=25 sw_label=Staccato lokey=48 hikey=72 sample=*saw "
           "ampeg_attack_oncc21=1\n";
    return path.string();
}

#define REQUIRE_INPUT()                                                                            \
    if (!test::XServerEnvironment::available() || !test::canMakeInput())                           \
    GTEST_SKIP() << "no X server with input events"

// Frame points of the controls the tests use (the boxes' and panels' offsets added).
const CPoint kHomeButton(32, 89), kInformationButton(72, 89), kControlsButton(113, 89),
    kSettingsButton(153, 89), kAboutButton(92, 39), kVolumeKnob(595, 55);
const CPoint kPitchEdit(695, 347), kOversamplingMenu(215, 182), kZoomMenu(715, 207),
    kSetDefaultZoomButton(715, 232);

// Where a key of the keyboard is in the frame.
CPoint keyCentre(PlayedEditor& e, unsigned key)
{
    const CRect r = e.impl().keyboard->keyRect(key);
    return CPoint(r.left + r.getWidth() / 2, r.top + r.getHeight() * 0.8);
}

// A click at a point of the frame, where the window shows it at the frame's zoom.
void click(PlayedEditor& e, const CPoint& p, int button = 1)
{
    const double zoom = e.frame().getZoom();
    e.window->click(int(std::lround(p.x * zoom)), int(std::lround(p.y * zoom)), button);
}

TEST(EditorAsSeen, AClickedKeySoundsAtItsPitch)
{
    REQUIRE_INPUT();
    PlayedEditor e;
    ASSERT_TRUE(e.open());
    SPiano& keyboard = *e.impl().keyboard;
    const CPoint a4 = keyCentre(e, 69);
    e.window->moveTo(int(a4.x), int(a4.y));
    e.window->press(1);
    ASSERT_TRUE(e.until([&] { return keyboard.getKeyValue(69) == 1.0f; }));
    const auto audio = e.render(200);
    const std::vector<float> tail(audio.begin() + 9600, audio.end());
    EXPECT_NEAR(frequencyOf(tail, 48000), 440.0, 0.5) << "the key sounds at its pitch";
    float peak = 0;
    for (float s : tail)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.01f);
    const Picture held = e.shot("keyboard-pressed");
    const CColor pressedColor = keyboard.keyColor(69);
    e.window->release(1);
    ASSERT_TRUE(e.until([&] { return keyboard.getKeyValue(69) == 0.0f; }));
    const Picture released = e.shot("keyboard");

    // The pressed key is drawn darker than when it is up, in the same hue.
    const CColor down = held.at(int(a4.x), int(a4.y)), up = released.at(int(a4.x), int(a4.y));
    EXPECT_LE(Picture::distance(down, pressedColor), 3);
    EXPECT_LE(Picture::distance(up, keyboard.keyColor(69)), 3);
    EXPECT_LT(down.getLuma() + 0.1, up.getLuma());
}

// The most common colour of a rectangle and how many pixels differ from it by more than a
// little: the ink of a text or a glyph on its background.
int inkIn(const Picture& p, const CRect& r)
{
    std::map<std::uint32_t, int> colours;
    for (int y = std::max(0, int(r.top)); y < int(r.bottom) && y < p.height; ++y)
        for (int x = std::max(0, int(r.left)); x < int(r.right) && x < p.width; ++x)
        {
            const CColor c = p.at(x, y);
            ++colours[std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue];
        }
    if (colours.empty())
        return 0;
    const auto common = std::max_element(colours.begin(), colours.end(),
                                         [](auto& a, auto& b) { return a.second < b.second; });
    const CColor background(std::uint8_t(common->first >> 16), std::uint8_t(common->first >> 8),
                            std::uint8_t(common->first));
    int ink = 0;
    for (int y = std::max(0, int(r.top)); y < int(r.bottom) && y < p.height; ++y)
        for (int x = std::max(0, int(r.left)); x < int(r.right) && x < p.width; ++x)
            ink += Picture::distance(p.at(x, y), background) > 120;
    return ink;
}

bool shownOnScreen(const VSTGUI::CView* v)
{
    for (; v; v = v->getParentView())
        if (!v->isVisible())
            return false;
    return true;
}

// Every text and glyph view that is shown and has something to show has ink in its rectangle.
void expectInkInEveryTextView(const VSTGUI::CViewContainer& container, const Picture& p,
                              const std::string& picture)
{
    using namespace VSTGUI;
    for (uint32_t i = 0; i < container.getNbViews(); ++i)
    {
        CView* v = container.getView(i);
        if (!shownOnScreen(v))
            continue;
        if (auto* c = dynamic_cast<CViewContainer*>(v))
        {
            expectInkInEveryTextView(*c, p, picture);
            continue;
        }
        std::string text;
        if (auto* label = dynamic_cast<CTextLabel*>(v))
            text = label->getText();
        else if (auto* button = dynamic_cast<CTextButton*>(v))
            text = button->getTitle();
        else if (auto* display = dynamic_cast<CParamDisplay*>(v))
            text = display->getValueText();
        if (auto* menu = dynamic_cast<SActionMenu*>(v))
            text = menu->getTitle();
        if (text.empty() || text == " ")
            continue;
        const CRect r = v->translateToGlobal(v->getViewSize());
        EXPECT_GT(inkIn(p, r), 3) << picture << ": \"" << text << "\" at " << r.left << ", "
                                  << r.top;
    }
}

// A popup menu's entry: the menu opens in a window of its own, whose height its entries share.
void chooseFromOpenMenu(PlayedEditor& e, int entry, int entries, const std::string& picture)
{
    std::vector<std::array<int, 4>> menus;
    ASSERT_TRUE(e.until(
        [&]
        {
            menus = test::topLevelWindows(e.window->id);
            return !menus.empty();
        }))
        << "the menu opens";
    e.plugFrame->run(200);
    menus = test::topLevelWindows(e.window->id);
    ASSERT_FALSE(menus.empty());
    const auto m = menus.back();
    if (!picture.empty())
    {
        // The editor with the menu over it, as the screen shows them.
        const int w = std::max(e.window->size().first, m[0] + m[2]);
        const int h = std::max(e.window->size().second, m[1] + m[3]);
        test::writeScreenshot(picture, test::captureScreen(0, 0, w, h), w, h);
    }
    const int itemHeight = (m[3] - 8) / entries;
    ASSERT_TRUE(test::XWindow::clickOnScreenUntil(
        m[0] + m[2] / 2, m[1] + 4 + itemHeight * entry + itemHeight / 2,
        [&](int ms) { e.plugFrame->run(ms); },
        [&] { return test::topLevelWindows(e.window->id).empty(); }))
        << "the menu closes";
}

TEST(EditorAsSeen, EveryPanelShowsWhatTheInstrumentHolds)
{
    REQUIRE_INPUT();
    PlayedEditor e;
    ASSERT_TRUE(e.open());
    Editor::Impl& impl = e.impl();

    // A file dragged from another program and dropped on the editor is loaded, and the counts
    // of its description come back.
    const std::string file = writeInstrument();
    ASSERT_TRUE(e.window->dropFile(400, 300, file, [&] { e.plugFrame->run(10); }))
        << "the editor takes the drop";
    ASSERT_TRUE(e.until([&] { return impl.infoCounts[3]->getText() == "2"; }))
        << "the regions of the dropped file are counted";
    EXPECT_EQ(impl.instrumentButton->getTitle(), "Panels");
    EXPECT_EQ(impl.infoCounts[2]->getText(), "1") << "groups";

    // Hovering a panel button shows its hint below it.
    e.window->moveTo(int(kHomeButton.x), int(kHomeButton.y));
    ASSERT_TRUE(e.until([&] { return impl.hoverHint->isVisible(); }));
    EXPECT_EQ(impl.hoverHint->getText(), "Home");
    EXPECT_EQ(impl.hoverHint->getViewSize().top, 101 + 2);
    const Picture hint = e.shot("hint");
    EXPECT_GT(inkIn(hint, impl.hoverHint->getViewSize()), 10);
    e.window->moveTo(400, 300);
    ASSERT_TRUE(e.until([&] { return !impl.hoverHint->isVisible(); }));

    // The keys the instrument uses and its keyswitches are tinted in their hues.
    const Picture home = e.shot("panel-home");
    SPiano& keyboard = *impl.keyboard;
    const auto hueOf = [](const CColor& c)
    {
        double h = 0, s = 0, v = 0;
        c.toHSV(h, s, v);
        return h;
    };
    const CPoint used = keyCentre(e, 60), keyswitch = keyCentre(e, 24), unused = keyCentre(e, 96);
    EXPECT_LE(Picture::distance(home.at(int(used.x), int(used.y)), keyboard.keyColor(60)), 3);
    EXPECT_NEAR(hueOf(home.at(int(used.x), int(used.y))), 0.55 * 360, 12) << "a used key";
    EXPECT_NEAR(hueOf(home.at(int(keyswitch.x), int(keyswitch.y))), 0, 12) << "a keyswitch";
    EXPECT_EQ(home.at(int(unused.x), int(unused.y)), VSTGUI::kWhiteCColor) << "an unused key";

    // The knob's arc: the active track up to its value, the inactive one beyond.
    {
        SStyledKnob& knob = *impl.volumeKnob->knob();
        const CRect r = knob.translateToGlobal(knob.getViewSize());
        const double side = std::min(r.getWidth(), r.getHeight()) - 8;
        const CPoint c = r.getCenter();
        const auto onArc = [&](double degrees)
        {
            const double a = degrees * M_PI / 180;
            return home.at(int(std::lround(c.x + std::cos(a) * side / 2)),
                           int(std::lround(c.y + std::sin(a) * side / 2)));
        };
        const double v = knob.getValueNormalized(), at = 145 + 250 * v;
        ASSERT_GT(v, 0.2);
        ASSERT_LT(v, 0.8);
        EXPECT_LE(Picture::distance(onArc((145 + at) / 2),
                                    impl.theme->invertedPalette[Palette::knobActiveTrack]),
                  60);
        EXPECT_LE(Picture::distance(onArc((at + 395) / 2),
                                    impl.theme->invertedPalette[Palette::knobInactiveTrack]),
                  60);
    }

    // The rule rows of the middle box, the frame background between the boxes.
    const CColor rule = impl.theme->invertedPalette[Palette::text];
    EXPECT_GT(home.count(CRect(195, 42, 540, 43), rule, 8), 340);
    EXPECT_EQ(home.count(CRect(195, 41, 540, 42), rule, 8), 0);
    EXPECT_EQ(home.count(CRect(195, 43, 540, 44), rule, 8), 0);
    EXPECT_LE(Picture::distance(home.at(2, 50), impl.theme->frameBackground), 3);
    expectInkInEveryTextView(impl.rootView.get()[0], home, "panel-home");
    EXPECT_EQ(home.count(CRect(0, 0, 775, 515), VSTGUI::kRedCColor, 0), 0)
        << "no widget without its data";

    struct PanelCase
    {
        CPoint button;
        uint32_t panel;
        const char* picture;
    };
    for (const auto& c : {PanelCase{kInformationButton, PanelInformation, "panel-information"},
                          PanelCase{kControlsButton, PanelControls, "panel-controls"},
                          PanelCase{kSettingsButton, PanelSettings, "panel-settings"},
                          PanelCase{kHomeButton, PanelHome, ""}})
    {
        click(e, c.button);
        ASSERT_TRUE(e.until([&] { return impl.visiblePanel == c.panel; })) << c.picture;
        EXPECT_TRUE(impl.panels[c.panel]->isVisible());
        for (uint32_t other = 0; other < kNumPanels; ++other)
            EXPECT_EQ(impl.panels[other]->isVisible(), other == c.panel);
        if (!*c.picture)
            continue;
        if (c.panel == PanelControls)
        {
            ASSERT_TRUE(e.until(
                [&]
                {
                    auto* cp = impl.controlsPanel;
                    return cp->box(20) && cp->box(21) && cp->box(20)->isAttached() &&
                           cp->box(21)->isAttached();
                }))
                << "a box for each used controller";
        }
        const Picture p = e.shot(c.picture);
        expectInkInEveryTextView(impl.rootView.get()[0], p, c.picture);
        if (c.panel == PanelControls)
        {
            SKnobCCBox* brightness = impl.controlsPanel->box(20);
            ASSERT_NE(brightness, nullptr);
            EXPECT_EQ(brightness->nameLabel()->getText(), "Brightness");
            EXPECT_EQ(impl.controlsPanel->box(21)->nameLabel()->getText(), "Attack");
            EXPECT_NEAR(brightness->knob()->getDefaultValue(), 100.0f / 127, 1e-3)
                << "the instrument's default of the controller";
        }
        if (c.panel == PanelSettings)
        {
            const CColor normalRule = impl.theme->normalPalette[Palette::text];
            EXPECT_GT(p.count(CRect(10, 137, 250, 138), normalRule, 8), 235);
            EXPECT_GT(p.count(CRect(525, 277, 750, 278), normalRule, 8), 220);
            EXPECT_EQ(p.count(CRect(525, 276, 750, 277), normalRule, 8), 0);
        }
    }

    // A keyswitch the engine reports shows as its note and label (this picture, with the
    // pointer away, is the README's).
    e.window->moveTo(400, 300);
    ASSERT_TRUE(e.until([&] { return !impl.hoverHint->isVisible(); }));
    // The editor asks for the memory in use once a second and shows the processor's answer.
    ASSERT_TRUE(e.until(
        [&]
        {
            e.render(1);
            return !impl.memoryLabel->getText().empty();
        }));
    EXPECT_NE(impl.memoryLabel->getText().find("B"), std::string::npos);
    sfz::MessageArgument key{};
    key.i = 25;
    impl.receiveMessage("/sw/last/current", "i", &key);
    EXPECT_EQ(impl.keyswitchBadge->getText(), "C\u266F 1");
    EXPECT_EQ(impl.keyswitchText->getText(), "Staccato");
    const Picture switched = e.shot("keyswitch");
    EXPECT_GT(
        inkIn(switched, impl.keyswitchBadge->translateToGlobal(impl.keyswitchBadge->getViewSize())),
        10);
    int width = 0, height = 0;
    const auto again = e.window->capture(width, height);
    EXPECT_EQ(again, switched.rgba) << "a second capture is the same byte for byte";
}

// A session whose instrument is not at hand (its library's drive not mounted): the restored state
// goes on naming it, and the editor shows its name as it shows "No file", inactive. Once the file
// is there, the state restored again plays it (a clicked key sounds an octave up, as the file
// says) and shows its name as any other.
TEST(EditorAsSeen, AnInstrumentTheRestoredStateNamesButCannotOpenShowsAsMissing)
{
    REQUIRE_INPUT();
    PlayedEditor e;
    const auto library = scratch() / "Library not mounted";
    PluginStateRecord named;
    named.instrumentPath = (library / "Missing Grand.sfz").string();
    const std::vector<std::uint8_t> given = writeStateRecord(named);
    // As a host restores a session: the processor's state, then the controller's copy of it.
    const auto restore = [&]
    {
        auto forProcessor = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream(given));
        auto forController = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream(given));
        return e.component->setState(forProcessor.get()) == kResultOk &&
               e.editController->setComponentState(forController.get()) == kResultOk;
    };
    ASSERT_TRUE(restore());
    ASSERT_TRUE(e.open());
    Editor::Impl& impl = e.impl();
    STextButton& button = *impl.instrumentButton;
    const Palette& palette = button.getTextColor() == impl.theme->invertedPalette[Palette::text]
                                 ? impl.theme->invertedPalette
                                 : impl.theme->normalPalette;
    const CColor active = palette[Palette::text], inactive = palette[Palette::inactiveText];
    ASSERT_GT(Picture::distance(active, inactive), 60);
    const CRect title = button.translateToGlobal(button.getViewSize());
    e.window->moveTo(400, 300);

    EXPECT_EQ(button.getTitle(), "Missing Grand");
    EXPECT_TRUE(button.isInactive());
    const Picture missing = e.shot("instrument-missing");
    EXPECT_GT(missing.count(title, inactive, 24), 20) << "the name is drawn in the inactive colour";
    EXPECT_EQ(missing.count(title, active, 24), 0) << "and nowhere in the colour of a file there";
    auto saved = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream);
    ASSERT_EQ(e.component->getState(saved.get()), kResultOk);
    EXPECT_EQ(saved->bytes(), given) << "the session keeps the instrument";

    std::filesystem::create_directories(library);
    std::ofstream(library / "Missing Grand.sfz") << "<region> sample=*sine transpose=12\n";
    ASSERT_TRUE(restore());
    ASSERT_TRUE(e.until([&] { return !button.isInactive(); }));
    const Picture found = e.shot("instrument-found");
    EXPECT_GT(found.count(title, active, 24), 20) << "the name is drawn as any other";
    const CPoint a4 = keyCentre(e, 69);
    e.window->moveTo(int(a4.x), int(a4.y));
    e.window->press(1);
    ASSERT_TRUE(e.until([&] { return impl.keyboard->getKeyValue(69) == 1.0f; }));
    const auto audio = e.render(200);
    e.window->release(1);
    EXPECT_NEAR(frequencyOf({audio.begin() + 9600, audio.end()}, 48000), 880.0, 1.0)
        << "the instrument found plays";
}

TEST(EditorAsSeen, MenusValueEditsAndTheWheelReachTheParameters)
{
    REQUIRE_INPUT();
    PlayedEditor e;
    ASSERT_TRUE(e.open());
    Editor::Impl& impl = e.impl();
    const ParamID volume = kParamController0 + 7;

    // A double click opens the knob box's value edit; keypad Enter commits what was typed as
    // one edit the host hears, Escape puts the old value back.
    SKnobCCBox& box = *impl.volumeKnob;
    e.window->doubleClick(int(kVolumeKnob.x), int(kVolumeKnob.y));
    ASSERT_TRUE(e.until([&] { return box.isEditing() && box.valueEdit()->isPlatformEditOpen(); }));
    e.edits->log.clear();
    e.window->key("BackSpace");
    e.window->key("BackSpace");
    e.window->key("BackSpace");
    e.window->typeText("64");
    e.shot("value-edit");
    e.window->key("KP_Enter");
    ASSERT_TRUE(e.until([&] { return !box.isEditing(); }));
    EXPECT_TRUE(e.edits->has("begin " + std::to_string(volume))) << "the host sees the edit";
    EXPECT_TRUE(e.edits->has("end " + std::to_string(volume)));
    EXPECT_NEAR(e.controller->plainValue(volume), 64.0 / 127, 1e-4);
    EXPECT_EQ(box.valueEdit()->getText(), "64");

    e.window->doubleClick(int(kVolumeKnob.x), int(kVolumeKnob.y));
    ASSERT_TRUE(e.until([&] { return box.isEditing() && box.valueEdit()->isPlatformEditOpen(); }));
    e.edits->log.clear();
    e.window->typeText("9");
    e.window->key("Escape");
    ASSERT_TRUE(e.until([&] { return !box.isEditing(); }));
    EXPECT_TRUE(e.edits->log.empty()) << "Escape edits nothing";
    EXPECT_NEAR(e.controller->plainValue(volume), 64.0 / 127, 1e-4);
    EXPECT_EQ(box.valueEdit()->getText(), "64");

    // One wheel notch over the frequency steps it by 0.1 Hz.
    click(e, kSettingsButton);
    ASSERT_TRUE(e.until([&] { return impl.visiblePanel == PanelSettings; }));
    const double before = e.controller->plainValue(kParamTuningFrequency);
    e.window->wheel(int(kPitchEdit.x), int(kPitchEdit.y), true);
    ASSERT_TRUE(e.until([&] { return e.controller->plainValue(kParamTuningFrequency) != before; }));
    EXPECT_NEAR(e.controller->plainValue(kParamTuningFrequency) - before, 0.1, 1e-3);
    EXPECT_EQ(impl.pitchEdit->getText(), "440.1 Hz");

    // A menu opens in a window of its own and its entry is chosen by a click.
    click(e, kOversamplingMenu);
    chooseFromOpenMenu(e, 3, 4, "menu-open");
    ASSERT_TRUE(e.until([&] { return e.controller->plainValue(kParamOversampling) == 3.0; }))
        << "8x chosen";
    EXPECT_EQ(impl.oversamplingMenu->getValueText(), "8x");

    // Every theme, as the theme menu chooses it.
    const auto& names = Theme::getAvailableNames();
    ASSERT_GE(names.size(), 2u);
    for (std::size_t i = names.size(); i-- > 0;)
    {
        click(e, CPoint(715, 157));
        chooseFromOpenMenu(e, int(i), int(names.size()), "");
        ASSERT_TRUE(e.until([&] { return impl.themeName == names[i]; })) << names[i];
        const Picture settings = e.shot("theme-" + names[i] + "-settings");
        EXPECT_LE(Picture::distance(settings.at(2, 50), impl.theme->frameBackground), 3)
            << names[i];
        EXPECT_LE(
            Picture::distance(settings.at(300, 42), impl.theme->invertedPalette[Palette::text]), 3)
            << names[i] << ": the rule in the top bar";
        expectInkInEveryTextView(impl.rootView.get()[0], settings, names[i]);
        click(e, kHomeButton);
        ASSERT_TRUE(e.until([&] { return impl.visiblePanel == PanelHome; }));
        e.shot("theme-" + names[i] + "-home");
        click(e, kSettingsButton);
        ASSERT_TRUE(e.until([&] { return impl.visiblePanel == PanelSettings; }));
    }
    EXPECT_EQ(Theme::loadCurrentName(), names[0]) << "the chosen theme is stored";
}

TEST(EditorAsSeen, TheAboutBoxAndEightMeters)
{
    REQUIRE_INPUT();
    PlayedEditor e;
    ASSERT_TRUE(e.open());
    Editor::Impl& impl = e.impl();

    click(e, kAboutButton);
    ASSERT_TRUE(e.until([&] { return impl.aboutDialog->isVisible(); }));
    const std::string info = impl.aboutDialog->systemInfoLabel()->getText();
    EXPECT_EQ(info.substr(0, 5), "VST3\n") << info;
    EXPECT_NE(info.find("64 bits"), std::string::npos) << info;
    const Picture about = e.shot("about");
    expectInkInEveryTextView(*impl.aboutDialog, about, "about");
    EXPECT_GT(inkIn(about, impl.aboutDialog->linkButton(0)->translateToGlobal(
                               impl.aboutDialog->linkButton(0)->getViewSize())),
              20)
        << "the link buttons' glyphs";
    e.window->key("Escape");
    ASSERT_TRUE(e.until([&] { return !impl.aboutDialog->isVisible(); })) << "Escape closes it";

    // Eight outputs: eight meters share the place of two. The feed of the processor stops
    // first, so that the levels shown are the ones given here.
    e.controller->detachEditor(&e.editorView());
    impl.receiveValue(ids::OutputCount, 8.0f);
    const float levels[8] = {1.0f, 0.5f, 0.1f, 0.05f, 0.01f, 0.3f, 0.7f, 0.2f};
    for (int n = 0; n < 8; ++n)
        impl.receiveValue(ids::OutputLevel + n, levels[n]);
    const Picture meters = e.shot("meters-8");
    int shown = 0;
    for (SLevelMeter* meter : impl.levelMeters)
    {
        if (!meter)
            continue;
        ++shown;
        const CRect r = meter->translateToGlobal(meter->getViewSize());
        const int column = int(r.left + r.getWidth() / 2);
        int bar = 0;
        for (int y = int(r.top); y < int(r.bottom); ++y)
            bar += Picture::distance(meters.at(column, y), meter->barColor()) <= 12;
        EXPECT_NEAR(bar, meter->fraction() * r.getHeight(), 3) << "level " << meter->getValue();
    }
    EXPECT_EQ(shown, 8);
    // -20 dB fills half of a meter's height.
    EXPECT_NEAR(impl.levelMeters[2]->fraction(), 0.5f, 1e-3);
}

// The picture on screen against the frame painted offscreen at its zoom: the number of pixels
// that differ by more than about 8 per channel, and the largest difference.
std::pair<int, int> differenceFromOffscreen(PlayedEditor& e, const Picture& shown)
{
    const auto offscreen = e.frame().renderToBitmap(e.frame().getZoom());
    int differing = 0, worst = 0;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x)
        {
            const CColor o = offscreen->getPixel(uint32_t(x), uint32_t(y)), z = shown.at(x, y);
            const int d = std::max(
                {std::abs(o.red - z.red), std::abs(o.green - z.green), std::abs(o.blue - z.blue)});
            differing += d > 8;
            worst = std::max(worst, d);
        }
    return {differing, worst};
}

TEST(EditorAsSeen, AChosenZoomResizesTheHostsWindowAtOnceAndSetDefaultKeepsIt)
{
    REQUIRE_INPUT();
    PlayedEditor e;
    ASSERT_TRUE(e.open());
    Editor::Impl& impl = e.impl();
    click(e, kSettingsButton);
    ASSERT_TRUE(e.until([&] { return impl.visiblePanel == PanelSettings; }));
    click(e, kZoomMenu);
    chooseFromOpenMenu(e, 2, 9, "");
    ASSERT_TRUE(e.until([&] { return e.window->childSize() == std::make_pair(1163, 773); }))
        << "the editor's window takes the new size";
    EXPECT_EQ(impl.zoomScale, 1.5f);
    EXPECT_EQ(e.frame().getZoom(), 1.5);
    ASSERT_EQ(e.plugFrame->resizeRequests.size(), 1u) << "the view asked the host once";
    EXPECT_EQ(e.plugFrame->resizeRequests[0], std::make_pair(1163, 773));
    EXPECT_EQ(e.window->size(), std::make_pair(1163, 773)) << "the host's window follows";
    const Picture zoomed = e.shot("zoom-150");
    ASSERT_EQ(zoomed.width, 1163);
    // Within the pictures' tolerance: about 8 per channel, on at most 0.5 % of the pixels (the
    // edges of areas repainted alone are blended once more than in a whole painting).
    const auto [differing, worst] = differenceFromOffscreen(e, zoomed);
    EXPECT_LE(differing, zoomed.width * zoomed.height / 200)
        << "the screen shows the editor painted at 150 % (largest difference " << worst << ")";
    // The rule of the middle box, 1 pixel high at 100 %, is 1.5 pixels thick at 150 %.
    const CColor rule = impl.theme->invertedPalette[Palette::text];
    EXPECT_GT(zoomed.count(CRect(300, 63, 800, 64), rule, 8), 490);
    EXPECT_EQ(zoomed.count(CRect(300, 58, 800, 60), rule, 8), 0);

    // The zoomed editor takes clicks where it shows its controls; "Set Default" keeps the zoom
    // for the next opening, which opens at it without asking the host for another size.
    click(e, kSetDefaultZoomButton);
    ASSERT_TRUE(e.until([] { return getSetting("default_zoom", "") == "150"; }));
    e.close();
    ViewRect size{};
    {
        auto closed = Ptr<IPlugView>::adopt(e.controller->createView(kEditorViewType));
        ASSERT_EQ(closed->getSize(&size), kResultOk);
    }
    EXPECT_EQ(size.getWidth(), 1163);
    EXPECT_EQ(size.getHeight(), 773);
    e.plugFrame->resizeRequests.clear();
    ASSERT_TRUE(e.open());
    EXPECT_EQ(e.frame().getZoom(), 1.5);
    EXPECT_EQ(e.impl().zoomMenu->getCurrentIndex(), 2);
    EXPECT_EQ(e.window->size(), std::make_pair(1163, 773));
    EXPECT_TRUE(e.plugFrame->resizeRequests.empty())
        << "the host sized its window by what the view asked";

    // A host that keeps its window: the frame goes back to the zoom the window shows.
    e.plugFrame->refuseResizes = true;
    click(e, kSettingsButton);
    ASSERT_TRUE(e.until([&] { return e.impl().visiblePanel == PanelSettings; }));
    click(e, kZoomMenu);
    chooseFromOpenMenu(e, 0, 9, "");
    ASSERT_TRUE(e.until([&] { return e.impl().zoomScale == 1.0f; }));
    ASSERT_EQ(e.plugFrame->resizeRequests.size(), 1u);
    EXPECT_EQ(e.plugFrame->resizeRequests[0], std::make_pair(775, 515));
    EXPECT_EQ(e.frame().getZoom(), 1.5);
    EXPECT_EQ(e.window->childSize(), std::make_pair(1163, 773));
    EXPECT_EQ(e.window->size(), std::make_pair(1163, 773));
    setSetting("default_zoom", "100");
}

TEST(EditorAsSeen, ClosingWithAMenuOpenOrAnActionPendingLeavesNothingBehind)
{
    REQUIRE_INPUT();
    const auto before = VSTGUI::CBaseObject::liveObjects();
    {
        PlayedEditor e;
        ASSERT_TRUE(e.open());
        click(e, kSettingsButton);
        ASSERT_TRUE(e.until([&] { return e.impl().visiblePanel == PanelSettings; }));
        click(e, kOversamplingMenu);
        ASSERT_TRUE(e.until([&] { return !test::topLevelWindows(e.window->id).empty(); }));
        e.close();
        EXPECT_TRUE(test::topLevelWindows(0).empty()) << "the menu went with the view";

        ASSERT_TRUE(e.open());
        click(e, kAboutButton); // shows the about box 10 ms later
        e.close();
        e.plugFrame->run(50);
    }
    EXPECT_EQ(VSTGUI::CBaseObject::liveObjects(), before);
}
} // namespace
