/*
 * Attachments that bind one member of the editor's copy of an engine payload to a widget.
 *
 * An attachment presents the member as a widget data interface, writes the user's changes into
 * the copy and runs `onGuiValueChanged`, which `makeUpdater` makes send one client-to-engine
 * message per change; `configureBeginEdit` gives it the begin-edit message that groups a gesture
 * into one undo step, and `installEditHooks` puts the begin and end messages on a widget's
 * gesture callbacks. A set from the model writes and notifies listeners and sends nothing.
 *
 * Ownership: the pane owns its attachments and its payload copy, which must outlive them, and
 * the widgets, which hold only a pointer to their attachment and are destroyed with it. Threads:
 * the user-interface thread only.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "nxa/basic_blocks/params/ParamMetaData.h"
#include "nxa/jucegui/data/Continuous.h"
#include "nxa/jucegui/data/Discrete.h"

#include "connectors/ClientMessageIds.h"
#include "connectors/EditorConnection.h"
#include "connectors/TempoSyncValues.h"

namespace klvn::ui::connectors
{
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

/// Reads a relative entry: a sign followed by decimal digits (surrounding blanks allowed).
std::optional<long long> readRelativeEntry(const std::string& text);
/// Rounds to the nearest whole number, halves away from zero, within the int range.
int roundToInt(double v);

template <typename Payload> struct PayloadDataAttachment : public nxa::jucegui::data::Continuous
{
    using payload_t = Payload;
    using value_t = float;

    PayloadDataAttachment(const ParamMetaData& md, float& member)
        : value(&member), prevValue(member), label(md.name), description(md)
    {
    }
    PayloadDataAttachment(const PayloadDataAttachment&) = delete;
    PayloadDataAttachment& operator=(const PayloadDataAttachment&) = delete;

    float* value;
    float prevValue;
    std::string label;
    std::function<void(const PayloadDataAttachment&)> onGuiValueChanged;
    /// Present only for tempo-syncable values; true while tempo sync is on.
    std::function<bool(const PayloadDataAttachment&)> temposyncTest;
    /// Sends the begin-edit message of this kind of value; empty means the default one.
    std::function<void()> beginEditSender;
    ParamMetaData description;
    std::optional<std::string> labelOverride;
    std::function<std::string(float)> valueToStringOverride;
    std::function<std::optional<std::string>()> valueAsStringOverride;
    std::function<std::optional<float>(const std::string&)> stringToValueOverride;

    bool isTemposynced() const { return temposyncTest && temposyncTest(*this); }

    std::string getLabel() const override { return labelOverride ? *labelOverride : label; }
    float getValue() const override { return *value; }
    float getDefaultValue() const override { return description.defaultValue; }

    void setValueFromGUI(const float& f) override
    {
        float v = f;
        if (isTemposynced())
            v = snapTemposyncedValue(v, description.syncLengthStyle);
        if (v == *value) // a NaN on either side counts as a change
            return;
        prevValue = *value;
        *value = v;
        if (onGuiValueChanged)
            onGuiValueChanged(*this);
    }

    void setValueFromGUIQuantized(const float& f) override
    {
        if (isTemposynced())
            setValueFromGUI(f);
        else if (description.snapMode != 0)
            setValueFromGUI(description.quantize(f));
        else // octave steps, kept inside the range so that a narrow range is not left
            setValueFromGUI(clampToRange(std::round(f / 12.f) * 12.f));
    }

    void setValueFromModel(const float& f) override
    {
        prevValue = *value;
        *value = f;
        notifyDataChanged();
    }

    std::string getValueAsStringFor(float f) const override
    {
        if (description.hasTextForm)
        {
            nxa::basic_blocks::params::TextOptions opts;
            opts.temposynced = isTemposynced();
            if (auto s = description.formatValueForDisplay(f, opts))
                return *s;
        }
        if (valueToStringOverride)
            return valueToStringOverride(f);
        return Continuous::getValueAsStringFor(f);
    }
    std::string getValueAsString() const override
    {
        if (valueAsStringOverride)
            if (auto s = valueAsStringOverride())
                return *s;
        return getValueAsStringFor(getValue());
    }
    std::string getValueAsAccessibleString() const override { return getValueAsString(); }
    std::optional<std::string> getAlternateValueAsStringFor(float f) const override
    {
        if (!description.hasTextForm)
            return std::nullopt;
        return description.valueToNoteNameString(f);
    }

    bool setValueAsString(const std::string& s) override
    {
        if (!description.hasTextForm)
        {
            if (stringToValueOverride)
                if (auto v = stringToValueOverride(s))
                {
                    setValueFromGUI(*v);
                    return true;
                }
            // Without a text form typed entry never fails: unreadable text stands for 0.
            const auto v = nxa::jucegui::data::readDecimal(s).value_or(0.0);
            setValueFromGUI(clampToRange(static_cast<float>(v)));
            return true;
        }
        // A text that is no note length falls back to the ordinary reading.
        if (isTemposynced())
            if (const auto note = noteLengthFromString(s))
                if (const auto v = temposyncedValueFromNote(*note, description.syncLengthStyle))
                {
                    setValueFromGUI(*v);
                    return true;
                }
        const auto v = clampedValueFromString(description, s);
        if (!v)
            return false;
        setValueFromGUI(*v);
        return true;
    }

    float getMin() const override { return description.minimum; }
    float getMax() const override { return description.maximum; }
    float clampToRange(float v) const { return std::min(std::max(v, getMin()), getMax()); }
    bool isBipolar() const override
    {
        if (description.polarity != 0)
            return description.polarity == 3;
        return getMin() == -getMax();
    }
};

template <typename Payload, typename V>
struct DiscretePayloadDataAttachment : public nxa::jucegui::data::Discrete
{
    using payload_t = Payload;
    using value_t = V;

    DiscretePayloadDataAttachment(const ParamMetaData& md, V& member)
        : value(&member), prevValue(member), label(md.name), description(md)
    {
    }
    DiscretePayloadDataAttachment(const DiscretePayloadDataAttachment&) = delete;
    DiscretePayloadDataAttachment& operator=(const DiscretePayloadDataAttachment&) = delete;

    V* value;
    V prevValue;
    std::string label;
    std::function<void(const DiscretePayloadDataAttachment&)> onGuiValueChanged;
    std::function<void()> beginEditSender;
    ParamMetaData description;
    std::function<std::string(int)> valueToStringOverride;
    /// 0 none; 1 while an absolute text entry is applied; 2 while a relative one is.
    int typeInMode{0};
    bool allowsRelativeTypeIn{false};
    std::function<std::optional<float>(const std::string&)> stringToValueOverride;

    /// Runs `step` after the callbacks already installed, on each change by the user.
    void andThenOnGui(std::function<void(const DiscretePayloadDataAttachment&)> step)
    {
        auto before = std::move(onGuiValueChanged);
        onGuiValueChanged = [before = std::move(before),
                             step = std::move(step)](const DiscretePayloadDataAttachment& a)
        {
            if (before)
                before(a);
            step(a);
        };
    }

    std::string getLabel() const override { return label; }
    int getValue() const override { return static_cast<int>(*value); }
    int getDefaultValue() const override { return static_cast<int>(description.defaultValue); }
    int getMin() const override { return static_cast<int>(description.minimum); }
    int getMax() const override { return static_cast<int>(description.maximum); }

    /// Sends on every call, changed or not.
    void setValueFromGUI(const int& f) override
    {
        prevValue = *value;
        *value = fromInt(f);
        if (onGuiValueChanged)
            onGuiValueChanged(*this);
    }
    void setValueFromModel(const int& f) override
    {
        prevValue = *value;
        *value = fromInt(f);
        notifyDataChanged();
    }

    std::string valueToString(int v) const override
    {
        if (description.hasTextForm)
            if (auto s = description.formatValueForDisplay(static_cast<float>(v)))
                return *s;
        if (valueToStringOverride)
            return valueToStringOverride(v);
        return std::to_string(v);
    }

    void setValueAsString(const std::string& s) override { trySetValueAsString(s); }
    bool trySetValueAsString(const std::string& s) override
    {
        if (allowsRelativeTypeIn)
            if (const auto delta = readRelativeEntry(s))
            {
                const auto sum = static_cast<long double>(getValue()) + *delta;
                typeInMode = 2;
                setValueFromGUI(static_cast<int>(std::clamp<long double>(
                    sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
                typeInMode = 0;
                return true;
            }
        std::optional<int> v;
        if (description.hasTextForm)
        {
            std::string error;
            if (const auto f = description.valueFromString(s, error))
                v = roundToInt(*f);
        }
        else if (stringToValueOverride && stringToValueOverride(s))
        {
            v = roundToInt(*stringToValueOverride(s));
        }
        else if (const auto d = nxa::jucegui::data::readDecimal(s))
        {
            v = static_cast<int>(std::clamp<double>(std::trunc(*d), std::numeric_limits<int>::min(),
                                                    std::numeric_limits<int>::max()));
        }
        if (!v)
            return false;
        typeInMode = 1;
        setValueFromGUI(*v);
        typeInMode = 0;
        return true;
    }

  protected:
    static V fromInt(int f)
    {
        if constexpr (std::is_same_v<V, bool>)
            return f != 0;
        else
            return static_cast<V>(f);
    }
};

/// A stored flag shown as a switch; `inverted` shows and sets the opposite of the stored flag
/// (a stored "deactivated" flag shown as a power switch).
template <typename Payload>
struct BooleanPayloadDataAttachment : public DiscretePayloadDataAttachment<Payload, bool>
{
    using base_t = DiscretePayloadDataAttachment<Payload, bool>;
    using base_t::base_t;

    bool inverted{false};

    int getValue() const override { return (*this->value != inverted) ? 1 : 0; }
    void setValueFromGUI(const int& f) override
    {
        this->prevValue = *this->value;
        *this->value = inverted ? (f == 0) : (f != 0);
        if (this->onGuiValueChanged)
            this->onGuiValueChanged(*this);
    }
    std::string valueToString(int v) const override { return (v != 0) != inverted ? "On" : "Off"; }
    int getMin() const override { return 0; }
    int getMax() const override { return 1; }
};

/// The description of a stored flag shown by a switch: a 0..1 switch named `name`.
inline ParamMetaData booleanMetaData(const std::string& name)
{
    ParamMetaData md;
    md.type = ParamMetaData::SWITCH;
    md.name = name;
    md.minimum = 0.f;
    md.maximum = 1.f;
    return md;
}

/// A flag held by its owner; the owner's callback decides what to send.
struct DirectBooleanPayloadDataAttachment : public nxa::jucegui::data::Discrete
{
    DirectBooleanPayloadDataAttachment(bool& flag, std::function<void(bool)> onChange)
        : value(&flag), callback(std::move(onChange))
    {
        jogWrapsAtEnd = true;
    }
    bool* value;
    std::function<void(bool)> callback;
    std::string label{"Bool"};

    std::string getLabel() const override { return label; }
    int getValue() const override { return *value ? 1 : 0; }
    void setValueFromGUI(const int& f) override
    {
        *value = f != 0;
        if (callback)
            callback(*value);
    }
    void setValueFromModel(const int& f) override
    {
        *value = f != 0;
        notifyDataChanged();
    }
    std::string valueToString(int v) const override { return v != 0 ? "On" : "Off"; }
    int getMin() const override { return 0; }
    int getMax() const override { return 1; }
};

/// A float attachment shown by an integer widget (toggle, jog buttons, multi-switch, integer
/// knob) as whole numbers: values, the default and the range read rounded, halves away from
/// zero; writes and texts go to the float attachment. The adapter does not own the attachment,
/// which must outlive it.
template <typename FloatAttachment>
struct DiscreteFromFloatAdapterAttachment : public nxa::jucegui::data::Discrete
{
    explicit DiscreteFromFloatAdapterAttachment(FloatAttachment& a) : wrapped(&a) {}
    FloatAttachment* wrapped;

    std::string getLabel() const override { return wrapped->getLabel(); }
    int getValue() const override { return roundToInt(wrapped->getValue()); }
    int getDefaultValue() const override { return roundToInt(wrapped->getDefaultValue()); }
    int getMin() const override { return roundToInt(wrapped->getMin()); }
    int getMax() const override { return roundToInt(wrapped->getMax()); }
    void setValueFromGUI(const int& f) override { wrapped->setValueFromGUI(static_cast<float>(f)); }
    void setValueFromModel(const int& f) override
    {
        wrapped->setValueFromModel(static_cast<float>(f));
    }
    std::string valueToString(int v) const override
    {
        return wrapped->getValueAsStringFor(static_cast<float>(v));
    }
    std::string getValueAsString() const override { return wrapped->getValueAsString(); }
    bool trySetValueAsString(const std::string& s) override { return wrapped->setValueAsString(s); }
    void setValueAsString(const std::string& s) override { wrapped->setValueAsString(s); }
    /// Steps through the whole range, both ends included, wrapping past either end. The value
    /// written sits a thousandth beyond the whole number in the step's direction (3 is written
    /// as 2.999 when reached downwards), which still reads back as that number.
    void jog(int step) override
    {
        const long long min = getMin(), max = getMax();
        long long n = static_cast<long long>(getValue()) + step;
        if (n > max)
            n = min;
        if (n < min)
            n = max;
        wrapped->setValueFromGUI(
            static_cast<float>(static_cast<double>(n) + 0.001 * static_cast<double>(step)));
    }
};

namespace detail
{
template <typename T> PayloadElement toElement(const T& v)
{
    if constexpr (std::is_same_v<T, bool>)
        return v;
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<double>(v);
    else
        return static_cast<std::int64_t>(v);
}

/// The widget as a component, for placing its tooltip; null for a plain record of callbacks.
template <typename Widget> const juce::Component* componentOf(const Widget& widget)
{
    if constexpr (std::is_convertible_v<const Widget*, const juce::Component*>)
        return &widget;
    else
        return nullptr;
}

template <typename Attachment> void refreshTooltip(EditorConnection& editor, const Attachment& a)
{
    if constexpr (std::is_base_of_v<nxa::jucegui::data::Continuous, Attachment>)
        editor.updateContinuousValueTooltip(a);
    else
        editor.updateDiscreteValueTooltip(a);
}
} // namespace detail

/// The callback the pane stores as the attachment's `onGuiValueChanged`: sends `Msg` with the
/// extra fields, the member's byte offset in `payload` and the new value, refreshes the value
/// tooltip and repaints. Once the editor's lifetime has ended it does nothing.
template <typename Msg, typename Attachment, typename... Extra>
decltype(Attachment::onGuiValueChanged) makeUpdater(Attachment& att,
                                                    const typename Attachment::payload_t& payload,
                                                    EditorConnection& editor, Extra... extra)
{
    const auto offset = static_cast<std::int64_t>(reinterpret_cast<const char*>(att.value) -
                                                  reinterpret_cast<const char*>(&payload));
    std::vector<PayloadElement> fields{detail::toElement(extra)...};
    return [alive = editor.lifetime(), editorPtr = &editor, refreshTooltip = true, offset,
            fields](const auto& a)
    {
        if (alive.expired())
            return;
        auto elements = fields;
        elements.push_back(offset);
        elements.push_back(detail::toElement(static_cast<typename Msg::value_t>(*a.value)));
        editorPtr->clientSendToSerialization(encodeArrayMessage(Msg::id, elements));
        if (refreshTooltip)
            detail::refreshTooltip(*editorPtr, a);
        editorPtr->repaintEditor();
    };
}

/// Gives the attachment the begin-edit message of its kind of value, [kind, forZone, index].
template <typename Msg, typename Attachment, typename... Extra>
void configureBeginEdit(Attachment& att, EditorConnection& editor, Extra... extra)
{
    const auto request = Msg::beginEdit(extra...);
    att.beginEditSender = [alive = editor.lifetime(), editorPtr = &editor, request]()
    {
        if (alive.expired())
            return;
        editorPtr->clientSendToSerialization(encodeArrayMessage(
            idNumber(ClientToEngineMessageId::BeginEdit), {request.begin(), request.end()}));
    };
}

/// Runs `step` after the callbacks already installed.
template <typename Attachment, typename Step> void addGuiStep(Attachment& att, Step step)
{
    auto before = std::move(att.onGuiValueChanged);
    att.onGuiValueChanged = [before = std::move(before), step = std::move(step)](const auto& a)
    {
        if (before)
            before(a);
        step(static_cast<const Attachment&>(a));
    };
}

/// Runs `step` with the new value before the callbacks already installed; when it answers false
/// the member goes back to its previous value (which is then still sent).
template <typename Attachment, typename Step> void addGuiStepBeforeSend(Attachment& att, Step step)
{
    auto before = std::move(att.onGuiValueChanged);
    att.onGuiValueChanged = [before = std::move(before), step = std::move(step)](const auto& a)
    {
        if (!step(static_cast<const Attachment&>(a)))
            *a.value = a.prevValue;
        if (before)
            before(a);
    };
}

/// A widget's gesture callbacks, as the editable widgets hold them: each always holds a callable.
struct EditGestureCallbacks
{
    std::function<void()> onBeginEdit{[] {}};
    std::function<void()> onEndEdit{[] {}};
};

/// The begin and end of a widget's gesture: the attachment's begin-edit sender (or the default
/// [0, true, -1]) with the value tooltip shown, and the end-edit message with the tooltip hidden.
/// `Widget` is anything with the two gesture callbacks: an editable widget or the plain record.
template <typename Widget, typename Attachment>
void installEditHooks(Widget& widget, Attachment& att, EditorConnection& editor)
{
    widget.onBeginEdit = [alive = editor.lifetime(), editorPtr = &editor, attPtr = &att,
                          near = detail::componentOf(widget)]()
    {
        if (alive.expired())
            return;
        detail::refreshTooltip(*editorPtr, *attPtr);
        editorPtr->showValueTooltip(near);
        if (attPtr->beginEditSender)
            attPtr->beginEditSender();
        else
            editorPtr->clientSendToSerialization(
                encodeArrayMessage(idNumber(ClientToEngineMessageId::BeginEdit),
                                   {std::int64_t{0}, true, std::int64_t{-1}}));
    };
    widget.onEndEdit = [alive = editor.lifetime(), editorPtr = &editor]()
    {
        if (alive.expired())
            return;
        editorPtr->hideValueTooltip();
        editorPtr->clientSendToSerialization(
            encodeScalarMessage(idNumber(ClientToEngineMessageId::EndEdit), true));
    };
}
} // namespace klvn::ui::connectors
