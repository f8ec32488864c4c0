// The frame's window, its input, the text edit box, timers, popup menus and file choosers on the
// windowing library.

#include "JuceInternal.h"
#include "platform_juce/QueuedWindowEvents.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <cmath>

namespace juce
{
// The library's run-loop step: dispatches what is ready; with the argument true it never waits.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace VSTGUI
{

namespace
{

// Packs mouse buttons, modifier keys and the double click into one bit set. With withButtons false
// the button bits stay out, which the wheel handler uses to report a step with the keys alone.
CButtonState buttonsOf(const juce::MouseEvent& e, bool withButtons = true)
{
    int32_t state = 0;
    const auto mods = e.mods;
    if (withButtons)
    {
        if (mods.isLeftButtonDown())
            state |= kLButton;
        if (mods.isRightButtonDown())
            state |= kRButton;
        if (mods.isMiddleButtonDown())
            state |= kMButton;
    }
    if (mods.isShiftDown())
        state |= kShift;
    if (mods.isCtrlDown())
        state |= kControl;
    if (mods.isAltDown())
        state |= kAlt;
    // A third click in quick succession counts 3 and so still carries the double click bit.
    if (e.getNumberOfClicks() >= 2)
        state |= kDoubleClick;
    return state;
}

// Looks the key up in the table first, then tests for the keypad's Enter, and falls back to the
// typed character when no virtual key was found. Both the frame's component and the text editor
// build their events here.
KeyboardEvent keyEventOf(const juce::KeyPress& key)
{
    KeyboardEvent event;
    const int code = key.getKeyCode();
    struct Map
    {
        int code;
        VirtualKey virt;
    };
    static const Map map[] = {
        {juce::KeyPress::returnKey, VirtualKey::Return},
        {juce::KeyPress::escapeKey, VirtualKey::Escape},
        {juce::KeyPress::backspaceKey, VirtualKey::Back},
        {juce::KeyPress::deleteKey, VirtualKey::Delete},
        {juce::KeyPress::tabKey, VirtualKey::Tab},
        {juce::KeyPress::leftKey, VirtualKey::Left},
        {juce::KeyPress::rightKey, VirtualKey::Right},
        {juce::KeyPress::upKey, VirtualKey::Up},
        {juce::KeyPress::downKey, VirtualKey::Down},
        {juce::KeyPress::homeKey, VirtualKey::Home},
        {juce::KeyPress::endKey, VirtualKey::End},
        {juce::KeyPress::pageUpKey, VirtualKey::PageUp},
        {juce::KeyPress::pageDownKey, VirtualKey::PageDown},
        {juce::KeyPress::insertKey, VirtualKey::Insert},
        {juce::KeyPress::F1Key, VirtualKey::F1},
        {juce::KeyPress::F2Key, VirtualKey::F2},
        {juce::KeyPress::F3Key, VirtualKey::F3},
        {juce::KeyPress::F4Key, VirtualKey::F4},
        {juce::KeyPress::F5Key, VirtualKey::F5},
        {juce::KeyPress::F6Key, VirtualKey::F6},
        {juce::KeyPress::F7Key, VirtualKey::F7},
        {juce::KeyPress::F8Key, VirtualKey::F8},
        {juce::KeyPress::F9Key, VirtualKey::F9},
        {juce::KeyPress::F10Key, VirtualKey::F10},
        {juce::KeyPress::F11Key, VirtualKey::F11},
        {juce::KeyPress::F12Key, VirtualKey::F12},
    };
    for (const auto& m : map)
        if (m.code == code)
            event.virt = m.virt;
    // The keypad's Enter arrives as Return with the keypad's code on X11.
    if (code == 0xff8d || code == (juce::KeyPress::returnKey | 0x10000))
        event.virt = VirtualKey::Enter;
    // Keys such as Return and Tab also carry a control character as text; a key that has a virtual
    // code therefore skips this, and the test for 32 keeps other control characters out.
    if (event.virt == VirtualKey::None)
    {
        const juce::juce_wchar c = key.getTextCharacter();
        if (c >= 32)
            event.character = static_cast<char32_t>(c);
        // Space is reported both ways: as character 32 and as a virtual key.
        if (c == ' ')
            event.virt = VirtualKey::Space;
    }
    const auto mods = key.getModifiers();
    event.modifiers = (mods.isShiftDown() ? kModifierShift : 0u) |
                      (mods.isAltDown() ? kModifierAlt : 0u) |
                      (mods.isCtrlDown() ? kModifierControl : 0u);
    return event;
}

} // namespace

namespace detail
{

// The window-library component that shows a frame: it paints the view tree through a drawing
// context and hands its input to the frame in frame coordinates.
class FrameComponent : public juce::Component, public juce::FileDragAndDropTarget
{
  public:
    explicit FrameComponent(CFrame& f) : frame(f)
    {
        // An opaque component promises to fill its whole area, so the library paints nothing
        // behind it.
        setOpaque(true);
        // Without this the component could not take the focus, and keyPressed would not be called.
        setWantsKeyboardFocus(true);
        setMouseClickGrabsKeyboardFocus(true);
    }

    // Draws in frame units: the graphics context is scaled by the zoom, so the views need not know
    // about it.
    void paint(juce::Graphics& g) override
    {
        const double zoom = frame.getZoom();
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(zoom)));
        // Read after the transform is added, so the clip is already in frame units: at zoom 2 a
        // dirty area 200 pixels wide reads as 100.
        const auto clip = g.getClipBounds();
        const CRect update(clip.getX(), clip.getY(), clip.getRight(), clip.getBottom());
        const CRect bounds(0, 0, frame.getWidth(), frame.getHeight());
        CDrawContext context(detail::makeContextImpl(g, bounds));
        // An empty clip redraws the whole frame.
        frame.drawRect(&context, update.isEmpty() ? bounds : update);
    }

    // Turns component pixels into frame units: at zoom 2 the pixel (300, 100) is the frame point
    // (150, 50). The division relies on setZoom refusing zero.
    CPoint toFrame(juce::Point<float> p) const
    {
        const double zoom = frame.getZoom();
        return {p.x / zoom, p.y / zoom};
    }

    void mouseDown(const juce::MouseEvent& e) override
    {
        // The focus moves before the press is dispatched, so a text edit that the press opens can
        // take it afterwards and keep it.
        grabKeyboardFocus();
        frame.dispatchMouseDown(toFrame(e.position), buttonsOf(e));
    }
    // Drags and plain moves reach the frame through the same call and differ in the button bits.
    // The library keeps sending drags here after the pointer has left the window, so the point may
    // lie outside the frame.
    void mouseDrag(const juce::MouseEvent& e) override
    {
        frame.dispatchMouseMoved(toFrame(e.position), buttonsOf(e));
    }
    void mouseMove(const juce::MouseEvent& e) override
    {
        frame.dispatchMouseMoved(toFrame(e.position), buttonsOf(e));
    }
    void mouseUp(const juce::MouseEvent& e) override
    {
        // The button that was released is the one the event names; the library reports it among
        // the modifiers of the up event.
        frame.dispatchMouseUp(toFrame(e.position), buttonsOf(e));
    }
    void mouseExit(const juce::MouseEvent&) override { frame.dispatchMouseExitedFrame(); }
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        // One notch of an X11 wheel is 50/256 in the library's units: one step here.
        constexpr float notch = 50.f / 256.f;
        // A delta of 100/256 is two steps and one of 25/256 half a step, so the distance passed on
        // may be a fraction. An event with both deltas set is dispatched twice, once per axis.
        if (wheel.deltaY != 0)
            frame.dispatchMouseWheel(toFrame(e.position), kMouseWheelAxisY, wheel.deltaY / notch,
                                     buttonsOf(e, false));
        if (wheel.deltaX != 0)
            frame.dispatchMouseWheel(toFrame(e.position), kMouseWheelAxisX, wheel.deltaX / notch,
                                     buttonsOf(e, false));
    }
    // A result of false lets the library offer the key to others, such as a parent component.
    bool keyPressed(const juce::KeyPress& key) override
    {
        auto event = keyEventOf(key);
        return frame.dispatchKeyboardEvent(event);
    }

    bool isInterestedInFileDrag(const juce::StringArray&) override { return true; }
    void fileDragEnter(const juce::StringArray& files, int x, int y) override
    {
        package = makePackage(files);
        // The package made on entry is kept, so the views see the same data object through the
        // whole drag.
        frame.dispatchDragEnter(package.get(), toFrame({float(x), float(y)}));
    }
    void fileDragMove(const juce::StringArray& files, int x, int y) override
    {
        // Covers a move for which no package is held from an entry.
        if (!package)
            package = makePackage(files);
        frame.dispatchDragMove(package.get(), toFrame({float(x), float(y)}));
    }
    void fileDragExit(const juce::StringArray&) override
    {
        // A leave is reported only while a package is held; after a drop the member is empty and
        // nothing is sent.
        if (package)
            frame.dispatchDragLeave(package.get(), {});
        package.reset();
    }
    void filesDropped(const juce::StringArray& files, int x, int y) override
    {
        // Moving the package into a local empties the member, so the next drag starts with fresh
        // paths, while the local keeps the data alive until the drop has been dispatched.
        auto p = package ? std::move(package) : makePackage(files);
        frame.dispatchDrop(p.get(), toFrame({float(x), float(y)}));
    }

  private:
    // Makes one entry per file, each a path in UTF-8, in the order the library lists them.
    static std::unique_ptr<StringDataPackage> makePackage(const juce::StringArray& files)
    {
        std::vector<std::string> paths;
        for (const auto& f : files)
            paths.push_back(f.toStdString());
        return std::make_unique<StringDataPackage>(std::move(paths), IDataPackage::kFilePath);
    }
    // The frame owns this component through its Impl, so the reference holds for as long as the
    // component is in use.
    CFrame& frame;
    // Set from drag entry until the drag leaves or drops; null otherwise.
    std::unique_ptr<StringDataPackage> package;
};

} // namespace detail

// The part of the frame that belongs to the windowing library. The open flag is true from a
// successful open() until close() and tells whether the component is on the desktop.
struct CFrame::Impl
{
    explicit Impl(CFrame& f) : component(f) {}
    detail::FrameComponent component;
    bool open{};
};

// Gives null for a null frame or one without its platform part, so callers must test the result.
juce::Component* detail::frameComponent(CFrame* frame)
{
    return frame && frame->platform() ? &frame->platform()->component : nullptr;
}

// Takes only the size from the rectangle: (10, 20, 410, 320) gives a frame of (0, 0, 400, 300).
// The component gets the same size, rounded to whole pixels.
CFrame::CFrame(const CRect& s, void* ed)
    : CViewContainer(CRect(0, 0, s.getWidth(), s.getHeight())), editor(ed)
{
    pimpl = std::make_unique<Impl>(*this);
    pimpl->component.setSize(static_cast<int>(std::lround(s.getWidth())),
                             static_cast<int>(std::lround(s.getHeight())));
    // The frame is the root: its children are attached as they are added.
    CView::frame = this;
    CView::attachedToFrame = true;
}

CFrame::~CFrame()
{
    // Open menus and choosers report their end first, while the view tree still exists.
    getPlatformFactory().getPopupPresenter().dismissAll(this);
    afterEventTasks.clear();
    removeAll(true);
    // Still open here means that the frame is destroyed without close(); close() clears the flag,
    // so the window is not removed twice.
    if (pimpl && pimpl->open)
        pimpl->component.removeFromDesktop();
}

// Puts the component into the given native parent window. Calling it on an open frame changes
// nothing and returns true.
bool CFrame::open(void* parentWindow, PlatformType)
{
    if (pimpl->open)
        return true;
    auto& c = pimpl->component;
    c.setVisible(true);
    c.addToDesktop(0, parentWindow);
    // No peer means that no native window was made. The open flag stays false, so a later call
    // tries again.
    if (!c.getPeer())
        return false;
    pimpl->open = true;
    c.repaint();
    return true;
}

bool CFrame::isOpen() const
{
    return pimpl->open;
}

// Takes the window down, empties the frame and gives up one reference. The order matters: popups
// and focus are settled while the views and the window still exist.
void CFrame::close()
{
    getPlatformFactory().getPopupPresenter().dismissAll(this);
    // The focused view loses its focus while it is still part of the tree.
    setFocusView(nullptr);
    if (pimpl->open)
    {
        pimpl->component.removeFromDesktop();
        pimpl->open = false;
    }
    afterEventTasks.clear();
    removeAll(true);
    // May delete this frame, so it has to stay the last statement, and the caller must not use the
    // frame afterwards unless it holds another reference.
    forget();
}

void CFrame::setZoom(double z)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // isfinite then stops infinity.
    if (!(z > 0) || !std::isfinite(z))
        return;
    zoom = z;
    pimpl->component.setSize(static_cast<int>(std::lround(getWidth() * zoom)),
                             static_cast<int>(std::lround(getHeight() * zoom)));
    pimpl->component.repaint();
}

// Collects the area in dirtyRect in frame units and, if the window is open, asks the library to
// repaint the matching pixels. Without a window the area is still recorded.
void CFrame::invalidRect(const CRect& rect)
{
    CRect r = rect;
    r.bound(CRect(0, 0, getWidth(), getHeight()));
    // A rectangle wholly outside the frame is clamped to an empty one and ends here.
    if (r.isEmpty())
        return;
    dirtyRect.unite(r);
    if (pimpl && pimpl->open)
    {
        const auto z = zoom;
        // Rounds outwards and adds a pixel on each side, so smoothed edges that spill over are
        // repainted too. At zoom 1.5 a span from 1 to 4 becomes 1.5 to 6, then 1 to 6, then 0 to
        // 7.
        pimpl->component.repaint(juce::Rectangle<float>(float(r.left * z), float(r.top * z),
                                                        float(r.getWidth() * z),
                                                        float(r.getHeight() * z))
                                     .getSmallestIntegerContainer()
                                     .expanded(1));
    }
}

// Draws the whole view tree into an offscreen context, so it works without an open window. The
// zoom plays no part; scaleFactor sets the resolution.
SharedPointer<CBitmap> CFrame::renderToBitmap(double scaleFactor)
{
    COffscreenContext offscreen(CPoint(getWidth(), getHeight()), scaleFactor);
    drawRect(offscreen.getContext(), CRect(0, 0, getWidth(), getHeight()));
    // The whole frame has just been drawn, so no area counts as dirty any more.
    dirtyRect = {};
    return offscreen.finish();
}

namespace
{

// An edit box that holds its text only, for frames that are not shown.
class HeadlessTextEdit : public IPlatformTextEdit
{
  public:
    explicit HeadlessTextEdit(std::string t) : text(std::move(t)) {}
    std::string getText() const override { return text; }
    void setText(const std::string& t) override { text = t; }
    // Edits at the end of the text, since there is no caret or selection here.
    void typeKey(const KeyboardEvent& event) override
    {
        if (event.virt == VirtualKey::Back)
        {
            // Drop the last UTF-8 character.
            while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
                text.pop_back();
            // The loop above removed the continuation bytes; this removes the lead byte. For C3 A9
            // the loop drops A9 and this line drops C3, while a plain ASCII letter skips the loop.
            if (!text.empty())
                text.pop_back();
        }
        else if (event.character)
        {
            text += juce::String::charToString(static_cast<juce::juce_wchar>(event.character))
                        .toStdString();
        }
    }

  private:
    std::string text;
};

// The library's text editor over the control, inside the frame's component. Its keys pass
// through the frame's hooks and the control first, so that the control decides on Return, Enter
// and Escape; what they leave alone the editor types.
class JuceTextEdit : public IPlatformTextEdit
{
  public:
    // Places the editor over the control and copies its font, colours, alignment and text. These
    // are read once, so a later change of zoom or position does not move an open editor.
    JuceTextEdit(CTextEdit& e, juce::Component& parent) : owner(e), editor(new Editor(*this))
    {
        const CRect r = owner.translateToGlobal(owner.getViewSize());
        CFrame* frame = owner.getFrame();
        const double z = frame ? frame->getZoom() : 1.0;
        // Frame units become component pixels: a control at (10, 20) sized 100 by 20 lands at (20,
        // 40) with 200 by 40 pixels at zoom 2.
        editor->setBounds(
            juce::Rectangle<double>(r.left * z, r.top * z, r.getWidth() * z, r.getHeight() * z)
                .toNearestInt());
        // The height follows the zoom, so size 12 at zoom 2 becomes 24 and matches the text drawn
        // by the view.
        if (auto* font = owner.getFont())
            editor->setFont(
                detail::toJuceFont(*font).withHeight(static_cast<float>(font->getSize() * z)));
        const auto& fc = owner.getFontColor();
        const auto& bc = owner.getBackColor();
        editor->setColour(juce::TextEditor::textColourId,
                          juce::Colour(fc.red, fc.green, fc.blue, fc.alpha));
        // Alpha is forced to 255 whatever the control's colour says; otherwise the text painted by
        // the control below would show through.
        editor->setColour(juce::TextEditor::backgroundColourId,
                          juce::Colour(bc.red, bc.green, bc.blue, uint8_t(255)));
        editor->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor->setColour(juce::TextEditor::focusedOutlineColourId,
                          juce::Colours::transparentBlack);
        editor->setJustification(
            owner.getHoriAlign() == kLeftText    ? juce::Justification::centredLeft
            : owner.getHoriAlign() == kRightText ? juce::Justification::centredRight
                                                 : juce::Justification::centred);
        // The false argument keeps the library from sending a text change message for this first
        // fill.
        editor->setText(juce::String::fromUTF8(owner.getText().c_str()), false);
        // With the whole text selected, the first typed character replaces it.
        editor->selectAll();
        // Adding the editor gives the parent no ownership; the destructor has to remove and delete
        // it.
        parent.addAndMakeVisible(editor);
        // The library can give the focus only to a component that is showing.
        if (parent.isShowing())
            editor->grabKeyboardFocus();
    }
    ~JuceTextEdit() override
    {
        // Cleared first, so that a key handler still running in the editor sees that its owner is
        // gone.
        editor->owner = nullptr;
        if (auto* p = editor->getParentComponent())
            p->removeChildComponent(editor);
        // An editor inside its own key handler is deleted once the handler has returned.
        if (editor->inKey)
            editor->orphaned = true;
        else
            delete editor;
    }
    std::string getText() const override { return editor->getText().toStdString(); }
    void setText(const std::string& t) override
    {
        editor->setText(juce::String::fromUTF8(t.c_str()), false);
    }
    // Inside the editor's key handler this only notes that the key is to be typed; the handler
    // then passes the original key to the library, which also covers arrows, selection and
    // shortcuts. Outside it, the event is applied to the text directly.
    void typeKey(const KeyboardEvent& event) override
    {
        if (editor->inKey)
        {
            editor->passOn = true;
            return;
        }
        if (event.virt == VirtualKey::Back)
            editor->deleteBackwards(false);
        else if (event.character)
            editor->insertTextAtCaret(
                juce::String::charToString(static_cast<juce::juce_wchar>(event.character)));
    }

  private:
    // The library's editor with a key handler that asks the frame and the control first. It may
    // outlive its JuceTextEdit for a short while, with owner null and orphaned true.
    struct Editor : juce::TextEditor
    {
        explicit Editor(JuceTextEdit& o) : owner(&o) {}
        // Runs the key through the frame, then the control, then the editor. If the control
        // answers by calling typeKey, passOn is set and the library types the key; if it closes
        // the edit box instead, orphaned is set and the editor deletes itself.
        bool keyPressed(const juce::KeyPress& key) override
        {
            if (!owner)
                return false;
            auto event = keyEventOf(key);
            passOn = false;
            // Tells the destructor and typeKey that this handler is on the stack.
            inKey = true;
            CFrame* frame = owner->owner.getFrame();
            bool consumed = frame ? frame->dispatchKeyboardEvent(event) : false;
            // The frame's dispatch may have closed the edit box, so owner is tested again.
            if (!consumed && owner)
            {
                // This call may destroy the JuceTextEdit. From here on the handler touches just
                // the editor's own members and the local event.
                owner->owner.onKeyboardEvent(event);
                consumed = event.consumed;
            }
            inKey = false;
            if (orphaned)
            {
                // Deletion waits for a later message because the library's code that called this
                // handler still uses the component. The key counts as handled.
                juce::MessageManager::callAsync([this] { delete this; });
                return true;
            }
            if (passOn)
                return juce::TextEditor::keyPressed(key);
            return consumed;
        }
        JuceTextEdit* owner;
        bool inKey{};
        bool orphaned{};
        bool passOn{};
    };
    CTextEdit& owner;
    // A raw pointer because the editor may have to outlive this object; the destructor decides who
    // deletes it.
    Editor* editor;
};

} // namespace

// A frame whose window is showing gets a real editor; otherwise, also for a control without a
// frame, the text is kept in memory.
std::unique_ptr<IPlatformTextEdit> detail::createPlatformTextEdit(CTextEdit& edit)
{
    if (auto* component = frameComponent(edit.getFrame()); component && component->isShowing())
        return std::make_unique<JuceTextEdit>(edit, *component);
    return std::make_unique<HeadlessTextEdit>(edit.getText());
}

namespace
{

// One library timer per started timer, on the message thread.
class JuceTimerScheduler : public ITimerScheduler
{
  public:
    void start(CVSTGUITimer* timer) override
    {
        // Stopping first keeps a timer to one driver at most, and a restart picks up a changed
        // fire time.
        stop(timer);
        auto t = std::make_unique<Driver>(timer);
        // A fire time of 0 is raised to 1 millisecond.
        t->startTimer(static_cast<int>(std::max<uint32_t>(1, timer->getFireTime())));
        drivers.push_back(std::move(t));
    }
    // Detaches the driver from its timer and sets it aside. A timer that was not started matches
    // no driver and nothing happens.
    void stop(CVSTGUITimer* timer) override
    {
        for (auto it = drivers.begin(); it != drivers.end(); ++it)
            if ((*it)->timer == timer)
            {
                (*it)->stopTimer();
                // Deleting the driver inside its own callback is left to the next start or to
                // the end of the callback.
                (*it)->timer = nullptr;
                // The driver stays allocated here until collect() runs, since stop() may have been
                // called from its own timerCallback.
                retired.push_back(std::move(*it));
                drivers.erase(it);
                // The erase has invalidated the iterator, and start() leaves no second driver for
                // the same timer.
                break;
            }
    }

  private:
    struct Driver : juce::Timer
    {
        explicit Driver(CVSTGUITimer* t) : timer(t) {}
        void timerCallback() override
        {
            // Null once the timer has been stopped.
            if (timer)
                timer->fire();
        }
        CVSTGUITimer* timer;
    };
    std::vector<std::unique_ptr<Driver>> drivers;
    std::vector<std::unique_ptr<Driver>> retired;

  public:
    // Deletes the drivers that stop() set aside. It must not be reached from a driver's
    // timerCallback, which would then return into a deleted object.
    void collect()
    {
        for (auto& r : retired)
            if (r)
                r->stopTimer();
        retired.clear();
    }
};

JuceTimerScheduler& juceTimers()
{
    static JuceTimerScheduler* scheduler = new JuceTimerScheduler; // lives as long as the process
    return *scheduler;
}

class JucePopupPresenter : public IPopupPresenter
{
  public:
    // Shows the menu without blocking. The result arrives later through popupFinished, with the
    // entry's index or -1 when nothing was chosen.
    void showMenu(COptionMenu* menu, CFrame* frame, const CPoint& where) override
    {
        auto* component = detail::frameComponent(frame);
        // With no window to show the menu on, it ends at once as if dismissed.
        if (!component || !component->isShowing())
        {
            menu->popupFinished(-1);
            return;
        }
        juce::PopupMenu popup;
        // Item ids are the index plus one because the library reports 0 for a dismissed menu. The
        // third entry has index 2 and id 3, and the callback turns 3 back into 2 and 0 into -1.
        // Separators and headers use up an index too, so the result fits the menu's own numbering.
        for (int32_t i = 0; i < menu->getNbEntries(); ++i)
        {
            auto* item = menu->getEntry(i);
            if (item->isSeparator())
                popup.addSeparator();
            else if (item->isTitle())
                popup.addSectionHeader(juce::String::fromUTF8(item->getTitle().c_str()));
            else
                popup.addItem(i + 1, juce::String::fromUTF8(item->getTitle().c_str()),
                              item->isEnabled(),
                              item->isChecked() || ((menu->getStyle() & COptionMenu::kCheckStyle) &&
                                                    i == menu->getCurrentIndex(true)));
        }
        // The point goes from frame units to component pixels and then to screen coordinates.
        const double z = frame->getZoom();
        const auto screen = component->localPointToGlobal(
            juce::Point<int>(int(std::lround(where.x * z)), int(std::lround(where.y * z))));
        // Recorded before the menu is shown; finish() reports a menu only while its entry is in
        // this list.
        open.push_back({frame, menu});
        juce::Component::SafePointer<juce::Component> safe(component);
        popup.showMenuAsync(juce::PopupMenu::Options()
                                .withTargetScreenArea({screen.x, screen.y, 1, 1})
                                .withParentComponent(nullptr),
                            [this, menu](int result) { finish(menu, result - 1); });
    }

    // Opens a file dialog without blocking and reports the chosen paths through finished().
    void showFileSelector(CNewFileSelector* selector) override
    {
        int flags = 0;
        switch (selector->getStyle())
        {
        case CNewFileSelector::kSelectFile:
            flags =
                juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
            break;
        case CNewFileSelector::kSelectSaveFile:
            flags = juce::FileBrowserComponent::saveMode |
                    juce::FileBrowserComponent::canSelectFiles |
                    juce::FileBrowserComponent::warnAboutOverwriting;
            break;
        case CNewFileSelector::kSelectDirectory:
            flags = juce::FileBrowserComponent::openMode |
                    juce::FileBrowserComponent::canSelectDirectories;
            break;
        }
        juce::StringArray patterns;
        // Extensions "wav" and "aif" give the filter "*.wav;*.aif".
        for (const auto& e : selector->getFileExtensions())
            patterns.add("*." + juce::String::fromUTF8(e.extension.c_str()));
        juce::File start(juce::String::fromUTF8(selector->getInitialDirectory().c_str()));
        // The suggested name is added only if the start location is an existing directory.
        if (!selector->getDefaultSaveName().empty() && start.isDirectory())
            start =
                start.getChildFile(juce::String::fromUTF8(selector->getDefaultSaveName().c_str()));
        // The final false selects the library's own dialog rather than the system's. The chooser
        // must outlive this function, so the list below shares ownership of it.
        auto chooser = std::make_shared<juce::FileChooser>(
            juce::String::fromUTF8(selector->getTitle().c_str()), start,
            patterns.joinIntoString(";"), false);
        choosers.push_back({selector->getFrame(), selector, chooser});
        chooser->launchAsync(flags,
                             [this, selector](const juce::FileChooser& fc)
                             {
                                 // A cancelled dialog has no results and so reports an empty list.
                                 std::vector<std::string> paths;
                                 for (const auto& r : fc.getResults())
                                     paths.push_back(r.getFullPathName().toStdString());
                                 finishSelector(selector, std::move(paths));
                             });
    }

    // Ends the menus and choosers that belong to one frame, reporting -1 or an empty list. The
    // frame calls it before its views go.
    void dismissAll(CFrame* frame) override
    {
        bool any = false;
        for (auto& o : open)
            any |= o.frame == frame;
        // The library closes menus for the whole process, those of other frames included, hence
        // the check that this frame has one open.
        if (any)
            juce::PopupMenu::dismissAllActiveMenus();
        // A dismissal reports its menu asynchronously; report it now, before the frame goes.
        for (auto o = open; auto& entry : o)
            if (entry.frame == frame)
                finish(entry.menu, -1);
        // Loops over a copy because finishSelector erases from the list. The copy also keeps the
        // choosers alive until the loop ends.
        for (auto c = choosers; auto& entry : c)
            if (entry.frame == frame)
                finishSelector(entry.selector, {});
    }

  private:
    // Reports a menu's end once per recorded showing. After dismissAll has reported it, the
    // library's late callback finds no entry and returns without touching the menu pointer.
    void finish(COptionMenu* menu, int index)
    {
        auto it =
            std::find_if(open.begin(), open.end(), [&](const Open& o) { return o.menu == menu; });
        if (it == open.end())
            return;
        // Erased before the call out, as popupFinished may open another menu and so change the
        // list.
        open.erase(it);
        menu->popupFinished(index);
    }
    void finishSelector(CNewFileSelector* selector, std::vector<std::string> paths)
    {
        auto it = std::find_if(choosers.begin(), choosers.end(),
                               [&](const Chooser& c) { return c.selector == selector; });
        if (it == choosers.end())
            return;
        // This may run inside the chooser's own callback; the extra reference keeps the chooser
        // alive until finished() has returned.
        auto keep = it->chooser;
        choosers.erase(it);
        selector->finished(std::move(paths));
    }
    struct Open
    {
        CFrame* frame;
        COptionMenu* menu;
    };
    struct Chooser
    {
        CFrame* frame;
        CNewFileSelector* selector;
        std::shared_ptr<juce::FileChooser> chooser;
    };
    std::vector<Open> open;
    std::vector<Chooser> choosers;
};

JucePopupPresenter& jucePopups()
{
    static JucePopupPresenter* presenter = new JucePopupPresenter; // lives as long as the process
    return *presenter;
}

// Number of ScopedToolkit objects alive; the first starts the library and the last shuts it down.
int toolkitUsers = 0;
std::unique_ptr<juce::ScopedJuceInitialiser_GUI> toolkit;

} // namespace

ITimerScheduler& PlatformFactory::getTimerScheduler()
{
    // A scheduler set on the factory takes precedence over the library's timers.
    if (timerScheduler)
        return *timerScheduler;
    return juceTimers();
}

IPopupPresenter& PlatformFactory::getPopupPresenter()
{
    if (popupPresenter)
        return *popupPresenter;
    return jucePopups();
}

PlatformFactory& getPlatformFactory()
{
    static PlatformFactory factory;
    return factory;
}

namespace
{
// Fonts asked for by name (the fallback font among them) are the registered ones first.
struct RegisteredFontsLookAndFeel : juce::LookAndFeel_V4
{
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override
    {
        // Looks for a registered face with this name, weight and slant; null falls through to the
        // library's own search.
        if (auto face = detail::registeredTypeface(font.getTypefaceName().toStdString(),
                                                   font.isBold(), font.isItalic()))
            return face;
        return LookAndFeel_V4::getTypefaceForFont(font);
    }
};
std::unique_ptr<RegisteredFontsLookAndFeel> lookAndFeel;
} // namespace

ScopedToolkit::ScopedToolkit()
{
    if (toolkitUsers++ == 0)
    {
        // The library has to be running before the look-and-feel is made.
        toolkit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        lookAndFeel = std::make_unique<RegisteredFontsLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
    }
}

// The last user undoes the setup in reverse, with the library itself going last.
ScopedToolkit::~ScopedToolkit()
{
    if (--toolkitUsers == 0)
    {
        juceTimers().collect();
        // The default is reset before the object is deleted, so the library holds no pointer to
        // it.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        juce::Typeface::clearTypefaceCache();
        lookAndFeel.reset();
        toolkit.reset();
    }
}

// Runs waiting work without blocking, for callers that have no message loop of their own. Without
// a ScopedToolkit it does nothing.
void ScopedToolkit::dispatchPending(int maxMessages)
{
    if (toolkitUsers == 0)
        return;
    // Stops at the first call that finds nothing waiting; maxMessages bounds the work when
    // messages keep producing new ones.
    for (int i = 0; i < maxMessages; ++i)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            break;
    platform_juce::dispatchQueuedWindowEvents();
    // The timer callbacks run by the loop above have returned, so stopped drivers can be deleted.
    juceTimers().collect();
}

// Registered with the library's event loop for exactly its own lifetime; passes on changes in the
// set of descriptors.
struct RunLoopDriver::Listener : juce::LinuxEventLoopInternal::Listener
{
    explicit Listener(RunLoopDriver& o) : owner(o)
    {
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener(*this);
    }
    ~Listener() override { juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener(*this); }
    void fdCallbacksChanged() override { owner.syncDescriptors(); }
    RunLoopDriver& owner;
};

RunLoopDriver::RunLoopDriver(IHostRunLoop& h) : host(h)
{
    // Listening starts before the first sync, so a change that comes after the sync is not missed.
    listener = std::make_unique<Listener>(*this);
    syncDescriptors();
}

RunLoopDriver::~RunLoopDriver()
{
    // The listener goes first, so no change can call syncDescriptors during the teardown.
    listener.reset();
    for (int fd : descriptors)
        host.unregisterFd(fd);
}

// Brings the host's registrations in line with the library's. With 5 and 7 held and 7 and 9
// wanted, 5 is unregistered, 7 is left alone and 9 is registered.
void RunLoopDriver::syncDescriptors()
{
    auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();
    // Sorting is needed both for unique, which drops neighbouring duplicates, and for the binary
    // search below.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    for (int fd : descriptors)
        if (!std::binary_search(wanted.begin(), wanted.end(), fd))
            host.unregisterFd(fd);
    std::vector<int> kept;
    // The host is asked only about descriptors not held yet. One it refuses is not recorded, so
    // the next sync tries it again.
    for (int fd : wanted)
        if (std::find(descriptors.begin(), descriptors.end(), fd) != descriptors.end() ||
            host.registerFd(fd))
            kept.push_back(fd);
    descriptors = std::move(kept);
}

void RunLoopDriver::onFd(int fd)
{
    // A descriptor the driver no longer holds is ignored, which covers a host that still reports
    // one after it was unregistered.
    if (std::find(descriptors.begin(), descriptors.end(), fd) != descriptors.end())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(fd);
}

} // namespace VSTGUI
