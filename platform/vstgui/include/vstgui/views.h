/*
 * Defines the base view, the container that nests views, and the key events, drag data and
 * listener interfaces used with them. A view holds plain pointers to its parent and frame, and a
 * container holds plain pointers to its children, so the tree itself is not built on shared
 * ownership. A view's rectangle is in its parent's coordinates, which means that a point passed
 * down the tree has to be converted at each container, scroll offset included. Listeners are told
 * of changes to a view, and a separate interface carries the value changes of controls.
 */
#pragma once
// The view tree: views, containers, scrolling, drag and drop, and the keyboard event.

#include "vstgui/drawing.h"

#include <functional>
#include <vector>

namespace VSTGUI
{

class CFrame;
class CViewContainer;

// Values count up from zero without gaps, so NumPad0 to NumPad9 and F1 to F12 each form a run:
// NumPad0 plus 3 is NumPad3. A name inserted in the middle would shift the number of every name
// after it.
enum class VirtualKey : uint16_t
{
    None = 0,
    Back,
    Tab,
    Clear,
    Return,
    Pause,
    Escape,
    Space,
    End,
    Home,
    Left,
    Up,
    Right,
    Down,
    PageUp,
    PageDown,
    Insert,
    Delete,
    Enter, // the keypad's Enter key
    NumPad0,
    NumPad1,
    NumPad2,
    NumPad3,
    NumPad4,
    NumPad5,
    NumPad6,
    NumPad7,
    NumPad8,
    NumPad9,
    Multiply,
    Add,
    Subtract,
    Decimal,
    Divide,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};

// Single bits to be joined into KeyboardEvent::modifiers: Shift with Control is 1 | 4 = 5, and
// masking that with kModifierAlt gives 0.
enum ModifierKey : uint32_t
{
    kModifierShift = 1,
    kModifierAlt = 2,
    kModifierControl = 4
};

// A default event is a KeyDown with no character, no virtual key and no modifiers. Handlers take
// it by reference, so setting consumed is how one handler tells the next that the key is used up.
struct KeyboardEvent
{
    enum Type
    {
        KeyDown,
        KeyUp
    } type{KeyDown};
    char32_t character{}; // the typed character, 0 for a virtual key
    VirtualKey virt{VirtualKey::None};
    uint32_t modifiers{};
    bool consumed{};
};

// What a drag carries.
class IDataPackage
{
  public:
    enum Type
    {
        kFilePath = 0,
        kText,
        kBinary,
        // Also the answer StringDataPackage gives for an index past its last entry.
        kError
    };
    // Virtual so that a package deleted through this interface runs its own destructor.
    virtual ~IDataPackage() = default;
    virtual uint32_t getCount() const = 0;
    virtual uint32_t getDataSize(uint32_t index) const = 0;
    virtual Type getDataType(uint32_t index) const = 0;
    virtual uint32_t getData(uint32_t index, const void*& buffer, Type& type) const = 0;
};

// A package of file paths or texts held by value.
class StringDataPackage : public IDataPackage
{
  public:
    // Takes the list by value and moves it in, so passing a temporary copies no strings. One type
    // covers all entries; a package can't mix paths and texts.
    StringDataPackage(std::vector<std::string> items, Type type)
        : entries(std::move(items)), kind(type)
    {
    }
    uint32_t getCount() const override { return static_cast<uint32_t>(entries.size()); }
    // Length in bytes without a terminating zero, so "abc" gives 3. An index past the end gives 0,
    // the same as an empty text; getDataType tells the two apart.
    uint32_t getDataSize(uint32_t i) const override
    {
        return i < entries.size() ? static_cast<uint32_t>(entries[i].size()) : 0;
    }
    Type getDataType(uint32_t i) const override { return i < entries.size() ? kind : kError; }
    uint32_t getData(uint32_t i, const void*& buffer, Type& type) const override;

  private:
    std::vector<std::string> entries;
    Type kind;
};

enum class DragOperation
{
    Copy,
    Move,
    None
};

// Reference counted through CBaseObject, because a view shares its target through a SharedPointer.
class IDropTarget : public CBaseObject
{
  public:
    virtual DragOperation onDragEnter(IDataPackage* data, const CPoint& where) = 0;
    virtual DragOperation onDragMove(IDataPackage* data, const CPoint& where) = 0;
    virtual void onDragLeave(IDataPackage* data, const CPoint& where) = 0;
    virtual bool onDrop(IDataPackage* data, const CPoint& where) = 0;
};

class CView;
// Views store plain pointers to these and don't own them, so a listener must unregister before it
// is destroyed if the view lives on.
class IViewListener
{
  public:
    virtual ~IViewListener() = default;
    virtual void viewSizeChanged(CView* view, const CRect& oldSize) = 0;
    virtual void viewAttached(CView* view) = 0;
    virtual void viewRemoved(CView* view) = 0;
    virtual void viewLostFocus(CView* view) = 0;
    virtual void viewTookFocus(CView* view) = 0;
    virtual void viewWillDelete(CView* view) = 0;
};

// Gives every callback an empty body, so a listener can derive from this and override just the
// ones it needs.
class ViewListenerAdapter : public IViewListener
{
  public:
    void viewSizeChanged(CView*, const CRect&) override {}
    void viewAttached(CView*) override {}
    void viewRemoved(CView*) override {}
    void viewLostFocus(CView*) override {}
    void viewTookFocus(CView*) override {}
    void viewWillDelete(CView*) override {}
};

// One bit for each edge: left with right is 1 | 4 = 5, and kAutosizeAll is 15.
enum CViewAutosizing : int32_t
{
    kAutosizeNone = 0,
    kAutosizeLeft = 1 << 0,
    kAutosizeTop = 1 << 1,
    kAutosizeRight = 1 << 2,
    kAutosizeBottom = 1 << 3,
    kAutosizeAll = kAutosizeLeft | kAutosizeTop | kAutosizeRight | kAutosizeBottom,
};

// A rectangle of the editor. Its size is in the coordinates of its parent; the mouse positions it
// receives are in the same coordinates.
class CView : public CBaseObject
{
  public:
    explicit CView(const CRect& size);
    ~CView() override;

    virtual void draw(CDrawContext* context);
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);

    // The point is a mutable reference, so an override that shifts it into other coordinates
    // changes it for its caller too unless it works on a copy.
    virtual CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseCancel();
    virtual CMouseEventResult onMouseEntered(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseExited(CPoint& where, const CButtonState& buttons);
    virtual bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                         const CButtonState& buttons);
    // Keys reach the focus view first, then its parents, until one consumes them.
    virtual void onKeyboardEvent(KeyboardEvent& event);
    virtual bool hitTest(const CPoint& where, const CButtonState& buttons = -1);

    virtual void setViewSize(const CRect& rect, bool invalidate = true);
    const CRect& getViewSize() const { return size; }
    CCoord getWidth() const { return size.getWidth(); }
    CCoord getHeight() const { return size.getHeight(); }
    virtual void parentSizeChanged() {}
    void setAutosizeFlags(int32_t flags) { autosizeFlags = flags; }
    int32_t getAutosizeFlags() const { return autosizeFlags; }

    virtual void setVisible(bool state);
    bool isVisible() const { return visible; }
    void setMouseEnabled(bool state) { mouseEnabled = state; }
    bool getMouseEnabled() const { return mouseEnabled; }
    void setWantsFocus(bool state) { wantsFocus = state; }
    bool getWantsFocus() const { return wantsFocus; }
    // Records the flag and asks for no repaint; invalid() is the call for that.
    virtual void setDirty(bool state = true) { dirty = state; }
    bool isDirty() const { return dirty; }
    // size is in the parent's coordinates, and so is the rectangle handed to invalidRect here.
    virtual void invalid() { invalidRect(size); }
    virtual void invalidRect(const CRect& rect);

    // Stores the bitmap without a repaint, so call invalid() as well when the view is already
    // showing.
    void setBackground(CBitmap* bitmap) { background = bitmap; }
    CBitmap* getBackground() const { return background; }

    CView* getParentView() const { return parent; }
    CFrame* getFrame() const { return frame; }
    bool isAttached() const { return attachedToFrame; }
    virtual bool attached(CView* parentView);
    virtual bool removed(CView* parentView);

    // Between this view's own (its parent's) coordinates and the frame's.
    CPoint& localToFrame(CPoint& point) const;
    CPoint& frameToLocal(CPoint& point) const;
    CRect translateToGlobal(const CRect& rect) const;

    virtual void takeFocus();
    virtual void looseFocus();

    void setDropTarget(const SharedPointer<IDropTarget>& target) { dropTarget = target; }
    SharedPointer<IDropTarget> getDropTarget() const { return dropTarget; }

    void registerViewListener(IViewListener* listener);
    void unregisterViewListener(IViewListener* listener);

  protected:
    // Calls f over a copy of the list, because a callback may register or unregister listeners and
    // so change the vector being walked. A listener added during the round is first called in the
    // next one, and one removed during it still gets this call.
    template <typename F> void forEachListener(F&& f)
    {
        auto copy = listeners;
        for (auto* l : copy)
            f(l);
    }
    // Protected so that derived controls can read it directly when they draw. Change it through
    // setViewSize, which is virtual and lets containers lay out their contents again.
    CRect size;
    int32_t autosizeFlags{kAutosizeNone};

  private:
    // There are no public setters for parent, frame and attachedToFrame, so these classes need
    // direct access.
    friend class CViewContainer;
    friend class CFrame;
    // Not owned: a child doesn't keep its parent or its frame alive.
    CView* parent{};
    CFrame* frame{};
    bool attachedToFrame{};
    bool visible{true};
    bool mouseEnabled{true};
    bool wantsFocus{};
    bool dirty{};
    SharedPointer<CBitmap> background;
    SharedPointer<IDropTarget> dropTarget;
    std::vector<IViewListener*> listeners;
};

// A view with children. Children's sizes are relative to the container's top left corner.
class CViewContainer : public CView
{
  public:
    explicit CViewContainer(const CRect& size);
    ~CViewContainer() override;

    // Takes over the caller's reference to `view`.
    virtual bool addView(CView* view, CView* before = nullptr);
    bool addView(CView* view, const CRect& mouseableArea, bool mouseEnabled = true);
    virtual bool removeView(CView* view, bool withForget = true);
    virtual bool removeAll(bool withForget = true);
    bool isChild(CView* view, bool deep = false) const;
    uint32_t getNbViews() const { return static_cast<uint32_t>(children.size()); }
    // Null for an index outside the list, so callers need no range check of their own.
    CView* getView(uint32_t index) const
    {
        return index < children.size() ? children[index] : nullptr;
    }
    bool hasChildren() const { return !children.empty(); }
    bool changeViewZOrder(CView* view, uint32_t newIndex);
    // The topmost visible child (deepest when `deep`) under a point in this container's own
    // coordinates.
    CView* getViewAt(const CPoint& where, bool deep = false, bool mouseEnabledOnly = false) const;

    virtual void setBackgroundColor(const CColor& color);
    virtual CColor getBackgroundColor() const { return backgroundColor; }
    void setBackgroundOffset(const CPoint& offset) { backgroundOffset = offset; }
    const CPoint& getBackgroundOffset() const { return backgroundOffset; }
    // Moves every child's content, as a scroll does.
    void setTransformOffset(const CPoint& offset);
    // Negative once content is scrolled right or down: scrolling down by 50 stores (0, -50).
    const CPoint& getTransformOffset() const { return transformOffset; }

    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    virtual void drawBackgroundRect(CDrawContext* context, const CRect& rect);
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;
    bool attached(CView* parentView) override;
    bool removed(CView* parentView) override;
    void setViewSize(const CRect& rect, bool invalidate = true) override;
    // A rectangle of the children's coordinates needs painting.
    void invalidChildRect(const CRect& rect);

    // A point of the parent's coordinates in the children's.
    CPoint toChildren(const CPoint& where) const;

  private:
    // Plain pointers, although addView takes over a reference for each. Whatever drops a child
    // from this list must also settle that reference.
    std::vector<CView*> children;
    CColor backgroundColor{kTransparentCColor};
    CPoint backgroundOffset;
    CPoint transformOffset;
    CView* mouseDownChild{};
};

class CControl;
// valueChanged has to be supplied, while the edit callbacks are optional. A knob drag arrives as
// controlBeginEdit, any number of valueChanged calls and then controlEndEdit, so a listener can
// treat the gesture as one change.
class IControlListener
{
  public:
    virtual ~IControlListener() = default;
    virtual void valueChanged(CControl* control) = 0;
    virtual void controlBeginEdit(CControl*) {}
    virtual void controlEndEdit(CControl*) {}
};

} // namespace VSTGUI
