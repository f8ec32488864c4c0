// The editor of the built bundle as a musician tours it: the module loaded as a host loads it,
// its processor playing an instrument with filters, envelopes, keyswitches, labelled controllers
// and pictures of its own, and its view in a real X window driven with real input events. Every
// panel, the hover hint and the about box under both themes at 100 % and 200 %, every zoom, the
// file steps and the keyboard are visited (a fixed sample in the sanitizer builds, see
// `kSampledTour`); after each step the window is photographed (under the
// build's out/screenshots/tamsel/tour/) and the view tree walked for texts that do not fit,
// overlapping views and ink without contrast.
#include "editor/EditorImpl.h"
#include "LayoutWalker.h"
#include "editor/TamselVstEditor.h"
#include "plugin-core/TamselVstIds.h"
#include "HostedPlugin.h"
#include "XHost.h"
#include "vst3/AudioProcessor.h"
#include "vst3/EditController.h"
#include "vst3/PluginFactory.h"
#include "vst3/helpers/Ptr.h"
#include "vst3/hosting/HostApplication.h"
#include "vstgui/vstgui.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tamsel_tour
{
namespace
{
using namespace tamsel;
using namespace vst3;
using VSTGUI::CPoint;
using VSTGUI::CRect;
using VSTGUI::CView;
namespace fs = std::filesystem;

// The tour's files and settings, and the fonts the walker measures with (the bundle's, which the
// module shows its texts in).
const fs::path& tourFolder()
{
    static const fs::path folder = []
    {
        const auto path = fs::temp_directory_path() / ("tamsel-tour-" + std::to_string(::getpid()));
        fs::create_directories(path / "config");
        ::setenv("XDG_CONFIG_HOME", (path / "config").c_str(), 1);
        auto& factory = VSTGUI::getPlatformFactory();
        factory.registerFontsFromFolder(std::string(TAMSEL_BUNDLE_RESOURCES) + "/Fonts");
        factory.setFallbackFontFamily("Tamsel Misc Icons");
        return path;
    }();
    return folder;
}

struct TourFolderRemover : ::testing::Environment
{
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(tourFolder(), ec);
    }
};
[[maybe_unused]] const auto* const tourFolderEnvironment =
    ::testing::AddGlobalTestEnvironment(new TourFolderRemover);

void writeTone(const fs::path& path, double frequency, double seconds)
{
    constexpr int rate = 44100;
    const auto frames = std::uint32_t(seconds * rate);
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i)
        u16(std::uint16_t(std::int16_t(12000 * std::sin(2 * M_PI * frequency * i / rate))));
}

// A picture with bands of strong colours and a light corner at the top left, under the first
// texts of the panels, so that texts over it meet more than one background.
void writePicture(const fs::path& path, int width, int height, int hueShift)
{
    std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            auto* p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            const int band = ((x + hueShift) / 60 + y / 80) % 4;
            const bool light = x < width / 4 && y < height / 3;
            p[0] = std::uint8_t(light ? 235 : band == 0 ? 200 : band == 1 ? 30 : 90);
            p[1] = std::uint8_t(light ? 230 : band == 2 ? 170 : 60 + y % 40);
            p[2] = std::uint8_t(light ? 220 : band == 3 ? 210 : 40 + x % 50);
            p[3] = 255;
        }
    ASSERT_TRUE(test::writePng(path.string(), rgba, width, height));
}

// A folder of three instruments, the middle one the tour's: two sampled zones and a generated
// one under amplitude and filter envelopes with their own filters, three labelled keyswitches,
// six labelled controllers and a picture for the image view and for the controls.
fs::path writeInstruments()
{
    const fs::path folder = tourFolder() / "instruments";
    fs::create_directories(folder / "samples");
    writeTone(folder / "samples" / "low.wav", 130.81, 1.0);
    writeTone(folder / "samples" / "high.wav", 523.25, 1.0);
    writePicture(folder / "background.png", 775, 335, 0);
    writePicture(folder / "controls.png", 775, 335, 30);
    std::ofstream(folder / "Tour.sfz")
        << "<control> image=background.png image_controls=controls.png\n"
           "label_cc1=Vibrato label_cc20=Brightness label_cc21=Attack label_cc22=Release "
           "label_cc71=Resonance label_cc74=Filter cutoff set_cc74=90 set_cc20=64\n"
           "<global> ampeg_attack=0.005 ampeg_decay=0.4 ampeg_sustain=60 ampeg_release=0.3 "
           "ampeg_attack_oncc21=1 ampeg_release_oncc22=2 fil_type=lpf_2p cutoff=1500 "
           "resonance=3 cutoff_oncc74=4800 resonance_oncc71=12 fileg_attack=0.01 "
           "fileg_decay=0.6 fileg_sustain=20 fileg_depth=2400 cutoff_oncc20=1200\n"
           "<group> sw_lokey=24 sw_hikey=26 sw_default=24 sw_last=24 sw_label=Sustain\n"
           "<region> sample=samples/low.wav lokey=36 hikey=59 pitch_keycenter=48\n"
           "<region> sample=samples/high.wav lokey=60 hikey=96 pitch_keycenter=72\n"
           "<group> sw_last=25 sw_label=Filtered pad fil_type=bpf_2p cutoff=900 "
           "ampeg_attack=0.4 ampeg_release=1.2\n"
           "<region> sample=samples/low.wav lokey=36 hikey=96 pitch_keycenter=48\n"
           "<group> sw_last=26 sw_label=Saw pluck fil_type=hpf_2p cutoff=300 ampeg_decay=0.2 "
           "ampeg_sustain=0\n"
           "<region> sample=*saw lokey=36 hikey=96\n";
    std::ofstream(folder / "Alpha.sfz") << "<region> sample=*sine ampeg_release=0.2\n";
    std::ofstream(folder / "Zeta.sfz") << "<region> sample=*triangle lokey=48 hikey=72\n";
    return folder / "Tour.sfz";
}

// The built module, loaded once for the program as a host loads it, and its factory.
Ptr<IPluginFactory> bundleFactory()
{
    static void* const module = []
    {
        void* handle = ::dlopen(TAMSEL_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (handle)
            if (auto entry = reinterpret_cast<ModuleEntryFunc>(::dlsym(handle, "ModuleEntry")))
                entry(handle);
        return handle;
    }();
    if (!module)
        return {};
    auto get = reinterpret_cast<GetFactoryProc>(::dlsym(module, "GetPluginFactory"));
    return get ? Ptr<IPluginFactory>::adopt(get()) : Ptr<IPluginFactory>{};
}

using test::Picture;

// The bundle's stereo processor and its controller, connected and processing, with the
// controller's view in a window of the size it asks for.
struct TouredPlugin : test::HostedPlugin
{
    using HostedPlugin::HostedPlugin;

    // The module's editor behind the view (the same classes as this program's, built alike).
    Editor::Impl& impl() { return static_cast<TamselVstEditor*>(view.get())->editor()->impl(); }
    VSTGUI::CFrame& frame() { return *static_cast<TamselVstEditor*>(view.get())->frame(); }

    // Runs the host's loop and the audio until `done` holds.
    template <typename F> bool until(F&& done)
    {
        return plugFrame->runUntil(
            [&]
            {
                render(2);
                return done();
            });
    }
    void click(const CPoint& p, int button = 1)
    {
        const double zoom = frame().getZoom();
        window->click(int(std::lround(p.x * zoom)), int(std::lround(p.y * zoom)), button);
    }
    void moveTo(const CPoint& p)
    {
        const double zoom = frame().getZoom();
        window->moveTo(int(std::lround(p.x * zoom)), int(std::lround(p.y * zoom)));
    }
};

// The bundle's classes as a host makes them, with a host context of its own; none when the
// module or a class is missing.
std::unique_ptr<TouredPlugin> makeTouredPlugin()
{
    tourFolder();
    static const auto host =
        Ptr<hosting::HostApplication>::adopt(new hosting::HostApplication("Tour Host"));
    const auto factory = bundleFactory();
    if (!factory)
        return nullptr;
    void* obj = nullptr;
    if (factory->createInstance(kStereoProcessorUid.bytes, IComponent::iid, &obj) != kResultOk)
        return nullptr;
    auto component = Ptr<IComponent>::adopt(static_cast<IComponent*>(obj));
    component->initialize(host.get());
    TUID controllerId{};
    component->getControllerClassId(controllerId);
    if (factory->createInstance(controllerId, IEditController::iid, &obj) != kResultOk)
    {
        component->terminate();
        return nullptr;
    }
    auto controller = Ptr<IEditController>::adopt(static_cast<IEditController*>(obj));
    controller->initialize(host.get());
    return std::make_unique<TouredPlugin>(std::move(component), std::move(controller));
}

CPoint centreOf(const CView& v)
{
    return v.translateToGlobal(v.getViewSize()).getCenter();
}

// The control of a tag anywhere below a container.
const VSTGUI::CControl* controlOfTag(const VSTGUI::CViewContainer& container, int32_t tag)
{
    for (std::uint32_t i = 0; i < container.getNbViews(); ++i)
    {
        const CView* v = container.getView(i);
        if (const auto* c = dynamic_cast<const VSTGUI::CControl*>(v); c && c->getTag() == tag)
            return c;
        if (const auto* inner = dynamic_cast<const VSTGUI::CViewContainer*>(v))
            if (const auto* found = controlOfTag(*inner, tag))
                return found;
    }
    return nullptr;
}

// The editor's views by the names they have in the editor, for the walker's paths.
std::map<const CView*, std::string> namesOf(const Editor::Impl& impl)
{
    std::map<const CView*, std::string> names;
    const auto name = [&](const CView* v, std::string n)
    {
        if (v)
            names[v] = std::move(n);
    };
#define TOUR_NAME(member) name(impl.member, #member)
    name(impl.rootView.get(), "rootView");
    TOUR_NAME(imageView);
    TOUR_NAME(instrumentButton);
    TOUR_NAME(tuningFileButton);
    TOUR_NAME(tuningResetButton);
    TOUR_NAME(polyphonyMenu);
    TOUR_NAME(polyphonyLabel);
    TOUR_NAME(oversamplingMenu);
    TOUR_NAME(preloadMenu);
    TOUR_NAME(rootNoteMenu);
    TOUR_NAME(rootOctaveMenu);
    TOUR_NAME(pitchPresetMenu);
    TOUR_NAME(pitchEdit);
    TOUR_NAME(stretchKnob);
    TOUR_NAME(sampleQualityMenu);
    TOUR_NAME(oscillatorQualityMenu);
    TOUR_NAME(freewheelingSampleQualityMenu);
    TOUR_NAME(freewheelingOscillatorQualityMenu);
    TOUR_NAME(sustainCancelsReleaseBox);
    TOUR_NAME(keyswitchText);
    TOUR_NAME(noKeyswitchText);
    TOUR_NAME(keyswitchBadge);
    TOUR_NAME(hoverHint);
    TOUR_NAME(themeMenu);
    TOUR_NAME(zoomMenu);
    TOUR_NAME(saveZoomButton);
    TOUR_NAME(userFolderButton);
    TOUR_NAME(voicesLabel);
    TOUR_NAME(memoryLabel);
    TOUR_NAME(fileMenu);
    TOUR_NAME(keyboard);
    TOUR_NAME(controlsPanel);
    TOUR_NAME(volumeKnob);
    TOUR_NAME(panKnob);
    TOUR_NAME(aboutDialog);
#undef TOUR_NAME
    const char* panelNames[] = {"panels[Home]", "panels[Information]", "panels[Controls]",
                                "panels[Settings]"};
    for (std::size_t i = 0; i < kNumPanels; ++i)
    {
        name(impl.panels[i], panelNames[i]);
        name(impl.panelButtons[i], "panelButtons[" + std::to_string(i) + "]");
    }
    for (std::size_t i = 0; i < impl.infoCounts.size(); ++i)
        name(impl.infoCounts[i], "infoCounts[" + std::to_string(i) + "]");
    for (std::size_t i = 0; i < impl.levelMeters.size(); ++i)
        name(impl.levelMeters[i], "levelMeters[" + std::to_string(i) + "]");
    return names;
}

// What the layout places over one another on purpose.
std::vector<test::AllowedOverlap> allowedOverlaps(const Editor::Impl& impl)
{
    const CView* imageView = impl.imageView;
    const CView* hint = impl.hoverHint;
    const CView* about = impl.aboutDialog;
    const auto isPanel = [&impl](const CView& v)
    { return std::find(impl.panels.begin(), impl.panels.end(), &v) != impl.panels.end(); };
    return {
        {[=](const CView& a, const CView& b) { return &a == imageView && isPanel(b); },
         "the panels lie over the image view, which shows the instrument's picture behind them"},
        {[=](const CView& a, const CView&) { return &a == hint; },
         "the hover hint shows over whatever lies under the hovered button"},
        {[=](const CView& a, const CView&) { return &a == about; },
         "the about box covers the whole editor while it is shown"},
        {[](const CView& a, const CView& b)
         {
             return a.getViewSize().getHeight() == 1 &&
                    dynamic_cast<const VSTGUI::CViewContainer*>(&a) &&
                    dynamic_cast<const VSTGUI::CTextLabel*>(&b);
         },
         "a section's rule runs along the bottom of its title's rectangle"},
        {[about = impl.aboutDialog](const CView& a, const CView& b)
         { return &a == about->descriptionLabel() && dynamic_cast<const STextButton*>(&b); },
         "the about box's link description starts 10 px above the link buttons' bottom edge; "
         "its one line of text stays below their glyphs"},
    };
}

// Every step's findings, by finding, with the steps that showed it.
using Findings = std::map<std::string, std::vector<std::string>>;

void visit(TouredPlugin& p, const std::string& step, Findings& findings)
{
    p.render(2);
    const Picture picture = p.settled();
    test::writeScreenshot("tour/" + step, picture.rgba, picture.width, picture.height);
    Editor::Impl& impl = p.impl();
    test::WalkOptions options;
    options.names = namesOf(impl);
    options.allowedOverlaps = allowedOverlaps(impl);
    options.isOverlay = [&impl](const CView& v)
    { return &v == impl.hoverHint || &v == impl.aboutDialog; };
    const test::ScreenPicture shown{&picture.rgba, picture.width, picture.height,
                                    p.frame().getZoom()};
    const auto report = test::walkLayout(*impl.rootView, shown, options);
    EXPECT_GT(report.texts, 10) << step << ": the walk reads the editor's texts";
    for (const auto& v : report.violations)
        findings[v.path + ": " + v.problem].push_back(step);
}

#define TOUR_REQUIRE_INPUT()                                                                       \
    if (!test::XServerEnvironment::available() || !test::canMakeInput())                           \
    GTEST_SKIP() << "no X server with input events"

// Chooses an entry of the popup menu that a click opened, once its window has stood still for a
// while: the window's height is shared by its entries.
::testing::AssertionResult chooseFromMenu(TouredPlugin& p, int entry, int entries)
{
    std::vector<std::array<int, 4>> menus, before;
    int still = 0;
    if (!p.until(
            [&]
            {
                p.plugFrame->run(40);
                menus = test::topLevelWindows(p.window->id);
                still = !menus.empty() && menus == before ? still + 1 : 0;
                before = menus;
                return still >= 3;
            }))
        return ::testing::AssertionFailure() << "no menu opened and stood still";
    const auto m = menus.back();
    const int itemHeight = (m[3] - 8) / entries;
    if (!test::XWindow::clickOnScreenUntil(
            m[0] + m[2] / 2, m[1] + 4 + itemHeight * entry + itemHeight / 2,
            [&](int ms)
            {
                p.render(2);
                p.plugFrame->run(ms);
            },
            [&] { return test::topLevelWindows(p.window->id).empty(); }))
        return ::testing::AssertionFailure() << "the menu stayed open after its entry was clicked";
    return ::testing::AssertionSuccess();
}

const char* const kPanelNames[] = {"home", "information", "controls", "settings"};

#ifndef TAMSEL_TOUR_SAMPLED
#define TAMSEL_TOUR_SAMPLED 0
#endif
/// The sanitizer builds, in which drawing and the pictures take ten to twenty times longer, set
/// TAMSEL_TOUR_SAMPLED: each theme is then toured at one of the two zooms (the first at 100 %, the
/// next at 200 %, and so on) and the zoom table at its first, 200 % and last entries. Every
/// panel, theme and zoom step is still visited; the plain build tours them all.
constexpr bool kSampledTour{TAMSEL_TOUR_SAMPLED != 0};

bool showPanel(TouredPlugin& p, std::uint32_t panel)
{
    p.click(centreOf(*p.impl().panelButtons[panel]));
    return p.until([&] { return p.impl().visiblePanel == panel; });
}

// Chooses a zoom entry on the settings panel and waits for the host's window to follow.
::testing::AssertionResult chooseZoom(TouredPlugin& p, int entry)
{
    if (!showPanel(p, PanelSettings))
        return ::testing::AssertionFailure() << "the settings panel did not show";
    p.click(centreOf(*p.impl().zoomMenu));
    if (auto chosen = chooseFromMenu(p, entry, int(kZoomPercents.size())); !chosen)
        return chosen << " (zoom entry " << entry << ")";
    const double zoom = kZoomPercents[std::size_t(entry)] / 100.0;
    const auto expected = std::make_pair(int(std::lround(Editor::kWidth * zoom)),
                                         int(std::lround(Editor::kHeight * zoom)));
    if (!p.until([&] { return p.window->childSize() == expected && p.window->size() == expected; }))
        return ::testing::AssertionFailure()
               << "zoom entry " << entry << ": the editor's zoom is " << p.frame().getZoom()
               << ", its window " << p.window->childSize().first << " wide";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult chooseTheme(TouredPlugin& p, int entry)
{
    if (!showPanel(p, PanelSettings))
        return ::testing::AssertionFailure() << "the settings panel did not show";
    VSTGUI::COptionMenu& menu = *p.impl().themeMenu;
    const std::string name = menu.getEntry(entry)->getTitle();
    p.click(centreOf(menu));
    if (auto chosen = chooseFromMenu(p, entry, menu.getNbEntries()); !chosen)
        return chosen << " (theme " << name << ")";
    if (!p.until([&] { return p.impl().themeName == name; }))
        return ::testing::AssertionFailure() << "the theme " << name << " was not chosen";
    return ::testing::AssertionSuccess();
}

// Every panel, the hint and the about box as the settings stand.
void visitEveryPanel(TouredPlugin& p, const std::string& prefix, Findings& findings)
{
    Editor::Impl& impl = p.impl();
    for (std::uint32_t panel = 0; panel < kNumPanels; ++panel)
    {
        ASSERT_TRUE(showPanel(p, panel)) << prefix << kPanelNames[panel];
        if (panel == PanelControls)
        {
            ASSERT_TRUE(p.until(
                [&]
                {
                    SKnobCCBox* box = impl.controlsPanel->box(74);
                    return box && box->isAttached();
                }))
                << "a box for each labelled controller";
        }
        p.moveTo(CPoint(400, 300));
        ASSERT_TRUE(p.until([&] { return !impl.hoverHint->isVisible(); }));
        visit(p, prefix + kPanelNames[panel], findings);
    }
    p.moveTo(centreOf(*impl.panelButtons[PanelInformation]));
    ASSERT_TRUE(p.until([&] { return impl.hoverHint->isVisible(); }));
    visit(p, prefix + "hint", findings);

    p.click(centreOf(*impl.panelButtons[PanelHome]));
    p.click(CPoint(92, 39)); // the about button
    ASSERT_TRUE(p.until([&] { return impl.aboutDialog->isVisible(); }));
    p.moveTo(centreOf(*impl.aboutDialog->linkButton(4)));
    ASSERT_TRUE(p.until([&] { return impl.aboutDialog->descriptionLabel()->isVisible(); }));
    visit(p, prefix + "about", findings);
    p.window->key("Escape");
    ASSERT_TRUE(p.until([&] { return !impl.aboutDialog->isVisible(); }));
}

TEST(EditorTour, EveryPanelThemeZoomFileStepAndKeyShowsItsTextsWholeAndReadable)
{
    TOUR_REQUIRE_INPUT();
    const auto plugin = makeTouredPlugin();
    ASSERT_TRUE(plugin) << "the bundle's module and its classes: " << ::dlerror();
    TouredPlugin& p = *plugin;
    ASSERT_TRUE(p.open());
    Editor::Impl& impl = p.impl();
    Findings findings;

    // A file dropped on the editor is loaded; the instrument's counts and labels come back.
    const fs::path instrument = writeInstruments();
    ASSERT_TRUE(p.window->dropFile(400, 300, instrument.string(), [&] { p.plugFrame->run(10); }));
    ASSERT_TRUE(p.until([&] { return impl.infoCounts[3]->getText() == "4"; }))
        << "the regions of the dropped file";
    EXPECT_EQ(impl.instrumentButton->getTitle(), "Tour");
    ASSERT_TRUE(p.until([&] { return impl.controlsImage != nullptr; }))
        << "the instrument's picture for the controls";

    const int themes = impl.themeMenu->getNbEntries();
    ASSERT_GE(themes, 2);
    for (int theme = 0; theme < themes; ++theme)
    {
        ASSERT_TRUE(chooseTheme(p, theme));
        for (int zoomEntry : {0, 4})
        {
            if (kSampledTour && zoomEntry != (theme % 2 == 0 ? 0 : 4))
                continue;
            ASSERT_TRUE(chooseZoom(p, zoomEntry));
            visitEveryPanel(p,
                            impl.themeName + "-" +
                                std::to_string(kZoomPercents[std::size_t(zoomEntry)]) + "-",
                            findings);
        }
    }

    // Every zoom of the table, under the first theme.
    ASSERT_TRUE(chooseTheme(p, 0));
    for (std::size_t entry = 0; entry < kZoomPercents.size(); ++entry)
    {
        if (kSampledTour && entry != 0 && entry != 4 && entry + 1 != kZoomPercents.size())
            continue;
        ASSERT_TRUE(chooseZoom(p, int(entry)));
        visit(p, "zoom-" + std::to_string(kZoomPercents[entry]), findings);
    }
    ASSERT_TRUE(chooseZoom(p, 0));
    ASSERT_TRUE(showPanel(p, PanelHome));

    // The file steps go through the folder's instruments in name order.
    const auto* previous = controlOfTag(*impl.rootView, ControlTags::PreviousFile);
    const auto* next = controlOfTag(*impl.rootView, ControlTags::NextFile);
    ASSERT_TRUE(previous && next);
    p.click(centreOf(*next));
    ASSERT_TRUE(p.until([&] { return impl.instrumentButton->getTitle() == "Zeta"; }));
    ASSERT_TRUE(p.until([&] { return impl.infoCounts[3]->getText() == "1"; }));
    visit(p, "step-next", findings);
    p.click(centreOf(*previous));
    ASSERT_TRUE(p.until([&] { return impl.instrumentButton->getTitle() == "Tour"; }));
    ASSERT_TRUE(p.until([&] { return impl.infoCounts[3]->getText() == "4"; }));
    visit(p, "step-previous", findings);

    // A played key, then a keyswitch the engine reports back.
    const auto keyPoint = [&](unsigned key)
    {
        const CRect r = impl.keyboard->translateToGlobal(impl.keyboard->keyRect(key));
        return CPoint(r.left + r.getWidth() / 2, r.top + r.getHeight() * 0.8);
    };
    p.moveTo(keyPoint(60));
    p.window->press(1);
    ASSERT_TRUE(p.until([&] { return impl.keyboard->getKeyValue(60) > 0; }));
    visit(p, "key-pressed", findings);
    p.window->release(1);
    p.click(keyPoint(25));
    ASSERT_TRUE(p.until([&] { return impl.keyswitchText->getText() == "Filtered pad"; }))
        << "the engine reports the keyswitch played";
    EXPECT_TRUE(impl.keyswitchBadge->isVisible());
    visit(p, "keyswitch", findings);

    std::string list;
    for (const auto& [finding, steps] : findings)
        list += "\n  " + finding + "  [" + steps.front() +
                (steps.size() > 1 ? " and " + std::to_string(steps.size() - 1) + " more" : "") +
                "]";
    EXPECT_TRUE(findings.empty()) << findings.size() << " findings:" << list;
}
} // namespace
} // namespace tamsel_tour
