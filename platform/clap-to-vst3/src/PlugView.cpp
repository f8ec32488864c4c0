// The VST3 editor view over the plug-in's CLAP GUI extension: an X11 window embedded in the
// host's, sized and scaled by the host, asking the host's frame to resize on the plug-in's
// behalf. The CLAP editor lives from the view's creation to its last release.
#include "WrappedPlugin.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace clap_to_vst3
{
using namespace vst3;

// The reference taken here keeps the wrapper alive until detachPlugin gives it back. The wrapper
// must offer a GUI extension, as gui() is used without a test. If create fails, created_ stays
// false and the size and attach calls refuse.
PlugView::PlugView(WrappedPlugin* plugin) : plugin_(plugin)
{
    plugin_->addRef();
    const clap_plugin_gui_t* gui = plugin_->gui();
    created_ = gui->create && gui->create(plugin_->clapPlugin(), CLAP_WINDOW_API_X11, false);
}

PlugView::~PlugView()
{
    detachPlugin();
}

// After detachPlugin there is no wrapper to ask, so the check is skipped.
void PlugView::checkThread(const char* call) const
{
    if (plugin_)
        plugin_->checkMainThread(call);
}

// Ends the link to the wrapper, from the destructor or earlier. A second call returns at once, so
// the editor is destroyed and the reference released only once.
void PlugView::detachPlugin()
{
    if (!plugin_)
        return;
    WrappedPlugin* plugin = plugin_;
    // The CLAP plug-in may already be gone; the GUI calls are then left out, but the frame and the
    // references are still cleaned up.
    if (plugin->clapPlugin() && created_)
    {
        const clap_plugin_gui_t* gui = plugin->gui();
        if (attached_ && gui->hide)
            gui->hide(plugin->clapPlugin());
        if (gui->destroy)
            gui->destroy(plugin->clapPlugin());
    }
    created_ = false;
    attached_ = false;
    if (frame_)
    {
        // The wrapper has to forget the frame before the view's reference to it is dropped.
        plugin->frameChanged(nullptr);
        frame_->release();
        frame_ = nullptr;
    }
    // Cleared before the wrapper is told, so a call coming back into this view finds it detached.
    // The release stands last because it may destroy the wrapper.
    plugin_ = nullptr;
    plugin->viewGone(this);
    plugin->release();
}

tresult PlugView::isPlatformTypeSupported(FIDString type)
{
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 && created_ ? kResultTrue
                                                                                     : kResultFalse;
}

tresult PlugView::attached(void* parent, FIDString type)
{
    checkThread("IPlugView::attached");
    if (!plugin_ || !created_ || !parent || isPlatformTypeSupported(type) != kResultTrue)
        return kResultFalse;
    const clap_plugin_gui_t* gui = plugin_->gui();
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    // For X11 embedding the host passes the window's id as the pointer's value, so it is converted
    // and never dereferenced.
    window.x11 = static_cast<clap_xwnd>(reinterpret_cast<std::uintptr_t>(parent));
    if (!gui->set_parent || !gui->set_parent(plugin_->clapPlugin(), &window))
        return kResultFalse;
    if (gui->show)
        gui->show(plugin_->clapPlugin());
    // Set only after set_parent has succeeded: removed and detachPlugin rely on it to decide
    // whether there is something to hide.
    attached_ = true;
    plugin_->pumpMainThread();
    return kResultOk;
}

// Only hides the editor. The CLAP GUI stays created, so the view can be attached again.
tresult PlugView::removed()
{
    checkThread("IPlugView::removed");
    if (!plugin_ || !attached_)
        return kResultFalse;
    const clap_plugin_gui_t* gui = plugin_->gui();
    if (gui->hide)
        gui->hide(plugin_->clapPlugin());
    attached_ = false;
    return kResultOk;
}

tresult PlugView::getSize(ViewRect* size)
{
    checkThread("IPlugView::getSize");
    if (!size || !plugin_ || !created_)
        return kInvalidArgument;
    const clap_plugin_gui_t* gui = plugin_->gui();
    std::uint32_t w = 0, h = 0;
    if (!gui->get_size || !gui->get_size(plugin_->clapPlugin(), &w, &h))
        return kResultFalse;
    *size = {0, 0, int32(w), int32(h)};
    return kResultOk;
}

tresult PlugView::onSize(ViewRect* newSize)
{
    checkThread("IPlugView::onSize");
    if (!newSize || !plugin_ || !created_)
        return kInvalidArgument;
    const int32 w = newSize->getWidth(), h = newSize->getHeight();
    // Tested while the values are signed; a negative width would turn into a huge one in the
    // conversion below.
    if (w <= 0 || h <= 0)
        return kInvalidArgument;
    const clap_plugin_gui_t* gui = plugin_->gui();
    std::uint32_t cw = std::uint32_t(w), ch = std::uint32_t(h);
    if (gui->can_resize && gui->can_resize(plugin_->clapPlugin()))
    {
        // The plug-in may change cw and ch to a size it supports, and that size is the one set,
        // even where it differs from the host's.
        if (gui->adjust_size)
            gui->adjust_size(plugin_->clapPlugin(), &cw, &ch);
        if (gui->set_size && gui->set_size(plugin_->clapPlugin(), cw, ch))
            return kResultOk;
        return kResultFalse;
    }
    // A fixed-size editor keeps its size; the host's window is told so through getSize.
    return kResultOk;
}

tresult PlugView::setFrame(IPlugFrame* frame)
{
    checkThread("IPlugView::setFrame");
    if (frame == frame_)
        return kResultOk;
    // The new frame is referenced before the old one is released, and either may be null. The same
    // frame returned earlier, so it isn't counted twice.
    if (frame)
        frame->addRef();
    if (frame_)
        frame_->release();
    frame_ = frame;
    if (plugin_)
        plugin_->frameChanged(frame_);
    return kResultOk;
}

tresult PlugView::canResize()
{
    checkThread("IPlugView::canResize");
    if (!plugin_ || !created_)
        return kResultFalse;
    const clap_plugin_gui_t* gui = plugin_->gui();
    return gui->can_resize && gui->can_resize(plugin_->clapPlugin()) ? kResultTrue : kResultFalse;
}

tresult PlugView::checkSizeConstraint(ViewRect* rect)
{
    checkThread("IPlugView::checkSizeConstraint");
    if (!rect || !plugin_ || !created_)
        return kInvalidArgument;
    const clap_plugin_gui_t* gui = plugin_->gui();
    if (!gui->can_resize || !gui->can_resize(plugin_->clapPlugin()))
    {
        ViewRect current{};
        if (getSize(&current) != kResultOk)
            return kResultFalse;
        // The top left corner stays and the other edges move: with a fixed editor of 300 x 200,
        // {10, 20, 500, 400} becomes {10, 20, 310, 220}.
        rect->right = rect->left + current.getWidth();
        rect->bottom = rect->top + current.getHeight();
        return kResultOk;
    }
    // Raised to at least 1 before the conversion, so an empty or inverted rectangle asks for one
    // pixel. Without adjust_size the size is accepted as it is.
    std::uint32_t w = std::uint32_t(std::max(rect->getWidth(), 1));
    std::uint32_t h = std::uint32_t(std::max(rect->getHeight(), 1));
    if (gui->adjust_size && !gui->adjust_size(plugin_->clapPlugin(), &w, &h))
        return kResultFalse;
    rect->right = rect->left + int32(w);
    rect->bottom = rect->top + int32(h);
    return kResultOk;
}

tresult PlugView::setContentScaleFactor(ScaleFactor factor)
{
    checkThread("IPlugView::setContentScaleFactor");
    if (!plugin_ || !created_ || !std::isfinite(factor) || factor <= 0)
        return kResultFalse;
    const clap_plugin_gui_t* gui = plugin_->gui();
    return gui->set_scale && gui->set_scale(plugin_->clapPlugin(), double(factor)) ? kResultOk
                                                                                   : kResultFalse;
}

// Only asks the host's frame and changes no size here. False, also when no frame is set, tells the
// plug-in that its request was not granted.
bool PlugView::requestResize(std::uint32_t width, std::uint32_t height)
{
    if (!frame_ || width == 0 || height == 0)
        return false;
    ViewRect rect{0, 0, int32(width), int32(height)};
    return frame_->resizeView(this, &rect) == kResultOk;
}

} // namespace clap_to_vst3
