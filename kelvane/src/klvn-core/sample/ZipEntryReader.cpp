#include "sample/ZipEntryReader.h"

#include <zip.h>

#include <algorithm>
#include <exception>

namespace klvn::sample
{
std::optional<std::string> zipEntryName(zip* archive, std::uint64_t index)
{
    // libzip's guess: flagged or valid UTF-8 as it is, anything else converted from CP437.
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    if (!name)
        return std::nullopt;
    return std::string(name);
}

std::optional<std::vector<std::uint8_t>> readZipEntry(zip* archive, std::uint64_t index,
                                                      std::uint64_t declaredSize)
{
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (!entry)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bool failed{false};
    try
    {
        constexpr std::uint64_t piece{std::uint64_t{1} << 20};
        for (;;)
        {
            const std::uint64_t at = bytes.size();
            if (at > declaredSize)
            {
                failed = true;
                break;
            }
            // One byte past the declared size is asked for, so that an entry delivering more
            // than it declares is seen.
            const auto want = std::min(piece, declaredSize - at + 1);
            bytes.resize(static_cast<std::size_t>(at + want));
            const auto got = zip_fread(entry, bytes.data() + at, want);
            if (got < 0)
            {
                failed = true;
                break;
            }
            bytes.resize(static_cast<std::size_t>(at) + static_cast<std::size_t>(got));
            if (got == 0)
                break;
        }
    }
    catch (const std::exception&)
    {
        failed = true;
    }
    zip_fclose(entry);
    if (failed || bytes.size() != declaredSize)
        return std::nullopt;
    return bytes;
}
} // namespace klvn::sample
