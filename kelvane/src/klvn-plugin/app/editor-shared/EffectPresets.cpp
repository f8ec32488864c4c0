/*
 * Converts one effect slot to preset XML and back. Writing walks the stored parameters and lets
 * each description choose between float and integer form. Reading checks the root's versions
 * first, then applies the param elements one by one to a working copy of the storage, which
 * replaces the slot's storage only after the last element has passed. Both directions rely on the
 * slot's descriptions, so these must already be filled in for the effect that is loaded or saved.
 */
#include "editor-shared/EffectPresets.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include <tinyxml2.h>

namespace klvn::ui::app::shared
{
namespace
{
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

constexpr const char* rootName{"nxa-effect"};

// Returns a view into the given text, which must outlive it. Text of blanks alone gives an empty
// view, which both number readers refuse.
std::string_view trimmed(const char* text)
{
    std::string_view s(text);
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// The whole attribute as a decimal integer (an optional sign, digits and nothing else).
std::optional<long long> readWholeInteger(const char* text)
{
    if (!text)
        return std::nullopt;
    auto s = trimmed(text);
    // std::from_chars accepts a minus sign but no plus, so a leading plus is dropped first.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    long long v{0};
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Comparing the end pointer refuses trailing characters: "12x" parses as 12 but stops before
    // the x. A number too large for the type is reported through the error code.
    if (s.empty() || r.ec != std::errc{} || r.ptr != s.data() + s.size())
        return std::nullopt;
    return v;
}

// The whole attribute as a decimal number that is finite as a float ("nan", "inf" and 1e39 are
// refused).
std::optional<float> readFiniteFloat(const char* text)
{
    if (!text)
        return std::nullopt;
    auto s = trimmed(text);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double v{0.0};
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc{} || r.ptr != s.data() + s.size())
        return std::nullopt;
    const auto f = static_cast<float>(v);
    // Tested at both widths, because a number can be finite as a double and still too large for a
    // float.
    if (!std::isfinite(v) || !std::isfinite(f))
        return std::nullopt;
    return f;
}

// A missing or unreadable flag counts as 0 and any non-zero integer as 1, so flags never make a
// preset fail.
int flagAttribute(const tinyxml2::XMLElement& e, const char* name)
{
    const auto v = readWholeInteger(e.Attribute(name));
    return v ? (*v != 0 ? 1 : 0) : 0;
}

std::string fixed12(double v)
{
    // The largest float has 39 digits before the point; with sign, point and 12 decimals that
    // makes 53 characters, which fits. std::to_chars also ignores the locale, so the decimal
    // separator is always a full stop.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 12);
    return r.ec == std::errc{} ? std::string(buf, r.ptr) : std::string("0.000000000000");
}

// Halves away from zero, as the integer widgets read a stored float.
long long roundedWhole(float v)
{
    if (!std::isfinite(v))
        return 0;
    // Rounds 2.5 to 3 and -2.5 to -3. The clamp works in double because 2147483647 has no exact
    // float form, and it keeps the result within 32 bits.
    return static_cast<long long>(
        std::clamp(std::round(static_cast<double>(v)), -2147483648.0, 2147483647.0));
}

float clampedToRange(float v, const ParamMetaData& md)
{
    // The negated comparison is also true when a limit is NaN, so std::clamp is reached only with
    // ordered limits, which it requires.
    if (md.type == ParamMetaData::PLACEHOLDER || !(md.minimum <= md.maximum))
        return v;
    return std::clamp(v, md.minimum, md.maximum);
}
} // namespace

std::string writeEffectPreset(const BusEffectSlotCopy& slot)
{
    const auto& s = slot.storage;
    std::string out = std::string("<") + rootName + " effect-streaming-version=\"" +
                      std::to_string(s.streamingVersion) +
                      "\" preset-streaming-version=\"1\" effect=\"" +
                      busEffectStreamingName(static_cast<int>(s.type)) + "\">\n";
    for (std::size_t i = 0; i < s.params.size(); ++i)
    {
        // Only continuous parameters are written as "f"; every other description type takes the
        // rounded "i" form. Description i must describe stored parameter i.
        const bool isFloat = slot.descriptions[i].type == ParamMetaData::CONTINUOUS;
        out += "    <param index=\"" + std::to_string(i) + "\" type=\"" + (isFloat ? "f" : "i") +
               "\" value=\"" +
               (isFloat ? fixed12(s.params[i]) : std::to_string(roundedWhole(s.params[i]))) +
               "\" deactivated=\"" + (s.deact[i] ? "1" : "0") + "\" extended=\"0\" temposync=\"" +
               (s.temposync ? "1" : "0") + "\"/>\n";
    }
    return out + "</" + rootName + ">\n";
}

EffectPresetRead readEffectPreset(const std::string& text, BusEffectSlotCopy& slot)
{
    EffectPresetRead result;
    // Records the message and returns the result, so each check below can leave with a single
    // return.
    auto fail = [&result](std::string message)
    {
        result.ok = false;
        result.error = std::move(message);
        return result;
    };
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
    {
        const char* why = doc.ErrorStr();
        return fail(std::string("Failed to parse preset XML: ") +
                    (why && *why ? why : "unknown error"));
    }
    const auto* root = doc.FirstChildElement(rootName);
    if (!root)
        return fail("Missing root 'nxa-effect' element in preset XML");
    const auto presetVersion = readWholeInteger(root->Attribute("preset-streaming-version"));
    if (!presetVersion)
        return fail("Missing 'preset-streaming-version' attribute in preset XML");
    if (*presetVersion != 1)
        return fail("Unsupported preset streaming version: " + std::to_string(*presetVersion));
    if (!root->Attribute("effect"))
        return fail("Missing 'effect' attribute in preset XML");
    const auto effectVersion = readWholeInteger(root->Attribute("effect-streaming-version"));
    // The range check makes the narrowing to 32 bits at the end lossless. An out-of-range version
    // gets the same message as a missing one.
    if (!effectVersion || *effectVersion < INT32_MIN || *effectVersion > INT32_MAX)
        return fail("Missing 'effect-streaming-version' attribute in preset XML");

    // Starts from the present storage, so a parameter the file leaves out keeps its current value,
    // and the slot keeps its type. If an index occurs twice, the later element wins.
    auto read = slot.storage;
    for (const auto* p = root->FirstChildElement("param"); p; p = p->NextSiblingElement("param"))
    {
        const auto index = readWholeInteger(p->Attribute("index"));
        // The slot has twelve parameters: any other index would write outside the storage.
        if (!index || *index < 0 || *index >= numEffectParams)
            return fail("Param element missing or has invalid 'index' attribute");
        const auto i = static_cast<std::size_t>(*index);
        const char* type = p->Attribute("type");
        if (!type)
            return fail("Param element missing 'type' attribute (index: " + std::to_string(*index) +
                        ")");
        read.deact[i] = flagAttribute(*p, "deactivated") != 0;
        // Tempo sync is one flag for the whole slot although each element repeats it, so the last
        // element read decides.
        read.temposync = flagAttribute(*p, "temposync") != 0;
        std::optional<float> value;
        // Only the first character counts; an empty type attribute yields the terminating zero and
        // ends in the default branch.
        switch (type[0])
        {
        case 'f':
            value = readFiniteFloat(p->Attribute("value"));
            if (!value)
                return fail("Param index " + std::to_string(*index) + " missing float 'value'");
            break;
        case 'i':
            if (const auto v = readWholeInteger(p->Attribute("value")))
                value = static_cast<float>(*v);
            if (!value)
                return fail("Param index " + std::to_string(*index) + " missing int 'value'");
            break;
        default:
            return fail("Param index " + std::to_string(*index) + " has unknown type: " + type);
        }
        // The limits come from the slot's descriptions, not from the file. With a range of 0 to 1,
        // a stored 1.5 becomes 1.
        read.params[i] = clampedToRange(*value, slot.descriptions[i]);
    }
    // The single point where the caller's slot changes; every failure has returned before it.
    slot.storage = read;
    result.ok = true;
    result.effectStreamingVersion = static_cast<std::int32_t>(*effectVersion);
    return result;
}
} // namespace klvn::ui::app::shared
