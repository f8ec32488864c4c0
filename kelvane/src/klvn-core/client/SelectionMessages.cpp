/*
 * Decodes selection actions from JSON and carries out the messages that change what is selected or
 * how the editor shows it. Decoding fills in defaults for absent members, so the handlers receive
 * complete values. Most handlers pass the request straight to the engine's selection manager; two
 * write a text directly into an engine field, and zone linking goes through StructureEdits. The
 * handlers here post no audio callback of their own.
 */
#include "client/SelectionMessages.h"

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
#include "selection/SelectionPayloads.h"
#include "structure_edits/StructureEdits.h"
#include "undo_manager/UndoCaptures.h"
#include "undo_manager/UndoItems.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{

namespace
{
// The fallback covers only an absent key. A member that is present must hold a JSON boolean, since
// `get_boolean` throws on another type.
bool optionalFlag(const tao::json::value::object_t& o, const char* key, bool fallback)
{
    const auto it = o.find(key);
    return it == o.end() ? fallback : it->second.get_boolean();
}

// -1 stands for "not addressed": an object with only "p": 2 and "g": 1 yields part 2, group 1 and
// zone -1.
std::int32_t optionalIndex(const tao::json::value::object_t& o, const char* key)
{
    const auto it = o.find(key);
    return it == o.end() ? -1 : payloadFromJson<std::int32_t>(it->second);
}

} // namespace

// A value that is not a JSON object makes `get_object` throw. For example, {"p": 0, "g": 3, "s":
// false} becomes part 0, group 3, zone -1 with `selecting` false and the other three flags true.
// Members with other names are ignored.
SelectionAction PayloadConversion<SelectionAction>::fromJson(const tao::json::value& v)
{
    const auto& o = v.get_object();
    SelectionAction a;
    a.part = optionalIndex(o, "p");
    a.group = optionalIndex(o, "g");
    a.zone = optionalIndex(o, "z");
    a.selecting = optionalFlag(o, "s", true);
    a.distinct = optionalFlag(o, "d", true);
    a.selectingAsLead = optionalFlag(o, "sl", true);
    a.forZone = optionalFlag(o, "fz", true);
    return a;
}

void ApplySelectionActions::executeOnSerialization(const payload_t& actions, engine::Engine& engine,
                                                   MessageController&)
{
    engine.selectionManager->applySelectionActions(engine, actions);
}

void SelectPart::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                        MessageController&)
{
    if (!isPart(part))
        return;
    engine.selectionManager->selectPart(engine, part);
}

// The first text is the key and the second its value, so a later message with the same key
// replaces the stored selection. Neither text is interpreted here.
void UpdateOtherTabSelection::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                     MessageController&)
{
    engine.otherTabSelections[std::get<0>(p)] = std::get<1>(p);
}

void SetGroupCollapsed::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                               MessageController&)
{
    const auto& [part, group, collapsed] = p;
    engine.selectionManager->setGroupCollapsed(engine, part, group, collapsed);
}

void SetAllGroupsCollapsed::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                   MessageController&)
{
    const auto& [part, collapsed] = p;
    engine.selectionManager->setAllGroupsCollapsed(engine, part, collapsed);
}

void SetEditedColormap::executeOnSerialization(const payload_t& text, engine::Engine& engine,
                                               MessageController&)
{
    engine.editedColormap = text;
}

void SetLinkZoneSelection::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                  MessageController&)
{
    structure_edits::StructureEdits(engine).setLinkZoneSelection(std::get<0>(p), std::get<1>(p));
}

} // namespace klvn::messaging::client
