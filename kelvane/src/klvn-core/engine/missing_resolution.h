/*
 * Missing-sample resolution: the records with which the engine lists the samples of a restored
 * patch whose files could not be found, and with which the editor asks for one to be replaced.
 *
 * A plain value; made on the serialization thread when the list is built, copied into messages.
 */
#pragma once

#include <filesystem>

#include "sample/SampleID.h"

namespace klvn::engine
{
/// One missing sample file of the patch.
struct MissingResolutionWorkItem
{
    /// Identity under which the sample manager holds the missing sample.
    SampleID missingID{};
    /// The path the patch stored for the missing file.
    std::filesystem::path path;
    /// The file supplied several samples of the patch (a container file); such an item is
    /// resolved from a container.
    bool isMultiUsed{false};
};
} // namespace klvn::engine
