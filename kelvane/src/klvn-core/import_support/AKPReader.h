/*
 * The AKP program reader: a pure function over the bytes of one program file (a RIFF container of
 * form "APRG") that keeps the keygroups with their key range, group key, zones, envelopes,
 * filters and modulations. It opens nothing, reports nothing and keeps no state; every size and
 * offset is checked against the buffer before it is read.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace klvn::sample
{
struct AKPZone
{
    bool present{false};
    std::string sampleName{}; // at most 20 bytes
    std::uint16_t lowVelocity{0};
    std::uint16_t highVelocity{127};
    std::int16_t fineTune{0};     // cents
    std::int16_t semitoneTune{0}; // semitones
    std::int16_t pan{0};          // -50 left .. 50 right
    std::int16_t level{0};        // half-decibel steps
};

struct AKPEnvelope
{
    std::uint16_t attack{0};
    std::uint16_t decay{0};
    std::uint16_t sustain{0};
    std::uint16_t release{0};
};

struct AKPFilter
{
    std::uint16_t type{0};
    std::uint16_t cutoff{0};
    std::uint16_t resonance{0};
};

struct AKPModulation
{
    std::uint16_t source{0};
    std::uint16_t destination{0};
    std::int16_t amount{0};
};

struct AKPKeygroup
{
    // A keygroup without a usable "kloc" covers the whole keyboard in group 0.
    std::uint16_t lowKey{0};
    std::uint16_t highKey{127};
    std::uint16_t groupKey{0};
    std::vector<AKPZone> zones;
    std::vector<AKPEnvelope> envelopes;
    std::vector<AKPFilter> filters;
    std::vector<AKPModulation> modulations;
};

struct AKPProgram
{
    std::vector<AKPKeygroup> keygroups;
};

/// Fills `program` from the buffer. False (program untouched) when the buffer does not start
/// with an AKP program header; true otherwise, with everything read up to the end of the buffer
/// or the first chunk that runs past it.
bool parseAKPProgram(AKPProgram& program, const std::uint8_t* data, std::uint64_t size);
/// Fills `keygroup` from the sub-chunks of one "kgrp" chunk's data.
void parseAKPKeygroup(AKPKeygroup& keygroup, const std::uint8_t* data, std::uint32_t size);
/// Fills `zone` from one "zone" sub-chunk's data, or leaves it at its defaults.
void parseAKPZone(AKPZone& zone, const std::uint8_t* data, std::uint32_t size);
} // namespace klvn::sample
