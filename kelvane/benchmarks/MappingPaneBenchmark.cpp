// The mapping tab's costs on the message thread: the zone map painted with 1,000 zones (eight
// velocity layers of two-key zones overlapping their neighbours, a third with a key crossfade,
// 50 selected, all named), the keyboard strip painted with twelve sounding keys and its octave
// labels (as at every change of the playing voices), and one marker-drag step on the waveform of a
// one-minute and a ten-minute stereo sample (the handles and the peak columns rebuilt from the
// sample's peak pyramid, built once beforehand). JUCE runs without a display and paints into a
// software image.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessJuce.h"
#include "theme/ColorMap.h"
#include "editor-responses/EditorSends.h"
#include "mapping-pane-logic/SampleTabLogic.h"
#include "mapping-pane/ZoneLayoutDisplay.h"
#include "engine/Engine.h"
#include "messaging/MessageController.h"
#include "client/EngineServicesFactory.h"

namespace
{
using namespace klvn::ui::app::edit_screen;

// range(0) 0: repaints of an unchanged map (voices playing, a band dragged: the zone picture is
// copied); 1: each repaint follows a change of one zone's range, so the picture is drawn again.
void zoneMapPaint1000Zones(benchmark::State& state)
{
    const bool changeEachTime = state.range(0) != 0;
    klvn::benchmarks::startHeadlessJuce();
    klvn::engine::Engine engine(klvn::messaging::client::makeEngineServices());
    engine.messageController->stop();
    klvn::ui::app::EditorSends sends(*engine.messageController);
    klvn::ui::app::EngineCopies copies;
    copies.leadZoneAddress = klvn::ui::app::WireZoneAddress{0, 0, 0};
    for (int z = 1; z < 50; ++z)
        copies.selectedZones.insert({0, 0, z});
    MappingDisplayModel model(copies, sends);
    std::vector<ZoneMappingSummary> zones;
    for (int z = 0; z < 1000; ++z)
    {
        ZoneMappingSummary s;
        s.address = {0, 0, z};
        const auto key = static_cast<std::int16_t>(z % 128);
        const auto layer = static_cast<std::int16_t>((z / 128) * 16);
        s.keyboardRange = {key, static_cast<std::int16_t>(std::min(key + 1, 127)),
                           static_cast<std::int16_t>(z % 3 == 0 ? 1 : 0), 0};
        s.velocityRange = {layer, static_cast<std::int16_t>(layer + 15), 0, 0};
        s.name = "Zone " + std::to_string(z % 200);
        zones.push_back(s);
    }
    klvn::ui::theme::StdMapColormap colours;
    ZoneLayoutDisplay display(model, [&]() -> const klvn::ui::theme::ColorMap& { return colours; });
    display.setBounds(0, 0, 1280, 800);
    model.setZoneMappingSummaries(zones);
    juce::Image image(juce::Image::ARGB, 1280, 800, true);
    int step = 0;
    for (auto _ : state)
    {
        if (changeEachTime)
            model.zoneSummaries[500].keyboardRange.keyEnd = static_cast<std::int16_t>(
                model.zoneSummaries[500].keyboardRange.keyStart + 1 + (++step % 2));
        juce::Graphics g(image);
        display.paintEntireComponent(g, false);
        benchmark::DoNotOptimize(image.getPixelAt(10, 10));
    }
}
BENCHMARK(zoneMapPaint1000Zones)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void keyboardStripPaint(benchmark::State& state)
{
    klvn::benchmarks::startHeadlessJuce();
    klvn::engine::Engine engine(klvn::messaging::client::makeEngineServices());
    engine.messageController->stop();
    klvn::ui::app::EditorSends sends(*engine.messageController);
    klvn::ui::app::EngineCopies copies;
    MappingDisplayModel model(copies, sends);
    klvn::ui::theme::StdMapColormap colours;
    ZoneLayoutKeyboard strip(model, [&]() -> const klvn::ui::theme::ColorMap& { return colours; });
    strip.setBounds(0, 0, 1280, 18);
    for (int k = 48; k < 72; k += 2)
        strip.logic.addVoice(k, k % 4 == 0);
    juce::Image image(juce::Image::ARGB, 1280, 18, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        strip.paintEntireComponent(g, false);
        benchmark::DoNotOptimize(image.getPixelAt(10, 10));
    }
}
BENCHMARK(keyboardStripPaint)->Unit(benchmark::kMicrosecond);

struct NullSink : VariantEditSink
{
    void beginVariantEdit() override {}
    void sendVariantFieldUpdate(const VariantMember&) override { ++updates; }
    void endVariantEdit() override {}
    int updates{0};
};

void markerDragStep(benchmark::State& state)
{
    const auto minutes = state.range(0);
    const std::int64_t n = minutes * 60 * 48000;
    std::vector<float> left(static_cast<std::size_t>(n)), right(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
    {
        left[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(i * 0.001));
        right[static_cast<std::size_t>(i)] = -left[static_cast<std::size_t>(i)];
    }
    SampleFrames frames;
    frames.channels = 2;
    frames.frameCount = n;
    frames.floatData[0] = left.data();
    frames.floatData[1] = right.data();
    SamplePeakCache cache;
    const auto& peaks = cache.pyramidFor("sample", frames);
    WaveformView view;
    view.width = 1004;
    view.height = 300;
    VariantPoints v;
    v.active = true;
    v.startSample = n / 10;
    v.endSample = n - n / 10;
    v.startLoop = n / 4;
    v.endLoop = n / 2;
    NullSink sink;
    WaveformMarkerDrag drag;
    auto handles = WaveformHandles::build(view, v, n);
    drag.mouseDown(handles.start.x + 2, handles.start.y + 2, {}, handles, view, v, n, sink);
    double x = handles.start.x;
    for (auto _ : state)
    {
        x = x > 500 ? 100 : x + 1;
        drag.mouseDrag(x, 150, {}, view, v, &frames, sink);
        handles = WaveformHandles::build(view, v, n);
        const auto columns = buildPeakColumns(view, v, peaks, 2);
        benchmark::DoNotOptimize(columns.data());
    }
}
BENCHMARK(markerDragStep)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
} // namespace
