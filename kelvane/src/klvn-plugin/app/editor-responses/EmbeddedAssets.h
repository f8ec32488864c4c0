/*
 * The assets built into the plug-in: each file of the repository's "json-assets" folder, under
 * its path "json-assets/<relative path>". The table is generated at build time.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace klvn::ui::app
{
struct EmbeddedAsset
{
    const char* path;
    const unsigned char* bytes;
    std::size_t size;
};

/// Sorted by path.
std::span<const EmbeddedAsset> builtInAssets();

/// The built-in asset stored under exactly `path`; none when there is no such asset.
inline const EmbeddedAsset* findBuiltInAsset(std::string_view path)
{
    const auto assets = builtInAssets();
    const auto it = std::lower_bound(assets.begin(), assets.end(), path,
                                     [](const EmbeddedAsset& a, std::string_view p)
                                     { return std::string_view(a.path) < p; });
    return it != assets.end() && path == it->path ? &*it : nullptr;
}
} // namespace klvn::ui::app
