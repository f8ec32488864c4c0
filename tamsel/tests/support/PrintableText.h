// Test names and failure messages show a case's text on one line.
#pragma once

#include <string>
#include <string_view>

namespace sfz::test
{
inline std::string printable(std::string_view text)
{
    std::string shown;
    for (char c : text)
    {
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            shown += '?';
        else
            shown += c;
    }
    return shown;
}
} // namespace sfz::test
