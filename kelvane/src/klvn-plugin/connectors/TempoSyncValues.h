/*
 * Tempo-synchronised values of the attachments: snapping a stored value to the note lengths and
 * reading typed note lengths.
 *
 * A value of sync style 1 is a fraction 0..1 selecting one of 33 lengths; one of style 0 is the
 * base-2 logarithm of a time or rate, whose fractional part snaps to a straight (0), triplet
 * (log2 4/3) or dotted (log2 3/2) length.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "nxa/basic_blocks/params/ParamMetaData.h"

namespace klvn::ui::connectors
{
using NoteLength = nxa::basic_blocks::params::NoteLength;

float snapTemposyncedValue(float v, std::int32_t syncLengthStyle);

/// Reads a typed note length: "1/4", "1/8 T", "1/2 dotted", "1/2.", "whole note", "W",
/// "2 whole triplets", "3 whole notes", "4" (quarter notes over 1 are whole multiples) or "0";
/// none when the text is not one.
std::optional<NoteLength> noteLengthFromString(std::string_view text);

/// The stored value a typed note length stands for, or none when it has none.
std::optional<float> temposyncedValueFromNote(const NoteLength& note, std::int32_t syncLengthStyle);

/// Typed text as a value of `md`; a readable value beyond the range lands on the nearest bound.
/// Never reports a message; a non-finite result is a failure.
std::optional<float> clampedValueFromString(const nxa::basic_blocks::params::ParamMetaData& md,
                                            std::string_view text);
} // namespace klvn::ui::connectors
