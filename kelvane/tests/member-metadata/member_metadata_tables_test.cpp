// Every described member of every storage record answers with its metadata; members without a
// row are refused with a warning that names the record and points at its declaration.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "dsp/processor/ProcessorStorage.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "modulation/ModulatorStorage.h"
#include "utils/Logging.h"

namespace
{
using nxa::basic_blocks::params::ParamMetaData;
using namespace klvn;
using dsp::processor::ProcessorStorage;
using engine::Group;
using engine::Part;
using engine::Zone;
using modulation::AudioSourceStorage;
using modulation::ModulatorStorage;
using modulation::modulators::AdsrStorage;
using modulation::modulators::PhasorStorage;

using Lookup = const ParamMetaData& (*)(uint64_t);

// Gives each record type a function with the same signature, so tables can mix types. The record
// is static, so a returned reference stays valid even if the answer depends on the record. It is
// default constructed, so answers that follow a record's contents are those of a fresh record.
template <typename T> const ParamMetaData& lookup(uint64_t position)
{
    static const T record{};
    return memberMetaData(record, position);
}

// The log covers the whole process, including lines from earlier tests, so callers compare counts
// taken before and after a step and do not rely on absolute numbers.
std::size_t occurrencesInLog(const std::string& text)
{
    const auto log = getFullLog();
    std::size_t n = 0;
    // Each search resumes one character after the start of the last match, which guarantees
    // progress.
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

// One expected answer. The record name serves only the failure trace; the lookup function decides
// which type is asked.
struct Row
{
    const char* record;
    Lookup lookup;
    uint64_t position;
    const char* name;
    // Integer and on/off members are listed as floats too, since the metadata keeps its limits and
    // default in that form.
    float minimum, maximum, defaultValue;
    // An empty string is not the same as null: it requires the unit to be empty.
    const char* unit; // null: not checked
};

// The cube of this value, not the value itself, is the linear factor for +12 dB: 1.5848932 cubed
// is about 3.981, and 20 times its base-10 logarithm is 12. Read as a plain linear factor it would
// be only about 4 dB.
constexpr float maxPlus12dB = 1.5848932f;

// Positions are written as plain numbers, so a member whose position changes needs its row changed
// here. Names are not unique within a record: "Deform" stands at 152 and at 160 of
// ModulatorStorage, with different limits. AudioSourceStorage repeats its five rows 16 positions
// further on. Limits describe the stored number, not the displayed one: a "Rate Multiplier" of -3
// is shown as 1/8. An empty name is a checked expectation as well.
const Row rows[] = {
    {"ProcessorStorage", &lookup<ProcessorStorage>, 8, "Mix", 0, 1, 1, "%"},
    {"ProcessorStorage", &lookup<ProcessorStorage>, 12, "Output", 0, 1, 0.5011872f, nullptr},

    {"AdsrStorage", &lookup<AdsrStorage>, 0, "Delay", 0, 1, 0, "s"},
    {"AdsrStorage", &lookup<AdsrStorage>, 4, "Attack", 0, 1, 0.1f, "s"},
    {"AdsrStorage", &lookup<AdsrStorage>, 8, "Hold", 0, 1, 0, "s"},
    {"AdsrStorage", &lookup<AdsrStorage>, 12, "Decay", 0, 1, 0.1f, "s"},
    {"AdsrStorage", &lookup<AdsrStorage>, 16, "Sustain", 0, 1, 1, "%"},
    {"AdsrStorage", &lookup<AdsrStorage>, 20, "Release", 0, 1, 0.5f, "s"},
    {"AdsrStorage", &lookup<AdsrStorage>, 24, "Attack Shape", -1, 1, 0, "%"},
    {"AdsrStorage", &lookup<AdsrStorage>, 28, "Decay Shape", -1, 1, 0, "%"},
    {"AdsrStorage", &lookup<AdsrStorage>, 32, "Release Shape", -1, 1, 0, "%"},
    {"AdsrStorage", &lookup<AdsrStorage>, 40, "Gated if ungated voices sounding", 0, 1, 0, nullptr},
    {"AdsrStorage", &lookup<AdsrStorage>, 41, "Temposync", 0, 1, 0, nullptr},
    {"AdsrStorage", &lookup<AdsrStorage>, 44, "Rate Multiplier", -3, 3, 0, "x"},

    {"ModulatorStorage", &lookup<ModulatorStorage>, 0, "Modulator Shape", 0, 8, 0, nullptr},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 2, "Trigger", 0, 4, 0, nullptr},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 16, "Temposync", 0, 1, 0, nullptr},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 4, "Rate", -7, 9, 0, "Hz"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 12, "Amplitude", 0, 1, 0, "%"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 8, "Phase", 0, 1, 0, "%"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 152, "Deform", 0, 2, 0, ""},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 148, "Step Count", 1, 32, 16, ""},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 156, "Cycle", 0, 1, 0, nullptr},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 160, "Deform", -1, 1, 0, "%"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 164, "Angle", -1, 1, 0, "%"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 168, "Delay", 0, 1, 0, "s"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 172, "Attack", 0, 1, 0, "s"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 176, "Release", 0, 1, 1, "s"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 180, "Unipolar", 0, 1, 0, nullptr},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 181, "Use Envelope", 0, 1, 0, nullptr},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 184, "Delay", 0, 1, 0, "s"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 188, "Attack", 0, 1, 0, "s"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 192, "Hold", 0, 1, 0, "s"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 196, "Decay", 0, 1, 0, "s"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 200, "Sustain", 0, 1, 1, "%"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 204, "Release", 0, 1, 1, "s"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 208, "Attack Shape", -1, 1, 0, "%"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 212, "Decay Shape", -1, 1, 0, "%"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 216, "Release Shape", -1, 1, 0, "%"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 220, "Rate Multiplier", -5, 5, 0, "x"},
    {"ModulatorStorage", &lookup<ModulatorStorage>, 224, "Loop", 0, 1, 0, nullptr},

    {"PhasorStorage", &lookup<PhasorStorage>, 16, "Numerator", 1, 64, 1, ""},
    {"PhasorStorage", &lookup<PhasorStorage>, 20, "Denominator", 1, 64, 4, ""},

    {"AudioSourceStorage", &lookup<AudioSourceStorage>, 0, "Attack", 0.000001f, 0.1f, 0.01f, "ms"},
    {"AudioSourceStorage", &lookup<AudioSourceStorage>, 16, "Attack", 0.000001f, 0.1f, 0.01f, "ms"},
    {"AudioSourceStorage", &lookup<AudioSourceStorage>, 4, "Release", 0.01f, 0.5f, 0.2f, "ms"},
    {"AudioSourceStorage", &lookup<AudioSourceStorage>, 20, "Release", 0.01f, 0.5f, 0.2f, "ms"},
    {"AudioSourceStorage", &lookup<AudioSourceStorage>, 8, "Gain", -36, 36, 0, "dB"},
    {"AudioSourceStorage", &lookup<AudioSourceStorage>, 24, "Gain", -36, 36, 0, "dB"},
    {"AudioSourceStorage", &lookup<AudioSourceStorage>, 12, "Stereo Link", 0, 1, 0, nullptr},
    {"AudioSourceStorage", &lookup<AudioSourceStorage>, 28, "Stereo Link", 0, 1, 0, nullptr},
    {"AudioSourceStorage", &lookup<AudioSourceStorage>, 14, "Source", 0, 1, 0, nullptr},
    {"AudioSourceStorage", &lookup<AudioSourceStorage>, 30, "Source", 0, 1, 0, nullptr},

    {"ZoneOutputInfo", &lookup<Zone::ZoneOutputInfo>, 0, "Volume", 0, maxPlus12dB, 1, nullptr},
    {"ZoneOutputInfo", &lookup<Zone::ZoneOutputInfo>, 4, "Pan", -1, 1, 0, "%"},
    {"ZoneOutputInfo", &lookup<Zone::ZoneOutputInfo>, 10, "", 0, 6, 0, nullptr},

    {"SingleVariant", &lookup<Zone::SingleVariant>, 148, "Amplitude", 0, maxPlus12dB, 1, nullptr},
    {"SingleVariant", &lookup<Zone::SingleVariant>, 144, "Pitch Offset", -36, 36, 0, "semitones"},
    {"SingleVariant", &lookup<Zone::SingleVariant>, 152, "Pan", -1, 1, 0, "%"},
    {"SingleVariant", &lookup<Zone::SingleVariant>, 136, "Loop Crossfade Curve", 0, 1.5f, 1, "%"},

    {"ZoneMappingData", &lookup<Zone::ZoneMappingData>, 0, "Root Key", 0, 127, 60, nullptr},
    {"ZoneMappingData", &lookup<Zone::ZoneMappingData>, 2, "Key Start", 0, 127, 60, nullptr},
    {"ZoneMappingData", &lookup<Zone::ZoneMappingData>, 4, "Key End", 0, 127, 60, nullptr},
    {"ZoneMappingData", &lookup<Zone::ZoneMappingData>, 6, "Fade Start", 0, 127, 60, ""},
    {"ZoneMappingData", &lookup<Zone::ZoneMappingData>, 8, "Fade End", 0, 127, 60, ""},
    {"ZoneMappingData", &lookup<Zone::ZoneMappingData>, 10, "Velocity Start", 0, 127, 60, ""},
    {"ZoneMappingData", &lookup<Zone::ZoneMappingData>, 12, "Velocity End", 0, 127, 60, ""},
    {"ZoneMappingData", &lookup<Zone::ZoneMappingData>, 14, "Velocity Fade Start", 0, 127, 60, ""},
    {"ZoneMappingData", &lookup<Zone::ZoneMappingData>, 16, "Velocity Fade End", 0, 127, 60, ""},
    {"ZoneMappingData", &lookup<Zone::ZoneMappingData>, 20, "Pitch Bend Down", -48, 48, -2,
     "semitones"},
    {"ZoneMappingData", &lookup<Zone::ZoneMappingData>, 24, "Pitch Bend Up", -48, 48, 2,
     "semitones"},
    {"ZoneMappingData", &lookup<Zone::ZoneMappingData>, 28, "Pitch Bend Uses Group", 0, 1, 1,
     nullptr},
    {"ZoneMappingData", &lookup<Zone::ZoneMappingData>, 36, "Amplitude", -36, 36, 0, "dB"},
    {"ZoneMappingData", &lookup<Zone::ZoneMappingData>, 40, "Pan", -1, 1, 0, "%"},
    {"ZoneMappingData", &lookup<Zone::ZoneMappingData>, 44, "Pitch", -96, 96, 0, "semitones"},
    {"ZoneMappingData", &lookup<Zone::ZoneMappingData>, 48, "Tracking", -2, 2, 0, "%"},

    {"GroupOutputInfo", &lookup<Group::GroupOutputInfo>, 0, "Volume", 0, maxPlus12dB, 1, nullptr},
    {"GroupOutputInfo", &lookup<Group::GroupOutputInfo>, 12, "Tuning", -24, 24, 0, "semitones"},
    {"GroupOutputInfo", &lookup<Group::GroupOutputInfo>, 4, "Pan", -1, 1, 0, "%"},
    {"GroupOutputInfo", &lookup<Group::GroupOutputInfo>, 32, "Pitch Bend Up", -48, 48, 2,
     "semitones"},
    {"GroupOutputInfo", &lookup<Group::GroupOutputInfo>, 36, "Pitch Bend Down", -48, 48, -2,
     "semitones"},
    {"GroupOutputInfo", &lookup<Group::GroupOutputInfo>, 20, "", 0, 6, 0, nullptr},
    {"GroupOutputInfo", &lookup<Group::GroupOutputInfo>, 18, "Oversample", 0, 2, 0, nullptr},
    {"GroupOutputInfo", &lookup<Group::GroupOutputInfo>, 8, "Velocity Sensitivity", 0, 1, 0.6f,
     "%"},
    {"GroupOutputInfo", &lookup<Group::GroupOutputInfo>, 44, "Glide Time", 0, 1, 0, "s"},

    {"PartConfiguration", &lookup<Part::PartConfiguration>, 14, "", -1, 15, 0, nullptr},
    {"PartConfiguration", &lookup<Part::PartConfiguration>, 32, "Level", 0, 1, 1, nullptr},
    {"PartConfiguration", &lookup<Part::PartConfiguration>, 36, "Pan", -1, 1, 0, "%"},
    {"PartConfiguration", &lookup<Part::PartConfiguration>, 44, "Tuning", -36, 36, 0, "semitones"},
    {"PartConfiguration", &lookup<Part::PartConfiguration>, 40, "Transpose", -36, 36, 0, "keys"},
};

TEST(MemberMetaData, EveryListedPositionAnswersItsRecord)
{
    // Counts warnings for any position and record, so a refused lookup is noticed even in rows
    // whose expected name is empty, as the name of the refused record may be.
    const auto warningsBefore = occurrencesInLog("Failed to bind");
    for (const auto& r : rows)
    {
        // Names the record and position in each failure, since the expectations in the loop share
        // the same source lines.
        SCOPED_TRACE(std::string(r.record) + " position " + std::to_string(r.position));
        const auto& m = r.lookup(r.position);
        EXPECT_EQ(m.name, r.name);
        EXPECT_FLOAT_EQ(m.minimum, r.minimum);
        EXPECT_FLOAT_EQ(m.maximum, r.maximum);
        // The default uses an absolute tolerance of 1e-6, while the limits are compared within a
        // few units in the last place.
        EXPECT_NEAR(m.defaultValue, r.defaultValue, 1e-6f);
        if (r.unit)
        {
            EXPECT_EQ(m.unit, r.unit);
        }
    }
    EXPECT_EQ(occurrencesInLog("Failed to bind"), warningsBefore);
}

// One position that has no metadata, with the two pieces of text needed to recognise its warning
// in the log.
struct Refusal
{
    Lookup lookup;
    uint64_t position;
    const char* header;   // where the record is declared
    const char* typeName; // as the warning prints it
};

// Most of these positions lie between described members, such as 36 of AdsrStorage between 32 and
// 40. Others lie beyond the listed ones: 228 follows the last row of ModulatorStorage at 224, and
// 1 << 20, or 1048576, is far past the rows of PartConfiguration. If one of them gains metadata,
// its entry here has to go and a row has to be added above.
const Refusal refusals[] = {
    {&lookup<ProcessorStorage>, 4, "src/klvn-core/dsp/processor/ProcessorStorage.h",
     "klvn::dsp::processor::ProcessorStorage"},
    {&lookup<AdsrStorage>, 36, "src/klvn-core/modulation/ModulatorStorage.h",
     "klvn::modulation::modulators::AdsrStorage"},
    {&lookup<ModulatorStorage>, 20, "src/klvn-core/modulation/ModulatorStorage.h",
     "klvn::modulation::ModulatorStorage"},
    {&lookup<ModulatorStorage>, 228, "src/klvn-core/modulation/ModulatorStorage.h",
     "klvn::modulation::ModulatorStorage"},
    {&lookup<PhasorStorage>, 0, "src/klvn-core/modulation/ModulatorStorage.h",
     "klvn::modulation::modulators::PhasorStorage"},
    {&lookup<AudioSourceStorage>, 15, "src/klvn-core/modulation/ModulatorStorage.h",
     "klvn::modulation::AudioSourceStorage"},
    {&lookup<Zone::ZoneOutputInfo>, 8, "src/klvn-core/engine/Zone.h",
     "klvn::engine::Zone::ZoneOutputInfo"},
    {&lookup<Zone::SingleVariant>, 140, "src/klvn-core/engine/Zone.h",
     "klvn::engine::Zone::SingleVariant"},
    {&lookup<Zone::ZoneMappingData>, 32, "src/klvn-core/engine/Zone.h",
     "klvn::engine::Zone::ZoneMappingData"},
    {&lookup<Group::GroupOutputInfo>, 16, "src/klvn-core/engine/Group.h",
     "klvn::engine::Group::GroupOutputInfo"},
    {&lookup<Part::PartConfiguration>, 0, "src/klvn-core/engine/Part.h",
     "klvn::engine::Part::PartConfiguration"},
    {&lookup<Part::PartConfiguration>, 1u << 20, "src/klvn-core/engine/Part.h",
     "klvn::engine::Part::PartConfiguration"},
};

TEST(MemberMetaData, PositionsWithoutARowAreRefusedWithAWarning)
{
    const ParamMetaData empty{};
    for (const auto& r : refusals)
    {
        SCOPED_TRACE(std::string(r.typeName) + " position " + std::to_string(r.position));
        // For the first entry this gives "Failed to bind 4 position element of
        // klvn::dsp::processor::ProcessorStorage". Position and type together keep the messages of
        // the table apart.
        const auto message =
            "Failed to bind " + std::to_string(r.position) + " position element of " + r.typeName;
        const auto before = occurrencesInLog(message);
        const auto& m = r.lookup(r.position);
        // A refused lookup still returns a usable reference, to metadata equal to a default
        // constructed one, so callers get no exception and no null.
        EXPECT_EQ(m, empty);
        // Exactly one more occurrence: the refusal must be logged, but not twice.
        EXPECT_EQ(occurrencesInLog(message), before + 1);
        // The line points at the record's declaration.
        const std::regex located(std::string(r.header) + ":[0-9]+ \\[warnings \\| [^\\]]*\\] " +
                                 message);
        // Searches within the log instead of matching all of it, so other entries and any
        // directories in front of "src/" do not matter. The pattern accepts any line number, so
        // declarations may move within their header, but a record that moves to another header
        // needs its entry updated.
        EXPECT_TRUE(std::regex_search(getFullLog(), located));
    }
}

TEST(MemberMetaData, BuildPositionAnswersTheEmptyRecordSilently)
{
    // Counts log entries of any kind, because this position must cause no output at all, unlike
    // the refused ones above.
    const auto before = processLog().size();
    const auto& m = lookup<Zone::ZoneMappingData>(memberMetaDataBuildPosition);
    EXPECT_EQ(m, ParamMetaData{});
    // Compares addresses: two calls return the same object, not two equal copies.
    EXPECT_EQ(&m, &lookup<Zone::ZoneMappingData>(memberMetaDataBuildPosition));
    EXPECT_EQ(processLog().size(), before);
}

TEST(MemberMetaData, RowsAreSharedRecords)
{
    // The same position always answers the same record; two entries of one layout share rows.
    EXPECT_EQ(&lookup<AdsrStorage>(4), &lookup<AdsrStorage>(4));
    // Positions 0 and 16 are the same member in the two entries, so they must share one metadata
    // object and not merely have equal contents.
    EXPECT_EQ(&lookup<AudioSourceStorage>(0), &lookup<AudioSourceStorage>(16));
    EXPECT_EQ(&lookup<AudioSourceStorage>(14), &lookup<AudioSourceStorage>(30));
    // Two "Deform" members are different records.
    EXPECT_NE(&lookup<ModulatorStorage>(152), &lookup<ModulatorStorage>(160));
    // These two have the same limits, default and unit, but different names, so they cannot share
    // a record.
    EXPECT_NE(&lookup<Zone::ZoneMappingData>(6), &lookup<Zone::ZoneMappingData>(14));
}

TEST(MemberMetaData, ProcessorMixDefaultFollowsTheRecordsType)
{
    // A record type and the mix default expected for it.
    struct Case
    {
        int32_t type;
        float expectedDefault;
    };
    // Type 0 has the same default of 1 as the plain row in the table, while the others replace it
    // with their own, for example 0.3 for type 42.
    for (const auto c :
         {Case{0, 1.f}, Case{42, 0.3f}, Case{46, 0.333f}, Case{50, 0.5f}, Case{53, 0.5f}})
    {
        // Needs a record of its own, since the shared one behind lookup is constant and always has
        // the type of a fresh record.
        ProcessorStorage s;
        s.type = c.type;
        EXPECT_FLOAT_EQ(memberMetaData(s, 8).defaultValue, c.expectedDefault) << "type " << c.type;
    }
    // The binding mode keeps the plain record, whatever the type; so does a type outside the
    // registry.
    ProcessorStorage delay;
    // The same delay record is asked in both ways: with the third argument true it answers the
    // plain metadata, and without it, further down, the default for type 42.
    delay.type = 42;
    const auto& kept = memberMetaData(delay, 8, true);
    EXPECT_EQ(kept.name, "Mix");
    EXPECT_FLOAT_EQ(kept.maximum, 1.f);
    ProcessorStorage odd;
    odd.type = 99;
    // Comparing addresses shows that an unknown type falls back to the very object the binding
    // mode returns, without building a new one.
    EXPECT_EQ(&memberMetaData(odd, 8), &kept);
    // Asking with another type does not change what an earlier caller holds.
    const auto& mixOfDelay = memberMetaData(delay, 8);
    // Asks for a different type while the earlier reference is still held. If all types shared one
    // object that was rewritten on each call, the held default would no longer be 0.3.
    ProcessorStorage generator;
    generator.type = 51;
    (void)memberMetaData(generator, 8);
    EXPECT_FLOAT_EQ(mixOfDelay.defaultValue, 0.3f);
}

TEST(MemberMetaData, LabelsAndFlags)
{
    const auto& shape = lookup<ModulatorStorage>(0);
    EXPECT_EQ(shape.type, ParamMetaData::INTEGER);
    // A missing label makes at() throw, which fails the test without adding an entry.
    EXPECT_EQ(shape.discreteLabels.at(7), "S&H");
    EXPECT_EQ(shape.discreteLabels.at(9), "MSEG"); // labelled beyond the maximum of 8
    EXPECT_EQ(lookup<ModulatorStorage>(2).discreteLabels.at(4), "ONESHOT");

    // The feature bits form a mask, so one flag is tested regardless of which others are set.
    EXPECT_TRUE(lookup<ModulatorStorage>(12).featureBits & ParamMetaData::AMPLITUDE_IN_DECIBELS);
    EXPECT_FALSE(lookup<ModulatorStorage>(8).featureBits & ParamMetaData::AMPLITUDE_IN_DECIBELS);
    EXPECT_TRUE(lookup<ProcessorStorage>(12).featureBits & ParamMetaData::AMPLITUDE_IN_DECIBELS);

    // The whole map is compared, so an extra label fails as much as a missing one. Its keys 0 to 6
    // cover exactly the range the table gives for the two routing members, and zone and group must
    // agree on them.
    const std::map<int32_t, std::string> routing{{0, "S1"}, {1, "S2"}, {2, "S3"}, {3, "P1"},
                                                 {4, "P2"}, {5, "P3"}, {6, "BYP"}};
    EXPECT_EQ(lookup<Zone::ZoneOutputInfo>(10).discreteLabels, routing);
    EXPECT_EQ(lookup<Group::GroupOutputInfo>(20).discreteLabels, routing);
    // Three labels for the range 0 to 2, so this is a choice among three and not an on/off switch.
    const std::map<int32_t, std::string> oversample{{0, "OFF"}, {1, "AUTO"}, {2, "ON"}};
    EXPECT_EQ(lookup<Group::GroupOutputInfo>(18).discreteLabels, oversample);
    const std::map<int32_t, std::string> tap{{0, "Pre-procs"}, {1, "Post-procs"}};
    EXPECT_EQ(lookup<AudioSourceStorage>(30).discreteLabels, tap);

    // Positions 2 and 6 have the same limits and default, so only the type separates them; as a
    // note, 60 is shown as "C4" in the value texts below.
    EXPECT_EQ(lookup<Zone::ZoneMappingData>(2).type, ParamMetaData::INTEGER);    // a note
    EXPECT_EQ(lookup<Zone::ZoneMappingData>(6).type, ParamMetaData::CONTINUOUS); // a number
    EXPECT_EQ(lookup<Part::PartConfiguration>(14).type, ParamMetaData::INTEGER);
}

TEST(MemberMetaData, ValueTexts)
{
    // A stored value and the exact text it must be shown as.
    struct Case
    {
        Lookup lookup;
        uint64_t position;
        float value;
        const char* text;
    };
    // Pan shows letters at -1, 0 and 1 on zones and groups, but a percentage on the part, where 0
    // reads "0.00 %". The loop curve runs up to 1.5, so its value of 1 is 100 percent and not the
    // end of the range.
    const Case cases[] = {
        {&lookup<Zone::ZoneOutputInfo>, 4, -1.f, "L"},
        {&lookup<Zone::ZoneOutputInfo>, 4, 0.f, "C"},
        {&lookup<Group::GroupOutputInfo>, 4, 1.f, "R"},
        {&lookup<Zone::ZoneMappingData>, 40, 0.f, "C"},
        {&lookup<Part::PartConfiguration>, 36, 0.f, "0.00 %"}, // no pan labels on the part
        {&lookup<Zone::SingleVariant>, 136, 1.f, "100.00 %"},
        {&lookup<Zone::ZoneMappingData>, 2, 60.f, "C4"},
        {&lookup<ModulatorStorage>, 156, 0.f, "RATE: CYCLE"},
        {&lookup<ModulatorStorage>, 156, 1.f, "RATE: STEP"},
        {&lookup<ModulatorStorage>, 0, 7.f, "S&H"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.position) + " " + c.text);
        // Formatting may yield no text. The substitute then appears in the failure message, where
        // unwrapping an empty result would throw.
        EXPECT_EQ(c.lookup(c.position).formatValueForDisplay(c.value).value_or("<none>"), c.text);
    }
    // Rate multipliers: -3 is an eighth, shown in the "1/" form; 5 is 32 times.
    EXPECT_EQ(lookup<AdsrStorage>(44).formatValueForDisplay(-3.f).value_or("").rfind("1/8", 0), 0u);
    // Multipliers are powers of two: 2 to the -3 is 1/8 and 2 to the 5 is 32. Calling rfind with
    // position 0 tests only the beginning of the text, so decimals or a unit after the number are
    // left open. A missing text becomes an empty string, which does not begin with the number and
    // so fails.
    EXPECT_EQ(lookup<ModulatorStorage>(220).formatValueForDisplay(5.f).value_or("").rfind("32", 0),
              0u);
}
} // namespace
