/*
 * The base of the widget data interfaces: a label, and whether the value is hidden (a hidden
 * value is neither painted nor edited by the widgets that show it).
 */
#pragma once

#include <string>

namespace nxa::jucegui::data
{
struct Labeled
{
    virtual ~Labeled() = default;
    virtual std::string getLabel() const = 0;
    virtual bool isHidden() const { return false; }
};
} // namespace nxa::jucegui::data
