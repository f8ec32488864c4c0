#include "EditorImpl.h"

#include <cstring>

namespace tamsel
{
using namespace VSTGUI;

Editor::Editor(EditorController& controller) : impl_(std::make_unique<Impl>())
{
    impl_->controller = &controller;
    controller.receiver = impl_.get();
    impl_->rootView = makeOwned<CViewContainer>(CRect(0, 0, kWidth, kHeight));
}

Editor::~Editor()
{
    close();
    impl_->controller->receiver = nullptr;
}

void Editor::open(CFrame& frame)
{
    if (impl_->hostFrame)
        return;
    impl_->hostFrame = &frame;
    impl_->rootView->remember(); // the frame's reference; the member keeps its own
    frame.addView(impl_->rootView);
}

void Editor::close()
{
    if (CFrame* frame = impl_->hostFrame)
    {
        impl_->hostFrame = nullptr;
        frame->removeView(impl_->rootView, true);
    }
}

bool Editor::isOpen() const
{
    return impl_->hostFrame != nullptr;
}

void Editor::Impl::receiveValue(EditorValueId id, const EditorValue& value)
{
    using namespace EditorValueIds;
    if (valueKind(id) != value.kind())
        return; // a value of the wrong kind is the sender's error and changes nothing
    switch (id)
    {
    case InstrumentFile:
        instrumentPath = value.getString();
        return;
    case TuningFile:
        tuningFilePath = value.getString();
        return;
    case UserFolder:
        userFolderPath = value.getString();
        return;
    case FallbackFolder:
        fallbackFolderPath = value.getString();
        return;
    default:
        break;
    }
    if (id >= KeyswitchLabel && id < KeyswitchLabel + kNumKeys)
        keyswitchLabels[id - KeyswitchLabel] = value.getString();
}

void Editor::Impl::receiveMessage(const char* path, const char* sig,
                                  const sfz::MessageArgument* args)
{
    if (!path || !sig || std::strcmp(path, "/sw/last/current") != 0)
        return;
    if (sig[0] == 'i' && args)
        activeKeyswitch = args[0].i;
    else if (sig[0] == 'N')
        activeKeyswitch = -1;
}

void Editor::Impl::valueChanged(CControl*) {}
} // namespace tamsel
