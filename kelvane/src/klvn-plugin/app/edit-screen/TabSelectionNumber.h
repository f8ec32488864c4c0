/*
 * How the screens read a number stored as a tab selection: the text's leading decimal integer,
 * with an optional sign; a text that does not start with one reads as 0, and a number beyond
 * the 32-bit range reads as that range's end (so it is out of every pane's range).
 */
#pragma once

#include <cctype>
#include <cstdint>
#include <string>

namespace klvn::ui::app
{
inline std::int32_t leadingTabNumber(const std::string& text)
{
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        at = 1;
    std::int64_t n = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
    {
        n = n * 10 + (text[at] - '0');
        if (n > 0x7fffffff)
            return negative ? INT32_MIN : INT32_MAX;
    }
    return static_cast<std::int32_t>(negative ? -n : n);
}
} // namespace klvn::ui::app
