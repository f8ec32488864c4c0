/*
 * Binds the zone mapping's editable values to attachments that write straight into the model's
 * mappingView, and reads that mapping from JSON. A field index ties everything together: it
 * selects the description, the dimension bits and the member to edit. Integer fields go through
 * the model's applyAbsolute or applyDelta so that the selected zones move together, while float
 * fields use their updater directly. Callbacks that use the attachments object hold a weak pointer
 * to alive and do nothing once it has expired.
 */
#include "mapping-pane-logic/MappingFields.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <type_traits>

#include <tao/json/value.hpp>

#include "connectors/BoundControl.h"
#include "connectors/ClientMessageIds.h"

namespace klvn::ui::app::edit_screen
{
namespace msg = connectors::messages;
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

namespace mapping_field
{
namespace
{
// One field's dimension bit and its label. The bit is 0 for fields that move no key or velocity
// bound, and the label is null for fields that have none of their own.
struct FieldRow
{
    std::int32_t dimension;
    const char* label;
};

// The row's position is the field index, because dimension and label subscript this table
// directly; a new field needs its row at the matching place.
constexpr std::array<FieldRow, count> rows{{
    {engine::mapRootKey, "Root Key"},
    {engine::mapKeyStart, "Key Range"},
    {engine::mapKeyEnd, nullptr},
    {engine::mapKeyFadeStart, "Key XFade"},
    {engine::mapKeyFadeEnd, nullptr},
    {engine::mapVelocityStart, "Vel Range"},
    {engine::mapVelocityEnd, nullptr},
    {engine::mapVelocityFadeStart, "Vel XFade"},
    {engine::mapVelocityFadeEnd, nullptr},
    {0, "Pitch Bend"},
    {0, nullptr},
    {0, nullptr},
    {0, nullptr},
    {0, nullptr},
    {0, nullptr},
    {0, "Keytrack"},
}};

// Applied after a description's builder calls, so this name and default replace whatever those
// calls set.
ParamMetaData named(ParamMetaData md, const char* name, float dflt)
{
    md.name = name;
    md.defaultValue = dflt;
    return md;
}

ParamMetaData midiNumber(const char* name)
{
    return named(ParamMetaData().asMidiNumber().withUnitText(""), name, 0.f);
}

ParamMetaData withDecimals(ParamMetaData md, int decimals)
{
    md.decimals = decimals;
    return md;
}

// The engine's descriptions of the same members, so a field shows and reads what the engine's
// value menus and automation names do.
std::array<ParamMetaData, count> makeMetaData()
{
    // Starts with default descriptions, so an index that gets no entry below still has a valid,
    // empty one.
    std::array<ParamMetaData, count> md{};
    md[rootKey] = named(ParamMetaData().asMidiNote(), "Root Key", 60.f);
    md[keyStart] = named(ParamMetaData().asMidiNote(), "Key Start", 0.f);
    md[keyEnd] = named(ParamMetaData().asMidiNote(), "Key End", 127.f);
    md[keyFadeStart] = midiNumber("Fade Start");
    md[keyFadeEnd] = midiNumber("Fade End");
    md[velocityStart] = midiNumber("Velocity Start");
    md[velocityEnd] = named(ParamMetaData().asMidiNumber().withUnitText(""), "Velocity End", 127.f);
    md[velocityFadeStart] = midiNumber("Velocity Fade Start");
    md[velocityFadeEnd] = midiNumber("Velocity Fade End");
    // Down and up share the range -48 to 48 and differ only in their defaults, 2 semitones below
    // and 2 above.
    md[pitchBendDown] =
        named(withDecimals(ParamMetaData().asSemitoneRange(-48, 48), 2), "Pitch Bend Down", -2.f);
    md[pitchBendUp] =
        named(withDecimals(ParamMetaData().asSemitoneRange(-48, 48), 2), "Pitch Bend Up", 2.f);
    md[amplitude] = named(ParamMetaData().asDecibel(-36, 36, 0), "Amplitude", 0.f);
    md[pan] = ParamMetaData().asPanPosition().withName("Pan");
    md[pitch] = named(ParamMetaData().asSemitoneRange(-96, 96), "Pitch", 0.f);
    ParamMetaData t;
    t.type = ParamMetaData::CONTINUOUS;
    // The stored value is a factor and the text is a percentage: the default 1 shows as 100 %, and
    // the bounds are -200 % and 200 %.
    md[tracking] =
        named(withDecimals(t.withBounds(-2, 2).withLinearDisplay("%", 100, 0), 1), "Tracking", 1.f);
    return md;
}
} // namespace

// Gives 0 for an index outside the table as well as for the float fields, so 0 means that no zone
// bound is involved.
std::int32_t dimension(int i) noexcept
{
    return i >= 0 && i < count ? rows[static_cast<std::size_t>(i)].dimension : 0;
}

// Separates key fields from velocity fields among the integer ones. It is also false for any field
// with dimension 0, so a false answer alone does not make a field a velocity field.
bool movesKeys(int i) noexcept
{
    constexpr std::int32_t keyBits = engine::mapRootKey | engine::mapKeyStart | engine::mapKeyEnd |
                                     engine::mapKeyFadeStart | engine::mapKeyFadeEnd;
    return (dimension(i) & keyBits) != 0;
}

const char* label(int i) noexcept
{
    return i >= 0 && i < count ? rows[static_cast<std::size_t>(i)].label : nullptr;
}

const ParamMetaData& metaData(int i)
{
    // Built at the first call and kept for the rest of the process, so attachments can hold on to
    // the reference.
    static const auto table = makeMetaData();
    static const ParamMetaData none{};
    return i >= 0 && i < count ? table[static_cast<std::size_t>(i)] : none;
}
} // namespace mapping_field

namespace
{
// The address of an integer field's member inside m. The index must belong to one of the nine
// integer fields, as it is not checked here.
std::int16_t* integerMember(ZoneMappingData& m, int i)
{
    using namespace mapping_field;
    auto& k = m.keyboardRange;
    auto& v = m.velocityRange;
    // Listed in field index order from rootKey to velocityFadeEnd; swapping two entries would make
    // one field edit another's member.
    std::array<std::int16_t*, velocityFadeEnd + 1> members{&m.rootKey,   &k.keyStart,  &k.keyEnd,
                                                           &k.fadeStart, &k.fadeEnd,   &v.velStart,
                                                           &v.velEnd,    &v.fadeStart, &v.fadeEnd};
    return members[static_cast<std::size_t>(i)];
}

// Null for an index without a case. makeFloatField dereferences the result, so a new float field
// needs its case here first.
float* floatMember(ZoneMappingData& m, int i)
{
    using namespace mapping_field;
    switch (i)
    {
    case pitchBendDown:
        return &m.pbDown;
    case pitchBendUp:
        return &m.pbUp;
    case amplitude:
        return &m.amplitude;
    case pan:
        return &m.pan;
    case pitch:
        return &m.pitchOffset;
    case tracking:
        return &m.tracking;
    default:
        return nullptr;
    }
}
} // namespace

// The model and the connection are kept by reference, and the attachments point into
// model.mappingView, so both must outlive this object. Indices that are neither integer nor float
// get no attachment and leave their slots empty.
MappingFieldAttachments::MappingFieldAttachments(MappingDisplayModel& m,
                                                 connectors::EditorConnection& c,
                                                 std::function<bool()> alt)
    : model(m), connection(c), altHeld(std::move(alt))
{
    for (int i = 0; i < mapping_field::count; ++i)
    {
        if (mapping_field::isInteger(i))
            makeIntegerField(i);
        else if (mapping_field::isFloat(i))
            makeFloatField(i);
    }
    ParamMetaData usesGroup = ParamMetaData().asSwitch();
    usesGroup.name = "Pitch Bend Uses Group";
    usesGroup.defaultValue = 1.f;
    pitchBendUsesGroup = std::make_unique<BoolAttachment>(usesGroup, model.mappingView.pbGrp);
    pitchBendUsesGroup->onGuiValueChanged =
        connectors::makeUpdater<msg::UpdateZoneMappingBoolValue>(*pitchBendUsesGroup,
                                                                 model.mappingView, connection);
    // The owner's callback is looked up when the switch changes, so it may be set after
    // construction or left unset.
    connectors::addGuiStep(*pitchBendUsesGroup,
                           [this, weak = std::weak_ptr<int>(alive)](const BoolAttachment&)
                           {
                               if (!weak.expired() && pitchBendUsesGroupChanged)
                                   pitchBendUsesGroupChanged();
                           });
}

MappingFieldAttachments::~MappingFieldAttachments() = default;

// Builds the attachment in layers: the updater that sends the value, then the check of start
// against end, and around these a callback that moves the selected zones. The order matters
// because the last layer takes over the callback the earlier ones prepared.
void MappingFieldAttachments::makeIntegerField(int i)
{
    auto& view = model.mappingView;
    auto a = std::make_unique<IntAttachment>(mapping_field::metaData(i), *integerMember(view, i));
    connectors::configureUpdater<msg::UpdateZoneMappingInt16TValue>(*a, view, connection);

    // A start may not pass its end, nor an end its start: such a value goes back before the send.
    using namespace mapping_field;
    if (i == keyStart || i == keyEnd || i == velocityStart || i == velocityEnd)
        connectors::addGuiStepBeforeSend(*a,
                                         [&view, i](const IntAttachment& att)
                                         {
                                             const int value = *att.value;
                                             // Only the opposite end is compared, and equal ends
                                             // pass: with keyEnd at 60 a keyStart of 60 is
                                             // accepted and 61 is refused.
                                             switch (i)
                                             {
                                             case keyStart:
                                                 return value <= view.keyboardRange.keyEnd;
                                             case keyEnd:
                                                 return value >= view.keyboardRange.keyStart;
                                             case velocityStart:
                                                 return value <= view.velocityRange.velEnd;
                                             default:
                                                 return value >= view.velocityRange.velStart;
                                             }
                                         });

    // Every change moves the selected zones: a typed value once all of them accept it, anything
    // else as a delta the zones can follow, which is what the field then shows.
    a->allowsRelativeTypeIn = true;
    a->jogWrapsAtEnd = false; // a key or velocity jogged past 127 stays there rather than wrap to 0
    // The prepared callback is moved into the new one, which calls it only for a typed value that
    // applyAbsolute has accepted.
    auto send = std::move(a->onGuiValueChanged);
    a->onGuiValueChanged = [this, i, send = std::move(send),
                            weak = std::weak_ptr<int>(alive)](const IntAttachment& att)
    {
        if (weak.expired())
            return;
        const std::int32_t dim = dimension(i);
        const bool keys = movesKeys(i);
        const bool alt = altHeld && altHeld();
        if (att.typeInMode == 1)
        {
            const std::int32_t value = *att.value;
            // One of the two values is 0, and dim tells the model which bound is meant. When the
            // zones refuse, the field returns to its previous value and nothing is sent from here.
            if (model.applyAbsolute(dim, keys ? value : 0, keys ? 0 : value, alt))
                send(att);
            else
                *att.value = att.prevValue;
        }
        else
        {
            // Not const, because applyDelta can cut them down to what the zones can follow, and
            // the reduced figure is needed again below.
            std::int32_t keyDelta = keys ? *att.value - att.prevValue : 0;
            std::int32_t velocityDelta = keys ? 0 : *att.value - att.prevValue;
            // The model moves the lead's copy (this field's member among it) by what it applied.
            *att.value = att.prevValue;
            const int applied = model.applyDelta(dim, keyDelta, velocityDelta, true, alt);
            // Bit 1 of the result stands for an applied key change and bit 2 for a velocity
            // change.
            const int kind = keys ? 1 : 2;
            *att.value = static_cast<std::int16_t>(
                att.prevValue + ((applied & kind) != 0 ? (keys ? keyDelta : velocityDelta) : 0));
        }
        // Called after either branch, even when the value was refused, so a display drawn from the
        // ranges also catches the field going back.
        if (rangesChanged)
            rangesChanged();
    };
    intAttachments[static_cast<std::size_t>(i)] = std::move(a);
}

void MappingFieldAttachments::makeFloatField(int i)
{
    auto& view = model.mappingView;
    auto a = std::make_unique<FloatAttachment>(mapping_field::metaData(i), *floatMember(view, i));
    connectors::configureUpdater<msg::UpdateZoneMappingFloatValue>(*a, view, connection);
    if (i == mapping_field::pitchBendDown || i == mapping_field::pitchBendUp)
    {
        // Runs before the send so that the engine gets the same rounded value the field holds.
        // quantizeNow decides for each change whether to round, and without it the value goes
        // through as entered. The step returns true because it adjusts values but refuses none.
        connectors::addGuiStepBeforeSend(
            *a,
            [this, i, weak = std::weak_ptr<int>(alive)](const FloatAttachment& att)
            {
                if (!weak.expired() && quantizeNow && quantizeNow(i))
                    *att.value = att.description.quantize(*att.value);
                return true;
            });
        // While the zone takes its pitch bend from the group, the field reads "GRP"; the stored
        // number stays untouched and shows again when the switch is turned off.
        a->valueAsStringOverride = [&view]() -> std::optional<std::string>
        {
            if (view.pbGrp)
                return std::string("GRP");
            return std::nullopt;
        };
    }
    floatAttachments[static_cast<std::size_t>(i)] = std::move(a);
}

// Pairs with endIntegerGesture around a series of integer edits.
void MappingFieldAttachments::beginIntegerGesture()
{
    model.beginEditPending = true;
}

void MappingFieldAttachments::endIntegerGesture()
{
    // Cleared here as well, so a gesture that changed nothing leaves no begin pending for the next
    // one. The part structure is then requested once for the whole gesture.
    model.beginEditPending = false;
    model.sendRequestPartStructure();
}

// The pitch bend fields count only while the model is active and the zone does not follow its
// group.
bool MappingFieldAttachments::pitchBendLive() const noexcept
{
    return model.active && !model.mappingView.pbGrp;
}

namespace
{
// Leaves the target as it is when the key is missing, is no number or is not finite, so callers
// fill in defaults beforehand.
template <typename T> void readNumber(const tao::json::value& o, const char* key, T& into)
{
    const auto* v = o.find(key);
    if (v == nullptr || !v->is_number())
        return;
    const double d = v->as<double>();
    if (!std::isfinite(d))
        return;
    // Converting a double that does not fit the integer type is undefined, so it is clamped first:
    // 40000 becomes 32767. Fractions are dropped, so 60.9 becomes 60.
    if constexpr (std::is_integral_v<T>)
        into = static_cast<T>(std::clamp(d, -32768.0, 32767.0));
    else
        into = static_cast<T>(d);
}

// The first key wins only if it holds an object; otherwise the second is tried, and null means
// that neither fits.
const tao::json::value* firstObject(const tao::json::value& o, const char* a, const char* b)
{
    for (const char* key : {a, b})
        if (const auto* v = o.find(key); v != nullptr && v->is_object())
            return v;
    return nullptr;
}

template <typename T>
void readEither(const tao::json::value& o, const char* shortKey, const char* longKey, T& into)
{
    // Presence alone decides here: a short key that holds something other than a number still
    // keeps the long key from being read, and the target stays unchanged.
    if (o.find(shortKey) != nullptr)
        readNumber(o, shortKey, into);
    else
        readNumber(o, longKey, into);
}
} // namespace

// Merges into an existing mapping: members the record lacks keep their values, and a v that is no
// object changes nothing. Ranges are accepted under short or long names.
void readZoneMappingData(const tao::json::value& v, ZoneMappingData& into)
{
    if (!v.is_object())
        return;
    readNumber(v, "rootKey", into.rootKey);
    // The root key must be a MIDI note, so 200 is stored as 127 and -5 as 0.
    into.rootKey = static_cast<std::int16_t>(std::clamp<int>(into.rootKey, 0, 127));
    if (const auto* k = firstObject(v, "keyR", "keyboardRange"))
    {
        readEither(*k, "ks", "keyStart", into.keyboardRange.keyStart);
        readEither(*k, "ke", "keyEnd", into.keyboardRange.keyEnd);
        readEither(*k, "fs", "fadeStart", into.keyboardRange.fadeStart);
        readEither(*k, "fe", "fadeEnd", into.keyboardRange.fadeEnd);
    }
    if (const auto* r = firstObject(v, "velR", "velocityRange"))
    {
        readEither(*r, "vs", "velStart", into.velocityRange.velStart);
        readEither(*r, "ve", "velEnd", into.velocityRange.velEnd);
        // "fs" and "fe" serve both ranges; the enclosing object tells the key fades from the
        // velocity fades.
        readEither(*r, "fs", "fadeStart", into.velocityRange.fadeStart);
        readEither(*r, "fe", "fadeEnd", into.velocityRange.fadeEnd);
    }
    readNumber(v, "pbDown", into.pbDown);
    readNumber(v, "pbUp", into.pbUp);
    if (const auto* g = v.find("pbGrp"); g != nullptr && g->is_boolean())
        into.pbGrp = g->get_boolean();
    readNumber(v, "velocitySens", into.velocitySens);
    readNumber(v, "amplitude", into.amplitude);
    readNumber(v, "pan", into.pan);
    readNumber(v, "pitchOffset", into.pitchOffset);
    readNumber(v, "tracking", into.tracking);
}
} // namespace klvn::ui::app::edit_screen
