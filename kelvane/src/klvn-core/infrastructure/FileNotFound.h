/*
 * Which errors of a file-system existence or status test mean "there is no such file" (not found,
 * not a directory on the way, a name too long or one the platform cannot form), as opposed to a
 * failure to ask that callers raise or report; and the test the sample loaders ask, which never
 * raises.
 */
#pragma once

#include <filesystem>
#include <system_error>

namespace klvn::infrastructure
{
inline bool meansFileNotFound(const std::error_code& ec) noexcept
{
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
           ec == std::errc::filename_too_long || ec == std::errc::invalid_argument;
}

/// Whether a regular file is at `path`. A path the file system cannot resolve (no such file, a
/// symbolic link loop, a path through a file, a name too long, a folder it may not search) names
/// no file, like a folder, a device or a pipe in a file's place: false, never an exception.
inline bool regularFileAt(const std::filesystem::path& path) noexcept
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::is_regular_file(status);
}
} // namespace klvn::infrastructure
