/*
 * The processor pane's decisions without a toolkit: the type list of engine message 9 and the
 * slot description of message 23; the type menu as data; the messages a pane sends for type
 * changes, copies, drops and pastes; the cells of the default four-column layout; the layout
 * document of each processor type.
 *
 * The slot's settings and its description are the engine's own records
 * (protocol/ProcessorStorage.h, protocol/ProcessorControlDescription.h), read from and written
 * to the JSON of messages 23 and 59 with json_records/ProcessorStorageJson.h and
 * json_records/ProcessorControlDescriptionJson.h; the value messages (52 to 54) name the
 * storage's members by byte position.
 *
 * Threads: the user-interface thread (pure functions over their arguments).
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tao/json/forward.hpp>

#include "protocol/ProcessorControlDescription.h"
#include "protocol/ProcessorStorage.h"

#include "editor-responses/MenuModel.h"
#include "editor-responses/Rect.h"

namespace klvn::messaging::client
{
struct JsonRecord;
}

namespace klvn::ui::app::edit_screen
{
using klvn::dsp::processor::maxProcessorFloatParams;
using klvn::dsp::processor::maxProcessorIntParams;
/// One processor slot's settings as the engine last sent them: the engine's record.
using klvn::dsp::processor::ProcessorStorage;
/// What the editor shows for one slot (the description of engine message 23): the engine's
/// record.
using klvn::dsp::processor::ProcessorControlDescription;

/// One entry of the engine's processor type list (message 9).
struct ProcessorTypeEntry
{
    std::int32_t id{0};
    std::string streamingName;
    std::string displayName;
    std::string displayGroup;
    bool groupOnly{false};
};
using ProcessorTypeList = std::vector<ProcessorTypeEntry>;

/// The list of message 9; an entry that is not an object with a numeric "id" is skipped.
ProcessorTypeList readProcessorTypes(const std::vector<messaging::client::JsonRecord>& records);
const ProcessorTypeEntry* findProcessorType(const ProcessorTypeList& types, std::int32_t id);

/// Whether a slot of a zone (forZone) or group may hold the type: group-only types never reach
/// a zone slot. Type 0 (None) fits everywhere; a type missing from the list fits nowhere.
bool typeFitsSlot(const ProcessorTypeList& types, std::int32_t type, bool forZone);

/// The processor type menu, each choice's id its type: the "Processors" header, the types of
/// group "none", then one submenu per group in the order of the list. Zone panes leave
/// group-only types out.
std::vector<MenuItem<std::int32_t>> processorTypeMenu(const ProcessorTypeList& types, bool forZone);

// Encoded client messages of the pane.
std::string setProcessorTypeMessage(bool forZone, std::int32_t slot, std::int32_t type);
std::string copyLeadToAllMessage(bool forZone, std::int32_t slot);
/// 57 (zone panes) or 58 (group panes): [target slot, source slot, copy].
std::string swapProcessorsMessage(bool forZone, std::int32_t target, std::int32_t source,
                                  bool copy);
/// 59 with the whole storage; nothing when the storage's type may not go into this slot.
std::optional<std::string> pasteStorageMessage(bool forZone, std::int32_t slot,
                                               const ProcessorStorage& s,
                                               const ProcessorTypeList& types);

/// The default four-column layout of a content area: knob and label of each float parameter,
/// switch and label of each integer parameter (counts limited to 9 and 5).
struct DefaultLayoutCells
{
    std::vector<RectI> floatKnobs, floatLabels, intSwitches, intLabels;
};
DefaultLayoutCells defaultLayoutCells(int x, int y, int w, int h, int numFloat, int numInt);

/// The layout document below "voicefx-layouts/" of a processor type, or nothing for the types
/// laid out by hand or by the default layout.
std::optional<std::string> processorLayoutDocument(std::int32_t type);
/// Every type with a document, in type order.
std::vector<std::int32_t> typesWithLayoutDocuments();
/// The control types a processor layout document may name.
bool isKnownProcessorControlType(const std::string& controlType);

/// The waveshaper menu's groups: (waveshaper type, group name) in menu order.
std::vector<std::pair<std::int32_t, std::string>> waveshaperMenuGroups();
} // namespace klvn::ui::app::edit_screen
