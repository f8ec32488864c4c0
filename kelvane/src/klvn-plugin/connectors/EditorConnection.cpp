/*
 * Builds the JSON text of client messages for attachments to hand to the connection's send path,
 * and turns typed or computed numbers into bounded integers.
 */
#include "connectors/EditorConnection.h"

#include <tao/json/value.hpp>

#include "messaging/ClientSend.h"
#include "connectors/PayloadDataAttachment.h"

namespace klvn::ui::connectors
{
namespace
{
tao::json::value toJson(const PayloadElement& e)
{
    // The visit keeps the alternative's own type, so a flag is encoded as a JSON boolean and not
    // as 0 or 1.
    return std::visit([](const auto& v) { return tao::json::value(v); }, e);
}
} // namespace

std::string encodeArrayMessage(std::int32_t id, const std::vector<PayloadElement>& elements)
{
    tao::json::value array = tao::json::empty_array;
    for (const auto& e : elements)
        array.push_back(toJson(e));
    return messaging::client::encodeEnvelope(id, array);
}

std::string encodeScalarMessage(std::int32_t id, const PayloadElement& element)
{
    return messaging::client::encodeEnvelope(id, toJson(element));
}

// A sign is required: " +12 " gives 12 and "-3" gives -3, while "12", "+" and "+ 3" give nothing.
std::optional<long long> readRelativeEntry(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    if (first == std::string::npos || last == first)
        return std::nullopt;
    const char sign = text[first];
    if (sign != '+' && sign != '-')
        return std::nullopt;
    long long v = 0;
    for (auto i = first + 1; i <= last; ++i)
    {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        // Capping after each digit keeps the next `v * 10` far from overflow, however long the
        // entry.
        v = std::min<long long>(v * 10 + (c - '0'), 1LL << 40);
    }
    return sign == '-' ? -v : v;
}

int roundToInt(double v)
{
    // NaN would pass through the clamp, and casting it to int is undefined.
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::clamp<double>(std::round(v), std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}
} // namespace klvn::ui::connectors
