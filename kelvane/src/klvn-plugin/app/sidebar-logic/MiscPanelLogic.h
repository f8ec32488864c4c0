/*
 * The "MISC" and "AUDIO" tabs' decisions without a toolkit: the texts of the phasor and random
 * buttons, a phasor's rate held as a power of two (its exponent, its text, typed rates), the
 * panel's rectangles, and the messages both tabs send (21 with the whole miscellaneous-source
 * record; 22 and 23 for the envelope followers).
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "modulation/ModulatorStorage.h"

#include "editor-responses/Rect.h"

namespace klvn::ui::app
{
class EditorSends;
}

namespace klvn::ui::app::edit_screen
{
using klvn::modulation::AudioSourceStorage;
using klvn::modulation::MiscSourceStorage;
using PhasorStorage = klvn::modulation::modulators::PhasorStorage;

/// The quantised rate's exponent range: 1 / 64 to 16 whole notes.
inline constexpr int minimumRateExponent{-6};
inline constexpr int maximumRateExponent{4};
/// The rate a text that does not read stands for: a quarter note.
inline constexpr int fallbackRateExponent{-2};

/// " +90°", " +180°", " +270°", " RND" or nothing, from the phase offset.
std::string phaseSuffix(float phase);
/// "SONG", "VOICE" (zone) or "GROUP" (group), followed by the phase suffix; the suffix alone for
/// an unknown sync mode.
std::string phasorModeText(const PhasorStorage& p, bool forZone);
/// "NOTE", "TRIP", "DOT", "x BPM"; none for an unknown division.
std::optional<std::string> divisionText(PhasorStorage::Division d);
/// "UNIFORM UNIPOLAR" .. "TERNARY"; none for an unknown style.
std::optional<std::string> randomStyleText(klvn::modulation::modulators::RandomStorage::Style s);

/// round(log2(numerator / denominator)) in single precision, halves away from zero. A ratio
/// without a finite logarithm (a zero or negative member, possible only in data written
/// elsewhere) counts as a quarter note.
int ratioExponent(std::int32_t numerator, std::int32_t denominator);
/// The members of a power-of-two rate: 2^e / 1 for e >= 0, 1 / 2^-e otherwise.
std::pair<std::int32_t, std::int32_t> ratioForExponent(int exponent);
/// Under a note, triplet or dotted division, makes the ratio the nearest power of two; the free
/// ratio is left as it is.
void quantizeRatio(PhasorStorage& p);
/// "1 Wh" .. "16 Wh" for exponents 0..4, "1 / 2" .. "1 / 64" below.
std::string rateExponentText(float exponent);

/// What a typed rate asks for: the exponent (held within -6..4) and, from its letters, a
/// division (2 for "d", 1 for "t", 0 for "n"; none keeps the division).
struct TypedRate
{
    int exponent{fallbackRateExponent};
    std::optional<PhasorStorage::Division> division;
};
TypedRate readTypedRate(const std::string& text);

struct PhasorRowRects
{
    RectI letter, mode, numerator, slash, denominator, quantised, division;
};
struct RandomRowRects
{
    RectI letter, mode;
};
struct MiscPanelRects
{
    int phasorWidth{0}, randomWidth{0}, rowHeight{0};
    RectI phasorsLabel, divider, randomLabel;
    std::array<PhasorRowRects, MiscSourceStorage::phasorCount> phasors;
    std::array<RandomRowRects, MiscSourceStorage::randomCount> randoms;
};
/// The panel's rectangles for a W x H panel; sizes below 0 are 0.
MiscPanelRects miscPanelRects(int width, int height);

/// Message 21 [forZone, the whole record].
void sendMiscSources(EditorSends& sends, bool forZone, const MiscSourceStorage& s);
/// Message 22 [forZone, the whole record].
void sendAudioSources(EditorSends& sends, bool forZone, const AudioSourceStorage& s);
/// Message 23 [forZone, byte position, value]: one follower float.
void sendAudioSourceFloat(EditorSends& sends, bool forZone, std::int64_t position, float value);
/// Message 12 [7, forZone, -1]: the start of a gesture on a follower knob.
void sendAudioSourceBeginEdit(EditorSends& sends, bool forZone);
/// "Pre-Proc", "Post-Proc", or "?" for any other source.
std::string followerSourceLabel(klvn::modulation::modulators::EnvFollowerStorage::Source s);
} // namespace klvn::ui::app::edit_screen
