// Views and containers: the tree, coordinates, drawing order and mouse routing.

#include "vstgui/frame.h"

#include <algorithm>

namespace VSTGUI
{

// Implements the view tree: a view keeps its rectangle in its parent's coordinates, and a
// container shifts points and rectangles by its own top left plus its transform offset on the way
// to its children. Painting walks the child list forwards, so later children lie on top, while
// mouse, wheel and lookup walk it backwards to meet the front one first. Repaint requests climb
// the other way, from view to parent, cut to the container's bounds at each level. Attaching runs
// from parent to child because a child finds its frame through its parent; detaching runs from
// child to parent.
CView::CView(const CRect& s) : size(s) {}

CView::~CView()
{
    // This runs in the base destructor, when the derived parts of the view are already gone. A
    // listener may use the pointer to identify the view, but must not rely on overridden methods.
    forEachListener([this](IViewListener* l) { l->viewWillDelete(this); });
}

void CView::draw(CDrawContext* context)
{
    if (background)
        background->draw(context, size);
    setDirty(false);
}

void CView::drawRect(CDrawContext* context, const CRect&)
{
    draw(context);
}

CMouseEventResult CView::onMouseDown(CPoint&, const CButtonState&)
{
    return kMouseEventNotImplemented;
}
CMouseEventResult CView::onMouseUp(CPoint&, const CButtonState&)
{
    return kMouseEventNotImplemented;
}
CMouseEventResult CView::onMouseMoved(CPoint&, const CButtonState&)
{
    return kMouseEventNotImplemented;
}
CMouseEventResult CView::onMouseCancel()
{
    return kMouseEventNotImplemented;
}
CMouseEventResult CView::onMouseEntered(CPoint&, const CButtonState&)
{
    return kMouseEventNotImplemented;
}
CMouseEventResult CView::onMouseExited(CPoint&, const CButtonState&)
{
    return kMouseEventNotImplemented;
}
bool CView::onWheel(const CPoint&, const CMouseWheelAxis&, const float&, const CButtonState&)
{
    return false;
}
void CView::onKeyboardEvent(KeyboardEvent&) {}
bool CView::hitTest(const CPoint& where, const CButtonState&)
{
    return size.pointInside(where);
}

// An unchanged rectangle returns early, so listeners hear of real changes alone, and they get the
// former rectangle along with the view.
void CView::setViewSize(const CRect& rect, bool invalidate)
{
    if (rect == size)
        return;
    const CRect old = size;
    // The area being left has to be repainted as well, so one request goes out before the change
    // and another after it.
    if (invalidate)
        invalid();
    size = rect;
    if (invalidate)
        invalid();
    forEachListener([&](IViewListener* l) { l->viewSizeChanged(this, old); });
}

void CView::setVisible(bool state)
{
    if (visible == state)
        return;
    // Both repaint requests are made while the view counts as visible: before the flag drops when
    // hiding, after it rises when showing.
    if (!state)
        invalid();
    visible = state;
    if (state)
        invalid();
    // A hidden view gives up the keyboard focus, or key events would go on to something the user
    // can't see.
    if (!state && frame && frame->getFocusView() == this)
        frame->setFocusView(nullptr);
}

// Takes a rectangle in the parent's coordinates. Without an attached parent the request is
// dropped, which is why callers need not check first.
void CView::invalidRect(const CRect& rect)
{
    if (!attachedToFrame || !parent)
        return;
    // The cast is unchecked: it relies on a parent being a container, as it is when addView sets
    // it.
    static_cast<CViewContainer*>(parent)->invalidChildRect(rect);
}

// Returns true just for the change from detached to attached. A second call returns false and
// tells the listeners nothing, so repeated calls are harmless to them.
bool CView::attached(CView* parentView)
{
    if (attachedToFrame)
        return false;
    parent = parentView;
    // The parent may be the frame itself; otherwise the frame is taken from what the parent
    // already knows. A parent outside a frame leaves this view detached, though its parent pointer
    // is set.
    frame = dynamic_cast<CFrame*>(parentView);
    if (!frame && parentView)
        frame = parentView->getFrame();
    attachedToFrame = frame != nullptr;
    if (attachedToFrame)
        forEachListener([this](IViewListener* l) { l->viewAttached(this); });
    return attachedToFrame;
}

bool CView::removed(CView*)
{
    if (!attachedToFrame)
        return false;
    // The frame and the listeners are told while the frame pointer is still set, so they can look
    // at the view in its old place. The parent pointer is left alone here; removeView clears it.
    if (frame)
        frame->onViewRemoved(this);
    forEachListener([this](IViewListener* l) { l->viewRemoved(this); });
    attachedToFrame = false;
    frame = nullptr;
    return true;
}

CPoint& CView::localToFrame(CPoint& point) const
{
    // Starts at the parent, not at the view, because the point is already in the parent's
    // coordinates. With a parent at (10, 10) and no transform offset, (5, 5) becomes (15, 15).
    for (const CView* c = parent; c; c = c->parent)
    {
        const auto* container = static_cast<const CViewContainer*>(c);
        point.offset(container->getViewSize().getTopLeft() + container->getTransformOffset());
    }
    return point;
}

// The mapping is a pure shift, so sending one origin point up the tree yields the whole distance
// to subtract.
CPoint& CView::frameToLocal(CPoint& point) const
{
    CPoint origin;
    localToFrame(origin);
    point.offset(-origin.x, -origin.y);
    return point;
}

CRect CView::translateToGlobal(const CRect& rect) const
{
    CPoint origin;
    localToFrame(origin);
    CRect r = rect;
    return r.offset(origin);
}

void CView::takeFocus()
{
    forEachListener([this](IViewListener* l) { l->viewTookFocus(this); });
}

void CView::looseFocus()
{
    forEachListener([this](IViewListener* l) { l->viewLostFocus(this); });
}

void CView::registerViewListener(IViewListener* listener)
{
    // A listener is kept once however often it registers, so a single unregister is enough.
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void CView::unregisterViewListener(IViewListener* listener)
{
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

CViewContainer::CViewContainer(const CRect& s) : CView(s) {}

CViewContainer::~CViewContainer()
{
    removeAll(true);
}

// Takes over the caller's reference without adding one. On false, for null or a view that already
// has a parent, ownership stays with the caller.
bool CViewContainer::addView(CView* view, CView* before)
{
    if (!view || view->parent)
        return false;
    // A null or unknown 'before' isn't found, so the position is the end of the list and the view
    // lands in front.
    auto at = std::find(children.begin(), children.end(), before);
    children.insert(at, view);
    view->parent = this;
    if (isAttached())
        view->attached(this);
    view->invalid();
    return true;
}

bool CViewContainer::addView(CView* view, const CRect& mouseableArea, bool enabled)
{
    (void)mouseableArea;
    if (!addView(view))
        return false;
    view->setMouseEnabled(enabled);
    return true;
}

bool CViewContainer::removeView(CView* view, bool withForget)
{
    auto it = std::find(children.begin(), children.end(), view);
    if (it == children.end())
        return false;
    // Must come first: a repaint request needs the parent and the attachment that the next steps
    // take away.
    view->invalid();
    if (mouseDownChild == view)
        mouseDownChild = nullptr;
    if (view->isAttached())
        view->removed(this);
    children.erase(it);
    view->parent = nullptr;
    // Releasing comes last because it may delete the view. Without withForget the container's
    // reference passes to the caller.
    if (withForget)
        view->forget();
    return true;
}

bool CViewContainer::removeAll(bool withForget)
{
    mouseDownChild = nullptr;
    // Ends because removeView erases one child per pass; going from the back avoids shifting the
    // rest.
    while (!children.empty())
        removeView(children.back(), withForget);
    return true;
}

bool CViewContainer::isChild(CView* view, bool deep) const
{
    for (auto* c : children)
    {
        if (c == view)
            return true;
        if (deep)
            if (auto* cc = dynamic_cast<CViewContainer*>(c); cc && cc->isChild(view, true))
                return true;
    }
    return false;
}

// newIndex is the place in the finished list. With {a, b, c}, moving a to 2 first leaves {b, c},
// then inserts at the end, giving {b, c, a}. An index equal to the child count is refused.
bool CViewContainer::changeViewZOrder(CView* view, uint32_t newIndex)
{
    auto it = std::find(children.begin(), children.end(), view);
    if (it == children.end() || newIndex >= children.size())
        return false;
    children.erase(it);
    children.insert(children.begin() + newIndex, view);
    view->invalid();
    return true;
}

CPoint CViewContainer::toChildren(const CPoint& where) const
{
    return where - size.getTopLeft() - transformOffset;
}

CView* CViewContainer::getViewAt(const CPoint& where, bool deep, bool mouseEnabledOnly) const
{
    const CPoint p = toChildren(where);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        CView* c = *it;
        if (!c->isVisible() || (mouseEnabledOnly && !c->getMouseEnabled()) ||
            !c->getViewSize().pointInside(p))
            continue;
        // A nested container with nothing under the point is itself the answer, so a deep search
        // doesn't fall through to siblings behind it.
        if (deep)
            if (auto* cc = dynamic_cast<CViewContainer*>(c))
                if (auto* inner = cc->getViewAt(p, true, mouseEnabledOnly))
                    return inner;
        return c;
    }
    return nullptr;
}

void CViewContainer::setBackgroundColor(const CColor& color)
{
    if (backgroundColor == color)
        return;
    backgroundColor = color;
    invalid();
}

void CViewContainer::setTransformOffset(const CPoint& offset)
{
    if (offset == transformOffset)
        return;
    transformOffset = offset;
    invalid();
}

// A bitmap wins over the colour, and a colour with zero alpha paints nothing, leaving what lies
// behind visible.
void CViewContainer::drawBackgroundRect(CDrawContext* context, const CRect& rect)
{
    if (auto* bitmap = getBackground())
        bitmap->draw(context, rect, backgroundOffset);
    else if (backgroundColor.alpha != 0)
    {
        context->setFillColor(backgroundColor);
        context->drawRect(rect, kDrawFilled);
    }
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect)
{
    CDrawContext::Transform own(*context, size.getTopLeft());
    const CRect local(0, 0, size.getWidth(), size.getHeight());
    CRect clip;
    context->getClipRect(clip);
    CRect bounded = local;
    bounded.bound(clip);
    // The update arrives in the parent's coordinates and is moved into this container's. For a
    // container at (10, 10, 40, 40), an update of (0, 0, 60, 60) becomes (-10, -10, 50, 50) and is
    // cut to (0, 0, 30, 30).
    CRect update = updateRect;
    update.offset(-size.left, -size.top);
    update.bound(bounded);
    if (update.isEmpty())
        return;
    context->setClipRect(update);
    // Gets the full rectangle, not the update, so a bitmap keeps its position when just a part is
    // repainted; the clip limits the pixels.
    drawBackgroundRect(context, local);
    // Set after the background, so the transform offset moves the children but not the backdrop.
    CDrawContext::Transform scrolled(*context, transformOffset);
    CRect childUpdate = update;
    childUpdate.offset(-transformOffset.x, -transformOffset.y);
    for (size_t i = 0; i < children.size(); ++i)
    {
        CView* c = children[i];
        if (!c->isVisible() || !c->getViewSize().rectOverlap(childUpdate))
            continue;
        CRect childClip = c->getViewSize();
        childClip.bound(childUpdate);
        CRect saved;
        context->getClipRect(saved);
        context->setClipRect(childClip);
        c->drawRect(context, childClip);
        // Repeated here because a child may override draw without clearing its own dirty flag.
        c->setDirty(false);
        context->setClipRect(saved);
    }
    setDirty(false);
}

// Offers the press from front to back until a child accepts. Just kMouseEventHandled makes that
// child the receiver of later moves and the release; another accepting answer ends the search
// without capture.
CMouseEventResult CViewContainer::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    const CPoint p = toChildren(where);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        CView* c = *it;
        if (!c->isVisible() || !c->getMouseEnabled() || !c->hitTest(p, buttons))
            continue;
        // A fresh copy per child, so one that changes the point doesn't disturb the next or the
        // caller.
        CPoint cp = p;
        const auto result = c->onMouseDown(cp, buttons);
        if (result == kMouseEventHandled)
            mouseDownChild = c;
        if (result != kMouseEventNotHandled && result != kMouseEventNotImplemented)
            return result;
    }
    return kMouseEventNotHandled;
}

CMouseEventResult CViewContainer::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    if (!mouseDownChild)
        return kMouseEventNotHandled;
    CView* c = mouseDownChild;
    // The extra reference keeps the child alive if its handler removes it from the tree.
    c->remember();
    CPoint cp = toChildren(where);
    const auto result = c->onMouseUp(cp, buttons);
    mouseDownChild = nullptr;
    c->forget();
    return result;
}

CMouseEventResult CViewContainer::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!mouseDownChild)
        return kMouseEventNotHandled;
    CView* c = mouseDownChild;
    CPoint cp = toChildren(where);
    const auto result = c->onMouseMoved(cp, buttons);
    // Either answer ends the capture, so the later release isn't delivered to this child.
    if (result == kMouseMoveEventHandledButDontNeedMoreEvents || result == kMouseEventNotHandled)
        mouseDownChild = nullptr;
    return result;
}

CMouseEventResult CViewContainer::onMouseCancel()
{
    if (!mouseDownChild)
        return kMouseEventNotHandled;
    auto* c = std::exchange(mouseDownChild, nullptr);
    return c->onMouseCancel();
}

bool CViewContainer::onWheel(const CPoint& where, const CMouseWheelAxis& axis,
                             const float& distance, const CButtonState& buttons)
{
    const CPoint p = toChildren(where);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        CView* c = *it;
        if (!c->isVisible() || !c->getMouseEnabled() || !c->getViewSize().pointInside(p))
            continue;
        if (c->onWheel(p, axis, distance, buttons))
            return true;
    }
    return false;
}

bool CViewContainer::attached(CView* parentView)
{
    // The container attaches itself first, because the children ask it for the frame.
    if (!CView::attached(parentView))
        return false;
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->attached(this);
    return true;
}

bool CViewContainer::removed(CView* parentView)
{
    if (!isAttached())
        return false;
    for (size_t i = children.size(); i-- > 0;)
        children[i]->removed(this);
    mouseDownChild = nullptr;
    return CView::removed(parentView);
}

void CViewContainer::setViewSize(const CRect& rect, bool invalidate)
{
    // The old size must be read before the base call overwrites it; the growth is computed from
    // it.
    const CRect old = size;
    CView::setViewSize(rect, invalidate);
    const CCoord dw = rect.getWidth() - old.getWidth(), dh = rect.getHeight() - old.getHeight();
    if (dw == 0 && dh == 0)
        return;
    for (auto* c : children)
    {
        const int32_t flags = c->getAutosizeFlags();
        if (flags == kAutosizeNone)
            continue;
        CRect r = c->getViewSize();
        // With a width growing by 20, a child at 10 to 30 goes to 30 to 50 if held on the right
        // alone, or stretches to 10 to 50 if held on both sides. Height works alike.
        if (flags & kAutosizeRight)
        {
            r.right += dw;
            if (!(flags & kAutosizeLeft))
                r.left += dw;
        }
        if (flags & kAutosizeBottom)
        {
            r.bottom += dh;
            if (!(flags & kAutosizeTop))
                r.top += dh;
        }
        c->setViewSize(r, invalidate);
        c->parentSizeChanged();
    }
}

void CViewContainer::invalidChildRect(const CRect& rect)
{
    // A child rectangle (5, 5, 50, 10) in a container at (10, 10, 40, 40) becomes (15, 15, 60,
    // 20), is cut to (15, 15, 40, 20), and goes on to the next parent. An empty remainder stops
    // the climb.
    CRect r = rect;
    r.offset(size.getTopLeft() + transformOffset);
    CRect visible = size;
    r.bound(visible);
    if (!r.isEmpty())
        invalidRect(r);
}

} // namespace VSTGUI
