/*
 * Builds save paths from a user's name and a dialog pattern. The path functions clean the name or
 * derive the extension first, then join the parts as UTF-8.
 */
#include "FileNames.h"

#include <algorithm>
#include <system_error>

#include "HeaderLogic.h"

namespace klvn::ui::app::shared
{
namespace fs = std::filesystem;

namespace
{
fs::path fromUtf8(const std::string& s)
{
    // The char8_t cast makes the path read the bytes as UTF-8; plain char would use the platform's
    // narrow encoding, which can differ on Windows.
    return fs::path(reinterpret_cast<const char8_t*>(s.c_str()));
}
} // namespace

std::string sanitizeFileName(std::string_view name)
{
    std::string out;
    for (const char c : name)
    {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            continue;
        out += c;
    }
    const auto keep = [](char c) { return c != ' ' && c != '.'; };
    const auto first = std::find_if(out.begin(), out.end(), keep);
    const auto last = std::find_if(out.rbegin(), out.rend(), keep).base();
    // If nothing but blanks and full stops remains, first is the end and last the beginning, so
    // the result is empty. " a/b. " gives "ab".
    return first < last ? std::string(first, last) : std::string{};
}

std::string patternExtension(std::string_view pattern)
{
    if (!pattern.empty() && pattern.front() == '*')
        pattern.remove_prefix(1);
    std::string e(pattern);
    // "klm" also gives ".klm", while "*" leaves a lone full stop and so gives nothing.
    if (e.empty() || e.front() != '.')
        e.insert(e.begin(), '.');
    return e.size() > 1 ? e : std::string{};
}

fs::path makeSuggestedSaveFile(const fs::path& folder, std::string_view name,
                               std::string_view pattern)
{
    const auto clean = sanitizeFileName(name);
    if (clean.empty())
        return folder;
    return folder / fromUtf8(clean + patternExtension(pattern));
}

fs::path withForcedExtension(const fs::path& path, std::string_view pattern)
{
    const auto e = patternExtension(pattern);
    if (path.filename().empty() || e.empty() || hasExtension(path, e))
        return path;
    // Appends and does not replace: "a.b" with "*.klm" becomes "a.b.klm".
    auto out = path;
    out += fromUtf8(e);
    return out;
}

std::optional<fs::path> inPlaceSavePath(const fs::path& stored, std::string_view name,
                                        std::string_view pattern)
{
    const auto clean = sanitizeFileName(name);
    std::error_code ec;
    if (stored.empty() || clean.empty() || !fs::is_directory(stored.parent_path(), ec) || ec)
        return std::nullopt;
    return withForcedExtension(stored.parent_path() / fromUtf8(clean), pattern);
}
} // namespace klvn::ui::app::shared
