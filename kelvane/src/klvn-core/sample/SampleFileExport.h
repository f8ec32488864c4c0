/*
 * Samples leaving the engine as files of their own, shared by every save that carries sample
 * files (collected folders, monoliths, SFZ exports):
 *  - WavFileWriter and writeSampleAsWav: a loaded sample's frames as a WAV file of 16-bit
 *    integer or 32-bit float frames, as the sample holds them;
 *  - isContainerSample: SF2, multisample, GIG, EXS and monolith entries live inside another
 *    file, which a save cannot copy as the sample's own;
 *  - sampleFileIsGone and missingSampleFilesText: the check, before a save writes anything,
 *    that the files of its samples are still where they were loaded from;
 *  - exportFolderOf: where one engine writes the WAV files of the contained samples it exports.
 *
 * Threads: serialization thread; file I/O, never the audio thread.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "sample/Sample.h"

namespace klvn::sample
{
/// SF2, multisample, GIG, EXS and monolith entries live inside another file.
bool isContainerSample(std::int32_t fileType) noexcept;

/// True when the save cannot carry `s`'s file: its file was missing when it was loaded, or it
/// is a single-file sample whose file no longer exists (container files are not examined).
bool sampleFileIsGone(const Sample& s);

/// The report of a save refused for missing files: "Unable to <action>. A sample file has (N
/// sample files have) moved or been deleted since loading, so nothing was written.", then the
/// first 8 paths, one a line, and "... and N more" for the rest.
std::string missingSampleFilesText(std::string_view action,
                                   const std::set<std::filesystem::path>& missing);

/// The folder for the WAV files that `owner` (one engine) exports from contained samples:
/// "klvn_multi_samples" inside `temporaryRoot`, then a folder of this process and owner. Two
/// instances exporting the same contained sample at once, in one process or in two, then never
/// write, load or delete each other's file. The folder is not created here.
std::filesystem::path exportFolderOf(const std::filesystem::path& temporaryRoot, const void* owner);

/// Removes `folder` when it is empty (a save's files are gone); anything else leaves it.
void removeFolderIfEmpty(const std::filesystem::path& folder) noexcept;

/// Writes the frames of `s` to `target` (1 or 2 channels, as the sample holds them). False
/// when the sample has no frames in memory or the file could not be written whole; a file
/// begun is then left for the caller to remove.
bool writeSampleAsWav(const Sample& s, const std::filesystem::path& target);

/// A WAV file of 16-bit integer or 32-bit float frames, written through buffered output: a
/// 44-byte header whose two size fields are filled in by `finish`.
class WavFileWriter
{
  public:
    WavFileWriter() = default;
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    /// Creates (or truncates) the file; false with `lastError` set when it cannot be opened.
    bool open(const std::filesystem::path& target, std::uint16_t channels, bool floatFrames);
    void writeHeader(std::uint32_t sampleRate);
    /// One frame of `channels` values.
    void appendFrame(const float* values);
    void appendFrame(const std::int16_t* values);
    /// Fills in the size fields and closes; true also when nothing is open. False when a write
    /// failed or the data is too long for the 32-bit size fields.
    bool finish();

    std::string lastError;

  private:
    void put(const void* bytes, std::size_t count);
    void putLE(std::uint32_t v, int bytes);

    std::filesystem::path path;
    std::ofstream file;
    std::uint64_t bytesWritten{0};
    std::uint64_t riffSizeOffset{0};
    std::uint64_t dataSizeOffset{0};
    std::uint64_t dataBytes{0};
    std::uint16_t channelCount{0};
    bool isFloat{false};
};
} // namespace klvn::sample
