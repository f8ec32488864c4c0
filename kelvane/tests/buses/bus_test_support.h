// A delay effect for bus tests, built by the bus-effect factory under the "delay" type, and
// helpers that feed blocks and read them back.
#pragma once

#include "engine/BusEffect.h"
#include "engine/Patch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace klvn::test
{
/// Delays its input by params[0] samples (40 by default, at most 255) and reports that delay as
/// its tail. Counts rate notifications.
struct TestDelayEffect : engine::BusEffect
{
    static constexpr int capacity{256};
    static inline int rateNotifications{0};

    using BusEffect::BusEffect;

    int delay() const noexcept { return std::clamp(static_cast<int>(storage->params[0]), 0, 255); }

    void initialize(bool resetParameters) override
    {
        if (resetParameters)
            storage->params[0] = 40.f;
        for (auto& line : lines)
            line.fill(0.f);
        writeAt = 0;
    }
    void process(float* left, float* right) noexcept override
    {
        ++processCalls;
        const int d = delay();
        float* io[2]{left, right};
        for (int i = 0; i < engine::blockSize; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                lines[static_cast<std::size_t>(c)][static_cast<std::size_t>(writeAt)] = io[c][i];
                io[c][i] = lines[static_cast<std::size_t>(c)]
                                [static_cast<std::size_t>((writeAt - d + capacity) % capacity)];
            }
            writeAt = (writeAt + 1) % capacity;
        }
    }
    std::uint64_t tailLength() const noexcept override
    {
        return static_cast<std::uint64_t>(delay());
    }
    nxa::basic_blocks::params::ParamMetaData paramAt(int) const override { return {}; }
    int numParams() const noexcept override { return 1; }
    void onSampleRateChanged() override { ++rateNotifications; }

    std::array<std::array<float, capacity>, 2> lines{};
    int writeAt{0};
    int processCalls{0};
};

inline TestDelayEffect& testDelayIn(engine::Bus& bus, int slot)
{
    return static_cast<TestDelayEffect&>(*bus.busEffects[static_cast<std::size_t>(slot)]);
}

inline constexpr auto testDelayType{engine::AvailableBusEffects::delay};

/// Installs the test delay for the scope's lifetime.
struct TestDelayRegistration
{
    TestDelayRegistration()
    {
        engine::registerBusEffectFactory(
            testDelayType,
            [](engine::Engine* e, engine::BusEffectStorage* s) -> std::unique_ptr<engine::BusEffect>
            { return std::make_unique<TestDelayEffect>(e, s); });
    }
    ~TestDelayRegistration() { engine::registerBusEffectFactory(testDelayType, nullptr); }
    TestDelayRegistration(const TestDelayRegistration&) = delete;
    TestDelayRegistration& operator=(const TestDelayRegistration&) = delete;
};

/// A type whose builder builds nothing while one is alive (a slot of a type that cannot be
/// built stays empty).
inline constexpr auto unbuiltType{engine::AvailableBusEffects::nimbus};
struct UnbuiltTypeRegistration
{
    UnbuiltTypeRegistration()
    {
        engine::registerBusEffectFactory(unbuiltType, [](engine::Engine*, engine::BusEffectStorage*)
                                         { return std::unique_ptr<engine::BusEffect>{}; });
    }
    ~UnbuiltTypeRegistration() { engine::registerBusEffectFactory(unbuiltType, nullptr); }
    UnbuiltTypeRegistration(const UnbuiltTypeRegistration&) = delete;
    UnbuiltTypeRegistration& operator=(const UnbuiltTypeRegistration&) = delete;
};

using Block = std::array<std::array<float, engine::blockSize>, 2>;

inline Block constantBlock(float left, float right)
{
    Block b;
    b[0].fill(left);
    b[1].fill(right);
    return b;
}

/// Sample i of block `block` of a sine of `cyclesPerSample`, amplitude `amplitude`.
inline Block sineBlock(int block, double cyclesPerSample, float amplitude = 1.f)
{
    Block b;
    for (int i = 0; i < engine::blockSize; ++i)
    {
        const double n = block * engine::blockSize + i;
        const auto v = static_cast<float>(amplitude * std::sin(2.0 * M_PI * cyclesPerSample * n));
        b[0][static_cast<std::size_t>(i)] = v;
        b[1][static_cast<std::size_t>(i)] = v;
    }
    return b;
}

/// A source writing live signal into a lone bus, as the bus set's sources do.
inline void feed(engine::Bus& bus, const Block& b)
{
    bus.inputSilent = false;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < engine::blockSize; ++i)
            bus.output[c][i] += b[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
}

inline void feed(engine::Patch::Busses& busses, std::int16_t address, const Block& b)
{
    busses.addToBus(address, b[0].data(), b[1].data());
}

inline Block outputOf(const engine::Bus& bus)
{
    Block b;
    for (int c = 0; c < 2; ++c)
        std::copy(std::begin(bus.output[c]), std::end(bus.output[c]),
                  b[static_cast<std::size_t>(c)].begin());
    return b;
}

inline Block pluginOutput(const engine::Patch::Busses& busses, int k)
{
    if (k == 0)
        return outputOf(busses.mainBus);
    return busses.outputBuffers[static_cast<std::size_t>(k - 1)];
}

inline float peakOf(const Block& b)
{
    float m{0.f};
    for (const auto& c : b)
        for (auto v : c)
            m = std::max(m, std::fabs(v));
    return m;
}
} // namespace klvn::test
