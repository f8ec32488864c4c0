/*
 * nxa::jucegui::data::Discrete: an integer value that widgets edit, over an inclusive range
 * (0..1 by default).
 *
 * `setValueFromGUI` is the user's change (passed on to the model); `setValueFromModel` the
 * owner's (passed on to nothing). `jog` steps the value, wrapping at the ends while
 * `jogWrapsAtEnd` is set (from construction) and clamping otherwise. Destroying a source tells
 * its listeners that it vanished.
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
struct Discrete : public Labeled, public WithDataListener<Discrete>
{
    ~Discrete() override;

    virtual int getValue() const = 0;
    virtual int getDefaultValue() const { return getMin(); }
    /// (value - min) / (max - min); 0 when the range is a single value.
    virtual float getValueAsFraction() const;
    virtual void setValueFromGUI(const int& f) = 0;
    virtual void setValueFromModel(const int& f) = 0;

    virtual std::string valueToString(int v) const { return std::to_string(v); }
    virtual std::string getValueAsString() const { return valueToString(getValue()); }
    /// The text a type-in field starts from; the value text by default.
    virtual std::string getValueAsStringForEditing() const { return getValueAsString(); }
    virtual std::string valueToAccessibleString(int v) const { return valueToString(v); }
    virtual std::string getValueAsAccessibleString() const
    {
        return valueToAccessibleString(getValue());
    }
    virtual std::optional<std::string> valueToAlternateString(int) const { return std::nullopt; }
    virtual std::optional<std::string> getValueAsAlternateString() const
    {
        return valueToAlternateString(getValue());
    }
    /// The text read as a decimal number, cut to an int, set from the editor. A text that does
    /// not read as a number sets nothing.
    virtual void setValueAsString(const std::string& s);
    /// `setValueAsString`, then whether the text read as a number.
    virtual bool trySetValueAsString(const std::string& s);

    virtual int getMin() const { return 0; }
    virtual int getMax() const { return 1; }
    virtual bool isBipolar() const { return getMax() == -getMin(); }
    virtual void setJogWrapsAtEnd(bool b) { jogWrapsAtEnd = b; }
    /// getValue() + step, wrapped (below the minimum to the maximum, then above the maximum to
    /// the minimum) or clamped, given to `setValueFromGUI`.
    virtual void jog(int step);
    /// The step of a jog with Ctrl held; 1.
    virtual int getJogMultiplier() const { return 1; }

    bool jogWrapsAtEnd{true};
};

/// Reads a whole decimal text (surrounding blanks allowed) as a double; none when it does not
/// read, is not finite, or has anything after the number.
std::optional<double> readDecimal(const std::string& s);
} // namespace nxa::jucegui::data
