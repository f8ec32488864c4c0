/*
 * The missing-sample screen's decisions without a toolkit: which item a choice resolves, which
 * other missing files the chosen file's folder resolves with it, and the payloads of the
 * resolution messages.
 *
 * A work item is kept as the engine sent it (an object with the sample id "i", the missing path
 * "p" as UTF-8 text and the container flag "m") and sent back unchanged. Items are told apart by
 * their sample id and path together: a list that the engine replaced while a dialog was open is
 * searched for the item the dialog was opened for, never read by a row number taken earlier.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "protocol/EngineToClientReaders.h"

namespace klvn::ui::app::missing_resolution
{
using WorkItem = messaging::client::JsonRecord;

/// The item's missing path; empty when it has none or it is not text.
std::filesystem::path workItemPath(const WorkItem& item);
/// The same sample id and the same path (both absent counts as the same).
bool sameWorkItem(const WorkItem& a, const WorkItem& b);
/// Where the item is in the list now, or nothing when the list no longer holds it.
std::optional<std::size_t> findWorkItem(const std::vector<WorkItem>& items, const WorkItem& item);

/// A missing item and the file that replaces it.
struct Resolution
{
    WorkItem item;
    std::filesystem::path file;
};

/// The other items that lived in the resolved item's old folder and whose file names exist as
/// regular files in the chosen file's folder, in list order, each paired with that file. Items
/// with the resolved item's own path are skipped. Paths compare element by element, letter case
/// counting; a file whose existence cannot be checked counts as absent.
std::vector<Resolution> findSiblings(const std::vector<WorkItem>& items, const WorkItem& resolved,
                                     const std::filesystem::path& chosen);

/// The [item, path] pair of messages 123 and 124, the path as UTF-8 text.
tao::json::value resolutionPayload(const Resolution& r);
} // namespace klvn::ui::app::missing_resolution
