// Fuzz target: any bytes as a DecentSampler preset. Conversion must never crash or read outside
// the bytes, and the SFZ text it gives holds one line per header or opcode: no value breaks out
// of its line.
#include "plugin-common/InstrumentFormats.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text =
        sfz::convertDecentSamplerText({reinterpret_cast<const char*>(data), size});
    std::string_view rest(text);
    while (!rest.empty())
    {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            __builtin_trap(); // every line ends with a line feed
        const std::string_view line = rest.substr(0, end);
        if (line.find('\r') != std::string_view::npos ||
            (line.find('<') != std::string_view::npos &&
             line.find('<', 1) != std::string_view::npos))
            __builtin_trap();
        rest.remove_prefix(end + 1);
    }
    return 0;
}
