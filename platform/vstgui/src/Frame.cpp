// The frame's event routing (hooks, observers, hover, focus, drags), timers and file selectors.

#include "Internal.h"

#include <algorithm>

namespace VSTGUI
{

struct CFrame::EventScope
{
    explicit EventScope(CFrame& f) : frame(f)
    {
        frame.remember();
        ++frame.eventDepth;
    }
    ~EventScope()
    {
        if (--frame.eventDepth == 0)
            frame.runAfterEventTasks();
        frame.forget();
    }
    CFrame& frame;
};

void CFrame::doAfterEventProcessing(std::function<void()> task)
{
    if (!task)
        return;
    if (eventDepth > 0)
        afterEventTasks.push_back(std::move(task));
    else
        task();
}

void CFrame::runAfterEventTasks()
{
    while (!afterEventTasks.empty())
    {
        auto tasks = std::move(afterEventTasks);
        afterEventTasks.clear();
        for (auto& t : tasks)
            t();
    }
}

void CFrame::registerKeyboardHook(IKeyboardHook* hook)
{
    if (hook && std::find(keyboardHooks.begin(), keyboardHooks.end(), hook) == keyboardHooks.end())
        keyboardHooks.push_back(hook);
}
void CFrame::unregisterKeyboardHook(IKeyboardHook* hook)
{
    keyboardHooks.erase(std::remove(keyboardHooks.begin(), keyboardHooks.end(), hook),
                        keyboardHooks.end());
}
void CFrame::registerMouseObserver(IMouseObserver* observer)
{
    if (observer &&
        std::find(mouseObservers.begin(), mouseObservers.end(), observer) == mouseObservers.end())
        mouseObservers.push_back(observer);
}
void CFrame::unregisterMouseObserver(IMouseObserver* observer)
{
    mouseObservers.erase(std::remove(mouseObservers.begin(), mouseObservers.end(), observer),
                         mouseObservers.end());
}

void CFrame::setFocusView(CView* view)
{
    if (view == focusView)
        return;
    CView* old = focusView;
    focusView = view;
    if (old)
        old->looseFocus();
    if (view && focusView == view)
        view->takeFocus();
}

namespace
{
bool isInside(const CView* view, const CView* ancestor)
{
    for (const CView* v = view; v; v = v->getParentView())
        if (v == ancestor)
            return true;
    return false;
}
} // namespace

void CFrame::onViewRemoved(CView* view)
{
    if (focusView && isInside(focusView, view))
        setFocusView(nullptr);
    if (mouseDownView && isInside(mouseDownView, view))
        mouseDownView = nullptr;
    if (dragView && isInside(dragView, view))
        dragView = nullptr;
    hovered.erase(
        std::remove_if(hovered.begin(), hovered.end(), [&](CView* v) { return isInside(v, view); }),
        hovered.end());
}

namespace
{
template <typename Hooks, typename Event>
bool consumedByObservers(Hooks hooks, Event& event, CFrame* frame)
{
    for (auto* h : hooks)
    {
        h->onMouseEvent(event, frame);
        if (event.consumed)
            return true;
    }
    return false;
}
} // namespace

CMouseEventResult CFrame::dispatchMouseDown(const CPoint& where, const CButtonState& buttons)
{
    EventScope scope(*this);
    MouseEvent event{MouseEvent::Down, where, buttons};
    if (consumedByObservers(mouseObservers, event, this))
        return kMouseEventHandled;
    // A click outside the focus view ends its edit.
    if (focusView)
    {
        CPoint local = where;
        focusView->frameToLocal(local);
        if (!focusView->getViewSize().pointInside(local))
            setFocusView(nullptr);
    }
    CPoint p = where;
    return CViewContainer::onMouseDown(p, buttons);
}

CMouseEventResult CFrame::dispatchMouseUp(const CPoint& where, const CButtonState& buttons)
{
    EventScope scope(*this);
    MouseEvent event{MouseEvent::Up, where, buttons};
    if (consumedByObservers(mouseObservers, event, this))
        return kMouseEventHandled;
    CPoint p = where;
    const auto result = CViewContainer::onMouseUp(p, buttons);
    updateHover(where, 0);
    return result;
}

CMouseEventResult CFrame::dispatchMouseMoved(const CPoint& where, const CButtonState& buttons)
{
    EventScope scope(*this);
    MouseEvent event{MouseEvent::Move, where, buttons};
    if (consumedByObservers(mouseObservers, event, this))
        return kMouseEventHandled;
    CPoint p = where;
    const auto result = CViewContainer::onMouseMoved(p, buttons);
    if (!buttons.getButtonState())
        updateHover(where, buttons);
    return result;
}

bool CFrame::dispatchMouseWheel(const CPoint& where, CMouseWheelAxis axis, float distance,
                                const CButtonState& buttons)
{
    EventScope scope(*this);
    MouseEvent event{MouseEvent::Wheel, where, buttons};
    if (consumedByObservers(mouseObservers, event, this))
        return true;
    return CViewContainer::onWheel(where, axis, distance, buttons);
}

std::vector<CView*> CFrame::viewChainAt(const CPoint& where, bool mouseEnabledOnly) const
{
    std::vector<CView*> chain;
    const CViewContainer* container = this;
    CPoint p = where;
    while (container)
    {
        CView* v = container->getViewAt(p, false, mouseEnabledOnly);
        if (!v)
            break;
        chain.push_back(v);
        p = container->toChildren(p);
        container = dynamic_cast<const CViewContainer*>(v);
    }
    return chain;
}

void CFrame::dispatchMouseExitedFrame()
{
    EventScope scope(*this);
    updateHover(CPoint(-1e9, -1e9), 0);
}

void CFrame::updateHover(const CPoint& where, const CButtonState& buttons)
{
    const std::vector<CView*> chain = viewChainAt(where, true);
    if (chain == hovered)
        return;
    const auto old = hovered;
    hovered = chain;
    for (auto it = old.rbegin(); it != old.rend(); ++it)
    {
        CView* v = *it;
        if (std::find(chain.begin(), chain.end(), v) != chain.end())
            continue;
        v->remember();
        CPoint local = where;
        v->frameToLocal(local);
        v->onMouseExited(local, buttons);
        for (auto* o : std::vector<IMouseObserver*>(mouseObservers))
            o->onMouseExited(v, this);
        v->forget();
    }
    for (CView* v : chain)
    {
        if (std::find(old.begin(), old.end(), v) != old.end())
            continue;
        if (std::find(hovered.begin(), hovered.end(), v) == hovered.end())
            continue; // removed by an earlier notification
        CPoint local = where;
        v->frameToLocal(local);
        v->onMouseEntered(local, buttons);
        for (auto* o : std::vector<IMouseObserver*>(mouseObservers))
            o->onMouseEntered(v, this);
    }
}

bool CFrame::dispatchKeyboardEvent(KeyboardEvent& event)
{
    EventScope scope(*this);
    for (auto* hook : std::vector<IKeyboardHook*>(keyboardHooks))
    {
        hook->onKeyboardEvent(event, this);
        if (event.consumed)
            return true;
    }
    for (CView* v = focusView; v && !event.consumed; v = v->getParentView())
    {
        v->remember();
        v->onKeyboardEvent(event);
        v->forget();
        if (focusView == nullptr)
            break;
    }
    return event.consumed;
}

CView* CFrame::dropTargetViewAt(const CPoint& where) const
{
    // The deepest view under the point with a drop target, or its nearest ancestor that has one.
    const std::vector<CView*> chain = viewChainAt(where, false);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if ((*it)->getDropTarget())
            return *it;
    return getDropTarget() ? const_cast<CFrame*>(this) : nullptr;
}

DragOperation CFrame::dispatchDragEnter(IDataPackage* data, const CPoint& where)
{
    EventScope scope(*this);
    dragView = dropTargetViewAt(where);
    if (!dragView)
        return DragOperation::None;
    CPoint local = where;
    dragView->frameToLocal(local);
    return dragView->getDropTarget()->onDragEnter(data, local);
}

DragOperation CFrame::dispatchDragMove(IDataPackage* data, const CPoint& where)
{
    EventScope scope(*this);
    CView* now = dropTargetViewAt(where);
    if (now != dragView)
    {
        if (dragView)
            dragView->getDropTarget()->onDragLeave(data, where);
        dragView = now;
        if (!dragView)
            return DragOperation::None;
        CPoint local = where;
        dragView->frameToLocal(local);
        return dragView->getDropTarget()->onDragEnter(data, local);
    }
    if (!dragView)
        return DragOperation::None;
    CPoint local = where;
    dragView->frameToLocal(local);
    return dragView->getDropTarget()->onDragMove(data, local);
}

void CFrame::dispatchDragLeave(IDataPackage* data, const CPoint& where)
{
    EventScope scope(*this);
    if (auto* v = std::exchange(dragView, nullptr))
    {
        CPoint local = where;
        v->frameToLocal(local);
        v->getDropTarget()->onDragLeave(data, local);
    }
}

bool CFrame::dispatchDrop(IDataPackage* data, const CPoint& where)
{
    EventScope scope(*this);
    CView* v = std::exchange(dragView, nullptr);
    if (!v)
        v = dropTargetViewAt(where);
    if (!v)
        return false;
    auto target = v->getDropTarget();
    CPoint local = where;
    v->frameToLocal(local);
    return target->onDrop(data, local);
}

CVSTGUITimer::CVSTGUITimer(CallbackFunc cb, uint32_t ms, bool doStart)
    : callback(std::move(cb)), fireTime(ms)
{
    if (doStart)
        start();
}

CVSTGUITimer::~CVSTGUITimer()
{
    stop();
}

bool CVSTGUITimer::start()
{
    if (running)
        return false;
    running = true;
    getPlatformFactory().getTimerScheduler().start(this);
    return true;
}

bool CVSTGUITimer::stop()
{
    if (!running)
        return false;
    running = false;
    getPlatformFactory().getTimerScheduler().stop(this);
    return true;
}

void CVSTGUITimer::setFireTime(uint32_t ms)
{
    if (ms == fireTime)
        return;
    fireTime = ms;
    if (running)
    {
        stop();
        start();
    }
}

void CVSTGUITimer::fire()
{
    if (!running || !callback)
        return;
    remember();
    callback(this);
    forget();
}

void SteppedTimerScheduler::start(CVSTGUITimer* timer)
{
    stop(timer);
    entries.push_back({timer, now + std::max<uint32_t>(1, timer->getFireTime())});
}

void SteppedTimerScheduler::stop(CVSTGUITimer* timer)
{
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const Entry& e) { return e.timer == timer; }),
                  entries.end());
}

void SteppedTimerScheduler::advance(uint32_t ms)
{
    for (uint32_t step = 0; step < ms; ++step)
    {
        ++now;
        std::vector<CVSTGUITimer*> due;
        for (auto& e : entries)
            if (e.due <= now)
            {
                due.push_back(e.timer);
                e.due = now + std::max<uint32_t>(1, e.timer->getFireTime());
            }
        for (auto* t : due)
        {
            // A timer stopped or deleted by an earlier callback of this step is gone from the list.
            const bool live = std::any_of(entries.begin(), entries.end(),
                                          [&](const Entry& e) { return e.timer == t; });
            if (live)
                t->fire();
        }
    }
}

CNewFileSelector* CNewFileSelector::create(CFrame* parent, Style style)
{
    return new CNewFileSelector(parent, style);
}

void CNewFileSelector::setDefaultExtension(const CFileExtension& e)
{
    auto it = std::find(extensions.begin(), extensions.end(), e);
    if (it != extensions.end())
        extensions.erase(it);
    extensions.insert(extensions.begin(), e);
}

bool CNewFileSelector::run(std::function<void(CNewFileSelector*)> cb)
{
    if (running)
        return false;
    running = true;
    callback = std::move(cb);
    result.clear();
    remember(); // released in finished
    getPlatformFactory().getPopupPresenter().showFileSelector(this);
    return true;
}

void CNewFileSelector::finished(std::vector<std::string> paths)
{
    if (!running)
        return;
    running = false;
    result = std::move(paths);
    if (!allowMultiple && result.size() > 1)
        result.resize(1);
    if (auto cb = std::move(callback))
        cb(this);
    forget();
}

} // namespace VSTGUI
