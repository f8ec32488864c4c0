/*
 * Answers client queries by reading the engine and sending the result back, without storing an
 * undo step. A query whose part, lead zone, zone or sample can't be found returns silently, so the
 * client gets no reply rather than an error. Three handlers leave the sending to the engine, the
 * selection manager or a helper, while the sample path is looked up and sent here.
 */
#include "client/RequestMessages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>
#include <fmt/format.h>
#include <source_location>

#include "dsp/processor/ProcessorRegistry.h"
#include "engine/OperationCallText.h"
#include "json/EngineState.h"
#include "json_records/JsonRules.h"
#include "json_records/StreamContext.h"
#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"
#include "client/ClientMessageHelpers.h"
#include "client/ValueUpdateMessages.h"
#include "patch_io/PatchIO.h"
#include "protocol/EngineToClientMessageId.h"
#include "sample/SampleManager.h"
#include "selection/SelectionPayloads.h"
#include "undo_manager/UndoCaptures.h"
#include "undo_manager/UndoItems.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{
using engine::detail::unavailable;

void RequestPartStructure::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                                  MessageController&)
{
    // Tested at 32 bits, before the cast below: 65536 cast to 16 bits would become 0 and pass for
    // the first part.
    if (!isPart(part))
        return;
    sendPartZoneMappingToClient(engine, static_cast<std::int16_t>(part));
}

void RequestLeadZoneData::executeOnSerialization(const payload_t&, engine::Engine& engine,
                                                 MessageController&)
{
    ZoneAddress lead;
    // Fills `lead` when it succeeds, so the address may be read only after this test.
    if (!validLeadZone(engine, lead))
        return;
    engine.selectionManager->sendLeadZoneData(engine, lead.part, lead.group, lead.zone);
}

void RequestEngineStructure::executeOnSerialization(const payload_t&, engine::Engine& engine,
                                                    MessageController&)
{
    engine.sendAllPartsStructureToClient();
}

void RequestSamplePath::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                               MessageController&)
{
    const auto& [address, requested] = p;
    const auto* zone = engine.zoneAt(address.part, address.group, address.zone);
    if (!zone)
        return;
    const auto& variants = zone->variantData.variants;
    // A requested variant that is out of range or inactive falls back to variant 0: with only
    // variant 0 active, both -1 and 3 give 0. The range tests come first because the last test
    // indexes with the value.
    auto variant = requested;
    if (variant < 0 || variant >= static_cast<std::int32_t>(variants.size()) ||
        !variants[static_cast<std::size_t>(variant)].active)
        variant = 0;
    // Needed after the fallback too, as variant 0 may itself be inactive.
    if (!variants[static_cast<std::size_t>(variant)].active)
        return;
    const auto sample =
        engine.sampleManager
            ? engine.sampleManager->getSample(variants[static_cast<std::size_t>(variant)].sampleID)
            : nullptr;
    if (!sample || sample->path.empty())
        return;
    // u8string gives UTF-8 on every platform, but as char8_t, so the bytes are copied unchanged
    // into the std::string that the message takes.
    const auto text = sample->path.u8string();
    sendToClient<EngineToClientMessageId::samplePath>(
        std::string(reinterpret_cast<const char*>(text.data()), text.size()),
        *engine.messageController);
}

} // namespace klvn::messaging::client
