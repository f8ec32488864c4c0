/*
 * nxa::jucegui::accessibility::KeyboardTraverser: Tab and Shift-Tab in the order of full
 * traversal ids (a component's own id plus its ancestors'), wrapping at the ends, within the
 * nearest keyboard focus container. Widgets with the marker get an id on first look.
 *
 * FocusDebugger: while on, outlines the focused component in red and writes one info line per
 * focus change to the program's log (logging/Log.h).
 *
 * Threads: the message thread only.
 */
#pragma once

#include <cstdint>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "nxa/jucegui/accessibility/KeyboardEdits.h"

namespace nxa::jucegui::accessibility
{
/// The component's full traversal id, 0 for none; may issue and store ids on the way.
std::int64_t fullTraversalIdOf(juce::Component& c);

struct KeyboardTraverser : juce::KeyboardFocusTraverser
{
    using IssueIDIfMissingMarker = accessibility::IssueIDIfMissingMarker;
    enum Mode
    {
        START = 0,
        PRIOR = 1,
        NEXT = 2,
        END = 3
    };
    static constexpr const char* modeNames[4] = {"start", "prior", "next", "end"};

    static juce::Component* findNeighborByIndex(juce::Component* c, Mode mode);

    juce::Component* getDefaultComponent(juce::Component* parent) override;
    juce::Component* getNextComponent(juce::Component* current) override;
    juce::Component* getPreviousComponent(juce::Component* current) override;
};

struct FocusDebugger : juce::FocusChangeListener
{
    struct DbgComponent : juce::Component
    {
        DbgComponent();
        void paint(juce::Graphics& g) override;
    };

    explicit FocusDebugger(juce::Component& top);
    ~FocusDebugger() override;
    void setFocusDebugEnabled(bool b);
    void globalFocusChanged(juce::Component* focused) override;

    juce::Component& topComponent;
    bool enabled{false};
    std::unique_ptr<DbgComponent> debugComponent;

  private:
    void ensureDebugComponent();
};
} // namespace nxa::jucegui::accessibility
