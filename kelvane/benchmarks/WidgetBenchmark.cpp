// The widget library's costs on the message thread: a sheet of 40 knobs painted at zoom 1 and
// 2, a list of 5,000 rows refreshed and one scroll frame of it, and the parse of a layout
// document with two levels of includes. JUCE runs without a display; everything paints into
// software images, as Linux editors do.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessJuce.h"
#include "nxa/jucegui/components/CompactPlot.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/ListView.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/layouts/JsonLayout.h"

namespace
{
namespace style = nxa::jucegui::style;
namespace components = nxa::jucegui::components;

/// Every property in one of a few colours; fonts plain.
struct SolidSheet : style::StyleSheet
{
    // The class name is ignored, so a property has the same colour in every style class. Every
    // lookup returns a colour, whatever name is asked for.
    std::optional<style::Colour> findColour(const std::string&, const std::string& p) const override
    {
        const auto h = std::hash<std::string>{}(p);
        // The first component stays at 255 and the other three are the hash's lowest three bytes:
        // a hash ending in A1B2C3 gives C3, B2, A1.
        return style::Colour{255, static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8),
                             static_cast<std::uint8_t>(h >> 16)};
    }
    std::optional<style::Font> findFont(const std::string&, const std::string&) const override
    {
        return style::Font{"", 12.f, false, false};
    }
};

// A data source backed by a plain field. Both setters only store the number and notify nobody, so
// a change shows at the next paint that reads it.
struct Value : nxa::jucegui::data::Continuous
{
    float v{0.3f};
    std::string getLabel() const override { return "Value"; }
    float getValue() const override { return v; }
    void setValueFromGUI(const float& f) override { v = f; }
    void setValueFromModel(const float& f) override { v = f; }
};

// Setup is untimed; the loop measures only painting the sheet, 10 columns by 4 rows of 44-pixel
// cells, 440 x 176 before zoom.
void BM_PaintKnobSheet(benchmark::State& state)
{
    klvn::benchmarks::startHeadlessJuce();
    const int zoom = static_cast<int>(state.range(0));
    juce::Component sheet;
    sheet.setBounds(0, 0, 10 * 44, 4 * 44);
    // Knobs receive raw pointers to these values. Locals are destroyed in reverse order, so
    // declaring the values first keeps them alive until the knobs have gone.
    std::vector<std::unique_ptr<Value>> values;
    std::vector<std::unique_ptr<components::Knob>> knobs;
    for (int i = 0; i < 40; ++i)
    {
        values.push_back(std::make_unique<Value>());
        // Values run from 0 to 39/40 = 0.975, so no two knobs are painted at the same position.
        values.back()->v = static_cast<float>(i) / 40.f;
        knobs.push_back(std::make_unique<components::Knob>());
        // Knob 23 lands in column 3, row 2, at x 132, y 88. The 40-pixel knob leaves a 4-pixel gap
        // in its cell.
        knobs.back()->setBounds((i % 10) * 44, (i / 10) * 44, 40, 40);
        knobs.back()->attachDataSource(values.back().get());
        sheet.addAndMakeVisible(*knobs.back());
    }
    style::installStyle(sheet, std::make_shared<SolidSheet>());
    // The image is sized in scaled pixels, 880 x 352 at zoom 2, so the scaled sheet fills it
    // exactly and nothing is clipped away.
    juce::Image img(juce::Image::ARGB, sheet.getWidth() * zoom, sheet.getHeight() * zoom, true,
                    juce::SoftwareImageType());
    for (auto _ : state)
    {
        // A new context for each frame starts from the identity transform. Reusing one would
        // multiply the zoom again on every iteration.
        juce::Graphics g(img);
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(zoom)));
        sheet.paintEntireComponent(g, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PaintKnobSheet)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

/// An LFO shape of 256 points; `fresh` makes every paint see new data.
struct Shape : nxa::jucegui::data::CompactPlotSource
{
    bool fresh{false};
    bool samplesUnchanged() override { return !fresh; }
    // Points are appended without clearing `into`, so the caller has to pass an empty vector to
    // end up with 256.
    void fillSamples(std::vector<Point>& into) override
    {
        // Dividing by 255 makes x reach both 0 and 1. One full sine period keeps y between about
        // 0.05 and 0.95.
        for (int i = 0; i < 256; ++i)
            into.push_back({i / 255.f, 0.5f - 0.45f * std::sin(i / 255.f * 6.2831853f)});
    }
};

// A 120 x 48 compact plot repainted with its cached paths (arg 0) and with new data each time
// (arg 1): what a pane's 30 Hz frame costs while nothing changes, and while a shape is edited.
void BM_CompactPlotPaint(benchmark::State& state)
{
    klvn::benchmarks::startHeadlessJuce();
    // Declared before the plot, which keeps a pointer to it, so that it is destroyed after the
    // plot.
    Shape shape;
    shape.fresh = state.range(0) != 0;
    components::CompactPlot plot;
    plot.setBounds(0, 0, 120, 48);
    plot.setSource(&shape);
    style::installStyle(plot, std::make_shared<SolidSheet>());
    juce::Image img(juce::Image::ARGB, 120, 48, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g(img);
        plot.paintEntireComponent(g, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CompactPlotPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The callbacks are set before the list gets its bounds and style, so any layout those steps
// trigger can already use them.
struct ListOfRows
{
    explicit ListOfRows(std::uint32_t rows)
    {
        // Captured by value because the constructor's parameter is gone by the time the list asks
        // again.
        list.getRowCount = [rows] { return rows; };
        list.getRowHeight = [] { return 18u; };
        list.makeRowComponent = [] { return std::make_unique<components::TextPushButton>(); };
        // The unchecked casts here and in the selection callback hold only while makeRowComponent
        // builds TextPushButtons; change all three together.
        list.assignComponentToRow = [](const auto& c, std::uint32_t i)
        { static_cast<components::TextPushButton&>(*c).setLabel("Row " + std::to_string(i)); };
        list.setRowComponentSelectedState = [](const auto& c, bool s)
        { static_cast<components::TextPushButton&>(*c).isPressed = s; };
        list.setBounds(0, 0, 300, 600);
        style::installStyle(list, std::make_shared<SolidSheet>());
    }
    components::ListView list;
};

void BM_ListViewRefresh(benchmark::State& state)
{
    klvn::benchmarks::startHeadlessJuce();
    ListOfRows rows(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state)
        rows.list.refresh(true);
}
BENCHMARK(BM_ListViewRefresh)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ListViewScrollFrame(benchmark::State& state)
{
    klvn::benchmarks::startHeadlessJuce();
    ListOfRows rows(static_cast<std::uint32_t>(state.range(0)));
    juce::Image img(juce::Image::ARGB, 300, 600, true, juce::SoftwareImageType());
    int y = 0;
    for (auto _ : state)
    {
        // A step of 37 is two 18-pixel rows plus one pixel, so the cut-off at the top edge shifts
        // from frame to frame. The modulus, 89,400, is the content height less the 600-pixel view:
        // after 89,392 comes 29. It repeats the registered row count of 5000, so both must change
        // together.
        y = (y + 37) % (18 * 5000 - 600);
        rows.list.viewport->setViewPosition(0, y);
        juce::Graphics g(img);
        rows.list.paintEntireComponent(g, true);
    }
}
BENCHMARK(BM_ListViewScrollFrame)->Arg(5000)->Unit(benchmark::kMillisecond);

// Serves layout texts from memory and, instead of building widgets, counts the controls handed to
// it.
struct Documents : nxa::jucegui::layouts::JsonLayoutHost
{
    std::map<std::string, std::string> texts;
    int controls{0};
    std::string resolveJsonPath(const std::string& n) const override
    {
        const auto it = texts.find(n);
        // An unknown name yields an empty text. Using find keeps the lookup const and adds no
        // entry, as operator[] would.
        return it == texts.end() ? std::string() : it->second;
    }
    void createBindAndPosition(const nxa::jucegui::layouts::json_document::Control&,
                               const nxa::jucegui::layouts::json_document::Class&) override
    {
        ++controls;
    }
};

/// A document larger than any the panes use: 60 controls over classes from two included levels.
Documents largestLayout()
{
    Documents d;
    d.texts["shared"] = R"({"classes": {
        "knob": {"control-type": "knob", "w": 40, "h": 42, "label-position": "bottom-center"},
        "toggle": {"control-type": "toggle", "w": 14, "h": 14, "toggle-mode": "glyph",
                   "glyph": "small-power-light"},
        "switch": {"control-type": "multiswitch", "w": 40, "h": 60, "orientation": "vertical"}}})";
    d.texts["family"] = R"({"include": "shared", "classes": {
        "small-knob": {"control-type": "knob", "w": 30, "h": 32, "force-quantized": "true"}}})";
    std::string controls;
    for (int i = 0; i < 60; ++i)
    {
        static const char* classes[] = {"knob", "small-knob", "toggle", "switch"};
        // The comma precedes every entry but the first, keeping the JSON valid. The std::string is
        // needed because two character pointers cannot be added. Control 30 is a toggle at x 10, y
        // 110 with binding index 3.
        controls += (i ? ",\n" : "") + std::string("\"c") + std::to_string(i) +
                    R"(": {"class": ")" + classes[i % 4] + R"(", "position": {"x": )" +
                    std::to_string(i * 7 % 200) + R"(, "y": )" + std::to_string(i * 13 % 140) +
                    R"(}, "binding": {"type": "float", "index": )" + std::to_string(i % 9) +
                    R"(}, "label": "Control )" + std::to_string(i) +
                    R"(", "visible-if": {"index": 1, "type": "int", "values": [0, 2, 3]}})";
    }
    d.texts["top"] = R"({"include": "family", "controls": {)" + controls + "}}";
    return d;
}

void BM_LayoutParse(benchmark::State& state)
{
    auto docs = largestLayout();
    for (auto _ : state)
    {
        // A new document each time keeps one parse from seeing the classes of the last. The texts
        // are built once, outside the timing.
        nxa::jucegui::layouts::json_document::Document doc(docs);
        auto r = doc.parse("top");
        benchmark::DoNotOptimize(r);
    }
    // The count accumulates over all iterations, so this is the average per parse: 60 when every
    // control is handed over once.
    state.counters["controls"] = static_cast<double>(docs.controls) / state.iterations();
}
BENCHMARK(BM_LayoutParse)->Unit(benchmark::kMicrosecond);
} // namespace
