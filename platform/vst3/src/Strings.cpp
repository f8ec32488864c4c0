#include "vst3/helpers/Strings.h"

namespace vst3
{
namespace
{
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point from utf8 at i (advancing i); malformed input yields U+FFFD and
// advances by one byte.
char32_t decodeUtf8(std::string_view s, size_t& i)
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
    else
    {
        ++i;
        return kReplacement;
    }
    if (i + len > s.size())
    {
        ++i;
        return kReplacement;
    }
    for (size_t k = 1; k < len; ++k)
    {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
        {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    {
        ++i;
        return kReplacement;
    }
    i += len;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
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

size_t copyToUtf16(std::string_view utf8, char16* dest, size_t capacity)
{
    if (!dest || capacity == 0)
        return 0;
    size_t n = 0;
    size_t i = 0;
    while (i < utf8.size())
    {
        const char32_t cp = decodeUtf8(utf8, i);
        const size_t units = cp >= 0x10000 ? 2 : 1;
        if (n + units > capacity - 1)
            break;
        if (units == 2)
        {
            const char32_t v = cp - 0x10000;
            dest[n++] = static_cast<char16>(0xD800 + (v >> 10));
            dest[n++] = static_cast<char16>(0xDC00 + (v & 0x3FF));
        }
        else
            dest[n++] = static_cast<char16>(cp);
    }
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
    std::string out;
    const size_t len = utf16Length(src, capacity);
    for (size_t i = 0; i < len; ++i)
    {
        const char16 u = src[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < len && src[i + 1] >= 0xDC00 &&
            src[i + 1] <= 0xDFFF)
        {
            appendUtf8(out,
                       0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(src[i + 1]) - 0xDC00));
            ++i;
        }
        else if (u >= 0xD800 && u <= 0xDFFF)
            appendUtf8(out, kReplacement);
        else
            appendUtf8(out, u);
    }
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
