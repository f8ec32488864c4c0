/*
 * Links table warm-up callbacks into a list, walks it once, and answers position lookups by
 * scanning a table's rows. Nodes must be pushed before the walk, since one pushed later is not
 * called. A missed lookup yields the table's empty record.
 */
#include "utils/MemberMetadataTable.h"

#include <mutex>

#include <fmt/format.h>

#include "utils/Logging.h"

namespace klvn
{
// Constant-initialised, so load-time pushes from other source files find it ready.
MemberMetaDataWarmupNode* memberMetaDataWarmupHead{nullptr};

void pushMemberMetaDataWarmup(MemberMetaDataWarmupNode& node) noexcept
{
    // The node is linked in place, not copied, so it must outlive the walk; the last one pushed
    // runs first.
    node.next = memberMetaDataWarmupHead;
    memberMetaDataWarmupHead = &node;
}

void runMemberMetaDataWarmup()
{
    static std::once_flag walked;
    // If a callback throws, the flag stays unset and the next call walks again from the head.
    std::call_once(walked,
                   []
                   {
                       for (auto* node = memberMetaDataWarmupHead; node; node = node->next)
                           node->callback();
                   });
}
} // namespace klvn

namespace klvn::member_metadata_detail
{
Table::Table(std::string_view typeName, const char* declarationFile, int declarationLine,
             std::vector<Row> rows)
    : rows(std::move(rows)), typeName(typeName), declarationFile(declarationFile),
      declarationLine(declarationLine)
{
}

const ParamMetaData* Table::find(uint64_t position) const noexcept
{
    if (position == memberMetaDataBuildPosition)
        return nullptr;
    for (const auto& r : rows)
        if (r.positions[0] == position || r.positions[1] == position)
            return &r.record;
    return nullptr;
}

const ParamMetaData& Table::lookup(uint64_t position) const
{
    // The build position has every bit set, the quiet bit included, so it is excluded first. A
    // quiet request for 24 is searched as 24.
    const bool quiet =
        position != memberMetaDataBuildPosition && (position & memberMetaDataQuietLookup) != 0;
    if (quiet)
        position &= ~memberMetaDataQuietLookup;
    if (const auto* found = find(position))
        return *found;
    if (!quiet && position != memberMetaDataBuildPosition)
        logFromSource(declarationFile, declarationLine, logChannelWarnings,
                      fmt::format("Failed to bind {} position element of {}", position, typeName));
    return empty;
}

const std::vector<std::pair<int32_t, std::string>>& processorRoutingLabels()
{
    // Built on the first call, then shared by reference.
    static const std::vector<std::pair<int32_t, std::string>> labels{
        {0, "S1"}, {1, "S2"}, {2, "S3"}, {3, "P1"}, {4, "P2"}, {5, "P3"}, {6, "BYP"}};
    return labels;
}
} // namespace klvn::member_metadata_detail
