// The layout walker over the real editor in the host's window, on a real engine holding a real
// instrument (a General MIDI preset through the SF2 import and a generated SFZ with filters and
// envelopes), under each built-in theme at 100 % and 200 %: every screen, each side of the edit
// screen with every tab of its panels clicked through the window, and every overlay. What the
// layout places so on purpose is allowed below, with the reason.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <tao/json/value.hpp>

#include "../support/sine_wav.h"
#include "other-screens/AboutScreen.h"
#include "mixer-screen/ChannelStrip.h"
#include "edit-screen/EditScreen.h"
#include "edit-screen-ui/ModPane.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "edit-screen-ui/GroupZoneSidebar.h"
#include "edit-screen-ui/GroupSettingsCard.h"
#include "theme/ColorMap.h"
#include "missing-resolution/MissingResolutionScreen.h"
#include "other-screens/TuningScreen.h"
#include "mixer-screen/MixerScreen.h"
#include "editor-shared-ui/PartEffectsPane.h"
#include "edit-screen-ui/ProcessorPane.h"
#include "sidebar-logic/ProcessorPaneLogic.h"
#include "mixer-screen/BusPane.h"
#include "other-screens/WelcomeLogScreens.h"
#include "engine/Engine.h"
#include "editor_layout_rules.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/screens/ModalBase.h"
#include "plugin_gui_fixture.h"
#include "import_support/BankImports.h"
#include "sfz_support/SFZImport.h"

namespace layout_walk
{
namespace fs = std::filesystem;
namespace w = nxa::jucegui::components;
using klvn::ui::app::KeyCommands;

const fs::path generalMidiFont{"/usr/share/sounds/sf2/TimGM6mb.sf2"};

using Theme = klvn::test::WalkedTheme;

/// Whether a knob's value ring stands out from what is behind it in the picture: enough of its
/// pixels differ from the commonest colour of its area.
bool ringShows(const juce::Image& picture, juce::Rectangle<int> area)
{
    area = area.getIntersection(picture.getBounds());
    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[picture.getPixelAt(x, y).getARGB()];
    const juce::Colour ground(std::max_element(counts.begin(), counts.end(),
                                               [](auto& a, auto& b) { return a.second < b.second; })
                                  ->first);
    int differing = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = picture.getPixelAt(x, y);
            differing += std::max({std::abs(p.getRed() - ground.getRed()),
                                   std::abs(p.getGreen() - ground.getGreen()),
                                   std::abs(p.getBlue() - ground.getBlue())}) >= 16;
        }
    return differing >= 60;
}

/// A generated SFZ instrument: two sine regions under a group with a filter and envelopes.
fs::path writeSfz(const fs::path& folder)
{
    klvn::test::writeSineWav(folder / "low.wav", 220.0, 48000);
    klvn::test::writeSineWav(folder / "high.wav", 440.0, 48000);
    const auto file = folder / "filtered.sfz";
    std::ofstream(file) << "<group> fil_type=lpf_2p cutoff=1200 resonance=6 fileg_depth=2400\n"
                           "fileg_attack=0.05 fileg_decay=0.4 fileg_sustain=30\n"
                           "ampeg_attack=0.02 ampeg_decay=0.3 ampeg_sustain=70 ampeg_release=0.8\n"
                           "<region> sample=low.wav lokey=36 hikey=59 pitch_keycenter=57\n"
                           "<region> sample=high.wav lokey=60 hikey=84 pitch_keycenter=69\n";
    return file;
}

class LayoutWalkWindowTest : public PluginGuiTest, public ::testing::WithParamInterface<Theme>
{
  protected:
    void SetUp() override
    {
        PluginGuiTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!fs::is_regular_file(generalMidiFont))
            GTEST_SKIP() << "no General MIDI SoundFont installed";
        folder = fs::temp_directory_path() / ("layout-walk-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto& engine = object().getEngine();
        {
            std::lock_guard lock(engine.engineMutex);
            ASSERT_TRUE(klvn::sample::importSF2(generalMidiFont, engine, 0));
            ASSERT_TRUE(klvn::sfz_support::importSFZ(writeSfz(folder), engine));
            sfzGroup = static_cast<int>(engine.patch->parts[0]->groups.size()) - 1;
        }
        openEditor();
        engine.messageController->queueMessageFromClient(
            klvn::test::envelope(klvn::test::ClientId::RequestFullRefresh, true));
        select(0, 0, 0);
        editor()->applyBuiltInTheme(static_cast<std::int32_t>(GetParam().id));
    }

    void TearDown() override
    {
        if (plugin && gui)
            gui->destroy(plugin);
        PluginGuiTest::TearDown();
        fs::remove_all(folder);
    }

    void select(int part, int group, int zone)
    {
        object().getEngine().messageController->queueMessageFromClient(klvn::test::envelope(
            klvn::test::ClientId::ApplySelectionActions,
            tao::json::value::array({tao::json::value{{"p", part}, {"g", group}, {"z", zone}}})));
        settle();
    }

    /// Waits until the editor has handled what the engine sent and its posted rebuilds ran.
    void settle(bool keepAlerts = false)
    {
        ASSERT_TRUE(engineMessagesHandled());
        host->pump(60);
        if (keepAlerts)
            return;
        // An alert comes over the whole editor and hides what is to be walked; what it said
        // is kept for the report.
        auto& e = *editor();
        for (int i = e.getNumChildComponents(); --i >= 0;)
            if (auto* alert =
                    dynamic_cast<nxa::jucegui::screens::AlertOrPrompt*>(e.getChildComponent(i));
                alert && alert->isVisible())
            {
                alerts.insert(e.model.alert.title + ": " + e.model.alert.text.substr(0, 200));
                alert->setVisible(false);
                e.model.alert.open = false;
            }
        host->pump(10);
    }

    /// Walks the editor as it is now, noting each violation with the step that showed it.
    juce::Image walk(const std::string& step)
    {
        auto options = GetParam().options();
        juce::Image picture;
        options.picture = &picture;
        note(klvn::test::walkLayout(*editor(), options), step);
        save(picture, step);
        return picture;
    }

    /// Notes each violation with the first step that showed it, and counts the walk.
    void note(const std::vector<klvn::test::LayoutViolation>& violations, const std::string& step)
    {
        for (const auto& v : violations)
        {
            const auto key =
                std::string(klvn::test::layoutFaultName(v.fault)) + ": " + v.path + ": " + v.detail;
            if (found.emplace(key, step).second)
                order.push_back(key);
        }
        ++walks;
    }
    /// The violations noted, one line each with the step that showed it first.
    std::string report() const
    {
        std::string out;
        for (const auto& key : order)
            out += key + "   [" + found.at(key) + "]\n";
        return out;
    }

    /// Keeps the walked picture under out/screenshots/layout-walk/<theme>/.
    void save(const juce::Image& picture, std::string step) const
    {
        std::replace_if(
            step.begin(), step.end(),
            [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '-');
        const auto dir = juce::File(KLVN_EDITOR_CAPTURE_DIR)
                             .getSiblingFile("layout-walk")
                             .getChildFile(GetParam().name);
        (void)dir.createDirectory();
        const auto file =
            dir.getChildFile(juce::String(std::to_string(walks) + "-" + step) + ".png");
        (void)file.deleteFile();
        juce::FileOutputStream out(file);
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream(picture, out);
    }

    /// Walks the editor, then clicks every other tab of every tabbed panel shown (as a user
    /// would, through the window) and walks again, and goes back to the first tab.
    void walkWithTabs(const std::string& step)
    {
        walk(step);
        std::vector<juce::Component::SafePointer<w::NamedPanel>> panels;
        collectTabbed(*editor(), panels);
        for (auto& panel : panels)
        {
            if (!panel || !panel->isShowing())
                continue;
            const auto first = panel->selectedTab;
            const auto count = panel->tabPositions.size();
            for (std::size_t t = 0; t < count; ++t)
            {
                if (t == first || !panel || !panel->isShowing() ||
                    panel->tabPositions.size() != count)
                    continue;
                clickThroughPeer(*panel, juce::ModifierKeys::leftButtonModifier,
                                 panel->tabPositions[t].getCentre().toFloat());
                settle();
                walk(step + ", tab " + (t < panel->tabNames.size() ? panel->tabNames[t] : "?"));
            }
            if (panel && panel->isShowing() && first < panel->tabPositions.size())
            {
                clickThroughPeer(*panel, juce::ModifierKeys::leftButtonModifier,
                                 panel->tabPositions[first].getCentre().toFloat());
                settle();
            }
        }
    }

    static w::GlyphButton* findIconButton(juce::Component& c)
    {
        if (auto* b = dynamic_cast<w::GlyphButton*>(&c); b && b->isShowing())
            return b;
        for (auto* child : c.getChildren())
            if (auto* found = findIconButton(*child))
                return found;
        return nullptr;
    }

    static void collectTabbed(juce::Component& c,
                              std::vector<juce::Component::SafePointer<w::NamedPanel>>& out)
    {
        if (!c.isVisible())
            return;
        if (auto* p = dynamic_cast<w::NamedPanel*>(&c);
            p && p->isTabbed && p->tabPositions.size() > 1)
            out.emplace_back(p);
        for (auto* child : c.getChildren())
            collectTabbed(*child, out);
    }

    void showSidebarTab(KeyCommands command)
    {
        editor()->handleKeyCommand(command);
        settle();
    }

    void closeOverlays()
    {
        auto& e = *editor();
        for (juce::Component* c : {static_cast<juce::Component*>(e.aboutScreen.get()),
                                   static_cast<juce::Component*>(e.welcomeScreen.get()),
                                   static_cast<juce::Component*>(e.logScreen.get()),
                                   static_cast<juce::Component*>(e.tuningScreen.get()),
                                   static_cast<juce::Component*>(e.missingResolutionScreen.get())})
            if (c)
                c->setVisible(false);
        for (int i = e.getNumChildComponents(); --i >= 0;)
            if (auto* modal =
                    dynamic_cast<nxa::jucegui::screens::ModalBase*>(e.getChildComponent(i)))
                modal->setVisible(false);
        settle();
    }

    /// The pointer resting on a control, as a user's would: moved there through the window
    /// and left until the idle hover fires. Where the control lies on the screen, the server's
    /// pointer goes there first, so that none of its late crossings or motions takes the hover
    /// away from the control (at 200 % the window reaches past the screen).
    void rest(juce::Component& c) { rest(c, c.getLocalBounds().getCentre()); }
    void rest(juce::Component& c, juce::Point<int> local)
    {
        leave(); // from elsewhere, so that the control sees the pointer enter
        auto* peer = c.getPeer();
        const auto at = peer->globalToLocal(c.localPointToGlobal(local.toFloat()));
        if (juce::Desktop::getInstance().getDisplays().getTotalBounds(true).contains(
                peer->localToGlobal(at).toInt()))
        {
            EXPECT_TRUE(moveServerPointer(*host, *peer, at)) << "the server's pointer never came";
        }
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, {}, 0.f, 0.f,
                               juce::Time::currentTimeMillis());
        // The shared idle timer's ticks, run here rather than waited for: the hover fires after
        // its delay in ticks however busy the machine is.
        for (int tick = 0; tick < 20 && !editor()->toolTip->isVisible(); ++tick)
        {
            host->pump(1);
            nxa::jucegui::components::WithIdleTimer::tickAll();
        }
    }
    void leave()
    {
        auto* peer = editor()->getPeer();
        EXPECT_TRUE(moveServerPointer(*host, *peer, {1.f, 1.f}))
            << "the server's pointer never came";
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {1.f, 1.f}, {}, 0.f,
                               0.f, juce::Time::currentTimeMillis());
        host->pump(120);
    }

    /// The main strip's level tooltip, walked while it shows, and the aux strips' pan knobs,
    /// whose rings must show on their strips.
    void mixerChecks(const std::string& zoom)
    {
        auto& strips = editor()->mixerScreen->busPane->strips;
        // The main level's tooltip at its default, at its top and at silence, each value
        // set as a drag sets it.
        auto& level = *strips[0]->levelAttachment;
        for (const float v : {level.getDefaultValue(), level.getMax(), level.getMin()})
        {
            level.setValueFromGUI(v);
            rest(*strips[0]->levelSlider);
            EXPECT_TRUE(editor()->toolTip->isVisible()) << "the main level explains itself";
            walk("mixer, main level tooltip showing " + level.getValueAsString() + " at " + zoom);
            leave();
        }
        level.setValueFromGUI(level.getDefaultValue());
        const auto picture = walk("mixer at " + zoom + ", pointer away");
        const float scale = editor()->zoomFactor;
        for (int aux = 17; aux <= 20; ++aux)
        {
            auto& knob = *strips[static_cast<std::size_t>(aux)]->panKnob;
            const auto area = editor()->getLocalArea(&knob, knob.getLocalBounds().withHeight(26));
            EXPECT_TRUE(ringShows(picture, (area.toFloat() * scale).toNearestInt()))
                << "the pan ring of strip " << aux << " at " << zoom;
        }
    }

    /// Every screen, side, tab and overlay, walked.
    void tour(const std::string& zoom)
    {
        const auto at = [&](const std::string& s) { return s + " at " + zoom; };
        editor()->setActiveScreen(1);
        showSidebarTab(KeyCommands::focusZones);
        select(0, 0, 0);
        walkWithTabs(at("edit screen, zone of the SF2 preset"));
        if (auto* midi = editor()->editScreen->mappingPane
                             ? findIconButton(*editor()->editScreen->mappingPane)
                             : nullptr)
        {
            rest(*midi);
            EXPECT_TRUE(editor()->toolTip->isVisible()) << "an icon button explains itself";
            walk(at("edit screen, an icon button's tooltip"));
            leave();
        }
        select(0, sfzGroup, 0);
        walkWithTabs(at("edit screen, zone of the SFZ"));
        showSidebarTab(KeyCommands::focusGroups);
        select(0, 0, -1);
        walkWithTabs(at("edit screen, group"));
        showSidebarTab(KeyCommands::focusParts);
        walkWithTabs(at("edit screen, part"));
        editor()->setActiveScreen(2);
        settle();
        walkWithTabs(at("mixer"));
        mixerChecks(zoom);
        editor()->setActiveScreen(0);
        settle();
        walkWithTabs(at("play screen"));
        editor()->setActiveScreen(1);
        settle();
        // The about screen's icons, each explained while the pointer rests on it.
        editor()->handleKeyCommand(KeyCommands::showAbout);
        settle();
        {
            auto& about = *editor()->aboutScreen;
            for (std::size_t i = 0; i < about.buttonRects.size(); ++i)
            {
                rest(about, about.buttonRects[i].getCentre());
                EXPECT_TRUE(editor()->toolTip->isVisible()) << "about icon " << i;
                EXPECT_EQ(editor()->toolTip->tooltipTitle,
                          klvn::ui::app::other_screens::AboutScreen::iconTooltip(i));
            }
            walk(at("overlay about, an icon's tooltip"));
            leave();
        }
        closeOverlays();
        for (const auto& [name, command] :
             {std::pair{"about", KeyCommands::showAbout}, std::pair{"log", KeyCommands::showLog},
              std::pair{"tuning", KeyCommands::showTuningEditor},
              std::pair{"key bindings", KeyCommands::showKeyBindingsEditor}})
        {
            editor()->handleKeyCommand(command);
            settle();
            walk(at(std::string("overlay ") + name));
            closeOverlays();
        }
        editor()->showWelcomeScreen();
        settle();
        walk(at("overlay welcome"));
        closeOverlays();
        editor()->displayError("Sample Not Loaded", "The file could not be read as a sample.");
        settle(true);
        walk(at("alert"));
        closeOverlays();
    }

    fs::path folder;
    int sfzGroup{0};
    std::map<std::string, std::string> found; // violation -> the first step that showed it
    std::vector<std::string> order;
    int walks{0};
    std::set<std::string> alerts; // alerts met on the way, closed before walking
};

TEST_P(LayoutWalkWindowTest, EveryScreenTabAndOverlayFitsAndReadsAt100And200Percent)
{
    tour("100 %");
    editor()->setZoomFactor(2.0f);
    settle();
    tour("200 %");
    EXPECT_GT(walks, 20);
    for (const auto& a : alerts)
        std::cout << "alert met on the way: " << a << "\n";
    EXPECT_TRUE(order.empty()) << order.size() << " layout violations under " << GetParam().name
                               << ":\n"
                               << report();
}

/// The hue of a colour in degrees, and whether it has one at all (HSV saturation of 0.2 or more).
std::optional<float> hueOf(juce::Colour c)
{
    if (c.getSaturation() < 0.2f)
        return std::nullopt;
    return c.getHue() * 360.f;
}

// The mapping tab's keyboard strip and the modulation matrix under each theme, at 100 % and 200 %,
// with the General MIDI preset's zone selected and a depth set on the first matrix row as a drag
// sets it: every octave label sits, in dark ink, on a white tab on its C key, with the black keys
// still showing above it; the row's depth bar is tinted in one of the theme's own accents.
TEST_P(LayoutWalkWindowTest, OctaveLabelsSitOnWhiteAndDepthBarsTakeTheThemesTint)
{
    editor()->setActiveScreen(1);
    showSidebarTab(KeyCommands::focusZones);
    select(0, 0, 0);
    auto& row = *editor()->editScreen->zoneElements->modulation->rows[0];
    ASSERT_TRUE(row.depthSlider->isShowing());
    row.depthRescaler->setValueFromGUI(0.8f);
    settle();
    auto& strip = *editor()->editScreen->mappingPane->mappingDisplay.layoutKeyboard;
    ASSERT_TRUE(strip.isShowing());
    for (const float zoom : {1.0f, 2.0f})
    {
        editor()->setZoomFactor(zoom);
        settle();
        const auto picture =
            walk(std::string("keyboard and depth bars at ") + (zoom > 1.0f ? "200 %" : "100 %"));
        const auto inPicture = [&](juce::Component& c, juce::Point<float> p)
        { return (editor()->getLocalPoint(&c, p) * zoom).toInt(); };
        const auto pixel = [&](juce::Component& c, juce::Point<float> p)
        {
            const auto at = inPicture(c, p);
            return picture.getPixelAt(at.x, at.y);
        };
        const float w = static_cast<float>(strip.getWidth()),
                    h = static_cast<float>(strip.getHeight());
        const float key = static_cast<float>(strip.logic.hZoom * w / 128.0);
        const auto keyLeft = [&](int k)
        { return static_cast<float>(w * strip.logic.hZoom * (k / 128.0 - strip.logic.hOffset)); };
        int labels = 0;
        for (int n = 0; n <= 10; ++n)
        {
            const float x = keyLeft(12 * n);
            if (x < 0.f || x + 14.f > w)
                continue;
            ++labels;
            SCOPED_TRACE("octave label " + std::to_string(n));
            // Below the label's ink, the tab is white across the C key and on over the next one.
            for (float dx = 1.f; dx < 10.f; dx += 0.5f)
            {
                const auto c = pixel(strip, {x + dx, h - 1.5f});
                EXPECT_GE(std::min({c.getRed(), c.getGreen(), c.getBlue()}), 0xe0)
                    << c.toDisplayString(false) << " at " << dx;
            }
            int ink = 0;
            for (float dy = h - 10.f; dy < h - 2.f; dy += 0.5f)
                for (float dx = 1.f; dx < 12.f; dx += 0.5f)
                    ink += pixel(strip, {x + dx, dy}).getBrightness() < 0.4f;
            EXPECT_GT(ink, 6) << "the label's ink";
            // The black key after the C still shows above the tab.
            EXPECT_LT(pixel(strip, {x + 1.5f * key, 2.f}).getBrightness(), 0.1f);
        }
        EXPECT_GE(labels, 5);
        // The depth bar's fill, right of its centre (a unipolar velocity row fills from the left).
        const auto bar = row.depthSlider->getLocalBounds().toFloat();
        const auto fill =
            pixel(*row.depthSlider, {bar.getX() + bar.getWidth() * 0.6f, bar.getCentreY()});
        const auto hue = hueOf(fill);
        ASSERT_TRUE(hue.has_value())
            << "the depth bar is untinted: " << fill.toDisplayString(false);
        bool themes = false;
        for (const auto id :
             {klvn::ui::theme::ColorMap::accent_1a, klvn::ui::theme::ColorMap::accent_1b,
              klvn::ui::theme::ColorMap::accent_2a, klvn::ui::theme::ColorMap::accent_2b,
              klvn::ui::theme::ColorMap::accent_2a_alpha_c,
              klvn::ui::theme::ColorMap::accent_2b_alpha_c})
        {
            const auto t = editor()->themeColor(id);
            if (const auto th = hueOf(t);
                th && std::min(std::abs(*th - *hue), 360.f - std::abs(*th - *hue)) < 20.f)
                themes = true;
        }
        EXPECT_TRUE(themes) << "the depth bar's " << fill.toDisplayString(false)
                            << " is none of the theme's accents";
    }
    EXPECT_TRUE(order.empty()) << order.size() << " layout violations:\n" << report();
}

// The processor types the General MIDI and SFZ imports and the users chose in a zone
// slot, each pane walked at 100 % and 200 % for what a user reads: its texts fit, are not drawn
// over and keep their contrast. (The editor tour walks every type's pane whole.)
class LayoutWalkProcessorTest : public LayoutWalkWindowTest
{
};

TEST_P(LayoutWalkProcessorTest, TheImportedAndChosenFilterPanesReadAt100And200Percent)
{
    editor()->setActiveScreen(1);
    showSidebarTab(KeyCommands::focusZones);
    select(0, 0, 0);
    namespace ed = klvn::ui::app::edit_screen;
    const auto types = ed::readProcessorTypes(editor()->model.copies.processorTypes);
    ASSERT_GT(types.size(), 10u);
    for (const float zoom : {1.0f, 2.0f})
    {
        editor()->setZoomFactor(zoom);
        settle();
        for (const auto& t : types)
        {
            if (t.displayName != "Fast SVF" && t.displayName != "Vintage Ladder" &&
                t.displayName != "Utility Filter")
                continue;
            object().getEngine().messageController->queueMessageFromClient(klvn::test::envelope(
                klvn::test::ClientId::SetProcessorType, tao::json::value::array({true, 0, t.id})));
            settle();
            auto& pane = *editor()->editScreen->zoneElements->processors[0];
            const auto step =
                t.displayName + " at " + std::to_string(juce::roundToInt(zoom * 100)) + " %";
            auto options = klvn::test::editorWalkOptions(GetParam().minimumContrast);
            options.scale = zoom;
            auto seen = klvn::test::walkLayout(pane, options);
            std::erase_if(seen,
                          [](const klvn::test::LayoutViolation& v)
                          {
                              return v.fault == klvn::test::LayoutFault::siblingsOverlap ||
                                     v.fault == klvn::test::LayoutFault::outsideParent;
                          });
            note(seen, step);
        }
    }
    EXPECT_EQ(walks, 6);
    EXPECT_TRUE(order.empty()) << order.size() << " layout violations:\n" << report();
}

// Every bus-effect type on the mixer, each in a slot of a part bus and of the main bus: the four
// slot panes of the selected bus show it with its controls, and the two strips name it in their
// slot buttons. A type is chosen as a person chooses it, in the menu the slot pane's title opens
// (the rotary speaker, which the menu does not offer, as a stored patch brings it). The whole
// mixer is walked after each type, at 100 % and 200 %.
class LayoutWalkBusEffectTest : public LayoutWalkWindowTest
{
  protected:
    void setBusEffect(int bus, int slot, int type)
    {
        object().getEngine().messageController->queueMessageFromClient(
            klvn::test::envelope(klvn::test::ClientId::SetBusEffectToType,
                                 tao::json::value::array({bus, -1, slot, type})));
        settle();
    }
    /// The type chosen in the menu of the pane's title, through the window.
    void chooseBusEffect(int slot, const std::string& item)
    {
        auto& mixer = *editor()->mixerScreen;
        auto& pane = *mixer.effectSlots[static_cast<std::size_t>(slot)];
        clickThroughPeer(pane, juce::ModifierKeys::leftButtonModifier, {34.f, 12.f});
        ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(*editor()) != nullptr; }, 10000))
            << "the title of slot " << slot << " opened no menu";
        ASSERT_TRUE(
            clickMenuItem(*host, *editor(), mixer.effectTypeMenu(pane.busOrPart, slot), item));
        ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(*editor()) == nullptr; }, 10000));
        settle();
    }
};

TEST_P(LayoutWalkBusEffectTest, EveryBusEffectPaneAndSlotNameFitsAt100And200Percent)
{
    editor()->setActiveScreen(2);
    settle();
    auto& mixer = *editor()->mixerScreen;
    mixer.selectBus(1, true);
    settle();
    namespace sh = klvn::ui::app::shared;
    const auto offered = sh::busEffectMenuItems();
    for (int type = 1; type < sh::numEffectTypes; ++type)
    {
        SCOPED_TRACE(sh::busEffectDisplayName(type, true));
        const int slot = (type - 1) % 4;
        if (std::any_of(offered.begin(), offered.end(),
                        [&](const auto& item) { return item.second == type; }))
            chooseBusEffect(slot, sh::busEffectDisplayName(type, true));
        else
            setBusEffect(1, slot, type);
        ASSERT_FALSE(HasFatalFailure());
        setBusEffect(0, slot, type);
        ASSERT_EQ(mixer.effectSlots[static_cast<std::size_t>(slot)]->getName().toStdString(),
                  sh::busEffectDisplayName(type, false));
        for (const float zoom : {1.0f, 2.0f})
        {
            editor()->setZoomFactor(zoom);
            settle();
            walk(sh::busEffectDisplayName(type, true) + " at " +
                 std::to_string(juce::roundToInt(zoom * 100)) + " %");
        }
        editor()->setZoomFactor(1.0f);
        settle();
    }
    EXPECT_EQ(walks, 2 * (sh::numEffectTypes - 1));
    EXPECT_TRUE(order.empty()) << order.size() << " layout violations:\n" << report();
}

// The icons that stand for a field or a step rather than act, met as a person meets them: the
// pointer resting on the group settings card's polyphony glyph and on a matrix row's glyphs shows
// what each stands for; a right-click on a row's glyph still opens the row's menu, as a click
// on the row does.
class IconTooltipWindowTest : public LayoutWalkWindowTest
{
};

TEST_P(IconTooltipWindowTest, GlyphsSayWhatTheyStandForAndHandPressesOnToTheirRow)
{
    editor()->setActiveScreen(1);
    showSidebarTab(KeyCommands::focusGroups);
    select(0, 0, -1);
    auto* card = dynamic_cast<klvn::ui::app::edit_screen::GroupSettingsCard*>(
        editor()->editScreen->sidebar->groupSidebar->groupSettingsCard.get());
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->polyphonyGlyph->isShowing());
    rest(*card->polyphonyGlyph);
    EXPECT_TRUE(editor()->toolTip->isVisible());
    EXPECT_EQ(editor()->toolTip->tooltipTitle, card->polyphonyGlyph->tooltip);
    walk("group settings card, the polyphony glyph's tooltip");
    leave();

    showSidebarTab(KeyCommands::focusZones);
    select(0, 0, 0);
    auto& row = *editor()->editScreen->zoneElements->modulation->rows[0];
    for (auto* glyph : {row.sourceTimesGlyph.get(), row.applicationGlyph.get()})
    {
        if (!glyph->isShowing())
            continue;
        rest(*glyph);
        EXPECT_TRUE(editor()->toolTip->isVisible()) << glyph->tooltip;
        EXPECT_EQ(editor()->toolTip->tooltipTitle, glyph->tooltip);
        leave();
    }
    ASSERT_TRUE(row.applicationGlyph->isShowing() || row.applicationModeButton->isShowing());
    clickThroughPeer(*row.sourceTimesGlyph, juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(*editor()) != nullptr; }, 10000))
        << "a right-click on the row's glyph opened no row menu";
    walk("modulation row menu from its glyph");
    editor()->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_TRUE(host->pumpUntil([&] { return shownMenu(*editor()) == nullptr; }, 10000));
    EXPECT_TRUE(order.empty()) << order.size() << " layout violations:\n" << report();
}

INSTANTIATE_TEST_SUITE_P(DefaultTheme, IconTooltipWindowTest,
                         ::testing::Values(klvn::test::walkedThemes().front()),
                         [](const ::testing::TestParamInfo<Theme>& info)
                         { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(DefaultTheme, LayoutWalkProcessorTest,
                         ::testing::Values(klvn::test::walkedThemes().front()),
                         [](const ::testing::TestParamInfo<Theme>& info)
                         { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(DefaultTheme, LayoutWalkBusEffectTest,
                         ::testing::Values(klvn::test::walkedThemes().front()),
                         [](const ::testing::TestParamInfo<Theme>& info)
                         { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Themes, LayoutWalkWindowTest,
                         ::testing::ValuesIn(klvn::test::walkedThemes()),
                         [](const ::testing::TestParamInfo<Theme>& info)
                         { return std::string(info.param.name); });
} // namespace layout_walk
