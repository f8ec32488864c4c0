// The granular engine's constant tables, built once per process at the first use (a
// function-local static, so the first construction of an engine builds them thread-safely and
// the audio thread only reads them).
#pragma once

#include <array>
#include <cstdint>

namespace nxa::effects::nimbus::detail
{
struct Tables
{
    Tables();
    std::array<float, 256> semitoneCoarse{};
    std::array<float, 256> semitoneFine{};
    std::array<float, 1281> sine{};
    std::array<float, 4097> raisedCosine{};
    std::array<float, 257> grainLength{};
    std::array<std::int16_t, 256> muLaw{};
    std::array<std::int32_t, 513> arcSine{};
    std::array<float, 4096> window{};
    // The 2,048-point complex transform that carries the 4,096-point real one: per stage of
    // half-length h, entries h .. 2h - 1 hold e^(-2 pi i j / 2h); then e^(-2 pi i k / 4,096)
    // for k = 0 .. 1,024, which splits the half-length result into the real one's spectrum.
    std::array<float, 2048> stageCos{}, stageSin{};
    std::array<float, 1025> splitCos{}, splitSin{};
    std::array<std::uint16_t, 2048> bitReversed{};
};

const Tables& tables() noexcept;

/// The 45 taps of the half-band filter that halves and doubles the rate (symmetric).
extern const std::array<float, 45> halfBandTaps;
} // namespace nxa::effects::nimbus::detail
