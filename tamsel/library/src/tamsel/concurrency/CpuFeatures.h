/*
 * CpuFeatures: the processor's instruction-set extensions, as CPUID advertises them, from which
 * the vector routines and the resonator effect choose their code. Each user detects once and
 * keeps its own record.
 */
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace sfz
{
struct CpuidResult
{
    uint32_t eax{0}, ebx{0}, ecx{0}, edx{0};
};

class CpuFeatures
{
  public:
    enum Feature : int
    {
        FPU,
        MMX,
        SSE,
        SSE2,
        SSE3,
        SSSE3,
        SSE41,
        SSE42,
        PCLMULQDQ,
        AVX,
        AVX2,
        AVX512F,
        AVX512DQ,
        AVX512IFMA,
        AVX512PF,
        AVX512ER,
        AVX512CD,
        AVX512BW,
        AVX512VL,
        AVX512VBMI,
        AVX512VBMI2,
        AVX512VNNI,
        AVX512BITALG,
        AVX512VPOPCNTDQ,
        AVX512_4VNNIW,
        AVX512_4FMAPS,
        AVX512VP2INTERSECT,
        F16C,
        AES,
        None,
        NumFeatures
    };

    /// Reads (leaf, sub-leaf) of the processor identification.
    using CpuidFunction = std::function<CpuidResult(uint32_t leaf, uint32_t subleaf)>;

    /// The record of this processor.
    static std::unique_ptr<CpuFeatures> detect();
    /// The record as a given identification function reports it (detect uses the processor's).
    static std::unique_ptr<CpuFeatures> detect(const CpuidFunction& cpuid);

    bool has(Feature feature) const { return flags_[feature]; }
    bool hasSSE() const { return flags_[SSE]; }
    /// AVX as advertised and with its registers saved by the operating system (the extended-state
    /// mask), so that code chosen from it can run.
    bool hasAVX() const { return flags_[AVX] && osSavesAvx_; }

  private:
    std::array<bool, NumFeatures> flags_{};
    bool osSavesAvx_{false};
};
} // namespace sfz
