/*
 * Checks before a save whether sample files still exist, words the refusal, and writes loaded
 * frames out as WAV files. writeSampleAsWav drives a WavFileWriter in a fixed order: open,
 * writeHeader, appendFrame for each frame, finish. All output passes through put, whose running
 * byte count supplies the header offsets that finish later returns to. Write errors stay in the
 * stream's state until finish reports them.
 */
#include "sample/SampleFileExport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <unistd.h>

#include "infrastructure/PathText.h"

namespace klvn::sample
{
namespace fs = std::filesystem;

bool isContainerSample(std::int32_t fileType) noexcept
{
    return fileType == Sample::SF2_FILE || fileType == Sample::MULTISAMPLE_FILE ||
           fileType == Sample::GIG_FILE || fileType == Sample::EXS_FILE ||
           fileType == Sample::KLVN_MONOLITH;
}

bool sampleFileIsGone(const Sample& s)
{
    if (s.isMissing)
        return true;
    if (isContainerSample(s.type))
        return false;
    std::error_code ec;
    // A path that cannot be examined, for instance because a folder denies access, counts as gone
    // too.
    return !fs::exists(s.getSampleFileAddress().path, ec) || ec;
}

std::string missingSampleFilesText(std::string_view action, const std::set<fs::path>& missing)
{
    std::string text =
        "Unable to " + std::string(action) + ". " +
        (missing.size() == 1 ? std::string("A sample file has")
                             : std::to_string(missing.size()) + " sample files have") +
        " moved or been deleted since loading, so nothing was written.\n";
    std::size_t listed{0};
    for (const auto& path : missing)
    {
        // The counter is compared before it grows, so the ninth path ends the loop; 10 missing
        // files give 8 paths and "and 2 more".
        if (listed++ == 8)
            break;
        text += "\n" + infrastructure::pathToUtf8(path);
    }
    if (missing.size() > 8)
        text += "\n... and " + std::to_string(missing.size() - 8) + " more";
    return text;
}

bool writeSampleAsWav(const Sample& s, const fs::path& target)
{
    const bool isFloat = s.dataFormat == Sample::floatFrames;
    // The clamp keeps channels - 1 at 0 or 1, the two indexes used below; a count of 0 is written
    // as mono.
    const auto channels = static_cast<std::uint16_t>(std::clamp<int>(s.channels, 1, 2));
    WavFileWriter writer;
    if (!writer.open(target, channels, isFloat))
        return false;
    writer.writeHeader(s.sampleRate);
    if (isFloat)
    {
        // For mono both pointers refer to channel 0, so the loop needs no separate case;
        // appendFrame then reads just the first value.
        const float* data[2]{s.getFloatChannelData(0), s.getFloatChannelData(channels - 1)};
        // The header is already written here; the writer's destructor completes and closes the
        // file, which stays on disk without frames.
        if (!data[0] || !data[1])
            return false;
        for (std::uint32_t f = 0; f < s.frameCount; ++f)
        {
            const float frame[2]{data[0][f], data[1][f]};
            writer.appendFrame(frame);
        }
    }
    else
    {
        const std::int16_t* data[2]{s.getInt16ChannelData(0), s.getInt16ChannelData(channels - 1)};
        if (!data[0] || !data[1])
            return false;
        for (std::uint32_t f = 0; f < s.frameCount; ++f)
        {
            const std::int16_t frame[2]{data[0][f], data[1][f]};
            writer.appendFrame(frame);
        }
    }
    return writer.finish();
}

// ---- WavFileWriter ------------------------------------------------------------------------------

WavFileWriter::~WavFileWriter()
{
    (void)finish();
}

bool WavFileWriter::open(const fs::path& target, std::uint16_t channels, bool floatFrames)
{
    path = target;
    channelCount = channels;
    isFloat = floatFrames;
    bytesWritten = 0;
    dataBytes = 0;
    file.open(target, std::ios::binary | std::ios::trunc);
    if (!file)
    {
        lastError = "Unable to open '" + infrastructure::pathToUtf8(target) + "' for writing";
        return false;
    }
    return true;
}
void WavFileWriter::put(const void* bytes, std::size_t count)
{
    // A failure is not reported here, and the count grows regardless; the stream keeps its error
    // state, which finish tests.
    file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    bytesWritten += count;
}

void WavFileWriter::putLE(std::uint32_t v, int bytes)
{
    char out[4];
    // Shifting puts the low byte first on any machine: 44100 (0xAC44) in 4 bytes becomes 44 AC 00
    // 00. The buffer limits a value to 4 bytes.
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    put(out, static_cast<std::size_t>(bytes));
}

void WavFileWriter::writeHeader(std::uint32_t sampleRate)
{
    const std::uint32_t bytesPerValue = isFloat ? 4 : 2;
    put("RIFF", 4);
    // Remembers where the placeholder size goes, offset 4 here and 40 for the data size, so that
    // finish can overwrite both.
    riffSizeOffset = bytesWritten;
    putLE(0, 4);
    put("WAVEfmt ", 8);
    putLE(16, 4);
    // WAV format tag: 3 means IEEE float, 1 integer PCM.
    putLE(isFloat ? 3 : 1, 2);
    putLE(channelCount, 2);
    putLE(sampleRate, 4);
    // Bytes per second, then bytes per frame: 48000 Hz stereo float gives 384000 and 8.
    putLE(sampleRate * channelCount * bytesPerValue, 4);
    putLE(channelCount * bytesPerValue, 2);
    putLE(bytesPerValue * 8, 2);
    put("data", 4);
    dataSizeOffset = bytesWritten;
    putLE(0, 4);
}

void WavFileWriter::appendFrame(const float* values)
{
    for (std::uint16_t c = 0; c < channelCount; ++c)
    {
        std::uint32_t bits;
        // Copies the float's bit pattern unchanged so that putLE can order its bytes.
        std::memcpy(&bits, &values[c], 4);
        putLE(bits, 4);
    }
    dataBytes += std::uint64_t{channelCount} * 4;
}

void WavFileWriter::appendFrame(const std::int16_t* values)
{
    for (std::uint16_t c = 0; c < channelCount; ++c)
        putLE(static_cast<std::uint16_t>(values[c]), 2);
    dataBytes += std::uint64_t{channelCount} * 2;
}

bool WavFileWriter::finish()
{
    // Makes a repeated call harmless, as when the destructor runs after an explicit finish.
    if (!file.is_open())
        return true;
    // The size fields are 32 bits: a longer file cannot be described and is refused.
    const bool fits = bytesWritten - 8 <= 0xFFFFFFFFu && dataBytes <= 0xFFFFFFFFu;
    // The two patches below also pass through put and would add 8 to the count, so the true length
    // is kept and restored afterwards.
    const auto end = bytesWritten;
    file.seekp(static_cast<std::streamoff>(riffSizeOffset));
    // An earlier failed write also ends here, since seekp does not clear the stream's failure.
    if (!file)
    {
        lastError = "SEEK ZERO ERROR";
        file.close();
        return false;
    }
    // The RIFF size leaves out the first 8 bytes: 400 data bytes after the 44-byte header make 444
    // in all, stored as 436.
    putLE(static_cast<std::uint32_t>(end - 8), 4);
    file.seekp(static_cast<std::streamoff>(dataSizeOffset));
    if (file)
        putLE(static_cast<std::uint32_t>(dataBytes), 4);
    const bool ok = static_cast<bool>(file) && fits;
    file.close();
    bytesWritten = end;
    // Closing flushes the buffered bytes and can itself fail, so the state is tested once more.
    return ok && !file.fail();
}
fs::path exportFolderOf(const fs::path& temporaryRoot, const void* owner)
{
    char name[48];
    // Process number in decimal, owner address in hex: process 4711 with owner 0x7f00 gives
    // "4711-7f00". The same owner gets the same folder on each call.
    std::snprintf(name, sizeof name, "%ld-%llx", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(owner)));
    return temporaryRoot / "klvn_multi_samples" / name;
}

void removeFolderIfEmpty(const fs::path& folder) noexcept
{
    std::error_code ec;
    // A folder that does not exist sets the error code and is left alone.
    if (fs::is_empty(folder, ec) && !ec)
        fs::remove(folder, ec);
}
} // namespace klvn::sample
