// Browser rows dragged onto the sidebar's rows and part cards, and the rows' speakers while
// their zones sound: what the drops send is decoded from the engine's queue and, for files,
// run by the engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "json_records/CompoundElementJson.h"

#include "browser-ui/BrowserPane.h"
#include "edit-screen/EditScreen.h"
#include "engine/Patch.h"
#include "sidebar_ui_test_support.h"

namespace
{
using namespace klvn;
using sample::compound::CompoundElement;
using test::Client;
using test::idOf;
using test::idsOf;

/// A browser row as a drag carries it: one file or element, or several covered rows.
struct BrowserRow : juce::Component, ui::app::browser_ui::WithSampleInfo
{
    std::optional<std::filesystem::path> file;
    std::optional<CompoundElement> element;
    // These pointers are not owned. The covered rows are locals of the test and have to outlive
    // the drop.
    std::vector<BrowserRow*> covered;

    // An entry can be built for a file that does not exist, which lets the tests drag a song.klp
    // that is never written.
    std::optional<std::filesystem::directory_entry> sampleDirectoryEntry() override
    {
        if (!file)
            return std::nullopt;
        return std::filesystem::directory_entry(*file);
    }
    std::optional<CompoundElement> sampleCompoundElement() override { return element; }
    // One covered row does not count as a selection, so it is still handled like a single sample.
    bool coversSeveralSamples() override { return covered.size() > 1; }
    // A row that covers nothing reports itself, so a caller can walk the result in the same way
    // for one row and for a selection. Otherwise the iterator pair converts each BrowserRow
    // pointer to its WithSampleInfo base.
    std::vector<WithSampleInfo*> coveredSampleInfos() override
    {
        if (covered.empty())
            return {this};
        return {covered.begin(), covered.end()};
    }
};

// Only the type, name and container path are set, and the rest of the address keeps its defaults.
// The container does not have to exist as long as the message is only decoded.
CompoundElement containerElement(CompoundElement::Type type, const std::string& name,
                                 const std::filesystem::path& container)
{
    CompoundElement e;
    e.type = type;
    e.name = name;
    e.addr.path = container;
    return e;
}

// A scratch folder with two real WAV files, which the engine can load. The process id in its name
// keeps test processes that run side by side apart. Tests declare it before the rig, so it is
// removed only after the rig is gone.
struct DropFolder
{
    DropFolder()
    {
        std::filesystem::create_directories(dir);
        test::writeWav(dir / "a.wav", 4800);
        test::writeWav(dir / "b.wav", 4800);
    }
    // Cleaning up in the destructor also covers a failed ASSERT, which returns from the test
    // early.
    ~DropFolder() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir{std::filesystem::temp_directory_path() /
                              ("sidebar-browser-drop-" + std::to_string(::getpid()))};
};

TEST(SidebarBrowserDrops, RowsTakeOneSampleOrOnAGroupRowASelectionAsOneUndoStep)
{
    DropFolder folder;
    test::SidebarRig rig({2, 1});
    rig.fullRefresh();
    auto& widget = *rig.sidebar->zoneSidebar->listWidget;
    // An address is part, group, zone, and a zone of -1 names the group's own row. So this is the
    // second zone of group 0, and the next line is the row of group 1.
    auto* zoneRow = widget.rowShowing({0, 0, 1});
    auto* groupRow = widget.rowShowing({0, 1, -1});
    ASSERT_TRUE(zoneRow && groupRow);
    // The description text is the same for all rows here. What is being dragged can only be
    // learned from the source component, which is the BrowserRow itself.
    const auto details = [](BrowserRow& r) {
        return juce::DragAndDropTarget::SourceDetails{juce::var("FileSystem Row"), &r, {30, 7}};
    };
    // Held by reference, so the size checks below see the zones that the engine adds.
    auto& groups = rig.manual.engine->patch->parts[0]->groups;

    // One sample file onto a zone row loads into that zone's group.
    BrowserRow wav;
    wav.file = folder.dir / "a.wav";
    EXPECT_TRUE(zoneRow->isInterestedInDragSource(details(wav)));
    zoneRow->itemDropped(details(wav));
    auto sent = rig.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(idOf(sent[0]), idOf(Client::LoadSampleIntoGroup));
    EXPECT_EQ(sent[0].at("object").at(1), 0);
    EXPECT_EQ(sent[0].at("object").at(2), 0);
    // Group 0 starts with two zones, so running the load brings it to three.
    rig.engineRuns(sent[0]);
    EXPECT_EQ(groups[0]->zones.size(), 3u);

    // A container's sample element goes to the engine's selected group, without the row.
    BrowserRow element;
    element.element = containerElement(CompoundElement::SAMPLE, "Piano C4", folder.dir / "x.sf2");
    // The row is looked up again because the load has changed the list, and the earlier pointer
    // may no longer show this address.
    zoneRow = widget.rowShowing({0, 0, 1});
    ASSERT_NE(zoneRow, nullptr);
    zoneRow->itemDropped(details(element));
    sent = rig.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(idOf(sent[0]), idOf(Client::LoadCompoundElementIntoSelectedPartAndGroup));
    // The payload begins with the element itself and names no part or group. The message is not
    // run, since x.sf2 is never written.
    EXPECT_EQ(sent[0].at("object"),
              tao::json::value::array(
                  {json::compoundElementToJson(*element.element), 60, 0, 127, 0, 127}));

    // Not a sample: a part file and an instrument are refused by rows.
    BrowserRow part, instrument;
    part.file = folder.dir / "song.klp";
    instrument.element =
        containerElement(CompoundElement::INSTRUMENT, "Strings", folder.dir / "x.sf2");
    EXPECT_FALSE(zoneRow->isInterestedInDragSource(details(part)));
    EXPECT_FALSE(zoneRow->isInterestedInDragSource(details(instrument)));

    // Several entries: refused by a zone row; on a group row one bracketed step, the part file
    // element left out and the two files loaded in one message.
    BrowserRow b, klp;
    b.file = folder.dir / "b.wav";
    klp.element = containerElement(CompoundElement::INSTRUMENT, "Lead", folder.dir / "lead.klp");
    BrowserRow several;
    // The order mixes kinds on purpose: file, sample element, part element, file. The messages do
    // not follow it, because the element goes out on its own first and the files are gathered into
    // one load after it.
    several.covered = {&wav, &element, &klp, &b};
    EXPECT_FALSE(zoneRow->isInterestedInDragSource(details(several)));
    groupRow = widget.rowShowing({0, 1, -1});
    ASSERT_NE(groupRow, nullptr);
    EXPECT_TRUE(groupRow->isInterestedInDragSource(details(several)));
    groupRow->itemDropped(details(several));
    sent = rig.taken();
    // BeginEdit and EndEdit have to enclose both loads, or the drop would not undo as one step.
    ASSERT_EQ(idsOf(sent), (std::vector<std::int32_t>{
                               idOf(Client::BeginEdit),
                               idOf(Client::LoadCompoundElementIntoSelectedPartAndGroup),
                               idOf(Client::LoadSamplesIntoPartAndGroup), idOf(Client::EndEdit)}));
    EXPECT_EQ(sent[0].at("object"), tao::json::value::array({13, false, -1}));
    EXPECT_EQ(sent[3].at("object"), false);
    // The payload is the list of files, then the part, then the group. Files keep their order in
    // the selection, so b.wav is the second entry.
    const auto& files = sent[2].at("object");
    ASSERT_EQ(files.at(0).get_array().size(), 2u);
    EXPECT_EQ(files.at(0).at(1),
              tao::json::value::array({(folder.dir / "b.wav").string(), 60, 0, 127, 0, 127, true}));
    EXPECT_EQ(files.at(1), 0);
    EXPECT_EQ(files.at(2), 1);
    // The element's load, sent[1], is left out because its container does not exist. Group 1
    // therefore grows from one zone by the two WAV files to three.
    rig.engineRuns(sent[0]);
    rig.engineRuns(sent[2]);
    rig.engineRuns(sent[3]);
    EXPECT_EQ(groups[1]->zones.size(), 3u);
}

TEST(SidebarBrowserDrops, PartCardsHintAndLoadAPartFileAndRefuseASelection)
{
    DropFolder folder;
    test::SidebarRig rig({1});
    rig.fullRefresh();
    rig.sidebar->setSelectedTab(0);
    auto& parts = *rig.sidebar->partSidebar;
    rig.sidebar->processPendingRefresh();
    // Throws away what the tab change and refresh queued, so the count after the drop covers the
    // drop alone.
    rig.taken();
    auto& card = *parts.cards[0];
    ASSERT_TRUE(card.isVisible());
    // The card's bounds are relative to the component that holds it, so the viewport's position is
    // added to get a point in the panel. No scroll offset is added, so this holds while the list
    // is at its top.
    const juce::Point<int> onCard = card.getBounds().getCentre() + parts.viewport->getPosition();
    BrowserRow part;
    part.file = folder.dir / "song.klp";
    const juce::DragAndDropTarget::SourceDetails d{juce::var("FileSystem Row"), &part, onCard};
    EXPECT_TRUE(parts.isInterestedInDragSource(d));
    // Entering with a part file puts the card under the pointer into hint mode 1 with the file's
    // name, and the drop has to reset it to 0, or the hint would stay on the card.
    parts.itemDragEnter(d);
    EXPECT_EQ(card.dropHintMode, 1);
    EXPECT_EQ(card.dropHintText, "song.klp");
    parts.itemDropped(d);
    EXPECT_EQ(card.dropHintMode, 0);
    auto sent = rig.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(idOf(sent[0]), idOf(Client::LoadPartInto));
    // The target part, 0, comes from the card under the pointer. The message is only decoded,
    // since song.klp does not exist.
    EXPECT_EQ(sent[0].at("object"),
              tao::json::value::array({(folder.dir / "song.klp").string(), 0}));

    BrowserRow wav, b, several;
    wav.file = folder.dir / "a.wav";
    b.file = folder.dir / "b.wav";
    several.covered = {&wav, &b};
    const juce::DragAndDropTarget::SourceDetails many{juce::var("FileSystem Row"), &several,
                                                      onCard};
    // A selection still sets the hint flag while it hovers. The drop has to clear the flag even
    // though it loads nothing.
    parts.itemDragMove(many);
    EXPECT_TRUE(parts.sampleDropHintShown);
    parts.itemDropped(many);
    EXPECT_FALSE(parts.sampleDropHintShown);
    EXPECT_TRUE(rig.taken().empty());
}

TEST(SidebarRows, ASoundingZoneAndItsGroupShowTheSpeaker)
{
    test::SidebarRig rig({2, 1});
    rig.fullRefresh();
    auto& widget = *rig.sidebar->zoneSidebar->listWidget;
    // The row is looked up for each painting. A missing row is reported and gives an empty image,
    // so the lambda never dereferences null.
    const auto paint = [&](const ui::app::edit_screen::WireZoneAddress& a)
    {
        auto* row = widget.rowShowing(a);
        EXPECT_NE(row, nullptr);
        return row ? widget_test::paintToImage(*row) : juce::Image();
    };
    // Counts the pixels that differ inside the area, with both images read at the same
    // coordinates.
    const auto changed =
        [](const juce::Image& before, const juce::Image& after, juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += before.getPixelAt(x, y) != after.getPixelAt(x, y) ? 1 : 0;
        return n;
    };
    // In order: the zone that will sound, its silent neighbour, their group, and another group.
    // The checks below use these indices.
    const std::vector<ui::app::edit_screen::WireZoneAddress> rows{
        {0, 0, 1}, {0, 0, 0}, {0, 0, -1}, {0, 1, -1}};
    // Painted before any voice is set, as the baseline for the comparisons.
    std::vector<juce::Image> quiet;
    for (const auto& a : rows)
        quiet.push_back(paint(a));

    ui::app::edit_screen::VoiceDisplayEntry voice;
    voice.active = true;
    voice.part = 0;
    voice.group = 0;
    voice.zone = 1;
    // The voice is handed to the edit screen directly, as a list of one entry, so no note has to
    // be played in the engine.
    rig.editor->editScreen->updatePlayingZones({&voice, 1});
    // The zone's speaker sits in the indent; the group's left of its mute and solo toggles,
    // and nothing else of the rows changes.
    const juce::Rectangle<int> indent{2, 2, 12, 11};
    const int w = quiet[2].getWidth();
    // The left edge works out as w - 41. For a row 200 px wide the area covers x 159 to 173, and
    // the toggles follow from 174.
    const juce::Rectangle<int> groupStatus{w - 2 * 15 + 4 - 15, 1, 15, 13};
    const juce::Rectangle<int> whole{0, 0, w, 15};
    // A threshold is used instead of an exact count, so small differences in how the glyph is
    // drawn do not break the test.
    EXPECT_GT(changed(quiet[0], paint(rows[0]), indent), 10);
    // The indent lies inside the whole row, so equal counts mean that no pixel outside the indent
    // changed.
    EXPECT_EQ(changed(quiet[0], paint(rows[0]), whole), changed(quiet[0], paint(rows[0]), indent));
    EXPECT_EQ(changed(quiet[1], paint(rows[1]), whole), 0);
    EXPECT_GT(changed(quiet[2], paint(rows[2]), groupStatus), 10);
    EXPECT_EQ(changed(quiet[3], paint(rows[3]), whole), 0);
}
} // namespace
