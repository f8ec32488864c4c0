// Character classes and trimming shared by the SFZ parser, the opcode type and the value
// readers. ASCII only and independent of the locale.
#pragma once

#include <string_view>

namespace sfz::text
{
constexpr bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

constexpr bool isAsciiLetter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/// Letters, digits and '_': the characters of header, opcode, directive and variable names.
constexpr bool isIdentifierChar(int c)
{
    return isAsciiLetter(c) || isDigit(c) || c == '_';
}

constexpr bool isIdentifier(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
    {
        if (!isIdentifierChar(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

/// Space or tab: the blanks that may stand inside a line.
constexpr bool isBlank(int c)
{
    return c == ' ' || c == '\t';
}

/// Space, tab, CR, LF, form feed and vertical tab.
constexpr bool isTrimmedSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

constexpr std::string_view trim(std::string_view text)
{
    while (!text.empty() && isTrimmedSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isTrimmedSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

constexpr char toLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace sfz::text
