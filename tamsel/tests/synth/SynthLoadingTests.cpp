// Loading: what each header level hands down to the regions, the tree of region sets, the
// polyphony and keyswitch settings of headers, refused loads, reloads and the parser's lines.
#include "SynthTestSupport.h"

#include "tamsel/files/FilePool.h"
#include "tamsel/midi/Curve.h"
#include "tamsel/midi/MidiState.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace synth_test
{
namespace
{
using sfz::HeaderScope;
using sfz::RegionSet;

// Inherited opcodes are applied from the outermost header inwards and the region's own come last,
// so the innermost value wins.
TEST(SynthLoading, RegionsInheritTheHeadersReadBeforeThem)
{
    struct Case
    {
        const char* text;
        std::vector<float> volumes;
    };
    // Each level uses a different volume, so an expected number tells which header it came from; 0
    // means that nothing set it. In the second case -3 is the group, -2 the master once the group
    // is forgotten, -1 the global, and 0 follows the new empty <global>.
    const Case cases[] = {
        // A region's own value beats its group's, its group's its master's, and so on.
        {"<global> volume=-1 pan=10 <master> volume=-2 <group> volume=-3 "
         "<region> sample=*sine volume=-4 <region> sample=*sine",
         {-4, -3}},
        // An empty <group> forgets the previous group; a <master> forgets the group, a <global>
        // both.
        {"<global> volume=-1 <master> volume=-2 <group> volume=-3 <region> sample=*sine "
         "<group> <region> sample=*sine <master> <region> sample=*sine "
         "<global> <region> sample=*sine",
         {-3, -2, -1, 0}},
        {"<group> volume=-6 <region> sample=*sine <region> sample=*sine "
         "<master> <region> sample=*sine",
         {-6, -6, 0}},
        // A region before any header inherits nothing; a <group> keeps the <master> above it.
        {"<region> sample=*sine <master> volume=-2 <group> pan=5 <region> sample=*sine", {0, -2}},
    };
    for (const auto& c : cases)
    {
        Engine engine;
        ASSERT_TRUE(engine.load(c.text)) << c.text;
        // The count is asserted first because the loop indexes regions by the length of the
        // expected list.
        ASSERT_EQ(engine.numRegions(), c.volumes.size()) << c.text;
        for (std::size_t i = 0; i < c.volumes.size(); ++i)
        {
            EXPECT_EQ(engine.region(i).volume, c.volumes[i]) << c.text << " region " << i;
            // Ids count up from 0 in the order of the text, whatever header a region stands under.
            EXPECT_EQ(engine.region(i).id, static_cast<int>(i));
        }
    }
}

TEST(SynthLoading, HeadersBuildTheTreeOfRegionSets)
{
    Engine engine;
    // The first region stands before any header. After it come one global, two masters and three
    // groups, which makes the six sets checked below.
    ASSERT_TRUE(engine.load("<region> sample=*sine "
                            "<global> <master> <group> <region> sample=*sine "
                            "<group> <region> sample=*sine <region> sample=*sine "
                            "<master> <group> <region> sample=*sine"));
    auto& impl = engine.impl();
    ASSERT_EQ(impl.regionSets.size(), 6u);
    EXPECT_EQ(impl.numMasters, 2u);
    EXPECT_EQ(impl.numGroups, 3u);

    // Sets are stored in reading order, so the global comes first. Its null parent ends a walk up
    // the tree.
    const RegionSet& global = *impl.regionSets[0];
    EXPECT_EQ(global.getLevel(), HeaderScope::Global);
    EXPECT_EQ(global.getParent(), nullptr);
    ASSERT_EQ(global.getSubsets().size(), 2u);
    const RegionSet& master1 = *global.getSubsets()[0];
    const RegionSet& master2 = *global.getSubsets()[1];
    EXPECT_EQ(master1.getLevel(), HeaderScope::Master);
    ASSERT_EQ(master1.getSubsets().size(), 2u);
    ASSERT_EQ(master2.getSubsets().size(), 1u);
    // Links go both ways: a set lists its subsets and each of these points back to it.
    EXPECT_EQ(master2.getSubsets()[0]->getParent(), &master2);

    // A region read before any header belongs to no set, so code that follows parent has to accept
    // null.
    EXPECT_EQ(engine.region(0).parent, nullptr);
    // Regions 2 and 3 share the second group of the first master. Each set lists its direct
    // regions in order, and the global's list stays empty because its regions sit in sets further
    // down.
    const RegionSet* secondGroup = master1.getSubsets()[1];
    EXPECT_EQ(engine.region(2).parent, secondGroup);
    EXPECT_EQ(engine.region(3).parent, secondGroup);
    EXPECT_EQ(secondGroup->getRegions(),
              (std::vector<sfz::Region*>{&engine.region(2), &engine.region(3)}));
    EXPECT_EQ(engine.region(4).parent, master2.getSubsets()[0]);
    EXPECT_TRUE(global.getRegions().empty());
}

TEST(SynthLoading, PolyphonyOfHeadersLimitsSetsAndGroups)
{
    // set is an index into regionSets and group a group number in the voice manager. The two
    // limits are separate and can differ for the same header.
    struct Case
    {
        const char* text;
        std::size_t set;
        int setLimit;
        std::uint32_t group;
        int groupLimit;
    };
    // 256 is the limit of a set or group that nothing restricts, and 999 is cut down to it. A
    // header's polyphony limits its own set unless a group number is in force: with group=3
    // inherited, the inner polyphony=4 goes to voice-manager group 3 and leaves the inner set at
    // 256, while the master's set keeps 2.
    const Case cases[] = {
        // The master's group and polyphony reach its groups: the master's set and the
        // voice-manager group 3 hold 2 voices, the group's own set stays open.
        {"<master> group=3 polyphony=2 <group> <region> sample=*sine", 0, 2, 3, 2},
        {"<master> group=3 polyphony=2 <group> <region> sample=*sine", 1, 256, 3, 2},
        {"<master> group=3 polyphony=2 <group> polyphony=4 <region> sample=*sine", 0, 2, 3, 4},
        {"<master> group=3 polyphony=2 <group> polyphony=4 <region> sample=*sine", 1, 256, 3, 4},
        {"<global> polyphony=8 <region> sample=*sine", 0, 8, 0, 256},
        {"<group> polyphony=5 <region> sample=*sine", 0, 5, 0, 256},
        {"<group> polyphony=999 <region> sample=*sine", 0, 256, 0, 256},
        {"<group> group=7 <region> sample=*sine", 0, 256, 7, 256},
        // A region's own group polyphony sets the voice-manager group.
        {"<region> sample=*sine group=9 polyphony=3", 0, 256, 9, 3},
    };
    for (const auto& c : cases)
    {
        Engine engine;
        ASSERT_TRUE(engine.load(c.text)) << c.text;
        auto& impl = engine.impl();
        // The last case has no header and thus no sets; only its voice-manager group is checked.
        if (!impl.regionSets.empty())
        {
            ASSERT_LT(c.set, impl.regionSets.size()) << c.text;
            EXPECT_EQ(impl.regionSets[c.set]->getPolyphonyLimit(), c.setLimit) << c.text;
        }
        // The lookup can return null, so the pointer is asserted before its limit is read.
        const auto* group = impl.voiceManager.getPolyphonyGroup(c.group);
        ASSERT_NE(group, nullptr) << c.text;
        EXPECT_EQ(group->getPolyphonyLimit(), c.groupLimit) << c.text;
    }
    // The global polyphony reaches the regions as their own value too.
    Engine engine;
    ASSERT_TRUE(engine.load("<global> polyphony=8 <region> sample=*sine"));
    EXPECT_EQ(engine.region(0).polyphony, 8);
}

TEST(SynthLoading, KeyswitchesAreFiledLabelledAndSelected)
{
    Engine engine;
    // With note_offset=2 the sw_last keys 60 and 61 become 62 and 63, sw_up=40 becomes 42 and
    // sw_down=41 becomes 43. The range from sw_lolast to sw_hilast is not shifted and stays at 70
    // and 71.
    ASSERT_TRUE(engine.load("<control> note_offset=2 "
                            "<group> sw_default=60 "
                            "<region> sample=*sine sw_last=60 sw_label=Legato "
                            "<region> sample=*sine sw_last=61 "
                            "<region> sample=*sine sw_lolast=70 sw_hilast=71 sw_label=Range "
                            "<region> sample=*sine sw_up=40 sw_down=41 sw_previous=42"));
    auto& impl = engine.impl();
    // sw_default counts the note offset once; sw_last keys are shifted by it.
    ASSERT_TRUE(impl.hasCurrentKeyswitch);
    // 60 plus the offset is 62. Adding the offset a second time would give 64, which no layer
    // uses, and the first layer would not be switched on.
    EXPECT_EQ(impl.currentKeyswitch, 62);
    EXPECT_TRUE(impl.layers[0]->keySwitched_);
    EXPECT_FALSE(impl.layers[1]->keySwitched_);
    EXPECT_FALSE(impl.layers[2]->keySwitched_);

    // The lists are indexed by the shifted key and hold plain pointers to layers owned by
    // impl.layers. A layer with a key range is filed under every key of its range, so the third
    // one appears at 70 and 71.
    EXPECT_EQ(impl.lastKeyswitchLayers[62], sfz::Synth::Impl::LayerList({impl.layers[0].get()}));
    EXPECT_EQ(impl.lastKeyswitchLayers[63], sfz::Synth::Impl::LayerList({impl.layers[1].get()}));
    EXPECT_EQ(impl.lastKeyswitchLayers[70], sfz::Synth::Impl::LayerList({impl.layers[2].get()}));
    EXPECT_EQ(impl.lastKeyswitchLayers[71], sfz::Synth::Impl::LayerList({impl.layers[2].get()}));
    EXPECT_EQ(impl.upKeyswitchLayers[42], sfz::Synth::Impl::LayerList({impl.layers[3].get()}));
    EXPECT_EQ(impl.downKeyswitchLayers[43], sfz::Synth::Impl::LayerList({impl.layers[3].get()}));
    // sw_previous has one list for the whole keyboard instead of one per key.
    EXPECT_EQ(impl.previousKeyswitchLayers, sfz::Synth::Impl::LayerList({impl.layers[3].get()}));

    // The range label is repeated for each of its keys. Key 63 has a layer but no sw_label, so it
    // is missing here.
    const std::vector<std::pair<std::uint8_t, std::string>> labels{
        {62, "Legato"}, {70, "Range"}, {71, "Range"}};
    EXPECT_EQ(impl.keyswitchLabels, labels);
    // A slot marks a key that selects a layer through the last-keyswitch opcodes, labelled or not.
    // Keys 42 and 43 of sw_up and sw_down do not count.
    std::bitset<128> slots;
    for (int key : {62, 63, 70, 71})
        slots.set(key);
    EXPECT_EQ(impl.lastKeyswitchSlots, slots);
}

// The same offset is treated in two ways: key ranges are limited to 0 and 127, while the default
// keyswitch wraps around and so stays a valid index into the 128 key lists.
TEST(SynthLoading, HugeKeyOffsetsSaturateKeysAndWrapTheKeyswitch)
{
    struct Case
    {
        const char* control;
        int low;
        int keyswitch;
    };
    // Examples of the wrap: 60 - 200 = -140, and adding 256 gives 116. With
    // octave_offset=2147483647 the shift is that number times 12, which equals -12 modulo 128, so
    // 60 becomes 48. With the lowest octave the shift is a multiple of 128 and 60 stays.
    const Case cases[] = {
        {"octave_offset=2147483647", 127, 48},
        {"octave_offset=-2147483648", 0, 60},
        {"note_offset=2147483647", 127, 59},
        {"note_offset=-200", 0, 116},
    };
    for (const auto& c : cases)
    {
        Engine engine;
        ASSERT_TRUE(engine.load(std::string("<control> ") + c.control +
                                " <group> sw_default=60 <region> sample=*sine lokey=10 hikey=20"));
        EXPECT_EQ(engine.region(0).key_range.low, c.low) << c.control;
        // The range 10 to 20 is pushed past the same limit at both ends, so low and high fall
        // together and one expected value serves both.
        EXPECT_EQ(engine.region(0).key_range.high, c.low) << c.control;
        EXPECT_EQ(engine.impl().currentKeyswitch, c.keyswitch) << c.control;
    }
}

TEST(SynthLoading, CurvesLastUntilTheNextLoad)
{
    Engine engine;
    // The reference stays in use across both loads, so the set has to be reset in place.
    auto& curves = engine.impl().resources.getCurves();
    // The curve falls from 1 to 0, the reverse of the default, so a leftover curve would show at
    // input 0.
    ASSERT_TRUE(engine.load("<curve> curve_index=17 v000=1 v127=0 <region> sample=*sine"));
    EXPECT_FLOAT_EQ(curves.getCurve(17).evalNormalized(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(curves.getCurve(17).evalNormalized(1.0f), 0.0f);

    ASSERT_TRUE(engine.load("<region> sample=*sine", "/virtual/next.sfz"));
    EXPECT_FLOAT_EQ(curves.getCurve(17).evalNormalized(0.0f), 0.0f) << "back to the default";
    // Index 17 must be gone from the set as well, not just overwritten with the default shape.
    EXPECT_EQ(curves.size(), sfz::CurveSet::createPredefined().size());
}

TEST(SynthLoading, RefusedOpcodesAreListedOnce)
{
    Engine engine;
    // foo reaches all three regions through the group and is given again by the last one, yet it
    // is listed once. Names keep their spelling and the order of first appearance, so Foo is an
    // entry of its own.
    ASSERT_TRUE(engine.load("<group> foo=1 <region> sample=*sine <region> sample=*sine bar=2 "
                            "<region> sample=*sine foo=3 Foo=4"));
    EXPECT_EQ(engine.impl().unknownOpcodes, (std::vector<std::string>{"foo", "bar", "Foo"}));
}

TEST(SynthLoading, TextWithoutRegionIsRefusedAndLeavesAnEmptyEngine)
{
    Engine engine;
    auto& impl = engine.impl();
    // The first load fills what the refused one must clear: an image, three outputs, an fx1 bus
    // and a region.
    ASSERT_TRUE(engine.load("<control> image=a.png <effect> output=2 bus=fx1 type=gain "
                            "<region> sample=*sine output=2"));
    ASSERT_EQ(impl.effectBuses.size(), 3u);

    std::string log = captureLog(
        [&]
        {
            // Header names are case-sensitive, so <Region> is unknown and the text ends up without
            // a region. That is what makes the load fail.
            EXPECT_FALSE(engine.load("<group> <master> <Region> sample=*sine "
                                     "<control> label_cc20=Brightness",
                                     "/virtual/other.sfz"));
        });
    EXPECT_EQ(countLines(log, "Unknown header: Region"), 1) << log;
    EXPECT_EQ(countLines(log, "[tamsel] Loading failed"), 1) << log;
    EXPECT_TRUE(impl.layers.empty());
    // The group and master counts come from the refused text itself: its headers were read before
    // the missing region was noticed.
    EXPECT_EQ(impl.numGroups, 1u);
    EXPECT_EQ(impl.numMasters, 1u);
    // Outputs return to the single one of a fresh engine, and the fx1 bus on output 2 goes with
    // them.
    EXPECT_EQ(impl.numOutputs, 1u);
    ASSERT_EQ(impl.effectBuses.size(), 1u);
    EXPECT_EQ(impl.effectBuses[0].size(), 1u);
    EXPECT_TRUE(impl.rootPath.empty());
    EXPECT_TRUE(impl.image.empty());
    // Without a modification time there is no loaded file left to compare against.
    EXPECT_FALSE(impl.instrumentModificationTime.has_value());
    EXPECT_EQ(impl.resources.getFilePool().getNumFiles(), 0u);
    // Labels from the refused text stay, unlike its path and image.
    ASSERT_NE(impl.findCCLabel(20), nullptr);
    EXPECT_EQ(*impl.findCCLabel(20), "Brightness");
    // With the layers gone, no note may still list one.
    for (const auto& list : impl.noteLayers)
        EXPECT_TRUE(list.empty());
}

TEST(SynthLoading, ReloadOfTheSamePathKeepsControllerStateAndLabels)
{
    Engine engine;
    auto& impl = engine.impl();
    auto& midiState = impl.resources.getMidiState();
    // Sets a default for controller 20 and a label for controller 21. The second text below
    // changes the former and leaves out the latter.
    const char* first = "<control> set_cc20=64 label_cc21=Air <region> sample=*sine";
    ASSERT_TRUE(engine.load(first, "/virtual/a.sfz"));
    EXPECT_FALSE(impl.reloading);
    EXPECT_FLOAT_EQ(midiState.controllerValue(20), 64.0f / 127.0f);

    // Stands for the performer moving the controller between the two loads.
    midiState.recordController(0, 20, 0.25f);
    // The same path as the previous load makes this a reload, even though the text differs.
    ASSERT_TRUE(engine.load("<control> set_cc20=100 <region> sample=*sine", "/virtual/a.sfz"));
    EXPECT_TRUE(impl.reloading);
    // The reload updates the default only; the performer's value stays.
    EXPECT_FLOAT_EQ(midiState.controllerValue(20), 0.25f);
    EXPECT_FLOAT_EQ(impl.defaultCCValues[20], 100.0f / 127.0f);
    // The second text has no label for controller 21, so Air can only have survived from the first
    // load.
    ASSERT_NE(impl.findCCLabel(21), nullptr);
    EXPECT_EQ(*impl.findCCLabel(21), "Air");
    ASSERT_NE(impl.findCCLabel(7), nullptr);
    EXPECT_EQ(*impl.findCCLabel(7), "Volume");

    // A, B, then A again: the third load is a new load, which resets the defaults.
    ASSERT_TRUE(engine.load("<region> sample=*sine", "/virtual/b.sfz"));
    EXPECT_FALSE(impl.reloading);
    EXPECT_EQ(impl.findCCLabel(21), nullptr);
    EXPECT_EQ(impl.defaultCCValues[20], 0.0f);
    ASSERT_TRUE(engine.load(first, "/virtual/a.sfz"));
    EXPECT_FALSE(impl.reloading);
    // As a new load it writes the default to the live value again, which replaces the performer's
    // 0.25.
    EXPECT_FLOAT_EQ(midiState.controllerValue(20), 64.0f / 127.0f);
}

TEST(SynthLoading, ParserLinesNameTheFileRelativeToTheInstrument)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path("inc"));
    {
        // The inner scopes close the streams, so both files are completely on disk before the
        // engine reads them.
        std::ofstream include(dir.path("inc/keys.sfz"));
        include << "\n\n\n\n<region sample=*sine\n";
    }
    {
        std::ofstream top(dir.path("top.sfz"));
        top << "#include \"inc/keys.sfz\"\n<region> sample=*sine\n<region\n";
    }
    Engine engine;
    const auto log =
        captureLog([&] { EXPECT_TRUE(engine.synth->loadSfzFile(dir.path("top.sfz"))); });
    // The include is named by its path from the folder of the top file, without the temporary
    // folder in front.
    EXPECT_NE(log.find("Parse error in \"inc/keys.sfz\" at line 5: "), std::string::npos) << log;
    EXPECT_NE(log.find("Parse error in \"top.sfz\" at line 3: "), std::string::npos) << log;
}

TEST(SynthLoading, ChangedIncludeMakesTheInstrumentChanged)
{
    TempDir dir;
    {
        std::ofstream include(dir.path("part.sfz"));
        include << "<region> sample=*sine\n";
        std::ofstream top(dir.path("top.sfz"));
        // The top file holds nothing but the include, so the region and the later change both come
        // from part.sfz.
        top << "#include \"part.sfz\"\n";
    }
    Engine engine;
    ASSERT_TRUE(engine.synth->loadSfzFile(dir.path("top.sfz")));
    EXPECT_TRUE(engine.impl().instrumentModificationTime.has_value());
    EXPECT_FALSE(engine.synth->instrumentFileChanged());
    // The expected folder is made canonical because a temporary folder can be reached through a
    // symbolic link, and the root path holds the resolved form.
    EXPECT_EQ(engine.impl().rootPath,
              std::filesystem::canonical(dir.path("top.sfz")).parent_path().string());

    // Moving the time stamp ahead by ten seconds avoids waiting and does not depend on how finely
    // the file system stores times. top.sfz itself stays untouched.
    const auto later =
        std::filesystem::last_write_time(dir.path("part.sfz")) + std::chrono::seconds(10);
    std::filesystem::last_write_time(dir.path("part.sfz"), later);
    EXPECT_TRUE(engine.synth->instrumentFileChanged());
}

TEST(SynthLoading, MissingFileIsRefused)
{
    Engine engine;
    const auto log = captureLog(
        [&] { EXPECT_FALSE(engine.synth->loadSfzFile("/nonexistent/folder/none.sfz")); });
    // The log has to name the path that failed, besides the general line checked next.
    EXPECT_NE(log.find("/nonexistent/folder/none.sfz"), std::string::npos) << log;
    EXPECT_EQ(countLines(log, "[tamsel] Loading failed"), 1) << log;
}

TEST(SynthLoading, EveryRegionHoldsWhatItsOpcodesGiveOneByOne)
{
    // Alternative spellings in mixed case at every header level, many regions sharing them:
    // each loaded region must equal one built from its inherited and own opcodes, each folded
    // to its canonical name on its own.
    using Opcodes = std::vector<std::pair<std::string, std::string>>;
    // Order within a list matters: it is written to the text and parsed again in the same order.
    const Opcodes global{{"Gain", "-2"}, {"tune", "3"}};
    const Opcodes master{{"cutoff", "800"}, {"fil_veltrack", "100"}, {"Resonance", "2"}};
    // The third group is empty, so its regions show that nothing of the earlier groups is left
    // over.
    const Opcodes groups[] = {
        {{"ampeg_vel2attack", "0.5"}, {"loopmode", "loop_continuous"}, {"GAIN_CC7", "6"}},
        {{"offby", "2"}, {"polyphony_group", "3"}, {"eq1_gaincc7", "3"}},
        {},
    };
    std::string text = "<global>";
    // Writes one header's opcodes into the text. The same lists later build the expected regions,
    // so both sides start from identical names and values.
    const auto write = [&text](const Opcodes& opcodes)
    {
        for (const auto& [name, value] : opcodes)
            text += " " + name + "=" + value;
        text += "\n";
    };
    write(global);
    text += "<master>";
    write(master);
    // Pairs the group a region stands under with its own opcodes. The pointer refers into groups,
    // which outlives this list.
    std::vector<std::pair<const Opcodes*, Opcodes>> regions;
    for (int i = 0; i < 60; ++i)
    {
        // Twenty regions share a group: 0 to 19 the first, 20 to 39 the second, 40 to 59 the empty
        // one. The header is written once, before the first region of each block.
        const Opcodes& group = groups[(i / 20) % 3];
        if (i % 20 == 0)
        {
            text += "<group>";
            write(group);
        }
        // The values vary with i so that a result taken from the wrong region would show. For i =
        // 21 the key is 57, Tune 0, offset 63, the random opcode goes to the second filter, and
        // gain is used instead of volume because 21 divides by 3.
        Opcodes own{{"sample", "*sine"},
                    {"key", std::to_string(36 + i)},
                    {"Tune", std::to_string(i % 7)},
                    {"offset", std::to_string(i * 3)},
                    {"amplitude_cc11", std::to_string(i % 50)},
                    {i % 2 ? "cutoff2_random" : "cutoff_random", "5"},
                    {"lfo1_wave", "2"},
                    {"pitcheg_vel2depth", std::to_string(i)},
                    {i % 3 ? "volume" : "gain", "-1.5"}};
        text += "<region>";
        write(own);
        // The move empties own, so it has to come after the opcodes have been written to the text.
        regions.emplace_back(&group, std::move(own));
    }

    Engine engine;
    ASSERT_TRUE(engine.load(text));
    ASSERT_EQ(engine.numRegions(), regions.size());
    for (std::size_t i = 0; i < regions.size(); ++i)
    {
        // Parsing global, master, group and own opcodes in this order repeats the inheritance:
        // Tune from the region replaces tune=3 from the global.
        sfz::Region expected{static_cast<int>(i)};
        for (const Opcodes* list :
             {&global, &master, regions[i].first, static_cast<const Opcodes*>(&regions[i].second)})
            for (const auto& [name, value] : *list)
                expected.parseOpcode(sfz::Opcode{name, value}, true);
        const sfz::Region& loaded = engine.region(i);
        SCOPED_TRACE("region " + std::to_string(i));
        EXPECT_EQ(loaded.volume, expected.volume);
        EXPECT_EQ(loaded.pitch, expected.pitch);
        EXPECT_EQ(loaded.offset, expected.offset);
        EXPECT_EQ(loaded.key_range.low, expected.key_range.low);
        EXPECT_EQ(loaded.group, expected.group);
        EXPECT_EQ(loaded.off_by, expected.off_by);
        EXPECT_EQ(loaded.loop_mode, expected.loop_mode);
        EXPECT_EQ(loaded.amplitudeEG.vel2attack, expected.amplitudeEG.vel2attack);
        // Both must agree on having a pitch envelope before either is dereferenced.
        ASSERT_EQ(loaded.pitchEG.has_value(), expected.pitchEG.has_value());
        if (expected.pitchEG)
            EXPECT_EQ(loaded.pitchEG->vel2depth, expected.pitchEG->vel2depth);
        // Sizes are asserted before indexing. Regions with odd i have a second filter because of
        // cutoff2_random, so the count differs from region to region.
        ASSERT_EQ(loaded.filters.size(), expected.filters.size());
        for (std::size_t f = 0; f < expected.filters.size(); ++f)
        {
            EXPECT_EQ(loaded.filters[f].cutoff, expected.filters[f].cutoff);
            EXPECT_EQ(loaded.filters[f].resonance, expected.filters[f].resonance);
            EXPECT_EQ(loaded.filters[f].veltrack, expected.filters[f].veltrack);
            EXPECT_EQ(loaded.filters[f].random, expected.filters[f].random);
        }
        ASSERT_EQ(loaded.equalizers.size(), expected.equalizers.size());
        for (std::size_t e = 0; e < expected.equalizers.size(); ++e)
            EXPECT_EQ(loaded.equalizers[e].gain, expected.equalizers[e].gain);
        ASSERT_EQ(loaded.lfos.size(), expected.lfos.size());
        // The loaded region has its envelope and default controller connections on top.
        for (const auto& connection : expected.connections)
        {
            // Connections are matched by source and target, not by position, because the extra
            // ones can shift the order. The search runs one way, so additions in the loaded region
            // pass while a lost connection fails.
            const auto found = std::find_if(loaded.connections.begin(), loaded.connections.end(),
                                            [&](const auto& c) {
                                                return c.source == connection.source &&
                                                       c.target == connection.target;
                                            });
            // Stops the test before the end iterator would be dereferenced on the next line.
            ASSERT_NE(found, loaded.connections.end());
            EXPECT_EQ(found->sourceDepth, connection.sourceDepth);
        }
    }
}
} // namespace
} // namespace synth_test
