/*
 * nxa::jucegui::component_adapters::ContinuousToValueReference: a continuous source over a float
 * that lives elsewhere, together with the widget that shows it (which it owns and is the source
 * of). An edit from the widget is clamped to the range before it is stored, then reported to
 * `onValueChanged`; a value from the model is stored as it comes and only repaints the widget.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "nxa/jucegui/data/Continuous.h"

namespace nxa::jucegui::component_adapters
{
template <typename Widget> struct ContinuousToValueReference : data::Continuous
{
    explicit ContinuousToValueReference(float& v) : widget(std::make_unique<Widget>()), value(&v)
    {
        widget->attachDataSource(this);
    }
    ~ContinuousToValueReference() override
    {
        onValueChanged = nullptr;
        valueToString = std::nullopt;
        if (widget)
            widget->attachDataSource(nullptr);
    }

    std::string getLabel() const override { return label; }
    float getValue() const override { return *value; }
    float getMin() const override { return minimum; }
    float getMax() const override { return maximum; }
    float getDefaultValue() const override { return defaultValue; }
    void setValueFromGUI(const float& f) override
    {
        *value = std::clamp(f, minimum, maximum);
        if (onValueChanged)
            onValueChanged(*value);
    }
    void setValueFromModel(const float& f) override
    {
        *value = f;
        widget->repaint();
    }
    std::string getValueAsStringFor(float f) const override
    {
        if (valueToString)
            return (*valueToString)(f);
        return data::Continuous::getValueAsStringFor(f);
    }

    std::unique_ptr<Widget> widget;
    float* value;
    std::string label;
    std::optional<std::function<std::string(float)>> valueToString;
    float minimum{0.f}, maximum{1.f}, defaultValue{1.f};
    std::function<void(float)> onValueChanged;
};
} // namespace nxa::jucegui::component_adapters
