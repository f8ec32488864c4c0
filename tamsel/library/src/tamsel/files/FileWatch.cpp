/*
 * Finds the latest modification time among a set of files and compares it with a recorded one, so
 * only the newest file decides the answer.
 */
#include "tamsel/files/FileWatch.h"

#include <system_error>
#include <utility>

namespace sfz
{
FileWatch::FileWatch(std::vector<std::filesystem::path> files,
                     std::optional<std::filesystem::file_time_type> recorded, Rule rule)
    : files_(std::move(files)), recorded_(recorded), rule_(rule)
{
}

std::optional<std::filesystem::file_time_type>
FileWatch::newestTime(const std::vector<std::filesystem::path>& files)
{
    std::optional<std::filesystem::file_time_type> newest;
    for (const auto& file : files)
    {
        // The error_code form reports a missing file here instead of throwing, so the loop can
        // skip it.
        std::error_code error;
        const auto time = std::filesystem::last_write_time(file, error);
        if (!error && (!newest || time > *newest))
            newest = time;
    }
    return newest;
}

bool FileWatch::changed() const
{
    if (empty())
        return false;
    const auto newest = newestTime(files_);
    if (!newest)
        return false;
    // Different also catches a newest time that moved backwards, as when the newest file is
    // deleted.
    return rule_ == Rule::Newer ? *newest > *recorded_ : *newest != *recorded_;
}
} // namespace sfz
