/*
 * The EXS instrument file reader: a plain sequence of chunks (84-byte header, then the payload)
 * read into zone, group, sample and parameter records. Each chunk chooses its own byte order.
 *
 * The reader never fails loudly: a damaged header ends the reading with the records read before
 * it, and a record whose payload is too short for its fields is left out. Every field read is
 * checked against its payload; nothing is read outside the bytes held in memory.
 *
 * Threads: any; nothing is shared between calls.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sample/SampleID.h"

namespace klvn::sample
{
class SampleManager;

enum class EXSChunkKind : std::uint8_t
{
    instrument = 0,
    zone = 1,
    group = 2,
    sample = 3,
    parameters = 4
};

struct EXSZone
{
    std::string name;
    bool oneShot{false};
    bool zoneTuningOn{true};
    bool reverse{false};
    bool velocityRangeOn{false};
    std::int32_t rootKey{0};
    std::int32_t fineTune{0}; // cents
    std::int32_t pan{0};      // -50..50
    std::int32_t volume{0};   // decibels
    std::int32_t keyLow{0};
    std::int32_t keyHigh{0};
    std::int32_t velocityLow{0};
    std::int32_t velocityHigh{0};
    std::int32_t sampleStart{0};
    std::int32_t sampleEnd{0};
    std::int32_t loopStart{0};
    std::int32_t loopEnd{0};
    std::int32_t loopCrossfade{0}; // milliseconds
    bool loopOn{false};
    std::int32_t loopDirection{0}; // 0 forward, other alternating
    std::int32_t coarseTune{0};    // semitones
    std::int32_t groupIndex{-1};
    std::int32_t sampleIndex{-1};

    bool operator==(const EXSZone&) const = default;
};

struct EXSGroup
{
    std::string name;
    std::int32_t volume{0};
    std::int32_t pan{0};
    std::int32_t polyphony{0};
    std::int32_t exclusiveGroup{0};
    std::int32_t velocityLow{0};
    std::int32_t velocityHigh{0};
    bool releaseTrigger{false};
    std::int32_t groupMode{0};
    std::int32_t keyLow{0};
    std::int32_t keyHigh{127};

    bool operator==(const EXSGroup&) const = default;
};

struct EXSSample
{
    std::string name;
    std::int32_t sampleRate{0};
    std::string folderPath; // bytes in the system's narrow code page
    std::string fileName;

    bool operator==(const EXSSample&) const = default;
};

struct EXSParameters
{
    std::map<std::uint16_t, std::int16_t> values;

    std::optional<std::int16_t> get(std::uint16_t id) const
    {
        const auto it = values.find(id);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    }
    bool operator==(const EXSParameters&) const = default;
};

struct EXSInstrument
{
    std::vector<EXSZone> zones;
    std::vector<EXSGroup> groups;
    std::vector<EXSSample> samples;
    std::optional<EXSParameters> parameters;
};

struct EXSSampleEntry
{
    std::string name;
    std::int32_t index{0};
};

/// The records of the bytes `data`, as `parseEXSFile` reads a file.
EXSInstrument parseEXSData(const std::uint8_t* data, std::size_t size);
/// The records of the file; an empty result when it cannot be opened.
EXSInstrument parseEXSFile(const std::filesystem::path& path);
/// One entry per sample record: its chunk name and position.
std::vector<EXSSampleEntry> listEXSSamples(const std::filesystem::path& path);
/// Loads sample record `index` from its recorded folder and file name; empty for an index out of
/// range (the sample manager is then not asked).
std::optional<SampleID> loadEXSSample(const std::filesystem::path& path, std::int32_t index,
                                      SampleManager& manager);
} // namespace klvn::sample
