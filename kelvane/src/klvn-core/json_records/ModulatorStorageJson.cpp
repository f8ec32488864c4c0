/*
 * Converts modulation records to and from tao::json values under short text keys. The public
 * readers of modulator, envelope, random and phasor records go through readWhole, which hands a
 * copy to a private reader and stores it if nothing throws. Private readers call one another
 * directly, because the outermost copy already covers nested records. Writers leave out many
 * members that hold their default and readers put those defaults back, so both sides have to
 * change together. Envelope followers have their own reader and writer at the end, with defaults
 * that belong to the stored form.
 */
#include "json_records/ModulatorStorageJson.h"
#include <tao/json/value.hpp>

#include <algorithm>

#include "json_records/JsonRules.h"
#include "json_records/ModulationEnumNames.h"
#include "json_records/StreamContext.h"
#include "protocol/PayloadConversion.h"

namespace klvn::json
{
using modulation::MiscSourceStorage;
using modulation::ModulatorStorage;
using modulation::modulators::AdsrStorage;
using modulation::modulators::CurveLFOStorage;
using modulation::modulators::EnvLFOStorage;
using modulation::modulators::PhasorStorage;
using modulation::modulators::RandomStorage;
using modulation::modulators::StepLFOStorage;

namespace
{
/// Reads into a copy and stores it only when the whole value was read, so a failing read
/// leaves the target untouched.
template <typename T, typename Read> void readWhole(T& target, Read&& read)
{
    // The copy starts from the target's present values rather than from a fresh T, because several
    // readers skip absent keys and rely on the old member still being there.
    T copy = target;
    read(copy);
    target = copy;
}

/// A float member: the value when present, else `dflt`.
template <typename E, typename FromJson>
void readEnumOr(const tao::json::value& o, std::string_view key, E& member, E dflt,
                FromJson fromJson)
{
    // Both branches assign the member or throw, so no earlier value survives a successful call. E
    // is deduced from the member and the default together, so both must have the same enumeration
    // type.
    if (const auto* found = findMember(o, key))
        fromJson(*found, member);
    else
        member = dflt;
}

void negateAttackShapeOfOldStreams(float& aShape)
{
    // Outside a versioned read the value stays as it is. In a stream at version 0x20260723 a
    // stored 0.5 becomes -0.5; in a later stream it stays 0.5, which matches the writers, as they
    // store the sign they hold.
    if (isVersionedReadAtMost(lastStreamWithNegatedAttackShape))
        aShape = -aShape;
}

// ---- readers that write straight into the record they are given ----

void readAdsr(const tao::json::value& v, AdsrStorage& s)
{
    (void)v.get_object();
    // A fresh record supplies the float defaults here and in adsrStorageToJson. Changing a default
    // in AdsrStorage therefore also changes how stored envelopes read, since an omitted key
    // carries no value of its own.
    const AdsrStorage d{};
    readFloatOr(v, "dl", s.delay, d.delay);
    readFloatOr(v, "a", s.attack, d.attack);
    readFloatOr(v, "h", s.hold, d.hold);
    readFloatOr(v, "d", s.decay, d.decay);
    readFloatOr(v, "s", s.sustain, d.sustain);
    readFloatOr(v, "r", s.release, d.release);
    readFloatOr(v, "aShape", s.aShape, d.aShape);
    // Has to follow the read of "aShape" directly and run once. That read sets the member even
    // when the key is absent, so the flip never hits a value left over from the target.
    negateAttackShapeOfOldStreams(s.aShape);
    readFloatOr(v, "dShape", s.dShape, d.dShape);
    readFloatOr(v, "rShape", s.rShape, d.rShape);
    readBoolOr(v, "groupGate", s.groupGate, false);
    readBoolOr(v, "tsync", s.tsync, false);
    readFloatOr(v, "rateMul", s.rateMul, d.rateMul);
    readEnumOr(v, "gateMode", s.gateMode, AdsrStorage::GateMode::Gated, &gateModeFromJson);
}

void readStepData(const tao::json::value& v, std::array<float, StepLFOStorage::stepCount>& data)
{
    const auto& a = v.get_array();
    // An array of 10 numbers replaces steps 0 to 9 and leaves the others alone. Elements beyond
    // the step count are not looked at, so a wrong type there raises no error.
    const auto n = std::min(a.size(), data.size());
    for (std::size_t i = 0; i < n; ++i)
        data[i] = numberFromJson<float>(a[i]);
}

// Keeps members whose keys are absent, which suits the writer: modulatorStorageToJson puts all
// four step keys into its output, so absence never stands for a default there.
void readStep(const tao::json::value& v, StepLFOStorage& s)
{
    (void)v.get_object();
    if (const auto* data = findMember(v, "data"))
        readStepData(*data, s.data);
    readIfPresent(v, "repeat", s.repeat);
    readIfPresent(v, "smooth", s.smooth);
    readBoolIfPresent(v, "rateIsForSingleStep", s.rateIsForSingleStep);
}

// Resets absent members instead of keeping them, because the writer drops values equal to 0 or
// false. If the target held a deform of 0.3 and the source had 0, no "deform" key would arrive,
// and keeping the member would wrongly leave 0.3.
void readCurve(const tao::json::value& v, CurveLFOStorage& s)
{
    (void)v.get_object();
    readFloatOr(v, "deform", s.deform, 0.f);
    readFloatOr(v, "angle", s.angle, 0.f);
    readFloatOr(v, "delay", s.delay, 0.f);
    readFloatOr(v, "attack", s.attack, 0.f);
    readFloatOr(v, "release", s.release, 0.f);
    readBoolOr(v, "unipolar", s.unipolar, false);
    readBoolOr(v, "useenv", s.useenv, false);
}

void readEnv(const tao::json::value& v, EnvLFOStorage& s)
{
    (void)v.get_object();
    readFloatOr(v, "delay", s.delay, 0.f);
    readFloatOr(v, "attack", s.attack, 0.f);
    readFloatOr(v, "hold", s.hold, 0.f);
    readFloatOr(v, "decay", s.decay, 0.f);
    // Sustain is the one float here that falls back to 1; the writer compares it with the same 1,
    // so the two constants must stay equal.
    readFloatOr(v, "sustain", s.sustain, 1.f);
    readFloatOr(v, "release", s.release, 0.f);
    readFloatOr(v, "aShape", s.aShape, 0.f);
    negateAttackShapeOfOldStreams(s.aShape);
    readFloatOr(v, "dShape", s.dShape, 0.f);
    readFloatOr(v, "rShape", s.rShape, 0.f);
    readFloatOr(v, "rateMul", s.rateMul, 0.f);
    readBoolOr(v, "loop", s.loop, false);
}

// An absent sub-record and an empty one differ. Without "curveLfoStorage" the curve settings stay
// as they were, while an empty object there runs readCurve and resets them all. The same holds for
// "envLfoStorage", and the attack shape is flipped only when that object is present, so a kept
// shape is not negated.
void readModulator(const tao::json::value& v, ModulatorStorage& s)
{
    (void)v.get_object();
    if (const auto* f = findMember(v, "modulatorShape"))
        modulatorShapeFromJson(*f, s.modulatorShape);
    if (const auto* f = findMember(v, "triggerMode"))
        triggerModeFromJson(*f, s.triggerMode);
    readIfPresent(v, "rate", s.rate);
    readIfPresent(v, "start_phase", s.start_phase);
    readBoolIfPresent(v, "temposync", s.temposync);
    if (const auto* f = findMember(v, "curveLfoStorage"))
        readCurve(*f, s.curveLfoStorage);
    if (const auto* f = findMember(v, "stepLfoStorage"))
        readStep(*f, s.stepLfoStorage);
    if (const auto* f = findMember(v, "envLfoStorage"))
        readEnv(*f, s.envLfoStorage);
    // Set to true when absent, unlike the keys above, because the writer stores this flag only
    // when it is false.
    readBoolOr(v, "cn", s.modulatorShapeConsistent, true);
}

void readRandom(const tao::json::value& v, RandomStorage& s)
{
    (void)v.get_object();
    readEnumOr(v, "st", s.style, RandomStorage::Style::u01, &randomStyleFromJson);
}

void readPhasor(const tao::json::value& v, PhasorStorage& s)
{
    (void)v.get_object();
    readEnumOr(v, "di", s.division, PhasorStorage::Division::n, &phasorDivisionFromJson);
    readEnumOr(v, "sy", s.syncMode, PhasorStorage::SyncMode::vp, &phasorSyncModeFromJson);
    readEnumOr(v, "a", s.direction, PhasorStorage::Direction::a, &phasorDirectionFromJson);
    // The phasor's rate divides by the numerator: a ratio outside the editable 1..64 (zero or
    // negative above all) reads as the member's default.
    constexpr int32_t highestRatioTerm{64};
    // The order of the conditions matters: an absent key ends the test at once and sets the
    // default, and the range is checked only on a value just read. A stored 0 or 65 becomes 1,
    // while 64 is kept.
    if (!readIfPresent(v, "nu", s.numerator) || s.numerator < 1 || s.numerator > highestRatioTerm)
        s.numerator = 1;
    // The same test with a default of 4. Each term is replaced on its own, so a stored 3 over 0
    // reads as 3 over 4.
    if (!readIfPresent(v, "de", s.denominator) || s.denominator < 1 ||
        s.denominator > highestRatioTerm)
        s.denominator = 4;
    readFiniteFloatOr(v, "ph", s.phase, 0.f);
}

/// Fills records from the first elements of an array, at most as many as there are records.
template <typename T, std::size_t N, typename Read>
void readLeadingElements(const tao::json::value& v, std::array<T, N>& records, Read read)
{
    // Records are matched by position, and each element is read into the record already there. An
    // element that is an empty object still resets its record through the element reader's
    // defaults, whereas a missing element leaves its record unchanged.
    const auto& a = v.get_array();
    const auto n = std::min(a.size(), N);
    for (std::size_t i = 0; i < n; ++i)
        read(a[i], records[i]);
}

void readMisc(const tao::json::value& v, MiscSourceStorage& s)
{
    (void)v.get_object();
    // Both lists are filled in the same copy, so an error in a phasor also discards the random
    // sources read before it.
    if (const auto* rs = findMember(v, "rs"))
        readLeadingElements(*rs, s.randoms, &readRandom);
    if (const auto* ps = findMember(v, "ps"))
        readLeadingElements(*ps, s.phasors, &readPhasor);
}
} // namespace

// ---- public readers ----

void adsrStorageFromJson(const tao::json::value& v, AdsrStorage& s)
{
    readWhole(s, [&](AdsrStorage& c) { readAdsr(v, c); });
}

void modulatorStorageFromJson(const tao::json::value& v, ModulatorStorage& s)
{
    readWhole(s, [&](ModulatorStorage& c) { readModulator(v, c); });
}

void stepLfoStorageFromJson(const tao::json::value& v, StepLFOStorage& s)
{
    readWhole(s, [&](StepLFOStorage& c) { readStep(v, c); });
}

void stepDataFromJson(const tao::json::value& v, std::array<float, StepLFOStorage::stepCount>& data)
{
    // The array is copied as a whole too, so a non-numeric fifth element does not leave the first
    // four steps changed.
    readWhole(data, [&](std::array<float, StepLFOStorage::stepCount>& c) { readStepData(v, c); });
}

void curveLfoStorageFromJson(const tao::json::value& v, CurveLFOStorage& s)
{
    readWhole(s, [&](CurveLFOStorage& c) { readCurve(v, c); });
}

void envLfoStorageFromJson(const tao::json::value& v, EnvLFOStorage& s)
{
    readWhole(s, [&](EnvLFOStorage& c) { readEnv(v, c); });
}

void miscSourceStorageFromJson(const tao::json::value& v, MiscSourceStorage& s)
{
    readWhole(s, [&](MiscSourceStorage& c) { readMisc(v, c); });
}

void randomStorageFromJson(const tao::json::value& v, RandomStorage& s)
{
    readWhole(s, [&](RandomStorage& c) { readRandom(v, c); });
}

void phasorStorageFromJson(const tao::json::value& v, PhasorStorage& s)
{
    readWhole(s, [&](PhasorStorage& c) { readPhasor(v, c); });
}

// ---- enumeration objects: an absent or unknown name reads as 0 ----

void gateModeFromJson(const tao::json::value& v, AdsrStorage::GateMode& e)
{
    // The name is extracted and looked up before the assignment, so an error raised on the way
    // leaves e alone. The qualified type name is passed along for old streams that nest the name
    // under it. The other enumeration readers work the same way.
    e = adsrGateModeFromName(enumNameFromJson(v, gateModeQualifiedName));
}

void modulatorShapeFromJson(const tao::json::value& v, ModulatorStorage::ModulatorShape& e)
{
    e = modulatorShapeFromName(enumNameFromJson(v, modulatorShapeQualifiedName));
}

void triggerModeFromJson(const tao::json::value& v, ModulatorStorage::TriggerMode& e)
{
    e = modulatorTriggerModeFromName(enumNameFromJson(v, triggerModeQualifiedName));
}

void randomStyleFromJson(const tao::json::value& v, RandomStorage::Style& e)
{
    e = randomStyleFromName(enumNameFromJson(v, randomStyleQualifiedName));
}

void phasorDivisionFromJson(const tao::json::value& v, PhasorStorage::Division& e)
{
    e = phasorDivisionFromName(enumNameFromJson(v, phasorDivisionQualifiedName));
}

void phasorSyncModeFromJson(const tao::json::value& v, PhasorStorage::SyncMode& e)
{
    e = phasorSyncModeFromName(enumNameFromJson(v, phasorSyncModeQualifiedName));
}

void phasorDirectionFromJson(const tao::json::value& v, PhasorStorage::Direction& e)
{
    e = phasorDirectionFromName(enumNameFromJson(v, phasorDirectionQualifiedName));
}

// ---- writers ----

void adsrStorageToJson(tao::json::value& out, const AdsrStorage& s)
{
    const AdsrStorage d{};
    // Starting from an empty object drops whatever out held. Without this, try_emplace would keep
    // an old member under the same key, and omitted defaults could leave stale keys behind.
    out = tao::json::empty_object;
    addUnlessDefault(out, "dl", d.delay, s.delay);
    addUnlessDefault(out, "a", d.attack, s.attack);
    addUnlessDefault(out, "d", d.decay, s.decay);
    addUnlessDefault(out, "h", d.hold, s.hold);
    addUnlessDefault(out, "s", d.sustain, s.sustain);
    addUnlessDefault(out, "r", d.release, s.release);
    addUnlessDefault(out, "aShape", d.aShape, s.aShape);
    addUnlessDefault(out, "dShape", d.dShape, s.dShape);
    addUnlessDefault(out, "rShape", d.rShape, s.rShape);
    addUnlessDefault(out, "groupGate", d.groupGate, s.groupGate);
    addUnlessDefault(out, "tsync", d.tsync, s.tsync);
    addUnlessDefault(out, "rateMul", d.rateMul, s.rateMul);
    if (s.gateMode != d.gateMode)
        out.try_emplace("gateMode", enumToJson(adsrGateModeToName(s.gateMode)));
}

void modulatorStorageToJson(tao::json::value& out, const ModulatorStorage& s)
{
    // Step data is written in full, defaults included, because readStep keeps the target's members
    // for absent keys and could not restore a value that was left out.
    tao::json::value step = tao::json::empty_object;
    {
        tao::json::value data = tao::json::empty_array;
        for (auto f : s.stepLfoStorage.data)
            data.push_back(floatToJson(f));
        step.try_emplace("data", std::move(data));
        step.try_emplace("repeat", static_cast<int64_t>(s.stepLfoStorage.repeat));
        step.try_emplace("smooth", floatToJson(s.stepLfoStorage.smooth));
        step.try_emplace("rateIsForSingleStep", s.stepLfoStorage.rateIsForSingleStep);
    }

    // Only non-default members go in, and the object may end up empty. It is still added to the
    // result below, since its presence is what makes the reader reset the curve settings.
    tao::json::value curve = tao::json::empty_object;
    {
        const auto& c = s.curveLfoStorage;
        addUnlessDefault(curve, "deform", 0.f, c.deform);
        addUnlessDefault(curve, "angle", 0.f, c.angle);
        addUnlessDefault(curve, "delay", 0.f, c.delay);
        addUnlessDefault(curve, "attack", 0.f, c.attack);
        addUnlessDefault(curve, "release", 0.f, c.release);
        addUnlessDefault(curve, "unipolar", false, c.unipolar);
        addUnlessDefault(curve, "useenv", false, c.useenv);
    }

    // The constants here must equal the fallbacks in readEnv: an omitted value comes back as the
    // reader's constant, not as the writer's.
    tao::json::value env = tao::json::empty_object;
    {
        const auto& e = s.envLfoStorage;
        addUnlessDefault(env, "delay", 0.f, e.delay);
        addUnlessDefault(env, "attack", 0.f, e.attack);
        addUnlessDefault(env, "hold", 0.f, e.hold);
        addUnlessDefault(env, "decay", 0.f, e.decay);
        addUnlessDefault(env, "sustain", 1.f, e.sustain);
        addUnlessDefault(env, "release", 0.f, e.release);
        addUnlessDefault(env, "aShape", 0.f, e.aShape);
        addUnlessDefault(env, "dShape", 0.f, e.dShape);
        addUnlessDefault(env, "rShape", 0.f, e.rShape);
        addUnlessDefault(env, "rateMul", 0.f, e.rateMul);
        addUnlessDefault(env, "loop", false, e.loop);
    }

    out = tao::json::empty_object;
    out.try_emplace("modulatorShape", enumToJson(modulatorShapeToName(s.modulatorShape)));
    out.try_emplace("triggerMode", enumToJson(modulatorTriggerModeToName(s.triggerMode)));
    out.try_emplace("rate", floatToJson(s.rate));
    out.try_emplace("start_phase", floatToJson(s.start_phase));
    out.try_emplace("temposync", s.temposync);
    out.try_emplace("curveLfoStorage", std::move(curve));
    out.try_emplace("stepLfoStorage", std::move(step));
    out.try_emplace("envLfoStorage", std::move(env));
    addUnlessDefault(out, "cn", true, s.modulatorShapeConsistent);
}

tao::json::value modulatorStorageArrayToJson(const std::array<ModulatorStorage, 4>& modulators)
{
    tao::json::value out = tao::json::empty_array;
    for (const auto& m : modulators)
    {
        // One object is pushed per modulator, whatever its settings, so the position in the array
        // is the slot number.
        tao::json::value v = tao::json::empty_object;
        modulatorStorageToJson(v, m);
        out.get_array().push_back(std::move(v));
    }
    return out;
}

void readModulatorStoragePayload(const tao::json::value& v, ModulatorStoragePayload& payload)
{
    const auto& a =
        arrayOfExactSize(v, 4, "std::tuple<bool, bool, int, klvn::modulation::ModulatorStorage>");
    // The storage starts from a fresh record rather than from the one in payload, so keys absent
    // from the fourth element give that record's defaults and not the values of an earlier
    // message.
    ModulatorStoragePayload read{booleanFromJson(a[0]), booleanFromJson(a[1]),
                                 numberFromJson<int32_t>(a[2]), ModulatorStorage{}};
    modulatorStorageFromJson(a[3], std::get<3>(read));
    payload = std::move(read);
}

void miscSourceStorageToJson(tao::json::value& out, const MiscSourceStorage& s)
{
    tao::json::value randoms = tao::json::empty_array;
    for (const auto& r : s.randoms)
    {
        // A source with default settings still contributes an empty object, because readers go by
        // position. If only the third style differs, the list is two empty objects, one with "st",
        // then another empty one.
        tao::json::value o = tao::json::empty_object;
        if (r.style != RandomStorage::Style::u01)
            o.try_emplace("st", enumToJson(randomStyleToName(r.style)));
        randoms.push_back(std::move(o));
    }

    // Omission is decided against a fresh PhasorStorage, while readPhasor uses its own constants,
    // such as 1 and 4 for the ratio. The two sets must agree for a phasor to survive a round trip.
    const PhasorStorage d{};
    tao::json::value phasors = tao::json::empty_array;
    for (const auto& p : s.phasors)
    {
        tao::json::value o = tao::json::empty_object;
        if (p.division != d.division)
            o.try_emplace("di", enumToJson(phasorDivisionToName(p.division)));
        if (p.syncMode != d.syncMode)
            o.try_emplace("sy", enumToJson(phasorSyncModeToName(p.syncMode)));
        if (p.direction != d.direction)
            o.try_emplace("a", enumToJson(phasorDirectionToName(p.direction)));
        addUnlessDefault(o, "nu", d.numerator, p.numerator);
        addUnlessDefault(o, "de", d.denominator, p.denominator);
        addUnlessDefault(o, "ph", d.phase, p.phase);
        phasors.push_back(std::move(o));
    }

    out = tao::json::empty_object;
    out.try_emplace("rs", std::move(randoms));
    out.try_emplace("ps", std::move(phasors));
}
} // namespace klvn::json

namespace klvn::json
{
namespace
{
using Follower = modulation::modulators::EnvFollowerStorage;

// The stored form's defaults, which differ from a fresh record's attack of 0.
constexpr float followerAttackDefault{0.01f};
constexpr float followerReleaseDefault{0.2f};

void readFollower(const tao::json::value& v, Follower& f)
{
    (void)v.get_object();
    Follower r = f;
    // Each absent key sets a default rather than keeping the member, since the writer omits
    // exactly these values. A changed constant must be changed on both sides.
    readEnumOr(v, "pp", r.source, Follower::Source::prep, &followerSourceFromJson);
    readBoolOr(v, "sl", r.stereoLink, false);
    readFiniteFloatOr(v, "a", r.attack, followerAttackDefault);
    readFiniteFloatOr(v, "r", r.release, followerReleaseDefault);
    readFiniteFloatOr(v, "g", r.gain, 0.f);
    f = r;
}
} // namespace

void followerSourceFromJson(const tao::json::value& v, Follower::Source& e)
{
    e = followerSourceFromName(enumNameFromJson(v, followerSourceQualifiedName));
}

void audioSourceStorageFromJson(const tao::json::value& v, modulation::AudioSourceStorage& s)
{
    (void)v.get_object();
    const auto* ffs = findMember(v, "ffs");
    if (!ffs)
        return;
    // Read into a copy so that a document that fails part-way changes nothing.
    auto r = s;
    const auto& items = ffs->get_array();
    // Stops at the shorter of the two lists: with one element, the second follower keeps its
    // settings.
    for (std::size_t i = 0; i < items.size() && i < r.followers.size(); ++i)
        readFollower(items[i], r.followers[i]);
    s = r;
}

void audioSourceStorageToJson(tao::json::value& out, const modulation::AudioSourceStorage& s)
{
    tao::json::value followers = tao::json::empty_array;
    for (const auto& f : s.followers)
    {
        tao::json::value o = tao::json::empty_object;
        if (f.source != Follower::Source::prep)
            o.try_emplace("pp", enumToJson(followerSourceToName(f.source)));
        addUnlessDefault(o, "sl", false, f.stereoLink);
        // Compared with the stored form's 0.01, not with a fresh record. An attack of 0 is written
        // as 0, while 0.01 is left out and readFollower restores it.
        addUnlessDefault(o, "a", followerAttackDefault, f.attack);
        addUnlessDefault(o, "r", followerReleaseDefault, f.release);
        addUnlessDefault(o, "g", 0.f, f.gain);
        followers.get_array().push_back(std::move(o));
    }
    out = tao::json::value{{"ffs", std::move(followers)}};
}
} // namespace klvn::json
