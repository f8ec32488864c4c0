// The granular effect's rate converter and its kernel table.
#include <nxa/effects/nimbus/Resampler.h>

#include <algorithm>
#include <cmath>

namespace nxa::effects::nimbus
{
namespace
{
// Weights of a windowed sinc, sinc(x) sinc(x / 4), for 8,193 fractions from 0 to 1 inclusive. Row
// r holds the eight taps at x = r / 8,192 + j - 4, so the last row is the first moved by a whole
// sample.
struct KernelTable
{
    static constexpr int rows{8193};
    std::array<std::array<float, 8>, rows> taps{};
    std::array<std::array<float, 8>, rows> next{}; // difference to the next row

    KernelTable()
    {
        constexpr double pi = 3.141592653589793;
        auto kernel = [](double x)
        {
            // The quotient is 0 / 0 at x = 0, where its limit is 1.
            if (std::fabs(x) < 1e-7)
                return 1.0;
            return 4.0 * std::sin(pi * x) * std::sin(pi * x / 4.0) / (pi * pi * x * x);
        };
        for (int r = 0; r < rows; ++r)
            for (int j = 0; j < 8; ++j)
                taps[static_cast<std::size_t>(r)][static_cast<std::size_t>(j)] =
                    static_cast<float>(kernel(r / 8192.0 + j - 4));
        // The last row has no successor and keeps zero differences.
        for (int r = 0; r + 1 < rows; ++r)
            for (std::size_t j = 0; j < 8; ++j)
                next[static_cast<std::size_t>(r)][j] =
                    taps[static_cast<std::size_t>(r + 1)][j] - taps[static_cast<std::size_t>(r)][j];
    }
};

const KernelTable& kernelTable() noexcept
{
    static const KernelTable table;
    return table;
}
} // namespace

// Builds the shared table here, so that the first pull finds it ready.
Resampler::Resampler() noexcept
{
    (void)kernelTable();
}

void Resampler::reset(float inputRate, float outputRate) noexcept
{
    left.fill(0.f);
    right.fill(0.f);
    writeIndex = 0;
    inRate = inputRate;
    outRate = outputRate;
    inputPosition = outputPosition = 0.0;
    outputStep = static_cast<double>(inRate / outRate);
}

void Resampler::push(float l, float r) noexcept
{
    const auto i = static_cast<std::size_t>(writeIndex);
    // Each frame is written twice, a ring length apart, so that pull can read eight in a row
    // across the wrap.
    left[i] = left[i + ringFrames] = l;
    right[i] = right[i + ringFrames] = r;
    writeIndex = (writeIndex + 1) % ringFrames;
    inputPosition += 1.0;
}

int Resampler::pull(float* l, float* r, int most) noexcept
{
    const auto& table = kernelTable();
    most = std::min(most, 128);
    int count = 0;
    // A gap above 5 keeps the newest tap, floor(d) + 3, behind writeIndex.
    while (count < most && inputPosition - outputPosition > 5.0)
    {
        const double d = static_cast<double>(writeIndex) - (inputPosition - outputPosition);
        const double m = std::floor(d);
        const float f = static_cast<float>(d - m);
        int base = static_cast<int>(m) % ringFrames;
        if (base < 0)
            base += ringFrames;
        // The taps start at base - 4, so a low base moves to the second copy and the index cannot
        // go negative.
        if (base < 5)
            base += ringFrames;
        // With writeIndex 2 and a gap of 5.25, d is -3.25, m is -4 and f is 0.75. p is then 2,048,
        // which puts the kernel's peak a quarter frame before base, one whole frame behind d.
        const float p = (1.f - f) * 8192.f;
        const int row = std::clamp(static_cast<int>(p), 0, KernelTable::rows - 1);
        const float w = p - static_cast<float>(row);
        const auto& t = table.taps[static_cast<std::size_t>(row)];
        const auto& n = table.next[static_cast<std::size_t>(row)];
        float sl = 0.f, sr = 0.f;
        for (std::size_t j = 0; j < 8; ++j)
        {
            const float tap = t[j] + w * n[j];
            const auto at = static_cast<std::size_t>(base - 4) + j;
            sl += tap * left[at];
            sr += tap * right[at];
        }
        l[count] = sl;
        r[count] = sr;
        ++count;
        outputPosition += outputStep;
    }
    return count;
}
} // namespace nxa::effects::nimbus
