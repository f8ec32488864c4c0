#include "vst3/helpers/Strings.h"

namespace vst3
{
namespace
{
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point from utf8 at i (advancing i); malformed input yields U+FFFD, sets
// malformed and advances by one byte.
char32_t decodeUtf8(std::string_view s, size_t& i, bool& malformed)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80)
    {
        ++i;
        return b0;
    }
    size_t len = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((b0 & 0xE0) == 0xC0)
    {
        len = 2;
        cp = b0 & 0x1F;
        minimum = 0x80;
    }
    else if ((b0 & 0xF0) == 0xE0)
    {
        len = 3;
        cp = b0 & 0x0F;
        minimum = 0x800;
    }
    else if ((b0 & 0xF8) == 0xF0)
    {
        len = 4;
        cp = b0 & 0x07;
        minimum = 0x10000;
    }
    bool valid = len > 0 && i + len <= s.size();
    for (size_t k = 1; valid && k < len; ++k)
    {
        const auto b = static_cast<unsigned char>(s[i + k]);
        valid = (b & 0xC0) == 0x80;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (!valid || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    {
        ++i;
        malformed = true;
        return kReplacement;
    }
    i += len;
    return cp;
}

// Encodes a code point as UTF-8 at out (room for four bytes); returns the bytes it takes.
size_t encodeUtf8(char32_t cp, char* out)
{
    if (cp < 0x80)
    {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800)
    {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000)
    {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

TextConversion utf8ToUtf16(std::string_view in, char16* out, size_t capacity)
{
    TextConversion r;
    while (r.read < in.size())
    {
        size_t next = r.read;
        bool malformed = false;
        const char32_t cp = decodeUtf8(in, next, malformed);
        const size_t units = cp >= 0x10000 ? 2 : 1;
        if (r.written + units > capacity)
            break;
        r.malformed = r.malformed || malformed;
        if (units == 2)
        {
            const char32_t v = cp - 0x10000;
            out[r.written++] = static_cast<char16>(0xD800 + (v >> 10));
            out[r.written++] = static_cast<char16>(0xDC00 + (v & 0x3FF));
        }
        else
            out[r.written++] = static_cast<char16>(cp);
        r.read = next;
    }
    return r;
}

TextConversion utf16ToUtf8(std::u16string_view in, char* out, size_t capacity)
{
    TextConversion r;
    while (r.read < in.size())
    {
        const char16 u = in[r.read];
        char32_t cp = u;
        size_t units = 1;
        const bool surrogate = u >= 0xD800 && u <= 0xDFFF;
        const bool paired = u <= 0xDBFF && r.read + 1 < in.size() && in[r.read + 1] >= 0xDC00 &&
                            in[r.read + 1] <= 0xDFFF;
        if (surrogate && paired)
        {
            cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(in[r.read + 1]) - 0xDC00);
            units = 2;
        }
        else if (surrogate)
            cp = kReplacement;
        char bytes[4];
        const size_t n = encodeUtf8(cp, bytes);
        if (r.written + n > capacity)
            break;
        for (size_t k = 0; k < n; ++k)
            out[r.written++] = bytes[k];
        r.malformed = r.malformed || (surrogate && !paired);
        r.read += units;
    }
    return r;
}

size_t copyToUtf16(std::string_view utf8, char16* dest, size_t capacity)
{
    if (!dest || capacity == 0)
        return 0;
    const size_t n = utf8ToUtf16(utf8, dest, capacity - 1).written;
    dest[n] = 0;
    return n;
}

size_t utf16Length(const char16* src, size_t capacity)
{
    size_t n = 0;
    if (src)
        while (n < capacity && src[n] != 0)
            ++n;
    return n;
}

std::string utf16ToUtf8(const char16* src, size_t capacity)
{
    const std::u16string_view in(src, utf16Length(src, capacity));
    std::string out(3 * in.size(), '\0');
    out.resize(utf16ToUtf8(in, out.data(), out.size()).written);
    return out;
}

size_t copyToChars(std::string_view text, char8* dest, size_t capacity)
{
    if (!dest || capacity == 0)
        return 0;
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    // Step back over continuation bytes so that a multi-byte sequence is never cut.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    for (size_t i = 0; i < n; ++i)
        dest[i] = text[i];
    dest[n] = 0;
    return n;
}

std::string fixedString(const char8* src, size_t capacity)
{
    size_t n = 0;
    if (src)
        while (n < capacity && src[n] != 0)
            ++n;
    return std::string(src ? src : "", n);
}

std::string_view trimBlanks(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string uidToString(const char* uid)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(32);
    for (int i = 0; i < 16; ++i)
    {
        const auto b = static_cast<unsigned char>(uid[i]);
        s += digits[b >> 4];
        s += digits[b & 0xF];
    }
    return s;
}

bool uidFromString(std::string_view text, char* uidOut)
{
    if (text.size() != 32)
        return false;
    char bytes[16];
    for (int i = 0; i < 16; ++i)
    {
        const int hi = hexValue(text[2 * i]);
        const int lo = hexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = static_cast<char>((hi << 4) | lo);
    }
    for (int i = 0; i < 16; ++i)
        uidOut[i] = bytes[i];
    return true;
}

} // namespace vst3
