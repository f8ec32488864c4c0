/*
 * Finds a layout asset by name, first as a file in an optional source folder and then in the
 * built-in set. A file that is missing or cannot be opened in the folder falls through to the
 * built-in asset.
 */
#include "layout-assets/LayoutAssets.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "editor-responses/EmbeddedAssets.h"

namespace klvn::ui::app
{
namespace
{
namespace fs = std::filesystem;

// The error-code overload is used so that a path that cannot be examined counts as missing instead
// of throwing.
bool pathExists(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(p, ec) && !ec;
}

const std::optional<fs::path>& sourceFolder()
{
    // The static is initialised once, so later changes to the environment have no effect. An
    // unset, empty or nonexistent folder name moves on to the second candidate.
    static const std::optional<fs::path> folder = []() -> std::optional<fs::path>
    {
        if (const char* env = std::getenv("KLVN_LAYOUT_SOURCE_DIR"); env && *env)
            if (const fs::path p(env); pathExists(p))
                return p;
        if (const fs::path p = fs::path("src/klvn-plugin") / "json-assets"; pathExists(p))
            return p;
        return std::nullopt;
    }();
    return folder;
}

} // namespace

std::optional<std::string> readWholeFile(const fs::path& p)
{
    std::error_code ec;
    if (!fs::is_regular_file(p, ec) || ec)
        return std::nullopt;
    // Binary mode keeps the bytes as stored, without line-end translation.
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

std::optional<std::string> loadLayoutAsset(const std::string& name)
{
    if (const auto& folder = sourceFolder())
        if (auto text = readWholeFile(*folder / name))
            return text;
    const auto* asset = findBuiltInAsset("json-assets/" + name);
    if (!asset)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(asset->bytes), asset->size);
}
} // namespace klvn::ui::app
