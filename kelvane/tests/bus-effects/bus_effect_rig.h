// Runs one bus effect built through the factory on a slot storage of its own, and the
// measurements the bus-effect tests take from what it renders.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "dsp/StaticTables.h"
#include "engine/BusEffect.h"

namespace klvn::test
{
struct StereoSignal
{
    std::vector<float> left, right;
};

struct BusFxRig
{
    static constexpr int block{16};

    BusFxRig(engine::AvailableBusEffects type, double rate, engine::Engine* owner = nullptr)
        : storage(std::make_unique<engine::BusEffectStorage>())
    {
        dsp::prepareEngineStaticTables();
        effect = engine::createBusEffect(type, owner, *storage);
        if (!effect)
            return;
        effect->sampleRate = rate;
        effect->sampleRateInv = 1.0 / rate;
        effect->initialize(true);
    }
    float& param(int i) { return storage->params[static_cast<std::size_t>(i)]; }

    /// Runs `in` through the effect (its length rounded up to whole blocks).
    StereoSignal render(const StereoSignal& in)
    {
        const std::size_t blocks = (in.left.size() + block - 1) / block;
        StereoSignal out{std::vector<float>(blocks * block), std::vector<float>(blocks * block)};
        std::copy(in.left.begin(), in.left.end(), out.left.begin());
        std::copy(in.right.begin(), in.right.end(), out.right.begin());
        for (std::size_t b = 0; b < blocks; ++b)
            effect->process(out.left.data() + b * block, out.right.data() + b * block);
        return out;
    }
    /// `blocks` blocks of silence, to let the per-block smoothing settle.
    void settle(int blocks = 200)
    {
        render({std::vector<float>(static_cast<std::size_t>(blocks * block)),
                std::vector<float>(static_cast<std::size_t>(blocks * block))});
    }

    // On the heap, so that the effect's view of it survives a move of the rig.
    std::unique_ptr<engine::BusEffectStorage> storage;
    std::unique_ptr<engine::BusEffect> effect;
};

/// One row of an effect's stored parameter layout.
struct ParamRow
{
    const char* caption;
    float low, high, dflt;
};

/// Builds `type` over a storage whose twelve values are 9 and whose flag 1 is set, initialises
/// it with its defaults, and checks its parameters against `rows` (caption, range and the
/// default written into the storage, index by index). Returns the storage.
inline engine::BusEffectStorage expectParamTable(engine::AvailableBusEffects type,
                                                 const std::vector<ParamRow>& rows)
{
    dsp::prepareEngineStaticTables();
    engine::BusEffectStorage storage;
    storage.params.fill(9.f);
    storage.deact[1] = true;
    auto effect = engine::createBusEffect(type, nullptr, storage);
    if (!effect)
    {
        ADD_FAILURE() << "nothing built";
        return storage;
    }
    effect->sampleRate = 48000.0;
    effect->sampleRateInv = 1.0 / 48000.0;
    effect->initialize(true);
    EXPECT_EQ(effect->numParams(), static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const auto d = effect->paramAt(static_cast<int>(i));
        EXPECT_EQ(d.name, rows[i].caption) << i;
        EXPECT_EQ(d.minimum, rows[i].low) << i;
        EXPECT_EQ(d.maximum, rows[i].high) << i;
        EXPECT_EQ(storage.params[i], rows[i].dflt) << i;
    }
    EXPECT_EQ(storage.streamingVersion,
              engine::BusEffectStorage::streamingInfoOf(type).streamingVersion);
    EXPECT_TRUE(storage.deact[1]) << "the flags are the editor's";
    return storage;
}

/// Left plus right, sample by sample.
inline std::vector<float> sumOfSides(const StereoSignal& s)
{
    std::vector<float> m(s.left.size());
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i] = s.left[i] + s.right[i];
    return m;
}

/// A unit impulse at sample 0 on the chosen sides, then silence, `length` samples in all.
inline StereoSignal impulse(std::size_t length, bool left = true, bool right = true)
{
    StereoSignal s{std::vector<float>(length), std::vector<float>(length)};
    s.left[0] = left ? 1.f : 0.f;
    s.right[0] = right ? 1.f : 0.f;
    return s;
}

/// The position of the largest magnitude in `x` within [from, to).
inline std::size_t peakAt(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    to = std::min(to, x.size());
    std::size_t at = from;
    for (std::size_t i = from; i < to; ++i)
        if (std::fabs(x[i]) > std::fabs(x[at]))
            at = i;
    return at;
}

/// The level of an interpolated impulse (an echo) at `centre`: the sum of `x` within 8 samples
/// of it (the kernels keep the level of a constant), less the slow baseline that a low cut's
/// response lays under it (the mean of the 32 samples from 24 on after it).
inline double echoLevel(const std::vector<float>& x, std::size_t centre)
{
    double sum = 0.0, baseline = 0.0;
    for (std::size_t i = centre - 8; i <= centre + 8; ++i)
        sum += x.at(i);
    for (std::size_t i = centre + 24; i < centre + 56; ++i)
        baseline += x.at(i);
    return sum - baseline / 32.0 * 17.0;
}

/// The root of the energy of `x` within `halfWidth` samples of `centre`.
inline double energyAround(const std::vector<float>& x, std::size_t centre, std::size_t halfWidth)
{
    double e = 0.0;
    const std::size_t from = centre > halfWidth ? centre - halfWidth : 0;
    for (std::size_t i = from; i < std::min(x.size(), centre + halfWidth + 1); ++i)
        e += static_cast<double>(x[i]) * x[i];
    return std::sqrt(e);
}
/// The reverberation time of the response `x` (seconds at `rate`): the slope of its energy decay
/// curve (backward-integrated energy) fitted by least squares between -5 and -35 dB, taken to
/// -60 dB. Zero when the curve never reaches -35 dB.
inline double rt60(const std::vector<float>& x, double rate)
{
    std::vector<double> edc(x.size() + 1, 0.0);
    for (std::size_t i = x.size(); i-- > 0;)
        edc[i] = edc[i + 1] + static_cast<double>(x[i]) * x[i];
    if (edc[0] <= 0.0)
        return 0.0;
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    bool reached = false;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double db = 10.0 * std::log10(edc[i] / edc[0] + 1e-300);
        if (db > -5.0)
            continue;
        if (db < -35.0)
        {
            reached = true;
            break;
        }
        const double t = static_cast<double>(i) / rate;
        n += 1;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
    }
    if (!reached || n < 2)
        return 0.0;
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return -60.0 / slope;
}

/// The lag (searched from `from` to `to`) at which the envelope `e` best matches itself: the
/// period of a modulation, in envelope windows.
inline std::size_t periodOf(const std::vector<double>& e, std::size_t from, std::size_t to)
{
    double mean = 0;
    for (double v : e)
        mean += v / static_cast<double>(e.size());
    std::size_t best = from;
    double bestScore = -1e300;
    for (std::size_t lag = from; lag <= to; ++lag)
    {
        double s = 0;
        for (std::size_t i = 0; i + lag < e.size(); ++i)
            s += (e[i] - mean) * (e[i + lag] - mean);
        s /= static_cast<double>(e.size() - lag);
        if (s > bestScore)
        {
            bestScore = s;
            best = lag;
        }
    }
    return best;
}

/// The first sample of `x` whose magnitude reaches `threshold`; x.size() when none does.
inline std::size_t onsetAt(const std::vector<float>& x, float threshold)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) >= threshold)
            return i;
    return x.size();
}

/// The largest magnitude of `x` within [from, to).
inline float peakLevel(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float m = 0.f;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        m = std::max(m, std::fabs(x[i]));
    return m;
}
} // namespace klvn::test
