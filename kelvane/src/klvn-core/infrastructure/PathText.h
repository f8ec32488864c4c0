/*
 * Paths as UTF-8 text and back, for messages, log lines, database rows and the libraries that
 * take narrow file names.
 */
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace klvn::infrastructure
{
inline std::string pathToUtf8(const std::filesystem::path& path)
{
    const auto text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

inline std::filesystem::path pathFromUtf8Text(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
} // namespace klvn::infrastructure
