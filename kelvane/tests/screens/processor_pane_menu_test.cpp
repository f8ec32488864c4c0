// The processor pane's menu inside a real editor without a display: its items for zone and group
// panes, copy and paste between them, the pitch mode, the factory presets of a type, and which
// user preset files are listed, with what the items send read back from the engine's queue.
#include <sys/stat.h>

#include <fstream>

#include "edit-screen/EditScreen.h"
#include "edit-screen-ui/ProcessorPaneMenu.h"
#include "nxa/jucegui/components/Label.h"
#include "screens_test_support.h"
#include "widget_test_support.h"

namespace
{
namespace ed = klvn::ui::app::edit_screen;

// Turns JUCE popup menus into plain nested values, so that tests can compare a whole menu as text
// and run an item's action without opening it. Processor panes are filled by hand with a
// description and a storage, the menu is built from the pane's state at that moment, and what an
// action sends is read back from the engine's queue. A menu therefore has to be built again after
// anything that changes its items. The preset file tests need no editor and work in a temporary
// folder, while the layout tests reuse the pane fixture for exact control positions.
struct Item
{
    std::string text;
    bool enabled, ticked, separator, header;
    std::function<void()> action;
    std::vector<Item> sub;
};

std::vector<Item> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<Item> out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& i = it.getItem();
        Item item{i.text.toStdString(), i.isEnabled, i.isTicked, i.isSeparator,
                  i.isSectionHeader,    i.action,    {}};
        // The iterator stays on one level, so sub-menus are read by recursion; an item without one
        // keeps an empty list.
        if (i.subMenu)
            item.sub = itemsOf(*i.subMenu);
        out.push_back(std::move(item));
    }
    return out;
}

// The menu as one line: headers in brackets, separators as "|", disabled items in parentheses.
std::string outline(const std::vector<Item>& items)
{
    std::string s;
    for (const auto& i : items)
    {
        if (!s.empty())
            s += " ";
        // Separators and headers are tested before the enabled flag, so neither is ever put in
        // parentheses. Ticks and sub-menus do not show in the line and need checks of their own.
        if (i.separator)
            s += "|";
        else if (i.header)
            s += "[" + i.text + "]";
        else if (!i.enabled)
            s += "(" + i.text + ")";
        else
            s += i.text;
    }
    return s;
}

// Searches one level only and returns a pointer into the given vector, or null when no text
// matches; the vector has to outlive the pointer's use.
const Item* find(const std::vector<Item>& items, const std::string& text)
{
    for (const auto& i : items)
        if (i.text == text)
            return &i;
    return nullptr;
}

class ProcessorPaneMenuTest : public klvn::test::ScreensTest
{
  protected:
    ProcessorPaneMenuTest()
    {
        refreshFromEngine();
        types = ed::readProcessorTypes(editor->model.copies.processorTypes);
    }

    ed::ProcessorPane& pane(bool forZone, int slot)
    {
        auto& side = forZone ? editor->editScreen->zoneElements->processors
                             : editor->editScreen->groupElements->processors;
        return *side[static_cast<std::size_t>(slot)];
    }

    // Puts a processor of the streaming name into the pane, as message 23 would.
    void load(ed::ProcessorPane& p, const std::string& streamingName, int pitch = 0)
    {
        const ed::ProcessorTypeEntry* entry = nullptr;
        for (const auto& t : types)
            if (t.streamingName == streamingName)
                entry = &t;
        ASSERT_NE(entry, nullptr) << streamingName;
        ed::ProcessorControlDescription d;
        d.type = entry->id;
        d.typeDisplayName = entry->displayName;
        ed::ProcessorStorage s;
        s.type = entry->id;
        s.pitchControl = pitch;
        p.setEnabled(true);
        p.updateSlotData(d, s);
        widget_test::drainMessages();
    }

    ed::ProcessorTypeList types;
};

TEST_F(ProcessorPaneMenuTest, ZoneAndGroupPanesListTheirItemsInOrder)
{
    auto& zone = pane(true, 2);
    load(zone, "osc-ebwf");
    EXPECT_EQ(outline(itemsOf(ed::processorPaneMenu(zone))),
              "[Edit] Copy (Paste) | [Presets] | SuperSaw SuperTri SyncSine | Save Preset... "
              "Load Preset...");

    auto& group = pane(false, 0);
    load(group, "osc-ebwf", 3);
    const auto items = itemsOf(ed::processorPaneMenu(group));
    EXPECT_EQ(outline(items), "[Edit] Copy (Paste) Pitch Mode | [Presets] | SuperSaw SuperTri "
                              "SyncSine | Save Preset... Load Preset...");
    const auto* pitch = find(items, "Pitch Mode");
    ASSERT_NE(pitch, nullptr);
    std::vector<std::string> ticked;
    for (const auto& i : pitch->sub)
        if (i.ticked)
            ticked.push_back(i.text);
    EXPECT_EQ(ticked, std::vector<std::string>{"Highest Note"});

    (void)sent();
    find(pitch->sub, "Constant")->action();
    const auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].id, 59);
    const auto& payload = s[0].object.get_array();
    // The payload is the zone flag, the slot and the whole storage. The storage streams the pitch
    // mode as the text "const", while the pane's own copy holds it as the number 0.
    EXPECT_EQ(payload.at(0), tao::json::value(false));
    EXPECT_EQ(payload.at(1), tao::json::value(0));
    EXPECT_EQ(payload.at(2).at("pitchControl").at("e").get_string(), "const");
    EXPECT_EQ(group.processorView.pitchControl, 0);

    // A disabled pane opens no menu.
    group.setEnabled(false);
    EXPECT_EQ(ed::processorPaneMenu(group).getNumItems(), 0);
}

TEST_F(ProcessorPaneMenuTest, CopyInAZoneSlotPastesTheWholeStorageIntoAGroupSlot)
{
    auto& zone = pane(true, 2);
    load(zone, "osc-ebwf");
    // Both panes hold the same type, so one value is moved away here and the target's type is
    // cleared below; the final comparison then holds only if paste carries the type and the
    // parameters.
    zone.processorView.floatParams[1] = 0.75f;
    auto& group = pane(false, 0);
    load(group, "osc-ebwf");
    group.processorView.type = 0;
    find(itemsOf(ed::processorPaneMenu(zone)), "Copy")->action();
    (void)sent();
    // Items are a snapshot, so the menu is built after the copy to see Paste enabled.
    const auto items = itemsOf(ed::processorPaneMenu(group));
    const auto* paste = find(items, "Paste");
    ASSERT_NE(paste, nullptr);
    EXPECT_TRUE(paste->enabled);
    paste->action();
    const auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].id, 59);
    EXPECT_EQ(s[0].object.get_array().at(0), tao::json::value(false));
    EXPECT_EQ(s[0].object.get_array().at(1), tao::json::value(0));
    EXPECT_EQ(group.processorView, zone.processorView);
}

class UserPresetFiles : public ::testing::Test
{
  protected:
    UserPresetFiles()
        : root(std::filesystem::temp_directory_path() /
               ("kelvane-user-presets-" + std::to_string(::getpid())))
    {
        // The process id keeps test programs running at the same time apart, and the folder is
        // emptied first in case an earlier run with the same id left files behind.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    ~UserPresetFiles() override { std::filesystem::remove_all(root); }

    void touch(const std::filesystem::path& p)
    {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
    std::vector<std::string> stems(const std::vector<std::filesystem::path>& files)
    {
        std::vector<std::string> out;
        for (const auto& f : files)
            out.push_back(f.stem().string());
        return out;
    }

    std::filesystem::path root;
};

TEST_F(UserPresetFiles, PresetFilesOfBothNamesAreListedInNaturalOrder)
{
    // The extension is matched without regard to case, and neither other extensions nor files in
    // sub-folders count. Natural order also ignores case and compares numbers by value, so "pad 2"
    // comes before "Pad 10".
    for (const auto* name :
         {"Pad 10.vcfx", "pad 2.vcfx", "Lead.VCFX", "notes.txt", "A.b.vcfx", "sub/Deep.vcfx"})
        touch(root / "Fast SVF" / name);
    touch(root / "filt-cytomic" / "Bright.vcfx");
    // A pipe has a matching name but is no regular file, so it must be missing from the list.
    ASSERT_EQ(::mkfifo((root / "Fast SVF" / "pipe.vcfx").c_str(), 0600), 0);
    EXPECT_EQ(stems(ed::userPresetFiles(root, "Fast SVF", "filt-cytomic")),
              (std::vector<std::string>{"A.b", "Bright", "Lead", "pad 2", "Pad 10"}));

    // A type whose names agree searches its folder once.
    touch(root / "Comb" / "Ring.vcfx");
    EXPECT_EQ(stems(ed::userPresetFiles(root, "Comb", "Comb")), std::vector<std::string>{"Ring"});
    EXPECT_TRUE(ed::userPresetFiles(root, "Missing", "missing").empty());
}

TEST_F(UserPresetFiles, AFileWhereAFolderShouldBeListsNothing)
{
    touch(root / "Tremolo");
    touch(root / "tremolo-fx" / "Wobble.vcfx");
    // The second folder does hold a preset, yet a plain file in place of the first folder is
    // expected to empty the whole list.
    EXPECT_TRUE(ed::userPresetFiles(root, "Tremolo", "tremolo-fx").empty());
}
} // namespace

namespace
{
// The virtual analog generator's hand-made layout on a 215 by 148 content area.
class VirtualAnalogLayoutTest : public ProcessorPaneMenuTest
{
  protected:
    ed::ProcessorPane& layOut(int wave, int unison, int stereo)
    {
        auto& p = pane(true, 0);
        ed::ProcessorControlDescription d;
        d.type = ed::virtualAnalogProcessorType;
        d.typeDisplayName = "Virtual Analog";
        d.numFloatParams = 7;
        d.numIntParams = 5;
        const char* names[] = {"Frequency",    "Sync",  "Pulse Width", "Detune",
                               "Unison Width", "Drift", "Level"};
        for (std::size_t i = 0; i < 7; ++i)
            d.floatControlDescriptions[i].name = names[i];
        d.floatControlDescriptions[2].shortName = "PW";
        for (auto& md : d.intControlDescriptions)
            md = md.withBounds(0, 7);
        ed::ProcessorStorage s;
        s.type = d.type;
        // Only the wave, the unison count and the stereo setting vary, at indices 0, 1 and 3; the
        // range set above admits values from 0 to 7.
        s.intParams = {wave, unison, 0, stereo, 0};
        p.setEnabled(true);
        p.setBounds(0, 0, 215 + 8, 148 + 28); // a content area of 215 by 148
        p.updateSlotData(d, s);
        widget_test::drainMessages();
        return p;
    }
};

TEST_F(VirtualAnalogLayoutTest, PlacesItsControlsAndEnablesThemForTheSettings)
{
    auto& p = layOut(2, 3, 1);
    ASSERT_EQ(p.content().getLocalBounds(), juce::Rectangle<int>(0, 0, 215, 148));
    auto at = [](const std::unique_ptr<juce::Component>& c) { return c->getBounds(); };
    using R = juce::Rectangle<int>;
    // Four columns share the width at 215 / 4 = 53 pixels each. A 45 pixel knob is inset by 4 in
    // its column, so the fourth column's knob starts at 3 * 53 + 4 = 163.
    EXPECT_EQ(at(p.intEditors[0]), R(0, 0, 53, 74));
    EXPECT_EQ(at(p.floatEditors[0]), R(57, 4, 45, 45));
    EXPECT_EQ(at(p.floatLabels[0]), R(53, 53, 53, 21));
    EXPECT_EQ(at(p.floatEditors[2]), R(163, 4, 45, 45));
    // The lower row's knobs leave a strip above them for the "Extend Unison" toggle, which sits
    // above the "Detune" knob's corner without covering it.
    EXPECT_EQ(at(p.floatEditors[3]), R(59, 88, 41, 41));
    EXPECT_EQ(at(p.floatLabels[3]), R(53, 129, 53, 19));
    EXPECT_EQ(at(p.intEditors[2]), R(92, 74, 14, 14));
    // The toggle ends at y = 74 + 14 = 88, exactly where the knob begins; rectangles that only
    // share an edge do not intersect.
    EXPECT_FALSE(at(p.intEditors[2]).intersects(at(p.floatEditors[3])));
    EXPECT_EQ(at(p.intLabels[1]), R(0, 74, 53, 16));
    EXPECT_EQ(at(p.intEditors[1]), R(0, 92, 53, 16));
    EXPECT_EQ(at(p.intEditors[4]), R(0, 110, 53, 16));
    EXPECT_EQ(at(p.floatLabels[4]), R(0, 128, 16, 16));
    EXPECT_EQ(at(p.floatEditors[4]), R(16, 128, 37, 16));
    EXPECT_EQ(dynamic_cast<nxa::jucegui::components::Label*>(p.floatLabels[0].get())->text, "Tune");
    EXPECT_EQ(dynamic_cast<nxa::jucegui::components::Label*>(p.floatLabels[2].get())->text, "PW");
    for (auto* c : {p.floatEditors[2].get(), p.floatEditors[3].get(), p.intEditors[2].get(),
                    p.floatEditors[4].get()})
        EXPECT_TRUE(c->isEnabled()) << c->getTitle();

    struct Case
    {
        int wave, unison, stereo;
        bool pulse, detune, width;
    };
    // Among these cases pulse width is enabled for wave 2 only, detune as soon as there is more
    // than one unison voice, and width only when stereo is on as well. With 3 voices and stereo 0,
    // detune is enabled and width is not.
    for (const auto& c : {Case{0, 1, 1, false, false, false}, Case{2, 3, 0, true, true, false},
                          Case{1, 2, 1, false, true, true}})
    {
        SCOPED_TRACE(std::to_string(c.wave) + " " + std::to_string(c.unison) + " " +
                     std::to_string(c.stereo));
        // The same pane is laid out again for each case, so an enabled state left over from the
        // case before would show.
        auto& q = layOut(c.wave, c.unison, c.stereo);
        EXPECT_EQ(q.floatEditors[2]->isEnabled(), c.pulse);
        EXPECT_EQ(q.floatLabels[2]->isEnabled(), c.pulse);
        EXPECT_EQ(q.floatEditors[3]->isEnabled(), c.detune);
        EXPECT_EQ(q.intEditors[2]->isEnabled(), c.detune);
        EXPECT_EQ(q.floatEditors[4]->isEnabled(), c.width);
        EXPECT_EQ(q.floatLabels[4]->isEnabled(), c.width);
    }
}
} // namespace
