/*
 * The client-to-engine messages the editor's attachments send, and how each reads its payload:
 * one place to name them for the connectors.
 *
 * A member update carries its leading fields (`Extra...`), the member's byte offset in the payload
 * record and the new value; `beginEdit` gives the [kind, forZone, index] of the begin-edit
 * message that groups a gesture's updates into one undo step.
 */
#pragma once

#include <array>
#include <cstdint>
#include <variant>

namespace klvn::ui::connectors
{
/// One element of a client message's array payload.
using PayloadElement = std::variant<bool, std::int64_t, double>;

namespace clientMessageIds
{
inline constexpr std::int32_t beginEdit{12};
inline constexpr std::int32_t endEdit{13};
inline constexpr std::int32_t updateZoneOutputFloatValue{38};
inline constexpr std::int32_t updateZoneOutputInt16TValue{39};
inline constexpr std::int32_t updateGroupOutputFloatValue{44};
inline constexpr std::int32_t updateGroupOutputInt16TValue{45};
inline constexpr std::int32_t updateZoneOrGroupProcessorFloatValue{52};
inline constexpr std::int32_t updateZoneOrGroupProcessorBoolValue{53};
inline constexpr std::int32_t updateZoneOrGroupProcessorInt32TValue{54};
} // namespace clientMessageIds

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
template <std::int32_t Id, typename Value, bool ForZone> struct OutputMemberUpdate
{
    static constexpr std::int32_t id{Id};
    using value_t = Value;
    static std::array<PayloadElement, 3> beginEdit()
    {
        return {beginEditKind::output, ForZone, std::int64_t{0}};
    }
};
/// A member of a processor slot's storage: [forZone, slot, offset, value]; begin-edit
/// [8, forZone, slot].
template <std::int32_t Id, typename Value> struct ProcessorMemberUpdate
{
    static constexpr std::int32_t id{Id};
    using value_t = Value;
    static std::array<PayloadElement, 3> beginEdit(bool forZone, std::int64_t slot)
    {
        return {beginEditKind::processor, forZone, slot};
    }
};

using UpdateZoneOutputFloatValue =
    OutputMemberUpdate<clientMessageIds::updateZoneOutputFloatValue, float, true>;
using UpdateZoneOutputInt16TValue =
    OutputMemberUpdate<clientMessageIds::updateZoneOutputInt16TValue, std::int16_t, true>;
using UpdateGroupOutputFloatValue =
    OutputMemberUpdate<clientMessageIds::updateGroupOutputFloatValue, float, false>;
using UpdateGroupOutputInt16TValue =
    OutputMemberUpdate<clientMessageIds::updateGroupOutputInt16TValue, std::int16_t, false>;
using UpdateZoneOrGroupProcessorFloatValue =
    ProcessorMemberUpdate<clientMessageIds::updateZoneOrGroupProcessorFloatValue, float>;
using UpdateZoneOrGroupProcessorBoolValue =
    ProcessorMemberUpdate<clientMessageIds::updateZoneOrGroupProcessorBoolValue, bool>;
using UpdateZoneOrGroupProcessorInt32TValue =
    ProcessorMemberUpdate<clientMessageIds::updateZoneOrGroupProcessorInt32TValue, std::int32_t>;
} // namespace messages
} // namespace klvn::ui::connectors
