/*
 * nxa::voice_effects::liftbus::LiftedBusEffect: runs one of the bus effects' algorithms
 * (`nxa::effects::*`, the very code a bus slot runs) inside a processor slot.
 *
 * The algorithm's whole state lives in one block of the processor's memory pool, pre-reserved at
 * construction, taken by the first initialisation (or description) and kept for the processor's
 * life, given back by the destructor. Before every block the processor's values are translated
 * into the algorithm's parameter array by the type's table (`Table::translate`), which also holds
 * the algorithm's own Mix at 1 (fully wet: the slot's mix sets the balance) and its Width at the
 * slot's 0 dB, the shared linear width 1. The input is copied to the output and the algorithm
 * runs there in place, in 16-sample steps (twice per block in the oversampled instance).
 *
 * Without a pool block, or before its first initialisation, the effect outputs silence. The
 * state's lines are not cleared by construction: the algorithm clears them in its reset, or (the
 * second reverb, whose lines are largest) a megabyte per block while it adds nothing, so that
 * building it in the audio half of a slot change stays short. A block that goes non-finite is
 * silenced and the algorithm reset, so one bad sample does not poison the slot for the group's
 * life.
 *
 * The type's table provides `paramAt`, `intParamAt` (static, the processor's descriptions),
 * `translate(parameters, floats, ints)` (static), `followsTempo` when the algorithm's times
 * follow the slot's tempo sync (otherwise they always count seconds), and `outputLimit` when the
 * output is to be held within +-that.
 *
 * Threads: the audio thread of the owning processor; pool calls follow the pool's rules.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>

#include <nxa/basic_blocks/params/ParamMetaData.h>

#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::liftbus
{
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

/// What a lifted algorithm reads its settings from: its parameter array and the ratio its synced
/// times are divided by (the host tempo / 120 while the slot is tempo-synced, else 1).
struct LiftedSettings
{
    float values[12]{};
    double tempoSyncRatio{1.0};
};

/// The tail an algorithm reports unless it computes its own, in samples.
inline constexpr std::uint64_t defaultTail{10};

/// The base the bus algorithms are built on inside a processor: the operations a bus effect
/// overrides, and the rate the algorithm runs at.
class LiftedAlgorithmHost
{
  public:
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    struct NoGlobalStorage
    {
    };

    LiftedAlgorithmHost(NoGlobalStorage*, LiftedSettings* settings) noexcept : storage(settings) {}
    LiftedAlgorithmHost(const LiftedAlgorithmHost&) = delete;
    LiftedAlgorithmHost& operator=(const LiftedAlgorithmHost&) = delete;
    virtual ~LiftedAlgorithmHost() = default;

    virtual ParamMetaData paramAt(int) const { return {}; }
    virtual void onSampleRateChanged() {}
    virtual std::uint64_t tailLength() const noexcept { return defaultTail; }

    LiftedSettings* storage;
    double sampleRate{48000.0};
    double sampleRateInv{1.0 / 48000.0};
};

/// The processor block of a voice-effect configuration (16 for none: a description-only host).
template <typename VFXConfig> constexpr int processorBlockOf() noexcept
{
    if constexpr (std::is_void_v<VFXConfig>)
        return 16;
    else
        return VFXConfig::blockSize;
}

/// The host configuration of a lifted algorithm: 16-sample blocks at the processor's rate, the
/// tables of the processor's configuration. `modulationBlockSize` is the processor's own block,
/// which an algorithm whose modulation steps once a block (the dual delay) steps by, so that its
/// sweep has the same depth and rate in seconds whether one processor block holds one 16-sample
/// step or two.
template <typename VFXConfig> struct LiftedAlgorithmConfig
{
    using BaseClass = LiftedAlgorithmHost;
    using GlobalStorage = LiftedAlgorithmHost::NoGlobalStorage;
    using EffectStorage = LiftedSettings;
    static constexpr int blockSize{16};
    static constexpr int modulationBlockSize{processorBlockOf<VFXConfig>()};

    static double sampleRate(const BaseClass* e) noexcept { return e->sampleRate; }
    static double sampleRateInv(const BaseClass* e) noexcept { return e->sampleRateInv; }
    static double tempoSyncRatio(const BaseClass* e) noexcept { return e->storage->tempoSyncRatio; }
    static float floatValue(const BaseClass* e, int i) noexcept
    {
        return e->storage->values[static_cast<std::size_t>(i)];
    }
    /// The lifted effects always run every stage.
    static bool isDeactivated(const BaseClass*, int) noexcept { return false; }
    static float noteToPitch(const BaseClass*, float n) noexcept
    {
        return VFXConfig::noteToPitchRatio(nullptr, n);
    }
    static float dbToLinear(const BaseClass*, float db) noexcept
    {
        return VFXConfig::dbToLinear(nullptr, db);
    }
    static float powerOfTwo(const BaseClass*, float x) noexcept
    {
        return VFXConfig::powerOfTwo(nullptr, x);
    }
    static const auto& sincTable(const BaseClass*) noexcept
    {
        return VFXConfig::sincTable(nullptr);
    }
};

/// The shared linear width of a width in decibels: 10^(dB / 20), so 0 dB is width 1.
inline float linearWidthOfDecibels(float db) noexcept
{
    const float w = std::pow(10.f, db / 20.f);
    return std::isfinite(w) ? w : 1.f;
}

template <typename VFXConfig, template <typename> class Algorithm, typename Table>
class LiftedBusEffect : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    using State = Algorithm<LiftedAlgorithmConfig<VFXConfig>>;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr int algorithmBlock{16};
    static_assert(blockSize % algorithmBlock == 0);
    /// Both instances hold the same state: the algorithm runs 16 samples at a time in each.
    static constexpr std::uint64_t stateBytes{sizeof(State)};

    LiftedBusEffect() { Config::preReserveSingleBlock(this, stateBytes); }
    ~LiftedBusEffect()
    {
        if (state)
        {
            state->~State();
            Config::returnBlock(this, reinterpret_cast<std::byte*>(state), stateBytes);
        }
        state = nullptr;
    }
    LiftedBusEffect(const LiftedBusEffect&) = delete;
    LiftedBusEffect& operator=(const LiftedBusEffect&) = delete;

    ParamMetaData paramAt(int index) const { return Table::paramAt(index); }
    ParamMetaData intParamAt(int index) const { return Table::intParamAt(index); }

    /// Takes the state's block and builds the state in it when none is held yet.
    void reserveDelayMemory() noexcept
    {
        if (state)
            return;
        if (auto* block = Config::checkoutBlock(this, stateBytes))
            state = new (block) State(nullptr, &settings);
    }

    void initVoiceEffect() noexcept
    {
        reserveDelayMemory();
        translate();
        if (!state)
            return;
        LiftedAlgorithmHost& host = *state;
        host.sampleRate = this->getSampleRate();
        host.sampleRateInv = 1.0 / host.sampleRate;
        state->reset();
        initialised = true;
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        if (!state || !initialised)
        {
            std::fill_n(outL, blockSize, 0.f);
            std::fill_n(outR, blockSize, 0.f);
            return;
        }
        translate();
        std::copy_n(inL, blockSize, outL);
        std::copy_n(inR, blockSize, outR);
        for (int k = 0; k < blockSize; k += algorithmBlock)
            state->processBlock(outL + k, outR + k);
        float check = 0.f;
        for (int k = 0; k < blockSize; ++k)
            check += outL[k] * 0.f + outR[k] * 0.f; // 0 unless a sample is inf or NaN
        if (check != 0.f)
        {
            std::fill_n(outL, blockSize, 0.f);
            std::fill_n(outR, blockSize, 0.f);
            state->reset();
        }
        if constexpr (requires { Table::outputLimit; })
            for (int k = 0; k < blockSize; ++k)
            {
                outL[k] = std::clamp(outL[k], -Table::outputLimit, Table::outputLimit);
                outR[k] = std::clamp(outR[k], -Table::outputLimit, Table::outputLimit);
            }
    }

    int tailLengthEffect() const noexcept
    {
        if (!state)
            return static_cast<int>(defaultTail);
        return static_cast<int>(
            std::min<std::uint64_t>(state->tailLength(), std::numeric_limits<int>::max()));
    }

    bool holdsState() const noexcept { return state != nullptr; }
    /// The algorithm's parameter array as the last block saw it.
    const float* bus() const noexcept { return settings.values; }

  private:
    void translate() noexcept
    {
        constexpr bool followsTempo = requires
        {
            requires Table::followsTempo;
        };
        const bool synced = followsTempo && Config::getIsTemposync(this);
        if (synced)
            this->updateTempo();
        settings.tempoSyncRatio = synced ? this->tempoRatio : 1.0;
        Table::translate(settings.values, this->floatValues, this->intValues);
    }

    State* state{nullptr};
    bool initialised{false}; // the state was reset once: its lines are cleared or clearing
    LiftedSettings settings;
};
} // namespace nxa::voice_effects::liftbus
