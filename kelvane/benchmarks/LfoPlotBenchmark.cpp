// The LFO pane's plots, each a full recomputation as after an edit: the curve shapes' 6,000
// blocks, the envelope shape's 2,999 and the step preview's 12,000 (32 steps) for a 600-pixel
// render.
#include <benchmark/benchmark.h>

#include "modulation/modulators/CurveLFO.h"

#include "sidebar-logic/LfoPaneLogic.h"

namespace
{
using namespace klvn::ui::app::edit_screen;
using Shape = ModulatorStorage::ModulatorShape;

// range(0) carries the shape as an integer and is cast back to the enum here. The storage and the
// LFO are built once before the loop, so the time is that of curvePlotPoints alone, with one LFO
// reused for every plot.
void curvePlot(benchmark::State& state)
{
    // Declared before the LFO, which is given its address, so that it is destroyed after it.
    nxa::basic_blocks::dsp::RNG rng;
    klvn::modulation::modulators::CurveLFO lfo(&rng);
    lfo.isDisplay = true;
    ModulatorStorage s;
    s.modulatorShape = static_cast<Shape>(state.range(0));
    s.curveLfoStorage.deform = 0.3f;
    for (auto _ : state)
        benchmark::DoNotOptimize(curvePlotPoints(s, lfo));
}
BENCHMARK(curvePlot)
    ->Arg(static_cast<int>(Shape::lsine))
    ->Arg(static_cast<int>(Shape::lnoise))
    ->Unit(benchmark::kMicrosecond);

void envelopePlot(benchmark::State& state)
{
    ModulatorStorage s;
    s.envLfoStorage.attack = 0.3f;
    s.envLfoStorage.decay = 0.4f;
    s.envLfoStorage.sustain = 0.5f;
    s.envLfoStorage.release = 0.4f;
    for (auto _ : state)
        benchmark::DoNotOptimize(envelopePlotPoints(s));
}
BENCHMARK(envelopePlot)->Unit(benchmark::kMicrosecond);

void stepPreview(benchmark::State& state)
{
    ModulatorStorage s;
    s.stepLfoStorage.repeat = 32;
    s.stepLfoStorage.smooth = 1.5f;
    // A staircase of five levels, -0.8, -0.4, 0, 0.4 and 0.8, repeated over the 32 steps: step 7
    // gets (7 % 5) * 0.4 - 0.8 = 0.
    for (int i = 0; i < 32; ++i)
        s.stepLfoStorage.data[i] = (i % 5) * 0.4f - 0.8f;
    for (auto _ : state)
        benchmark::DoNotOptimize(stepPreviewPoints(s, 600, 120));
}
BENCHMARK(stepPreview)->Unit(benchmark::kMicrosecond);
} // namespace
