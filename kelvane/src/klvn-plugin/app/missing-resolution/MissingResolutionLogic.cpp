/*
 * Reads what it needs from an item's JSON on each call and keeps no state between calls. Item
 * lookup and sibling search both rest on the same tolerant member lookup, so a malformed item
 * counts as having no id or path instead of failing. The file system is consulted just for sibling
 * candidates.
 */
#include "missing-resolution/MissingResolutionLogic.h"

#include <system_error>

#include <tao/json/value.hpp>

#include "editor-shared/FileNames.h"

namespace klvn::ui::app::missing_resolution
{
namespace fs = std::filesystem;

namespace
{
// The pointer refers into the item's own JSON, so it must not outlive the item; null means no such
// key or no object at all.
const tao::json::value* member(const WorkItem& item, const char* key)
{
    return item.value.is_object() ? item.value.find(key) : nullptr;
}

bool isRegularFile(const fs::path& p)
{
    // The error code overload reports a failed check here instead of throwing.
    std::error_code ec;
    const bool regular = fs::is_regular_file(p, ec);
    return regular && !ec;
}
} // namespace

fs::path workItemPath(const WorkItem& item)
{
    const auto* p = member(item, "p");
    if (!p || !p->is_string_type())
        return {};
    return shared::pathFromUtf8(p->as<std::string>());
}

bool sameWorkItem(const WorkItem& a, const WorkItem& b)
{
    const auto* ia = member(a, "i");
    const auto* ib = member(b, "i");
    const bool sameId = (!ia && !ib) || (ia && ib && *ia == *ib);
    return sameId && workItemPath(a) == workItemPath(b);
}

std::optional<std::size_t> findWorkItem(const std::vector<WorkItem>& items, const WorkItem& item)
{
    for (std::size_t i = 0; i < items.size(); ++i)
        if (sameWorkItem(items[i], item))
            return i;
    return std::nullopt;
}

std::vector<Resolution> findSiblings(const std::vector<WorkItem>& items, const WorkItem& resolved,
                                     const fs::path& chosen)
{
    const auto resolvedPath = workItemPath(resolved);
    const auto oldFolder = resolvedPath.parent_path();
    const auto newFolder = chosen.parent_path();
    std::vector<Resolution> siblings;
    for (const auto& item : items)
    {
        const auto path = workItemPath(item);
        // With /a/kick.wav resolved to /b/kick2.wav, a missing /a/snare.wav is looked for at
        // /b/snare.wav, while /a/sub/hat.wav is skipped for its different parent.
        if (path == resolvedPath || path.parent_path() != oldFolder || !path.has_filename())
            continue;
        // Only a file can replace a sample: a folder of that name is no candidate.
        auto candidate = newFolder / path.filename();
        if (isRegularFile(candidate))
            siblings.push_back({item, std::move(candidate)});
    }
    return siblings;
}

tao::json::value resolutionPayload(const Resolution& r)
{
    return tao::json::value::array({r.item.value, shared::utf8Text(r.file)});
}
} // namespace klvn::ui::app::missing_resolution
