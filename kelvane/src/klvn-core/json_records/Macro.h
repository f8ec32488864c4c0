/*
 * klvn::engine::Macro: one of the 16 macros of a part. Its value is read by the modulation
 * matrices, and the host sees it as parameter 0x30000 + part * 256 + index.
 *
 * The record is trivially copyable (the name is a fixed-capacity text), so a whole macro can be
 * handed to the audio thread and copied there without allocating.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace klvn::engine
{
/// A UTF-8 text of at most `capacity` bytes held inline. Longer texts are cut at the last whole
/// character that fits.
class MacroName
{
  public:
    static constexpr std::size_t capacity{255};

    MacroName() = default;
    MacroName(std::string_view text) { assign(text); }
    MacroName& operator=(std::string_view text)
    {
        assign(text);
        return *this;
    }

    std::string_view view() const { return {bytes.data(), length}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string{view()}; }
    const char* c_str() const { return bytes.data(); }
    std::size_t size() const { return length; }
    bool empty() const { return length == 0; }

    friend bool operator==(const MacroName& a, const MacroName& b) { return a.view() == b.view(); }
    friend bool operator==(const MacroName& a, std::string_view b) { return a.view() == b; }

  private:
    void assign(std::string_view text);

    std::array<char, capacity + 1> bytes{};
    std::size_t length{0};
};

struct Macro
{
    enum Mode : int32_t
    {
        UNIPOLAR = 0,
        BIPOLAR = 1,
        TOGGLE = 2
    };

    float value{0.f}; // 0..1 unipolar, -1..1 bipolar, 0 or 1 toggle
    int16_t part{0};
    int16_t index{0};
    Mode mode{UNIPOLAR};
    int16_t steps{0}; // below 2: continuous; otherwise that many equally spaced positions
    MacroName name{defaultName(0)};

    /// "Macro " followed by index + 1.
    static std::string defaultName(int index);

    /// The stream name of a mode: "unipolar", "bipolar" or "toggle"; "unipolar" for a number
    /// outside the modes.
    static std::string_view toStringMode(Mode mode) noexcept;
    /// The mode whose stream name is exactly `name`; unipolar for any other text. The lookup
    /// table is built once, on first use, safely from any thread.
    static Mode fromStringMode(std::string_view name);

    /// `v`, given in the macro's own range, as the macro can hold it: a toggle is 1 above 0.5
    /// and 0 otherwise; other modes clamp to 0..1 (unipolar) or -1..1 (bipolar), then a stepped
    /// macro (2 or more steps) snaps to the nearest lower of its equally spaced positions. A
    /// value that is not finite gives the macro's present value.
    float valueInOwnRange(float v) const noexcept;
    /// A host value 0..1 in the macro's own range (bipolar 2x - 1), then as `valueInOwnRange`.
    float valueFromPlugin(float normalised) const noexcept;
    /// Stores `valueInOwnRange(v)`; the store is atomic because other threads read the value.
    void applyValue(float v) noexcept;
    /// Stores `valueFromPlugin(normalised)`. Audio thread, allocates nothing.
    void setValueFromPlugin(float normalised) noexcept;
    /// The value, read atomically (the audio thread may write it meanwhile).
    float currentValue() const noexcept;

    /// "on", "yes", "true" (any case) are true; "no", "off", "false" are false; any other text is
    /// true when its leading number is above 0.5.
    static bool parseBoolText(std::string_view text);

    /// The leading number of the text (blanks, tabs and "(" skipped first), divided by the
    /// number after the first "/" when there is one ahead of any "(" and it is not 0; 0 for an
    /// empty or unreadable text, or a non-finite result.
    static float parseFloatText(std::string_view text);

    /// The text of step `stepIndex` of a stepped macro, as "p/q (number)", for example
    /// "1/4 (.2500)" or "-1/2 (-.5000)".
    std::string valueToString(int stepIndex) const;
};

static_assert(std::is_trivially_copyable_v<Macro>);
} // namespace klvn::engine
