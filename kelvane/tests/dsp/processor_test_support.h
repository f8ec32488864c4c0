// Shared pieces of the processor tests: a memory pool that records what the processor asked of
// it, a processor built in place over its own storage, and the amplitude of one tone in a render.
#pragma once

#include "dsp/StaticTables.h"
#include "dsp/processor/Processor.h"
#include "dsp/processor/ProcessorMemoryPool.h"
#include "dsp/processor/ProcessorStorage.h"
#include "engine/MemoryPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace klvn::test
{
class RecordingPool final : public dsp::processor::ProcessorMemoryPool
{
  public:
    // The records have room before any audio scope, so keeping them never counts as an
    // allocation of the processor under test.
    RecordingPool()
    {
        poolReservations.reserve(64);
        singleReservations.reserve(64);
    }

    void preReservePool(std::uint64_t size) override
    {
        poolReservations.push_back(size);
        pool.preReservePool(size);
    }
    void preReserveSingleBlock(std::uint64_t size) override
    {
        singleReservations.push_back(size);
        pool.preReserveSingleBlock(size);
    }
    std::byte* checkoutBlock(std::uint64_t size) override
    {
        auto* b = pool.checkoutBlock(size);
        if (b)
            ++outstanding;
        return b;
    }
    bool growthDeferred() const noexcept override { return pool.growthDeferred(); }
    void returnBlock(std::byte* block, std::uint64_t size) noexcept override
    {
        --outstanding;
        pool.returnBlock(block, size);
    }

    engine::MemoryPool pool;
    std::vector<std::uint64_t> poolReservations;
    std::vector<std::uint64_t> singleReservations;
    std::int64_t outstanding{0}; // blocks checked out and not yet returned
};

// A slot buffer with its storage, parameter arrays and a recording pool, in which processors of
// any type are built by hand (the buffer is filled with a pattern first, so that nothing it held
// before can leak into the new processor).
struct PoolSlot
{
    dsp::processor::ProcessorBuffer buffer;
    dsp::processor::ProcessorStorage storage;
    std::array<float, dsp::processor::maxProcessorFloatParams> floats{};
    std::array<int32_t, dsp::processor::maxProcessorIntParams> ints{};
    RecordingPool pool;

    dsp::processor::Processor* build(dsp::processor::ProcessorType t, bool oversampled,
                                     bool metadata)
    {
        std::fill(buffer.bytes.begin(), buffer.bytes.end(), std::byte{0xA5});
        return dsp::processor::constructProcessorInPlace(
            t, nullptr, &pool, buffer, dsp::processor::processorBufferSize, storage, floats.data(),
            ints.data(), oversampled, metadata);
    }
};

// A processor of one type built in place over its own buffer, storage and parameter arrays, with
// its default values, at 48 kHz (96 kHz oversampled) and initialised.
struct ProcessorSlot
{
    dsp::processor::ProcessorBuffer buffer;
    dsp::processor::ProcessorStorage storage;
    std::array<float, dsp::processor::maxProcessorFloatParams> floats{};
    std::array<int32_t, dsp::processor::maxProcessorIntParams> ints{};
    dsp::processor::Processor* p{nullptr};
    int block{dsp::processor::processorBlockSize};
    double rate{48000.0};

    ProcessorSlot(dsp::processor::ProcessorType type, bool oversampled, bool keytrack = false,
                  dsp::processor::ProcessorMemoryPool* pool = nullptr, bool buildMetadata = true)
    {
        using namespace dsp::processor;
        dsp::prepareEngineStaticTables();
        storage.isKeytracked = keytrack;
        p = constructProcessorInPlace(type, nullptr, pool, buffer, processorBufferSize, storage,
                                      floats.data(), ints.data(), oversampled, buildMetadata);
        p->resetValuesToDefaults();
        block = oversampled ? oversampledProcessorBlockSize : processorBlockSize;
        rate = oversampled ? 96000.0 : 48000.0;
        p->setSampleRate(rate);
        p->init();
    }
    ~ProcessorSlot() { dsp::processor::destroyProcessorInPlace(p); }
    ProcessorSlot(const ProcessorSlot&) = delete;
    ProcessorSlot& operator=(const ProcessorSlot&) = delete;
};

// `count` samples of a sine of `hz` and amplitude `level` at `rate`, from phase 0.
inline std::vector<float> sineWave(double hz, float level, std::size_t count, double rate)
{
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n)
        out[n] = level * static_cast<float>(std::sin(2 * std::numbers::pi * hz * n / rate));
    return out;
}

// Amplitude of the component at `hz` in `y` from sample `from` on: the correlation with a sine
// and a cosine of that frequency.
inline double toneAmplitude(const std::vector<float>& y, double hz, double rate,
                            std::size_t from = 0)
{
    double a = 0, b = 0;
    for (std::size_t n = from; n < y.size(); ++n)
    {
        const double w = 2 * std::numbers::pi * hz * n / rate;
        a += y[n] * std::sin(w);
        b += y[n] * std::cos(w);
    }
    return 2 * std::hypot(a, b) / static_cast<double>(y.size() - from);
}

// `in` through the processor block by block: the stereo path with `in` on both inputs (or
// `inR` on the right), or the mono path. The rendered length is `in`'s, cut to whole blocks.
struct Rendered
{
    std::vector<float> left, right;
};
inline Rendered renderThrough(ProcessorSlot& s, const std::vector<float>& in, bool mono = false,
                              float pitch = 0.f, const std::vector<float>* inR = nullptr)
{
    const auto block = static_cast<std::size_t>(s.block);
    const std::size_t n = in.size() / block * block;
    Rendered r{std::vector<float>(n), std::vector<float>(n)};
    for (std::size_t k = 0; k < n; k += block)
    {
        if (mono)
            s.p->processMonoToMono(in.data() + k, r.left.data() + k, pitch);
        else
            s.p->processStereo(in.data() + k, (inR ? inR->data() : in.data()) + k,
                               r.left.data() + k, r.right.data() + k, pitch);
    }
    return r;
}

// The envelope of `y`: the peak magnitude of each window of `window` samples.
inline std::vector<double> peakEnvelope(const std::vector<float>& y, std::size_t window)
{
    std::vector<double> env;
    for (std::size_t k = 0; k + window <= y.size(); k += window)
    {
        double m = 0;
        for (std::size_t i = k; i < k + window; ++i)
            m = std::max(m, static_cast<double>(std::abs(y[i])));
        env.push_back(m);
    }
    return env;
}

// The steady response at `hz` of one output channel (the right one with `right`): a sine of
// amplitude `level` runs through the stereo path block by block for `seconds`, and the second
// half is correlated with the input's phase. Returns the parts in phase and in quadrature.
inline std::pair<double, double> steadyResponse(ProcessorSlot& s, double hz, double level,
                                                double seconds, bool right, float pitch = 0.f)
{
    const int block = s.block;
    const double rate = s.rate;
    const int blocks = static_cast<int>(seconds * rate / block);
    std::vector<float> in(static_cast<std::size_t>(block)), l(in.size()), r(in.size());
    const auto& out = right ? r : l;
    double a = 0, b = 0;
    int count = 0;
    for (int k = 0; k < blocks; ++k)
    {
        for (int i = 0; i < block; ++i)
            in[static_cast<std::size_t>(i)] = static_cast<float>(
                level * std::sin(2 * std::numbers::pi * hz * (k * block + i) / rate));
        s.p->processStereo(in.data(), in.data(), l.data(), r.data(), pitch);
        if (k < blocks / 2)
            continue;
        for (int i = 0; i < block; ++i)
        {
            const double w = 2 * std::numbers::pi * hz * (k * block + i) / rate;
            a += out[static_cast<std::size_t>(i)] * std::sin(w);
            b += out[static_cast<std::size_t>(i)] * std::cos(w);
            ++count;
        }
    }
    return {2 * a / count / level, 2 * b / count / level};
}
} // namespace klvn::test
