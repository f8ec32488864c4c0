#pragma once
// The editor view a controller creates and the host embeds, its frame, and on Linux the host's
// run loop through which a view gets file-descriptor and timer callbacks. All on the host's
// user-interface (main) thread.

#include "vst3/Unknown.h"

namespace vst3
{

// Parent window kinds for IPlugView::attached.
inline constexpr const char* kPlatformTypeHWND = "HWND";
inline constexpr const char* kPlatformTypeHIView = "HIView";
inline constexpr const char* kPlatformTypeNSView = "NSView";
inline constexpr const char* kPlatformTypeUIView = "UIView";
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// The name IEditController::createView is asked with for the main editor.
inline constexpr const char* kEditorViewType = "editor";

struct ViewRect
{
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;

    constexpr int32 getWidth() const { return right - left; }
    constexpr int32 getHeight() const { return bottom - top; }
};
static_assert(sizeof(ViewRect) == 16);

struct IPlugFrame;

struct IPlugView : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // parent: for "X11EmbedWindowID" the X11 window id cast to a pointer.
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};
VST3_CHECK_INTERFACE(IPlugView);

struct IPlugFrame : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};
VST3_CHECK_INTERFACE(IPlugFrame);

struct IPlugViewContentScaleSupport : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x65ED9690, 0x8AC44D3D, 0xAF4F8CD1, 0x9C5A2F06);

    using ScaleFactor = float;
    virtual tresult setContentScaleFactor(ScaleFactor factor) = 0;
};
VST3_CHECK_INTERFACE(IPlugViewContentScaleSupport);

// Linux: the host's run loop, reached by querying the IPlugFrame.
using FileDescriptor = int;
using TimerInterval = uint64; // milliseconds

struct IEventHandler : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

    virtual void onFDIsSet(FileDescriptor fd) = 0;
};
VST3_CHECK_INTERFACE(IEventHandler);

struct ITimerHandler : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

    virtual void onTimer() = 0;
};
VST3_CHECK_INTERFACE(ITimerHandler);

struct IRunLoop : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};
VST3_CHECK_INTERFACE(IRunLoop);

} // namespace vst3
