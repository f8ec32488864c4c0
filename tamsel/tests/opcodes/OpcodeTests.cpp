// The opcode type: trimming, numbers and pattern hash of names, controller kinds and the
// canonical names per header.
#include "tamsel/parser/CanonicalOpcodeCache.h"
#include "tamsel/parser/Opcode.h"

#include <gmock/gmock.h>
#include "../support/PrintableText.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sfz
{
namespace
{
using test::printable;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// For each byte, FNV-1a applies exclusive or first and then multiplies. The start value is the
// 32-bit one but the arithmetic keeps 64 bits, so the results match neither usual width. The
// literal hashes pin this down.
TEST(SfzTextHash, IsFnv1aWithTheShortBasisInSixtyFourBits)
{
    EXPECT_EQ(hashText(""), 2166136261u);
    // The second argument is the hash to start from, and empty text returns it unchanged.
    EXPECT_EQ(hashText("", 42), 42u);
    EXPECT_EQ(hashText("a"), (std::uint64_t{2166136261u} ^ 0x61u) * 16777619u);
    EXPECT_EQ(hashText("/hello,"), 0x4bc4ea6e1026bd76u);
    EXPECT_EQ(hashText("/region&/volume,"), 0x3643f3dd8fc9ea15u);
    EXPECT_EQ(hashText("/cc&/value,f"), 0xa021e40a17222906u);
    // A hash can be carried on from a known prefix: starting from the hash of the first part gives
    // the hash of the joined text.
    EXPECT_EQ(hashText("value,f", hashText("/cc&/")), hashText("/cc&/value,f"));
    // Checked while compiling, which also requires hashText to be constexpr. Case matters to the
    // hash, so names have to be lowered before they are compared by it.
    static_assert(hashText("peak") != hashText("Peak"));
}

TEST(SfzOpcode, TrimsNameAndValue)
{
    const Opcode opcode{" \tsample\r\n", "  dir/a.wav  \f\v"};
    // Only the ends lose their white space, including form feed and vertical tab. The hash is
    // taken after trimming; otherwise the same name with a stray tab would not match.
    EXPECT_EQ(opcode.name, "sample");
    EXPECT_EQ(opcode.value, "dir/a.wav");
    EXPECT_EQ(opcode.patternHash, hashText("sample"));
}

// One name with what the constructor must make of it: the numbers in order of appearance, the text
// with each kept number replaced by '&', and the controller kind.
struct NameCase
{
    const char* name;
    std::vector<std::uint16_t> parameters;
    const char* pattern; // what the pattern hash must equal
    OpcodeKind kind;

    // GoogleTest finds this function by the argument's type and uses it to show the parameter.
    // Without it, a struct with no printer is shown as raw bytes.
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << printable(c.name); }
};

class SfzOpcodeNames : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(SfzOpcodeNames, SplitsNumbersOutOfTheName)
{
    const auto& c = GetParam();
    const Opcode opcode{c.name, "0"};
    EXPECT_EQ(opcode.parameters, c.parameters) << c.name;
    // The opcode holds only the hash of its pattern, so the expected text is hashed as well
    // instead of being compared.
    EXPECT_EQ(opcode.patternHash, hashText(c.pattern)) << c.name;
    EXPECT_EQ(opcode.kind, c.kind) << c.name;
}

// Numbers are read in 32 bits and stored in 16, keeping the low half: 70000 - 65536 = 4464, and
// 4294967295 becomes 0xffff. One more, 4294967296, no longer fits, and its digits vanish from the
// pattern too. The value decides, not the count of digits, so a long run of zeros before 7 is
// still 7. A controller kind needs a number behind its suffix, which is why "volume_oncc" stays
// Plain. With "lfo1_freq_smoothcc2" the list keeps both numbers, and the last is the controller.
INSTANTIATE_TEST_SUITE_P(
    Names, SfzOpcodeNames,
    ::testing::Values(
        NameCase{"amp_velcurve_127", {127}, "amp_velcurve_&", OpcodeKind::Plain},
        NameCase{"eq01_gain", {1}, "eq&_gain", OpcodeKind::Plain},
        NameCase{"lfo70000_freq", {4464}, "lfo&_freq", OpcodeKind::Plain},
        // A number beyond 32 bits is neither recorded nor hashed.
        NameCase{"lfo12345678901_freq", {}, "lfo_freq", OpcodeKind::Plain},
        NameCase{"lfo4294967296_freq", {}, "lfo_freq", OpcodeKind::Plain},
        NameCase{"lfo4294967295_freq", {0xffff}, "lfo&_freq", OpcodeKind::Plain},
        NameCase{"lfo000000000000000000007_freq", {7}, "lfo&_freq", OpcodeKind::Plain},
        NameCase{"eg9999_time9999", {9999, 9999}, "eg&_time&", OpcodeKind::Plain},
        // A written '&' counts for nothing.
        NameCase{"amp_velcurve_&", {}, "amp_velcurve_", OpcodeKind::Plain},
        NameCase{"amplitude_oncc10", {10}, "amplitude_oncc&", OpcodeKind::OnCc},
        NameCase{"amplitude_cc10", {10}, "amplitude_cc&", OpcodeKind::OnCc},
        NameCase{"pitch_curvecc3", {3}, "pitch_curvecc&", OpcodeKind::CurveCc},
        NameCase{"volume_stepcc4", {4}, "volume_stepcc&", OpcodeKind::StepCc},
        NameCase{"lfo1_freq_smoothcc2", {1, 2}, "lfo&_freq_smoothcc&", OpcodeKind::SmoothCc},
        NameCase{"eq1_gain", {1}, "eq&_gain", OpcodeKind::Plain},
        NameCase{"volume_oncc", {}, "volume_oncc", OpcodeKind::Plain},
        NameCase{"", {}, "", OpcodeKind::Plain}));

TEST(SfzOpcode, AWrittenAmpersandIsNotANumber)
{
    // The written '&' is dropped before hashing, so the first name hashes as "amp_velcurve_" and
    // the second as "amp_velcurve_&". Otherwise a name without a number could pass for a numbered
    // one, with nothing in its parameter list.
    EXPECT_NE(Opcode("amp_velcurve_&", "").patternHash, Opcode("amp_velcurve_1", "").patternHash);
}

// A spelling, the header it stands under and the name expected for it. The scope belongs to the
// case because the same spelling can fold under one header and stay as it is under another.
struct CanonicalCase
{
    const char* name;
    HeaderScope scope;
    const char* canonical;

    friend void PrintTo(const CanonicalCase& c, std::ostream* os) { *os << printable(c.name); }
};

class SfzCanonicalNames : public ::testing::TestWithParam<CanonicalCase>
{
};

TEST_P(SfzCanonicalNames, FoldsAlternativeSpellings)
{
    const auto& c = GetParam();
    EXPECT_EQ(canonicalOpcodeName(c.name, c.scope), c.canonical) << c.name;
}

constexpr auto R = HeaderScope::Region;

// Names are lowered first, then folded, and more than one step can apply: "cutoff_cc1" gains both
// its index and "_oncc" to become "cutoff1_oncc1". Only the last "_cc" before the final number
// changes, so "a_cc1_cc2" keeps its first. Special names go before general ones: "gain_random"
// becomes "amp_random", not "volume_random", and "cutoff_random" becomes "fil1_random". The cases
// at the end guard against matching too much: a trailing letter, a missing number or an index
// already present leaves the name alone.
INSTANTIATE_TEST_SUITE_P(
    Region, SfzCanonicalNames,
    ::testing::Values(
        CanonicalCase{"Volume", R, "volume"}, CanonicalCase{"VOLUME", R, "volume"},
        CanonicalCase{"Gain", R, "volume"}, CanonicalCase{"gain_cc7", R, "volume_oncc7"},
        CanonicalCase{"gain_random", R, "amp_random"},
        CanonicalCase{"gain_oncc1", R, "volume_oncc1"}, CanonicalCase{"amp_cc7", R, "amp_oncc7"},
        CanonicalCase{"a_cc1_cc2", R, "a_cc1_oncc2"}, CanonicalCase{"_cc5", R, "_oncc5"},
        CanonicalCase{"amplfo_depthcc1", R, "amplfo_depth_oncc1"},
        CanonicalCase{"pitchlfo_freqcc12", R, "pitchlfo_freq_oncc12"},
        CanonicalCase{"fileg_attackcc3", R, "fileg_attack_oncc3"},
        CanonicalCase{"ampeg_sustaincc64", R, "ampeg_sustain_oncc64"},
        CanonicalCase{"ampeg_vel2attack", R, "ampeg_veltoattack"},
        CanonicalCase{"pitcheg_vel2depth", R, "pitcheg_veltodepth"},
        CanonicalCase{"bendup", R, "bend_up"}, CanonicalCase{"bendstep", R, "bend_step"},
        CanonicalCase{"cutoff", R, "cutoff1"}, CanonicalCase{"cutoff_random", R, "fil1_random"},
        CanonicalCase{"cutoff2_random", R, "fil2_random"},
        CanonicalCase{"cutoff_cc1", R, "cutoff1_oncc1"},
        CanonicalCase{"cutoff_chanaft", R, "cutoff1_chanaft"},
        CanonicalCase{"eq2_bwcc4", R, "eq2_bw_oncc4"},
        CanonicalCase{"eq1_gaincc7", R, "eq1_gain_oncc7"},
        CanonicalCase{"eq3_vel2gain", R, "eq3_veltogain"},
        CanonicalCase{"eg1_cutoff", R, "eg1_cutoff1"},
        CanonicalCase{"eg1_cutoff_cc2", R, "eg1_cutoff1_oncc2"},
        CanonicalCase{"eg2_resonance_oncc3", R, "eg2_resonance1_oncc3"},
        CanonicalCase{"fil2type", R, "fil2_type"}, CanonicalCase{"filtype", R, "fil1_type"},
        CanonicalCase{"fil_veltrack", R, "fil1_veltrack"}, CanonicalCase{"hirealcc3", R, "hihdcc3"},
        CanonicalCase{"lorealcc3", R, "lohdcc3"}, CanonicalCase{"lfo1_cutoff", R, "lfo1_cutoff1"},
        CanonicalCase{"lfo2_resonance_oncc4", R, "lfo2_resonance1_oncc4"},
        CanonicalCase{"lfo1_wave", R, "lfo1_wave1"}, CanonicalCase{"lfo3_ratio", R, "lfo3_ratio1"},
        CanonicalCase{"loop_lengthcc5", R, "loop_end_oncc5"},
        CanonicalCase{"loop_length_oncc5", R, "loop_end_oncc5"},
        CanonicalCase{"loop_length_cc5", R, "loop_end_oncc5"},
        CanonicalCase{"loop_startcc6", R, "loop_start_oncc6"},
        CanonicalCase{"loopmode", R, "loop_mode"}, CanonicalCase{"loopend", R, "loop_end"},
        CanonicalCase{"offby", R, "off_by"}, CanonicalCase{"offmode", R, "off_mode"},
        CanonicalCase{"on_locc64", R, "start_locc64"},
        CanonicalCase{"on_hihdcc1", R, "start_hihdcc1"},
        CanonicalCase{"polyphony_group", R, "group"}, CanonicalCase{"resonance", R, "resonance1"},
        CanonicalCase{"resonance_random", R, "resonance1_random"},
        CanonicalCase{"tune", R, "pitch"}, CanonicalCase{"tune_oncc1", R, "pitch_oncc1"},
        // Only whole names match.
        CanonicalCase{"bendupx", R, "bendupx"}, CanonicalCase{"on_hi", R, "on_hi"},
        CanonicalCase{"lfo1_offset_x", R, "lfo1_offset_x"},
        CanonicalCase{"loop_lengthcc", R, "loop_lengthcc"},
        CanonicalCase{"eq_bwcc1", R, "eq_bwcc1"}, CanonicalCase{"cutoff2", R, "cutoff2"},
        CanonicalCase{"lfo2_cutoff3", R, "lfo2_cutoff3"},
        CanonicalCase{"set_realcc12", R, "set_realcc12"}));

// Under these headers the region spellings are lowered and nothing more, so "Gain" stays "gain".
// The control header has one fold of its own, from "set_realcc" to "set_hdcc", and it needs a
// number after it.
INSTANTIATE_TEST_SUITE_P(
    OtherHeaders, SfzCanonicalNames,
    ::testing::Values(CanonicalCase{"Volume", HeaderScope::Global, "volume"},
                      CanonicalCase{"Gain", HeaderScope::Group, "gain"},
                      CanonicalCase{"gain_cc7", HeaderScope::Master, "gain_cc7"},
                      CanonicalCase{"Tune", HeaderScope::Effect, "tune"},
                      CanonicalCase{"set_realcc12", HeaderScope::Global, "set_realcc12"},
                      CanonicalCase{"set_realcc12", HeaderScope::Group, "set_realcc12"},
                      CanonicalCase{"SET_REALCC4", HeaderScope::Control, "set_hdcc4"},
                      CanonicalCase{"set_realcc", HeaderScope::Control, "set_realcc"},
                      CanonicalCase{"gain", HeaderScope::Control, "gain"}));

// Name, parameters, pattern hash and kind have to agree with each other after folding, so they
// must be taken from the new name rather than copied from the old one.
TEST(SfzOpcode, TheCanonicalFormCarriesTheNumbersOfItsName)
{
    const Opcode canonical = Opcode{"Gain_CC7", " -3 "}.withCanonicalName(HeaderScope::Region);
    EXPECT_EQ(canonical.name, "volume_oncc7");
    EXPECT_EQ(canonical.value, "-3");
    EXPECT_THAT(canonical.parameters, ElementsAre(7));
    // The written name had the pattern "gain_cc&" once lowered; the hash must be that of the
    // folded pattern, or a lookup by canonical name would miss it.
    EXPECT_EQ(canonical.patternHash, hashText("volume_oncc&"));
    EXPECT_EQ(canonical.kind, OpcodeKind::OnCc);

    const Opcode plain = Opcode{"cutoff", "500"}.withCanonicalName(HeaderScope::Region);
    // The 1 is not in the written name. Folding "cutoff" to "cutoff1" adds it, so under the
    // control header, where nothing folds, the list stays empty.
    EXPECT_THAT(plain.parameters, ElementsAre(1));
    const Opcode control = Opcode{"cutoff", "500"}.withCanonicalName(HeaderScope::Control);
    EXPECT_THAT(control.parameters, IsEmpty());
}

// Compares field by field without stopping, so one failing opcode reports all its differences,
// labelled with the expected name.
void expectSameOpcode(const Opcode& actual, const Opcode& expected)
{
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.value, expected.value) << expected.name;
    EXPECT_EQ(actual.patternHash, expected.patternHash) << expected.name;
    EXPECT_EQ(actual.parameters, expected.parameters) << expected.name;
    EXPECT_EQ(actual.kind, expected.kind) << expected.name;
}

// The uncached withCanonicalName is the reference: the cache may save work but must not change a
// result. It takes no scope and is held to the region form.
TEST(SfzCanonicalOpcodeCache, GivesWhatTheCanonicalFormGivesForEveryNameAndValue)
{
    // Spellings that fold, fold twice, keep their numbers or stay as written, in mixed case;
    // each met twice with other values, into one reused opcode whose last content was longer.
    const std::vector<Opcode> written{{"Gain_CC7", " -3 "},
                                      {"cutoff_random", "20"},
                                      {"cutoff", "500"},
                                      {"eq12_gaincc70", "4"},
                                      {"lfo1_wave", "2"},
                                      {"sample", "a b.wav"},
                                      {"amp_velcurve_64", "1"},
                                      {"on_hihdcc1", "0.5"},
                                      {"key", "c#4"},
                                      {"TUNE", ""},
                                      {"x", "1"},
                                      {"eg1_cutoff_cc2", "9"},
                                      {"ampeg_vel2attack", "1"}};
    // One cache serves both rounds, so in the second round it meets the same names again and may
    // answer from what it kept.
    CanonicalOpcodeCache cache;
    // Starts with three numbers and a long value. Anything canonicalize fails to overwrite, such
    // as a leftover parameter, shows up in the first comparison.
    Opcode into{"lfo12_resonance3_oncc100_x", "something long enough to be on the heap"};
    for (int round = 0; round < 2; ++round)
    {
        for (const Opcode& rawOpcode : written)
        {
            // The round's digit is added to the value, so "-3" becomes "-30" and then "-31". A
            // cache that kept the value along with the name would return the old one in the second
            // round.
            const Opcode opcode{rawOpcode.name, rawOpcode.value + std::to_string(round)};
            const Opcode expected = opcode.withCanonicalName(HeaderScope::Region);
            cache.canonicalize(opcode, into);
            expectSameOpcode(into, expected);
            // The form that returns its result must agree with the one that fills an existing
            // opcode.
            expectSameOpcode(cache.canonical(opcode), expected);
        }
    }
}

TEST(SfzCanonicalOpcodeCache, NamesBeyondItsRoomAreStillFolded)
{
    CanonicalOpcodeCache cache;
    Opcode into;
    // Steps of 7 give 858 distinct names, such as "eq700_gaincc60", each with a fold to make. The
    // results are checked while the cache is filling.
    for (int i = 0; i < 6000; i += 7)
    {
        const Opcode opcode{"eq" + std::to_string(i) + "_gaincc" + std::to_string(i % 128), "1"};
        cache.canonicalize(opcode, into);
        expectSameOpcode(into, opcode.withCanonicalName(HeaderScope::Region));
    }
    // Another 6000 distinct names, this time only to use up room; their results are not looked at.
    for (int i = 0; i < 6000; ++i)
        cache.canonical(Opcode{"n" + std::to_string(i), "1"});
    // Met for the first time after all those names, it needs lowering, an index and "_oncc". It
    // must come out right whether or not the cache can still keep it.
    const Opcode late{"Cutoff_CC3", "7"};
    expectSameOpcode(cache.canonical(late), late.withCanonicalName(HeaderScope::Region));
}

// A whole run of digits becomes a single '&', leading zeros included, so "lfo01" and "lfo1" share
// the pattern "lfo&". A name made of digits alone is reduced to just "&", and one without digits
// comes back unchanged.
TEST(SfzOpcode, NamePatternReplacesEachRunOfDigits)
{
    EXPECT_EQ(namePattern("eq12_gain"), "eq&_gain");
    EXPECT_EQ(namePattern("lfo01_cutoff2_oncc300"), "lfo&_cutoff&_oncc&");
    EXPECT_EQ(namePattern("12"), "&");
    EXPECT_EQ(namePattern("volume"), "volume");
}
} // namespace
} // namespace sfz
