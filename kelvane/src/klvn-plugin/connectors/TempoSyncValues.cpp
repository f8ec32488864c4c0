#include "TempoSyncValues.h"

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
std::string upper(std::string_view s)
{
    std::string out;
    for (const char c : s)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return out;
}

std::optional<long long> readDigits(const std::string& s, std::size_t& at)
{
    const auto start = at;
    long long v = 0;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])) && at - start < 9)
        v = v * 10 + (s[at++] - '0');
    if (at == start || (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))))
        return std::nullopt;
    return v;
}
} // namespace

std::optional<NoteValue> readNoteValue(std::string_view text)
{
    const auto s = upper(text);
    std::size_t at = 0;
    const auto num = readDigits(s, at);
    if (!num || at >= s.size() || s[at] != '/')
        return std::nullopt;
    ++at;
    const auto den = readDigits(s, at);
    if (!den || *den == 0)
        return std::nullopt;
    NoteValue note;
    const auto mark = s.substr(at);
    if (mark == "T" || mark == "TRIPLET")
        note.modifier = NoteValue::triplet;
    else if (mark == "D" || mark == "DOTTED" || mark == ".")
        note.modifier = NoteValue::dotted;
    else if (!mark.empty())
        return std::nullopt;
    if (*num != 0)
    {
        const double wholeNotes = static_cast<double>(*num) / static_cast<double>(*den);
        note.exponent = static_cast<int>(std::floor(1.0 - std::log2(wholeNotes / 2.0)));
    }
    return note;
}

std::optional<float> temposyncedValueFromNote(const NoteValue& note, std::int32_t syncLengthStyle)
{
    if (syncLengthStyle == 1)
    {
        if (!note.exponent)
            return 0.f;
        const int h = std::clamp(*note.exponent, -5, 5);
        const int d = note.modifier == NoteValue::dotted    ? 2
                      : note.modifier == NoteValue::triplet ? -2
                                                            : 0;
        return static_cast<float>(std::clamp(16 + 3 * h + d, 0, 32)) / 32.f;
    }
    if (!note.exponent)
        return std::nullopt;
    float v = 1.f - static_cast<float>(*note.exponent);
    if (note.modifier == NoteValue::dotted)
        v -= 0.6f;
    else if (note.modifier == NoteValue::triplet)
        v += 0.51f;
    return snapTemposyncedValue(v, syncLengthStyle);
}
} // namespace klvn::ui::connectors
