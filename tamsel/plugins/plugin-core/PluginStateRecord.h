/*
 * The host state of the plug-in: a little-endian record of fixed fields, version 5.
 *
 * Byte layout (every number little-endian; texts UTF-8 without a terminator, paths stored with
 * forward slashes):
 *
 *   size      field                              accepted values
 *   4         version (uint32)                   5
 *   4         instrument path length N (uint32)  0..kMaxPathBytes (0: the built-in instrument)
 *   N         instrument path
 *   4         volume (float32, dB)               -60..6
 *   4         polyphony (int32, voices)          1..256
 *   4         oversampling factor (int32)        1, 2, 4 or 8
 *   4         preload size (uint32, frames)      1024..65536
 *   4         Scala path length M (uint32)       0..kMaxPathBytes (0: equal temperament)
 *   M         Scala path
 *   4         Scala root key (int32)             0..127
 *   4         tuning frequency (float32, Hz)     300..500
 *   4         stretched tuning (float32)         0..1
 *   4         sample quality (int32)             0..10
 *   4         oscillator quality (int32)         0..3
 *   4         freewheeling sample quality        0..10
 *   4         freewheeling oscillator quality    0..3
 *   4         sustain cancels release (int32)    0 or 1
 *   4         last keyswitch (int32)             -1 (none) or 0..127
 *   4         controller count K (uint32)        0..512
 *   8 x K     K times: controller number (uint32, 0..511, rising, each once), value (float32, 0..1)
 *
 * The record ends after the last controller. A record that is shorter or longer, names another
 * version, a length beyond kMaxPathBytes or beyond the bytes left, or holds a value outside its
 * range (or not finite) is refused whole, with one line saying why. A record read and written
 * again is the same bytes.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tamsel
{
struct PluginStateRecord
{
    static constexpr std::uint32_t kVersion = 5;
    static constexpr std::uint32_t kMaxPathBytes = 16384;
    static constexpr std::uint32_t kMaxControllers = 512;
    /// The largest record the reader accepts.
    static constexpr std::size_t kMaxBytes =
        4 + 4 + kMaxPathBytes + 16 + 4 + kMaxPathBytes + 36 + 4 + 8 * kMaxControllers;

    std::string instrumentPath; ///< native form; empty for the built-in instrument
    float volume{0.0f};
    std::int32_t numVoices{64};
    std::int32_t oversampling{1};
    std::uint32_t preloadSize{8192};
    std::string scalaPath; ///< native form; empty for equal temperament
    /// A path's bytes as a record holds them where they differ from what the path above writes
    /// (a backslash, which reads as a separator), else empty. The reader fills them; the writer
    /// stores a non-empty one in place of its path, so that a path kept without being opened
    /// is saved as it came.
    std::string storedInstrumentPath, storedScalaPath;
    std::int32_t scalaRootKey{60};
    float tuningFrequency{440.0f};
    float stretchTuning{0.0f};
    std::int32_t sampleQuality{2};
    std::int32_t oscillatorQuality{1};
    std::int32_t freewheelingSampleQuality{10};
    std::int32_t freewheelingOscillatorQuality{3};
    bool sustainCancelsRelease{false};
    std::int32_t lastKeyswitch{-1};
    /// (controller number, value), rising by number.
    std::vector<std::pair<std::uint32_t, float>> controllers;

    bool operator==(const PluginStateRecord&) const = default;
};

/// The record's bytes; paths are written with forward slashes.
std::vector<std::uint8_t> writeStateRecord(const PluginStateRecord& record);

/// The record read from `bytes`, or nothing with the reason in `error` (when given).
std::optional<PluginStateRecord> readStateRecord(std::span<const std::uint8_t> bytes,
                                                 std::string* error = nullptr);
} // namespace tamsel
