// What every sample reader's fuzz input must satisfy after a successful read: counts within the
// record's limits, markers inside the frames, and every frame and margin readable (the sanitiser
// build catches a read outside a channel block).
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "sample/compound/CompoundListing.h"

namespace kelvane_fuzz
{
inline void checkLoadedSample(const klvn::sample::Sample& s)
{
    if (s.channels > 2 || !s.isLoaded)
        std::abort();
    const auto length = static_cast<std::int64_t>(s.sampleLength);
    const auto& m = s.meta;
    if (m.loopStart < 0 || m.loopStart > m.loopEnd || m.loopEnd > length)
        std::abort();
    for (std::int32_t i = 0; i < m.sliceCount; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        if (m.sliceStarts[k] < 0 || m.sliceStarts[k] > length || m.sliceEnds[k] < 0 ||
            m.sliceEnds[k] > length)
            std::abort();
    }
    volatile float sum = 0;
    for (int c = 0; c < s.channels; ++c)
    {
        const auto* f = s.getFloatChannelData(c);
        const auto* i16 = s.getInt16ChannelData(c);
        if (!f && !i16)
            std::abort();
        for (std::int64_t i = -8; i < length + 8; ++i)
            sum = sum + (f ? f[i] : static_cast<float>(i16[i]));
    }
}
/// Writes the input to a file of this process's own (the SF2 and GIG library read files by name
/// only) and returns its path, or an empty text when it cannot be written. The file lives in
/// memory (/dev/shm) where the system has it: rewriting a disk file for every input costs more
/// than most reads of it.
inline std::string writeInputFile(const char* extension, const std::uint8_t* data, std::size_t size)
{
    static const std::string stem = []
    {
        std::error_code ec;
        const std::filesystem::path memory{"/dev/shm"};
        const auto folder = std::filesystem::is_directory(memory, ec)
                                ? memory
                                : std::filesystem::temp_directory_path();
        return (folder / ("kelvane-fuzz-" + std::to_string(getpid()))).string();
    }();
    // The input files go with the process (registered after `stem`, so run before it goes).
    static const bool removedAtExit =
        std::atexit(
            []
            {
                const std::filesystem::path p{stem};
                std::error_code ignored;
                for (const auto& entry :
                     std::filesystem::directory_iterator(p.parent_path(), ignored))
                    if (entry.path().stem() == p.filename())
                        std::filesystem::remove(entry.path(), ignored);
            }) == 0;
    (void)removedAtExit;
    const auto path = stem + extension;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return {};
    if (size > 0) // an empty input may come with no data pointer at all
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

/// Loads every sample item of a container listing through a fresh sample manager and checks
/// each loaded sample.
inline void loadListedSamples(const std::vector<klvn::sample::compound::CompoundElement>& items)
{
    std::atomic<std::int32_t> overrides{0};
    klvn::sample::SampleManager manager{overrides};
    for (const auto& item : items)
    {
        if (item.type != klvn::sample::compound::CompoundElement::SAMPLE)
            continue;
        if (const auto id = manager.loadSampleByFileAddress(item.addr))
            checkLoadedSample(*manager.getSample(*id));
    }
}
} // namespace kelvane_fuzz
