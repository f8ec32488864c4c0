// The editor's costs on the user-interface thread: building its whole view tree (and tearing it
// down), one full painting of the 775 x 515 picture at zoom 1 and 2, and a 30 Hz frame with two
// meters and the keyboard changing.
#include "editor/EditorImpl.h"
#include "vstgui/vstgui.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace
{
using namespace tamsel;
using namespace VSTGUI;

struct NullController : EditorController
{
    void sendValue(EditorValueId, const EditorValue&) override {}
    void beginEdit(EditorValueId) override {}
    void endEdit(EditorValueId) override {}
    void sendMidi(const std::uint8_t*, std::uint32_t) override {}
    void sendMessage(const char*, const char*, const sfz::MessageArgument*) override {}
};

// The source tree's resources and fonts, for the whole program (main keeps the toolkit
// running: it must stop before the program's static objects go).
void environment()
{
    static const bool ready = []
    {
        const auto resources =
            std::filesystem::path(TAMSEL_SOURCE_ROOT) / "tamsel/resources/Resources";
        auto& factory = getPlatformFactory();
        factory.setResourceBasePath(resources.string());
        factory.registerFontsFromFolder((resources / "Fonts").string());
        factory.registerFontsFromFolder("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF");
        factory.setFallbackFontFamily("Tamsel Misc Icons");
        return true;
    }();
    (void)ready;
}

void BM_EditorBuildAndTearDown(benchmark::State& state)
{
    environment();
    NullController controller;
    for (auto _ : state)
    {
        Editor editor(controller);
        benchmark::DoNotOptimize(&editor);
    }
}
BENCHMARK(BM_EditorBuildAndTearDown)->Unit(benchmark::kMillisecond);

struct OpenEditor
{
    NullController controller;
    CFrame* frame{new CFrame(CRect(0, 0, Editor::kWidth, Editor::kHeight))};
    Editor editor{controller};
    OpenEditor() { editor.open(*frame); }
    ~OpenEditor()
    {
        editor.close();
        frame->close();
    }
};

void BM_EditorFullRepaint(benchmark::State& state)
{
    environment();
    OpenEditor open;
    const double zoom = double(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(open.frame->renderToBitmap(zoom));
}
BENCHMARK(BM_EditorFullRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// What the editor does with one poll's updates, and the painting of what they changed.
void BM_EditorMeterFrame(benchmark::State& state)
{
    environment();
    OpenEditor open;
    Editor::Impl& impl = open.editor.impl();
    int tick = 0;
    for (auto _ : state)
    {
        ++tick;
        impl.receiveValue(EditorValueIds::OutputLevel + 0, 0.1f + 0.4f * float(tick % 2));
        impl.receiveValue(EditorValueIds::OutputLevel + 1, 0.5f - 0.4f * float(tick % 2));
        impl.receiveValue(EditorValueIds::KeyValue + 60, float(tick % 2));
        impl.receiveValue(EditorValueIds::ActiveVoiceCount, float(tick % 8));
        benchmark::DoNotOptimize(open.frame->renderToBitmap(1.0));
    }
}
BENCHMARK(BM_EditorMeterFrame)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // Nothing here needs a window. Neither an inherited DISPLAY nor the windowing library's
    // fallback for an unset one (":0") may reach a user's screen: name a server that cannot exist.
    ::setenv("DISPLAY", ":no-display", 1);
    VSTGUI::ScopedToolkit toolkit;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
