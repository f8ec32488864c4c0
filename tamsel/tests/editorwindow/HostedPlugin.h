// A processor and its controller as a host runs them: connected, the processor processing at
// 48 kHz in blocks of 256 frames, and the controller's view open in an X window of the size it
// asks for, whose loop the host's frame runs. The window tests make the two classes directly or
// take them from the built module's factory.
#pragma once

#include "XHost.h"
#include "vst3/AudioProcessor.h"
#include "vst3/Component.h"
#include "vst3/EditController.h"
#include "vst3/Messages.h"
#include "vst3/helpers/Ptr.h"
#include "vstgui/vstgui.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tamsel::test
{
// A picture of a window with its size.
struct Picture
{
    std::vector<std::uint8_t> rgba;
    int width{0}, height{0};
    VSTGUI::CColor at(int x, int y) const;
    static int distance(const VSTGUI::CColor& a, const VSTGUI::CColor& b);
    /// Pixels of a rectangle within `tolerance` of a colour.
    int count(const VSTGUI::CRect& r, const VSTGUI::CColor& c, int tolerance = 40) const;
};

struct HostedPlugin
{
    vst3::Ptr<vst3::IComponent> component;
    vst3::Ptr<vst3::IAudioProcessor> processor;
    vst3::Ptr<vst3::IEditController> editController;
    vst3::Ptr<vst3::IConnectionPoint> processorPoint, controllerPoint;
    vst3::Ptr<TestPlugFrame> plugFrame = vst3::Ptr<TestPlugFrame>::adopt(new TestPlugFrame);
    vst3::Ptr<vst3::IPlugView> view;
    std::unique_ptr<XWindow> window;

    /// Both initialized already; activates, starts processing and connects them.
    HostedPlugin(vst3::Ptr<vst3::IComponent> processorComponent,
                 vst3::Ptr<vst3::IEditController> controllerOfIt);
    ~HostedPlugin();
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    /// Opens a view in a window of the size the view asks for, as a host does.
    bool open();
    void close();
    /// Audio of `blocks` blocks of 256 frames, left channel.
    std::vector<float> render(int blocks);
    /// The window's picture once two captures in a row are alike.
    Picture settled();
};
} // namespace tamsel::test
