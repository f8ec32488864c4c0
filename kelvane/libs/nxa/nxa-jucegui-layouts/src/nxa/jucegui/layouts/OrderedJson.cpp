/*
 * Parses JSON text into a tree of Values by recursive descent and converts single values to text
 * or 32-bit integers. read hands the text to a Reader, whose value method looks at the next
 * character and picks the method for that kind; array and object call value again, one level
 * deeper. They share pos and, on success, leave it just past what they consumed. A failing method
 * records a message through setError and returns an empty optional, which is passed up until run
 * turns it into a ReadResult.
 */
#include "OrderedJson.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace nxa::jucegui::layouts::ordered_json
{
// A non-object gives null just as a missing key does, so callers need no kind check first.
const Value* Value::find(std::string_view key) const
{
    if (!isObject())
        return nullptr;
    for (const auto& [k, value] : object())
        if (k == key)
            return &value;
    return nullptr;
}

namespace
{
// Casting an out-of-range double to an integer is undefined behaviour, hence the limits before the
// cast. Fractions are cut towards zero: 12.9 gives 12, -12.9 gives -12, 3e9 gives 2147483647, and
// NaN and the infinities give 0.
std::int32_t clampToInt32(double d)
{
    if (!std::isfinite(d))
        return 0;
    d = std::trunc(d);
    if (d < static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (d > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(d);
}
} // namespace

std::string Value::asText() const
{
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v))
    {
        // to_chars writes the shortest digits that read back to the same double, with no
        // terminator, so the string is built up to r.ptr. 2.50 comes out as 2.5 and 1e3 as 1000;
        // 32 bytes hold the longest such form.
        char buffer[32];
        const auto r = std::to_chars(buffer, buffer + sizeof(buffer), *d);
        return std::string(buffer, r.ptr);
    }
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? "1" : "0";
    return {};
}

std::int32_t Value::asInt32() const
{
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return clampToInt32(static_cast<double>(*i));
    if (const auto* d = std::get_if<double>(&v))
        return clampToInt32(*d);
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? 1 : 0;
    // strtod reads a leading number and ignores the rest, so "12px" gives 12, and text without a
    // leading number gives 0.
    if (const auto* s = std::get_if<std::string>(&v))
        return clampToInt32(std::strtod(s->c_str(), nullptr));
    return 0;
}

namespace
{
// Bounds the recursion between value, array and object, so deeply nested input ends in an error
// before it can exhaust the stack. The root is at depth 0, and depth 256 is still read.
constexpr int maxNesting{256};

class Reader
{
  public:
    explicit Reader(std::string_view t) : text(t) {}

    ReadResult run()
    {
        skipBlanks();
        auto v = value(0);
        // The comma expression skips trailing blanks before pos is compared, so a final newline is
        // accepted while "{} x" is refused.
        if (v && (skipBlanks(), pos != text.size()))
            return fail("Unexpected text after the root value");
        if (!v)
            return {std::nullopt, error};
        return {std::move(v), {}};
    }

  private:
    ReadResult fail(const std::string& what)
    {
        setError(what);
        return {std::nullopt, error};
    }
    void setError(const std::string& what)
    {
        if (!error.empty())
            return;
        int line = 1, column = 1;
        for (std::size_t i = 0; i < pos && i < text.size(); ++i)
        {
            if (text[i] == '\n')
            {
                ++line;
                column = 1;
            }
            else
                ++column;
        }
        error =
            what + " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
    }
    std::optional<Value> bad(const std::string& what)
    {
        setError(what);
        return std::nullopt;
    }

    void skipBlanks()
    {
        while (pos < text.size() &&
               (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
    }
    // Advances only on a match. Just the word's length is compared, so "truest" matches true and
    // the rest is left for the caller to reject.
    bool literal(std::string_view word)
    {
        if (text.substr(pos, word.size()) != word)
            return false;
        pos += word.size();
        return true;
    }

    std::optional<Value> value(int depth)
    {
        if (depth > maxNesting)
            return bad("Nesting too deep");
        if (pos >= text.size())
            return bad("Unexpected end of input");
        const char c = text[pos];
        if (c == '{')
            return object(depth);
        if (c == '[')
            return array(depth);
        if (c == '"')
        {
            auto s = string();
            if (!s)
                return std::nullopt;
            return Value{std::move(*s)};
        }
        if (c == '-' || (c >= '0' && c <= '9'))
            return number();
        if (literal("true"))
            return Value{true};
        if (literal("false"))
            return Value{false};
        if (literal("null"))
            return Value{};
        return bad(std::string("Unexpected character '") + c + "'");
    }

    // value calls this with pos on a minus or a digit. The loop only gathers characters that may
    // belong to a number; from_chars then has to consume all of them, so 1.2.3 is collected whole
    // and refused.
    std::optional<Value> number()
    {
        const std::size_t start = pos;
        if (text[pos] == '-')
            ++pos;
        bool integral = true;
        while (pos < text.size())
        {
            const char c = text[pos];
            if (c >= '0' && c <= '9')
                ++pos;
            else if (c == '.' || c == 'e' || c == 'E' ||
                     ((c == '+' || c == '-') && integral == false))
            {
                integral = false;
                ++pos;
            }
            else
                break;
        }
        const auto digits = text.substr(start, pos - start);
        if (integral)
        {
            // An integer that does not fit 64 bits falls through to the double below:
            // 9223372036854775808, one above the maximum, is kept as a double.
            std::int64_t i{};
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), i);
            if (r.ec == std::errc() && r.ptr == digits.data() + digits.size())
                return Value{i};
        }
        double d{};
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), d);
        if (r.ptr != digits.data() + digits.size() || digits.empty() || digits == "-")
        {
            // Back to the first character, so that the error names the place where the number
            // starts.
            pos = start;
            return bad("Malformed number");
        }
        return Value{d};
    }

    // Example: 0xE9 is below 0x800 and becomes the two bytes 0xC3 0xA9.
    static void appendUtf8(std::string& out, std::uint32_t cp)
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

    std::optional<std::uint32_t> hex4()
    {
        if (pos + 4 > text.size())
            return std::nullopt;
        std::uint32_t cp{};
        // from_chars stops quietly at the first character that is not a hex digit, so r.ptr shows
        // whether all four were used. pos moves only on success.
        const auto r = std::from_chars(text.data() + pos, text.data() + pos + 4, cp, 16);
        if (r.ptr != text.data() + pos + 4)
            return std::nullopt;
        pos += 4;
        return cp;
    }

    std::optional<std::string> string()
    {
        ++pos; // the opening quote
        std::string out;
        while (pos < text.size())
        {
            const char c = text[pos++];
            if (c == '"')
                return out;
            if (c != '\\')
            {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as an unterminated
            // string.
            if (pos >= text.size())
                break;
            const char e = text[pos++];
            switch (e)
            {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
            {
                auto cp = hex4();
                if (!cp)
                {
                    setError("Malformed \\u escape");
                    return std::nullopt;
                }
                // Characters above 0xFFFF are written as two escapes, high half first. For D83D
                // and DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. literal consumes
                // the second escape's prefix so that hex4 starts at its digits.
                if (*cp >= 0xD800 && *cp < 0xDC00 && literal("\\u"))
                {
                    const auto low = hex4();
                    if (low && *low >= 0xDC00 && *low < 0xE000)
                        *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                }
                appendUtf8(out, *cp);
                break;
            }
            default:
                setError("Unknown escape");
                return std::nullopt;
            }
        }
        setError("Unterminated string");
        return std::nullopt;
    }

    std::optional<Value> array(int depth)
    {
        ++pos;
        auto a = std::make_shared<Array>();
        for (;;)
        {
            skipBlanks();
            // Tested at the top of each round, which covers both an empty array and a comma before
            // the bracket: [1,] has one element.
            if (pos < text.size() && text[pos] == ']')
            {
                ++pos;
                return Value{std::move(a)};
            }
            auto v = value(depth + 1);
            if (!v)
                return std::nullopt;
            a->push_back(std::move(*v));
            skipBlanks();
            if (pos < text.size() && text[pos] == ',')
                ++pos;
            else if (pos < text.size() && text[pos] == ']')
                continue;
            else
                return bad("Expected ',' or ']'");
        }
    }

    std::optional<Value> object(int depth)
    {
        ++pos;
        auto o = std::make_shared<Object>();
        for (;;)
        {
            skipBlanks();
            if (pos < text.size() && text[pos] == '}')
            {
                ++pos;
                return Value{std::move(o)};
            }
            if (pos >= text.size() || text[pos] != '"')
                return bad("Expected a member name");
            auto key = string();
            if (!key)
                return std::nullopt;
            skipBlanks();
            if (pos >= text.size() || text[pos] != ':')
                return bad("Expected ':'");
            ++pos;
            skipBlanks();
            auto v = value(depth + 1);
            if (!v)
                return std::nullopt;
            // The new value is assigned in place: members a 1, b 2, a 3 end as a 3, b 2. The scan
            // covers the members stored so far, so the cost grows with the square of their number.
            bool replaced = false;
            for (auto& [k, existing] : *o)
                if (k == *key)
                {
                    existing = std::move(*v);
                    replaced = true;
                    break;
                }
            if (!replaced)
                o->emplace_back(std::move(*key), std::move(*v));
            skipBlanks();
            if (pos < text.size() && text[pos] == ',')
                ++pos;
            else if (pos < text.size() && text[pos] == '}')
                continue;
            else
                return bad("Expected ',' or '}'");
        }
    }

    std::string_view text;
    std::size_t pos{0};
    std::string error;
};
} // namespace

// The Reader only views the text, which must stay alive during the call; the result holds its own
// strings.
ReadResult read(std::string_view text)
{
    return Reader(text).run();
}
} // namespace nxa::jucegui::layouts::ordered_json
