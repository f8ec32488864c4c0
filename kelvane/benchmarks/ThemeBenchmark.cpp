// The editor's theme costs on the message thread: one style lookup that walks the class tree,
// answered from the sheet's memo and with the memo just cleared by a write, and a theme switch
// (colour map read, sheet rewritten, sheet installed on a tree of 1,000 styled widgets).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <memory>
#include <vector>

#include "HeadlessJuce.h"
#include "layout-assets/LayoutAssets.h"
#include "theme/ThemeApplier.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace
{
namespace style = nxa::jucegui::style;
using klvn::ui::theme::ThemeApplier;

const klvn::ui::theme::ResourceLookup assets = [](const std::string& n)
{ return klvn::ui::app::loadLayoutAsset(n); };

std::shared_ptr<style::StyleSheetBuiltInImpl> themedSheet()
{
    style::StyleSheet::initializeStyleSheets([] {});
    ThemeApplier applier(assets);
    auto sheet = std::make_shared<style::StyleSheetBuiltInImpl>();
    applier.applyColorMapToStyleSheet(*sheet);
    return sheet;
}

// "labelcolor" of a group modulation knob is found five classes up its bases.
void BM_StyleLookupMemoised(benchmark::State& state)
{
    const auto sheet = themedSheet();
    for (auto _ : state)
        benchmark::DoNotOptimize(sheet->getColour("multi.group.modulation.knob", "labelcolor"));
}
BENCHMARK(BM_StyleLookupMemoised)->Unit(benchmark::kNanosecond);

void BM_StyleLookupAfterAWrite(benchmark::State& state)
{
    const auto sheet = themedSheet();
    for (auto _ : state)
    {
        sheet->setColour("unrelated", "value", style::Colour{});
        benchmark::DoNotOptimize(sheet->getColour("multi.group.modulation.knob", "labelcolor"));
    }
}
BENCHMARK(BM_StyleLookupAfterAWrite)->Unit(benchmark::kNanosecond);

void BM_ThemeSwitch(benchmark::State& state)
{
    klvn::benchmarks::startHeadlessJuce();
    style::StyleSheet::initializeStyleSheets([] {});
    ThemeApplier applier(assets);
    auto sheet = std::make_shared<style::StyleSheetBuiltInImpl>();
    juce::Component root;
    std::vector<std::unique_ptr<nxa::jucegui::components::Knob>> knobs;
    for (int i = 0; i < state.range(0); ++i)
        root.addAndMakeVisible(
            *knobs.emplace_back(std::make_unique<nxa::jucegui::components::Knob>()));
    bool flip = false;
    for (auto _ : state)
    {
        const auto& t = klvn::ui::theme::builtInThemes[(flip = !flip) ? 1 : 4];
        applier.recolorStylesheetWith(klvn::ui::theme::createColorMap(t.id, assets), *sheet);
        style::installStyle(root, sheet);
    }
}
BENCHMARK(BM_ThemeSwitch)->Arg(1000)->Unit(benchmark::kMillisecond);
} // namespace
