/*
 * Scala scale (SCL) and keyboard-mapping (KBM) texts, and the per-key pitch tables one scale and
 * one mapping give.
 *
 * Pitches are relative to MIDI note 0 (8.17579891564371 Hz). Tables cover keys -256 to 255, key k
 * at index k + 256. Numbers are read in the classic C locale whatever the process locale is.
 *
 * Every failure is a `Tunings::TuningError`; an operation that throws returns nothing and changes
 * nothing of its caller's. Hostile texts fail fast: integers that overflow are refused, and a
 * mapping that would stretch the scale beyond `Tuning::maxExtendedScaleSize` tones is refused
 * before anything is allocated for it.
 *
 * Threads: no shared state; calls on different threads are independent.
 */
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace Tunings
{
/// Frequency of MIDI note 0 in Hz; every ratio below is relative to it.
inline constexpr double midi0Frequency{8.17579891564371};
/// Keys -256 .. 255.
inline constexpr int tableSize{512};

class TuningError : public std::exception
{
  public:
    explicit TuningError(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }

  private:
    std::string message;
};

/// One scale degree as written in the SCL text.
struct Tone
{
    enum Kind : std::int32_t
    {
        CENTS = 0,
        RATIO = 1
    };
    std::int32_t kind{RATIO};
    double cents{0.0}; // above degree 0
    std::int64_t denominator{1};
    std::int64_t numerator{1};
    std::string text{"1/1"}; // the whole line, trailing comment included
    double octaveValue{1.0}; // cents / 1200 + 1
    std::int32_t lineNumber{-1};
};

struct Scale
{
    std::string name;
    std::string description; // the first non-comment line, verbatim
    std::string text;        // every line read, each followed by "\n"
    std::int32_t count{0};   // the note count the text states
    std::vector<Tone> tones; // degree 1 first; the last one is the period
    std::vector<std::string> comments;
};

struct KeyboardMapping
{
    /// The default mapping: linear, degree 0 and 261.6255653 Hz on key 60, with a generated
    /// `text`.
    KeyboardMapping();

    std::int32_t mapSize{0}; // 0: every key is the next scale degree
    std::int32_t firstMidiNote{0};
    std::int32_t lastMidiNote{127};
    std::int32_t middleNote{60};         // the key of scale degree 0
    std::int32_t tuningConstantNote{60}; // the key that sounds at `referenceFrequency`
    double referenceFrequency{261.62556530059874};
    double referencePitch{32.0}; // referenceFrequency / midi0Frequency
    std::int32_t formalOctaveDegree{0};
    std::vector<std::int32_t> keys; // scale degree per map position, -1 unmapped
    std::string text;
    std::string name;
};

class Tuning
{
  public:
    /// The longest scale a mapping may stretch the scale to (its largest key entry divided by the
    /// scale count, rounded up, times the count).
    static constexpr std::int64_t maxExtendedScaleSize{65536};

    Tuning(const Scale& scale, const KeyboardMapping& mapping);

    /// A copy in which every unmapped key between two mapped keys gets the log ratio on the
    /// straight line between them; keys without a mapped neighbour on both sides keep theirs.
    Tuning withUnmappedKeysInterpolated() const;

    Scale scale;
    KeyboardMapping keyboardMapping;
    std::array<double, tableSize> frequencyRatios{};
    std::array<double, tableSize> logFrequencyRatios{};
    std::array<std::int32_t, tableSize> scaleDegrees{};
};

/// One line: LF, CR and CR LF end a line; a last line without an end still counts. Sets the
/// stream's failure state when nothing was left to read.
std::istream& readLine(std::istream& in, std::string& line);
/// The decimal number at the start of `text` (leading white space skipped, the rest ignored), in
/// the classic C locale; 0 when none can be read.
double textToDouble(std::string_view text);

Scale readScale(std::istream& in);
/// `readScale` of the text, named "Scale from patch".
Scale readScaleFromText(const std::string& text);
Tone parseTone(const std::string& line, std::int32_t lineNumber);

KeyboardMapping readKeyboardMapping(std::istream& in);
/// `readKeyboardMapping` of the text, named "Mapping from patch".
KeyboardMapping readKeyboardMappingFromText(const std::string& text);
} // namespace Tunings
