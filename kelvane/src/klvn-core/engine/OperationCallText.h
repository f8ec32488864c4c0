// Text of an operation call for reports: the operation's name and its arguments as the client
// sent them after decoding, e.g. "klvn::engine::Engine::pasteZone((0,1,-1)) is not yet available".
// Serialization thread; allocates.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "engine/Engine.h"

namespace klvn::engine::detail
{
inline std::string text(const std::filesystem::path& p)
{
    const auto u8 = p.u8string();
    return fmt::format("'{}'", std::string(u8.begin(), u8.end()));
}
inline std::string text(const std::string& s)
{
    return fmt::format("'{}'", s);
}
inline std::string text(const KeyboardRange& r)
{
    return fmt::format("keys {}..{}", r.keyStart, r.keyEnd);
}
inline std::string text(const VelocityRange& r)
{
    return fmt::format("velocities {}..{}", r.velStart, r.velEnd);
}
inline std::string text(const ZoneAddress& a)
{
    return fmt::format("({},{},{})", a.part, a.group, a.zone);
}
inline std::string text(const sample::compound::CompoundElement& e)
{
    return fmt::format("element '{}' of {}", e.name, text(e.addr.path));
}
inline std::string text(const Engine::VariantToAdd& v)
{
    return fmt::format("variant {} {}", v.variant, v.element ? text(*v.element) : text(v.path));
}
inline std::string text(const Engine::SampleToAdd& s)
{
    return fmt::format("{} root {} {} {}{}", text(s.path), s.rootKey, text(s.keyRange),
                       text(s.velocityRange), s.useFileMapping ? " file mapping" : "");
}
template <typename T> inline std::string text(const T& v) requires std::is_arithmetic_v<T>
{
    return fmt::format("{}", v);
}
template <typename T> inline std::string text(const std::vector<T>& list);
template <typename T> inline std::string text(const std::vector<T>& list)
{
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        if (i)
            out += ' ';
        out += text(list[i]);
    }
    out += ']';
    return out;
}

// "klvn::engine::Engine::op(a, b) is not yet available".
template <typename... Args>
[[noreturn]] void unavailable(std::string_view operation, const Args&... args)
{
    std::string call = std::string(operation) + "(";
    std::size_t i = 0;
    ((call += (i++ ? ", " : "") + text(args)), ...);
    throw NotYetAvailable(call + ")");
}
} // namespace klvn::engine::detail
