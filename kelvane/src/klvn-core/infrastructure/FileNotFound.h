/*
 * Which errors of a file-system existence or status test mean "there is no such file" (not found,
 * not a directory on the way, a name too long or one the platform cannot form), as opposed to a
 * failure to ask that callers raise or report.
 */
#pragma once

#include <system_error>

namespace klvn::infrastructure
{
inline bool meansFileNotFound(const std::error_code& ec) noexcept
{
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
           ec == std::errc::filename_too_long || ec == std::errc::invalid_argument;
}
} // namespace klvn::infrastructure
