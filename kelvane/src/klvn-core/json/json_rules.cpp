/*
 * Turns JSON values into C++ numbers, text, flags and enumeration names, and raises
 * std::logic_error when the type does not fit. The integer specializations share integerFromJson,
 * which sends doubles through truncatedDouble; float goes through the double reader. The readers
 * that take a key look it up first and touch the member only after the conversion has succeeded.
 */
#include "json/json_rules.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "json/stream_context.h"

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
    // 2^63 is exact as a double while the largest int64_t is not, so the upper bound below is
    // strict and the lower one inclusive. Casting a double outside that range would be undefined
    // behaviour.
    constexpr double twoTo63 = 9223372036854775808.0;
    if (!std::isfinite(d))
        throwDoubleOutOfRange(d);
    const double t = std::trunc(d);
    if (t >= -twoTo63 && t < twoTo63)
        return static_cast<Wide>(static_cast<int64_t>(t));
    // Covers 2^63 up to but excluding 2^64, which only an unsigned target can hold. Negative
    // doubles took the signed path above and wrap: -1.0 read as uint32_t gives 4294967295.
    if constexpr (std::is_unsigned_v<Wide>)
        if (t >= 0 && t < 2.0 * twoTo63)
            return static_cast<Wide>(t);
    throwDoubleOutOfRange(d);
}

template <typename I> I integerFromJson(const tao::json::value& v)
{
    switch (v.type())
    {
    case tao::json::type::SIGNED:
        // Narrowing keeps the low bits instead of throwing: 65537 read as int16_t gives 1.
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
    // Must precede the cast, which is undefined for finite values beyond float's range; 1e39
    // throws here. Infinity and NaN pass through, so callers that need finite values test the
    // result themselves.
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

// The view points into the storage of `v` and must not outlive it.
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

bool readBoolIfPresent(const tao::json::value& object, std::string_view key, bool& member)
{
    const auto* found = object.find(key);
    if (!found)
        return false;
    member = booleanFromJson(*found);
    return true;
}

std::string enumNameFromJson(const tao::json::value& v, std::string_view qualifiedTypeName)
{
    // Exactly one key is tried, with no fallback to the other, so a name stored under the wrong
    // key for its stream version comes back as empty text, just like an absent one.
    const std::string_view key = isVersionedReadAtMost(lastStreamWithQualifiedEnumKeys)
                                     ? qualifiedTypeName
                                     : std::string_view{"e"};
    const auto* found = v.find(key); // not an object: std::bad_variant_access
    if (!found)
        return {};
    return std::string(textFromJson(*found));
}

// Writes the short key whatever the stream version; the qualified type name is only ever read.
tao::json::value enumToJson(std::string_view name)
{
    tao::json::value v = tao::json::empty_object;
    v.try_emplace("e", std::string(name));
    return v;
}
} // namespace klvn::json
