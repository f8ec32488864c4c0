/*
 * klvn::dsp::processor::KLVNVFXConfig: the host configuration the voice effects are built on.
 * N = 1: 16-sample blocks at the processor's rate (the engine rate); N = 2: 32-sample blocks at
 * the processor's rate, which the owner sets to twice the engine rate.
 *
 * Every service is a static function of the processor the effect is part of: its parameter
 * values, flags, rate, tempo, memory pool, and the engine's pitch, decibel and power-of-two
 * tables and interpolation kernels (which
 * `prepareEngineStaticTables` builds before audio runs).
 *
 * Threads: as the processor; nothing here locks or allocates.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <nxa/basic_blocks/tables/PowerOfTwoLookup.h>

#include "dsp/EllipticBlepTable.h"
#include "dsp/SharedWaveTables.h"
#include "dsp/StaticTables.h"
#include "dsp/processor/Processor.h"

namespace klvn::dsp::processor
{
template <int N> struct KLVNVFXConfig
{
    static_assert(N == 1 || N == 2);
    using BaseClass = Processor;
    static constexpr int oversamplingFactor{N};
    static constexpr int blockSize{processorBlockSize * N};

    static float getSampleRate(const BaseClass* p) noexcept
    {
        return static_cast<float>(p->sampleRate);
    }
    static float getSampleRateInv(const BaseClass* p) noexcept
    {
        return static_cast<float>(p->sampleRateInv);
    }
    static float getFloatParam(const BaseClass* p, int i) noexcept { return p->floatValues[i]; }
    static int32_t getIntParam(const BaseClass* p, int i) noexcept { return p->intValues[i]; }
    static bool getIsDeactivated(const BaseClass* p, int i) noexcept
    {
        return p->deactivatedFlags && p->deactivatedFlags[i];
    }
    static bool getIsTemposync(const BaseClass* p) noexcept
    {
        return p->temposyncFlag && *p->temposyncFlag;
    }
    /// The transport's tempo in beats per minute; 120 while the processor has no tempo source.
    static double getTempo(const BaseClass* p) noexcept
    {
        const double* t = p->getTempoSource();
        return t ? *t : 120.0;
    }

    /// The shared power-of-two table the effects' LFOs read their rates from.
    static const nxa::basic_blocks::tables::PowerOfTwoTable& powerOfTwoTable() noexcept
    {
        return sharedPowerOfTwoTable;
    }

    /// The windowed-sinc kernels the effects' delay lines are read with.
    static const nxa::basic_blocks::tables::SincTable& sincTable() noexcept
    {
        return sharedSincTable;
    }

    /// The Hermite sine served to the phase-modulation oscillators, with the engine rate's
    /// phase steps per hertz.
    static const nxa::basic_blocks::tables::SinorraWaveProvider& waveProvider() noexcept
    {
        return sharedWaveProvider;
    }

    /// The band-limited step table of `rate`, or of the nearest rate prepared; null when none
    /// is. Never builds, locks or allocates.
    static const EllipticBlepTable* blepTable(double rate) noexcept
    {
        return findEllipticBlepTables(rate);
    }

    /// sin(2 pi i / 8192), i = 0 .. 8191.
    static const float* sineTable() noexcept { return sharedSineTable; }

    /// 2^(x / 12) for a pitch x in semitones relative to note 69, from the engine's semitone
    /// table and its thousandths-of-a-semitone table.
    static float noteToPitchRatio(const BaseClass*, float x) noexcept
    {
        const float e = std::clamp(std::isnan(x) ? 256.f : x + 256.f, 1e-4f, 511.9999f);
        const int i = static_cast<int>(e);
        const float fine = (e - static_cast<float>(i)) * 1000.f;
        const int j = std::min(static_cast<int>(fine), PitchTables::fineSize - 2);
        const float f = fine - static_cast<float>(j);
        const float ratio = (1.f - f) * pitchTables.fineUp[j] + f * pitchTables.fineUp[j + 1];
        return pitchTables.pitch[i] * ratio;
    }

    /// 10^(d / 20) for a level d in decibels, interpolated in the engine's decibel table.
    static float dbToLinear(const BaseClass*, float d) noexcept
    {
        const float e = std::clamp(std::isnan(d) ? 0.f : d + dbTableZero, 0.f,
                                   static_cast<float>(dbTableSize - 1) - 1e-4f);
        const int i = static_cast<int>(e);
        const float f = e - static_cast<float>(i);
        return (1.f - f) * dbTable[i] + f * dbTable[i + 1];
    }

    /// 2^x from the engine's power-of-two table.
    static float powerOfTwo(const BaseClass*, float x) noexcept
    {
        return nxa::basic_blocks::tables::powerOfTwoFromTable(sharedPowerOfTwoTable, x);
    }
    /// The engine's interpolation kernels.
    static const nxa::basic_blocks::tables::SincTable& sincTable(const BaseClass*) noexcept
    {
        return sharedSincTable;
    }

    /// A pool block of `size`; none for a processor that only describes a slot.
    static std::byte* checkoutBlock(BaseClass* p, std::uint64_t size) noexcept
    {
        return p->memoryPool && !p->describesOnly ? p->memoryPool->checkoutBlock(size) : nullptr;
    }
    static void returnBlock(BaseClass* p, std::byte* block, std::uint64_t size) noexcept
    {
        if (p->memoryPool && block)
            p->memoryPool->returnBlock(block, size);
    }
    static void preReservePool(BaseClass* p, std::uint64_t size)
    {
        p->requestPoolReservation(size);
    }
    static void preReserveSingleBlock(BaseClass* p, std::uint64_t size)
    {
        p->requestSingleBlockReservation(size);
    }
};
} // namespace klvn::dsp::processor
