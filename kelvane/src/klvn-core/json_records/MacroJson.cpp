#include "json_records/MacroJson.h"
#include <tao/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <string>

#include "json_records/StreamContext.h"
#include "protocol/PayloadConversion.h"

namespace klvn::json
{
namespace
{
using messaging::client::payloadFromJson;

// Streams up to this version named the mode's key after the enumeration's qualified type.
constexpr std::uint64_t lastQualifiedEnumKeyVersion{0x20240803};
constexpr std::string_view qualifiedModeKey{"engine::Macro::Mode"};

const tao::json::value* member(const tao::json::value::object_t& o, std::string_view key)
{
    const auto it = o.find(std::string(key));
    return it == o.end() ? nullptr : &it->second;
}

// A stored value as a number. Doubles are taken as they are, so that a non-finite one (which
// msgpack and built documents can carry) reaches `valueInRange`; other types follow the payload
// rules, which refuse what is not a number.
double storedNumber(const tao::json::value& x)
{
    return x.is_double() ? x.get_double() : payloadFromJson<double>(x);
}

// The value the macro can hold: -1..1 when bipolar, 0..1 otherwise, a toggle exactly 0 or 1; a
// value that is not finite takes the default, 0.
float valueInRange(double v, engine::Macro::Mode mode)
{
    if (!std::isfinite(v))
        return 0.f;
    if (mode == engine::Macro::TOGGLE)
        return v > 0.5 ? 1.f : 0.f;
    return static_cast<float>(std::clamp(v, mode == engine::Macro::BIPOLAR ? -1.0 : 0.0, 1.0));
}
} // namespace

std::string_view macroModeName(engine::Macro::Mode mode) noexcept
{
    return engine::Macro::toStringMode(mode);
}

engine::Macro::Mode macroModeFromName(std::string_view name) noexcept
{
    return engine::Macro::fromStringMode(name);
}

tao::json::value macroToJson(const engine::Macro& macro)
{
    tao::json::value v{{"p", static_cast<std::int64_t>(macro.part)},
                       {"i", static_cast<std::int64_t>(macro.index)},
                       {"v", static_cast<double>(macro.value)}};
    if (macro.mode != engine::Macro::UNIPOLAR)
        v["md"] = tao::json::value{{"e", std::string(macroModeName(macro.mode))}};
    if (macro.steps != 0)
        v["st"] = static_cast<std::int64_t>(macro.steps);
    if (macro.name.view() != engine::Macro::defaultName(macro.index))
        v["nm"] = macro.name.str();
    return v;
}

void macroFromJson(const tao::json::value& v, engine::Macro& macro)
{
    const auto& o = v.get_object();
    double value = macro.value;
    if (const auto* x = member(o, "v"))
        value = storedNumber(*x);
    if (const auto* x = member(o, "i"))
        macro.index = payloadFromJson<std::int16_t>(*x);
    if (const auto* x = member(o, "p"))
        macro.part = payloadFromJson<std::int16_t>(*x);

    bool legacyBipolar{false};
    if (const auto* x = member(o, "bp"))
        legacyBipolar = x->get_boolean();

    if (const auto* md = member(o, "md"))
    {
        const auto& mo = md->get_object();
        const bool qualified = isVersionedReadAtMost(lastQualifiedEnumKeyVersion);
        const auto* name = member(mo, qualified ? qualifiedModeKey : std::string_view{"e"});
        macro.mode =
            name ? macroModeFromName(payloadFromJson<std::string>(*name)) : engine::Macro::UNIPOLAR;
    }
    else
    {
        macro.mode = legacyBipolar ? engine::Macro::BIPOLAR : engine::Macro::UNIPOLAR;
    }
    // Whatever a document says, the value stays within what the mode (and the host's 0..1) can
    // show.
    macro.value = valueInRange(value, macro.mode);

    std::int16_t steps{0};
    if (const auto* x = member(o, "st"))
        steps = payloadFromJson<std::int16_t>(*x);
    macro.steps = steps < 2 ? std::int16_t{0} : std::min<std::int16_t>(steps, 257);

    if (const auto* x = member(o, "nm"))
        macro.name = payloadFromJson<std::string>(*x);
    else
        macro.name = engine::Macro::defaultName(macro.index);
}

tao::json::value macrosToJson(const PartMacros& macros)
{
    tao::json::value a = tao::json::empty_array;
    auto& elements = a.get_array();
    elements.reserve(macros.size());
    for (const auto& m : macros)
        elements.push_back(macroToJson(m));
    return a;
}

void macrosFromJson(const tao::json::value& v, PartMacros& macros)
{
    const auto& elements = v.get_array();
    const auto n = std::min(elements.size(), macros.size());
    for (std::size_t i = 0; i < n; ++i)
        macroFromJson(elements[i], macros[i]);
}
} // namespace klvn::json
