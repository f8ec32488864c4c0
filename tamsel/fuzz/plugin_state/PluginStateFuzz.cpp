// Fuzz target: any bytes as the plug-in's host state. Reading must never crash or read outside
// the bytes; an accepted record writes back to the same bytes, which read as the same record.
#include "plugin-core/PluginStateRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto record = tamsel::readStateRecord({data, size});
    if (record)
    {
        const auto bytes = tamsel::writeStateRecord(*record);
        const auto again = tamsel::readStateRecord(bytes);
        if (!again || !(*again == *record) || bytes.size() != size ||
            !std::equal(bytes.begin(), bytes.end(), data))
            __builtin_trap();
    }
    return 0;
}
