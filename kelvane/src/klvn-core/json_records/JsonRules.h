/*
 * Rules shared by the JSON readers and writers of engine records.
 *
 * Reading:
 *  - numbers: a signed, unsigned or double value is converted to the member's type (floats by
 *    rounding, integers from integers by keeping the low bits, integers from doubles by
 *    truncation toward zero). Any other kind raises std::logic_error "invalid json type '<kind>'
 *    for conversion to number". A double that no conversion can hold (not finite for an integer,
 *    beyond 64 bits, or beyond the float range for a float) raises std::logic_error
 *    "double value <v> out of range for conversion to number" instead of converting with
 *    undefined results;
 *  - booleans: a JSON boolean only, else std::bad_variant_access;
 *  - text: a string or string view, else std::logic_error
 *    "invalid json type '<kind>' for conversion to std::string";
 *  - enumerations: an object (else std::bad_variant_access) holding the value's name under "e",
 *    or, inside a versioned read of a stream at or below 0x20240803, under the enumeration's
 *    qualified type name; an absent name reads as the empty name.
 *
 * Writing: floats as doubles holding exactly the float's value; enumerations as {"e": name};
 * `addUnlessDefault` leaves a member out when it equals its default (IEEE comparison for floats,
 * so -0.0 equals 0.0 and NaN is always written).
 *
 * Threads: pure functions of their arguments and the calling thread's stream context.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <tao/json/value.hpp>

namespace klvn::json
{
/// Streams at or below this version store enumeration names under the qualified type name.
inline constexpr uint64_t lastStreamWithQualifiedEnumKeys{0x20240803};

[[noreturn]] void throwNotANumber(const tao::json::value& v);
[[noreturn]] void throwDoubleOutOfRange(double d);

/// A key to look up among an object's members (`object.find(MemberKey{key})`): the same order as
/// the members' own (bytes compared as unsigned, then the shorter first), compared in line
/// rather than through a library call per member, which is most of a lookup's cost in the
/// short keys of engine records.
struct MemberKey
{
    std::string_view text;
};

/// <0, 0 or >0 as `a` orders before, with or after `b`, as std::string compares them.
inline int compareMemberKeys(std::string_view a, std::string_view b) noexcept
{
    const auto n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

inline bool operator<(const std::string& a, MemberKey b) noexcept
{
    return compareMemberKeys(a, b.text) < 0;
}
inline bool operator<(MemberKey a, const std::string& b) noexcept
{
    return compareMemberKeys(a.text, b) < 0;
}

/// The member of `object` under `key`, or null; `object` must be an object, else
/// std::bad_variant_access (as `tao::json::value::find`).
inline const tao::json::value* findMember(const tao::json::value& object, std::string_view key)
{
    return object.find(MemberKey{key});
}

/// The number rule for float, double and the integer types.
template <typename T> T numberFromJson(const tao::json::value& v);

template <> float numberFromJson<float>(const tao::json::value& v);
template <> double numberFromJson<double>(const tao::json::value& v);
template <> int16_t numberFromJson<int16_t>(const tao::json::value& v);
template <> int32_t numberFromJson<int32_t>(const tao::json::value& v);
template <> int64_t numberFromJson<int64_t>(const tao::json::value& v);
template <> uint32_t numberFromJson<uint32_t>(const tao::json::value& v);
template <> uint64_t numberFromJson<uint64_t>(const tao::json::value& v);

/// The boolean rule.
inline bool booleanFromJson(const tao::json::value& v)
{
    return v.get_boolean();
}

/// The text rule.
std::string_view textFromJson(const tao::json::value& v);

/// Looks `key` up in `object` (which must be an object); when present converts it to float by
/// the number rule, stores it and answers true; otherwise leaves `member` and answers false.
bool readFloatMemberIfPresent(const tao::json::value& object, std::string_view key, float& member);

/// The same for any number type.
template <typename T>
bool readIfPresent(const tao::json::value& object, std::string_view key, T& member)
{
    const auto* found = findMember(object, key);
    if (!found)
        return false;
    member = numberFromJson<T>(*found);
    return true;
}

/// Reads a present boolean member; false when the key is absent.
bool readBoolIfPresent(const tao::json::value& object, std::string_view key, bool& member);

/// The member's value when `key` is present (by the number rule), else `absent`.
template <typename T> T numberOr(const tao::json::value& object, std::string_view key, T absent)
{
    T out = absent;
    readIfPresent(object, key, out);
    return out;
}

/// The member's flag when `key` is present, else `absent`.
inline bool flagOr(const tao::json::value& object, std::string_view key, bool absent)
{
    bool out = absent;
    readBoolIfPresent(object, key, out);
    return out;
}

/// `value` when finite, else `fallback`: a stream (msgpack can) may carry NaN or infinity, which
/// must never reach the audio thread.
inline float finiteOr(float value, float fallback) noexcept
{
    return std::isfinite(value) ? value : fallback;
}

/// Replaces a non-finite `member` by `fallback`.
inline void keepFinite(float& member, float fallback) noexcept
{
    member = finiteOr(member, fallback);
}

/// The member by the number rule when `key` is present, else `dflt`.
void readFloatOr(const tao::json::value& object, std::string_view key, float& member, float dflt);

/// The member by the number rule when `key` is present and the value is finite, else `dflt`:
/// a gain or pitch of NaN or infinity would reach the audio path.
void readFiniteFloatOr(const tao::json::value& object, std::string_view key, float& member,
                       float dflt);

/// The member's flag when `key` is present, else `dflt`.
void readBoolOr(const tao::json::value& object, std::string_view key, bool& member, bool dflt);

/// The value under the first of `keys` that `object` holds, or null when it holds none.
const tao::json::value* firstPresent(const tao::json::value& object,
                                     std::initializer_list<std::string_view> keys);

/// Reads a present text member by the text rule; false when the key is absent.
bool readTextIfPresent(const tao::json::value& object, std::string_view key, std::string& member);

/// The name held by an enumeration object, chosen by the calling thread's stream context.
std::string enumNameFromJson(const tao::json::value& v, std::string_view qualifiedTypeName);

/// {"e": name}
tao::json::value enumToJson(std::string_view name);

/// A float as a JSON double holding exactly its value.
inline tao::json::value floatToJson(float f)
{
    return tao::json::value(static_cast<double>(f));
}

inline void addUnlessDefault(tao::json::value& object, std::string_view key, float dflt,
                             float value)
{
    if (!(value == dflt))
        object.try_emplace(std::string(key), floatToJson(value));
}

inline void addUnlessDefault(tao::json::value& object, std::string_view key, bool dflt, bool value)
{
    if (value != dflt)
        object.try_emplace(std::string(key), value);
}

template <typename I>
requires(std::is_integral_v<I> &&
         !std::is_same_v<I, bool>) void addUnlessDefault(tao::json::value& object,
                                                         std::string_view key, I dflt, I value)
{
    if (value != dflt)
        object.try_emplace(std::string(key), static_cast<int64_t>(value));
}

/// The longest prefix of `text` of at most `limit` bytes that does not end inside a UTF-8
/// sequence: cutting stored names to their fields keeps them valid text for the writers.
std::string_view cutAtUtf8Boundary(std::string_view text, std::size_t limit) noexcept;

/// `bytes` as valid UTF-8: well-formed sequences are kept, every byte that starts no valid
/// sequence becomes U+FFFD. Paths on Linux may hold any bytes; JSON text must be UTF-8.
std::string validUtf8(std::string_view bytes);

/// A path's bytes as stored text, which comes back as the same bytes through `pathTextToBytes`:
/// well-formed UTF-8 sequences are kept as they are, and every other byte (one that starts no
/// valid sequence) and the zero byte become three characters: U+0000, then the byte's two
/// lower-case hexadecimal digits ("\u0000ff" in JSON for the byte FF). No path the file system
/// names holds a zero byte, so the escape cannot stand for a path's own text: a path that is
/// valid UTF-8 is stored as exactly its bytes, as it always was.
std::string pathBytesToText(std::string_view bytes);
/// The bytes of a stored path text: each U+0000 followed by two lower-case hexadecimal digits is
/// that byte; a U+0000 followed by anything else reads as U+FFFD (it names no file); all else is
/// kept.
std::string pathTextToBytes(std::string_view text);

/// The tuple-size rule of payload readers: `v` must be an array (else std::bad_variant_access)
/// of exactly `n` elements, else std::runtime_error "array size mismatch for type <typeName>
/// -- expected <n> received <size>". Returns its elements.
const std::vector<tao::json::value>& arrayOfExactSize(const tao::json::value& v, std::size_t n,
                                                      std::string_view typeName);
} // namespace klvn::json
