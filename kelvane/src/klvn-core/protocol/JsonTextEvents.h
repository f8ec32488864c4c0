/*
 * klvn::protocol::jsonTextEvents: parses JSON text into the events of tao-json's consumers
 * (null, boolean, number, string, begin_array, element, end_array, begin_object, key, member,
 * end_object), the same events tao-json's own text parser (`tao::json::events::from_string`)
 * sends for the same text, in a single pass over the bytes without its grammar machinery.
 *
 * What it takes and what it sends, as tao-json's parser:
 *  - one value with whitespace (space, tab, line feed, carriage return) around it, nothing else;
 *  - integers without fraction or exponent: non-negative ones as std::uint64_t, negative ones as
 *    std::int64_t (-0 as a signed 0); one that does not fit, and every number with a fraction or
 *    an exponent, as the double nearest to it (an infinite one is refused);
 *  - strings and keys with their escapes resolved (a \u escape of a high surrogate followed by
 *    one of a low surrogate is one code point; any other surrogate is refused), raw bytes as
 *    well-formed UTF-8 only, no control character below 0x20.
 * Numbers out of the common forms (an integer of more than 19 digits or below -2^63, a number of
 * a hundred characters and more or with an exponent of ten digits and more, a double that
 * std::from_chars does not give) are converted by tao-json itself, so that every number reads as
 * the same value and is refused where tao-json refuses it.
 *
 * A consumer with an `empty_object()` member receives that one event for "{}" instead of
 * begin_object and end_object.
 *
 * A consumer with `const char* memberValue(const char* at, const char* end)` is offered the text
 * of every member's value before it is parsed (from the byte after the colon): it may take the
 * value itself, sending whatever events stand for it, and answer where its text ends, or answer
 * null to have it parsed. One with `closedAt(const char* at)` is told, after each end_array and
 * end_object of a non-empty container, where the container's text ends (the byte after it).
 *
 * Nesting is not bounded here: the consumer bounds it in begin_array and begin_object (as
 * protocol/BoundedValueBuilder.h does), and the parse keeps its open containers on the heap, so
 * that depth costs no stack.
 *
 * Refused with std::runtime_error "JSON text, byte N: <why>". What the consumer throws ends the
 * parse.
 *
 * Threads: any; allocates only for escaped strings and the container stack.
 */
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <tao/json/from_string.hpp>
#include <tao/json/value.hpp>

namespace klvn::protocol
{
namespace detail
{
[[noreturn]] inline void failJsonText(const char* begin, const char* at, const char* why)
{
    throw std::runtime_error("JSON text, byte " + std::to_string(at - begin) + ": " + why);
}

// The length of the well-formed UTF-8 sequence of two to four bytes at `p` (whose first byte is
// 0x80 or above), 0 when there is none: no overlong form, no surrogate, nothing past U+10FFFF.
inline std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) noexcept
{
    const unsigned c0 = p[0];
    const auto left = static_cast<std::size_t>(end - p);
    const auto cont = [&](std::size_t i) { return (p[i] & 0xC0u) == 0x80u; };
    if ((c0 & 0xE0u) == 0xC0u)
    {
        if (left < 2 || !cont(1))
            return 0;
        const unsigned c = ((c0 & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        return c >= 0x80 ? 2 : 0;
    }
    if ((c0 & 0xF0u) == 0xE0u)
    {
        if (left < 3 || !cont(1) || !cont(2))
            return 0;
        const unsigned c = ((c0 & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        return c >= 0x800 && !(c >= 0xD800 && c <= 0xDFFF) ? 3 : 0;
    }
    if ((c0 & 0xF8u) == 0xF0u)
    {
        if (left < 4 || !cont(1) || !cont(2) || !cont(3))
            return 0;
        const unsigned c =
            ((c0 & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
        return c >= 0x10000 && c <= 0x10FFFF ? 4 : 0;
    }
    return 0;
}

inline void appendUtf8(std::string& out, unsigned c)
{
    if (c <= 0x7F)
        out += static_cast<char>(c);
    else if (c <= 0x7FF)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c <= 0xFFFF)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

template <typename Consumer> class JsonTextParser
{
  public:
    JsonTextParser(Consumer& consumer, std::string_view text)
        : consumer(consumer), begin(text.data()), at(text.data()), end(text.data() + text.size())
    {
    }

    // Space between tokens is skipped only where the expected character is not there: a stored
    // state has none, and every token starts above ' '.
    void parse()
    {
        std::vector<unsigned char> open; // 1: an array, 0: an object
    value:
        if (at == end)
            fail("a value expected");
        switch (*at)
        {
        case ' ':
        case '\n':
        case '\r':
        case '\t':
            skipSpace();
            goto value;
        case '{':
            ++at;
            if (at != end && *at == '}')
            {
                ++at;
                emptyObject();
                break;
            }
            skipSpace();
            if (at != end && *at == '}')
            {
                ++at;
                emptyObject();
                break;
            }
            consumer.begin_object();
            open.push_back(0);
            goto key;
        case '[':
            consumer.begin_array();
            ++at;
            skipSpace();
            if (at != end && *at == ']')
            {
                ++at;
                consumer.end_array();
                break;
            }
            open.push_back(1);
            goto value;
        case '"':
            string(false);
            break;
        case 't':
            word("true");
            consumer.boolean(true);
            break;
        case 'f':
            word("false");
            consumer.boolean(false);
            break;
        case 'n':
            word("null");
            consumer.null();
            break;
        default:
            // Most numbers of a stored state are a plain zero, taken here without a call.
            if (end - at >= 3 && at[0] == '0' && at[1] == '.' && at[2] == '0' &&
                (end - at == 3 || !continuesNumber(at[3])))
            {
                at += 3;
                consumer.number(0.0);
            }
            else
                number();
            break;
        }
    after:
        if (open.empty())
        {
            skipSpace();
            if (at != end)
                fail("text after the value");
            return;
        }
        if (at != end && static_cast<unsigned char>(*at) <= ' ')
            skipSpace();
        if (at == end)
            fail(open.back() ? "',' or ']' expected" : "',' or '}' expected");
        if (open.back())
        {
            consumer.element();
            if (*at == ',')
            {
                ++at;
                goto value;
            }
            if (*at != ']')
                fail("',' or ']' expected");
            ++at;
            open.pop_back();
            consumer.end_array();
            closedAt();
            goto after;
        }
        consumer.member();
        if (*at == ',')
        {
            ++at;
            goto key;
        }
        if (*at != '}')
            fail("',' or '}' expected");
        ++at;
        open.pop_back();
        consumer.end_object();
        closedAt();
        goto after;
    key:
        if (at == end || *at != '"')
        {
            skipSpace();
            if (at == end || *at != '"')
                fail("a key expected");
        }
        string(true);
        if (at == end || *at != ':')
        {
            skipSpace();
            if (at == end || *at != ':')
                fail("':' expected");
        }
        ++at;
        if constexpr (requires { consumer.memberValue(at, end); })
            if (const char* past = consumer.memberValue(at, end))
            {
                at = past;
                goto after;
            }
        goto value;
    }

  private:
    Consumer& consumer;
    const char* const begin;
    const char* at;
    const char* const end;
    std::string unescaped;

    [[noreturn]] void fail(const char* why) const { failJsonText(begin, at, why); }

    void closedAt()
    {
        if constexpr (requires { consumer.closedAt(at); })
            consumer.closedAt(at);
    }

    // "{}": most objects of a stored state are empty. A consumer that takes them as one event
    // (`empty_object`, which must do what begin_object and end_object together do) is spared the
    // two.
    void emptyObject()
    {
        if constexpr (requires { consumer.empty_object(); })
            consumer.empty_object();
        else
        {
            consumer.begin_object();
            consumer.end_object();
        }
    }

    static bool isSpace(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    void skipSpace() noexcept
    {
        while (at != end && isSpace(*at))
            ++at;
    }

    void word(std::string_view w)
    {
        if (static_cast<std::size_t>(end - at) < w.size() || std::string_view(at, w.size()) != w)
            fail("invalid value");
        at += w.size();
    }

    static bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
    // Whether the character after "0.0" is still part of that number.
    static bool continuesNumber(char c) noexcept { return isDigit(c) || c == 'e' || c == 'E'; }

    // One pass over the number's text checks it and gathers its first significant digits and
    // its power of ten. An integer of up to 19 digits is exact; a number with a fraction or an
    // exponent whose significant digits make an integer up to 2^53 and whose power of ten is at
    // most 22 either way is one multiplication or division of two exact doubles, which rounds as
    // the decimal value does; other doubles are converted by std::from_chars (correctly
    // rounded, as tao-json's conversion), and the rare forms by tao-json.
    void number()
    {
        static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const char* first = at;
        const bool negative = *at == '-';
        const char* p = negative ? at + 1 : at;
        if (p == end || !isDigit(*p))
        {
            at = p;
            fail(negative ? "incomplete number" : "invalid value");
        }
        std::uint64_t mantissa = 0;
        int digits = 0; // significant digits, of which the first 19 are in the mantissa
        int scale = 0;  // the power of ten the mantissa is to be multiplied by
        const auto take = [&](char c)
        {
            if (digits < 19)
            {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
                ++digits;
                return true;
            }
            ++digits;
            return false;
        };
        const char* c = p;
        if (*c == '0')
        {
            ++c;
            if (c != end && isDigit(*c))
            {
                at = c;
                fail("invalid leading zero");
            }
        }
        else
            for (; c != end && isDigit(*c); ++c)
                if (!take(*c))
                    ++scale;
        const bool integerOnly = c == end || (*c != '.' && *c != 'e' && *c != 'E');
        if (integerOnly && digits <= 19)
        {
            at = c;
            if (!negative)
            {
                consumer.number(mantissa);
                return;
            }
            if (mantissa <= 9223372036854775808ULL)
            {
                consumer.number(mantissa == 9223372036854775808ULL
                                    ? static_cast<std::int64_t>(-9223372036854775807LL - 1)
                                    : -static_cast<std::int64_t>(mantissa));
                return;
            }
        }
        if (c != end && *c == '.')
        {
            const char* f = ++c;
            for (; c != end && isDigit(*c); ++c)
            {
                if (mantissa == 0 && *c == '0')
                    --scale;
                else if (take(*c))
                    --scale;
            }
            if (c == f)
            {
                at = c;
                fail("digits expected after '.'");
            }
        }
        std::size_t exponentDigits = 0;
        if (c != end && (*c == 'e' || *c == 'E'))
        {
            ++c;
            const bool down = c != end && *c == '-';
            if (c != end && (*c == '+' || *c == '-'))
                ++c;
            int e = 0;
            for (; c != end && isDigit(*c); ++c)
                if (++exponentDigits <= 3)
                    e = e * 10 + (*c - '0');
            if (exponentDigits == 0)
            {
                at = c;
                fail("digits expected in the exponent");
            }
            scale += down ? -e : e;
        }
        at = c;
        if (!integerOnly)
        {
            if (digits <= 16 && exponentDigits <= 3)
            {
                if (mantissa == 0)
                {
                    consumer.number(negative ? -0.0 : 0.0);
                    return;
                }
                if (mantissa <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22)
                {
                    const auto m = static_cast<double>(mantissa);
                    const double d = scale < 0 ? m / powers[-scale] : m * powers[scale];
                    consumer.number(negative ? -d : d);
                    return;
                }
            }
            // A long exponent goes to tao-json, which refuses more than nine digits of it.
            if (c - p < 100 && exponentDigits <= 9)
            {
                double d = 0;
                const auto [ptr, ec] = std::from_chars(p, c, d, std::chars_format::general);
                if (ec == std::errc() && ptr == c)
                {
                    consumer.number(negative ? -d : d);
                    return;
                }
            }
        }
        numberByTao(first, c);
    }

    // The rare forms: tao-json converts the number's text alone, which is a JSON text of its
    // own, and its value is sent on.
    void numberByTao(const char* first, const char* last)
    {
        tao::json::value v;
        try
        {
            v = tao::json::from_string(
                std::string_view(first, static_cast<std::size_t>(last - first)));
        }
        catch (const std::exception&)
        {
            at = first;
            fail("invalid number");
        }
        if (v.is_signed())
            consumer.number(v.get_signed());
        else if (v.is_unsigned())
            consumer.number(v.get_unsigned());
        else
            consumer.number(v.get_double());
    }

    unsigned hex4(const char* p) const
    {
        if (end - p < 4)
            failJsonText(begin, end, "four hexadecimal digits expected");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i)
        {
            const char c = p[i];
            unsigned d;
            if (c >= '0' && c <= '9')
                d = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = static_cast<unsigned>(c - 'A' + 10);
            else
                failJsonText(begin, p + i, "four hexadecimal digits expected");
            v = (v << 4) | d;
        }
        return v;
    }

    // What a one-character escape stands for, or 0 when the character starts none.
    static char simpleEscape(char c) noexcept
    {
        switch (c)
        {
        case '"':
        case '\\':
        case '/':
            return c;
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return 0;
        }
    }

    // The bytes a string holds as they are: ASCII from the space on, but for the quote and the
    // backslash.
    static constexpr auto plainStringByte = []
    {
        std::array<bool, 256> plain{};
        for (unsigned c = 0x20; c < 0x80; ++c)
            plain[c] = c != '"' && c != '\\';
        return plain;
    }();

    // The first byte from `p` on that is not a plain string byte, or `stop`. Eight bytes are
    // tested at once while eight are left: a byte is flagged when it is below 0x20, the quote,
    // the backslash or 0x80 and above. A subtraction borrows only out of a byte that is flagged
    // itself, so a wrongly flagged byte always lies above a rightly flagged one, and the lowest
    // flagged byte (the first in the text) is the first byte that is not plain.
    static const unsigned char* skipPlainBytes(const unsigned char* p,
                                               const unsigned char* stop) noexcept
    {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        while (std::endian::native == std::endian::little && stop - p >= 8)
        {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            const auto quote = w ^ (ones * '"');
            const auto backslash = w ^ (ones * '\\');
            const auto flagged = (((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) |
                                  ((backslash - ones) & ~backslash) | w) &
                                 highs;
            if (flagged)
                return p + (std::countr_zero(flagged) >> 3);
            p += 8;
        }
        while (p != stop && plainStringByte[*p])
            ++p;
        return p;
    }

    // The string at `at` (its opening quote), sent as a key or a string.
    void string(bool isKey)
    {
        const char* first = ++at;
        const auto* p = reinterpret_cast<const unsigned char*>(at);
        const auto* const stop = reinterpret_cast<const unsigned char*>(end);
        bool escaped = false;
        unescaped.clear();
        const unsigned char* run = p; // the start of the raw bytes not yet copied
        for (;;)
        {
            p = skipPlainBytes(p, stop);
            if (p == stop)
            {
                at = end;
                fail("unterminated string");
            }
            const unsigned c = *p;
            if (c == '"')
                break;
            if (c >= 0x80)
            {
                const auto n = utf8SequenceLength(p, stop);
                if (n == 0)
                {
                    at = reinterpret_cast<const char*>(p);
                    fail("invalid UTF-8 in a string");
                }
                p += n;
                continue;
            }
            if (c < 0x20)
            {
                at = reinterpret_cast<const char*>(p);
                fail("control character in a string");
            }
            // A backslash.
            escaped = true;
            unescaped.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            const auto* e = p + 1;
            if (e == stop)
            {
                at = end;
                fail("unterminated string");
            }
            if (const char simple = simpleEscape(static_cast<char>(*e)))
            {
                unescaped += simple;
                p = e + 1;
            }
            else if (*e == 'u')
            {
                const char* h = reinterpret_cast<const char*>(e + 1);
                unsigned cp = hex4(h);
                p = e + 5;
                if (cp >= 0xD800 && cp <= 0xDBFF && stop - p >= 6 && p[0] == '\\' && p[1] == 'u')
                {
                    const unsigned low = hex4(reinterpret_cast<const char*>(p + 2));
                    if (low >= 0xDC00 && low <= 0xDFFF)
                    {
                        cp = (((cp & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000;
                        p += 6;
                    }
                }
                if (cp >= 0xD800 && cp <= 0xDFFF)
                {
                    at = h;
                    fail("invalid escaped unicode code point");
                }
                appendUtf8(unescaped, cp);
            }
            else
            {
                at = reinterpret_cast<const char*>(e);
                fail("invalid escape in a string");
            }
            run = p;
        }
        const auto* close = reinterpret_cast<const char*>(p);
        at = close + 1;
        if (!escaped)
        {
            const std::string_view s(first, static_cast<std::size_t>(close - first));
            if (isKey)
                consumer.key(s);
            else
                consumer.string(s);
            return;
        }
        unescaped.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (isKey)
            consumer.key(std::string(unescaped));
        else
            consumer.string(std::string(unescaped));
    }
};
} // namespace detail

template <typename Consumer> void jsonTextEvents(Consumer& consumer, std::string_view text)
{
    detail::JsonTextParser<Consumer>(consumer, text).parse();
}
} // namespace klvn::protocol
