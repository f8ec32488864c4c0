/*
 * Reads the processor's brand text with the x86 CPUID instruction and unpacks the twelve returned
 * registers into a string; other architectures get a fixed text.
 */
#include "nxa/jucegui/components/ProcessorBrand.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace nxa::jucegui::components
{
std::string brandStringFromLeaves(const std::array<std::uint32_t, 12>& registers)
{
    char bytes[48];
    // Least significant byte first: a register holding 0x44434241 yields "ABCD".
    for (std::size_t i = 0; i < registers.size(); ++i)
        for (std::size_t b = 0; b < 4; ++b)
            bytes[4 * i + b] = static_cast<char>((registers[i] >> (8 * b)) & 0xFF);
    // The text may fill all 48 bytes with no terminator, so the length search is bounded.
    return std::string(bytes, strnlen(bytes, sizeof(bytes)));
}

std::string processorBrandString()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned a{}, b{}, c{}, d{};
    // Leaf 0x80000000 reports the highest extended leaf, and the text needs 0x80000002 to
    // 0x80000004.
    if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000004u)
        return "Unknown CPU";
    std::array<std::uint32_t, 12> registers{};
    for (unsigned leaf = 0; leaf < 3; ++leaf)
    {
        __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
        registers[4 * leaf] = a;
        registers[4 * leaf + 1] = b;
        registers[4 * leaf + 2] = c;
        registers[4 * leaf + 3] = d;
    }
    return brandStringFromLeaves(registers);
#else
    return "Unknown CPU";
#endif
}
} // namespace nxa::jucegui::components
