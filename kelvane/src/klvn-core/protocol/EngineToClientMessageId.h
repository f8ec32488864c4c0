/*
 * The ids of the 47 engine-to-client messages. Editor and engine must use the same numbers: the
 * id travels in the envelope {"id", "object"} of every message the engine sends.
 */
#pragma once

#include <cstdint>

namespace klvn::messaging::client
{
enum class EngineToClientMessageId : std::int32_t
{
    userReport = 0,
    importWarnings = 1,
    reservedStringMap = 2,
    longOperationStatus = 3,
    engineStatus = 4,
    envelopeData = 5,
    zoneMappingData = 6,
    zoneVariants = 7,
    engineStructure = 8,
    processorTypeList = 9,
    zoneMatrixMetadata = 10,
    zoneRoutingTable = 11,
    groupMatrixMetadata = 12,
    groupRoutingTable = 13,
    modulatorStorage = 14,
    miscSources = 15,
    audioSource = 16,
    zoneOutput = 17,
    groupOutput = 18,
    clipboardContentType = 19,
    groupTriggerConditions = 20,
    partKeyswitchMap = 21,
    learnedNote = 22,
    processorSlotData = 23,
    partConfiguration = 24,
    partNames = 25,
    patchPaths = 26,
    selectedPart = 27,
    partZoneMapping = 28,
    selectionState = 29,
    otherTabSelection = 30,
    busEffectData = 31,
    busSendData = 32,
    browserRefresh = 33,
    browserWorkerProgress = 34,
    macroFullState = 35,
    macroValue = 36,
    missingSampleWorkItems = 37,
    instrumentLoadResult = 38,
    tuningStatus = 39,
    sclKbmTexts = 40,
    mpeTuningAwareness = 41,
    pitchBendTuningAwareness = 42,
    omniFlavor = 43,
    editedColormap = 44,
    samplePath = 45,
    audioTripsReply = 46,
};

inline constexpr std::int32_t numEngineToClientMessages{47};

/// Only these two are kept while no client is registered and delivered when one registers.
constexpr bool isBufferedWithoutClient(EngineToClientMessageId id) noexcept
{
    return id == EngineToClientMessageId::userReport ||
           id == EngineToClientMessageId::importWarnings;
}
} // namespace klvn::messaging::client
