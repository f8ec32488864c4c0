// The equaliser displays' recomputation after an edit, at the pane's width (215 px) and at twice
// it (zoom 200 %): the effect redesigned from a changed value, 800 samples of settling, and every
// curve sampled (the target is 2 ms). The sine-plus display's waveform beside them.
#include <benchmark/benchmark.h>

#include "sidebar-logic/EqDisplayLogic.h"

namespace
{
using namespace klvn::ui::app::edit_screen;

// Each pass changes one value in view, recomputes the curves and then fetches three handle
// rectangles, so the handles are part of the measured time.
void parametricRecompute(benchmark::State& state)
{
    ProcessorStorage view;
    view.floatParams = {6.f, 0.f, 1.f, -3.f, -18.f, 0.5f, 4.f, 18.f, 2.f};
    ParametricEqFx fx;
    // The effect reads its values through this pointer, so the edits made to view in the loop
    // reach it without a copy, and view has to outlive fx.
    fx.storage = &view;
    std::array<Curve, 4> curves;
    float gain = 0.f;
    for (auto _ : state)
    {
        // Gain climbs by 0.5 a pass, so each pass differs from the one before. From 12 it still
        // steps to 12.5, and the pass after that restarts at -12.
        view.floatParams[0] = gain = gain > 12.f ? -12.f : gain + 0.5f;
        parametricCurves(fx, static_cast<int>(state.range(0)), curves);
        for (int k = 0; k < 3; ++k)
            benchmark::DoNotOptimize(handleRect(view, k, static_cast<int>(state.range(0)), 83));
        benchmark::DoNotOptimize(curves[0].data());
    }
}
BENCHMARK(parametricRecompute)->Arg(215)->Arg(430)->Unit(benchmark::kMicrosecond);

void morphRecompute(benchmark::State& state)
{
    ProcessorStorage view;
    view.intParams[0] = 3;
    view.intParams[1] = 9;
    view.floatParams[0] = 0.4f;
    MorphEqFx fx;
    fx.storage = &view;
    MorphEqCurves morph(&view);
    std::array<Curve, 3> curves;
    float offset = 0.f;
    for (auto _ : state)
    {
        view.floatParams[1] = offset = offset > 1.f ? -1.f : offset + 0.05f;
        // The lambda lets compute call back into the same morph object to design end point k, so
        // that design work is timed with the curves.
        morph.compute(fx, static_cast<int>(state.range(0)), curves,
                      [&](int k) { morph.designEndPoint(k); });
        benchmark::DoNotOptimize(curves[0].data());
    }
}
BENCHMARK(morphRecompute)->Arg(215)->Arg(430)->Unit(benchmark::kMicrosecond);

void graphicRecompute(benchmark::State& state)
{
    ProcessorStorage view;
    view.floatParams = {3.f, -2.f, 0.f, 6.f, -4.f, 2.f};
    GraphicEqFx fx;
    fx.storage = &view;
    Curve curve;
    for (auto _ : state)
    {
        view.floatParams[2] += 0.01f;
        graphicCurve(fx, static_cast<int>(state.range(0)), curve);
        benchmark::DoNotOptimize(curve.data());
    }
}
BENCHMARK(graphicRecompute)->Arg(215)->Arg(430)->Unit(benchmark::kMicrosecond);

void sinePlusWave(benchmark::State& state)
{
    ProcessorStorage view;
    view.floatParams = {0.f, 12.f, 43.02f, -0.5f, -0.5f, 1.f};
    view.intParams = {1, 1, 1, 0, 0};
    // Both effects read the same view. Nothing is edited between passes, so this times the
    // waveform alone.
    SinePlusFx fx, pristine;
    fx.storage = pristine.storage = &view;
    for (auto _ : state)
        benchmark::DoNotOptimize(sinePlusWaveform(fx, pristine, view, 108));
}
BENCHMARK(sinePlusWave)->Unit(benchmark::kMicrosecond);
} // namespace
