/*
 * ParamMetaData: the description of one editable value (a processor parameter, a member of a
 * stored engine record, a modulation target): its kind, names, range, default, how it is shown
 * as text and read back from typed text, how it snaps, and capability flags.
 *
 * It is a plain value type. Descriptions are never changed in place: every builder is const and
 * returns a modified copy, so chains apply left to right and the source stays untouched.
 *
 * Threads: all operations are const and keep no state; any thread may use them. The text
 * operations format with fmt and allocate, so they are not for the audio thread.
 * The only shared state is `midiNoteOctaveOffset`, which the editor sets.
 */
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nxa::basic_blocks::params
{
/// Process-wide offset added to the octave number of note-name texts (and removed when note names
/// are typed). 0 at load; the editor sets it from its user settings.
inline std::atomic<int32_t> midiNoteOctaveOffset{0};

/// Note names of the twelve pitch classes, starting at C.
inline constexpr std::array<std::string_view, 12> noteNames{"C",  "C#", "D",  "D#", "E",  "F",
                                                            "F#", "G",  "G#", "A",  "A#", "B"};

/// The numeric punctuation of a locale, as the lenient number reader uses it.
struct NumberPunctuation
{
    char decimalPoint{'.'};
    char thousandsSeparator{','};
    bool groupsDigits{false}; // the locale's digit grouping is not empty
};

/// The punctuation of the user's default locale, read once (thread-safely) on first use.
const NumberPunctuation& userNumberPunctuation();

/// Reads the leading number of typed text accepting "." or "," as the decimal separator (the
/// later one of the two when both occur, the other taken as grouping) and an exponent. Empty
/// when the text does not start with a number (after blanks and a sign).
std::optional<double> parseLenientNumber(std::string_view text,
                                         const NumberPunctuation& punctuation);
std::optional<double> parseLenientNumber(std::string_view text);
/// parseLenientNumber as a float; throws std::invalid_argument("value is not a number").
float parseFloatOrThrow(std::string_view text);

/// A note length for tempo sync: 2^exponent quarter notes, dotted (x 1.5) or triplet (x 2/3).
struct NoteLength
{
    enum Modifier : int8_t
    {
        TRIPLET = -1,
        PLAIN = 0,
        DOTTED = 1
    };
    int32_t exponent{0};
    int8_t modifier{PLAIN};
    double beats{0.0}; // length in quarter notes; 0 means no time at all

    bool operator==(const NoteLength&) const = default;
};

/// The 33 lengths of exponents -5..5 with the three modifiers, shortest first.
const std::array<NoteLength, 33>& noteLengthTable();
/// "1/4 note", "1/8 triplet", "dotted whole note", "3 whole notes", "0 s" …
std::string noteLengthName(const NoteLength& length);

/// Flags passed with each text request.
struct TextOptions
{
    bool extraPrecision{false};  // four more decimal places
    bool extended{false};        // apply the extension mapping first
    bool absolute{false};        // carried for callers; the text does not use it
    bool temposynced{false};     // show (or read) a note length
    bool editing{false};         // text for a type-in field: no unit
    bool clampModulation{false}; // modulation texts clamp and mark the ends of a swing
};

/// The texts that show a modulation of a value: the change towards the upper end, a summary,
/// the base and the values at both ends of the swing, the changes to both ends and a one-line
/// range. The lower texts are empty for a unipolar swing.
struct ModulationText
{
    std::string depthText;
    std::string summaryText;
    std::string baseText;
    std::string upperValueText;
    std::string lowerValueText;
    std::string upperChangeText;
    std::string lowerChangeText;
    std::string rangeText;

    bool operator==(const ModulationText&) const = default;
};

/// One change as it is shown: in the primary or the alternate unit.
struct ModulationChange
{
    std::string unit;
    int32_t decimals{2};
    double value{0.0};
};

struct ParamMetaData
{
    enum ValueKind : int32_t
    {
        CONTINUOUS = 0,
        INTEGER = 1,
        SWITCH = 2,
        PLACEHOLDER = 3
    };

    enum DisplayFormula : int32_t
    {
        LINEAR_SCALE = 0,
        POWER_OF_TWO = 1,
        CUBIC_DECIBEL = 2,
        EXPONENTIAL = 3,
        DISCRETE_LABELS = 5,
        NOTE_NAME = 6,
        LOGARITHMIC = 7
    };

    /// Bits of `featureBits`.
    enum Feature : uint64_t
    {
        AMPLITUDE_IN_DECIBELS = 1ULL << 0, // amplitude shown in dB; read by the modulation matrix
        RECIPROCAL_BELOW_ONE = 1ULL << 1,  // power-of-two values in (0, 1) shown and typed as "1/x"
        ACCEPTS_FRACTIONS = 1ULL << 2,     // typed "numerator/denominator" accepted
        RATIO_AS_SEMITONES = 1ULL << 3,    // a typed ratio becomes 12 * log2(ratio)
        ACCEPTS_NOTE_NAMES = 1ULL << 4,    // typed note names accepted (read as a frequency)
        EFFECT_FEATURE = 1ULL << 5         // carried for effect descriptions
    };

    /// A label shown instead of the number when the value lies within `tolerance` times the
    /// range of `value`.
    struct SpecialValueLabel
    {
        float tolerance{0.f}; // a fraction of (maximum - minimum)
        float value{0.f};
        std::string label;

        bool operator==(const SpecialValueLabel&) const = default;
    };

    ValueKind type{CONTINUOUS};
    std::string name;
    std::string shortName;
    std::string extraText;
    float minimum{0.f};
    float maximum{1.f};
    float defaultValue{0.f};
    bool allowsExtension{false};
    bool effectFlag{false};
    bool allowsAbsolute{false};
    bool allowsTemposync{false};
    bool allowsDeactivation{false};
    float syncFactor{1.f};
    int32_t syncLengthStyle{0}; // 0: value is log2 of a length; 1: 0..1 selects one of 33 lengths
    bool syncFirstStepIsZero{false};
    int32_t effectFlagKind{0};
    bool hasTextForm{false};
    int32_t polarity{0}; // 0: decided by the range; 3: bipolar; other: unipolar
    int32_t snapMode{0}; // 0 none; 1 multiples of snapParam; 2 (max - min) / snapParam steps
    float snapParam{0.f};
    bool enabled{true};
    uint64_t featureBits{0};
    DisplayFormula displayFormula{LINEAR_SCALE};
    std::string unit;
    std::string unitSeparator{" "};
    std::vector<SpecialValueLabel> specialValueLabels;
    bool ordinalSuffix{false};
    std::map<int32_t, std::string> discreteLabels;
    int32_t decimals{2};
    float svA{0.f}, svB{0.f}, svC{0.f}, svD{0.f};
    float extensionScale{1.f};
    float extensionOffset{0.f};
    int32_t altDisplayWhen{0}; // 0 never; 1 below the threshold; 2 above it
    double altDisplayThreshold{0.0};
    double altDisplayFactor{0.0};
    std::string altDisplayUnit;
    bool altDisplayForInput{false};
    int32_t altDisplayDecimals{-1}; // -1: use `decimals`
    /// Modulation rows may scale this parameter (application mode 1); otherwise they add.
    bool supportsMultiplicativeModulation{false};

    bool operator==(const ParamMetaData&) const = default;

    /// The range rule used when `polarity` is 0: bipolar when minimum == -maximum, except for
    /// the ranges 0..positive and negative..0.
    bool isBipolar() const;

    // ---- builders: each returns a modified copy ----
    ParamMetaData withName(std::string n) const;
    ParamMetaData withBounds(float lo, float hi) const;
    ParamMetaData withUnitText(std::string u) const;
    ParamMetaData withLinearDisplay(std::string u, float a, float b) const;
    ParamMetaData withPowerOfTwoDisplay(float a, float b, std::string u) const;
    ParamMetaData asPercent() const;
    ParamMetaData asPercentBipolar() const;
    ParamMetaData asPanPosition() const;
    ParamMetaData asDecibel(float lo, float hi, float dflt) const;
    ParamMetaData asDecibelFromAmplitude(float topLevelDb) const;
    ParamMetaData asDecibelFromAmplitudeUpTo(float topLevelDb) const;
    ParamMetaData asExponentialSeconds() const;
    ParamMetaData withMillisecondsDisplay() const;
    ParamMetaData asSyncableExponentialSeconds() const;
    ParamMetaData asLfoRate(float lo, float hi) const;
    ParamMetaData asSemitoneRange(float lo, float hi) const;
    ParamMetaData withSemitoneUnit() const;
    ParamMetaData asMidiNote() const;
    ParamMetaData asMidiNumber() const;
    ParamMetaData asSwitch() const;
    ParamMetaData withDiscreteValueList(const std::vector<std::pair<int32_t, std::string>>& labels,
                                        bool setBounds) const;
    ParamMetaData withValueLabel(std::string label, float value, float tolerance) const;
    /// Integer kind shown by `labels` (a copy); with `rangeFromLabels` the bounds become the
    /// smallest and largest key.
    ParamMetaData withDiscreteValueMap(const std::map<int32_t, std::string>& labels,
                                       bool rangeFromLabels) const;
    /// A pitch in semitones relative to 440 Hz, -60..70 (13.75 Hz to about 25.1 kHz), default 0,
    /// shown in hertz.
    ParamMetaData asFrequencyInSemitones() const;
    /// Shows v as 440 * 2^(v / 12) "Hz", snapping to whole semitones, and accepts note names.
    ParamMetaData withHertzDisplay() const;

    // ---- value to text ----
    /// The text shown for stored value `v`; absent when the value has no text.
    std::optional<std::string> formatValueForDisplay(float v, const TextOptions& opts = {}) const;

    // ---- text to value, snapping, note lengths ----
    /// Reads typed text into a stored value. Empty on failure, with `errorMessage` filled
    /// (integer records fail without a message). Never yields a non-finite value.
    std::optional<float> valueFromString(std::string_view text, std::string& errorMessage,
                                         const TextOptions& opts = {}) const;
    /// As valueFromString, but a readable value outside the bounds is clamped into them.
    std::optional<float> valueFromStringClamped(std::string_view text,
                                                const TextOptions& opts = {}) const;
    /// The key of the first discrete label equal to `text` (exactly, else ignoring case).
    std::optional<float> discreteValueFromLabel(std::string_view text) const;
    /// "C4", "c#4", "Bb3" or "A" as a MIDI note, the process octave offset removed.
    std::optional<int32_t> midiNoteFromNoteName(std::string_view text) const;
    /// Scales `x` from the alternate display unit when `text` is taken to be written in it.
    float rescaleFromAlternateUnits(std::string_view text, float x) const;
    /// "min < val (text) < max" in display texts, or "Invalid input" when a bound has none.
    std::string rangeErrorMessage(std::string_view text) const;
    /// Snaps a stored value to the record's steps.
    float quantize(float v) const;
    /// The note length an already snapped (and multiplied) tempo-synchronised value names.
    NoteLength temposyncNoteLength(float v) const;
    /// "~A4" for a frequency-like value that accepts note names; absent for other records.
    std::optional<std::string> valueToNoteNameString(float v) const;

    // ---- modulation texts ----
    /// The texts of a swing of `amount` (natural units) around `base`; absent for values that are
    /// not continuous and for display formulas other than linear, power of two, cubic decibel and
    /// exponential (unless the value runs tempo-synced, which is shown in percent of the range).
    std::optional<ModulationText> formatModulationForDisplay(float base, float amount, bool bipolar,
                                                             const TextOptions& opts) const;
    /// The unit, decimals and scaled number a change is shown with.
    ModulationChange formatModulationChange(double change, const TextOptions& opts) const;
    /// Reads a typed change back into an amount in natural units. Empty on failure, with
    /// `errorText` replaced when the reason is known. Never yields a non-finite amount.
    std::optional<float> parseModulationFromDisplay(std::string_view text, float base,
                                                    std::string& errorText,
                                                    const TextOptions& opts) const;
};

/// A default record shaped by asSyncableExponentialSeconds (envelope stage times).
ParamMetaData makeSyncableSecondsMetaData();

/// The process-wide "Retrigger" percentage record used by the modulation endpoints. Built on
/// first use, so it is safe to reach from other static initialisers.
const ParamMetaData& retriggerParamMetaData();
} // namespace nxa::basic_blocks::params
