/*
 * Builds the file names, start folders and dialog settings used for saving parts and multis. A
 * name is first cleaned, then given the extension derived from the dialog pattern, then joined to
 * a folder. Text is treated as UTF-8 whenever it becomes a path or comes from one. Folder checks
 * use the error-code form of the filesystem calls, so a folder that cannot be examined counts as
 * absent and the next choice is taken.
 */
#include "editor-shared/FileNames.h"

#include <algorithm>
#include <system_error>

#include "editor-shared/HeaderLogic.h"

namespace klvn::ui::app::shared
{
namespace fs = std::filesystem;

std::string utf8Text(const fs::path& p)
{
    const auto s = p.u8string();
    return {reinterpret_cast<const char*>(s.data()), s.size()};
}

fs::path pathFromUtf8(const std::string& text)
{
    // The char8_t pointer makes the path constructor read the bytes as UTF-8 instead of the
    // platform's narrow encoding.
    return fs::path(reinterpret_cast<const char8_t*>(text.c_str()));
}

std::string sanitizeFileName(std::string_view name)
{
    std::string out;
    for (const char c : name)
    {
        // Where char is signed, bytes from 128 up are negative and would fall below 32; the cast
        // keeps UTF-8 letters in the name.
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            continue;
        out += c;
    }
    const auto keep = [](char c) { return c != ' ' && c != '.'; };
    const auto first = std::find_if(out.begin(), out.end(), keep);
    // The reverse search's base points one past the last kept character. " My: Kit. " ends as "My
    // Kit"; a name of only blanks and stops gives last before first, or both equal, and so an
    // empty string.
    const auto last = std::find_if(out.rbegin(), out.rend(), keep).base();
    return first < last ? std::string(first, last) : std::string{};
}

std::string patternExtension(std::string_view pattern)
{
    if (!pattern.empty() && pattern.front() == '*')
        pattern.remove_prefix(1);
    std::string e(pattern);
    // A pattern without a dot gets one, so "klm" also gives ".klm"; "*" leaves just the dot, which
    // counts as no extension.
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
    return folder / pathFromUtf8(clean + patternExtension(pattern));
}

fs::path withForcedExtension(const fs::path& path, std::string_view pattern)
{
    const auto e = patternExtension(pattern);
    if (path.filename().empty() || e.empty() || hasExtension(path, e))
        return path;
    auto out = path;
    // Appends instead of replacing, so "Kit 1.5" becomes "Kit 1.5.klp" and keeps its ".5".
    out += pathFromUtf8(e);
    return out;
}

std::optional<fs::path> inPlaceSavePath(const fs::path& stored, std::string_view name,
                                        std::string_view pattern)
{
    const auto clean = sanitizeFileName(name);
    std::error_code ec;
    // Only the folder has to exist; the stored file itself may have been moved or deleted.
    if (stored.empty() || clean.empty() || !fs::is_directory(stored.parent_path(), ec) || ec)
        return std::nullopt;
    return withForcedExtension(stored.parent_path() / pathFromUtf8(clean), pattern);
}
std::optional<SaveDialog> saveDialogFor(bool multi, SaveStyles style)
{
    // Tested before the multi split because collecting opens a folder dialog for both kinds.
    if (style == COLLECT_SAMPLES_ONLY)
        return SaveDialog{"Collect Samples", multi ? "*.klm" : "*.klp", chooseFolderFlags};
    if (multi)
    {
        if (style == AS_SFZ)
            return std::nullopt;
        return SaveDialog{"Save Multi", "*.klm", saveFileFlags};
    }
    if (style == AS_SFZ)
        return SaveDialog{"Export to SFZ", "*.sfz", saveFileFlags};
    return SaveDialog{"Save Part", "*.klp", saveFileFlags};
}

fs::path fallbackPatchDirectory(const std::string& lastSavedPath, const fs::path& patchesFolder)
{
    std::error_code ec;
    if (!lastSavedPath.empty())
        if (const auto last = pathFromUtf8(lastSavedPath); fs::is_directory(last, ec) && !ec)
            return last;
    return patchesFolder;
}

fs::path resolveDefaultPatchDirectory(const fs::path& stored, const std::string& lastSavedPath,
                                      const fs::path& patchesFolder)
{
    std::error_code ec;
    if (!stored.empty() && fs::is_directory(stored.parent_path(), ec) && !ec)
        return stored.parent_path();
    return fallbackPatchDirectory(lastSavedPath, patchesFolder);
}

fs::path savedDirectoryOf(const fs::path& result)
{
    std::error_code ec;
    // A newly typed file name does not exist yet, so it is no directory and its parent is taken.
    return fs::is_directory(result, ec) && !ec ? result : result.parent_path();
}
} // namespace klvn::ui::app::shared
