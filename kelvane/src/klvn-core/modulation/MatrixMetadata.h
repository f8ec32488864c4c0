/*
 * klvn::modulation::shared::MatrixMetadata: what one zone's or one group's modulation matrix
 * offers the editor (engine-to-client messages 10 and 12): its sources, targets and curves with
 * their display texts, and a code for each source whose code is not 0.
 *
 * It is one tuple so that the generic payload rules apply: every tuple and pair travels as a
 * JSON array in element order, every list as an array (json/MatrixMetadataJson.h).
 * Built on the serialization thread; never touched by the audio thread.
 */
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "modulation/ModulationShared.h"

namespace klvn::modulation::shared
{
/// (identifier, (group label, name))
using MatrixSourceEntry = std::pair<SourceIdentifier, std::pair<std::string, std::string>>;
/// (identifier, (label, name, alternative label, alternative name), integer computed for the
/// zone or group, first flag computed for it, starts-a-section flag)
using MatrixTargetEntry =
    std::tuple<TargetIdentifier, std::tuple<std::string, std::string, std::string, std::string>,
               int32_t, bool, bool>;
/// (curve id, (first name, second name))
using MatrixCurveEntry = std::pair<uint32_t, std::pair<std::string, std::string>>;
/// (source, its code for this zone or group; only codes other than 0 are listed)
using MatrixSourceCodeEntry = std::pair<SourceIdentifier, int32_t>;

/// (flag, sources, targets, curves, source codes). The flag is true in every record built for a
/// zone or group; the default record (flag false, lists empty) tells the editor there is none.
using MatrixMetadata =
    std::tuple<bool, std::vector<MatrixSourceEntry>, std::vector<MatrixTargetEntry>,
               std::vector<MatrixCurveEntry>, std::vector<MatrixSourceCodeEntry>>;
} // namespace klvn::modulation::shared

namespace klvn::modulation
{
using shared::MatrixMetadata;
} // namespace klvn::modulation
