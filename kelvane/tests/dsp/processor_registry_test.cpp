// The processor type registry: its columns, short names, streaming names, the editor's sorted
// type list and the upgrade of parameters stored by older type versions.
#include "dsp/processor/ProcessorRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace processor_registry_test
{
using namespace klvn::dsp::processor;

// One expected registry entry. Each field after the type is checked against its own getter, so a
// new column needs a field here, a value in every row and a line in the loop.
struct Row
{
    ProcessorType type;
    const char* display;
    const char* streaming;
    const char* group;
    const char* shortName;
    // Compared with EXPECT_EQ, so the registry must hold the very same float: 0.333f passes, one
    // third would not.
    float mix;
    bool groupOnly;
    // It is 0 for None and the placeholders. Types whose stored parameters changed meaning stand
    // higher, such as 2 for type 3 and 3 for type 45.
    int16_t version;
    int floats;
    int ints;
    const char* effect;
};

// The rows with something particular: fixed short names, capitals in streaming names, mixes
// below 1, group-only types, versions above 1 and the placeholders.
TEST(ProcessorRegistry, ColumnsOfTheParticularTypes)
{
    // Many short names are the first four consonants or digits of the display name in capitals:
    // "Static Phaser" gives STTC and "3op Phase Mod" gives 3PPH. Others, such as COMB, AUTO, TREE
    // and SINE, do not follow that rule. Short names are not unique (types 14 and 42 share SMPL,
    // 46 and 47 share RVRB), so they cannot identify a type.
    const Row rows[] = {
        {0, "None", "none", "none", "None", 1.f, false, 0, 0, 0, "None"},
        {1, "Fast SVF", "filt-cytomic", "Filters", "FSTS", 1.f, false, 1, 4, 5,
         "Vudaviz++ Fast SVF"},
        {2, "Fast SVF (24db)", "filt-cytomic-cascade", "Filters", "FSTS", 1.f, false, 1, 4, 5,
         "Vudaviz++ Cascade SVF"},
        {3, "Static Phaser", "filt-statph", "Filters", "STTC", 1.f, false, 2, 5, 2,
         "Static Phaser"},
        {4, "error", "error", "error", "ERR", 1.f, false, 0, 0, 0, ""},
        {6, "K35", "k35", "Filters", "K35", 1.f, false, 1, 4, 5, "Vudaviz++ K35"},
        {10, "OB-Xd Xpander", "obxd-Xpander", "Filters", "BXDX", 1.f, false, 1, 4, 5,
         "Vudaviz++ OB-Xd Xpander"},
        {14, "Sample & Hold", "SnH", "Filters", "SMPL", 1.f, false, 1, 4, 5,
         "Vudaviz++ Sample & Hold"},
        {15, "Comb", "Comb", "Resonators", "COMB", 1.f, false, 1, 4, 5, "Vudaviz++ Comb"},
        {17, "error", "error", "error", "ERR", 1.f, false, 0, 0, 0, ""},
        {23, "Volume & Pan", "volume-pan", "Utility", "VLMP", 1.f, false, 1, 2, 0,
         "Vol/Pan Utility"},
        {27, "Auto Wah", "autowah", "Dynamics", "AUTO", 1.f, false, 1, 5, 1, "Auto Wah"},
        {29, "3op Phase Mod", "3op-pm", "Generators", "3PPH", 1.f, false, 1, 9, 0, "3op Phase Mod"},
        {42, "Simple Delay", "simpdel-fx", "Delay", "SMPL", 0.3f, false, 1, 6, 1, "Simple Delay"},
        {45, "Phase Mod", "osc-phase-mod", "Audio Rate Mod", "PHSM", 1.f, false, 3, 3, 0,
         "Phase Mod"},
        {46, "Reverb 1", "lifted-reverb1", "Reverb", "RVRB", 0.333f, true, 1, 8, 1, "Reverb1"},
        {47, "Reverb 2", "lifted-reverb2", "Reverb", "RVRB", 0.333f, true, 1, 8, 0, "Reverb2"},
        {48, "Dual Delay", "lifted-delay", "Delay", "DLDL", 0.333f, true, 1, 8, 0, "Dual Delay"},
        {49, "Treemonster", "treemonster-voice", "Distortion", "TREE", 1.f, false, 1, 4, 0,
         "Treemonster"},
        {51, "Sine +", "osc-sineplus", "Generators", "SINE", 0.5f, false, 1, 6, 3, "Sine Plus"},
        {53, "Correlated Noise", "osc-correlated-noise", "Generators", "CRRL", 0.5f, false, 1, 3, 1,
         "Correlated Noise"},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.type);
        // None counts as implemented; of the rows above, just the two placeholders do not.
        EXPECT_EQ(isProcessorImplemented(r.type), r.type != 4 && r.type != 17);
        EXPECT_EQ(getProcessorName(r.type), r.display);
        EXPECT_EQ(getProcessorStreamingName(r.type), r.streaming);
        EXPECT_EQ(getProcessorDisplayGroup(r.type), r.group);
        EXPECT_EQ(getProcessorShortName(r.type), r.shortName);
        EXPECT_EQ(getProcessorDefaultMix(r.type), r.mix);
        EXPECT_EQ(getProcessorGroupOnly(r.type), r.groupOnly);
        EXPECT_EQ(getProcessorStreamingVersion(r.type), r.version);
        EXPECT_EQ(getProcessorFloatParamCount(r.type), r.floats);
        EXPECT_EQ(getProcessorIntParamCount(r.type), r.ints);
        EXPECT_EQ(getProcessorEffectName(r.type), r.effect);
    }
}

TEST(ProcessorRegistry, EveryTypeHasUsableColumns)
{
    for (ProcessorType t = 0; t < processorTypeCount; ++t)
    {
        SCOPED_TRACE(t);
        const auto shortName = getProcessorShortName(t);
        EXPECT_LE(shortName.size(), 4u);
        EXPECT_FALSE(shortName.empty());
        // The parameter arrays have a fixed size, so a type with more parameters than these limits
        // would index past their end.
        EXPECT_GE(getProcessorFloatParamCount(t), 0);
        EXPECT_LE(getProcessorFloatParamCount(t), maxProcessorFloatParams);
        EXPECT_GE(getProcessorIntParamCount(t), 0);
        EXPECT_LE(getProcessorIntParamCount(t), maxProcessorIntParams);
        // A streaming name finds its own type back (both placeholders find the first one).
        EXPECT_EQ(fromProcessorStreamingName(getProcessorStreamingName(t)), t == 17 ? 4 : t);
        // Only implemented types other than None have an upgrade hook.
        EXPECT_EQ(remapParametersForStreamingVersion(t) != nullptr,
                  t != 0 && isProcessorImplemented(t));
    }
    // Outside the registry: the "None" answers, no hook, not implemented.
    for (const ProcessorType t : {-1, processorTypeCount, 1000})
    {
        // The first two values lie just outside the range on either side, so the getters must
        // check the number before they index. The name "none" leads back to type 0, not to the
        // number asked for.
        EXPECT_FALSE(isProcessorImplemented(t));
        EXPECT_EQ(getProcessorStreamingName(t), "none");
        EXPECT_EQ(remapParametersForStreamingVersion(t), nullptr);
        EXPECT_EQ(getProcessorFloatParamCount(t), 0);
    }
}

TEST(ProcessorRegistry, StreamingNamesCompareExactly)
{
    // An empty optional keeps "no such name" apart from type 0, which "none" finds. Matching takes
    // the whole name: "filt-cytomic" finds 1 although it also begins the name of type 2, and a
    // trailing blank spoils "Comb". Finding a type does not mean it can be built, as "error" finds
    // placeholder 4.
    const std::pair<const char*, std::optional<ProcessorType>> cases[] = {
        {"Comb", 15},
        {"comb", std::nullopt},
        {"SnH", 14},
        {"snh", std::nullopt},
        {"obxd-Xpander", 10},
        {"obxd-xpander", std::nullopt},
        {"error", 4},
        {"none", 0},
        {"", std::nullopt},
        {"Comb ", std::nullopt},
        {"filt-cytomic-cascade", 2},
        {"filt-cytomic", 1}};
    for (const auto& [name, type] : cases)
        EXPECT_EQ(fromProcessorStreamingName(name), type) << '"' << name << '"';
}

TEST(ProcessorRegistry, DescriptionsAreSortedWithNoneFirst)
{
    const auto list = getAllProcessorDescriptions();
    // Types 0 to 53 without 4 and 17 make 52. This is an ASSERT because the lines below index into
    // the list.
    ASSERT_EQ(list.size(), 52u);
    EXPECT_EQ(list[0].displayName, "None");
    EXPECT_EQ(list[0].id, 0);
    const std::vector<std::string> audioRate{"FM Filter", "Freqshift Mod", "Noise AM", "Phase Mod",
                                             "Ring Mod"};
    for (std::size_t i = 0; i < audioRate.size(); ++i)
    {
        EXPECT_EQ(list[1 + i].displayName, audioRate[i]);
        EXPECT_EQ(list[1 + i].displayGroup, "Audio Rate Mod");
    }
    EXPECT_EQ(list.back().displayGroup, "Utility");
    // Starts at 2 so that the first pair compared is entries 1 and 2. None has the group "none",
    // whose small letter sorts after the capitals of the other groups, so its place at the front
    // is an exception to the order tested here.
    for (std::size_t i = 2; i < list.size(); ++i)
    {
        const auto& a = list[i - 1];
        const auto& b = list[i];
        // Strictly less, so two entries with the same group and name would fail as well.
        EXPECT_TRUE(a.displayGroup < b.displayGroup ||
                    (a.displayGroup == b.displayGroup && a.displayName < b.displayName))
            << a.displayName << " / " << b.displayName;
    }
    // Gives the position of a display name in the list, or list.size() when the name is not there.
    const auto at = [&](std::string_view name)
    {
        return std::find_if(list.begin(), list.end(),
                            [&](const auto& d) { return d.displayName == name; }) -
               list.begin();
    };
    EXPECT_LT(at("Cutoff Warp"), at("Fast SVF"));
    // Digits sort before letters, so "3op Phase Mod" opens its group and the entry before it must
    // close the previous one. None at the front keeps the index above 0, so subtracting 1 cannot
    // wrap.
    EXPECT_EQ(list[static_cast<std::size_t>(at("3op Phase Mod")) - 1].displayGroup, "Filters");

    std::set<int32_t> ids, groupOnly;
    for (const auto& d : list)
    {
        // insert() reports false in second when the id was already there, which catches a type
        // listed twice.
        EXPECT_TRUE(ids.insert(d.id).second) << d.id;
        EXPECT_EQ(d.streamingName, getProcessorStreamingName(d.id));
        EXPECT_EQ(d.shortName, getProcessorShortName(d.id));
        if (d.groupOnly)
            groupOnly.insert(d.id);
    }
    EXPECT_EQ(ids.count(4) + ids.count(17), 0u);
    // Compared as whole sets, so a missing group-only type fails just as an extra one does.
    EXPECT_EQ(groupOnly, (std::set<int32_t>{46, 47, 48}));
}

// One stored parameter set and what the upgrade should make of it. There is no expected integer
// array because the hooks read the integers but must leave them as they were.
struct RemapCase
{
    const char* what;
    ProcessorType type;
    uint16_t storedVersion;
    std::array<float, maxProcessorFloatParams> floats;
    std::array<int32_t, maxProcessorIntParams> ints;
    std::array<float, maxProcessorFloatParams> expected;
};

TEST(ProcessorRegistry, RemapsOfStoredVersions)
{
    using F = std::array<float, maxProcessorFloatParams>;
    using I = std::array<int32_t, maxProcessorIntParams>;
    // Old ratios become semitones by 12 * log2(a / b). Phase mod v1 with 3 and 2 adds 7.02 to 1,
    // and ring mod v1 with 4 and 1 adds 24 to 2. The FM filter instead replaces its value: 1 over
    // 2 gives -12 whatever the 5 was. A zero or negative part has no usable logarithm, so the
    // value stays.
    const float upFifth = 12.f * std::log2(1.5f); // about 7.02 semitones
    // Static phaser v1, four stages, spread 10: the third float becomes 10 * 3 = 30 and the first
    // two drop by 10 * 4 / 2 = 20, so 1 turns into -19. With 20 stages, 190 is held at 96. One
    // stage changes nothing. In the 3 band rows, a float is divided by 3 only where its integer is
    // 1, and pan goes from 0..1 to -1..1: 2 * 0.25 - 1 = -0.5.
    const RemapCase cases[] = {
        {"phase mod v1 ratio", 45, 1, F{1.f}, I{3, 2}, F{1.f + upFifth}},
        {"phase mod v2 octave", 45, 2, F{1.f}, I{3, 2}, F{-11.f}},
        {"phase mod v1 no ratio", 45, 1, F{1.f}, I{3, 0}, F{1.f}},
        {"phase mod current", 45, 3, F{1.f}, I{3, 2}, F{1.f}},
        {"ring mod v1 ratio", 38, 1, F{2.f}, I{4, 1}, F{26.f}},
        {"ring mod v1 zero divisor", 38, 1, F{2.f}, I{4, 0}, F{2.f}},
        {"ring mod v1 zero ratio", 38, 1, F{2.f}, I{0, 3}, F{2.f}},
        {"ring mod v1 negative ratio", 38, 1, F{2.f}, I{-2, 3}, F{2.f}},
        {"fm filter v1", 43, 1, F{0, 0, 0, 0, 5.f}, I{0, 0, 1, 2}, F{0, 0, 0, 0, -12.f}},
        {"fm filter v1 zero divisor", 43, 1, F{0, 0, 0, 0, 5.f}, I{0, 0, 1, 0}, F{0, 0, 0, 0, 5.f}},
        {"static phaser v1 one stage", 3, 1, F{1.f, 2.f, 3.f}, I{1}, F{1.f, 2.f, 3.f}},
        {"static phaser v1 four stages", 3, 1, F{1.f, 2.f, 10.f}, I{4}, F{-19.f, -18.f, 30.f}},
        {"static phaser v1 clamped", 3, 1, F{0.f, 0.f, 10.f}, I{20}, F{-100.f, -100.f, 96.f}},
        {"static phaser v1 clamped low", 3, 1, F{0.f, 0.f, -10.f}, I{20}, F{100.f, 100.f, -96.f}},
        {"static phaser current", 3, 2, F{1.f, 2.f, 10.f}, I{4}, F{1.f, 2.f, 10.f}},
        {"utility filter v1", 16, 1, F{0, 0, 0, 3.f, 4.f}, I{}, F{0, 0, 0, 4.f, 3.f}},
        {"utility filter current", 16, 2, F{0, 0, 0, 3.f, 4.f}, I{}, F{0, 0, 0, 3.f, 4.f}},
        {"3 band v1", 31, 1, F{0, 0, 3.f, 0, 0, 6.f, 0, 0, 9.f}, I{1, 0, 1},
         F{0, 0, 1.f, 0, 0, 6.f, 0, 0, 3.f}},
        {"3 band current", 31, 2, F{0, 0, 3.f}, I{1}, F{0, 0, 3.f}},
        {"volume & pan v1", 23, 1, F{0.f, 0.25f}, I{}, F{0.f, -0.5f}},
        {"fast svf any version", 1, 1, F{1.f, 2.f}, I{1}, F{1.f, 2.f}},
    };
    // The hook also takes one integer per float. No expected result contains a 7, so flags
    // mistaken for values would show up.
    const std::array<int32_t, maxProcessorFloatParams> flags{7, 7, 7, 7, 7, 7, 7, 7, 7};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto remap = remapParametersForStreamingVersion(c.type);
        ASSERT_NE(remap, nullptr);
        // The hook writes into the arrays it is given, so it gets copies and the case keeps its
        // originals for the comparison.
        auto floats = c.floats;
        auto ints = c.ints;
        remap(c.storedVersion, floats, ints, flags);
        // The whole array is compared. Short initialisers leave the rest at zero, so a hook that
        // writes to a float it should not touch fails too.
        for (std::size_t i = 0; i < floats.size(); ++i)
            EXPECT_NEAR(floats[i], c.expected[i], 1e-5f) << "float " << i;
        EXPECT_EQ(ints, c.ints);
    }
}
} // namespace processor_registry_test
