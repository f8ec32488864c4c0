/*
 * The assets built into the plug-in: each file of the repository's "json-assets" folder, under
 * its path "json-assets/<relative path>". The table is generated at build time.
 */
#pragma once

#include <cstddef>
#include <span>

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
} // namespace klvn::ui::app
