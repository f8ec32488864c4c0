/*
 * Takes a plug-in's processor and controller through the host's side of their life. The
 * constructor sets up audio and joins the two, open and close bring the editor view up and down,
 * and the destructor undoes it all in reverse order. Pictures come from settled, which runs the
 * frame's loop between captures; Picture then answers questions about single pixels and areas.
 */
#include "HostedPlugin.h"

#include <cstdlib>

namespace tamsel::test
{
using namespace vst3;

VSTGUI::CColor Picture::at(int x, int y) const
{
    const auto* p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
    return VSTGUI::CColor(p[0], p[1], p[2]);
}

int Picture::distance(const VSTGUI::CColor& a, const VSTGUI::CColor& b)
{
    // The channels widen to int before the subtraction, so a difference cannot wrap. The sum runs
    // from 0 (same colour) to 765 (black against white); alpha plays no part.
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

int Picture::count(const VSTGUI::CRect& r, const VSTGUI::CColor& c, int tolerance) const
{
    int n = 0;
    for (int y = int(r.top); y < int(r.bottom) && y < height; ++y)
        for (int x = int(r.left); x < int(r.right) && x < width; ++x)
            n += distance(at(x, y), c) <= tolerance;
    return n;
}

HostedPlugin::HostedPlugin(Ptr<IComponent> processorComponent, Ptr<IEditController> controllerOfIt)
    : component(std::move(processorComponent)), editController(std::move(controllerOfIt))
{
    processor = queryPtr<IAudioProcessor>(component);
    component->activateBus(kAudio, kOutput, 0, 1);
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    processor->setupProcessing(setup);
    component->setActive(1);
    processor->setProcessing(1);
    processorPoint = queryPtr<IConnectionPoint>(component);
    controllerPoint = queryPtr<IConnectionPoint>(editController);
    controllerPoint->connect(processorPoint.get());
    processorPoint->connect(controllerPoint.get());
}

HostedPlugin::~HostedPlugin()
{
    // The view goes first, while the controller that made it is still connected and not yet
    // terminated.
    close();
    controllerPoint->disconnect(processorPoint.get());
    processorPoint->disconnect(controllerPoint.get());
    processor->setProcessing(0);
    component->setActive(0);
    component->terminate();
    editController->terminate();
}

bool HostedPlugin::open()
{
    view = Ptr<IPlugView>::adopt(editController->createView(kEditorViewType));
    if (!view)
        return false;
    view->setFrame(plugFrame.get());
    ViewRect size{};
    view->getSize(&size);
    window = std::make_unique<XWindow>(size.getWidth(), size.getHeight());
    plugFrame->window = window.get();
    if (view->attached(reinterpret_cast<void*>(window->id), kPlatformTypeX11EmbedWindowID) !=
        kResultOk)
        return false;
    // Everything is painted once the frame has nothing left to paint.
    plugFrame->run(300);
    return true;
}

void HostedPlugin::close()
{
    if (!view)
        return;
    // The view leaves its parent window while that window still exists; the window is destroyed
    // last, after the frame's plain pointer to it is cleared.
    view->removed();
    view->setFrame(nullptr);
    view.reset();
    plugFrame->window = nullptr;
    window.reset();
}

std::vector<float> HostedPlugin::render(int blocks)
{
    std::vector<float> out, left(256), right(256);
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    for (int block = 0; block < blocks; ++block)
    {
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = 256;
        data.numOutputs = 1;
        data.outputs = &bus;
        processor->process(data);
        // The same two buffers serve all blocks, so the left channel is copied out before the next
        // process call overwrites it.
        out.insert(out.end(), left.begin(), left.end());
    }
    return out;
}

Picture HostedPlugin::settled()
{
    Picture p;
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        plugFrame->run(60);
        Picture again;
        again.rgba = window->capture(again.width, again.height);
        // An empty capture does not count as settled. After 50 tries without two equal pictures
        // the latest one is returned.
        if (!p.rgba.empty() && again.rgba == p.rgba)
            break;
        p = std::move(again);
    }
    return p;
}
} // namespace tamsel::test
