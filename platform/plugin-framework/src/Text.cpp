/*
 * Small text helpers for parsing, printing and copying strings at the edges of the framework.
 * Character handling is plain ASCII and independent of the locale, and numbers go through
 * from_chars and to_chars for the same reason. Bad input yields nullopt, "null" or a shortened
 * copy rather than an exception.
 */
#include "framework/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace framework::text
{

namespace
{

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

} // namespace

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::optional<float> parseFloat(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
    {
        // from_chars takes no leading plus, so it is removed here; the check below then keeps
        // "+-5" from being read as -5.
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    // from_chars also accepts "inf" and "nan"; those are not decimal numbers.
    const char first = text.front() == '-' && text.size() > 1 ? text[1] : text.front();
    if (!((first >= '0' && first <= '9') || first == '.'))
        return std::nullopt;
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string floatToJson(float value)
{
    if (!std::isfinite(value))
        return "null";
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return "null";
    std::string out(buffer, end);
    // A whole number prints without a point, so 1 becomes "1.0", while "0.3" and "1e+20" stay as
    // they are.
    if (out.find_first_of(".eE") == std::string::npos)
        out += ".0";
    return out;
}

void copyTruncated(std::string_view text, char* out, std::size_t capacity)
{
    if (out == nullptr || capacity == 0)
        return;
    // One byte is kept for the terminator. With capacity 5, the five bytes "1.0\xC3\x97" give n =
    // 4; text[4] is a continuation byte, so n drops to 3 and "1.0" is copied.
    std::size_t n = std::min(text.size(), capacity - 1);
    // Step back over continuation bytes so a multi-byte character is never cut in half.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

} // namespace framework::text
