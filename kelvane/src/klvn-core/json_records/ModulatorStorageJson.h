/*
 * JSON forms of the modulation storages: envelopes (AdsrStorage), LFO-style modulators
 * (ModulatorStorage with its step, curve and envelope sub-records) and the phasor and random
 * sources (MiscSourceStorage).
 *
 * Readers take a JSON value of the data model and the record to fill. They look keys up by name,
 * ignore keys they do not know and accept every older stream version by the rules of the
 * calling thread's stream context (json/StreamContext.h):
 *  - inside a versioned read of a stream at or below 0x20260723 the attack shape of envelopes
 *    and envelope modulators is negated after it is read;
 *  - at or below 0x20240803 enumeration names sit under their qualified type names.
 * Absent keys keep the member or set a fixed default, as each reader says. Wrong JSON types
 * raise the errors of json/JsonRules.h; a reader that fails leaves the record exactly as it was
 * (it reads into a copy and stores it only when the whole value was read).
 *
 * Writers build the value afresh and leave out members that equal their defaults where the form
 * says so; they write the attack shape as held.
 *
 * Threads: serialization thread, the host's state thread and the editor's user-interface thread;
 * never the audio thread (they allocate).
 */
#pragma once

#include <array>
#include <cstdint>
#include <tuple>

#include <tao/json/forward.hpp>

#include "modulation/ModulatorStorage.h"

namespace klvn::json
{
/// Streams at or below this version stored envelope attack shapes with the opposite sign.
inline constexpr uint64_t lastStreamWithNegatedAttackShape{0x20260723};

// ---- envelope ----

/// Fills every member: absent floats take the record defaults (sustain 1, release 0.5, others 0),
/// absent flags false and an absent gate mode 0.
void adsrStorageFromJson(const tao::json::value& v, modulation::modulators::AdsrStorage& s);
/// Writes only the members that differ from the record defaults.
void adsrStorageToJson(tao::json::value& out, const modulation::modulators::AdsrStorage& s);

// ---- modulator ----

/// Absent keys keep their members, except "cn" (the shape-consistency flag), which becomes true.
void modulatorStorageFromJson(const tao::json::value& v, modulation::ModulatorStorage& s);
/// Absent keys keep their members.
void stepLfoStorageFromJson(const tao::json::value& v, modulation::modulators::StepLFOStorage& s);
/// Reads the first min(n, 32) numbers of the array into the first steps; later steps keep their
/// values when the array is shorter.
void stepDataFromJson(const tao::json::value& v,
                      std::array<float, modulation::modulators::StepLFOStorage::stepCount>& data);
/// Absent keys set their members to 0 or false.
void curveLfoStorageFromJson(const tao::json::value& v, modulation::modulators::CurveLFOStorage& s);
/// Absent keys set their members to 0 or false, sustain to 1.
void envLfoStorageFromJson(const tao::json::value& v, modulation::modulators::EnvLFOStorage& s);

void modulatorStorageToJson(tao::json::value& out, const modulation::ModulatorStorage& s);
/// The four modulators of a zone or group, slot 0 first.
tao::json::value
modulatorStorageArrayToJson(const std::array<modulation::ModulatorStorage, 4>& modulators);

/// Engine-to-client message 14: (for a zone, a lead zone or group exists, slot 0..3, storage).
using ModulatorStoragePayload = std::tuple<bool, bool, int32_t, modulation::ModulatorStorage>;
/// The editor's reader of message 14: exactly four elements (else std::runtime_error "array
/// size mismatch for type std::tuple<bool, bool, int, klvn::modulation::ModulatorStorage> --
/// expected 4 received <n>"), the storage read into a fresh record. A failed read leaves
/// `payload` as it was.
void readModulatorStoragePayload(const tao::json::value& v, ModulatorStoragePayload& payload);

// ---- phasor and random sources ----

/// "rs" fills the random sources and "ps" the phasors, each from at most its first four
/// elements; shorter arrays leave the remaining records, absent keys all four, unchanged.
void miscSourceStorageFromJson(const tao::json::value& v, modulation::MiscSourceStorage& s);
/// An absent "st" sets style 0.
void randomStorageFromJson(const tao::json::value& v, modulation::modulators::RandomStorage& s);
/// Absent keys set division 0, sync mode 1, direction 0, numerator 1, denominator 4, phase 0;
/// a numerator or denominator outside 1..64 and a non-finite phase read as those defaults.
void phasorStorageFromJson(const tao::json::value& v, modulation::modulators::PhasorStorage& s);

void miscSourceStorageToJson(tao::json::value& out, const modulation::MiscSourceStorage& s);

// ---- envelope followers ----

/// {"ffs": [follower 1, follower 2]}; each follower object holds only the members that differ
/// from the stored form's defaults: "pp" source "prep", "sl" false, "a" 0.01, "r" 0.2, "g" 0
/// (a fresh follower's attack of 0 is written).
void audioSourceStorageToJson(tao::json::value& out, const modulation::AudioSourceStorage& s);
/// An absent "ffs" keeps both followers; its first two elements fill followers 1 and 2, further
/// ones are ignored. In a follower object every absent key sets the stored form's default; a
/// non-finite time or gain reads as that default; an unknown source name reads as "prep".
void audioSourceStorageFromJson(const tao::json::value& v, modulation::AudioSourceStorage& s);
void followerSourceFromJson(const tao::json::value& v,
                            modulation::modulators::EnvFollowerStorage::Source& e);

// ---- enumeration objects ----

void gateModeFromJson(const tao::json::value& v, modulation::modulators::AdsrStorage::GateMode& e);
void modulatorShapeFromJson(const tao::json::value& v,
                            modulation::ModulatorStorage::ModulatorShape& e);
void triggerModeFromJson(const tao::json::value& v, modulation::ModulatorStorage::TriggerMode& e);
void randomStyleFromJson(const tao::json::value& v,
                         modulation::modulators::RandomStorage::Style& e);
void phasorDivisionFromJson(const tao::json::value& v,
                            modulation::modulators::PhasorStorage::Division& e);
void phasorSyncModeFromJson(const tao::json::value& v,
                            modulation::modulators::PhasorStorage::SyncMode& e);
void phasorDirectionFromJson(const tao::json::value& v,
                             modulation::modulators::PhasorStorage::Direction& e);
} // namespace klvn::json

// Message payloads convert these records through the value model: a payload reader starts from
// the record's defaults and reads the object with the rules above.
namespace tao::json
{
template <> struct traits<klvn::modulation::modulators::AdsrStorage>
{
    static klvn::modulation::modulators::AdsrStorage as(const tao::json::value& v)
    {
        klvn::modulation::modulators::AdsrStorage s;
        klvn::json::adsrStorageFromJson(v, s);
        return s;
    }
    template <template <typename...> class Traits>
    static void assign(basic_value<Traits>& v, const klvn::modulation::modulators::AdsrStorage& s)
    {
        klvn::json::adsrStorageToJson(v, s);
    }
};

template <> struct traits<klvn::modulation::ModulatorStorage>
{
    static klvn::modulation::ModulatorStorage as(const tao::json::value& v)
    {
        klvn::modulation::ModulatorStorage s;
        klvn::json::modulatorStorageFromJson(v, s);
        return s;
    }
    template <template <typename...> class Traits>
    static void assign(basic_value<Traits>& v, const klvn::modulation::ModulatorStorage& s)
    {
        klvn::json::modulatorStorageToJson(v, s);
    }
};

template <> struct traits<klvn::modulation::MiscSourceStorage>
{
    static klvn::modulation::MiscSourceStorage as(const tao::json::value& v)
    {
        klvn::modulation::MiscSourceStorage s;
        klvn::json::miscSourceStorageFromJson(v, s);
        return s;
    }
    template <template <typename...> class Traits>
    static void assign(basic_value<Traits>& v, const klvn::modulation::MiscSourceStorage& s)
    {
        klvn::json::miscSourceStorageToJson(v, s);
    }
};
} // namespace tao::json

// Message payloads convert the envelope followers through the value model as well.
namespace tao::json
{
template <> struct traits<klvn::modulation::AudioSourceStorage>
{
    static klvn::modulation::AudioSourceStorage as(const tao::json::value& v)
    {
        klvn::modulation::AudioSourceStorage s;
        klvn::json::audioSourceStorageFromJson(v, s);
        return s;
    }
    template <template <typename...> class Traits>
    static void assign(basic_value<Traits>& v, const klvn::modulation::AudioSourceStorage& s)
    {
        klvn::json::audioSourceStorageToJson(v, s);
    }
};
} // namespace tao::json
