#include "nxa/basic_blocks/tables/SinorraWaveProvider.h"

#include <cmath>
#include <mutex>
#include <numbers>

namespace nxa::basic_blocks::tables
{
alignas(16) float SinorraWaveProvider::curveTable[entries][4];
alignas(16) float SinorraWaveProvider::hermiteWeights[quadrantSize][4];

namespace
{
// Build scratch: the grid (one point past each quadrant's end), values and steps.
double gridPhase[4][SinorraWaveProvider::quadrantSize + 1];
float gridValue[4][SinorraWaveProvider::quadrantSize + 1];
float gridStep[4][SinorraWaveProvider::quadrantSize + 1];

void buildSinorraTables()
{
    constexpr int n = SinorraWaveProvider::quadrantSize;
    constexpr double twoPi = 2.0 * std::numbers::pi;
    for (int q = 0; q < 4; ++q)
        for (int j = 0; j <= n; ++j)
        {
            const double x = (q + j / 4095.0) * 0.25;
            gridPhase[q][j] = x;
            gridValue[q][j] = static_cast<float>(std::sin(twoPi * x));
            gridStep[q][j] = static_cast<float>(twoPi * std::cos(twoPi * x) * (0.25 / 4095.0));
        }
    for (int i = 0; i < n; ++i)
    {
        const float t = static_cast<float>(i) / 4096.f;
        const float t2 = t * t, t3 = t2 * t;
        auto* w = SinorraWaveProvider::hermiteWeights[i];
        w[0] = 2.f * t3 - 3.f * t2 + 1.f;
        w[1] = t3 - 2.f * t2 + t;
        w[2] = -2.f * t3 + 3.f * t2;
        w[3] = t3 - t2;
    }
    for (int q = 0; q < 4; ++q)
        for (int j = 0; j < n; ++j)
        {
            auto* e = SinorraWaveProvider::curveTable[q * n + j];
            e[0] = gridValue[q][j];
            e[1] = gridStep[q][j];
            e[2] = gridValue[q][j + 1];
            e[3] = gridStep[q][j + 1];
        }
}
} // namespace

void SinorraWaveProvider::initializeStatics()
{
    static std::once_flag once;
    std::call_once(once, buildSinorraTables);
}
} // namespace nxa::basic_blocks::tables
