/*
 * nxa::jucegui::style::CustomTypeMap: restyles a family of widgets by giving each widget of a
 * listed type a custom style class. The rules are tried in the order they were added and the
 * first that matches a widget wins; a widget matched by none keeps its custom class.
 * `applyMapTo` visits the component first, then its children depth first, matched or not.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "nxa/jucegui/style/StyleConsumer.h"

namespace nxa::jucegui::style
{
class CustomTypeMap
{
  public:
    /// Appends a rule: a widget of type T takes `customClass`.
    template <typename T> CustomTypeMap& addCustomClass(std::string customClass)
    {
        rules.push_back(
            [cls = std::move(customClass)](StyleConsumer& s)
            {
                if (!dynamic_cast<T*>(&s))
                    return false;
                s.setCustomClass(cls);
                return true;
            });
        return *this;
    }

    void applyMapTo(juce::Component& component) const
    {
        if (auto* s = dynamic_cast<StyleConsumer*>(&component))
            for (const auto& rule : rules)
                if (rule(*s))
                    break;
        for (auto* child : component.getChildren())
            applyMapTo(*child);
    }

  private:
    std::vector<std::function<bool(StyleConsumer&)>> rules;
};
} // namespace nxa::jucegui::style
