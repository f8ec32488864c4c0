/*
 * Writes and reads the RIFF container of a patch without interpreting the document it carries. The
 * writer lays down manifest, optional sample list and data. The reader copies out manifest, data
 * and paths, and runs each listed path's index through the embedded-file lookup, so a damaged list
 * fails at load. Paths and name/content pairs correspond by position alone, so both must be
 * written in the same order.
 */
#include "patch_io/PatchFile.h"

#include <algorithm>

#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "infrastructure/PathText.h"

namespace klvn::patch_io
{
using sample::riff::Node;

std::string buildPatchFile(std::string_view type, std::string_view data, bool monolith,
                           std::vector<EmbeddedFile> embedded)
{
    std::vector<Node> top;
    top.push_back(Node::chunk(manifestId, tao::json::to_string(tao::json::value{
                                              {"type", std::string(type)}, {"version", "1"}})));
    if (monolith)
    {
        std::sort(embedded.begin(), embedded.end(),
                  [](const auto& a, const auto& b) { return a.path < b.path; });
        // Only adjacent duplicates are dropped, which the sort by the same key guarantees. When
        // two entries share a path, which one's bytes survive is unspecified.
        embedded.erase(std::unique(embedded.begin(), embedded.end(),
                                   [](const auto& a, const auto& b) { return a.path == b.path; }),
                       embedded.end());
        auto list = Node::list(samplesListType);
        // Starts as an array so that a monolith without samples stores [] and the reader's
        // get_array still succeeds.
        tao::json::value paths = tao::json::empty_array;
        for (const auto& e : embedded)
            paths.get_array().emplace_back(infrastructure::pathToUtf8(e.path));
        list.add(Node::chunk(samplePathsId, tao::json::to_string(paths)));
        // This reference points into `list`, so the pairs must be added before `list` is moved
        // into `top`.
        auto& files = list.add(Node::list(sampleFilesListType));
        for (auto& e : embedded)
        {
            files.add(Node::chunk(sampleFileNameId,
                                  infrastructure::pathToUtf8(e.path.filename()) + '\0'));
            files.add(Node::chunk(sampleFileDataId, std::move(e.bytes)));
        }
        top.push_back(std::move(list));
    }
    top.push_back(Node::chunk(dataId, std::string(data)));
    return sample::riff::serialize(formKLVN, top);
}

PatchFileContents readPatchFile(std::string_view bytes)
{
    const auto root = sample::riff::parse(bytes);
    if (root.id != formKLVN)
        throw RiffError("Not a Kelvane patch file");
    PatchFileContents r;
    const auto* manifest = root.lastChunk(manifestId);
    if (!manifest)
        throw RiffError("File has no KLVN manifest chunk");
    const auto manifestValue = tao::json::from_string(manifest->body);
    for (const auto& [key, value] : manifestValue.get_object())
        r.manifest.emplace(key, value.get_string());
    const auto* data = root.lastChunk(dataId);
    if (!data)
        throw RiffError("File has no KLVN data chunk");
    // Copied because callers may pass a temporary buffer, which is gone once the contents are
    // used.
    r.data = std::string(data->body);
    if (const auto* list = root.firstList(samplesListType))
    {
        const auto* paths = list->lastChunk(samplePathsId);
        if (!paths)
            throw RiffError("Monolith sample list has no paths chunk");
        const auto value = tao::json::from_string(paths->body);
        for (const auto& p : value.get_array())
            r.embeddedPaths.push_back(infrastructure::pathFromUtf8Text(p.get_string()));
        const auto* files = list->firstList(sampleFilesListType);
        // Two children make one pair and an odd last child is not counted: 5 children give 2
        // pairs. Surplus pairs are tolerated, missing ones are not.
        const auto pairs = files ? files->children.size() / 2 : 0;
        if (pairs < r.embeddedPaths.size())
            throw RiffError("Monolith sample list names more files than it holds");
        // Called only for its exceptions; the results are dropped.
        for (std::size_t i = 0; i < r.embeddedPaths.size(); ++i)
            (void)embeddedFile(root, i);
    }
    return r;
}

std::pair<std::string, std::string_view> embeddedFile(const sample::riff::Parsed& root,
                                                      std::size_t index)
{
    const auto* list = root.firstList(samplesListType);
    const auto* files = list ? list->firstList(sampleFilesListType) : nullptr;
    if (!files || index >= files->children.size() / 2)
        throw RiffError("The file embeds no sample " + std::to_string(index));
    const auto& name = files->children[2 * index];
    const auto& data = files->children[2 * index + 1];
    if (name.isList || name.id != sampleFileNameId || data.isList || data.id != sampleFileDataId)
        throw RiffError("The embedded sample list is damaged");
    // The name ends at its first NUL, or is taken whole without one. The bytes are a view, valid
    // only while the storage behind `root` lives.
    return {std::string(name.body.substr(0, name.body.find('\0'))), data.body};
}
} // namespace klvn::patch_io
