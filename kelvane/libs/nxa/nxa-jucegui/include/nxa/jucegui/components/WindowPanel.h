/*
 * nxa::jucegui::components::WindowPanel: the base of a top-level editor panel (style class
 * "windowpanel"): a keyboard focus container that wants the focus, titled "Application Window"
 * for accessibility, painted with a vertical gradient from "bgstart" to "bgend".
 *
 * Its traversal mode chooses how Tab moves the focus inside it: mode 1 opts in to the library's
 * `KeyboardTraverser` (the order of full traversal ids); any other mode keeps JUCE's own order.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
struct WindowPanel : public juce::Component,
                     public style::ComponentStyleConsumer,
                     public style::SettingsConsumer
{
    static constexpr std::int32_t traversalById{1};

    explicit WindowPanel(std::int32_t traversalMode = 0);

    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    void paint(juce::Graphics& g) override;

    std::int32_t traversalMode;
};
} // namespace nxa::jucegui::components
