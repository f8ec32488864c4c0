/*
 * Turns typed note lengths into the values that tempo-synced attachments store. Text is first
 * parsed into an exponent, a modifier and a length in quarter-note beats, then mapped to a stored
 * value for the given sync style. Snapping serves both slider movements and the last step of the
 * logarithmic mapping, so typed and dragged values land on identical floats. No state is kept
 * between calls.
 */
#include "connectors/TempoSyncValues.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace klvn::ui::connectors
{
float snapTemposyncedValue(float v, std::int32_t syncLengthStyle)
{
    if (syncLengthStyle != 0)
        return std::round(std::clamp(v, 0.f, 1.f) * 32.f) / 32.f;
    // Floor keeps the fraction in 0..1 for negative values too: -0.6 splits into -1 and 0.4, the
    // ratio 1.32 passes 1.167, and the result is about -0.585. Values just below a whole number
    // stay on the 0.585 step instead of rounding up.
    const float n = std::floor(v);
    const float g = std::pow(2.f, v - n);
    float fraction = 0.f;
    if (g > 1.41f)
        fraction = 0.5849625f;
    else if (g > 1.167f)
        fraction = 0.41503754f;
    return n + fraction;
}

namespace
{
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isPowerOfTwo(long long v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

/// Digits after optional spaces, at most 2^31 - 1; none when the text starts otherwise.
std::optional<long long> readCount(std::string_view s)
{
    std::size_t at = 0;
    while (at < s.size() && s[at] == ' ')
        ++at;
    if (at >= s.size() || !isDigit(s[at]))
        return std::nullopt;
    long long v = 0;
    while (at < s.size() && isDigit(s[at]))
    {
        v = v * 10 + (s[at++] - '0');
        // Checked after each digit, so a long run of digits is refused before v can overflow.
        if (v > 0x7fffffffLL)
            return std::nullopt;
    }
    return v;
}
} // namespace

std::optional<NoteLength> noteLengthFromString(std::string_view text)
{
    std::size_t split = 0;
    while (split < text.size() &&
           (isDigit(text[split]) || text[split] == '/' || text[split] == ' '))
        ++split;
    const auto numberPart = text.substr(0, split);
    std::string word;
    for (const char c : text.substr(split))
        if (c != ' ')
            word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));

    int8_t modifier = NoteLength::PLAIN;
    if (word.find("TRIPLET") != std::string::npos)
        modifier = NoteLength::TRIPLET;
    else if (word.find("DOTTED") != std::string::npos || word.find('.') != std::string::npos)
        modifier = NoteLength::DOTTED;
    else
    {
        // Dropping W lets "1 W T" count as a triplet, while the exact match keeps the T in "note"
        // from doing so.
        std::string rest;
        for (const char c : word)
            if (c != 'W')
                rest.push_back(c);
        if (rest == "T")
            modifier = NoteLength::TRIPLET;
        else if (rest == "D")
            modifier = NoteLength::DOTTED;
    }

    long long num = 1, den = 1;
    if (std::none_of(numberPart.begin(), numberPart.end(), isDigit))
    {
        // Without digits only a word containing W passes, and it reads as 1/1.
        if (word.find('W') == std::string::npos)
            return std::nullopt;
    }
    else if (const auto slash = numberPart.find('/'); slash != std::string_view::npos)
    {
        const auto a = readCount(numberPart.substr(0, slash));
        const auto b = readCount(numberPart.substr(slash + 1));
        if (!a || !b)
            return std::nullopt;
        num = *a;
        den = *b;
    }
    else
    {
        const auto a = readCount(numberPart);
        if (!a)
            return std::nullopt;
        num = *a;
    }
    // Must precede the logarithm below, which would otherwise divide by zero.
    if (num == 0)
        return NoteLength{0, NoteLength::PLAIN, 0.0};
    if (den <= 0)
        return std::nullopt;

    // For 1/8 this is 1 - log2(8 / 2) = -1, half a beat; exponent 0 is a quarter note.
    auto exponent = static_cast<std::int32_t>(
        1 - std::floor(std::log2(static_cast<double>(den) / (2.0 * static_cast<double>(num)))));
    if (modifier == NoteLength::PLAIN && den == 1 && !isPowerOfTwo(num))
    {
        // "3 whole notes", "6 whole notes": dotted multiples of a power of two.
        if (num < 2 || num % 3 != 0 || !isPowerOfTwo(2 * num / 3))
            return std::nullopt;
        // The 2 converts whole notes to beats: 3 gives log2(2) + 2 = 3, and 1.5 * 8 is 12 beats.
        exponent = static_cast<std::int32_t>(std::log2(static_cast<double>(2 * num / 3))) + 2;
        modifier = NoteLength::DOTTED;
    }
    const double factor = modifier == NoteLength::TRIPLET  ? 2.0 / 3.0
                          : modifier == NoteLength::DOTTED ? 1.5
                                                           : 1.0;
    return NoteLength{exponent, modifier, std::ldexp(factor, exponent)};
}

std::optional<float> temposyncedValueFromNote(const NoteLength& note, std::int32_t syncLengthStyle)
{
    if (syncLengthStyle != 0)
    {
        if (note.beats == 0.0)
            return 0.f;
        const auto& table = nxa::basic_blocks::params::noteLengthTable();
        // Lengths beyond the table take its longest or shortest entry with the same modifier.
        const auto exponent = std::clamp(note.exponent, -5, 5);
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].exponent == exponent && table[i].modifier == note.modifier)
                return static_cast<float>(i) / 32.f;
        return std::nullopt;
    }
    // A logarithmic value cannot express zero length.
    if (note.beats == 0.0)
        return std::nullopt;
    // Far outside any musical length the float arithmetic would stop being exact.
    float v = 1.f - static_cast<float>(std::clamp(note.exponent, -1000, 1000));
    // These offsets only need to reach the right snapping band: a dotted quarter gives 0.4, which
    // snaps to 0.415, and a triplet quarter gives 1.51, which snaps to 1.585.
    if (note.modifier == NoteLength::DOTTED)
        v -= 0.6f;
    else if (note.modifier == NoteLength::TRIPLET)
        v += 0.51f;
    return snapTemposyncedValue(v, syncLengthStyle);
}

std::optional<float> clampedValueFromString(const nxa::basic_blocks::params::ParamMetaData& md,
                                            std::string_view text)
{
    return md.valueFromStringClamped(text);
}
} // namespace klvn::ui::connectors
