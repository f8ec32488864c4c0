// The AKP program reader: chunks walked with every bound checked in 64 bits, only the keygroup
// fields the importer uses kept.
#include "import_support/AKPReader.h"

#include <cstring>

namespace klvn::sample
{
namespace
{
// Turns the bytes of an AKP program into keygroups by two nested chunk walks. parseAKPProgram
// checks the container header and walks the top level, parseAKPKeygroup walks the inside of one
// "kgrp" chunk, and parseAKPZone reads fixed offsets of one "zone" chunk. The walker hands out
// pointers into the caller's buffer, so a handler must test the chunk length before it reads a
// field. A chunk that is too short leaves its fields at the defaults of the struct.
std::uint32_t akpU32(const std::uint8_t* p)
{
    // Built byte by byte, so the host's byte order and the pointer's alignment do not matter: 2C
    // 01 00 00 gives 300. The casts come before the shifts because a top byte of 0x80 or more
    // would not fit a signed int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int16_t akpSigned(std::uint8_t b)
{
    // The step through int8_t makes the top bit a sign: 0xCE becomes -50, where a direct cast
    // would give 206.
    return static_cast<std::int16_t>(static_cast<std::int8_t>(b));
}

bool akpIdIs(const std::uint8_t* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

// Calls `handle(id, data, length)` for each chunk of the buffer from `start` that fits inside
// it; stops at fewer than 8 bytes left or at the first chunk running past the end.
template <typename Handle>
void walkAKPChunks(const std::uint8_t* data, std::uint64_t size, std::uint64_t start,
                   Handle&& handle)
{
    std::uint64_t at = start;
    // The first test guards the second: size - at is unsigned and would wrap if `at` were past the
    // end.
    while (at <= size && size - at >= 8)
    {
        const std::uint8_t* header = data + at;
        const std::uint64_t length = akpU32(header + 4);
        // With size 100 and a chunk at 80, a length of 12 just fits and 13 ends the walk.
        if (at + 8 + length > size)
            return;
        handle(header, header + 8, static_cast<std::uint32_t>(length));
        at += 8 + length;
    }
}
} // namespace

void parseAKPZone(AKPZone& zone, const std::uint8_t* data, std::uint32_t size)
{
    if (size < 46)
        return;
    // Read as signed, so a length byte of 0x80 or more counts as no name and the zone stays not
    // present.
    const int n = static_cast<std::int8_t>(data[1]);
    if (n <= 0)
        return;
    zone.present = true;
    // Zero bytes are skipped rather than taken as the end of the name, and a length of 30 still
    // reads 20 bytes.
    for (int i = 0; i < n && i < 20; ++i)
        if (data[2 + i] != 0)
            zone.sampleName.push_back(static_cast<char>(data[2 + i]));
    zone.lowVelocity = data[34];
    zone.highVelocity = data[35];
    zone.fineTune = akpSigned(data[36]);
    zone.semitoneTune = akpSigned(data[37]);
    zone.pan = akpSigned(data[39]);
    zone.level = akpSigned(data[42]);
}

void parseAKPKeygroup(AKPKeygroup& keygroup, const std::uint8_t* data, std::uint32_t size)
{
    walkAKPChunks(data, size, 0,
                  [&](const std::uint8_t* id, const std::uint8_t* d, std::uint32_t length)
                  {
                      if (akpIdIs(id, "kloc"))
                      {
                          if (length >= 15)
                          {
                              keygroup.lowKey = d[4];
                              keygroup.highKey = d[5];
                              keygroup.groupKey = d[14];
                          }
                      }
                      else if (akpIdIs(id, "env "))
                      {
                          // The entry is added before the length test, so a short chunk still
                          // holds its place in the list, with zero values.
                          auto& env = keygroup.envelopes.emplace_back();
                          if (length >= 18)
                          {
                              env.attack = d[1];
                              env.decay = d[3];
                              env.release = d[4];
                              env.sustain = d[7];
                          }
                      }
                      else if (akpIdIs(id, "filt"))
                      {
                          auto& filter = keygroup.filters.emplace_back();
                          if (length >= 10)
                          {
                              filter.type = d[1];
                              filter.cutoff = d[2];
                              filter.resonance = d[3];
                          }
                      }
                      else if (akpIdIs(id, "modl"))
                      {
                          auto& mod = keygroup.modulations.emplace_back();
                          if (length >= 8)
                          {
                              mod.source = d[4];
                              mod.destination = d[5];
                              mod.amount = akpSigned(d[6]);
                          }
                      }
                      else if (akpIdIs(id, "zone"))
                      {
                          AKPZone zone;
                          parseAKPZone(zone, d, length);
                          // Pushed even when not present, so that positions in the list match the
                          // file; users must look at `present`.
                          keygroup.zones.push_back(std::move(zone));
                      }
                  });
}

bool parseAKPProgram(AKPProgram& program, const std::uint8_t* data, std::uint64_t size)
{
    if (!data || size < 12 || !akpIdIs(data, "RIFF") || !akpIdIs(data + 8, "APRG"))
        return false;
    walkAKPChunks(data, size, 12,
                  [&](const std::uint8_t* id, const std::uint8_t* d, std::uint32_t length)
                  {
                      if (!akpIdIs(id, "kgrp"))
                          return;
                      AKPKeygroup keygroup;
                      parseAKPKeygroup(keygroup, d, length);
                      program.keygroups.push_back(std::move(keygroup));
                  });
    // True tells that the header matched; the list of keygroups may still be empty.
    return true;
}
} // namespace klvn::sample
