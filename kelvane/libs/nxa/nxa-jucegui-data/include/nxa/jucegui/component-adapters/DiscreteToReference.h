/*
 * nxa::jucegui::component_adapters::DiscreteToValueReference: a discrete widget over a plain
 * value that its owner keeps (a bool flag, an int choice). The adapter owns the widget and is
 * the widget's data source; the user's changes write the value and then call `onValueChanged`.
 *
 * The value must outlive the adapter. Threads: the message thread only.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "nxa/jucegui/data/Discrete.h"

namespace nxa::jucegui::component_adapters
{
template <typename Widget, typename Value> struct DiscreteToValueReference : data::Discrete
{
    explicit DiscreteToValueReference(Value& v, std::string label = {})
        : value(v), labelText(std::move(label)), widget(std::make_unique<Widget>())
    {
        widget->attachDataSource(this);
    }
    // The widget goes first, so that it never sees its source vanish.
    ~DiscreteToValueReference() override { widget.reset(); }

    std::string getLabel() const override { return labelText; }
    int getValue() const override { return static_cast<int>(value); }
    void setValueFromGUI(const int& v) override
    {
        value = static_cast<Value>(v);
        if (onValueChanged)
            onValueChanged();
    }
    void setValueFromModel(const int& v) override { value = static_cast<Value>(v); }

    Value& value;
    std::string labelText;
    std::function<void()> onValueChanged;
    std::unique_ptr<Widget> widget;
};
} // namespace nxa::jucegui::component_adapters
