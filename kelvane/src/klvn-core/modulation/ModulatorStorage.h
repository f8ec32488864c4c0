/*
 * Stored settings of the modulation sources of a zone or group: the envelopes (AdsrStorage),
 * the LFO-style modulators (ModulatorStorage with its step, curve and envelope sub-records),
 * the phasor and random sources (MiscSourceStorage) and the envelope followers
 * (AudioSourceStorage).
 *
 * Editor messages address single members of these records by byte position, and the member
 * tables (modulation/ModulatorStorageMemberMetadata.cpp) are keyed by the same numbers, so
 * the layouts are part of the editor-engine protocol; the static_asserts below fix every
 * position that protocol relies on.
 *
 * Threads: plain values. The engine's copies are written on the audio thread (or while audio is
 * stopped) and read by the serialization thread under the engine mutex.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "utils/MemberMetadata.h"

namespace klvn::modulation
{
namespace modulators
{
/// One envelope. The five stage times are stored normalised 0 to 1.
struct AdsrStorage
{
    /// How the envelope follows the gate (stream names "g", "e", "o", "q").
    enum struct GateMode : int32_t
    {
        Gated = 0,
        NoSustain = 1, // semi-gated
        OneShot = 2,
        SampleGated = 3 // zones only
    };

    float delay{0.f};
    float attack{0.f};
    float hold{0.f};
    float decay{0.f};
    float sustain{1.f};
    float release{0.5f};
    float aShape{0.f};
    float dShape{0.f};
    float rShape{0.f};
    GateMode gateMode{GateMode::Gated};
    bool groupGate{false}; // gated if ungated voices are sounding
    bool tsync{false};
    float rateMul{0.f}; // log2 of the rate multiplier

    bool operator==(const AdsrStorage&) const = default;
};

/// Settings of the step-sequencer shape.
struct StepLFOStorage
{
    static constexpr int stepCount{32};

    std::array<float, stepCount> data{};
    int16_t repeat{16}; // steps in use
    float smooth{0.f};
    bool rateIsForSingleStep{false};

    bool operator==(const StepLFOStorage&) const = default;
};

/// Settings of the curve shapes (sine to sample-and-hold).
struct CurveLFOStorage
{
    float deform{0.f};
    float angle{0.f};
    float delay{0.f};
    float attack{0.f};
    float release{0.f};
    bool unipolar{false};
    bool useenv{false};

    bool operator==(const CurveLFOStorage&) const = default;
};

/// Settings of the envelope shape.
struct EnvLFOStorage
{
    float delay{0.f};
    float attack{0.f};
    float hold{0.f};
    float decay{0.f};
    float sustain{1.f};
    float release{0.f};
    float aShape{0.f};
    float dShape{0.f};
    float rShape{0.f};
    float rateMul{0.f};
    bool loop{false};

    bool operator==(const EnvLFOStorage&) const = default;
};

// Both spellings of the sub-record names are in use.
using StepLfoStorage = StepLFOStorage;
using CurveLfoStorage = CurveLFOStorage;
using EnvLfoStorage = EnvLFOStorage;

/// A ramp locked to a musical division.
struct PhasorStorage
{
    enum struct SyncMode : int32_t
    {
        sp = 0, // song position
        vp = 1  // voice (or group) position
    };
    enum struct Division : int32_t
    {
        n = 0, // note
        t = 1, // triplet
        d = 2, // dotted
        op = 3 // x BPM
    };
    enum struct Direction : int32_t
    {
        a = 0, // ascending
        d = 1  // descending
    };

    SyncMode syncMode{SyncMode::vp};
    Division division{Division::n};
    Direction direction{Direction::a};
    float phase{0.f};
    int32_t numerator{1};
    int32_t denominator{4};

    bool operator==(const PhasorStorage&) const = default;
};

struct RandomStorage
{
    enum struct Style : int32_t
    {
        u01 = 0, // uniform unipolar
        ubp = 1, // uniform bipolar
        nm = 2,  // normal
        hfn = 3, // half normal
        bop = 4, // boolean+
        bon = 5, // boolean-
        ter = 6  // ternary
    };

    Style style{Style::u01};

    bool operator==(const RandomStorage&) const = default;
};

/// One envelope follower.
struct EnvFollowerStorage
{
    enum struct Source : int16_t
    {
        prep = 0, // before the processors
        pop = 1   // after the processors
    };

    float attack{0.f};
    float release{0.2f};
    float gain{0.f}; // dB
    bool stereoLink{false};
    Source source{Source::prep};

    bool operator==(const EnvFollowerStorage&) const = default;
};
} // namespace modulators

/// One LFO-style modulator.
struct ModulatorStorage
{
    enum struct ModulatorShape : int16_t
    {
        step = 0,
        lsine = 1,
        lramp = 2,
        ltri = 3,
        lstriramp = 4,
        lpulse = 5,
        lnoise = 6,
        lshn = 7,
        lenv = 8,
        mseg = 9
    };
    /// When the modulator restarts (stream names "kt", "song", "rnd", "rel", "ones").
    enum struct TriggerMode : int16_t
    {
        KeyTrigger = 0,
        SongPosition = 1,
        Random = 2,
        Release = 3,
        OneShot = 4
    };

    ModulatorShape modulatorShape{ModulatorShape::lsine};
    TriggerMode triggerMode{TriggerMode::KeyTrigger};
    float rate{0.f};
    float start_phase{0.f};
    float amplitude{1.f};
    bool temposync{false};
    modulators::StepLFOStorage stepLfoStorage{};
    modulators::CurveLFOStorage curveLfoStorage{};
    modulators::EnvLFOStorage envLfoStorage{};
    /// Editor flag: every selected zone (or group) has this shape in this modulator slot.
    bool modulatorShapeConsistent{true};

    bool operator==(const ModulatorStorage&) const = default;
};

/// Four phasor sources followed by four random sources.
struct MiscSourceStorage
{
    static constexpr int phasorCount{4};
    static constexpr int randomCount{4};

    std::array<modulators::PhasorStorage, phasorCount> phasors{};
    std::array<modulators::RandomStorage, randomCount> randoms{};

    bool operator==(const MiscSourceStorage&) const = default;
};

/// The two envelope followers.
struct AudioSourceStorage
{
    std::array<modulators::EnvFollowerStorage, 2> followers{};

    bool operator==(const AudioSourceStorage&) const = default;
};

// ---- layouts ----

static_assert(std::is_trivially_copyable_v<modulators::AdsrStorage>);
static_assert(sizeof(modulators::AdsrStorage) == 48);
static_assert(offsetof(modulators::AdsrStorage, delay) == 0);
static_assert(offsetof(modulators::AdsrStorage, attack) == 4);
static_assert(offsetof(modulators::AdsrStorage, hold) == 8);
static_assert(offsetof(modulators::AdsrStorage, decay) == 12);
static_assert(offsetof(modulators::AdsrStorage, sustain) == 16);
static_assert(offsetof(modulators::AdsrStorage, release) == 20);
static_assert(offsetof(modulators::AdsrStorage, aShape) == 24);
static_assert(offsetof(modulators::AdsrStorage, dShape) == 28);
static_assert(offsetof(modulators::AdsrStorage, rShape) == 32);
static_assert(offsetof(modulators::AdsrStorage, gateMode) == 36 &&
              sizeof(modulators::AdsrStorage::GateMode) == 4);
static_assert(offsetof(modulators::AdsrStorage, groupGate) == 40);
static_assert(offsetof(modulators::AdsrStorage, tsync) == 41);
static_assert(offsetof(modulators::AdsrStorage, rateMul) == 44);

static_assert(std::is_trivially_copyable_v<ModulatorStorage>);
static_assert(sizeof(ModulatorStorage) == 232);
static_assert(offsetof(ModulatorStorage, modulatorShape) == 0 &&
              sizeof(ModulatorStorage::ModulatorShape) == 2);
static_assert(offsetof(ModulatorStorage, triggerMode) == 2 &&
              sizeof(ModulatorStorage::TriggerMode) == 2);
static_assert(offsetof(ModulatorStorage, rate) == 4);
static_assert(offsetof(ModulatorStorage, start_phase) == 8);
static_assert(offsetof(ModulatorStorage, amplitude) == 12);
static_assert(offsetof(ModulatorStorage, temposync) == 16);
static_assert(offsetof(ModulatorStorage, stepLfoStorage) == 20);
static_assert(offsetof(ModulatorStorage, stepLfoStorage) +
                  offsetof(modulators::StepLFOStorage, data) ==
              20);
static_assert(offsetof(ModulatorStorage, stepLfoStorage) +
                  offsetof(modulators::StepLFOStorage, repeat) ==
              148);
static_assert(offsetof(ModulatorStorage, stepLfoStorage) +
                  offsetof(modulators::StepLFOStorage, smooth) ==
              152);
static_assert(offsetof(ModulatorStorage, stepLfoStorage) +
                  offsetof(modulators::StepLFOStorage, rateIsForSingleStep) ==
              156);
static_assert(offsetof(ModulatorStorage, curveLfoStorage) == 160);
static_assert(offsetof(ModulatorStorage, curveLfoStorage) +
                  offsetof(modulators::CurveLFOStorage, deform) ==
              160);
static_assert(offsetof(ModulatorStorage, curveLfoStorage) +
                  offsetof(modulators::CurveLFOStorage, angle) ==
              164);
static_assert(offsetof(ModulatorStorage, curveLfoStorage) +
                  offsetof(modulators::CurveLFOStorage, delay) ==
              168);
static_assert(offsetof(ModulatorStorage, curveLfoStorage) +
                  offsetof(modulators::CurveLFOStorage, attack) ==
              172);
static_assert(offsetof(ModulatorStorage, curveLfoStorage) +
                  offsetof(modulators::CurveLFOStorage, release) ==
              176);
static_assert(offsetof(ModulatorStorage, curveLfoStorage) +
                  offsetof(modulators::CurveLFOStorage, unipolar) ==
              180);
static_assert(offsetof(ModulatorStorage, curveLfoStorage) +
                  offsetof(modulators::CurveLFOStorage, useenv) ==
              181);
static_assert(offsetof(ModulatorStorage, envLfoStorage) == 184);
static_assert(offsetof(ModulatorStorage, envLfoStorage) +
                  offsetof(modulators::EnvLFOStorage, delay) ==
              184);
static_assert(offsetof(ModulatorStorage, envLfoStorage) +
                  offsetof(modulators::EnvLFOStorage, attack) ==
              188);
static_assert(offsetof(ModulatorStorage, envLfoStorage) +
                  offsetof(modulators::EnvLFOStorage, hold) ==
              192);
static_assert(offsetof(ModulatorStorage, envLfoStorage) +
                  offsetof(modulators::EnvLFOStorage, decay) ==
              196);
static_assert(offsetof(ModulatorStorage, envLfoStorage) +
                  offsetof(modulators::EnvLFOStorage, sustain) ==
              200);
static_assert(offsetof(ModulatorStorage, envLfoStorage) +
                  offsetof(modulators::EnvLFOStorage, release) ==
              204);
static_assert(offsetof(ModulatorStorage, envLfoStorage) +
                  offsetof(modulators::EnvLFOStorage, aShape) ==
              208);
static_assert(offsetof(ModulatorStorage, envLfoStorage) +
                  offsetof(modulators::EnvLFOStorage, dShape) ==
              212);
static_assert(offsetof(ModulatorStorage, envLfoStorage) +
                  offsetof(modulators::EnvLFOStorage, rShape) ==
              216);
static_assert(offsetof(ModulatorStorage, envLfoStorage) +
                  offsetof(modulators::EnvLFOStorage, rateMul) ==
              220);
static_assert(offsetof(ModulatorStorage, envLfoStorage) +
                  offsetof(modulators::EnvLFOStorage, loop) ==
              224);
static_assert(offsetof(ModulatorStorage, modulatorShapeConsistent) == 228);

static_assert(std::is_trivially_copyable_v<modulators::PhasorStorage>);
static_assert(offsetof(modulators::PhasorStorage, syncMode) == 0);
static_assert(offsetof(modulators::PhasorStorage, division) == 4);
static_assert(offsetof(modulators::PhasorStorage, direction) == 8);
static_assert(offsetof(modulators::PhasorStorage, phase) == 12);
static_assert(offsetof(modulators::PhasorStorage, numerator) == 16);
static_assert(offsetof(modulators::PhasorStorage, denominator) == 20);
static_assert(sizeof(modulators::RandomStorage) == 4);
static_assert(offsetof(MiscSourceStorage, phasors) == 0);
static_assert(offsetof(MiscSourceStorage, randoms) == 4 * sizeof(modulators::PhasorStorage));

static_assert(std::is_trivially_copyable_v<AudioSourceStorage>);
static_assert(sizeof(modulators::EnvFollowerStorage) == 16);
static_assert(offsetof(modulators::EnvFollowerStorage, attack) == 0);
static_assert(offsetof(modulators::EnvFollowerStorage, release) == 4);
static_assert(offsetof(modulators::EnvFollowerStorage, gain) == 8);
static_assert(offsetof(modulators::EnvFollowerStorage, stereoLink) == 12);
static_assert(offsetof(modulators::EnvFollowerStorage, source) == 14);
static_assert(offsetof(AudioSourceStorage, followers) == 0 && sizeof(AudioSourceStorage) == 32);
} // namespace klvn::modulation

namespace klvn
{
KLVN_DECLARE_MEMBER_METADATA(modulation::modulators::AdsrStorage,
                             "klvn::modulation::modulators::AdsrStorage");
KLVN_DECLARE_MEMBER_METADATA(modulation::ModulatorStorage, "klvn::modulation::ModulatorStorage");
KLVN_DECLARE_MEMBER_METADATA(modulation::modulators::PhasorStorage,
                             "klvn::modulation::modulators::PhasorStorage");
KLVN_DECLARE_MEMBER_METADATA(modulation::AudioSourceStorage,
                             "klvn::modulation::AudioSourceStorage");
} // namespace klvn
