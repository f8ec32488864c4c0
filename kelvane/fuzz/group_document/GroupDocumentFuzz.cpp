// Fuzzes the group and zone readers with any JSON text: the reader of a stored group, with its
// zones, either fills the group or fails with an exception; nothing may crash, read out of
// bounds or hang. The group belongs to no part, so no sample is looked up.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include <tao/json/value.hpp>

#include "engine/Group.h"
#include "json/EngineState.h"
#include "json/ZoneGroupJson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try
    {
        const auto document = klvn::json::parseStream(input, false);
        klvn::engine::Group group;
        klvn::json::groupFromJson(document, group);
        // What was read writes out again.
        (void)klvn::json::groupToJson(group);
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
