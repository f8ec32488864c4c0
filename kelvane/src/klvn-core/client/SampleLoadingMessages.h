/*
 * Client messages that load samples and container elements into zones and groups (62 to 69, 131,
 * 133). Paths travel as UTF-8 texts; a path is only opened as the file kind its message names.
 *
 * Each type names its id, its payload type and `executeOnSerialization`, which runs on the
 * serialization thread with the engine mutex held (see ClientMessageDispatch.h). The payload is
 * decoded whole and checked before anything is recorded or changed; a request that fails a check
 * raises std::invalid_argument, which the message boundary reports.
 */
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>
#include <tao/json/value.hpp>

#include "engine/Engine.h"
#include "json_records/BusEffectStorageJson.h"
#include "json_records/BusSendStorageJson.h"
#include "json_records/CompoundElementJson.h"
#include "json_records/MacroJson.h"
#include "json/MissingResolutionWorkItemJson.h"
#include "json/PartConfigurationJson.h"
#include "json/PartNamesJson.h"
#include "json_records/SampleFileAddressJson.h"
#include "json/ZoneAddressJson.h"
#include "client/ClientMessageDeclaration.h"
#include "client/ClientPayloads.h"
#include "protocol/PayloadConversion.h"
#include "sample/compound/CompoundElement.h"
#include "undo_manager/UndoItems.h"

namespace klvn::messaging::client
{
// Loading samples and container elements.
KLVN_CLIENT_MESSAGE(LoadSampleIntoSelectedPartAndGroup, std::string);
KLVN_CLIENT_MESSAGE(LoadSampleIntoSelectedPartAndGroupWithRanges,
                    std::tuple<std::string, I32, I32, I32, I32, I32>);
KLVN_CLIENT_MESSAGE(LoadSamplesIntoNewZoneAsVariants,
                    std::tuple<std::vector<std::string>, I32, I32, I32, I32, I32>);
KLVN_CLIENT_MESSAGE(LoadSampleIntoGroup, std::tuple<std::string, I32, I32>);
KLVN_CLIENT_MESSAGE(LoadSamplesIntoZone, std::tuple<std::string, I32, I32, I32, I32>);
KLVN_CLIENT_MESSAGE(AutoLoadSampleIntoLeadZone, std::string);
KLVN_CLIENT_MESSAGE(LoadCompoundElementIntoSelectedPartAndGroup,
                    std::tuple<CompoundElement, I32, I32, I32, I32, I32>);
KLVN_CLIENT_MESSAGE(LoadCompoundElementIntoZone, std::tuple<CompoundElement, I32, I32, I32, I32>);
/// [[path, root key, key start, key end, velocity start, velocity end, file-mapping flag]...,
/// part, group].
KLVN_CLIENT_MESSAGE(
    LoadSamplesIntoPartAndGroup,
    std::tuple<std::vector<std::tuple<std::string, I32, I32, I32, I32, I32, bool>>, I32, I32>);
/// [[path, variant]..., [element, variant]..., part, group, zone].
KLVN_CLIENT_MESSAGE(LoadSampleSetIntoZone,
                    std::tuple<std::vector<std::tuple<std::string, I32>>,
                               std::vector<std::tuple<CompoundElement, I32>>, I32, I32, I32>);

/// The message types of this file, for the handler table.
using SampleLoadingMessages =
    std::tuple<LoadSampleIntoSelectedPartAndGroup, LoadSampleIntoSelectedPartAndGroupWithRanges,
               LoadSamplesIntoNewZoneAsVariants, LoadSampleIntoGroup, LoadSamplesIntoZone,
               AutoLoadSampleIntoLeadZone, LoadCompoundElementIntoSelectedPartAndGroup,
               LoadCompoundElementIntoZone, LoadSamplesIntoPartAndGroup, LoadSampleSetIntoZone>;
} // namespace klvn::messaging::client
