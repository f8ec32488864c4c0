// Readers of the envelope, modulator and miscellaneous-source storages: defaults for absent keys,
// older stream versions, wrong types refused without touching the record, and writer round trips.
#include <gtest/gtest.h>

#include "../support/error_text.h"
#include "../support/json_text.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>
#include <tao/json/contrib/traits.hpp>

#include "json_records/ModulatorStorageJson.h"
#include "json_records/StreamContext.h"

using klvn::test::errorOf;
namespace
{
using namespace klvn::json;
using klvn::modulation::MiscSourceStorage;
using klvn::modulation::ModulatorStorage;
using klvn::modulation::modulators::AdsrStorage;
using klvn::modulation::modulators::PhasorStorage;
using klvn::modulation::modulators::RandomStorage;
using klvn::test::parseJson;
using tao::json::value;
using Shape = ModulatorStorage::ModulatorShape;
using Trigger = ModulatorStorage::TriggerMode;

/// Reads `text` with the stream context a document of `version` would set (none when empty).
template <typename R>
R readAs(const std::string& text, R start, void (*read)(const value&, R&),
         std::optional<uint64_t> version = std::nullopt)
{
    // Optional because a scope would set a version by existing at all. It is declared before the
    // read and lasts until the function returns, so the version holds for the whole read.
    std::optional<ScopedVersionedRead> scope;
    if (version)
        scope.emplace(*version);
    // The record was passed by value, so the caller's stays untouched and the changed copy is
    // returned.
    read(parseJson(text), start);
    return start;
}

// The numbers are all different, so two members swapped between reader and writer would break the
// comparison. Some are negative, which shows that the sign is kept too.
AdsrStorage unusualEnvelope()
{
    AdsrStorage s;
    s.delay = 0.1f;
    s.attack = 0.2f;
    s.hold = 0.3f;
    s.decay = 0.4f;
    s.sustain = 0.5f;
    s.release = 0.6f;
    s.aShape = 0.7f;
    s.dShape = -0.2f;
    s.rShape = 0.9f;
    s.gateMode = AdsrStorage::GateMode::OneShot;
    s.groupGate = true;
    s.tsync = true;
    s.rateMul = -2.f;
    return s;
}

// The counterpart of unusualEnvelope for modulators, with its three sub-records filled in as well.
ModulatorStorage unusualModulator()
{
    ModulatorStorage s;
    s.modulatorShape = Shape::lenv;
    s.triggerMode = Trigger::Release;
    s.rate = 2.5f;
    s.start_phase = 0.25f;
    s.temposync = true;
    // Runs from -0.5 at step 0 to 0.43 at step 31, so each step has its own value and a shifted
    // array would be noticed.
    for (int i = 0; i < 32; ++i)
        s.stepLfoStorage.data[i] = 0.03f * i - 0.5f;
    s.stepLfoStorage.repeat = 7;
    s.stepLfoStorage.smooth = 1.25f;
    s.stepLfoStorage.rateIsForSingleStep = true;
    // Filled by position, so the order of the members matters: the second value is the angle.
    s.curveLfoStorage = {0.1f, -0.2f, 0.3f, 0.4f, 0.5f, true, true};
    s.envLfoStorage = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, -0.7f, 0.8f, -0.9f, 3.f, true};
    // False is the opposite of what an absent "cn" reads as, so the tests can tell a reset flag
    // from a kept one.
    s.modulatorShapeConsistent = false;
    return s;
}

// ---- envelopes ----

TEST(AdsrStorageJson, AbsentKeysTakeTheRecordDefaults)
{
    // The record starts with unusual values and ends equal to a fresh one: absent envelope keys
    // reset their members instead of keeping them.
    EXPECT_EQ(readAs("{}", unusualEnvelope(), &adsrStorageFromJson), AdsrStorage{});
    // The integer 1 is accepted for a float member, and the unknown key "extra" is ignored. The
    // attack was 0.2 before the read and drops to 0 for lack of its key.
    const auto s = readAs(R"({"s": 1, "r": 0.25, "gateMode": {"e": "q"}, "extra": [1]})",
                          unusualEnvelope(), &adsrStorageFromJson);
    EXPECT_FLOAT_EQ(s.sustain, 1.f);
    EXPECT_FLOAT_EQ(s.release, 0.25f);
    EXPECT_EQ(s.gateMode, AdsrStorage::GateMode::SampleGated);
    EXPECT_FLOAT_EQ(s.attack, 0.f);
}

TEST(AdsrStorageJson, AttackShapeOfOldStreamsIsNegated)
{
    struct Case
    {
        // Empty means a read outside any version scope, which behaves like a current stream.
        std::optional<uint64_t> version;
        float expected;
    };
    // The change lies between 0x20260723 and 0x20260724: 0.3 reads as -0.3 up to the first and as
    // 0.3 from the second on. Both sides of the limit are listed, so moving it by one version
    // would fail here.
    for (const auto c : {Case{std::nullopt, 0.3f}, Case{0x20260723, -0.3f}, Case{0x20200101, -0.3f},
                         Case{0x20260724, 0.3f}, Case{currentStreamVersion, 0.3f}})
    {
        const auto s = readAs(R"({"aShape": 0.3})", AdsrStorage{}, &adsrStorageFromJson, c.version);
        EXPECT_FLOAT_EQ(s.aShape, c.expected) << std::hex << c.version.value_or(0);
    }
}

TEST(AdsrStorageJson, GateModeNames)
{
    struct Case
    {
        const char* json;
        std::optional<uint64_t> version;
        AdsrStorage::GateMode expected;
    };
    using G = AdsrStorage::GateMode;
    // "e" and "s" both mean NoSustain. An unknown name and an object without a name give Gated. In
    // a 0x20240803 stream the name stands under the qualified type, so "e" is not looked at there
    // and its "q" also ends as Gated.
    const Case cases[] = {
        {R"({"gateMode": {"e": "o"}})", std::nullopt, G::OneShot},
        {R"({"gateMode": {"e": "e"}})", std::nullopt, G::NoSustain},
        {R"({"gateMode": {"e": "s"}})", std::nullopt, G::NoSustain},
        {R"({"gateMode": {"e": "zz"}})", std::nullopt, G::Gated},
        {R"({"gateMode": {}})", std::nullopt, G::Gated},
        {R"({"gateMode": {"modulation::modulators::AdsrStorage::GateMode": "q"}})", 0x20240803,
         G::SampleGated},
        {R"({"gateMode": {"e": "q"}})", 0x20240803, G::Gated},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readAs(c.json, AdsrStorage{}, &adsrStorageFromJson, c.version).gateMode,
                  c.expected)
            << c.json;
}

TEST(AdsrStorageJson, WrongTypesFailAndLeaveTheRecord)
{
    struct Case
    {
        const char* json;
        const char* error;
    };
    // Flags and objects fail with bad_variant_access, while numbers and strings go through a
    // conversion whose message names the kind found. A parsed 1 is called "unsigned" because
    // tao::json gives non-negative integers that type. The "dl" before the bad "groupGate" is
    // valid, so the comparison below also shows that no earlier key was stored.
    const Case cases[] = {
        {R"([])", "bad_variant_access"},
        {R"({"tsync": 1})", "bad_variant_access"},
        {R"({"dl": 0.5, "groupGate": "yes"})", "bad_variant_access"},
        {R"({"a": "fast"})", "invalid json type 'string' for conversion to number"},
        {R"({"rateMul": null})", "invalid json type 'null' for conversion to number"},
        {R"({"gateMode": "g"})", "bad_variant_access"},
        {R"({"gateMode": {"e": 1}})", "invalid json type 'unsigned' for conversion to std::string"},
    };
    for (const auto& c : cases)
    {
        auto s = unusualEnvelope();
        EXPECT_EQ(errorOf([&] { adsrStorageFromJson(parseJson(c.json), s); }), c.error) << c.json;
        EXPECT_EQ(s, unusualEnvelope()) << c.json;
    }
}

TEST(AdsrStorageJson, WriterLeavesDefaultsOutAndReadsBack)
{
    value v;
    adsrStorageToJson(v, AdsrStorage{});
    EXPECT_EQ(tao::json::to_string(v), "{}");

    // One member away from its default gives exactly one key.
    AdsrStorage shortRelease;
    shortRelease.release = 0.25f;
    adsrStorageToJson(v, shortRelease);
    EXPECT_EQ(tao::json::to_string(v), R"({"r":0.25})");

    const auto s = unusualEnvelope();
    adsrStorageToJson(v, s);
    // The same one-letter name that the reader accepts for OneShot.
    EXPECT_EQ(v.at("gateMode"), (value{{"e", "o"}}));
    AdsrStorage back;
    adsrStorageFromJson(v, back);
    EXPECT_EQ(back, s);
    // The message payload conversion reads through the same rules from a default record.
    EXPECT_EQ(value(s).as<AdsrStorage>(), s);
}

// ---- modulators ----

TEST(ModulatorStorageJson, AbsentKeysKeepMembersExceptTheConsistencyFlag)
{
    // Unlike the envelope reader, this one keeps members whose keys are absent. The flag is the
    // exception: "cn" is written for false alone, so its absence has to mean true.
    auto expected = unusualModulator();
    expected.modulatorShapeConsistent = true;
    EXPECT_EQ(readAs("{}", unusualModulator(), &modulatorStorageFromJson), expected);

    // Sub-records present but empty: curve and envelope members reset (sustain to 1), the step
    // record keeps what it held.
    const auto s =
        readAs(R"({"curveLfoStorage": {"angle": 0.5}, "envLfoStorage": {}, "stepLfoStorage": {}})",
               unusualModulator(), &modulatorStorageFromJson);
    // Just the angle was given, so the other members, which all held something else before, are
    // back at zero or false.
    EXPECT_EQ(s.curveLfoStorage,
              (klvn::modulation::modulators::CurveLFOStorage{0, 0.5f, 0, 0, 0, false, false}));
    EXPECT_EQ(s.envLfoStorage, klvn::modulation::modulators::EnvLFOStorage{});
    EXPECT_EQ(s.stepLfoStorage, unusualModulator().stepLfoStorage);
    // The rate has no key in this text and keeps its value, even though three sub-records were
    // read.
    EXPECT_FLOAT_EQ(s.rate, 2.5f);
}

TEST(ModulatorStorageJson, EnumerationKeysAndAttackShapeByStreamVersion)
{
    struct Case
    {
        const char* json;
        std::optional<uint64_t> version;
        Shape shape;
    };
    // Each key works on its own side of the limit: the qualified name up to 0x20240803, "e" from
    // 0x20240804 and without a version. A key from the other side counts as no name and gives
    // step. A fresh record holds lsine, so step must come from the reader and cannot be a
    // leftover.
    const Case cases[] = {
        {R"({"modulatorShape": {"e": "lsine"}})", 0x20240803, Shape::step},
        {R"({"modulatorShape": {"modulation::ModulatorStorage::ModulatorShape": "lsine"}})",
         0x20240803, Shape::lsine},
        {R"({"modulatorShape": {"e": "lsine"}})", 0x20240804, Shape::lsine},
        {R"({"modulatorShape": {"modulation::ModulatorStorage::ModulatorShape": "lsine"}})",
         0x20240804, Shape::step},
        {R"({"modulatorShape": {"e": "mseg"}})", std::nullopt, Shape::mseg},
        {R"({"modulatorShape": {"e": "sine"}})", std::nullopt, Shape::step},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            readAs(c.json, ModulatorStorage{}, &modulatorStorageFromJson, c.version).modulatorShape,
            c.shape)
            << c.json;

    // An unknown name does not keep the Release held before; it becomes KeyTrigger.
    EXPECT_EQ(
        readAs(R"({"triggerMode": {"e": "ERROR"}})", unusualModulator(), &modulatorStorageFromJson)
            .triggerMode,
        Trigger::KeyTrigger);

    // The envelope inside a modulator follows the same sign rule and the same version limit as a
    // separate envelope, so the two readers have to change together.
    const auto envShape = [](std::optional<uint64_t> version)
    {
        return readAs(R"({"envLfoStorage": {"aShape": 0.25}})", ModulatorStorage{},
                      &modulatorStorageFromJson, version)
            .envLfoStorage.aShape;
    };
    EXPECT_FLOAT_EQ(envShape(0x20260723), -0.25f);
    EXPECT_FLOAT_EQ(envShape(0x20260724), 0.25f);
    EXPECT_FLOAT_EQ(envShape(std::nullopt), 0.25f);
}

TEST(ModulatorStorageJson, StepData)
{
    // Makes the text [0,1,...,39], eight numbers more than the 32 steps can take.
    std::string forty = "[";
    for (int i = 0; i < 40; ++i)
        forty.append(i ? "," : "").append(std::to_string(i));
    forty += "]";
    // The surplus must be ignored without writing past the array: step 31 holds 31, and 32 to 39
    // go nowhere. The fractional repeat count is cut, not rounded, so 16.9 gives 16.
    const auto full = readAs(R"({"stepLfoStorage": {"data": )" + forty + R"(, "repeat": 16.9}})",
                             ModulatorStorage{}, &modulatorStorageFromJson);
    EXPECT_FLOAT_EQ(full.stepLfoStorage.data[31], 31.f);
    EXPECT_EQ(full.stepLfoStorage.repeat, 16);

    // A short array fills the steps it has and leaves the others.
    const auto partial = readAs(R"({"stepLfoStorage": {"data": [9, 8, 7]}})", unusualModulator(),
                                &modulatorStorageFromJson);
    EXPECT_FLOAT_EQ(partial.stepLfoStorage.data[2], 7.f);
    EXPECT_FLOAT_EQ(partial.stepLfoStorage.data[3], unusualModulator().stepLfoStorage.data[3]);
}

TEST(ModulatorStorageJson, WrongTypesFailAndLeaveTheRecord)
{
    struct Case
    {
        const char* json;
        const char* error;
    };
    // Several texts put valid content before the bad part, such as the rate of 1 or the first two
    // steps, to show that a partial read is not kept. 1e300 is a valid double but too large for a
    // float, and it is refused instead of turning into infinity.
    const Case cases[] = {
        {R"("modulator")", "bad_variant_access"},
        {R"({"rate": 1, "temposync": 0})", "bad_variant_access"},
        {R"({"modulatorShape": "lsine"})", "bad_variant_access"},
        {R"({"stepLfoStorage": {"data": [1, 2, "x"]}})",
         "invalid json type 'string' for conversion to number"},
        {R"({"stepLfoStorage": {"data": {}}})", "bad_variant_access"},
        {R"({"curveLfoStorage": []})", "bad_variant_access"},
        {R"({"envLfoStorage": {"loop": 1}})", "bad_variant_access"},
        {R"({"cn": "no"})", "bad_variant_access"},
        {R"({"start_phase": 1e300})", "double value 1e+300 out of range for conversion to number"},
    };
    for (const auto& c : cases)
    {
        auto s = unusualModulator();
        EXPECT_EQ(errorOf([&] { modulatorStorageFromJson(parseJson(c.json), s); }), c.error)
            << c.json;
        EXPECT_EQ(s, unusualModulator()) << c.json;
    }
}

TEST(ModulatorStorageJson, WriterFormAndRoundTrip)
{
    value v;
    modulatorStorageToJson(v, ModulatorStorage{});
    // Shape and trigger are written even at their defaults, whereas the curve and envelope
    // sub-records shrink to empty objects.
    EXPECT_EQ(v.at("modulatorShape"), (value{{"e", "lsine"}}));
    EXPECT_EQ(v.at("triggerMode"), (value{{"e", "kt"}}));
    EXPECT_EQ(v.at("curveLfoStorage"), tao::json::empty_object);
    EXPECT_EQ(v.at("envLfoStorage"), tao::json::empty_object);
    // The steps are written in full. The reader keeps steps that are missing from the text, so a
    // shortened array would not restore the record.
    EXPECT_EQ(v.at("stepLfoStorage").at("data").get_array().size(), 32u);
    EXPECT_EQ(v.at("stepLfoStorage").at("repeat"), value(16));
    // The flag is left out while it is true, and its key appears below once it is false.
    EXPECT_FALSE(v.find("cn"));
    EXPECT_EQ(v.get_object().size(), 8u);

    const auto s = unusualModulator();
    modulatorStorageToJson(v, s);
    EXPECT_EQ(v.at("cn"), value(false));
    ModulatorStorage back;
    modulatorStorageFromJson(v, back);
    EXPECT_EQ(back, s);
    EXPECT_EQ(value(s).as<ModulatorStorage>(), s);
}

TEST(ModulatorStorageJson, ArrayAndEditorPayload)
{
    // The other slots stay at their defaults, so finding the unusual record at index 2 shows that
    // array position equals slot number.
    std::array<ModulatorStorage, 4> slots{};
    slots[2] = unusualModulator();
    const auto a = modulatorStorageArrayToJson(slots);
    ASSERT_EQ(a.get_array().size(), 4u);
    ModulatorStorage slot2;
    modulatorStorageFromJson(a.get_array()[2], slot2);
    EXPECT_EQ(slot2, slots[2]);

    // Message 14: [for zone, present, slot, storage], the storage read into a fresh record.
    const auto payload = value(std::make_tuple(true, false, 2, unusualModulator()));
    // Both flags and the slot start out different from the payload, so a value that was not read
    // would show.
    ModulatorStoragePayload read{false, true, 0, ModulatorStorage{}};
    // These are references into the tuple, so the checks below see what each read stored.
    auto& [forZone, present, index, storage] = read;
    // If the storage were read on top of the old one, this 9 would survive the empty object,
    // because the modulator reader keeps members without keys.
    storage.rate = 9.f;
    auto sparse = payload;
    sparse.get_array()[3] = tao::json::empty_object;
    // A fractional slot is cut to a whole number, so 3.9 gives 3.
    sparse.get_array()[2] = 3.9;
    readModulatorStoragePayload(sparse, read);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(storage, ModulatorStorage{}) << "absent keys keep a fresh record's members";
    readModulatorStoragePayload(payload, read);
    EXPECT_TRUE(forZone);
    EXPECT_FALSE(present);
    EXPECT_EQ(storage, unusualModulator());

    auto three = payload;
    three.get_array().pop_back();
    // A payload of the wrong length is refused with a message that gives the tuple type and both
    // sizes.
    EXPECT_EQ(errorOf([&] { readModulatorStoragePayload(three, read); }),
              "array size mismatch for type std::tuple<bool, bool, int, "
              "klvn::modulation::ModulatorStorage> -- expected 4 received 3");
    auto wrongFlag = payload;
    wrongFlag.get_array()[1] = 1;
    EXPECT_THROW(readModulatorStoragePayload(wrongFlag, read), std::bad_variant_access);
    EXPECT_EQ(storage, unusualModulator()) << "a failed read changes nothing";
}

// ---- phasors and random sources ----

MiscSourceStorage unusualMisc()
{
    MiscSourceStorage s;
    for (int i = 0; i < 4; ++i)
    {
        // Counts from 1 to 4, so the four sources get different styles.
        s.randoms[i].style = static_cast<RandomStorage::Style>(i + 1);
        auto& p = s.phasors[i];
        p.syncMode = PhasorStorage::SyncMode::sp;
        // Gives the four phasors the division values 0 to 3, one each.
        p.division = static_cast<PhasorStorage::Division>(i % 4);
        p.direction = PhasorStorage::Direction::d;
        p.phase = 0.25f * i;
        // The ratios run from 3/8 to 6/8. Both numbers are above zero, as the reader demands, so
        // they come back unchanged.
        p.numerator = 3 + i;
        p.denominator = 8;
    }
    return s;
}

TEST(MiscSourceStorageJson, ArraysFillLeadingRecordsOnly)
{
    // Six entries meet four random sources, so the fifth and sixth, with the style "ter", go
    // nowhere. The two phasor entries leave phasors 2 and 3 without one.
    const auto s = readAs(R"({"rs": [{"st": {"e": "bon"}}, {}, {}, {}, {"st": {"e": "ter"}}, {}],
                             "ps": [{}, {"sy": {"e": "sp"}, "nu": 5}]})",
                          unusualMisc(), &miscSourceStorageFromJson);
    EXPECT_EQ(s.randoms[0].style, RandomStorage::Style::bon);
    EXPECT_EQ(s.randoms[1].style, RandomStorage::Style::u01);
    EXPECT_EQ(s.randoms[3].style, RandomStorage::Style::u01);
    EXPECT_EQ(s.phasors[0], PhasorStorage{}); // {} resets every member
    EXPECT_EQ(s.phasors[1].syncMode, PhasorStorage::SyncMode::sp);
    EXPECT_EQ(s.phasors[1].numerator, 5);
    // An entry that is present starts from the defaults: "de" is missing, so the 8 held before
    // becomes 4.
    EXPECT_EQ(s.phasors[1].denominator, 4);
    // Phasors beyond the end of the array keep what they held, in contrast to one that is given an
    // empty object.
    EXPECT_EQ(s.phasors[2], unusualMisc().phasors[2]);
    EXPECT_EQ(s.phasors[3], unusualMisc().phasors[3]);

    EXPECT_EQ(readAs("{}", unusualMisc(), &miscSourceStorageFromJson), unusualMisc());
    EXPECT_EQ(readAs(R"({"ps": [{"sy": {"e": "ERR"}, "di": {"e": "ERR"}}]})", unusualMisc(),
                     &miscSourceStorageFromJson)
                  .phasors[0]
                  .syncMode,
              PhasorStorage::SyncMode::sp);
}

TEST(MiscSourceStorageJson, AFailureLateInTheValueLeavesEveryRecord)
{
    // In the first text the random source and two phasors are valid and the third phasor fails.
    // None of it may reach the record, so a reader must finish the whole value before storing
    // anything.
    for (const char* json : {R"({"rs": [{"st": {"e": "nm"}}], "ps": [{}, {}, {"nu": "x"}]})",
                             R"({"rs": {}})", R"({"ps": [{}, 5]})", R"({"rs": [{"st": "nm"}]})"})
    {
        auto s = unusualMisc();
        // The texts fail in different ways, so any error will do here; the comparison that follows
        // is what counts.
        EXPECT_NE(errorOf([&] { miscSourceStorageFromJson(parseJson(json), s); }), "") << json;
        EXPECT_EQ(s, unusualMisc()) << json;
    }
}

TEST(MiscSourceStorageJson, WriterFormAndRoundTrip)
{
    value v;
    miscSourceStorageToJson(v, MiscSourceStorage{});
    // Default records are written as empty objects instead of being skipped, because the reader
    // matches entries to records by position.
    EXPECT_EQ(tao::json::to_string(v), R"({"ps":[{},{},{},{}],"rs":[{},{},{},{}]})");

    const auto s = unusualMisc();
    miscSourceStorageToJson(v, s);
    MiscSourceStorage back;
    miscSourceStorageFromJson(v, back);
    EXPECT_EQ(back, s);
    EXPECT_EQ(value(s).as<MiscSourceStorage>(), s);
}
} // namespace

TEST(MiscSourceStorageJson, PhasorRatiosThatWouldDivideByZeroReadAsDefaults)
{
    // Zero, negative and too large numbers are covered. In each pair both numbers are out of
    // range, and the result is the default ratio of 1/4.
    for (const char* ratio :
         {R"({"nu": 0, "de": 0})", R"({"nu": -3, "de": -8})", R"({"nu": 65, "de": 1000000})"})
    {
        const auto s = readAs<MiscSourceStorage>(std::string(R"({"ps": [)") + ratio + "]}", {},
                                                 &miscSourceStorageFromJson);
        EXPECT_EQ(s.phasors[0].numerator, 1) << ratio;
        EXPECT_EQ(s.phasors[0].denominator, 4) << ratio;
    }
    // 64 is the highest numerator kept, since 65 above was replaced, and 1 is the lowest
    // denominator that passes.
    const auto kept = readAs<MiscSourceStorage>(R"({"ps": [{"nu": 64, "de": 1}]})", {},
                                                &miscSourceStorageFromJson);
    EXPECT_EQ(kept.phasors[0].numerator, 64);
    EXPECT_EQ(kept.phasors[0].denominator, 1);
}

TEST(AudioSourceStorageJson, FormDefaultsAndOlderKeys)
{
    using klvn::modulation::AudioSourceStorage;
    using Source = klvn::modulation::modulators::EnvFollowerStorage::Source;
    // Returns the text form, so that key order, omitted keys and number format are compared
    // together.
    const auto written = [](const AudioSourceStorage& s)
    {
        value v;
        audioSourceStorageToJson(v, s);
        return tao::json::to_string(v);
    };
    // A fresh follower's attack (0) differs from the stored form's default (0.01).
    EXPECT_EQ(written(AudioSourceStorage{}), R"({"ffs":[{"a":0.0},{"a":0.0}]})");

    AudioSourceStorage busy;
    // An attack of 0.01 equals the stored default, so this follower is written without "a", while
    // the untouched first one writes its 0.
    busy.followers[1] = {0.01f, 0.5f, -6.f, true, Source::pop};
    EXPECT_EQ(written(busy),
              R"({"ffs":[{"a":0.0},{"g":-6.0,"pp":{"e":"pop"},"r":0.5,"sl":true}]})");
    // The target starts with an attack of 0 and must end at 0.01, which works because the reader
    // fills an absent "a" with the stored default and not with the record's own.
    EXPECT_EQ(readAs<AudioSourceStorage>(written(busy), {}, &audioSourceStorageFromJson), busy);

    // The second follower starts with other values, so the empty object has to reset release,
    // source and stereo link.
    const auto fromEmpty =
        readAs<AudioSourceStorage>(R"({"ffs": [{}, {}]})", busy, &audioSourceStorageFromJson);
    for (const auto& f : fromEmpty.followers)
    {
        EXPECT_EQ(f.attack, 0.01f);
        EXPECT_EQ(f.release, 0.2f);
        EXPECT_EQ(f.source, Source::prep);
        EXPECT_FALSE(f.stereoLink);
    }
    // An absent or empty "ffs" keeps both followers; one element sets follower 1 only.
    EXPECT_EQ(readAs<AudioSourceStorage>("{}", busy, &audioSourceStorageFromJson), busy);
    EXPECT_EQ(readAs<AudioSourceStorage>(R"({"ffs": []})", busy, &audioSourceStorageFromJson),
              busy);
    const auto one =
        readAs<AudioSourceStorage>(R"({"ffs": [{"g": 2}]})", busy, &audioSourceStorageFromJson);
    EXPECT_EQ(one.followers[0].gain, 2.f);
    EXPECT_EQ(one.followers[1], busy.followers[1]);

    // The source's legacy key, unknown names, and values of the wrong kind.
    EXPECT_EQ(
        readAs<AudioSourceStorage>(
            R"({"ffs": [{"pp": {"modulation::modulators::EnvFollowerStorage::Source": "pop"}}]})",
            {}, &audioSourceStorageFromJson, 0x20240803)
            .followers[0]
            .source,
        Source::pop);
    // An unknown source name is accepted and reads as prep; a source that is not an object is
    // refused, as the next cases show.
    EXPECT_EQ(readAs<AudioSourceStorage>(R"({"ffs": [{"pp": {"e": "mid"}}]})", busy,
                                         &audioSourceStorageFromJson)
                  .followers[0]
                  .source,
              Source::prep);
    // The wrong kinds cover each level: the source, the follower list, a flag and a number.
    for (const char* bad : {R"({"ffs": [{"pp": 1}]})", R"({"ffs": {}})", R"({"ffs": [{"sl": 1}]})",
                            R"({"ffs": [{"a": "fast"}]})"})
    {
        auto s = busy;
        EXPECT_NE(errorOf([&] { audioSourceStorageFromJson(parseJson(bad), s); }), "") << bad;
        EXPECT_EQ(s, busy) << bad;
    }
}
