// Reading numbers out of typed text, independent of the process locale.
#pragma once

#include <charconv>
#include <clocale>
#include <cstddef>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <string_view>

namespace nxa::basic_blocks::params::detail
{
inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

/// Reads the leading decimal number of `text` the way the C library's decimal conversion does
/// (leading white space skipped, an optional sign, "inf"/"nan" accepted), but without depending
/// on the locale. Returns the count of characters consumed, 0 when there is no number.
inline std::size_t readLeadingNumber(std::string_view text, double& out)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        negative = text[i] == '-';
        ++i;
    }
    // from_chars takes no sign of its own for the magnitude; reject a second sign.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        return 0;
    double v = 0.0;
    auto res =
        std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
    if (res.ec == std::errc::invalid_argument || res.ptr == text.data() + i)
        return 0;
    if (res.ec == std::errc::result_out_of_range)
    {
        // Out of range reads as the C conversion does (infinity or a tiny value), under the
        // "C" locale so that the host's locale cannot change the decimal point.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
        const std::string token(text.data() + i, res.ptr);
        v = cLocale ? strtod_l(token.c_str(), nullptr, cLocale) : 0.0;
    }
    out = negative ? -v : v;
    return static_cast<std::size_t>(res.ptr - text.data());
}

/// The leading number of `text`, or 0 when there is none.
inline double leadingNumberOrZero(std::string_view text)
{
    double v = 0.0;
    return readLeadingNumber(text, v) ? v : 0.0;
}
} // namespace nxa::basic_blocks::params::detail
