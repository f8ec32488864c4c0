/*
 * Lets a user change an integer-valued parameter by wheel, keyboard, popup menu or assistive
 * technology, and builds the popup menu itself. Those routes end in a call on the attached source
 * made inside withEditBracket, and several then repaint and announce the new value to
 * accessibility clients. A null source is a normal state: the input routes test for it, and
 * setValueFromUser relies on that test having been made. Menus open asynchronously, so their items
 * hold a weak reference to the widget and check it again when picked.
 */
#include "nxa/jucegui/components/DiscreteParamEditor.h"

#include <logging/Log.h>

#include "nxa/jucegui/component-adapters/PopupMenuParentMarker.h"

namespace nxa::jucegui::component_adapters
{
juce::Component* findPopupMenuParent(juce::Component* from)
{
    // The search begins with the component itself, so a marked component is its own menu parent,
    // and the nearest marked ancestor wins over outer ones. A null start skips the loop and gives
    // null.
    for (auto* c = from; c; c = c->getParentComponent())
        if (dynamic_cast<PopupMenuParentMarker*>(c))
            return c;
    return nullptr;
}
} // namespace nxa::jucegui::component_adapters

namespace nxa::jucegui::components
{
namespace
{
struct DiscreteParamEditorAH : juce::AccessibilityHandler
{
    // Presents the parameter to screen readers as a ranged number with text. It reads the editor's
    // source on every call, so it follows a source being attached or detached without being
    // rebuilt.
    struct DPEValue : juce::AccessibilityValueInterface
    {
        explicit DPEValue(DiscreteParamEditor& e) : editor(e) {}
        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override
        {
            return editor.source ? editor.source->getValue() : 0.0;
        }
        juce::String getCurrentValueAsString() const override
        {
            return editor.source ? juce::String::fromUTF8(editor.source->getValueAsString().c_str())
                                 : juce::String("-null-");
        }
        void setValue(double v) override
        {
            // The cast drops the fraction, so 2.9 arrives as 2. The source test is required
            // because setValueFromUser dereferences the pointer unchecked.
            if (editor.source)
                editor.setValueFromUser(static_cast<int>(v));
        }
        void setValueAsString(const juce::String& s) override
        {
            if (!editor.source)
                return;
            editor.withEditBracket(
                [&]
                {
                    // The value is stored before the notification goes out, so a client that reads
                    // back in response gets the new value.
                    editor.source->setValueAsString(s.toStdString());
                    editor.notifyAccessibilityValueChanged();
                    editor.repaint();
                });
        }
        AccessibleValueRange getRange() const override
        {
            // JUCE expects a minimum below the maximum, so a missing source or a one-value
            // parameter reports 0 to 1 instead of an empty range. The interval of 1 matches the
            // integer steps.
            if (!editor.source || editor.source->getMax() <= editor.source->getMin())
                return {{0.0, 1.0}, 1.0};
            return {{static_cast<double>(editor.source->getMin()),
                     static_cast<double>(editor.source->getMax())},
                    1.0};
        }
        DiscreteParamEditor& editor;
    };

    explicit DiscreteParamEditorAH(DiscreteParamEditor& e)
        : juce::AccessibilityHandler(e, e.accessibilityRole(),
                                     juce::AccessibilityActions().addAction(
                                         juce::AccessibilityActionType::showMenu, [] {}),
                                     Interfaces{std::make_unique<DPEValue>(e)})
    {
    }
};
} // namespace

DiscreteParamEditor::DiscreteParamEditor()
{
    setAccessible(true);
    // Without this JUCE would not give the component keyboard focus, and keyPressed would not be
    // reached.
    setWantsKeyboardFocus(true);
    // The default popup makes a fresh builder at each opening, so it lists the source attached at
    // that moment. The builder can be a local although the menu outlives it, because the item
    // actions hold their own copies of what they need.
    onPopupMenu = [this](const juce::ModifierKeys&)
    {
        DiscreteParamMenuBuilder builder;
        builder.source = source;
        builder.showMenu(this);
    };
}

DiscreteParamEditor::~DiscreteParamEditor()
{
    // The template argument is spelled out because nullptr alone gives the compiler no type to
    // deduce.
    data::switchDataSource<data::Discrete>(source, nullptr, this);
}

void DiscreteParamEditor::attachDataSource(data::Discrete* s)
{
    data::switchDataSource(source, s, this);
    if (source)
        setTitle(juce::String::fromUTF8(source->getLabel().c_str()));
    repaint();
}

void DiscreteParamEditor::sourceVanished(data::Discrete* s)
{
    // A notice about a source other than the current one is ignored, so it cannot detach a newer
    // source.
    if (s == source)
        attachDataSource(nullptr);
}

void DiscreteParamEditor::showPopup(const juce::ModifierKeys& m)
{
    if (onPopupMenu)
        onPopupMenu(m);
}

void DiscreteParamEditor::notifyAccessibilityValueChanged()
{
    // JUCE returns no handler while the component is not accessible or has no native window, so
    // the pointer must be tested.
    if (auto* h = getAccessibilityHandler())
        h->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
}

// Shared path for menu picks, accessibility input and the jump-to-value keys. Precondition: source
// is not null. The callers here test it before they call.
void DiscreteParamEditor::setValueFromUser(int v)
{
    withEditBracket(
        [&]
        {
            source->setValueFromGUI(v);
            notifyAccessibilityValueChanged();
            repaint();
        });
}

void DiscreteParamEditor::mouseMove(const juce::MouseEvent& e)
{
    restartIdleOnMove(e.x, e.y);
    hoverX = e.position.x;
    hoverY = e.position.y;
    repaint();
}

void DiscreteParamEditor::mouseEnter(const juce::MouseEvent& e)
{
    hoverX = e.position.x;
    hoverY = e.position.y;
    // Cleared on entry and again on exit, so that wheel travel left over from one visit does not
    // count towards a step in the next.
    wheelRemainder.reset();
    startHover();
    repaint();
}

void DiscreteParamEditor::mouseExit(const juce::MouseEvent&)
{
    endHover();
    repaint();
    wheelRemainder.reset();
}

void DiscreteParamEditor::mouseWheelMove(const juce::MouseEvent& e,
                                         const juce::MouseWheelDetails& w)
{
    // Forwarding hands the whole event to the parent, with its position converted to the parent's
    // coordinates. Nothing is edited here in that mode, even if there is no parent to receive it.
    if (forwardWheelToParent)
    {
        if (auto* p = getParentComponent())
            p->mouseWheelMove(e.getEventRelativeTo(p), w);
        return;
    }
    // Wheel movement is turned into whole steps, and zero means that there is no step to apply
    // yet. If jogFor gives -1, n is 1, and the step is 1 with wheelUpIncreases set or -1 without
    // it. With Ctrl held and a jog multiplier of 10, that becomes 10 or -10.
    const int n = -wheelRemainder.jogFor(w.deltaY, w.isReversed);
    if (n != 0 && source)
    {
        int step = wheelUpIncreases ? n : -n;
        if (e.mods.isCtrlDown())
            step *= source->getJogMultiplier();
        withEditBracket([&] { source->jog(step); });
    }
    if (onWheelEditOccurred)
        onWheelEditOccurred();
}

bool DiscreteParamEditor::keyPressed(const juce::KeyPress& key)
{
    using accessibility::KeyAction;
    const auto k = accessibility::decodeKey(key);
    // Returning false lets JUCE offer the key to parent components. The source test made here
    // covers every case of the switch, so the cases dereference it freely.
    if (!keyboardEditsEnabled() || k.action == KeyAction::None || !source)
        return false;
    switch (k.action)
    {
    case KeyAction::Return:
        logging::writeFormatted(logging::Level::debug, "%s:%d Unused Accessible Action", __FILE__,
                                __LINE__);
        // Return is reported as unhandled, so an enclosing component can still react to it.
        return false;
    case KeyAction::Increase:
    case KeyAction::Decrease:
    {
        int step = k.action == KeyAction::Increase ? 1 : -1;
        if (k.modifier == accessibility::EditModifier::Quantized)
            step *= source->getJogMultiplier();
        withEditBracket(
            [&]
            {
                source->jog(step);
                repaint();
                notifyAccessibilityValueChanged();
            });
        return true;
    }
    case KeyAction::ToMax:
        setValueFromUser(source->getMax());
        return true;
    case KeyAction::ToMin:
        setValueFromUser(source->getMin());
        return true;
    case KeyAction::ToDefault:
        setValueFromUser(source->getDefaultValue());
        return true;
    case KeyAction::ShowMenu:
        // A key press has no mouse modifiers to pass on, so the popup callback receives an empty
        // set.
        showPopup(juce::ModifierKeys());
        return true;
    case KeyAction::OpenTypeIn:
        openTypeIn();
        return true;
    case KeyAction::None:
        break;
    }
    return false;
}

std::unique_ptr<juce::AccessibilityHandler> DiscreteParamEditor::createAccessibilityHandler()
{
    return std::make_unique<DiscreteParamEditorAH>(*this);
}

namespace
{
/// The action of a value item: applied only while the target exists and still edits the source
/// the item was built for, so a menu outliving its widget or source does nothing.
std::function<void()> valueAction(DiscreteParamEditor* target, data::Discrete* builtFor, int v)
{
    // The weak pointer turns null when the widget is deleted. By contrast builtFor is only
    // compared and not dereferenced, so the source may be gone by the time the item is picked.
    juce::Component::SafePointer<juce::Component> weak(target);
    return [weak, builtFor, v]
    {
        auto* t = dynamic_cast<DiscreteParamEditor*>(weak.getComponent());
        if (!t || !t->source || (builtFor && t->source != builtFor))
            return;
        t->setValueFromUser(v);
    };
}

juce::String itemText(const data::Discrete& s, int v)
{
    return juce::String::fromUTF8(s.valueToString(v).c_str());
}
} // namespace

juce::PopupMenu DiscreteParamMenuBuilder::buildMenu(DiscreteParamEditor* target)
{
    juce::PopupMenu menu;
    // The target may be null, in which case the menu keeps the default look and the item actions
    // do nothing.
    if (target)
        menu.setLookAndFeel(&target->getLookAndFeel());
    if (!source)
    {
        menu.addSectionHeader("ERROR: No discrete data");
        return menu;
    }
    menu.addSectionHeader(juce::String::fromUTF8(source->getLabel().c_str()));
    menu.addSeparator();
    if (mode == LINEAR)
        populateLinearMenu(menu, target);
    else if (mode == GROUP_LIST)
        populateGroupListMenu(menu, target);
    return menu;
}

void DiscreteParamMenuBuilder::showMenu(DiscreteParamEditor* target)
{
    auto menu = buildMenu(target);
    juce::PopupMenu::Options options;
    // Options from the callback are used exactly as returned, and the marked parent is looked up
    // only when no callback is set. With neither, the default options apply.
    if (makeMenuOptions)
        options = makeMenuOptions();
    else if (auto* parent = component_adapters::findPopupMenuParent(target))
        options = options.withParentComponent(parent);
    // Returns at once. The chosen item's action runs later, possibly after this builder is
    // destroyed.
    menu.showMenuAsync(options);
}

void DiscreteParamMenuBuilder::populateLinearMenu(juce::PopupMenu& m, DiscreteParamEditor* target)
{
    const int current = source->getValue();
    // Both ends are included, so a range of 0 to 3 gives four items. A minimum above the maximum
    // gives none.
    for (int i = source->getMin(); i <= source->getMax(); ++i)
        m.addItem(itemText(*source, i), true, i == current, valueAction(target, source, i));
}

// Turns each run of neighbouring entries with the same group name into one submenu, and puts
// entries without a name straight into the menu. Entries A:1, A:2, unnamed 3, B:4 with current
// value 2 give a ticked submenu A, item 3, then an unticked submenu B. A name that returns after a
// different one starts a second submenu, so groupList must keep its groups together.
void DiscreteParamMenuBuilder::populateGroupListMenu(juce::PopupMenu& m,
                                                     DiscreteParamEditor* target)
{
    const int current = source->getValue();
    juce::PopupMenu pending;
    std::string pendingName;
    bool pendingTicked = false;
    auto flush = [&]
    {
        if (!pendingName.empty())
            m.addSubMenu(juce::String::fromUTF8(pendingName.c_str()), pending, true, nullptr,
                         pendingTicked);
        pending = juce::PopupMenu();
        pendingTicked = false;
    };
    for (const auto& e : groupList)
    {
        if (e.groupName != pendingName)
        {
            // The finished group has to be added before the new entry is handled, or an unnamed
            // item would land ahead of the group it follows.
            if (!pendingName.empty())
                flush();
            pendingName = e.groupName;
        }
        juce::PopupMenu::Item item(itemText(*source, e.value));
        item.setTicked(e.value == current).setAction(valueAction(target, nullptr, e.value));
        if (e.groupName.empty())
            m.addItem(std::move(item));
        else
            pending.addItem(std::move(item));
        // A submenu is ticked if one of its entries holds the current value, so the selection can
        // be found without opening it.
        pendingTicked = e.groupName.empty() ? false : (pendingTicked || e.value == current);
    }
    // The loop adds a group only when the name changes, so the last one is still waiting here.
    // With no group waiting this adds nothing.
    flush();
}

int DiscreteParamMenuBuilder::jog(int value, int direction) const
{
    if (!source)
        return value;
    if (mode == LINEAR)
    {
        // Passing an end lands on the opposite end, not on a remainder. With a range of 0 to 5, 5
        // + 1 gives 0, 0 - 1 gives 5, and 4 + 3 also gives 0.
        const int v = value + direction;
        if (v < source->getMin())
            return source->getMax();
        if (v > source->getMax())
            return source->getMin();
        return v;
    }
    // In group mode only the sign of direction matters: a larger step still moves by one entry.
    if (mode != GROUP_LIST || direction == 0 || groupList.empty())
        return value;
    const int current = source->getValue();
    const auto it = std::find_if(groupList.begin(), groupList.end(),
                                 [&](const Entry& e) { return e.value == current; });
    if (direction >= 1)
    {
        if (it == groupList.end() || std::next(it) == groupList.end())
            return source->getMin();
        return std::next(it)->value;
    }
    if (it == groupList.end())
        return source->getMax();
    if (it == groupList.begin())
        return groupList.back().value;
    return std::prev(it)->value;
}
} // namespace nxa::jucegui::components
