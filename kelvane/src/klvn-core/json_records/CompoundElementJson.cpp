/*
 * Reads and writes a compound element as an object of type, name, message and sample address. The
 * reader works directly on the element it is given: absent keys keep their members, and a throw at
 * a later key leaves the earlier members already replaced.
 */
#include "json_records/CompoundElementJson.h"

#include <stdexcept>

#include <tao/json/value.hpp>

#include "json_records/SampleFileAddressJson.h"
#include "protocol/PayloadConversion.h"

namespace klvn::json
{
using messaging::client::payloadFromJson;

void readCompoundElement(const tao::json::value& v, sample::compound::CompoundElement& element)
{
    using sample::compound::CompoundElement;
    const auto& o = v.get_object();
    if (auto it = o.find("type"); it != o.end())
    {
        const auto type = payloadFromJson<std::int32_t>(it->second);
        // Tested before the cast, so a number outside SAMPLE to ERROR never becomes an enumerator,
        // and the element's type is still the old one when this throws.
        if (type < CompoundElement::SAMPLE || type > CompoundElement::ERROR)
            throw std::invalid_argument("Unknown compound element type " + std::to_string(type));
        element.type = static_cast<CompoundElement::Type>(type);
    }
    if (auto it = o.find("name"); it != o.end())
        element.name = payloadFromJson<std::string>(it->second);
    if (auto it = o.find("emsg"); it != o.end())
        element.emsg = payloadFromJson<std::string>(it->second);
    if (auto it = o.find("addr"); it != o.end())
        sampleFileAddressFromJson(it->second, element.addr);
}

tao::json::value compoundElementToJson(const sample::compound::CompoundElement& element)
{
    return {{"type", static_cast<std::int32_t>(element.type)},
            {"name", element.name},
            {"emsg", element.emsg},
            {"addr", sampleFileAddressToJson(element.addr)}};
}
} // namespace klvn::json
