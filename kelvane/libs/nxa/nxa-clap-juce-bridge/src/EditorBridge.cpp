/*
 * Builds a JUCE editor inside two wrapper components and embeds them in a window supplied by the
 * host. create brings up the GUI layer and the host-driven event loop and then makes the
 * components, setParent attaches the outer one, and destroy removes them again. Sizes run inwards
 * from desktop to holder to editor through ImplParent::resized, which undoes the display scale on
 * the last step. The bridge's state lives in one Implementor, whose destructor fixes the order of
 * teardown.
 */
#include "nxa/clap_juce_shim/EditorBridge.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "nxa/clap_juce_shim/details/Implementor.h"

namespace nxa::clap_juce_shim
{
namespace details
{
// ---- Message hook
// ----------------------------------------------------------------------------------

std::shared_ptr<MessageHook> MessageHook::shared()
{
    // A weak pointer lets later bridges find the hook without keeping it alive: it goes with the
    // last bridge that holds it, and the next GUI makes a new one. There is no lock, so calls must
    // stay on one thread.
    static std::weak_ptr<MessageHook> existing;
    if (auto hook = existing.lock())
        return hook;
    auto hook = std::make_shared<MessageHook>();
    existing = hook;
    return hook;
}

MessageHook::MessageHook() = default;
MessageHook::~MessageHook() = default;

// ---- Wrapper components
// ----------------------------------------------------------------------------

ImplParent::ImplParent(const juce::String& name, Mode m) : juce::Component(name), mode(m)
{
    setAccessible(true);
    setTitle("Implementation Parent " + name);
}

void ImplParent::paint(juce::Graphics& g)
{
    // Covers the whole area, as setParent marks the desktop opaque and JUCE then paints nothing
    // behind it.
    g.fillAll(juce::Colours::black);
}

void ImplParent::resized()
{
    if (getNumChildComponents() != 1)
        return;
    auto* child = getChildComponent(0);
    float w = static_cast<float>(getWidth());
    float h = static_cast<float>(getHeight());
    // Undoing the component's own transform gives the size its child must have to fill it on
    // screen. A holder of 1600 x 1200 at scale 2 gives its editor 800 x 600. The inverse needs a
    // scale other than zero, which setScale ensures.
    getTransform().inverted().transformPoint(w, h);
    // The desktop does not undo the holder's scale, so the holder takes the desktop's size in host
    // pixels. That is the size getSize reports.
    if (mode == holderMode)
        child->getTransform().inverted().transformPoint(w, h);
    // The casts drop fractions: 801 pixels at scale 2 become 400.
    child->setBounds(0, 0, static_cast<int>(w), static_cast<int>(h));
}

std::unique_ptr<juce::AccessibilityHandler> ImplParent::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::group);
}

// ---- Implementor
// -----------------------------------------------------------------------------------

Implementor::Implementor() = default;

// Inner components go before those that contain them, and the components go before the JUCE layer
// they need. The event loop also ends while JUCE is still initialised.
Implementor::~Implementor()
{
    editor.reset();
    holder.reset();
    desktop.reset();
    hostLoop.reset();
    guiInitialiser.reset();
    messageHook.reset();
}
} // namespace details

// ---- Bridge
// ------------------------------------------------------------------------------------------

EditorBridge::EditorBridge(EditorProvider* p)
    : implementor(std::make_unique<details::Implementor>()), provider(p)
{
}

// The provider must still exist here, because the event loop being destroyed was built on a
// reference to it.
EditorBridge::~EditorBridge()
{
    implementor.reset();
}

bool EditorBridge::isApiSupported(const char* api, bool isFloating) noexcept
{
    if (isFloating || !api)
        return false;
#if JUCE_WINDOWS
    return !std::strcmp(api, CLAP_WINDOW_API_WIN32);
#elif JUCE_MAC
    return !std::strcmp(api, CLAP_WINDOW_API_COCOA);
#else
    return !std::strcmp(api, CLAP_WINDOW_API_X11);
#endif
}

bool EditorBridge::create(const char* api, bool isFloating)
{
    auto& impl = *implementor;
    // The GUI layer stays up throughout: the new initialiser exists before the old one goes.
    if (!impl.messageHook)
        impl.messageHook = details::MessageHook::shared();
    if (!impl.guiInitialiser)
        impl.guiInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    impl.guiInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    // The loop is made once, after JUCE is initialised, and kept across later calls to create and
    // destroy. Without a provider there is no loop, and no editor either.
    if (!impl.hostLoop && provider)
        impl.hostLoop = std::make_unique<details::HostEventLoop>(*provider);

    // A floating window, or a window system this build cannot draw into, is refused; so is an
    // api the host should have asked about first.
    if (isFloating || !isApiSupported(api, false))
        return false;

    {
        const juce::MessageManagerLock lock;
        // The previous editor goes before the new one is made: each editor is the message
        // controller's one client from construction to destruction, so an old editor destroyed
        // after the new one was built would disconnect the new one.
        impl.editor.reset();
        impl.attached = false;
        impl.parentWindow = clap_window_t{};
        impl.editor = provider ? provider->createEditor() : nullptr;
        if (!impl.editor)
        {
            // Without an editor there is nothing to show; keep no empty wrappers.
            impl.holder.reset();
            impl.desktop.reset();
            return false;
        }
        // The holder goes before the desktop that contains it.
        impl.holder.reset();
        impl.desktop =
            std::make_unique<details::ImplParent>("Desktop", details::ImplParent::desktopMode);
        impl.holder =
            std::make_unique<details::ImplParent>("Holder", details::ImplParent::holderMode);
        // Adding a child by reference passes no ownership; the Implementor's pointers own all
        // three components.
        impl.desktop->addAndMakeVisible(*impl.holder, -1);
        impl.holder->addAndMakeVisible(*impl.editor, -1);
        // The editor's own initial size decides the size of both wrappers.
        impl.holder->setSize(impl.editor->getWidth(), impl.editor->getHeight());
        impl.desktop->setSize(impl.editor->getWidth(), impl.editor->getHeight());
    }

    // A scale set before the components existed was only stored, so it takes effect here; 1.0
    // needs no transform.
    if (scale != 1.0)
        applyScale();
    return impl.desktop != nullptr;
}

// Traced for a new 800 x 600 editor at scale 2: the holder is still 800 x 600, so resized first
// shrinks the editor to 400 x 300. The holder's transformed bounds are 1600 x 1200 and become the
// desktop's. The desktop then resizes the holder to 1600 x 1200, which brings the editor back to
// 800 x 600, drawn at twice the size.
void EditorBridge::applyScale()
{
    auto& impl = *implementor;
    if (!impl.holder || !impl.desktop)
        return;
    const auto s = static_cast<float>(scale);
    impl.holder->setTransform(juce::AffineTransform::scale(s));
    // Called by hand because a new transform leaves the holder's own width and height as they
    // were.
    impl.holder->resized();
    impl.desktop->setBounds(impl.holder->getBoundsInParent());
}

// The JUCE initialiser and the event loop stay up, ready for another create; they end with the
// bridge.
void EditorBridge::destroy()
{
    auto& impl = *implementor;
    if (impl.attached && impl.desktop && impl.editor)
    {
        impl.attached = false;
        impl.desktop->removeAllChildren();
        impl.editor.reset();
        impl.holder.reset();
        impl.desktop.reset();
    }
    impl.attached = false;
    impl.parentWindow = clap_window_t{};
}

bool EditorBridge::setScale(double newScale)
{
    // A scale the host cannot mean would make every size meaningless.
    if (!std::isfinite(newScale) || newScale <= 0.0)
        return false;
    // Kept even when no components exist, since applyScale then returns early and create applies
    // the value later.
    scale = newScale;
    applyScale();
    return true;
}

bool EditorBridge::getSize(std::uint32_t* width, std::uint32_t* height) const
{
    const auto& impl = *implementor;
    std::uint32_t w = fallbackWidth, h = fallbackHeight;
    bool known = false;
    // Without components the GUI layer may not be up; asking for its lock would start it.
    if (impl.desktop && impl.holder)
    {
        const juce::MessageManagerLock lock;
        w = static_cast<std::uint32_t>(std::max(0, impl.holder->getWidth()));
        h = static_cast<std::uint32_t>(std::max(0, impl.holder->getHeight()));
        known = true;
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    return known;
}

bool EditorBridge::adjustSize(std::uint32_t*, std::uint32_t*) const noexcept
{
    return true;
}

// Answers true even before create, but the size is then not remembered. At scale 2, a request for
// 1600 x 1200 gives the holder that size and the editor 800 x 600.
bool EditorBridge::setSize(std::uint32_t width, std::uint32_t height)
{
    auto& impl = *implementor;
    constexpr std::uint32_t largest = 1u
                                      << 16; // no screen is larger; keeps the int conversion safe
    if (impl.desktop)
        impl.desktop->setSize(static_cast<int>(std::min(width, largest)),
                              static_cast<int>(std::min(height, largest)));
    return true;
}

bool EditorBridge::setParent(const clap_window_t* window)
{
    auto& impl = *implementor;
    if (!impl.editor || !impl.desktop)
        return false;
    if (!window || !isApiSupported(window->api, false))
        return false;

    if (impl.attached && impl.parentWindow.ptr == window->ptr)
        impl.desktop->removeFromDesktop();

    impl.attached = true;
    impl.parentWindow = *window;

    auto& desktop = *impl.desktop;
    // Hidden while it is moved and embedded, so it appears only once it sits in the host's window.
    desktop.setVisible(false);
    desktop.setOpaque(true);
    desktop.setTopLeftPosition(0, 0);
#if JUCE_LINUX || JUCE_BSD
    // An X11 window is an integer id, while JUCE takes a native handle as a pointer; the id
    // travels as the pointer's value and is not an address.
    void* native = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->x11));
#else
    void* native = window->ptr;
#endif
    desktop.addToDesktop(0, native);
    desktop.setVisible(true);
    return true;
}

bool EditorBridge::canShow() const noexcept
{
    return implementor->desktop && implementor->attached;
}

void EditorBridge::onTimer(clap_id timerId)
{
    // Host callbacks are ignored until the first create has made the loop, and still reach it
    // after destroy.
    if (implementor->hostLoop)
        implementor->hostLoop->onTimer(timerId);
}

void EditorBridge::onPosixFd(int fd, clap_posix_fd_flags_t flags)
{
    if (implementor->hostLoop)
        implementor->hostLoop->onPosixFd(fd, flags);
}

bool EditorBridge::isAttached() const noexcept
{
    return implementor->attached;
}
juce::Component* EditorBridge::editor() const noexcept
{
    return implementor->editor.get();
}
juce::Component* EditorBridge::desktopComponent() const noexcept
{
    return implementor->desktop.get();
}
juce::Component* EditorBridge::holderComponent() const noexcept
{
    return implementor->holder.get();
}
} // namespace nxa::clap_juce_shim
