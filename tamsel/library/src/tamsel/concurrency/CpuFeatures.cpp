/*
 * Turns CPUID register bits into a table of feature flags, and finds out separately whether the
 * operating system saves the AVX registers. The public detect() runs the overload that takes an
 * identification function with the real CPUID, then replaces the AVX state flag with what the
 * system reports. On processors other than x86 the identification returns zeros, so no feature is
 * set.
 */
#include "tamsel/concurrency/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace sfz
{
namespace
{
struct FeatureBit
{
    CpuFeatures::Feature feature;
    uint32_t leaf;
    char reg; // 'b', 'c' or 'd'
    int bit;
};

// Rows may use leaf 1 or 7 only, because detect reads any leaf other than 1 from the leaf 7
// result.
constexpr FeatureBit featureBits[]{
    {CpuFeatures::FPU, 1, 'd', 0},
    {CpuFeatures::MMX, 1, 'd', 23},
    {CpuFeatures::SSE, 1, 'd', 25},
    {CpuFeatures::SSE2, 1, 'd', 26},
    {CpuFeatures::SSE3, 1, 'c', 0},
    {CpuFeatures::SSSE3, 1, 'c', 9},
    {CpuFeatures::SSE41, 1, 'c', 19},
    {CpuFeatures::SSE42, 1, 'c', 20},
    {CpuFeatures::PCLMULQDQ, 1, 'c', 1},
    {CpuFeatures::AVX, 1, 'c', 28},
    {CpuFeatures::AVX2, 7, 'b', 5},
    {CpuFeatures::AVX512F, 7, 'b', 16},
    {CpuFeatures::AVX512DQ, 7, 'b', 17},
    {CpuFeatures::AVX512IFMA, 7, 'b', 21},
    {CpuFeatures::AVX512PF, 7, 'b', 26},
    {CpuFeatures::AVX512ER, 7, 'b', 27},
    {CpuFeatures::AVX512CD, 7, 'b', 28},
    {CpuFeatures::AVX512BW, 7, 'b', 30},
    {CpuFeatures::AVX512VL, 7, 'b', 31},
    {CpuFeatures::AVX512VBMI, 7, 'c', 1},
    {CpuFeatures::AVX512VBMI2, 7, 'c', 6},
    {CpuFeatures::AVX512VNNI, 7, 'c', 11},
    {CpuFeatures::AVX512BITALG, 7, 'c', 12},
    {CpuFeatures::AVX512VPOPCNTDQ, 7, 'c', 14},
    {CpuFeatures::AVX512_4VNNIW, 7, 'd', 2},
    {CpuFeatures::AVX512_4FMAPS, 7, 'd', 3},
    {CpuFeatures::AVX512VP2INTERSECT, 7, 'd', 8},
    {CpuFeatures::F16C, 1, 'c', 29},
    {CpuFeatures::AES, 1, 'c', 25},
};

CpuidResult processorCpuid(uint32_t leaf, uint32_t subleaf)
{
    CpuidResult result;
#if defined(__x86_64__) || defined(__i386__)
    __cpuid_count(leaf, subleaf, result.eax, result.ebx, result.ecx, result.edx);
#else
    (void)leaf;
    (void)subleaf;
#endif
    return result;
}

bool osSavesAvxState(const CpuidResult& leaf1)
{
#if defined(__x86_64__) || defined(__i386__)
    // This bit must be tested first: xgetbv raises an invalid-opcode fault where the system has
    // not enabled it.
    const bool osxsave = (leaf1.ecx >> 27) & 1u;
    if (!osxsave)
        return false;
    uint32_t low = 0;
    uint32_t high = 0;
    // Both bits are needed: a low word of 7 passes the mask, while 3 (no YMM state) does not.
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // XMM (bit 1) and YMM (bit 2) state enabled.
    return (low & 0x6u) == 0x6u;
#else
    (void)leaf1;
    return false;
#endif
}

uint32_t registerOf(const CpuidResult& r, char reg)
{
    return reg == 'b' ? r.ebx : reg == 'c' ? r.ecx : r.edx;
}
} // namespace

std::unique_ptr<CpuFeatures> CpuFeatures::detect()
{
    auto record = detect(processorCpuid);
#if defined(__x86_64__) || defined(__i386__)
    const uint32_t highest = processorCpuid(0, 0).eax;
    if (highest >= 1)
        record->osSavesAvx_ = osSavesAvxState(processorCpuid(1, 0));
#endif
    return record;
}

std::unique_ptr<CpuFeatures> CpuFeatures::detect(const CpuidFunction& cpuid)
{
    auto record = std::make_unique<CpuFeatures>();
    const uint32_t highest = cpuid(0, 0).eax;
    CpuidResult leaf1;
    CpuidResult leaf7;
    if (highest >= 1)
        leaf1 = cpuid(1, 0);
    if (highest >= 7)
        leaf7 = cpuid(7, 0);
    for (const auto& fb : featureBits)
    {
        // Leaves above the highest supported one are not queried, so their features stay false:
        // with a highest leaf of 6, all leaf 7 rows are skipped.
        if (fb.leaf > highest)
            continue;
        const CpuidResult& r = fb.leaf == 1 ? leaf1 : leaf7;
        // Example: SSE is bit 25 of edx in leaf 1, so an edx of 0x02000000 shifted right by 25
        // gives 1.
        record->flags_[fb.feature] = (registerOf(r, fb.reg) >> fb.bit) & 1u;
    }
    // A record made from a given function cannot ask the operating system; it trusts the bit.
    record->osSavesAvx_ = record->flags_[AVX];
    return record;
}
} // namespace sfz
