// The tour: the sampler's editor in the host's window over its running engine, used as a person
// uses it with a real instrument. The welcome screen is dismissed; a General MIDI SoundFont preset
// comes in through the SF2 import (the file dropped on the mapping tab, the preset chosen in the
// prompt) and an SFZ instrument with filters and envelopes is dropped beside it; every zone and
// group is selected; every processor type is chosen in a zone slot and in a group slot, and the
// slot's zone or group is left and selected again; every screen, tab and overlay is visited; a
// saved state whose sample has gone is loaded and the missing sample resolved.
// After each step no alert is shown, no pane that shows controls is empty, the step's picture is
// written to out/screenshots/tour/editor/ and the layout walker walks the editor (`TourStepChecks`).
// The sanitizer builds take a fixed sample of the tour's long walks (`walkEvery` below).
#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <clap/ext/state.h>

#include "other-screens/AboutScreen.h"
#include "edit-screen/EditScreen.h"
#include "edit-screen-ui/EditScreenTabContainer.h"
#include "edit-screen-ui/EditScreenTabHeader.h"
#include "edit-screen-ui/GroupZoneSidebar.h"
#include "editor-shared-ui/HeaderRegion.h"
#include "missing-resolution/MissingResolutionScreen.h"
#include "mixer-screen/ChannelStrip.h"
#include "mixer-screen/MixerScreen.h"
#include "editor-shared-ui/PartEffectsPane.h"
#include "nxa/jucegui/screens/KeyBindingEditor.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "play-screen/PlayScreen.h"
#include "edit-screen-ui/ProcessorPane.h"
#include "editor-shared-ui/SampleDropSource.h"
#include "other-screens/ThemeEditor.h"
#include "other-screens/TuningScreen.h"
#include "other-screens/WelcomeLogScreens.h"
#include "browser/Browser.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "editor_layout_rules.h"
#include "infrastructure/DefaultsProvider.h"
#include "nxa/jucegui/components/ContinuousParamEditor.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "protocol/ClientToEngineMessageId.h"
#include "nxa/jucegui/components/DiscreteParamEditor.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/screens/ModalBase.h"
#include "plugin_gui_fixture.h"
#include "tour_fixture.h"

namespace editor_tour
{
namespace fs = std::filesystem;
namespace tour = klvn::test::tour;
using klvn::ui::app::edit_screen::ProcessorPane;
using klvn::ui::app::edit_screen::WireZoneAddress;
using NamedPanel = nxa::jucegui::components::NamedPanel;

#ifndef KLVN_TOUR_WALK_EVERY
#define KLVN_TOUR_WALK_EVERY 1
#endif
/// How much of its long walks the tour takes. The plain build takes them whole: every zone and
/// group selected, every processor type chosen in both slots, every bus effect type, every mixer
/// strip, and every theme at both zooms on the first step of each screen and overlay. The
/// sanitizer builds, in which the tour runs ten to twenty times slower, set KLVN_TOUR_WALK_EVERY
/// to n (kelvane/tests/CMakeLists.txt): of each of those walks they take the first item, the last
/// and every n-th between, the same on every run, and walk every theme only on the first step
/// that asks for them (the later ones under both zooms of the default theme). Every screen, tab
/// and overlay is still visited, each tab under both zooms.
constexpr std::size_t walkEvery{KLVN_TOUR_WALK_EVERY};
static_assert(walkEvery >= 1);

/// Whether a long walk of `count` items takes item `index`.
constexpr bool walked(std::size_t index, std::size_t count)
{
    return walkEvery == 1 || index == 0 || index + 1 == count || index % walkEvery == 0;
}

/// Every component under `root` of class C that is showing, in tree order.
template <typename C> std::vector<C*> showing(juce::Component& root)
{
    std::vector<C*> out;
    std::function<void(juce::Component&)> walk = [&](juce::Component& c)
    {
        if (!c.isVisible())
            return;
        if (auto* found = dynamic_cast<C*>(&c))
            out.push_back(found);
        for (auto* child : c.getChildren())
            walk(*child);
    };
    walk(root);
    return out;
}

/// The value widgets (continuous and discrete) showing inside `c`.
int valueWidgetsShowing(juce::Component& c)
{
    return static_cast<int>(showing<nxa::jucegui::components::ContinuousParamEditor>(c).size() +
                            showing<nxa::jucegui::components::DiscreteParamEditor>(c).size());
}

/// A path of component names from the root, for messages.
std::string pathOf(const juce::Component& c, const juce::Component& root)
{
    std::string out;
    for (const auto* at = &c; at && at != &root; at = at->getParentComponent())
    {
        auto name = at->getName().toStdString();
        if (name.empty())
            name = typeid(*at).name();
        out = "/" + name + out;
    }
    return out;
}

class EditorTour : public PluginGuiTest
{
  protected:
    void SetUp() override
    {
        PluginGuiTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!fs::is_regular_file(tour::generalMidiSoundFont))
            GTEST_SKIP() << tour::generalMidiSoundFont << " is missing: run `make setup`";
        // This tour meets the welcome screen as a new user does.
        object().getEngine().defaultsProvider->updateUserDefaultValue(
            klvn::infrastructure::DefaultKeys::welcomeScreenSeen, 0);
        sfz = tour::writeFilteredSfz(folder.dir);
        listPlainPlaces();
        // As a host does before the user edits: the plug-in learns its rate (a processor type
        // chosen in a zone takes its defaults only once there is one). Nothing is rendered.
        ASSERT_TRUE(plugin->activate(plugin, 48000, 1, blockFrames));
        activated = true;
    }

    /// The browser lists a plain set of places, as on a musician's machine: the file system's
    /// root, a home folder and a sample drive (folders of the tour's own).
    void listPlainPlaces()
    {
        const auto home = folder.dir / "home", drive = folder.dir / "Samples";
        fs::create_directories(home);
        fs::create_directories(drive);
        object().getEngine().browser->fileSystemRoots = [home, drive]
        {
            return std::vector<std::pair<fs::path, std::string>>{
                {"/", "/"}, {home, "/home/musician"}, {drive, "/media/musician/Samples"}};
        };
    }

    void TearDown() override
    {
        if (activated)
            plugin->deactivate(plugin);
        PluginGuiTest::TearDown();
    }

    klvn::ui::app::KLVNEditor& e() const { return *editor(); }
    juce::ComponentPeer& peer() const { return *e().getPeer(); }

    void click(juce::Component& c, juce::Point<int> at)
    {
        clickThroughPeer(c, juce::ModifierKeys::leftButtonModifier, at.toFloat());
        host->pump(20);
    }
    void click(juce::Component& c) { click(c, c.getLocalBounds().getCentre()); }
    void pressKey(const juce::KeyPress& key)
    {
        peer().handleKeyPress(key);
        host->pump(20);
    }

    /// Which looks a step is walked under. Every step is walked under the default theme at
    /// 100 %. A walk takes about 0.1 s and a change of theme or zoom with its repaint about
    /// 0.2 s, and the tour has about 290 steps, most of them processor types; the window tests
    /// already walk every screen and tab under the six themes at 100 % and 200 %. So the first
    /// step of each screen and overlay is walked under every theme at both zooms (what a theme
    /// changes is the colours texts are drawn in); each tab and each type chosen in the zone
    /// slot also under the default theme at 200 % (what a zoom changes is how glyphs fit their
    /// boxes; the group slot shows the same layouts, bar a few types of its own); the rest
    /// (selections, types selected again) under the default look only. The tour takes five to
    /// eight minutes here, depending on the machine's load.
    enum class Looks
    {
        defaultTheme,
        bothZooms,
        everyTheme
    };

    /// Ends a step: the engine's answers handled, then the checks every step must pass, the
    /// step's picture and the shared check under the step's looks.
    void step(const std::string& name, Looks looks = Looks::defaultTheme)
    {
        SCOPED_TRACE("step " + name);
        if (looks == Looks::everyTheme && walkEvery > 1 && everyThemeWalked)
            looks = Looks::bothZooms;
        everyThemeWalked = everyThemeWalked || looks == Looks::everyTheme;
        ASSERT_TRUE(engineMessagesHandled());
        host->pump(30);
        checkNoAlert(name);
        checkNoEmptyPane(name);
        auto picture = e().createComponentSnapshot(e().getLocalBounds(), true, 1.0f);
        EXPECT_TRUE(klvn::test::writePng(
            picture, tour::tourPictures("editor").getChildFile(tour::pictureName(++steps, name))));
        checks.check(name, e(), "default theme at 100 %",
                     klvn::test::walkedThemes().front().options());
        if (looks != Looks::defaultTheme)
            walkUnderOtherLooks(name, looks == Looks::everyTheme);
    }

    /// Walks the editor again under the default theme at 200 % and, with `everyTheme`, under
    /// the other five themes at 100 % and 200 %; it is left in the default theme at 100 %.
    void walkUnderOtherLooks(const std::string& name, bool everyTheme)
    {
        const auto& themes = klvn::test::walkedThemes();
        for (const auto& theme : themes)
            for (const float zoom : {1.0f, 2.0f})
            {
                const bool defaultTheme = &theme == &themes.front();
                if ((defaultTheme && zoom == 1.0f) || (!defaultTheme && !everyTheme))
                    continue;
                e().applyBuiltInTheme(static_cast<std::int32_t>(theme.id));
                e().setZoomFactor(zoom);
                host->pump(30);
                checks.check(name, e(),
                             std::string(theme.name) + " at " + (zoom > 1.0f ? "200 %" : "100 %"),
                             theme.options());
            }
        e().applyBuiltInTheme(static_cast<std::int32_t>(themes.front().id));
        e().setZoomFactor(1.0f);
        host->pump(30);
    }

    /// The import's own report of what a file holds that the sampler has no place for, when it
    /// shows: its picture taken, its text checked to hold `names`, and acknowledged with OK.
    /// Whether it showed.
    bool acknowledgeImportReport(const std::string& name, const std::string& names)
    {
        auto* report = e().shownOverlay<nxa::jucegui::screens::AlertOrPrompt>();
        if (!report)
            return false;
        auto picture = e().createComponentSnapshot(e().getLocalBounds(), true, 1.0f);
        EXPECT_TRUE(klvn::test::writePng(
            picture, tour::tourPictures("editor").getChildFile(tour::pictureName(++steps, name))));
        const auto text = report->message.value_or("");
        // Titled in words, as an alert of this system reads.
        EXPECT_EQ(report->title.value_or(""), "Import Warnings");
        EXPECT_NE(text.find(names), std::string::npos) << text;
        // Nothing else folded into it.
        EXPECT_EQ(text.find("\n\n["), std::string::npos) << text;
        EXPECT_NE(report->okButton, nullptr);
        if (report->okButton)
            click(*report->okButton);
        e().model.alert.open = false;
        return true;
    }

    void checkNoAlert(const std::string& name)
    {
        if (auto* alert = e().shownOverlay<nxa::jucegui::screens::AlertOrPrompt>())
        {
            ADD_FAILURE() << "an alert after " << name << ": " << alert->title.value_or("") << ": "
                          << alert->message.value_or("");
            alert->setVisible(false);
        }
        e().model.alert.open = false;
    }

    /// Every processor pane shown with a processor shows value widgets for it, and, while the
    /// selection has a lead zone and a lead group (without them their panes have nothing to
    /// show), every other panel shown has something in it.
    void checkNoEmptyPane(const std::string& name)
    {
        for (auto* p : showing<ProcessorPane>(e()))
            if (p->isEnabled() && !p->multiple && p->processorControlDescription.type != 0 &&
                p->processorControlDescription.numFloatParams + p->processorControlDescription.numIntParams >
                    0)
            {
                EXPECT_GT(valueWidgetsShowing(p->content()), 0)
                    << name << ": " << pathOf(*p, e()) << " shows "
                    << p->processorControlDescription.typeDisplayName << " without its controls";
            }
        if (!e().model.copies.leadZoneAddress || !e().model.copies.leadGroupAddress)
            return;
        for (auto* panel : showing<NamedPanel>(e()))
        {
            if (dynamic_cast<ProcessorPane*>(panel))
                continue;
            int shownChildren = 0;
            for (auto* child : panel->getChildren())
                shownChildren += child->isVisible() && !child->getBounds().isEmpty();
            EXPECT_GT(shownChildren, 0) << name << ": " << pathOf(*panel, e()) << " is empty";
        }
    }

    std::int32_t slotType(const WireZoneAddress& a, int slot)
    {
        auto& engine = object().getEngine();
        std::lock_guard guard(engine.engineMutex);
        const auto& group = *engine.patch->parts[0]->groups[static_cast<std::size_t>(a.group)];
        const auto s = static_cast<std::size_t>(slot);
        return a.zone >= 0 ? group.zones[static_cast<std::size_t>(a.zone)]->processorStorage[s].type
                           : group.processorStorage[s].type;
    }

    klvn::ui::app::edit_screen::PartGroupSidebar& sidebar() const
    {
        return *e().editScreen->sidebar;
    }
    /// Clicks one of a tabbed panel's tabs in its header.
    void clickTab(NamedPanel& panel, std::size_t tab)
    {
        ASSERT_LT(tab, panel.tabPositions.size()) << pathOf(panel, e());
        click(panel, panel.tabPositions[tab].getCentre());
    }

    /// Selects the zone (or, with zone -1, the group) with a click on its row in the sidebar.
    void select(const WireZoneAddress& a)
    {
        const bool zone = a.zone >= 0;
        if (sidebar().currentTab() != (zone ? 2 : 1))
            clickTab(sidebar(), zone ? 2 : 1);
        auto* row = [&]() -> juce::Component*
        {
            if (zone)
            {
                auto& list = *sidebar().zoneSidebar->listWidget;
                list.scrollRowIntoView(a);
                return list.rowShowing(a);
            }
            auto& list = *sidebar().groupSidebar->listWidget;
            list.scrollRowIntoView(a);
            return list.rowShowing(a);
        }();
        ASSERT_NE(row, nullptr) << "no row for " << a.group << "/" << a.zone;
        click(*row, {20, row->getHeight() / 2});
        const auto& lead = zone ? e().model.copies.leadZoneAddress : e().model.copies.leadGroupAddress;
        ASSERT_TRUE(host->pumpUntil([&] { return lead && *lead == a; }, 20000))
            << "the click on " << a.group << "/" << a.zone << " selected nothing";
        ASSERT_TRUE(engineMessagesHandled());
    }

    ProcessorPane& processorPane(bool forZone, int slot)
    {
        auto& screen = *e().editScreen;
        auto& set = forZone ? screen.zoneElements->processors : screen.groupElements->processors;
        return *set[static_cast<std::size_t>(slot)];
    }

    /// A file dropped through the window's peer on the mapping tab: on its left half the
    /// instrument replaces the part, on its right half it is added.
    void dropOnMapping(const fs::path& file, bool leftHalf)
    {
        auto& target = e().editScreen->mappingPane->mappingDisplay;
        drop(target,
             {target.getWidth() * (leftHalf ? 1 : 3) / 4 - 100, target.getHeight() / 2}, file);
    }

    /// A file dropped through the window's peer at `at` in `target`.
    void drop(juce::Component& target, juce::Point<int> at, const fs::path& file)
    {
        ASSERT_TRUE(target.isShowing());
        const auto where = peer().globalToLocal(target.localPointToGlobal(at));
        const juce::ComponentPeer::DragInfo drop{juce::StringArray{juce::String(file.string())},
                                                 {},
                                                 where};
        ASSERT_TRUE(peer().handleDragMove(drop));
        ASSERT_TRUE(peer().handleDragDrop(drop));
    }

    /// Visits every tab of every tabbed panel shown, each tab a step, and comes back to the tab
    /// each panel showed.
    void visitTabs(const std::string& where)
    {
        std::set<NamedPanel*> visited;
        for (bool found = true; found;)
        {
            found = false;
            for (auto* panel : showing<NamedPanel>(e()))
            {
                if (!panel->isTabbed || panel->tabNames.size() < 2 || visited.count(panel))
                    continue;
                visited.insert(panel);
                found = true;
                juce::Component::SafePointer<NamedPanel> held(panel);
                const auto back = panel->selectedTab;
                for (std::size_t t = 0; t < panel->tabNames.size() && held; ++t)
                {
                    if (t == back)
                        continue;
                    clickTab(*panel, t);
                    step(where + " tab " + panel->tabNames[t], Looks::bothZooms);
                }
                if (held)
                    clickTab(*panel, back);
                break; // the tree may have changed: look again
            }
        }
    }

    /// The place of the shown menu's item titled `text` among the menu window's items, or -1.
    int shownMenuItem(const juce::String& text)
    {
        auto* menu = shownMenu(e());
        for (int i = 0; menu && i < menu->getNumChildComponents(); ++i)
            if (auto* h = menu->getChildComponent(i)->getAccessibilityHandler();
                h && h->getTitle() == text)
                return i;
        return -1;
    }

    klvn::test::TourStepChecks checks;
    klvn::test::TemporaryFolder folder{"kelvane-editor-tour"};
    fs::path sfz;
    int steps{0};
    bool activated{false};
    bool everyThemeWalked{false};
};

TEST_F(EditorTour, EveryScreenTabOverlayZoneGroupAndProcessorWithARealInstrument)
{
    openEditor();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(engineMessagesHandled());

    // The welcome screen comes over the editor once it has settled; a click dismisses it.
    auto& welcome = *e().welcomeScreen;
    ASSERT_TRUE(host->pumpUntil([&] { return welcome.isShowing(); }, 30000));
    // It promises no release by a year.
    for (const auto* year : {"2025", "2026", "2027", "2028"})
        EXPECT_EQ(std::string(klvn::ui::app::other_screens::welcomeBodyText).find(year),
                  std::string::npos)
            << year;
    step("welcome screen", Looks::everyTheme);
    click(welcome);
    ASSERT_FALSE(welcome.isVisible());
    e().setActiveScreen(1);
    step("empty edit screen");

    // The General MIDI piano through the SF2 import: the file dropped on the mapping tab, the
    // first preset chosen in the prompt with OK.
    dropOnMapping(tour::generalMidiSoundFont, true);
    using Prompt = klvn::ui::app::shared::InstrumentPrompt;
    ASSERT_TRUE(host->pumpUntil([&] { return e().shownOverlay<Prompt>() != nullptr; }, 20000));
    step("sf2 preset prompt", Looks::everyTheme);
    click(*e().shownOverlay<Prompt>()->okButton);
    ASSERT_TRUE(host->pumpUntil([&] { return !zonesPerGroup().empty(); }, 60000));
    ASSERT_TRUE(engineMessagesHandled());
    acknowledgeImportReport("sf2 import warnings", "SF2 ");
    step("general midi preset imported", Looks::everyTheme);
    const auto gmGroups = zonesPerGroup().size();

    // The SFZ beside it.
    dropOnMapping(sfz, false);
    ASSERT_TRUE(host->pumpUntil([&] { return zonesPerGroup().size() == gmGroups + 2; }, 60000));
    // The filter envelope's depth has no place in the sampler's zones: the import says so.
    ASSERT_TRUE(engineMessagesHandled());
    host->pump(30);
    EXPECT_TRUE(acknowledgeImportReport("sfz import warnings",
                                        "SFZ opcode not imported: fileg_depth (2 regions)"));
    step("sfz instrument added");

    // Every zone and group, selected with a click on its row.
    std::vector<WireZoneAddress> zones, groups;
    const auto counts = zonesPerGroup();
    for (std::size_t g = 0; g < counts.size(); ++g)
    {
        groups.push_back({0, static_cast<std::int32_t>(g), -1});
        for (std::size_t z = 0; z < counts[g]; ++z)
            zones.push_back({0, static_cast<std::int32_t>(g), static_cast<std::int32_t>(z)});
    }
    ASSERT_GE(zones.size(), 5u);
    for (std::size_t i = 0; i < zones.size(); ++i)
        if (const auto& z = zones[i]; walked(i, zones.size()))
        {
            select(z);
            step("zone " + std::to_string(z.group) + "-" + std::to_string(z.zone));
        }
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (const auto& g = groups[i]; walked(i, groups.size()))
        {
            select(g);
            step("group " + std::to_string(g.group));
        }

    // "Exchange Sample..." on a General MIDI zone, chosen in the zone row's menu, the file
    // dialog answered through the editor's seam: the zone keeps its filter, shown with its
    // controls, and the mapping tab names the new file.
    {
        const auto exchanged = folder.dir / "exchanged tone.wav";
        klvn::test::writeSineWav(exchanged, 261.63, 24000);
        const auto& z = zones.front();
        select(z);
        std::string asked;
        e().fileChooserSeam = [&](const klvn::ui::app::FileChooserRequest& request,
                                  klvn::ui::app::ChosenFiles done)
        {
            asked = request.title;
            done({exchanged});
        };
        auto& list = *sidebar().zoneSidebar->listWidget;
        auto* row = list.rowShowing(z);
        ASSERT_NE(row, nullptr);
        clickThroughPeer(*row, juce::ModifierKeys::rightButtonModifier,
                         juce::Point<float>(20.0f, static_cast<float>(row->getHeight() / 2)));
        host->pump(20);
        ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(e()) != nullptr; }, 10000));
        // The file manager by its name on this system.
        EXPECT_GE(shownMenuItem("Show Sample in File Manager"), 0);
        EXPECT_LT(shownMenuItem("Reveal Sample in Explorer"), 0);
        step("zone menu");
        ASSERT_TRUE(clickShownMenuItem(*host, e(), shownMenuItem("Exchange Sample...")));
        ASSERT_TRUE(host->pumpUntil([&] { return asked == "Exchange Sample"; }, 10000));
        e().fileChooserSeam = nullptr;
        auto& file = *e().editScreen->mappingPane->zoneHeader->sampleNameMenu;
        ASSERT_TRUE(host->pumpUntil([&] { return file.label == "exchanged tone.wav"; }, 20000))
            << "the FILE field reads " << file.label;
        EXPECT_EQ(processorPane(true, 0).getName().toStdString(), "Fast SVF");
        step("zone sample exchanged");
    }

    // Every processor type in zone slot 1 and group slot 2, each followed by another selection
    // and this one again.
    const auto chooseEveryType = [&](const WireZoneAddress& at, const WireZoneAddress& other,
                                     int slot)
    {
        const bool forZone = at.zone >= 0;
        select(at);
        // Every type of the menu the pane's title opens, as a person chooses it: the title
        // clicked, then the type clicked, or for a type in a group's submenu the group's item
        // hovered until its submenu opens and the type clicked there.
        struct Item
        {
            std::string name;
            int submenu; // the submenu's place among the menu's items, or -1 at the top
        };
        std::vector<Item> items;
        const auto menu = processorPane(forZone, slot).processorTypeMenu();
        {
            int place = 0;
            for (juce::PopupMenu::MenuItemIterator it(menu); it.next(); ++place)
            {
                const auto& item = it.getItem();
                if (item.subMenu)
                {
                    for (juce::PopupMenu::MenuItemIterator sub(*item.subMenu); sub.next();)
                        if (sub.getItem().action && sub.getItem().isEnabled)
                            items.push_back({sub.getItem().text.toStdString(), place});
                }
                else if (item.action && item.isEnabled)
                    items.push_back({item.text.toStdString(), -1});
            }
        }
        ASSERT_GE(items.size(), 40u);
        const auto choose = [&](const Item& item)
        {
            auto& pane = processorPane(forZone, slot);
            click(pane, {34, 12});
            ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(e()) != nullptr; }, 10000))
                << "the title opened no menu";
            const auto shown = pane.processorTypeMenu();
            if (item.submenu < 0)
                ASSERT_TRUE(clickMenuItem(*host, e(), shown, item.name));
            else
            {
                auto* top = shownMenu(e());
                juce::PopupMenu::MenuItemIterator it(shown);
                for (int place = 0; it.next() && place < item.submenu; ++place)
                {
                }
                ASSERT_NE(it.getItem().subMenu, nullptr);
                mouseThroughPeer(*host, *top->getChildComponent(item.submenu), {});
                ASSERT_TRUE(host->pumpUntil(
                    [&]
                    {
                        auto* now = shownMenu(e());
                        return now != nullptr && now != top;
                    },
                    10000))
                    << "no submenu opened under " << it.getItem().text;
                ASSERT_TRUE(clickMenuItem(*host, e(), *it.getItem().subMenu, item.name));
            }
            ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(e()) == nullptr; }, 10000));
            // The menu runs the item's action once it has closed; the engine's answer follows.
            ASSERT_TRUE(host->pumpUntil(
                [&]
                {
                    return item.name == "None"
                               ? slotType(at, slot) == 0
                               : processorPane(forZone, slot).getName().toStdString() == item.name;
                },
                20000))
                << "the menu chose no " << item.name;
        };
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            if (!walked(i, items.size()))
                continue;
            const auto& item = items[i];
            SCOPED_TRACE(item.name);
            choose(item);
            ASSERT_FALSE(HasFatalFailure());
            const auto name = std::string(forZone ? "zone" : "group") + " slot " +
                              std::to_string(slot + 1) + " " + item.name;
            ASSERT_TRUE(engineMessagesHandled());
            const bool none = slotType(at, slot) == 0;
            EXPECT_EQ(none, item.name == "None");
            if (!none)
            {
                EXPECT_EQ(processorPane(forZone, slot).getName().toStdString(), item.name);
            }
            step(name, forZone ? Looks::bothZooms : Looks::defaultTheme);
            select(other);
            select(at);
            EXPECT_EQ(slotType(at, slot) == 0, none);
            if (!none)
            {
                EXPECT_EQ(processorPane(forZone, slot).getName().toStdString(), item.name);
            }
            step(name + " selected again");
        }
    };
    chooseEveryType(zones.front(), zones.back(), 0);
    chooseEveryType(groups.back(), groups.front(), 1);

    // Every screen, with every tab of each.
    auto& header = *e().header;
    for (const auto& [child, name] : std::vector<std::pair<int, std::string>>{
             {1, "edit"}, {2, "mixer"}, {0, "play"}})
    {
        click(*header.screenSwitch->getChildComponent(child));
        step(name + " screen", Looks::everyTheme);
        visitTabs(name);
    }
    // Every bus-effect type the "Effects" menu offers, chosen in the menu a slot pane's title opens
    // on the selected bus, its pane and the strip's slot button walked; then the slots emptied.
    click(*header.screenSwitch->getChildComponent(2));
    {
        auto& mixer = *e().mixerScreen;
        namespace sh = klvn::ui::app::shared;
        int chosen = 0;
        const auto& offered = sh::busEffectMenuItems();
        for (std::size_t i = 0; i < offered.size(); ++i)
        {
            if (!walked(i, offered.size()))
                continue;
            const auto& [item, type] = offered[i];
            SCOPED_TRACE(item);
            const int slot = chosen++ % 4;
            auto& pane = *mixer.effectSlots[static_cast<std::size_t>(slot)];
            click(pane, {34, 12});
            ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(e()) != nullptr; }, 10000))
                << "the slot's title opened no menu";
            ASSERT_TRUE(clickMenuItem(*host, e(), mixer.effectTypeMenu(pane.busOrPart, slot), item));
            ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(e()) == nullptr; }, 10000));
            ASSERT_TRUE(host->pumpUntil(
                [&, type = type] { return pane.getName().toStdString() == sh::busEffectDisplayName(type, false); },
                20000))
                << "the menu chose no " << item;
            step("mixer slot " + std::to_string(slot + 1) + " " + item,
                 type == 0 ? Looks::defaultTheme : Looks::bothZooms);
        }
        for (int slot = 0; slot < 4; ++slot)
            mixer.setBusEffectType(mixer.selectedBus(), slot, 0);
        ASSERT_TRUE(engineMessagesHandled());
    }
    // The mixer's channel strips, each chosen with a click on its title.
    int strips = 0;
    const auto shownStrips = showing<klvn::ui::app::mixer_screen::ChannelStrip>(*e().mixerScreen);
    for (auto* strip : shownStrips)
    {
        if (!walked(static_cast<std::size_t>(strips++), shownStrips.size()))
            continue;
        const auto title = juce::Point<int>(strip->getWidth() / 2, 8);
        const auto at = e().getLocalPoint(strip, title);
        if (!e().getLocalBounds().contains(at) ||
            (!strip->isParentOf(e().getComponentAt(at)) && e().getComponentAt(at) != strip))
            continue; // scrolled out of view
        click(*strip, title);
        step("mixer strip " + std::to_string(strips));
    }
    click(*header.screenSwitch->getChildComponent(1));
    select(zones.front());
    visitTabs("edit zone side");
    select(groups.back());
    visitTabs("edit group side");

    // Every overlay, from the main menu, closed again as a person closes it.
    const auto fromMainMenu = [&](const juce::String& item)
    {
        click(*header.mainMenuButton);
        ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(e()) != nullptr; }, 10000));
        ASSERT_TRUE(clickMenuItem(*host, e(), e().mainMenu(), item)) << item;
        host->pump(100);
    };
    click(*header.mainMenuButton);
    ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(e()) != nullptr; }, 10000));
    step("main menu", Looks::everyTheme);
    pressKey(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(e()) == nullptr; }, 10000));

    fromMainMenu("About Kelvane");
    ASSERT_TRUE(e().aboutScreen->isShowing());
    step("about screen", Looks::everyTheme);
    click(*e().aboutScreen);
    EXPECT_FALSE(e().aboutScreen->isVisible());

    fromMainMenu("Show Log");
    ASSERT_TRUE(e().logScreen->isShowing());
    step("log screen", Looks::everyTheme);
    click(*e().logScreen->closeButton);
    EXPECT_FALSE(e().logScreen->isVisible());

    fromMainMenu("Show Welcome Screen");
    ASSERT_TRUE(e().welcomeScreen->isShowing());
    step("welcome screen again");
    click(*e().welcomeScreen);

    using Shortcuts = nxa::jucegui::screens::KeyBindingEditorModal;
    fromMainMenu("Keyboard Shortcuts...");
    ASSERT_NE(e().shownOverlay<Shortcuts>(), nullptr);
    step("keyboard shortcuts", Looks::everyTheme);
    click(*e().shownOverlay<Shortcuts>()->editor->cancelButton);
    EXPECT_TRUE(host->pumpUntil([&] { return e().shownOverlay<Shortcuts>() == nullptr; }, 10000));

    e().handleKeyCommand(klvn::ui::app::KeyCommands::showTuningEditor);
    ASSERT_TRUE(e().tuningScreen->isShowing());
    step("tuning screen", Looks::everyTheme);
    click(*e().tuningScreen->contents()->closeButton);
    EXPECT_FALSE(e().tuningScreen->isVisible());
    // The theme editor, in a window of its own beside the editor's, walked under the default
    // theme and closed with its close button.
    e().showThemeEditor();
    ASSERT_NE(e().themeEditorWindow, nullptr);
    auto& themeWindow = *e().themeEditorWindow;
    ASSERT_TRUE(host->pumpUntil([&] { return themeWindow.isShowing(); }, 10000));
    host->pump(100);
    checkNoAlert("theme editor");
    EXPECT_TRUE(klvn::test::writePng(
        themeWindow.createComponentSnapshot(themeWindow.getLocalBounds(), true, 1.0f),
        tour::tourPictures("editor").getChildFile(tour::pictureName(++steps, "theme editor"))));
    checks.check("theme editor", *themeWindow.themeEditor);
    themeWindow.closeButtonPressed();
    EXPECT_FALSE(themeWindow.isVisible());

    // The missing-sample screen: the host's saved state, reopened in a new instance once the
    // exchanged tone has moved away, lists that file; "Resolve" on its row, with the moved file
    // chosen, clears it.
    {
        const auto states = [this]
        {
            return static_cast<const clap_plugin_state_t*>(
                plugin->get_extension(plugin, CLAP_EXT_STATE));
        };
        ASSERT_NE(states(), nullptr);
        klvn::test::MemoryOStream saved;
        ASSERT_TRUE(states()->save(plugin, &saved.stream));
        gui->destroy(plugin);
        plugin->deactivate(plugin);
        activated = false;
        plugin->destroy(plugin);
        plugin = nullptr;
        const auto exchanged = folder.dir / "exchanged tone.wav";
        const auto moved = folder.dir / "moved" / "exchanged tone.wav";
        fs::create_directories(moved.parent_path());
        fs::rename(exchanged, moved);
        makePlugin();
        ASSERT_FALSE(HasFatalFailure());
        listPlainPlaces();
        ASSERT_TRUE(plugin->activate(plugin, 48000, 1, blockFrames));
        activated = true;
        openEditor();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(engineMessagesHandled());
        klvn::test::MemoryIStream state(saved.bytes);
        ASSERT_TRUE(states()->load(plugin, &state.stream));
        auto& screen = *e().missingResolutionScreen;
        ASSERT_TRUE(host->pumpUntil([&] { return screen.isShowing(); }, 30000));
        ASSERT_EQ(screen.workItems.size(), 1u);
        EXPECT_EQ(klvn::ui::app::missing_resolution::workItemPath(screen.workItems[0]), exchanged);
        ASSERT_TRUE(engineMessagesHandled());
        step("missing sample screen", Looks::everyTheme);
        e().fileChooserSeam = [&](const klvn::ui::app::FileChooserRequest&,
                                  klvn::ui::app::ChosenFiles done) { done({moved}); };
        ASSERT_EQ(screen.contents()->lineItems.size(), 1u);
        click(*screen.contents()->lineItems[0]->resolveButton);
        EXPECT_TRUE(host->pumpUntil([&] { return !screen.isVisible(); }, 30000))
            << "the screen stays once its only file is resolved";
        e().fileChooserSeam = nullptr;
        e().setActiveScreen(1);
        step("missing sample resolved");
    }
    step("tour ends on the edit screen");
    checks.report();
    gui->destroy(plugin);
}
} // namespace editor_tour
