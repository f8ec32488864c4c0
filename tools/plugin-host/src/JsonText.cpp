/*
 * Turns strings and doubles into JSON tokens that callers can paste straight into hand-built
 * output, keeping no state between calls.
 */
#include "JsonText.h"

#include <cmath>
#include <charconv>
#include <cstdio>

namespace plugin_host
{

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    // Unsigned, so UTF-8 bytes from 0x80 up don't turn negative and pass the control-character
    // test below; they're copied unchanged.
    for (unsigned char c : text)
    {
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20)
            {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            }
            else
                out += char(c);
        }
    }
    return out + "\"";
}

std::string jsonNumber(double value)
{
    // JSON has no infinity or NaN.
    if (!std::isfinite(value))
        return "null";
    // The shortest text that reads back to the same double.
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    // to_chars writes no terminator, so result.ptr marks the end.
    return std::string(buf, result.ptr);
}

} // namespace plugin_host
