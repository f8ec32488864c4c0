/*
 * Writes parameter values as JSON text and reads them back. Writing goes through the parameters in
 * id order and leaves modulation out. Reading fails on text that is too large, too deeply nested
 * or without the expected outer shape, but skips single entries it can't use. It never changes the
 * parameters themselves; the caller gets a list of optional values to apply.
 */
#include "framework/StateJson.h"

#include "framework/Text.h"

#include <tao/json/from_string.hpp>
#include <tao/json/value.hpp>

#include <cmath>
#include <cstdio>

namespace framework
{

namespace
{

void appendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text)
    {
        // As signed chars, UTF-8 bytes of 0x80 and up would compare below 0x20 and be escaped; as
        // unsigned ones they pass through unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if (u < 0x20)
        {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        }
        else
        {
            out += c;
        }
    }
    out += '"';
}

// The deepest nesting of arrays and objects outside strings, stopping once past limit.
std::size_t nestingDepth(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            // Skips the escaped character, so that an escaped quote doesn't end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                break;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
    }
    return deepest;
}

std::optional<float> numberOf(const tao::json::value& v)
{
    double d = 0.0;
    // A whole number such as 1 is parsed as an integer, so integer kinds must be accepted besides
    // double.
    if (v.is_double())
        d = v.get_double();
    else if (v.is_signed())
        d = double(v.get_signed());
    else if (v.is_unsigned())
        d = double(v.get_unsigned());
    else
        return std::nullopt;
    // Checked after narrowing, since a finite double such as 1e300 has no finite float.
    const auto f = float(d);
    if (!std::isfinite(f))
        return std::nullopt;
    return f;
}

} // namespace

std::string writeStateJson(const ParamMap& params, std::string_view version,
                           std::span<const std::optional<float>> overrides)
{
    std::string out = "{\"version\":";
    appendJsonString(out, version);
    out += ",\"params\":{";
    bool first = true;
    for (const std::size_t index : params.getIdOrder())
    {
        const Param& param = params[index];
        // Overrides stand in for base values, as when saveState runs while a restore still waits
        // to be applied. Where the span is too short or holds no value, the base value is written.
        const float value =
            index < overrides.size() && overrides[index] ? *overrides[index] : param.baseValue();
        if (!first)
            out += ',';
        first = false;
        appendJsonString(out, param.getId());
        if (param.getKind() == ParamKind::Bool)
        {
            out += value >= 0.5f ? ":{\"bool\":true}" : ":{\"bool\":false}";
        }
        else
        {
            out += ":{\"f32\":";
            out += text::floatToJson(value);
            out += '}';
        }
    }
    out += "},\"fields\":{}}";
    return out;
}

bool parseStateJson(std::string_view text, const ParamMap& params, ParamValues& out,
                    std::string& error)
{
    if (text.size() > kMaxStateBytes)
    {
        error = "state of " + std::to_string(text.size()) + " bytes is larger than allowed";
        return false;
    }
    // Must come before from_string, which recurses into nested values and could exhaust the stack.
    if (nestingDepth(text, kMaxStateNesting) > kMaxStateNesting)
    {
        error = "state is nested too deeply";
        return false;
    }
    tao::json::value root;
    try
    {
        root = tao::json::from_string(text);
    }
    catch (const std::exception& e)
    {
        error = std::string("state is not readable JSON: ") + e.what();
        return false;
    }
    if (!root.is_object())
    {
        error = "state is not a JSON object";
        return false;
    }
    const tao::json::value* members = root.find("params");
    if (members == nullptr || !members->is_object())
    {
        error = "state has no \"params\" object";
        return false;
    }

    ParamValues values(params.size());
    for (const auto& [key, entry] : members->get_object())
    {
        const auto index = params.indexOfId(key);
        // Unknown ids and entries without exactly one member are skipped. The value then stays
        // empty, and applying a restore leaves that parameter as it is.
        if (!index || !entry.is_object() || entry.get_object().size() != 1)
            continue;
        const auto& [kind, value] = *entry.get_object().begin();
        if (params[*index].getKind() == ParamKind::Bool)
        {
            if (kind == "bool" && value.is_boolean())
                values[*index] = value.get_boolean() ? 1.0f : 0.0f;
        }
        else if (kind == "f32")
        {
            values[*index] = numberOf(value);
        }
    }
    // Assigned only on success, so out is unchanged after a failure.
    out = std::move(values);
    return true;
}

} // namespace framework
