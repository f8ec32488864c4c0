/*
 * Gives a control for a continuous value its editing behaviour: mouse drags, wheel, keys, a
 * typed-in value and assistive technology all end up writing to the attached data source. Drag and
 * wheel can edit the modulation amount instead when editsModulation() says so. Mouse edits are
 * enclosed by onBeginEdit and onEndEdit, a drag holding its edit open from press to release, while
 * key and accessibility edits go through withEditBracket. Changes to the value itself are also
 * announced to the accessibility handler. The type-in overlay lives in the enclosing NamedPanel
 * but is owned here.
 */
#include "nxa/jucegui/components/ContinuousParamEditor.h"

#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/TypeInOverlay.h"

#include <cmath>

#include <logging/Log.h>

namespace nxa::jucegui::components
{
namespace
{
float clampTo(float v, float lo, float hi)
{
    // std::clamp is undefined when the low bound exceeds the high one, so a reversed range yields
    // its low bound instead.
    return lo <= hi ? std::clamp(v, lo, hi) : lo;
}

struct ContinuousParamEditorAH : juce::AccessibilityHandler
{
    struct CPEValue : juce::AccessibilityValueInterface
    {
        explicit CPEValue(ContinuousParamEditor& e) : editor(e) {}
        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override
        {
            return editor.continuous() ? editor.continuous()->getValue() : 0.0;
        }
        juce::String getCurrentValueAsString() const override
        {
            return editor.continuous()
                       ? juce::String::fromUTF8(editor.continuous()->getValueAsString().c_str())
                       : juce::String("null");
        }
        void setValue(double v) override
        {
            if (auto* s = editor.continuous())
                editor.withEditBracket(
                    [&]
                    {
                        s->setValueFromGUI(static_cast<float>(v));
                        editor.notifyAccessibilityValueChanged();
                    });
        }
        void setValueAsString(const juce::String& text) override
        {
            if (auto* s = editor.continuous())
                editor.withEditBracket(
                    [&]
                    {
                        s->setValueAsString(text.toStdString());
                        editor.notifyAccessibilityValueChanged();
                    });
        }
        AccessibleValueRange getRange() const override
        {
            auto* s = editor.continuous();
            // The comparison is negated so that an empty range, a reversed one and one with a NaN
            // bound all take the 0 to 1 fallback; a detached editor does too.
            if (!s || !(s->getMax() > s->getMin()))
                return {{0.0, 1.0}, 1.0};
            return {{s->getMin(), s->getMax()}, s->getRangeSpan() * 0.01};
        }
        ContinuousParamEditor& editor;
    };

    explicit ContinuousParamEditorAH(ContinuousParamEditor& e)
        : juce::AccessibilityHandler(e, juce::AccessibilityRole::slider,
                                     juce::AccessibilityActions().addAction(
                                         juce::AccessibilityActionType::showMenu, [] {}),
                                     Interfaces{std::make_unique<CPEValue>(e)})
    {
    }
};
} // namespace

ContinuousParamEditor::ContinuousParamEditor(Direction d) : direction(d)
{
    setAccessible(true);
    setWantsKeyboardFocus(true);
    setTitle("UnNamed Continuous");
}

ContinuousParamEditor::~ContinuousParamEditor()
{
    // The overlay was built with a reference to this editor, so it is destroyed first, while the
    // editor and its source are still in place.
    typeIn.reset();
    data::switchDataSource<data::Continuous>(source, nullptr, this);
}

void ContinuousParamEditor::attachDataSource(data::Continuous* s)
{
    data::switchDataSource(source, s, this);
    // The title is read once, on attaching; passing null detaches the source and leaves the
    // previous title.
    if (source)
        setTitle(juce::String::fromUTF8(source->getLabel().c_str()));
    repaint();
}

data::ContinuousModulatable* ContinuousParamEditor::continuousModulatable() const
{
    return dynamic_cast<data::ContinuousModulatable*>(source);
}

void ContinuousParamEditor::sourceVanished(data::Continuous* s)
{
    if (s == source)
        source = nullptr;
    repaint();
}

void ContinuousParamEditor::notifyAccessibilityValueChanged()
{
    // JUCE gives no handler for a component that is not accessible or not yet in a window, so the
    // event is then dropped.
    if (auto* h = getAccessibilityHandler())
        h->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
}

void ContinuousParamEditor::mouseMove(const juce::MouseEvent& e)
{
    restartIdleOnMove(e.x, e.y);
}
void ContinuousParamEditor::mouseEnter(const juce::MouseEvent&)
{
    startHover();
}
void ContinuousParamEditor::mouseExit(const juce::MouseEvent&)
{
    endHover();
}

void ContinuousParamEditor::mouseDown(const juce::MouseEvent& e)
{
    if (!guard())
        return;
    if (e.mods.isPopupMenu())
    {
        // A menu click opens no edit; POPUP makes mouseDrag ignore the movement and mouseUp skip
        // onEndEdit, which keeps begin and end paired.
        mouseMode = POPUP;
        if (onPopupMenu)
            onPopupMenu(e.mods);
        return;
    }
    mouseMode = DRAG;
    if (onBeginEdit)
        onBeginEdit();
    // The drag works from its own running value rather than reading the source back each time.
    // Small movements therefore still add up when the source rounds what it is given to a coarse
    // step.
    dragValue =
        editsModulation() ? continuousModulatable()->getModulationValuePM1() : source->getValue();
    lastMousePosition = e.position;
}

void ContinuousParamEditor::mouseUp(const juce::MouseEvent&)
{
    if (!guard())
        return;
    if (mouseMode == DRAG && onEndEdit)
        onEndEdit();
    mouseMode = NONE;
}

double ContinuousParamEditor::dragDelta(double dx, double dy) const
{
    // The result is a fraction of the range. Sideways, one component width covers it all: 10
    // pixels on a 100-pixel control give 0.1. The minimum of 7 prevents division by zero and
    // limits the speed of very narrow controls. Movement across the main axis counts for a tenth.
    if (direction == HORIZONTAL)
        return (dy * 0.1 + dx) / std::max(getWidth(), 7);
    // Otherwise 150 pixels cover the range whatever the control's size, so 15 pixels give 0.1.
    return (dx * 0.1 + dy) / 150.0;
}

void ContinuousParamEditor::mouseDrag(const juce::MouseEvent& e)
{
    if (!guard() || mouseMode != DRAG)
        return;
    const double dx = e.position.x - lastMousePosition.x;
    // Screen coordinates grow downwards, so the sign is turned to make an upward drag increase the
    // value.
    const double dy = -(e.position.y - lastMousePosition.y);
    const bool mod = editsModulation();
    auto* m = continuousModulatable();
    const double lo = mod ? (m->isModulationBipolar() ? -1.0 : 0.0) : source->getMin();
    const double hi = mod ? 1.0 : source->getMax();
    double change = (hi - lo) * dragDelta(dx, dy);
    if (e.mods.isShiftDown())
        change *= 0.1;
    if (!mod)
    {
        const float next =
            clampTo(static_cast<float>(dragValue + change), source->getMin(), source->getMax());
        if (e.mods.isCtrlDown() || alwaysQuantize)
            source->setValueFromGUIQuantized(next);
        else
            source->setValueFromGUI(next);
        notifyAccessibilityValueChanged();
        // The value kept is the clamped but unquantized one. Clamping means that a drag past the
        // end reacts as soon as it turns back, with no overshoot to undo first.
        dragValue = next;
    }
    else
    {
        // The bipolar span is 2 and the unipolar span 1; halving the first gives both the same
        // speed, so a 15-pixel vertical drag changes the amount by 0.1 either way. The result may
        // reach -1 to 1 in both cases.
        if (m->isModulationBipolar())
            change *= 0.5;
        const float next = clampTo(static_cast<float>(dragValue + change), -1.f, 1.f);
        m->setModulationValuePM1(next);
        dragValue = next;
    }
    lastMousePosition = e.position;
    repaint();
}

void ContinuousParamEditor::mouseDoubleClick(const juce::MouseEvent&)
{
    if (!guard())
        return;
    withEditBracket(
        [&]
        {
            source->setValueFromGUI(source->getDefaultValue());
            notifyAccessibilityValueChanged();
        });
    repaint();
}

void ContinuousParamEditor::mouseWheelMove(const juce::MouseEvent& e,
                                           const juce::MouseWheelDetails& w)
{
    // Written as a negated test so that a NaN delta is rejected along with the tiny ones, before
    // any edit is opened.
    if (!guard() || !(std::fabs(w.deltaY) >= 0.0001f))
        return;
    if (onBeginEdit)
        onBeginEdit();
    const bool quantize = e.mods.isCtrlDown() || alwaysQuantize;
    // Each of the two flags flips the direction, so with both set the original sign returns.
    double d = w.deltaY;
    if (w.isReversed)
        d = -d;
    if (invertScrollWheel)
        d = -d;
    const double notches = d / wheelDeltaPerNotch;
    if (!editsModulation())
    {
        // One notch moves a 64th of the range, for example 0.015625 on a span of 1, and Shift
        // makes that a tenth.
        double step = source->getRangeSpan() * notches / 64.0;
        // When quantizing, the wheel supplies only the direction: each event moves one quantized
        // step however large its delta, and Shift has no effect.
        if (quantize)
            step = std::copysign(std::fabs(source->getQuantizedStep()), step);
        else if (e.mods.isShiftDown())
            step *= 0.1;
        const float next = clampTo(static_cast<float>(source->getValue() + step), source->getMin(),
                                   source->getMax());
        if (quantize)
            source->setValueFromGUIQuantized(next);
        else
            source->setValueFromGUI(next);
        notifyAccessibilityValueChanged();
    }
    else
    {
        auto* m = continuousModulatable();
        // The modulation amount spans -1 to 1, hence the factor 2: one notch changes it by
        // 0.03125.
        double step = 2.0 * notches / 64.0;
        if (quantize)
            step = std::copysign(std::fabs(m->getModulationQuantizedStep()), step);
        else if (e.mods.isShiftDown())
            step *= 0.1;
        m->setModulationValuePM1(
            clampTo(static_cast<float>(m->getModulationValuePM1() + step), -1.f, 1.f));
    }
    // A wheel event has no release to wait for, so its edit closes here, before
    // onWheelEditOccurred is told of it.
    if (onEndEdit)
        onEndEdit();
    if (onWheelEditOccurred)
        onWheelEditOccurred();
    repaint();
}

void ContinuousParamEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFFFF0000));
}

bool ContinuousParamEditor::keyPressed(const juce::KeyPress& key)
{
    using accessibility::KeyAction;
    const auto k = accessibility::decodeKey(key);
    // Returning false lets JUCE offer the key to the parent components, so keys this editor has no
    // use for still work elsewhere.
    if (!keyboardEditsEnabled() || k.action == KeyAction::None || !source)
        return false;
    const float lo = source->getMin(), hi = source->getMax();
    auto set = [&](float v)
    {
        withEditBracket(
            [&]
            {
                source->setValueFromGUI(v);
                repaint();
                notifyAccessibilityValueChanged();
            });
    };
    switch (k.action)
    {
    case KeyAction::Return:
        logging::writeFormatted(logging::Level::debug, "%s:%d Unused Accessible Action", __FILE__,
                                __LINE__);
        return false;
    case KeyAction::Increase:
    case KeyAction::Decrease:
    {
        const float sign = k.action == KeyAction::Increase ? 1.f : -1.f;
        float next;
        // The target is clamped before it is quantized. alwaysQuantize takes this path even with
        // Shift held, so Fine has no effect then.
        if (k.modifier == accessibility::EditModifier::Quantized || alwaysQuantize)
            next = source->quantize(
                clampTo(source->getValue() + sign * source->getQuantizedStep(), lo, hi));
        else
        {
            // A plain press moves a fortieth of the range and a fine one a four-hundredth: 0.025
            // and 0.0025 on a span of 1.
            float step = source->getRangeSpan() * sign * 0.025f;
            if (k.modifier == accessibility::EditModifier::Fine)
                step *= 0.1f;
            next = clampTo(source->getValue() + step, lo, hi);
        }
        set(next);
        return true;
    }
    case KeyAction::ToMax:
        set(hi);
        return true;
    case KeyAction::ToMin:
        set(lo);
        return true;
    case KeyAction::ToDefault:
        set(source->getDefaultValue());
        return true;
    case KeyAction::ShowMenu:
        // The key counts as handled even when no menu callback is set. There is no mouse event to
        // take modifiers from, so an empty set is passed.
        if (onPopupMenu)
            onPopupMenu(juce::ModifierKeys());
        return true;
    case KeyAction::OpenTypeIn:
        openTypeIn();
        return true;
    case KeyAction::None:
        break;
    }
    return false;
}

void ContinuousParamEditor::showTypeIn()
{
    // The position is summed up the tree until it is relative to the NamedPanel: an editor at (10,
    // 20) inside a child at (5, 30) gives (15, 50). Without such a panel above it, no overlay
    // opens.
    auto position = getPosition();
    auto* parent = getParentComponent();
    while (parent && !dynamic_cast<NamedPanel*>(parent))
    {
        position += parent->getPosition();
        parent = parent->getParentComponent();
    }
    if (!parent)
        return;
    typeIn = std::make_unique<TypeInOverlay>(*this);
    const auto at =
        TypeInOverlay::placeInPanel(position, {parent->getWidth(), parent->getHeight()});
    // The overlay has to be in the tree and visible before it asks for focus, as JUCE gives
    // keyboard focus only to a component that is showing.
    parent->addAndMakeVisible(*typeIn);
    typeIn->setBounds(at.x, at.y, TypeInOverlay::width, TypeInOverlay::height);
    typeIn->toFront(false);
    typeIn->grabKeyboardFocus();
}

void ContinuousParamEditor::dismissTypeIn()
{
    // The focus comes back from the overlay; focus that moved on to another control stays there.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (isShowing() && (!focused || (typeIn && typeIn->isParentOf(focused))))
        grabKeyboardFocus();
    // Only the overlay being dismissed goes: one opened again meanwhile stays.
    juce::MessageManager::callAsync(
        [self = juce::Component::SafePointer<ContinuousParamEditor>(this),
         overlay = juce::Component::SafePointer<juce::Component>(typeIn.get())]
        {
            // Both safe pointers turn null if their component is destroyed before the callback
            // runs. Deferring the deletion also lets a call that came from the overlay itself
            // return before the overlay goes.
            if (self && overlay && self->typeIn.get() == overlay.getComponent())
                self->typeIn.reset();
        });
}

std::unique_ptr<juce::AccessibilityHandler> ContinuousParamEditor::createAccessibilityHandler()
{
    return std::make_unique<ContinuousParamEditorAH>(*this);
}
} // namespace nxa::jucegui::components
