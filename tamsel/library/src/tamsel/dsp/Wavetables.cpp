/*
 * Builds sets of band-limited tables of one cycle and plays them with linear interpolation. A set
 * comes from a list of sine amplitudes or from a sampled cycle split into its harmonics; either
 * way each table is summed again from the harmonics it may hold, fewer as the index rises. The
 * cache builds the standard waves in its constructor and file waves on first request. The
 * oscillator picks one table per block from its frequency and carries its phase, in cycles, from
 * block to block.
 */
#include "tamsel/dsp/Wavetables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sfz
{
namespace wavetable_impl
{
constexpr double twoPi = 2.0 * std::numbers::pi;
// Bounds the Fourier sum in fromCycle, whose work grows with the cycle's length times the number
// of harmonics.
constexpr std::size_t maxCycleLength = 1 << 16;
} // namespace wavetable_impl

unsigned WavetableMulti::harmonicsOf(unsigned index) const noexcept
{
    // The last table holds 1 harmonic and each one before it twice as many. Limiting the index
    // keeps the shift count from wrapping below zero.
    const unsigned topHarmonics = 1u << (numTables - 1 - std::min(index, numTables - 1));
    // A table of N values can hold harmonics below N / 2.
    return std::min(topHarmonics, size_ / 2 - 1);
}

// Entry h of the amplitudes belongs to harmonic h; entry 0 is not read. Harmonics beyond the end
// of the list count as silent.
WavetableMulti WavetableMulti::fromHarmonics(std::span<const float> sineAmplitudes,
                                             unsigned tableSize)
{
    WavetableMulti wave;
    wave.size_ = std::max(tableSize, 8u);
    // Each table takes one value more than its size, for the guard value; table() relies on the
    // same stride.
    const std::size_t stride = wave.size_ + 1;
    wave.data_.assign(stride * numTables, 0.0f);
    std::vector<double> values(wave.size_);
    for (unsigned t = 0; t < numTables; ++t)
    {
        std::fill(values.begin(), values.end(), 0.0);
        const unsigned harmonics = wave.harmonicsOf(t);
        for (unsigned h = 1; h <= harmonics && h < sineAmplitudes.size(); ++h)
        {
            const double amplitude = sineAmplitudes[h];
            // Worth a test, because each harmonic costs a sine per table value and a square or
            // triangle has no even harmonics.
            if (amplitude == 0.0)
                continue;
            for (unsigned i = 0; i < wave.size_; ++i)
                values[i] += amplitude * std::sin(wavetable_impl::twoPi * h * i / wave.size_);
        }
        float* table = wave.data_.data() + stride * t;
        for (unsigned i = 0; i < wave.size_; ++i)
            table[i] = static_cast<float>(values[i]);
        // The guard repeats the first value, so interpolating after the last value runs into the
        // start of the cycle without a wrap test.
        table[wave.size_] = table[0];
    }
    return wave;
}

std::optional<WavetableMulti> WavetableMulti::fromCycle(std::span<const float> cycle,
                                                        unsigned tableSize)
{
    if (cycle.size() < 2 || cycle.size() > wavetable_impl::maxCycleLength)
        return std::nullopt;
    for (float v : cycle)
        if (!std::isfinite(v))
            return std::nullopt;
    // Harmonics of the cycle by a direct Fourier sum (load time only), kept with their phases.
    WavetableMulti wave;
    wave.size_ = std::max(tableSize, 8u);
    const std::size_t length = cycle.size();
    // Harmonics stay below half the cycle's length as well as half the table's: 5 samples give at
    // most 2 harmonics, and 2 samples give none, which makes a silent wave.
    const unsigned maxHarmonic =
        std::min<unsigned>(wave.size_ / 2 - 1, static_cast<unsigned>((length - 1) / 2));
    std::vector<double> cosines(maxHarmonic + 1), sines(maxHarmonic + 1);
    // Starting at harmonic 1 leaves out the mean, so a constant offset in the cycle does not reach
    // the tables.
    for (unsigned h = 1; h <= maxHarmonic; ++h)
    {
        double c = 0.0, s = 0.0;
        for (std::size_t i = 0; i < length; ++i)
        {
            const double angle = wavetable_impl::twoPi * h * static_cast<double>(i) / length;
            c += cycle[i] * std::cos(angle);
            s += cycle[i] * std::sin(angle);
        }
        // The factor 2 / length turns the sums into amplitudes: for one sine cycle of amplitude 1
        // the sine sum is length / 2, which gives 1.
        cosines[h] = 2.0 * c / length;
        sines[h] = 2.0 * s / length;
    }
    const std::size_t stride = wave.size_ + 1;
    wave.data_.assign(stride * numTables, 0.0f);
    std::vector<double> values(wave.size_);
    for (unsigned t = 0; t < numTables; ++t)
    {
        std::fill(values.begin(), values.end(), 0.0);
        // The second limit keeps h inside the two coefficient vectors.
        const unsigned harmonics = std::min(wave.harmonicsOf(t), maxHarmonic);
        for (unsigned h = 1; h <= harmonics; ++h)
            for (unsigned i = 0; i < wave.size_; ++i)
            {
                // The angle follows the table's size, not the cycle's length, so this sum also
                // resamples the cycle.
                const double angle = wavetable_impl::twoPi * h * i / wave.size_;
                values[i] += cosines[h] * std::cos(angle) + sines[h] * std::sin(angle);
            }
        float* table = wave.data_.data() + stride * t;
        for (unsigned i = 0; i < wave.size_; ++i)
            table[i] = static_cast<float>(values[i]);
        table[wave.size_] = table[0];
    }
    return wave;
}

// Gives an empty span before a wave is built; otherwise the span includes the guard value, one
// more than tableSize().
std::span<const float> WavetableMulti::table(unsigned index) const noexcept
{
    if (data_.empty())
        return {};
    index = std::min(index, numTables - 1);
    return {data_.data() + static_cast<std::size_t>(index) * (size_ + 1), size_ + 1};
}

std::span<const float> WavetableMulti::getTable(double frequencyRatio) const noexcept
{
    // Table t serves fundamentals up to 0.5 / 2^(numTables - 1 - t) of the sample rate.
    frequencyRatio = std::abs(frequencyRatio);
    unsigned index = 0;
    // Stops at the first, and so richest, table whose top harmonic stays within half the sample
    // rate. In a set that reaches 64 harmonics, a ratio of 0.01 exceeds 0.5 / 64 = 0.0078 but not
    // 0.5 / 32 = 0.0156, so it gets 32 harmonics. Ratios above 0.25 end at the last table.
    while (index + 1 < numTables &&
           frequencyRatio > 0.5 / static_cast<double>(1u << (numTables - 1 - index)))
        ++index;
    return table(index);
}

WavetableCache::WavetableCache()
{
    constexpr unsigned harmonics = WavetableMulti::defaultTableSize / 2;
    std::vector<float> sine(2, 0.0f), triangle(harmonics, 0.0f), saw(harmonics, 0.0f),
        square(harmonics, 0.0f);
    sine[1] = 1.0f;
    for (unsigned h = 1; h < harmonics; ++h)
    {
        const float n = static_cast<float>(h);
        // The alternating signs make a saw that starts at 0, rises to 1 at half a cycle, jumps to
        // -1 and rises again.
        saw[h] = (h % 2 == 1 ? 2.0f : -2.0f) / (std::numbers::pi_v<float> * n);
        if (h % 2 == 1)
        {
            square[h] = 4.0f / (std::numbers::pi_v<float> * n);
            // Odd harmonics alternate in sign (1 plus, 3 minus, 5 plus), which puts the positive
            // peak at a quarter of the cycle.
            triangle[h] = ((h / 2) % 2 == 0 ? 8.0f : -8.0f) /
                          (std::numbers::pi_v<float> * std::numbers::pi_v<float> * n * n);
        }
    }
    // getStandardWave uses the enum's number as the index, so this order and the enum have to
    // change together.
    standard_[0] = WavetableMulti::fromHarmonics(sine);
    standard_[1] = WavetableMulti::fromHarmonics(triangle);
    standard_[2] = WavetableMulti::fromHarmonics(saw);
    standard_[3] = WavetableMulti::fromHarmonics(square);
}

const WavetableMulti& WavetableCache::getStandardWave(StandardWave wave) const noexcept
{
    return standard_[std::min(static_cast<unsigned>(wave), 3u)];
}

// The pointer does not share ownership: after clear() it is valid only while someone else holds
// the wave's shared pointer.
const WavetableMulti* WavetableCache::findFileWave(std::string_view fileName) const noexcept
{
    // A scan: the cache holds the few waves of one instrument, and building a key would allocate.
    for (const auto& [name, wave] : fileWaves_)
    {
        if (name == fileName)
            return wave.get();
    }
    return nullptr;
}

std::shared_ptr<const WavetableMulti>
WavetableCache::getOrCreateFileWave(std::string_view fileName, const FileWaveLoader& load)
{
    const std::string key(fileName);
    // The loader runs only when the name is not cached yet. A failed load or an unusable cycle is
    // not stored, so the next request tries again.
    if (auto found = fileWaves_.find(key); found != fileWaves_.end())
        return found->second;
    if (!load)
        return nullptr;
    const auto samples = load();
    if (!samples)
        return nullptr;
    auto wave = WavetableMulti::fromCycle(*samples);
    if (!wave)
        return nullptr;
    auto shared = std::make_shared<const WavetableMulti>(std::move(*wave));
    fileWaves_.emplace(key, shared);
    return shared;
}

void WavetableCache::clear()
{
    // Drops the cache's share alone; waves that callers still hold by shared pointer live on, and
    // the standard waves stay.
    fileWaves_.clear();
}

void WavetableOscillator::setSampleRate(float sampleRate) noexcept
{
    if (sampleRate > 0.0f && std::isfinite(sampleRate))
        sampleRate_ = sampleRate;
}

void WavetableOscillator::setPhase(float phase) noexcept
{
    // Keeps the fractional part: 1.25 becomes 0.25 and -0.25 becomes 0.75.
    phase_ = std::isfinite(phase) ? phase - std::floor(phase) : 0.0;
}

void WavetableOscillator::process(float frequency, std::span<float> output) noexcept
{
    if (wave_ == nullptr || wave_->tableSize() == 0 || !std::isfinite(frequency))
    {
        // The output is silenced and the phase stays where it was.
        std::fill(output.begin(), output.end(), 0.0f);
        return;
    }
    const double increment = static_cast<double>(frequency) / sampleRate_;
    const std::span<const float> table = wave_->getTable(increment);
    const double size = wave_->tableSize();
    for (float& value : output)
    {
        const double position = phase_ * size;
        // Rounding can put a phase just below 1 on the last value; the guard value follows it.
        const auto index = std::min(static_cast<std::size_t>(position), table.size() - 2);
        // Measured from the limited index: a position equal to the table size gives a fraction of
        // 1 and reads the guard value.
        const float fraction = static_cast<float>(position - static_cast<double>(index));
        value = table[index] + (table[index + 1] - table[index]) * fraction;
        phase_ += increment;
        // floor, unlike subtracting 1, also wraps negative frequencies and steps of more than a
        // cycle.
        phase_ -= std::floor(phase_);
    }
}

void WavetableOscillator::processPhaseModulated(float frequency, std::span<const float> modulator,
                                                float index, std::span<float> output) noexcept
{
    // A modulator shorter than the output gives silence, since the loop reads one modulator value
    // per frame.
    if (wave_ == nullptr || wave_->tableSize() == 0 || !std::isfinite(frequency) ||
        !std::isfinite(index) || modulator.size() < output.size())
    {
        std::fill(output.begin(), output.end(), 0.0f);
        return;
    }
    const double increment = static_cast<double>(frequency) / sampleRate_;
    const std::span<const float> table = wave_->getTable(increment);
    const double size = wave_->tableSize();
    // The index is in radians per unit of modulator: an index of pi with a modulator value of 1
    // shifts the phase by half a cycle.
    const double cyclesPerUnit = static_cast<double>(index) / (2.0 * std::numbers::pi);
    for (std::size_t i = 0; i < output.size(); ++i)
    {
        // The shift goes into a local, so phase_ advances at the carrier's own frequency and
        // modulation does not add up. The modulator is read before the output is written, so both
        // may be the same buffer.
        double phase = phase_ + cyclesPerUnit * static_cast<double>(modulator[i]);
        phase -= std::floor(phase);
        const double position = phase * size;
        const auto at = std::min(static_cast<std::size_t>(position), table.size() - 2);
        const float fraction = static_cast<float>(position - static_cast<double>(at));
        output[i] = table[at] + (table[at + 1] - table[at]) * fraction;
        phase_ += increment;
        phase_ -= std::floor(phase_);
    }
}
} // namespace sfz
