/*
 * Conversions between message payloads and the JSON value model, shared by every message in both
 * directions.
 *
 * Reading (`payloadFromJson<T>`) applies one rule set to every payload, element by element:
 *  - bool: a JSON boolean only; anything else is a type error (std::bad_variant_access);
 *  - integers and floats: signed, unsigned or double values. Integers keep the low bits of a wider
 *    value; a double is truncated toward zero. Other types raise std::logic_error
 *    "invalid json type '<type>' for conversion to number". A double that is not finite, or that
 *    no 64-bit integer can hold, or a finite double beyond the float range for a float target,
 *    raises std::logic_error "double value <v> out of range for conversion to number" rather than
 *    being converted with undefined results;
 *  - strings: string or string_view values; others raise std::logic_error
 *    "invalid json type '<type>' for conversion to std::string";
 *  - tuples, pairs and fixed arrays: an array of exactly the element count (a non-array is a type
 *    error; a wrong length raises std::runtime_error
 *    "array size mismatch for type <T> -- expected <M> received <N>"), elements in order;
 *  - lists: an array, each element by these rules; maps: an object, each value by these rules;
 *  - records and every other type: the type's own JSON reader (its tao::json traits), which
 *    starts from the record's defaults and keeps the default of every absent member.
 *
 * Writing (`payloadToJson`) uses the tao::json traits of the payload type: tuples and pairs become
 * arrays in element order, records objects, lists arrays.
 *
 * Threads: pure functions; they allocate, so never call them on the audio thread.
 */
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>
#include <tao/json/contrib/traits.hpp>

namespace klvn::messaging::client
{
template <typename T, typename Enable = void> struct PayloadConversion
{
    static T fromJson(const tao::json::value& v) { return v.template as<T>(); }
};

template <typename T> T payloadFromJson(const tao::json::value& v)
{
    return PayloadConversion<T>::fromJson(v);
}

template <typename T> tao::json::value payloadToJson(const T& payload)
{
    return tao::json::value(payload);
}

namespace detail
{
[[noreturn]] inline void throwNotANumber(const tao::json::value& v)
{
    throw std::logic_error(fmt::format("invalid json type '{}' for conversion to number",
                                       tao::json::to_string(v.type())));
}

[[noreturn]] inline void throwDoubleOutOfRange(double d)
{
    throw std::logic_error(fmt::format("double value {} out of range for conversion to number", d));
}

template <typename T> T integerFromDouble(double d)
{
    // Truncate toward zero, then narrow by the low bits as for integer values. Casting a double
    // that no 64-bit integer holds is undefined, so those are refused.
    if (!std::isfinite(d))
        throwDoubleOutOfRange(d);
    const double t = std::trunc(d);
    constexpr double twoTo63 = 9223372036854775808.0;
    if (t >= -twoTo63 && t < twoTo63)
        return static_cast<T>(static_cast<std::int64_t>(t));
    if constexpr (std::is_unsigned_v<T>)
    {
        if (t >= 0 && t < 2.0 * twoTo63)
            return static_cast<T>(static_cast<std::uint64_t>(t));
    }
    throwDoubleOutOfRange(d);
}

template <typename T> constexpr bool isTupleLike = false;
template <typename... Ts> constexpr bool isTupleLike<std::tuple<Ts...>> = true;

template <typename T>
const std::vector<tao::json::value>& arrayOfSize(const tao::json::value& v, std::size_t n)
{
    const auto& a = v.get_array();
    if (a.size() != n)
        throw std::runtime_error(
            fmt::format("array size mismatch for type {} -- expected {} received {}",
                        tao::demangle<T>(), n, a.size()));
    return a;
}

template <typename Tuple, std::size_t... Is>
Tuple tupleFromArray(const std::vector<tao::json::value>& a, std::index_sequence<Is...>)
{
    // Braced initialisation converts the elements strictly in order.
    return Tuple{PayloadConversion<std::tuple_element_t<Is, Tuple>>::fromJson(a[Is])...};
}
} // namespace detail

template <> struct PayloadConversion<bool>
{
    static bool fromJson(const tao::json::value& v) { return v.get_boolean(); }
};

template <typename T>
struct PayloadConversion<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
{
    static T fromJson(const tao::json::value& v)
    {
        switch (v.type())
        {
        case tao::json::type::SIGNED:
            return static_cast<T>(v.get_signed());
        case tao::json::type::UNSIGNED:
            return static_cast<T>(v.get_unsigned());
        case tao::json::type::DOUBLE:
            return detail::integerFromDouble<T>(v.get_double());
        default:
            detail::throwNotANumber(v);
        }
    }
};

template <typename T> struct PayloadConversion<T, std::enable_if_t<std::is_floating_point_v<T>>>
{
    static T fromJson(const tao::json::value& v)
    {
        switch (v.type())
        {
        case tao::json::type::SIGNED:
            return static_cast<T>(v.get_signed());
        case tao::json::type::UNSIGNED:
            return static_cast<T>(v.get_unsigned());
        case tao::json::type::DOUBLE:
        {
            const double d = v.get_double();
            if (std::isfinite(d) &&
                std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max()))
                detail::throwDoubleOutOfRange(d);
            return static_cast<T>(d);
        }
        default:
            detail::throwNotANumber(v);
        }
    }
};

template <> struct PayloadConversion<std::string>
{
    static std::string fromJson(const tao::json::value& v)
    {
        switch (v.type())
        {
        case tao::json::type::STRING:
            return v.get_string();
        case tao::json::type::STRING_VIEW:
            return std::string(v.get_string_view());
        default:
            throw std::logic_error(
                fmt::format("invalid json type '{}' for conversion to std::string",
                            tao::json::to_string(v.type())));
        }
    }
};

template <typename... Ts> struct PayloadConversion<std::tuple<Ts...>>
{
    using Tuple = std::tuple<Ts...>;
    static Tuple fromJson(const tao::json::value& v)
    {
        const auto& a = detail::arrayOfSize<Tuple>(v, sizeof...(Ts));
        return detail::tupleFromArray<Tuple>(a, std::index_sequence_for<Ts...>{});
    }
};

template <typename U, typename V> struct PayloadConversion<std::pair<U, V>>
{
    static std::pair<U, V> fromJson(const tao::json::value& v)
    {
        const auto& a = detail::arrayOfSize<std::pair<U, V>>(v, 2);
        U first = PayloadConversion<U>::fromJson(a[0]);
        V second = PayloadConversion<V>::fromJson(a[1]);
        return {std::move(first), std::move(second)};
    }
};

template <typename T, std::size_t N> struct PayloadConversion<std::array<T, N>>
{
    static std::array<T, N> fromJson(const tao::json::value& v)
    {
        const auto& a = detail::arrayOfSize<std::array<T, N>>(v, N);
        std::array<T, N> out{};
        for (std::size_t i = 0; i < N; ++i)
            out[i] = PayloadConversion<T>::fromJson(a[i]);
        return out;
    }
};

template <typename T> struct PayloadConversion<std::vector<T>>
{
    static std::vector<T> fromJson(const tao::json::value& v)
    {
        const auto& a = v.get_array();
        std::vector<T> out;
        out.reserve(a.size());
        for (const auto& e : a)
            out.push_back(PayloadConversion<T>::fromJson(e));
        return out;
    }
};

template <typename T> struct PayloadConversion<std::map<std::string, T>>
{
    static std::map<std::string, T> fromJson(const tao::json::value& v)
    {
        std::map<std::string, T> out;
        for (const auto& [key, value] : v.get_object())
            out.emplace(key, PayloadConversion<T>::fromJson(value));
        return out;
    }
};
} // namespace klvn::messaging::client
