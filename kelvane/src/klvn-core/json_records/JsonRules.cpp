/*
 * Implements the conversions that record readers and writers share: numbers, text, enumeration
 * names, and path bytes to and from valid UTF-8. The number readers dispatch on the JSON kind and
 * throw for values they cannot convert. The optional-member helpers look a key up first and
 * convert second, so a failed conversion leaves the caller's member as it was. `validUtf8` and
 * `pathBytesToText` share one sequence checker but differ in what they do with a bad byte: the
 * first replaces it, the second escapes it so that `pathTextToBytes` can restore it.
 */
#include "json_records/JsonRules.h"
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include <cfloat>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "json_records/StreamContext.h"

namespace klvn::json
{
void throwNotANumber(const tao::json::value& v)
{
    throw std::logic_error(fmt::format("invalid json type '{}' for conversion to number",
                                       tao::json::to_string(v.type())));
}

void throwDoubleOutOfRange(double d)
{
    throw std::logic_error(fmt::format("double value {} out of range for conversion to number", d));
}

namespace
{
/// Truncates toward zero into 64 bits; the callers keep the low bits they need.
template <typename Wide> Wide truncatedDouble(double d)
{
    // Two to the 63rd is exact in a double, whereas the largest `int64_t` is not and would round
    // up to it. Hence the upper test is a strict less-than, while the lower bound itself is
    // allowed.
    constexpr double twoTo63 = 9223372036854775808.0;
    if (!std::isfinite(d))
        throwDoubleOutOfRange(d);
    const double t = std::trunc(d);
    if (t >= -twoTo63 && t < twoTo63)
        return static_cast<Wide>(static_cast<int64_t>(t));
    // Values from 2^63 up to just below 2^64 fit only the unsigned type. Negative ones took the
    // signed path above and wrap: -1.5 truncates to -1 and becomes 2^64 - 1.
    if constexpr (std::is_unsigned_v<Wide>)
        if (t >= 0 && t < 2.0 * twoTo63)
            return static_cast<Wide>(t);
    throwDoubleOutOfRange(d);
}

// Narrowing keeps the low bits instead of saturating: 65537 read as `int16_t` gives 1, and the
// double 3000000000.0 read as `int32_t` gives -1294967296. A caller that needs a range must check
// it on a wider type.
template <typename I> I integerFromJson(const tao::json::value& v)
{
    switch (v.type())
    {
    case tao::json::type::SIGNED:
        return static_cast<I>(v.get_signed());
    case tao::json::type::UNSIGNED:
        return static_cast<I>(v.get_unsigned());
    case tao::json::type::DOUBLE:
        if constexpr (std::is_unsigned_v<I>)
            return static_cast<I>(truncatedDouble<uint64_t>(v.get_double()));
        else
            return static_cast<I>(truncatedDouble<int64_t>(v.get_double()));
    default:
        throwNotANumber(v);
    }
}
} // namespace

template <> double numberFromJson<double>(const tao::json::value& v)
{
    switch (v.type())
    {
    case tao::json::type::SIGNED:
        // Integers beyond 2^53 may be rounded to the nearest double: 9007199254740993 becomes
        // 9007199254740992.
        return static_cast<double>(v.get_signed());
    case tao::json::type::UNSIGNED:
        return static_cast<double>(v.get_unsigned());
    case tao::json::type::DOUBLE:
        return v.get_double();
    default:
        throwNotANumber(v);
    }
}

template <> float numberFromJson<float>(const tao::json::value& v)
{
    const double d = numberFromJson<double>(v);
    // The range is checked before the cast because converting a finite double beyond the float
    // range is undefined. NaN and infinity are let through, so callers that need a finite value
    // must test for it themselves.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX))
        throwDoubleOutOfRange(d);
    return static_cast<float>(d);
}

template <> int16_t numberFromJson<int16_t>(const tao::json::value& v)
{
    return integerFromJson<int16_t>(v);
}
template <> int32_t numberFromJson<int32_t>(const tao::json::value& v)
{
    return integerFromJson<int32_t>(v);
}
template <> int64_t numberFromJson<int64_t>(const tao::json::value& v)
{
    return integerFromJson<int64_t>(v);
}
template <> uint32_t numberFromJson<uint32_t>(const tao::json::value& v)
{
    return integerFromJson<uint32_t>(v);
}
template <> uint64_t numberFromJson<uint64_t>(const tao::json::value& v)
{
    return integerFromJson<uint64_t>(v);
}

// The result points into the value's own text and is valid only while that text lives unchanged;
// callers that keep it make a copy.
std::string_view textFromJson(const tao::json::value& v)
{
    switch (v.type())
    {
    case tao::json::type::STRING:
        return v.get_string();
    case tao::json::type::STRING_VIEW:
        return v.get_string_view();
    default:
        throw std::logic_error(fmt::format("invalid json type '{}' for conversion to std::string",
                                           tao::json::to_string(v.type())));
    }
}

bool readFloatMemberIfPresent(const tao::json::value& object, std::string_view key, float& member)
{
    return readIfPresent(object, key, member);
}

void readFloatOr(const tao::json::value& object, std::string_view key, float& member, float dflt)
{
    if (!readIfPresent(object, key, member))
        member = dflt;
}

// A present but non-finite number is briefly stored in `member` and then replaced. A value of the
// wrong kind throws instead of giving `dflt`.
void readFiniteFloatOr(const tao::json::value& object, std::string_view key, float& member,
                       float dflt)
{
    if (!readIfPresent(object, key, member) || !std::isfinite(member))
        member = dflt;
}

void readBoolOr(const tao::json::value& object, std::string_view key, bool& member, bool dflt)
{
    if (!readBoolIfPresent(object, key, member))
        member = dflt;
}

// The order of `keys` is the order of preference. A member holding JSON null counts as present and
// ends the search.
const tao::json::value* firstPresent(const tao::json::value& object,
                                     std::initializer_list<std::string_view> keys)
{
    for (const auto key : keys)
        if (const auto* found = findMember(object, key))
            return found;
    return nullptr;
}

bool readTextIfPresent(const tao::json::value& object, std::string_view key, std::string& member)
{
    const auto* found = findMember(object, key);
    if (!found)
        return false;
    member = std::string(textFromJson(*found));
    return true;
}

bool readBoolIfPresent(const tao::json::value& object, std::string_view key, bool& member)
{
    const auto* found = findMember(object, key);
    if (!found)
        return false;
    member = booleanFromJson(*found);
    return true;
}

std::string enumNameFromJson(const tao::json::value& v, std::string_view qualifiedTypeName)
{
    // Just one key is tried, chosen by stream version, with no fallback to the other: an older
    // stream that holds its name under "e" reads as the empty name.
    const std::string_view key = isVersionedReadAtMost(lastStreamWithQualifiedEnumKeys)
                                     ? qualifiedTypeName
                                     : std::string_view{"e"};
    const auto* found = findMember(v, key); // not an object: std::bad_variant_access
    if (!found)
        return {};
    return std::string(textFromJson(*found));
}

tao::json::value enumToJson(std::string_view name)
{
    tao::json::value v = tao::json::empty_object;
    // The name is copied into a string so that the document does not depend on the lifetime of the
    // caller's view.
    v.try_emplace("e", std::string(name));
    return v;
}

std::string_view cutAtUtf8Boundary(std::string_view text, std::size_t limit) noexcept
{
    if (text.size() <= limit)
        return text;
    // Reading `text[end]` is in bounds because the text is longer than `limit`. For the bytes 61
    // C3 A9 and a limit of 2, A9 is a continuation byte, so the cut moves back to 1 and only "a"
    // remains.
    std::size_t end = limit;
    // Step back over continuation bytes (10xxxxxx) to the start of the sequence that was cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

namespace
{
// The length of the well-formed UTF-8 sequence that starts at `i`, or 0 when none starts there.
// Overlong forms, surrogates and code points beyond U+10FFFF are not valid text.
std::size_t utf8SequenceAt(std::string_view bytes, std::size_t i) noexcept
{
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    uint32_t lowest = 0;
    if (b0 < 0x80)
        return 1;
    // C0 and C1 could only start overlong forms, and F5 upwards would exceed U+10FFFF, so the
    // lead-byte ranges leave them out. `lowest` is the smallest code point that needs this many
    // bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        length = 2, lowest = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF)
        length = 3, lowest = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4)
        length = 4, lowest = 0x10000;
    else
        return 0;
    if (i + length > bytes.size())
        return 0;
    // The shift leaves the payload bits of the lead byte: masks 1F, 0F and 07 for lengths 2, 3 and
    // 4.
    uint32_t cp = b0 & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
    {
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // E0 80 80 passes the byte checks but decodes to 0, below 0x800, and is refused here as
    // overlong.
    return cp >= lowest && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) ? length : 0;
}

constexpr std::string_view replacementCharacter{"\xEF\xBF\xBD"};

// Upper-case digits are refused, matching the lower-case ones `pathBytesToText` writes.
int hexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

std::string validUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();)
    {
        if (const auto length = utf8SequenceAt(bytes, i))
        {
            out.append(bytes.substr(i, length));
            i += length;
        }
        else
        {
            out += replacementCharacter;
            // Advances a single byte, so a truncated E2 82 yields two replacement characters and a
            // valid sequence right after a bad byte is still found.
            ++i;
        }
    }
    return out;
}

std::string pathBytesToText(std::string_view bytes)
{
    constexpr std::string_view digits{"0123456789abcdef"};
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();)
    {
        // The zero byte is valid UTF-8 but is escaped too; that way a U+0000 in the result always
        // introduces an escape.
        const auto length = bytes[i] == '\0' ? 0 : utf8SequenceAt(bytes, i);
        if (length)
        {
            out.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        const auto b = static_cast<unsigned char>(bytes[i++]);
        // The byte FF becomes the three characters U+0000, 'f', 'f', so the text can grow past the
        // reserved size.
        out.push_back('\0');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string pathTextToBytes(std::string_view text)
{
    // Without a U+0000 there is no escape to undo, and the text already is the path's bytes.
    if (text.find('\0') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\0')
        {
            out.push_back(text[i]);
            continue;
        }
        // Two more characters must exist before either is read; -1 marks a missing or invalid
        // digit, and `low` is not looked at once `high` has failed.
        const int high = i + 2 < text.size() ? hexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexDigitValue(text[i + 2]) : -1;
        if (low < 0)
        {
            // Only the U+0000 is replaced. The characters after it are handled by the following
            // rounds and kept as ordinary text.
            out += replacementCharacter;
            continue;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        // Skips the two digits; the loop's own increment steps past the U+0000.
        i += 2;
    }
    return out;
}

// Returns a reference into `v`, so `v` must outlive its use. Once the size has matched, callers
// may index up to `n` - 1 without further checks.
const std::vector<tao::json::value>& arrayOfExactSize(const tao::json::value& v, std::size_t n,
                                                      std::string_view typeName)
{
    const auto& a = v.get_array();
    if (a.size() != n)
        throw std::runtime_error(fmt::format(
            "array size mismatch for type {} -- expected {} received {}", typeName, n, a.size()));
    return a;
}
} // namespace klvn::json
