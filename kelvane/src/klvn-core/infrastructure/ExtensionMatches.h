/*
 * Path extension tests shared by the sample loaders and the browser.
 */
#pragma once

#include <filesystem>
#include <string_view>

namespace klvn::infrastructure
{
/// True when the path's extension (with its leading dot, as std::filesystem splits it), in
/// UTF-8, has the length of `extension` and equals it with ASCII letters compared without regard
/// to case (".WAV" matches ".wav"). Raises nothing.
bool extensionMatches(const std::filesystem::path& path, std::string_view extension) noexcept;
} // namespace klvn::infrastructure
