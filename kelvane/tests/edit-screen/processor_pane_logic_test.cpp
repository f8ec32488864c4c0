// The processor pane's records and decisions against the engine's own: the slot description,
// the type menus of zone and group panes, the messages of drops and
// pastes, the default layout's cells, and the gallery of processor layout documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "dsp/processor/Processor.h"
#include "dsp/processor/ProcessorRegistry.h"
#include "json_records/ParamMetaDataJson.h"
#include "json/ProcessorDescriptionsJson.h"
#include "json_records/ProcessorControlDescriptionJson.h"
#include "json_records/ProcessorStorageJson.h"
#include "messaging/ClientMessageCodec.h"
#include "protocol/EngineToClientReaders.h"

#include "layout-assets/LayoutAssets.h"
#include "sidebar-logic/ProcessorPaneLogic.h"
#include "nxa/jucegui/layouts/JsonLayout.h"

namespace
{
namespace ed = klvn::ui::app::edit_screen;
namespace proc = klvn::dsp::processor;
using klvn::messaging::client::JsonRecord;

// Builds the list as the editor would receive it: the engine's descriptions are written to JSON,
// each element is wrapped as a record, and the editor's reader turns the records into types. The
// menu tests therefore follow the engine's real set of processors.
ed::ProcessorTypeList engineTypes()
{
    const auto v = klvn::json::processorDescriptionsToJson(proc::getAllProcessorDescriptions());
    std::vector<JsonRecord> records;
    for (const auto& e : v.get_array())
        records.push_back({e});
    return ed::readProcessorTypes(records);
}

// Uses the engine's own decoder, so the assertions see the id and the object as the engine would.
tao::json::value decoded(const std::string& encoded)
{
    return klvn::messaging::client::decodeClientMessage(encoded);
}

// The description every processor type's engine side gives crosses message 23 whole: the
// editor reads the engine's text into the record the engine wrote, and writing that record
// again gives the same bytes.
TEST(ProcessorPaneRecords, EveryTypesDescriptionReadsBackAsTheEngineWroteIt)
{
    // Types that cannot be constructed are skipped in the loop. This count, checked at the end,
    // keeps the test from passing when too many of them drop out.
    int described{0};
    for (proc::ProcessorType type = 0; type < proc::processorTypeCount; ++type)
    {
        // Everything is declared inside the loop, so no type sees values left by the one before.
        // The processor is built in this buffer and is handed the storage and both value arrays,
        // so they have to outlive it.
        proc::ProcessorBuffer buffer;
        proc::ProcessorStorage storage;
        float floats[proc::maxProcessorFloatParams]{};
        std::int32_t ints[proc::maxProcessorIntParams]{};
        auto* p = proc::constructProcessorInPlace(type, nullptr, nullptr, buffer,
                                                  proc::processorBufferSize, storage, floats, ints,
                                                  false, true);
        if (!p)
            continue;
        // Defaults are set before the description is taken, so the description belongs to a
        // processor in its default state and not to the zeroed arrays.
        p->resetValuesToDefaults();
        storage.type = type;
        // The description is held by value, so it stays valid after the processor is destroyed on
        // the next line. That needs an explicit call, because the processor was constructed in
        // place and nothing else would end its life.
        const auto sent = p->getControlDescription();
        proc::destroyProcessorInPlace(p);
        ++described;
        const auto text = tao::json::to_string(
            klvn::json::processorSlotPayloadToJson({true, 1, true, sent, storage}));

        const auto arrived = tao::json::from_string(text).get_array();
        ed::ProcessorControlDescription read;
        // The payload is positional, and the description is its fourth element, after two flags
        // and the slot number.
        klvn::json::processorControlDescriptionFromJson(arrived.at(3), read);
        EXPECT_EQ(read.type, sent.type);
        EXPECT_EQ(read.typeDisplayName, sent.typeDisplayName);
        EXPECT_EQ(read.supportsKeytrack, sent.supportsKeytrack);
        EXPECT_EQ(read.supportsTemposync, sent.supportsTemposync);
        // The counts stop the test when they differ, since the comparisons of single parameters
        // below would then just add noise.
        ASSERT_EQ(read.numFloatParams, sent.numFloatParams) << sent.typeDisplayName;
        ASSERT_EQ(read.numIntParams, sent.numIntParams) << sent.typeDisplayName;
        // Runs over the whole table and not just the used parameters, so the entries past the
        // count must also agree.
        for (std::size_t i = 0; i < proc::maxProcessorFloatParams; ++i)
        {
            const auto& a = read.floatControlDescriptions[i];
            const auto& b = sent.floatControlDescriptions[i];
            EXPECT_EQ(a.name, b.name);
            EXPECT_EQ(a.minimum, b.minimum);
            EXPECT_EQ(a.maximum, b.maximum);
            EXPECT_EQ(a.defaultValue, b.defaultValue);
            // Comparing the JSON of both sides covers every metadata field the writer emits,
            // beyond the four compared directly above.
            EXPECT_EQ(klvn::json::paramMetaDataToJson(a), klvn::json::paramMetaDataToJson(b))
                << sent.typeDisplayName << " float " << i;
        }
        for (std::size_t i = 0; i < proc::maxProcessorIntParams; ++i)
            EXPECT_EQ(klvn::json::paramMetaDataToJson(read.intControlDescriptions[i]),
                      klvn::json::paramMetaDataToJson(sent.intControlDescriptions[i]))
                << sent.typeDisplayName << " int " << i;
        // Writing the record that was read must reproduce the text byte for byte. This also
        // catches a member the reader drops but the comparisons above do not mention.
        EXPECT_EQ(tao::json::to_string(
                      klvn::json::processorSlotPayloadToJson({true, 1, true, read, storage})),
                  text)
            << sent.typeDisplayName;
    }
    EXPECT_GT(described, 40);
}

TEST(ProcessorPaneRecords, DescriptionCountsBeyondTheTablesReadAsNone)
{
    // The float count of 12 is beyond the table and has to read as 0, not be cut down to the
    // table's size. The integer count of 2 fits and is kept with its names. The record has no
    // float descriptions at all, which the reader must accept.
    auto v = tao::json::value{{"type", 21},
                              {"typeDisplayName", "Chorus"},
                              {"numFloatParams", 12},
                              {"numIntParams", 2},
                              {"intControlDescriptions",
                               tao::json::value::array({{{"n", "LFO shape"}}, {{"n", "Stereo"}}})}};
    ed::ProcessorControlDescription d;
    klvn::json::processorControlDescriptionFromJson(v, d);
    EXPECT_EQ(d.type, 21);
    EXPECT_EQ(d.numFloatParams, 0);
    EXPECT_EQ(d.numIntParams, 2);
    EXPECT_EQ(d.intControlDescriptions[1].name, "Stereo");
}

TEST(ProcessorTypeMenu, GroupOnlyTypesNeverReachAZoneSlot)
{
    const auto types = engineTypes();
    // The set is collected from the engine's flags and not written out by hand. The size check
    // that follows then notices a type that joins or leaves it.
    std::set<std::int32_t> groupOnly;
    for (const auto& t : types)
        if (t.groupOnly)
            groupOnly.insert(t.id);
    ASSERT_EQ(groupOnly.size(), 3u); // the two reverbs and the dual delay

    for (const bool forZone : {true, false})
    {
        using Kind = klvn::ui::app::MenuItemKind;
        const auto menu = ed::processorTypeMenu(types, forZone);
        // Header, separator and "None" are indexed next, so a shorter menu has to stop the test
        // here.
        ASSERT_GE(menu.size(), 3u);
        EXPECT_EQ(menu[0].kind, Kind::SectionHeader);
        EXPECT_EQ(menu[0].text, "Processors");
        EXPECT_EQ(menu[1].kind, Kind::Separator);
        EXPECT_EQ(menu[2].kind, Kind::Item);
        EXPECT_EQ(menu[2].text, "None");
        std::vector<std::string> groups;
        std::size_t listed = 0;
        // From index 3 on there must be nothing but submenus, so in the engine's list "None" is
        // the single type that stands outside a group.
        for (std::size_t k = 3; k < menu.size(); ++k)
        {
            ASSERT_EQ(menu[k].kind, Kind::Submenu) << menu[k].text;
            groups.push_back(menu[k].text);
            for (const auto& i : menu[k].children)
            {
                ++listed;
                // This can fail only for zone menus. A group menu may list every type.
                EXPECT_FALSE(forZone && groupOnly.count(i.id)) << i.text;
            }
        }
        std::vector<std::string> expected{
            "Audio Rate Mod", "Delay",      "Distortion", "Dynamics", "EQ",     "Filters",
            "Generators",     "Modulation", "Resonators", "Reverb",   "Utility"};
        // Both reverbs are for groups only, so a zone menu would have nothing to put under
        // "Reverb" and must leave the submenu out. "Delay" stays, because it has other types
        // besides the dual delay.
        if (forZone)
            expected.erase(std::find(expected.begin(), expected.end(), "Reverb"));
        EXPECT_EQ(groups, expected) << (forZone ? "zone" : "group");
        // The 1 stands for "None", which is listed outside the submenus. A zone menu must lack
        // exactly the group-only types, a group menu none, so a type lost by the grouping would
        // show here.
        EXPECT_EQ(listed + 1, types.size() - (forZone ? groupOnly.size() : 0));
    }

    // A type of group "none" listed among the groups still sits above every submenu; a group
    // that comes back after another opens a submenu of its own.
    const ed::ProcessorTypeList mixed{{0, "none", "None", "none", false},
                                      {1, "a", "A", "Filters", false},
                                      {2, "b", "B", "none", false},
                                      {3, "c", "C", "Delay", false},
                                      {4, "d", "D", "Filters", false}};
    // Flattens the menu into titles and "title/child" pairs. In the made-up list B moves up beside
    // None, while A and D land in two separate "Filters" submenus because C's "Delay" comes
    // between them.
    std::vector<std::string> shape;
    for (const auto& i : ed::processorTypeMenu(mixed, true))
    {
        shape.push_back(i.text);
        for (const auto& c : i.children)
            shape.push_back(i.text + "/" + c.text);
    }
    EXPECT_EQ(shape,
              (std::vector<std::string>{"Processors", "", "None", "B", "Filters", "Filters/A",
                                        "Delay", "Delay/C", "Filters", "Filters/D"}));

    // Nor by paste: the shared clipboard may hold one cut from a group slot.
    for (const auto type : groupOnly)
    {
        // The same storage is offered to a zone and to a group slot. The zone must yield no
        // message at all, so nothing reaches the engine, while the group yields one.
        ed::ProcessorStorage s;
        s.type = type;
        EXPECT_FALSE(ed::pasteStorageMessage(true, 1, s, types)) << type;
        const auto m = ed::pasteStorageMessage(false, 1, s, types);
        ASSERT_TRUE(m);
        const auto v = decoded(*m);
        EXPECT_EQ(v.at("id").as<int>(), 59);
        // The stored type travels as its streaming name and not as its number, so the expected
        // text is looked up in the type list.
        EXPECT_EQ(v.at("object").at(2).at("type").get_string(),
                  ed::findProcessorType(types, type)->streamingName);
    }
}

TEST(ProcessorPaneMessages, DropsAndTypeChangesAsTheEngineReadsThem)
{
    struct Case
    {
        bool forZone;
        int target, source;
        bool copy;
        int id;
    };
    // Zone and group swaps differ just in their id, 57 against 58. The object holds target, then
    // source, then the copy flag, and the unequal slot numbers would reveal a swapped order.
    for (const auto& c : {Case{true, 2, 0, false, 57}, Case{true, 2, 0, true, 57},
                          Case{false, 0, 3, false, 58}, Case{false, 1, 2, true, 58}})
    {
        const auto v = decoded(ed::swapProcessorsMessage(c.forZone, c.target, c.source, c.copy));
        EXPECT_EQ(v.at("id").as<int>(), c.id);
        EXPECT_EQ(v.at("object"), tao::json::value::array({c.target, c.source, c.copy}));
    }
    // Here the object starts with the zone flag, followed by the slot and the type, because one
    // message id serves zones and groups alike.
    const auto t = decoded(ed::setProcessorTypeMessage(false, 3, 46));
    EXPECT_EQ(t.at("id").as<int>(), 55);
    EXPECT_EQ(t.at("object"), tao::json::value::array({false, 3, 46}));
    const auto all = decoded(ed::copyLeadToAllMessage(true, 1));
    EXPECT_EQ(all.at("id").as<int>(), 56);
    EXPECT_EQ(all.at("object"), tao::json::value::array({true, 1}));
}

TEST(ProcessorDefaultLayout, CellsOfFourColumns)
{
    // 9 floats and 5 integers fill 14 cells in rows of 4, 4, 4 and 2.
    const auto c = ed::defaultLayoutCells(0, 0, 203, 148, 9, 5);
    ASSERT_EQ(c.floatKnobs.size(), 9u);
    ASSERT_EQ(c.intSwitches.size(), 5u);
    EXPECT_EQ(c.floatKnobs[0], (klvn::ui::app::RectI{3, 3, 44, 44}));
    EXPECT_EQ(c.floatLabels[5], (klvn::ui::app::RectI{50, 68 + 50, 50, 18}));
    EXPECT_EQ(c.floatKnobs[8], (klvn::ui::app::RectI{3, 2 * 68 + 3, 44, 44}));
    // Integers continue the numbering after the floats: the first one is cell 9, which is 2 * 4 +
    // 1, so column 1 of row 2. Switches fill the whole cell, without the knobs' margin.
    EXPECT_EQ(c.intSwitches[0], (klvn::ui::app::RectI{50, 2 * 68, 50, 50})); // cell 9
    EXPECT_EQ(c.intSwitches[4], (klvn::ui::app::RectI{50, 3 * 68, 50, 50})); // cell 13
    // Narrower than 28 pixels: knobs of size 0, labels and switches keep their cells.
    const auto narrow = ed::defaultLayoutCells(0, 0, 20, 100, 1, 1);
    // The cell is 20 / 4 = 5 wide, and taking 3 pixels from each side would give -1, so the knob's
    // size is held at 0.
    EXPECT_EQ(narrow.floatKnobs[0].w, 0);
    EXPECT_EQ(narrow.intSwitches[0], (klvn::ui::app::RectI{5, 0, 5, 5}));
    // Counts beyond the tables are limited to them.
    EXPECT_EQ(ed::defaultLayoutCells(0, 0, 100, 100, 40, 40).intSwitches.size(), 5u);
}

TEST(ProcessorDefaultLayout, WaveshaperGroupsListEveryShapeOnce)
{
    std::map<std::int32_t, int> seen;
    // Counts how often each shape occurs over all the groups, so a shape listed under two groups
    // would reach 2.
    for (const auto& [type, group] : ed::waveshaperMenuGroups())
        ++seen[type];
    EXPECT_EQ(seen.size(), 45u);
    for (const auto& [type, n] : seen)
        EXPECT_EQ(n, 1) << type;
    // The map is ordered, so its ends are the smallest and largest ids. With 45 different ids
    // between 0 and 44, no id can be missing.
    EXPECT_EQ(seen.begin()->first, 0);
    EXPECT_EQ(seen.rbegin()->first, 44);
}

// Every processor layout document: it parses with its includes, every control's class is one the
// pane builds, and every binding lies within its type's parameter counts.
struct GalleryHost : nxa::jucegui::layouts::JsonLayoutHost
{
    // An asset that is not found becomes an empty text, because the host interface returns a plain
    // string and has no other way to report it.
    std::string resolveJsonPath(const std::string& name) const override
    {
        return klvn::ui::app::loadLayoutAsset(name).value_or("");
    }
    // Stands in for the pane: no widget is built, and each control is stored with its class as a
    // copy. The test can then go through them after the parse is over.
    void createBindAndPosition(const nxa::jucegui::layouts::json_document::Control& control,
                               const nxa::jucegui::layouts::json_document::Class& cls) override
    {
        controls.push_back({control, cls});
    }
    std::vector<std::pair<nxa::jucegui::layouts::json_document::Control,
                          nxa::jucegui::layouts::json_document::Class>>
        controls;
};

TEST(ProcessorLayoutGallery, EveryDocumentParsesAndBindsWithinItsType)
{
    const auto types = ed::typesWithLayoutDocuments();
    // There are 48 types but 47 documents, as checked at the end, so exactly one document is
    // shared by two types. A shared document is parsed once per type, against the parameter counts
    // of that type.
    EXPECT_EQ(types.size(), 48u);
    std::set<std::string> documents;
    for (const auto type : types)
    {
        ASSERT_TRUE(proc::isProcessorImplemented(type)) << type;
        const auto doc = "voicefx-layouts/" + *ed::processorLayoutDocument(type);
        documents.insert(doc);
        // A new host for each type keeps the controls of the previous document out of these
        // checks. It is declared before the document, which is handed a reference to it and so is
        // destroyed first.
        GalleryHost host;
        nxa::jucegui::layouts::json_document::Document d(host);
        const auto r = d.parse(doc);
        ASSERT_TRUE(r.ok) << doc << ": " << r.error;
        // A document that parses but yields no controls would skip the whole loop below, so it is
        // caught here.
        EXPECT_FALSE(host.controls.empty()) << doc;
        const int nf = proc::getProcessorFloatParamCount(type);
        const int ni = proc::getProcessorIntParamCount(type);
        std::set<int> floatsBound;
        for (const auto& [control, cls] : host.controls)
        {
            EXPECT_TRUE(ed::isKnownProcessorControlType(cls.controlType))
                << doc << " " << control.name << ": " << cls.controlType;
            // A control without a binding has its class checked and nothing more.
            if (!control.binding)
                continue;
            const auto& b = *control.binding;
            if (b.type == "float")
            {
                EXPECT_GE(b.index, 0) << doc << " " << control.name;
                EXPECT_LT(b.index, nf) << doc << " " << control.name;
                // The set holds each index once, however many controls share it, which the size
                // comparison after the loop depends on.
                floatsBound.insert(b.index);
            }
            else
            {
                EXPECT_EQ(b.type, "int") << doc << " " << control.name;
                EXPECT_GE(b.index, 0) << doc << " " << control.name;
                EXPECT_LT(b.index, ni) << doc << " " << control.name;
            }
            if (control.visibleIf)
            {
                // The condition is compared with the integer count, because visibility depends on
                // an integer parameter whatever kind the control itself is bound to.
                EXPECT_LT(control.visibleIf->index, ni) << doc << " " << control.name;
            }
            // Inside the 215 x 148 content area.
            if (cls.controlType != "hamburger-stereo" && cls.controlType != "eq-display")
            {
                // A negative width or height counts as 0, so the position alone must then lie
                // inside the area. The two classes named above are exempt from these limits.
                EXPECT_LE(control.position.x + std::max(control.position.w, 0), 215)
                    << doc << " " << control.name;
                EXPECT_LE(control.position.y + std::max(control.position.h, 0), 148)
                    << doc << " " << control.name;
            }
        }
        // Every float parameter can be reached.
        EXPECT_EQ(static_cast<int>(floatsBound.size()), nf) << doc;
    }
    EXPECT_EQ(documents.size(), 47u);
}
} // namespace
