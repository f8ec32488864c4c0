// Writes host-state records field by field, following the byte layout documented in
// PluginStateRecord.h, so tests can build valid and damaged records by hand.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tamsel::test
{
// Appends values to a growing byte vector and returns itself so calls can be chained. It checks no
// ranges, which lets tests write values the reader must refuse.
struct StateBytes
{
    std::vector<std::uint8_t> bytes;

    StateBytes& u32(std::uint32_t v)
    {
        // Shifting writes the low byte first on any machine: 0x01020304 becomes 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(std::uint8_t(v >> (8 * i)));
        return *this;
    }
    // The conversion wraps modulo 2^32, so -1 is stored as four 0xFF bytes.
    StateBytes& i32(std::int32_t v) { return u32(std::uint32_t(v)); }
    StateBytes& f32(float v)
    {
        std::uint32_t bits = 0;
        // Copies the bit pattern, so NaN and infinity are kept; a cast would convert the number.
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    StateBytes& text(const std::string& s)
    {
        // The length counts bytes and no terminator follows, so a zero byte inside the text is
        // kept.
        u32(std::uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
};

/// Every field of a record; the defaults are the plug-in's own.
struct StateFields
{
    std::uint32_t version = 5;
    std::string instrument;
    float volume = 0.0f;
    std::int32_t voices = 64, oversampling = 1;
    std::uint32_t preload = 8192;
    std::string scala;
    std::int32_t rootKey = 60;
    float frequency = 440.0f, stretch = 0.0f;
    std::int32_t sampleQuality = 2, oscillatorQuality = 1, freewheelingSampleQuality = 10,
                 freewheelingOscillatorQuality = 3, sustainCancelsRelease = 0, lastKeyswitch = -1;
    std::vector<std::pair<std::uint32_t, float>> controllers;

    // The call order is the byte layout. The defaults give 68 bytes, seventeen four-byte values
    // with the controller count last, and tests patch bytes by these positions.
    std::vector<std::uint8_t> bytes() const
    {
        StateBytes b;
        b.u32(version).text(instrument).f32(volume).i32(voices).i32(oversampling).u32(preload);
        b.text(scala).i32(rootKey).f32(frequency).f32(stretch).i32(sampleQuality);
        b.i32(oscillatorQuality).i32(freewheelingSampleQuality).i32(freewheelingOscillatorQuality);
        b.i32(sustainCancelsRelease).i32(lastKeyswitch).u32(std::uint32_t(controllers.size()));
        for (const auto& [cc, value] : controllers)
            b.u32(cc).f32(value);
        return b.bytes;
    }
};
} // namespace tamsel::test
