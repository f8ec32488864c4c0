/*
 * Keeps traversal and parameter ids in a component's JUCE property set, so any component can carry
 * them without a special base class.
 */
#include "nxa/jucegui/components/ComponentProperties.h"

namespace nxa::jucegui::components
{
const juce::Identifier traversalIdProperty{"nxajg-TraversalId"};
const juce::Identifier fullTraversalIdProperty{"nxajg-FullTraversalId"};
const juce::Identifier clapParamIdProperty{"nxajg-ClapParamId"};

namespace
{
std::optional<std::int64_t> readInt(const juce::Component& c, const juce::Identifier& id)
{
    // An id never set reads as no value, distinct from a stored 0; callers choose their own
    // default, as ownId does with value_or(0).
    const auto* v = c.getProperties().getVarPointer(id);
    if (!v)
        return std::nullopt;
    return static_cast<std::int64_t>(static_cast<juce::int64>(*v));
}
} // namespace

void setTraversalId(juce::Component& c, std::int64_t value)
{
    c.getProperties().set(traversalIdProperty, static_cast<juce::int64>(value));
}
std::optional<std::int64_t> getTraversalId(const juce::Component& c)
{
    return readInt(c, traversalIdProperty);
}
void setFullTraversalId(juce::Component& c, std::int64_t value)
{
    c.getProperties().set(fullTraversalIdProperty, static_cast<juce::int64>(value));
}
std::optional<std::int64_t> getFullTraversalId(const juce::Component& c)
{
    return readInt(c, fullTraversalIdProperty);
}
void setClapParamId(juce::Component& c, std::uint32_t value)
{
    // The 64-bit property holds the full unsigned 32-bit range: 4294967295 is stored as a positive
    // number and narrows back unchanged in getClapParamId.
    c.getProperties().set(clapParamIdProperty, static_cast<juce::int64>(value));
}
std::optional<std::uint32_t> getClapParamId(const juce::Component& c)
{
    const auto v = readInt(c, clapParamIdProperty);
    if (!v)
        return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}
} // namespace nxa::jucegui::components
