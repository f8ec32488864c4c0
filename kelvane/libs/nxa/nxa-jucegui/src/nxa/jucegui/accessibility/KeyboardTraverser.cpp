/*
 * Orders keyboard focus by numeric ids instead of by position on screen, and can outline the
 * focused component for debugging. A component's full id is the sum of its own id and those of its
 * ancestors, worked out on demand and then stored in the component's properties. The traverser
 * compares full ids within the nearest enclosing focus container, wraps round at either end and
 * falls back on JUCE's own order when ids give no answer. The debugger listens for focus changes
 * and logs the same full id.
 */
#include "nxa/jucegui/accessibility/KeyboardTraverser.h"

#include <limits>
#include <sstream>

#include <logging/Log.h>

#include "nxa/jucegui/components/ComponentProperties.h"

namespace nxa::jucegui::accessibility
{
namespace
{
// One inaccessible ancestor is enough to rule a component out, even when the component itself is
// accessible.
bool accessibleChain(const juce::Component& c)
{
    for (auto* p = &c; p; p = p->getParentComponent())
        if (!p->isAccessible())
            return false;
    return true;
}

std::int64_t ownId(const juce::Component& c)
{
    return components::getTraversalId(c).value_or(0);
}
} // namespace

std::int64_t fullTraversalIdOf(juce::Component& c)
{
    if (!accessibleChain(c))
        return 0;
    // A component without an id of its own gets one only if it carries the marker type; otherwise
    // its full id is 0, which the search reads as "not in the order".
    if (ownId(c) == 0)
    {
        if (!dynamic_cast<IssueIDIfMissingMarker*>(&c))
            return 0;
        if (auto* parent = c.getParentComponent())
        {
            std::int64_t largest = 0;
            for (auto* sibling : parent->getChildren())
                if (sibling != &c)
                    largest = std::max(largest, ownId(*sibling));
            // The new id follows the largest among the siblings and is at least 3: siblings with 1
            // and 5 give 6, and no numbered sibling gives 3.
            components::setTraversalId(c, std::max<std::int64_t>(3, largest + 1));
        }
    }
    // A stored full id wins over a fresh sum, so code that changes an own id after this point must
    // also update the stored value.
    if (const auto stored = components::getFullTraversalId(c))
        return *stored;
    std::int64_t sum = 0;
    for (auto* p = &c; p; p = p->getParentComponent())
        sum += ownId(*p);
    // A sum of 0 is not stored, so the component is worked out again next time, when it may have
    // gained a parent or an id. Own ids of 3 and 1000 on component and parent give 1003.
    if (sum != 0)
        components::setFullTraversalId(c, sum);
    return sum;
}

juce::Component* KeyboardTraverser::findNeighborByIndex(juce::Component* c, Mode mode)
{
    if (!c)
        return nullptr;
    juce::Component* scope = c->getParentComponent();
    while (scope && !scope->isKeyboardFocusContainer())
        scope = scope->getParentComponent();
    if (!scope)
        return nullptr;
    const auto current = fullTraversalIdOf(*c);
    if (current == 0)
        return nullptr;
    // Searches for the smallest id start from the largest possible value and the others from the
    // smallest, so the first candidate always improves on it. With ids 3, 5 and 9 and the current
    // at 5, NEXT finds 9 and PRIOR finds 3.
    const bool wantsLow = mode == START || mode == NEXT;
    auto best = wantsLow ? std::numeric_limits<std::int64_t>::max()
                         : std::numeric_limits<std::int64_t>::min();
    juce::Component* result = nullptr;
    std::function<void(juce::Component&)> visit = [&](juce::Component& k)
    {
        // Returning here also leaves out the whole subtree, since children of a hidden or disabled
        // component cannot usefully take focus.
        if (!k.isVisible() || !k.isEnabled())
            return;
        if (accessibleChain(k))
            if (const auto a = fullTraversalIdOf(k); a != 0)
            {
                const bool take =
                    (mode == START && a < best) || (mode == PRIOR && a < current && a > best) ||
                    (mode == NEXT && a > current && a < best) || (mode == END && a > best);
                if (take)
                {
                    best = a;
                    result = &k;
                }
            }
        for (auto* child : k.getChildren())
            visit(*child);
    };
    visit(*scope);
    return result;
}

juce::Component* KeyboardTraverser::getDefaultComponent(juce::Component* parent)
{
    if (auto* c = findNeighborByIndex(parent, START))
        return c;
    return juce::KeyboardFocusTraverser::getDefaultComponent(parent);
}

juce::Component* KeyboardTraverser::getNextComponent(juce::Component* current)
{
    if (auto* c = findNeighborByIndex(current, NEXT))
        return c;
    // Nothing lies after the last id, so the search wraps to the lowest one.
    if (auto* c = findNeighborByIndex(current, START))
        return c;
    return juce::KeyboardFocusTraverser::getNextComponent(current);
}

juce::Component* KeyboardTraverser::getPreviousComponent(juce::Component* current)
{
    if (auto* c = findNeighborByIndex(current, PRIOR))
        return c;
    if (auto* c = findNeighborByIndex(current, END))
        return c;
    return juce::KeyboardFocusTraverser::getPreviousComponent(current);
}

FocusDebugger::DbgComponent::DbgComponent()
{
    // The outline must not disturb what it shows: it takes neither focus nor clicks, and being
    // inaccessible it has full id 0 and stays out of the traversal order.
    setTitle("Debug Component");
    setAccessible(false);
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    setInterceptsMouseClicks(false, false);
}

void FocusDebugger::DbgComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::red.withAlpha(0.1f));
    g.setColour(juce::Colours::red);
    g.drawRect(getLocalBounds(), 1);
}

FocusDebugger::FocusDebugger(juce::Component& top) : topComponent(top)
{
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

FocusDebugger::~FocusDebugger()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    if (debugComponent)
        topComponent.removeChildComponent(debugComponent.get());
}

void FocusDebugger::ensureDebugComponent()
{
    if (debugComponent)
        return;
    debugComponent = std::make_unique<DbgComponent>();
    topComponent.addAndMakeVisible(*debugComponent);
}

void FocusDebugger::setFocusDebugEnabled(bool b)
{
    enabled = b;
    if (b)
        ensureDebugComponent();
    if (debugComponent)
        debugComponent->setVisible(b);
}

void FocusDebugger::globalFocusChanged(juce::Component* focused)
{
    if (!focused || !enabled)
        return;
    ensureDebugComponent();
    debugComponent->toFront(false);
    // The bounds start relative to the direct parent; adding each ancestor's position up to
    // topComponent makes them relative to it. A control at (5, 5) in a panel at (10, 20) is
    // outlined at (15, 25).
    auto r = focused->getBoundsInParent();
    for (auto* p = focused->getParentComponent(); p && p != &topComponent;
         p = p->getParentComponent())
        r += p->getPosition();
    std::ostringstream line;
    line << "FD : [" << std::hex << reinterpret_cast<std::uintptr_t>(focused) << std::dec << "] "
         << focused->getTitle() << " @ " << r.toString()
         << " traversalId=" << fullTraversalIdOf(*focused);
    logging::write(logging::Level::info, line.str());
    debugComponent->setBounds(r);
}
} // namespace nxa::jucegui::accessibility
