/*
 * The mapping tab's column of fields without a toolkit: one attachment per member of the lead
 * zone's mapping record, each sending its change to the engine.
 *
 * The nine 16-bit fields (root key, key and velocity ranges and their crossfades) move every
 * selected zone: a drag, a jog or a relative entry ("+3") goes to `MappingDisplayModel::applyDelta`
 * and the field shows the delta the zones could follow; a typed value is first checked against
 * every selected zone with `applyAbsolute` and then sent as the lead's new value. A start may not
 * pass its end: such a value is put back before it is sent. The float fields (pitch bend, level,
 * pan, pitch, key tracking) send their member; the pitch-bend fields snap their drags to the
 * range's steps unless Shift is held, and show "GRP" while the zone takes the group's ranges.
 *
 * The attachments point into `MappingDisplayModel::mappingView`, which the model keeps for as
 * long as it lives; the widgets that show them are the mapping display's.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "connectors/EditorConnection.h"
#include "mapping-pane-logic/MappingPaneLogic.h"
#include "connectors/PayloadDataAttachment.h"

namespace klvn::ui::app::edit_screen
{
/// The slots of the field column; 11 holds no field.
namespace mapping_field
{
enum : int
{
    rootKey = 0,
    keyStart,
    keyEnd,
    keyFadeStart,
    keyFadeEnd,
    velocityStart,
    velocityEnd,
    velocityFadeStart,
    velocityFadeEnd,
    pitchBendDown,
    pitchBendUp,
    amplitude = 12,
    pan,
    pitch,
    tracking,
    count
};
constexpr bool isInteger(int i) noexcept
{
    return i >= rootKey && i <= velocityFadeEnd;
}
constexpr bool isFloat(int i) noexcept
{
    return i == pitchBendDown || i == pitchBendUp || (i >= amplitude && i < count);
}
/// The mapping bit a field's change moves (root key 2, key start 4, ...); 0 for a float field.
std::int32_t dimension(int i) noexcept;
/// Whether the field's change moves the key axis (otherwise the velocity axis).
bool movesKeys(int i) noexcept;
/// The text of the label beside the field's row, or null where the row's first field has it.
const char* label(int i) noexcept;
/// The field's name, range, default and text form.
const nxa::basic_blocks::params::ParamMetaData& metaData(int i);
} // namespace mapping_field

/// The send path of the fields of the mapping and sample tabs: the editor's queue to the engine.
struct SendsConnection : connectors::EditorConnection
{
    explicit SendsConnection(EditorSends& s) : sends(s) {}
    void clientSendToSerialization(std::string encoded) override
    {
        sends.controller.queueMessageFromClient(encoded);
    }
    EditorSends& sends;
};

class MappingFieldAttachments
{
  public:
    using IntAttachment = connectors::DiscretePayloadDataAttachment<ZoneMappingData, std::int16_t>;
    using FloatAttachment = connectors::PayloadDataAttachment<ZoneMappingData>;
    using BoolAttachment = connectors::BooleanPayloadDataAttachment<ZoneMappingData>;

    /// `altHeld` answers whether Alt is down now: the change then applies to the lead zone only.
    MappingFieldAttachments(MappingDisplayModel& model, connectors::EditorConnection& connection,
                            std::function<bool()> altHeld);
    ~MappingFieldAttachments();
    MappingFieldAttachments(const MappingFieldAttachments&) = delete;
    MappingFieldAttachments& operator=(const MappingFieldAttachments&) = delete;

    /// A gesture on a 16-bit field begins (the model's first applied change sends `BeginEdit`)
    /// or ends (the engine is asked for the part's structure, so the map shows its result).
    void beginIntegerGesture();
    void endIntegerGesture();
    /// Live when the fields are and the zone does not take its group's pitch-bend ranges.
    bool pitchBendLive() const noexcept;

    std::array<std::unique_ptr<IntAttachment>, mapping_field::count> intAttachments;
    std::array<std::unique_ptr<FloatAttachment>, mapping_field::count> floatAttachments;
    std::unique_ptr<BoolAttachment> pitchBendUsesGroup;

    /// Whether a pitch-bend field's change is a drag without Shift (it is then snapped).
    std::function<bool(int field)> quantizeNow;
    /// Runs after "Pitch Bend Uses Group" was sent, and after each applied range change.
    std::function<void()> pitchBendUsesGroupChanged;
    std::function<void()> rangesChanged;

  private:
    void makeIntegerField(int i);
    void makeFloatField(int i);

    MappingDisplayModel& model;
    connectors::EditorConnection& connection;
    std::function<bool()> altHeld;
    std::shared_ptr<int> alive{std::make_shared<int>(0)};
};

/// Reads the lead zone's mapping as engine-to-client message 6 carries it ({"rootKey", "keyR":
/// {"ks", "ke", "fs", "fe"}, "velR": {"vs", "ve", "fs", "fe"}, "pbDown", "pbUp", "pbGrp",
/// "velocitySens", "amplitude", "pan", "pitchOffset", "tracking"}); a missing or mistyped key
/// keeps the value `into` holds, a non-finite number too.
void readZoneMappingData(const tao::json::value& v, ZoneMappingData& into);
} // namespace klvn::ui::app::edit_screen
