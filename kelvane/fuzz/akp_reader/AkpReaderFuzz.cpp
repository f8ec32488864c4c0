// Fuzzes the AKP program reader over the raw input. Every input must give a verdict; a program
// read must hold only records within their fields' limits: nothing may crash or read out of
// bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "import_support/AKPReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    klvn::sample::AKPProgram program;
    if (!klvn::sample::parseAKPProgram(program, data, size))
    {
        if (!program.keygroups.empty())
            std::abort();
        return 0;
    }
    for (const auto& k : program.keygroups)
    {
        if (k.lowKey > 255 || k.highKey > 255 || k.groupKey > 255)
            std::abort();
        for (const auto& z : k.zones)
            if (z.sampleName.size() > 20 || (!z.present && !z.sampleName.empty()))
                std::abort();
    }
    return 0;
}
