/*
 * The client-to-engine messages the editor's attachments send, and the shape of their payloads.
 *
 * A member update carries its leading fields (`Extra...`), the member's byte offset in the payload
 * record and the new value; `beginEdit` gives the [kind, forZone, index] of the begin-edit
 * message that groups a gesture's updates into one undo step.
 */
#pragma once

#include <array>
#include <cstdint>
#include <variant>

#include "protocol/ClientToEngineMessageId.h"

namespace klvn::ui::connectors
{
/// One element of a client message's array payload.
using PayloadElement = std::variant<bool, std::int64_t, double>;

using ClientToEngineMessageId = messaging::client::ClientToEngineMessageId;

constexpr std::int32_t idNumber(ClientToEngineMessageId id)
{
    return static_cast<std::int32_t>(id);
}

/// Begin-edit kinds by the kind of value edited.
namespace beginEditKind
{
inline constexpr std::int64_t zoneMapping{1};
inline constexpr std::int64_t output{3};
inline constexpr std::int64_t envelope{4};
inline constexpr std::int64_t modulator{5};
inline constexpr std::int64_t audioSourceModulator{7};
inline constexpr std::int64_t processor{8};
} // namespace beginEditKind

namespace messages
{
/// A member of a zone's or group's output record: [offset, value]; begin-edit [3, forZone, 0].
template <ClientToEngineMessageId Id, typename Value, bool ForZone> struct OutputMemberUpdate
{
    static constexpr std::int32_t id{idNumber(Id)};
    using value_t = Value;
    static std::array<PayloadElement, 3> beginEdit()
    {
        return {beginEditKind::output, ForZone, std::int64_t{0}};
    }
};
/// A member of a processor slot's storage: [forZone, slot, offset, value]; begin-edit
/// [8, forZone, slot].
template <ClientToEngineMessageId Id, typename Value> struct ProcessorMemberUpdate
{
    static constexpr std::int32_t id{idNumber(Id)};
    using value_t = Value;
    static std::array<PayloadElement, 3> beginEdit(bool forZone, std::int64_t slot)
    {
        return {beginEditKind::processor, forZone, slot};
    }
};

/// A member of the lead zone's mapping record: [offset, value]; begin-edit [1, true, -1].
template <ClientToEngineMessageId Id, typename Value> struct ZoneMappingMemberUpdate
{
    static constexpr std::int32_t id{idNumber(Id)};
    using value_t = Value;
    static std::array<PayloadElement, 3> beginEdit()
    {
        return {beginEditKind::zoneMapping, true, std::int64_t{-1}};
    }
};

using UpdateZoneMappingFloatValue =
    ZoneMappingMemberUpdate<ClientToEngineMessageId::UpdateZoneMappingFloatValue, float>;
using UpdateZoneMappingInt16TValue =
    ZoneMappingMemberUpdate<ClientToEngineMessageId::UpdateZoneMappingInt16TValue, std::int16_t>;
using UpdateZoneMappingBoolValue =
    ZoneMappingMemberUpdate<ClientToEngineMessageId::UpdateZoneMappingBoolValue, bool>;
using UpdateZoneOutputFloatValue =
    OutputMemberUpdate<ClientToEngineMessageId::UpdateZoneOutputFloatValue, float, true>;
using UpdateZoneOutputInt16TValue =
    OutputMemberUpdate<ClientToEngineMessageId::UpdateZoneOutputInt16TValue, std::int16_t, true>;
using UpdateGroupOutputFloatValue =
    OutputMemberUpdate<ClientToEngineMessageId::UpdateGroupOutputFloatValue, float, false>;
using UpdateGroupOutputInt16TValue =
    OutputMemberUpdate<ClientToEngineMessageId::UpdateGroupOutputInt16TValue, std::int16_t, false>;
using UpdateZoneOrGroupProcessorFloatValue =
    ProcessorMemberUpdate<ClientToEngineMessageId::UpdateZoneOrGroupProcessorFloatValue, float>;
using UpdateZoneOrGroupProcessorBoolValue =
    ProcessorMemberUpdate<ClientToEngineMessageId::UpdateZoneOrGroupProcessorBoolValue, bool>;
using UpdateZoneOrGroupProcessorInt32TValue =
    ProcessorMemberUpdate<ClientToEngineMessageId::UpdateZoneOrGroupProcessorInt32TValue,
                          std::int32_t>;
} // namespace messages
} // namespace klvn::ui::connectors
