// Text of an operation call for reports: the operation's name and its arguments as the client
// sent them after decoding, e.g. "klvn::engine::Engine::pasteZone((0,1,-1)) is not yet available".
// The error thrown carries the call as a record too, so that a caller can tell which operation a
// message reached and with what, apart from the report's wording.
// Serialization thread; allocates.
#pragma once

#include <filesystem>
#include <memory>
#include <tuple>
#include <utility>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "engine/Engine.h"
#include "protocol/MappingRanges.h"
#include "sample/compound/CompoundElement.h"

namespace klvn::engine
{
/// An operation call as it reached an operation that is not built yet: the operation's name and
/// the text of each decoded argument.
struct OperationCall
{
    std::string operation;
    std::vector<std::string> arguments;

    bool operator==(const OperationCall&) const = default;
};

/// The not-available error of one operation call; reports "`report` is not yet available".
class UnavailableCall : public NotYetAvailable
{
  public:
    UnavailableCall(OperationCall call, std::string_view report)
        : NotYetAvailable(report), recorded(std::make_shared<const OperationCall>(std::move(call)))
    {
    }
    const OperationCall& call() const noexcept { return *recorded; }

  private:
    std::shared_ptr<const OperationCall> recorded; // shared: copying the error cannot throw
};
} // namespace klvn::engine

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

// The call reaches `operation` with `args`; the report reads "`report` is not yet available".
template <typename... Args>
[[noreturn]] void unavailableAs(std::string_view report, std::string_view operation,
                                const Args&... args)
{
    throw UnavailableCall({std::string(operation), {text(args)...}}, report);
}

// The same with the arguments of a decoded payload tuple.
template <typename... Args>
[[noreturn]] void unavailableWithPayload(std::string_view report, std::string_view operation,
                                         const std::tuple<Args...>& payload)
{
    auto arguments = std::apply(
        [](const auto&... args) { return std::vector<std::string>{text(args)...}; }, payload);
    throw UnavailableCall({std::string(operation), std::move(arguments)}, report);
}

// "klvn::engine::Engine::op(a, b) is not yet available".
template <typename... Args>
[[noreturn]] void unavailable(std::string_view operation, const Args&... args)
{
    OperationCall call{std::string(operation), {text(args)...}};
    std::string report = call.operation + "(";
    for (std::size_t i = 0; i < call.arguments.size(); ++i)
        report += (i ? ", " : "") + call.arguments[i];
    report += ")";
    throw UnavailableCall(std::move(call), report);
}
} // namespace klvn::engine::detail
