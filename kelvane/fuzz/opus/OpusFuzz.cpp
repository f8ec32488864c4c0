// Fuzzes the Ogg Opus reader over bytes in memory: every input must either load a sample whose
// frames and margins are all readable or fail with a message; nothing may crash, read out of bounds
// or make an allocation the bytes cannot justify.
//
// Ogg pages carry a checksum, so nearly every mutation would be refused before the Opus layer sees
// it; the input is read a second time with the checksum of every complete page recomputed, so the
// mutations reach the headers and packets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../SampleFuzzCheck.h"

// opusfile 0.12 leaks a few bytes of a stream's header tags when it refuses some malformed
// streams inside its own open call (no handle ever reaches the reader); the leak checker is told
// to pass over leaks allocated inside that library so the fuzzer keeps looking for real faults.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libopusfile.so\n";
}

namespace
{
std::uint32_t oggChecksum(const std::uint8_t* p, std::size_t n)
{
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        crc ^= std::uint32_t{p[i]} << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// Rewrites the checksum of every complete page that starts where the previous one ended.
void fixOggChecksums(std::vector<std::uint8_t>& b)
{
    std::size_t at = 0;
    while (at + 27 <= b.size() && std::memcmp(&b[at], "OggS", 4) == 0)
    {
        const std::size_t segments = b[at + 26];
        if (at + 27 + segments > b.size())
            return;
        std::size_t length = 27 + segments;
        for (std::size_t i = 0; i < segments; ++i)
            length += b[at + 27 + i];
        if (at + length > b.size())
            return;
        std::memset(&b[at + 22], 0, 4);
        const auto crc = oggChecksum(&b[at], length);
        for (int i = 0; i < 4; ++i)
            b[at + 22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
        at += length;
    }
}

void readOpusOnce(const std::uint8_t* data, std::size_t size)
{
    klvn::sample::Sample s;
    if (s.parseOpusFromMemory(data, size))
    {
        s.isLoaded = true;
        kelvane_fuzz::checkLoadedSample(s);
    }
    else if (s.errorText.empty())
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    readOpusOnce(data, size);
    std::vector<std::uint8_t> fixed(data, data + size);
    fixOggChecksums(fixed);
    if (size > 0 && std::memcmp(fixed.data(), data, size) != 0)
        readOpusOnce(fixed.data(), fixed.size());
    return 0;
}
