// Feeds arbitrary bytes to the AIFF and AIFF-C decoder as a file: open, format, reads in whole
// frames, seeks inside and past the sound data, then the metadata reader (loop markers) over the
// same file and over the bytes in memory. Nothing may crash, read out of bounds or run away.
#include "tamsel/audio/AiffDecoder.h"
#include "tamsel/audio/MetadataReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const std::filesystem::path& scratchPath()
{
    // A memory-backed folder where there is one: every input is written out as a file.
    static const std::filesystem::path path = []
    {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::is_directory("/dev/shm", error)
                                                 ? std::filesystem::path("/dev/shm")
                                                 : std::filesystem::temp_directory_path();
        return folder / ("tamsel-aiff-fuzz-" + std::to_string(::getpid()) + ".aif");
    }();
    return path;
}

bool writeScratch(const uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(scratchPath().c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    return ok;
}

void exerciseDecoder()
{
    sfz::AiffDecoder* decoder = sfz::openAiff(scratchPath(), 1);
    if (decoder == nullptr)
        return;
    uint64_t frames = 0;
    int32_t channels = 0;
    double rate = 0;
    int32_t bits = 0;
    int32_t segment = 0;
    sfz::aiffFormat(decoder, &frames, &channels, &rate, &bits, &segment);
    if (channels > 0)
    {
        const int64_t framesPerRead = channels > 64 ? 1 : 64;
        const int64_t samples = framesPerRead * channels;
        std::vector<float> output(static_cast<std::size_t>(samples));
        int64_t total = 0;
        for (int i = 0; i < 64; ++i)
        {
            const int64_t got = sfz::readAiffFloat(decoder, output.data(), samples);
            if (got <= 0)
                break;
            total += got;
        }
        sfz::seekAiff(decoder, frames / 2);
        sfz::readAiffFloat(decoder, output.data(), samples);
        sfz::seekAiff(decoder, frames + 1);
        sfz::readAiffFloat(decoder, output.data(), samples);
        sfz::readAiffFloat(decoder, output.data(), samples - 1);
        (void)total;
    }
    sfz::closeAiff(decoder);
}

void exerciseMetadata(sfz::MetadataReader& reader)
{
    if (!reader.open())
        return;
    sfz::InstrumentInfo instrument{};
    reader.readInstrument(instrument);
    sfz::WavetableInfo wavetable{};
    reader.readWavetable(wavetable);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (!writeScratch(data, size))
        return 0;
    exerciseDecoder();
    sfz::FileMetadataReader fromFile(scratchPath());
    exerciseMetadata(fromFile);
    sfz::MemoryMetadataReader fromMemory(data, size);
    exerciseMetadata(fromMemory);
    return 0;
}
