/*
 * klvn::ui::app::loadLayoutAsset: the bytes of one layout document, routing drawing or theme map
 * by its name below "json-assets" ("procrouting-layouts/ser2.json").
 *
 * At the first call of the process a source folder may be chosen: the folder that
 * KLVN_LAYOUT_SOURCE_DIR names (the "json-assets" folder itself) when it exists, else
 * "src/klvn-plugin/json-assets" below the working directory when that exists. An asset found in
 * that folder is read from disk at every call, so an edited layout shows at the next rebuild of
 * its pane; any other comes from the built-in set. The choice is never made again.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace klvn::ui::app
{
/// The asset's bytes, or nothing when it is neither in the source folder nor built in.
std::optional<std::string> loadLayoutAsset(const std::string& name);

/// A regular file's whole content, or nothing when it is missing, not a file or unreadable.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);
} // namespace klvn::ui::app
