/*
 * nxa::jucegui::data::Continuous: a float value that widgets edit.
 *
 * `setValueFromGUI` is the user's change (the source passes it on to its model);
 * `setValueFromModel` is the owner's, which passes nothing on and tells the listeners. A source
 * overrides what it needs; the others keep the defaults below. Destroying a source tells its
 * listeners that it vanished.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <optional>
#include <string>

#include "nxa/jucegui/data/Labeled.h"
#include "nxa/jucegui/data/WithDataListener.h"

namespace nxa::jucegui::data
{
struct Continuous : public Labeled, public WithDataListener<Continuous>
{
    ~Continuous() override;

    virtual float getValue() const = 0;
    /// 0.
    virtual float getDefaultValue() const { return 0.f; }
    virtual void setValueFromGUI(const float& f) = 0;
    /// The set that widgets use while a drag is quantised; by default the plain set.
    virtual void setValueFromGUIQuantized(const float& f) { setValueFromGUI(f); }
    virtual void setValueFromModel(const float& f) = 0;

    /// `formatValue` of the value.
    virtual std::string getValueAsStringFor(float f) const { return formatValue(f); }
    virtual std::string getValueAsString() const { return getValueAsStringFor(getValue()); }
    virtual std::string getValueAsAccessibleStringFor(float f) const
    {
        return getValueAsStringFor(f);
    }
    virtual std::string getValueAsAccessibleString() const
    {
        return getValueAsAccessibleStringFor(getValue());
    }
    /// The text a type-in field starts from; the value text by default.
    virtual std::string getValueAsStringForEditing() const { return getValueAsString(); }
    /// The optional second text of the value tooltip; none by default.
    virtual std::optional<std::string> getAlternateValueAsStringFor(float) const
    {
        return std::nullopt;
    }
    virtual std::optional<std::string> getAlternateValueAsString() const
    {
        return getAlternateValueAsStringFor(getValue());
    }
    /// Reads the text as a decimal number, clamps it into `getMin`..`getMax` and sets it from
    /// the editor; a text that does not read as a number leaves the value as it is (it never
    /// sets 0). Reports whether a value was applied.
    virtual bool setValueAsString(const std::string& s);
    /// A typed text: `setValueAsString` by default; a source may refuse texts it reads.
    virtual bool tryToSetValueAsString(const std::string& s) { return setValueAsString(s); }

    virtual float getMin() const { return 0.f; }
    virtual float getMax() const { return 1.f; }
    /// The minimum equals minus the maximum.
    virtual bool isBipolar() const { return getMin() == -getMax(); }

    /// Whether the widgets ignore mouse edits of the value; false.
    virtual bool blocksMouseEdits() const { return false; }
    float getRangeSpan() const { return getMax() - getMin(); }
    /// The step of quantised edits; a tenth of the range.
    virtual float getQuantizedStep() const { return getRangeSpan() * 0.1f; }
    /// The nearest value on the grid of quantised steps from the minimum, within the range.
    virtual float quantize(float f) const;

    /// The value's place in the range, 0..1; 0 when the range is empty.
    float getValue01() const;

    /// Fixed notation with six decimals.
    static std::string formatValue(float f);
};
} // namespace nxa::jucegui::data
