// Cost of one sample of four lanes through each filter family, the per-block coefficient
// update included (one update per 16 samples, as the plain effects run them).
#include <benchmark/benchmark.h>

#include <vector>

#include "nxa/filters/FilterModels.h"

using namespace nxa::filters;

namespace
{
// One pass is one block: new coefficients, their copy into the unit's state, 16 kernel calls and
// the copy back to the makers.
void filterFamily(benchmark::State& state, FilterModel model, ModelConfiguration configuration)
{
    FourLaneFilter unit;
    // The unit keeps only raw pointers into these vectors. They must live as long as the kernel
    // runs, and each pointer is taken after assign, because a later resize could move the buffer.
    std::vector<float> lines[4];
    unit.model = static_cast<std::int32_t>(model);
    unit.configuration = configuration;
    unit.sampleRate = 48000.0;
    unit.sampleRateReciprocal = 1.0 / 48000.0;
    for (int lane = 0; lane < 4; ++lane)
    {
        unit.laneActive[lane] = 1;
        unit.makers[lane].sampleRate = 48000.0f;
        unit.makers[lane].sampleRateReciprocal = 1.0f / 48000.0f;
        lines[lane].assign(131072 + 12, 0.0f);
        unit.laneDelayLines[lane] = lines[lane].data();
    }
    // Model, configuration, rates and delay lines are all set before this call. A refused
    // configuration is reported as an error and yields no timing.
    if (!unit.prepare())
    {
        state.SkipWithError("configuration does not prepare");
        return;
    }
    float cutoff = 10.0f;
    float input = 0.1f;
    for (auto _ : state)
    {
        // The sweep takes about 3000 blocks from 10 to just above 40, then starts again.
        cutoff = cutoff > 40.0f ? 10.0f : cutoff + 0.01f; // a moving knob: coefficients every block
        // All four lanes get the same cutoff and settings, but each maker computes its own
        // coefficients, so the update is paid four times per block.
        for (auto& maker : unit.makers)
            maker.computeCoefficients(cutoff, 0.5f, static_cast<std::uint32_t>(unit.type),
                                      static_cast<std::uint32_t>(unit.subType), 0.5f);
        LaneCoefficients::copyToUnitState(unit);
        FourLane sum = _mm_setzero_ps();
        for (int i = 0; i < 16; ++i)
        {
            // The sign flips on each sample, which at 48 kHz is a 24 kHz square of height 0.1.
            // Sixteen flips restore the sign, so the alternation runs on unbroken from block to
            // block.
            input = -input;
            sum = _mm_add_ps(sum, unit.kernel(unit.state, _mm_set1_ps(input)));
        }
        // This closes the cycle: the next computeCoefficients call starts from the makers as this
        // copy leaves them.
        unit.copyCoefficientsBackToMakers();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 16);
}

using namespace passband;
using namespace slope;
using namespace drive;
using namespace sub_model;
} // namespace

// The braces fill the configuration in the order passband, slope, drive, sub-model. The three
// classic entries differ in drive alone, so their times compare directly.
BENCHMARK_CAPTURE(filterFamily, ClassicSvfLowpass24, FilterModel::DorvelClassicFilter,
                  {Lowpass, Slope24, Standard, 0});
BENCHMARK_CAPTURE(filterFamily, ClassicDrivenLowpass24, FilterModel::DorvelClassicFilter,
                  {Lowpass, Slope24, Driven, 0});
BENCHMARK_CAPTURE(filterFamily, ClassicCleanLowpass24, FilterModel::DorvelClassicFilter,
                  {Lowpass, Slope24, Clean, 0});
BENCHMARK_CAPTURE(filterFamily, DorvelLadder24, FilterModel::DorvelLadderFilter,
                  {Lowpass, Slope24, 0, 0});
BENCHMARK_CAPTURE(filterFamily, FastSvfLowpass, FilterModel::CytomicSVF, {Lowpass, 0, 0, 0});
BENCHMARK_CAPTURE(filterFamily, CascadeSvfDriven, FilterModel::CytomicSVFCascade,
                  {Lowpass, Slope24, Driven, 0});
BENCHMARK_CAPTURE(filterFamily, K35Lowpass, FilterModel::K35Filter, {Lowpass, 0, Moderate, 0});
BENCHMARK_CAPTURE(filterFamily, DiodeLadder24, FilterModel::DiodeLadderFilter,
                  {Lowpass, Slope24, 0, 0});
BENCHMARK_CAPTURE(filterFamily, OBX4Pole24, FilterModel::OBX4PFilter, {Lowpass, Slope24, 0, 0});
BENCHMARK_CAPTURE(filterFamily, OBX2PoleLowpass, FilterModel::OBX2PFilter,
                  {Lowpass, 0, Standard, 0});
// This entry and the next differ only in the last field, the sub-model.
BENCHMARK_CAPTURE(filterFamily, VintageRungeKutta, FilterModel::VintageLadder,
                  {Lowpass, 0, 0, RungeKutta});
BENCHMARK_CAPTURE(filterFamily, VintageHuovilainen, FilterModel::VintageLadder,
                  {Lowpass, 0, 0, Huovilainen});
BENCHMARK_CAPTURE(filterFamily, CutoffWarp4Stages, FilterModel::CutoffWarpFilter,
                  {Lowpass, 0, Tanh, Stage4});
BENCHMARK_CAPTURE(filterFamily, ResonanceWarp4Stages, FilterModel::ResWarpFilter,
                  {Lowpass, 0, Tanh, Stage4});
BENCHMARK_CAPTURE(filterFamily, Tripole, FilterModel::TripoleFilter, {LowLowLow, 0, 0, Third});
BENCHMARK_CAPTURE(filterFamily, Comb, FilterModel::CombFilter, {0, PositiveMix50, 0, 0});
BENCHMARK_CAPTURE(filterFamily, SampleAndHold, FilterModel::SNHFilter, {0, 0, 0, 0});
