/*
 * Tempo-synchronised values of the attachments: snapping a stored value to the note lengths and
 * reading typed note values.
 *
 * A value of sync style 1 is a fraction 0..1 selecting one of 33 lengths; one of style 0 is the
 * base-2 logarithm of a time or rate, whose fractional part snaps to a straight (0), triplet
 * (log2 4/3) or dotted (log2 3/2) length.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace klvn::ui::connectors
{
float snapTemposyncedValue(float v, std::int32_t syncLengthStyle);

struct NoteValue
{
    enum Modifier
    {
        straight,
        dotted,
        triplet
    };
    /// 1 - log2(half the note value in whole notes), rounded down: 1/4 gives 4, 1/8 gives 5.
    /// Unset for a zero note value.
    std::optional<int> exponent;
    Modifier modifier{straight};
};

/// Reads a fraction such as "1/8", "1/4 T", "1/16 dotted" or "1/8." (blanks allowed, marks in
/// any case); none when the text is not one.
std::optional<NoteValue> readNoteValue(std::string_view text);

/// The stored value a typed note value stands for, or none when it has none.
std::optional<float> temposyncedValueFromNote(const NoteValue& note, std::int32_t syncLengthStyle);
} // namespace klvn::ui::connectors
