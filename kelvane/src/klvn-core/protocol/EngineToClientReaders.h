/*
 * Readers for the engine-to-client payload parts that need neither the engine nor a toolkit, so
 * that the editor can decode every message with the same rules the engine's own readers apply
 * (protocol/PayloadConversion.h):
 *  - the engine status (message 4): an object; an absent key keeps the fresh record's value;
 *  - an enumeration name: an object whose "e" member is the value's stream name (absent: empty);
 *  - a zone address: an object with "p", "g" and "z" (absent members are -1); the engine writes
 *    the no-address as an empty object, and an optional address may also arrive as null;
 *  - an engine record the editor only passes on: any JSON object, kept as it arrived.
 * A value of the wrong kind raises the same errors as the other conversions (a non-object where
 * an object belongs is a type error, std::bad_variant_access).
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <tao/json/value.hpp>

#include "protocol/EngineToClientPayloads.h"
#include "protocol/PayloadConversion.h"

namespace klvn::messaging::client
{
/// An enumeration value as the stream names it.
struct EnumName
{
    std::string name;
    bool operator==(const EnumName&) const = default;
};

/// A part, group and zone index as the engine writes an address; -1 means none.
struct WireZoneAddress
{
    std::int32_t part{-1};
    std::int32_t group{-1};
    std::int32_t zone{-1};
    bool operator==(const WireZoneAddress&) const = default;
    auto operator<=>(const WireZoneAddress&) const = default;
    bool isNone() const noexcept { return part == -1 && group == -1 && zone == -1; }
};

/// A record whose type belongs to the engine, kept as its JSON object.
struct JsonRecord
{
    tao::json::value value = tao::json::empty_object;
    bool operator==(const JsonRecord&) const = default;
};

template <> struct PayloadConversion<EngineStatus>
{
    static EngineStatus fromJson(const tao::json::value& v)
    {
        (void)v.get_object(); // a non-object is a type error
        EngineStatus s;
        if (const auto* p = v.find("isAudioRunning"))
            s.isAudioRunning = PayloadConversion<bool>::fromJson(*p);
        if (const auto* p = v.find("sampleRate"))
            s.sampleRate = PayloadConversion<double>::fromJson(*p);
        if (const auto* p = v.find("runningEnvironment"))
            s.runningEnvironment = PayloadConversion<std::string>::fromJson(*p);
        if (const auto* p = v.find("runningHost"))
            s.runningHost = PayloadConversion<std::string>::fromJson(*p);
        return s;
    }
};

template <> struct PayloadConversion<EnumName>
{
    static EnumName fromJson(const tao::json::value& v)
    {
        (void)v.get_object(); // a non-object is a type error
        EnumName e;
        if (const auto* p = v.find("e"))
            e.name = PayloadConversion<std::string>::fromJson(*p);
        return e;
    }
};

template <> struct PayloadConversion<WireZoneAddress>
{
    static WireZoneAddress fromJson(const tao::json::value& v)
    {
        (void)v.get_object(); // a non-object is a type error
        WireZoneAddress a;
        if (const auto* p = v.find("p"))
            a.part = PayloadConversion<std::int32_t>::fromJson(*p);
        if (const auto* p = v.find("g"))
            a.group = PayloadConversion<std::int32_t>::fromJson(*p);
        if (const auto* p = v.find("z"))
            a.zone = PayloadConversion<std::int32_t>::fromJson(*p);
        return a;
    }
};

template <> struct PayloadConversion<std::optional<WireZoneAddress>>
{
    static std::optional<WireZoneAddress> fromJson(const tao::json::value& v)
    {
        if (v.is_null())
            return std::nullopt;
        const auto a = PayloadConversion<WireZoneAddress>::fromJson(v);
        if (a.isNone())
            return std::nullopt;
        return a;
    }
};

template <> struct PayloadConversion<JsonRecord>
{
    static JsonRecord fromJson(const tao::json::value& v)
    {
        (void)v.get_object(); // a non-object is a type error
        return {v};
    }
};
} // namespace klvn::messaging::client
