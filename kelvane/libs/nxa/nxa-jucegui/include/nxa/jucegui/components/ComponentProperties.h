/*
 * The widget library's component properties: the keyboard traversal ids and the CLAP parameter
 * id of a control, kept as integers in the component's property set.
 */
#pragma once

#include <cstdint>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace nxa::jucegui::components
{
extern const juce::Identifier traversalIdProperty;     // "nxajg-TraversalId"
extern const juce::Identifier fullTraversalIdProperty; // "nxajg-FullTraversalId"
extern const juce::Identifier clapParamIdProperty;     // "nxajg-ClapParamId"

void setTraversalId(juce::Component& c, std::int64_t value);
std::optional<std::int64_t> getTraversalId(const juce::Component& c);
void setFullTraversalId(juce::Component& c, std::int64_t value);
std::optional<std::int64_t> getFullTraversalId(const juce::Component& c);
void setClapParamId(juce::Component& c, std::uint32_t value);
std::optional<std::uint32_t> getClapParamId(const juce::Component& c);
} // namespace nxa::jucegui::components
