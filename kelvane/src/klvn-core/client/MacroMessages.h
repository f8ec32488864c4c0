/*
 * Client messages of part macros: whole state (111), value (112) and edit gestures (117).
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
// Macros.
KLVN_CLIENT_MESSAGE(UpdateMacroFullState, std::tuple<I16, I16, engine::Macro>);
KLVN_CLIENT_MESSAGE(UpdateMacroValue, std::tuple<I16, I16, float>);
/// [begin, part, macro index].
KLVN_CLIENT_MESSAGE(MacroBeginEndEdit, std::tuple<bool, I16, I16>);

/// The message types of this file, for the handler table.
using MacroMessages = std::tuple<UpdateMacroFullState, UpdateMacroValue, MacroBeginEndEdit>;

/// The host parameter of a part's macro: 0x30000 + part * 256 + index.
constexpr std::uint32_t macroParameterId(std::int16_t part, std::int16_t index) noexcept
{
    return 0x30000u + static_cast<std::uint32_t>(part) * 256u + static_cast<std::uint32_t>(index);
}
/// A macro value as the host sees it: bipolar values move from -1..1 to 0..1; clamped to 0..1.
float macroHostValue(engine::Macro::Mode mode, float value) noexcept;
/// The undo coalescing key of one macro: "Macro/" part "/" index.
std::string macroUndoKey(std::int16_t part, std::int16_t index);

/// Replaces macro `index` (0..15, checked by the caller) of `part` with `macro` in a kind-1
/// callback pair. The step count is brought into range (below 2: 0, above 257: 257). An edit
/// (`restoring` false) keeps the macro's present value, conformed to the new mode and steps; an
/// undo (`restoring` true) stores the record's own value and tells the editor the macro's new
/// state (messages 35 and 36). Either way the host is asked to rescan its parameters.
void updateMacroFullStateApply(engine::Engine& engine, std::int16_t part, std::int16_t index,
                               const engine::Macro& macro, bool restoring,
                               MessageController& controller);
} // namespace klvn::messaging::client

namespace klvn::undo
{
/// One part macro as it was before an edit: restoring puts the whole record back, value
/// included.
class MacroFullStateItem : public UndoableItem
{
  public:
    /// The macro's present state; part and index must be 0..15.
    static std::unique_ptr<MacroFullStateItem> capture(const engine::Engine& engine,
                                                       std::int16_t part, std::int16_t index);

    void restore(engine::Engine& engine) override;
    std::unique_ptr<UndoableItem> makeInverse(engine::Engine& engine) override;
    /// "Macro Full State [part=0, macro=3, name=Macro 4, val=0.250000]".
    std::string describe() const override;

    std::int16_t part{0};
    std::int16_t index{0};
    engine::Macro macro{};
};
} // namespace klvn::undo
