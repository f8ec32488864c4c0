/*
 * nxa::jucegui::component_adapters::ThrowRescalerBase / CubicThrowRescaler: a continuous value
 * that stands between a widget and the value it edits and bends the widget's throw. The widget
 * reads and sets the rescaled value; the wrapped source keeps the real one.
 *
 * The cubic mapping is relative to the source's maximum m (for ranges 0..m and -m..m): the widget
 * shows m * cbrt(x / m), so values near zero get a larger share of the travel; 0, m and -m stay in
 * place. With m = 0 both mappings are the identity.
 *
 * Texts are the source's texts of the real value, and typed text goes to the source unchanged
 * (it is in the source's terms). The rescaler listens to its source only to learn when it goes
 * away; it does not pass the source's change notices on. The owner destroys the rescaler before
 * the source; should the source go first, the rescaler reports it as a warning in the program's
 * log (logging/Log.h) and afterwards answers 0 and empty texts.
 *
 * Threads: the user-interface thread only, like the widgets and the source.
 */
#pragma once

#include <cmath>
#include <string>

#include <logging/Log.h>

#include "nxa/jucegui/data/Continuous.h"

namespace nxa::jucegui::component_adapters
{
template <typename T>
struct ThrowRescalerBase : data::Continuous, data::WithDataListener<data::Continuous>::DataListener
{
    explicit ThrowRescalerBase(T& s) : source(&s)
    {
        if (!source->isBeingDestroyed)
            source->addGUIDataListener(this);
    }
    ~ThrowRescalerBase() override
    {
        if (source && !source->isBeingDestroyed)
            source->removeGUIDataListener(this);
    }
    ThrowRescalerBase(const ThrowRescalerBase&) = delete;
    ThrowRescalerBase& operator=(const ThrowRescalerBase&) = delete;

    /// The source; null (after a report) once it vanished.
    T* under() const
    {
        if (!source)
            logging::writeFormatted(logging::Level::warning,
                                    "%s:%d Unexpected: no source in 'under()'", __FILE__, __LINE__);
        return source;
    }

    virtual float rescale(float x) const = 0;
    virtual float unscale(float g) const = 0;

    std::string getLabel() const override { return source ? source->getLabel() : std::string{}; }
    float getValue() const override
    {
        return withSource(0.f, [&](T& s) { return rescale(s.getValue()); });
    }
    float getDefaultValue() const override
    {
        return withSource(0.f, [&](T& s) { return rescale(s.getDefaultValue()); });
    }
    void setValueFromGUI(const float& f) override
    {
        withSource(0, [&](T& s) { return s.setValueFromGUI(unscale(f)), 0; });
    }
    void setValueFromGUIQuantized(const float& f) override
    {
        withSource(0, [&](T& s) { return s.setValueFromGUIQuantized(unscale(f)), 0; });
    }
    void setValueFromModel(const float& f) override
    {
        withSource(0, [&](T& s) { return s.setValueFromModel(unscale(f)), 0; });
    }
    std::string getValueAsStringFor(float f) const override
    {
        return withSource(std::string{}, [&](T& s) { return s.getValueAsStringFor(unscale(f)); });
    }
    bool setValueAsString(const std::string& text) override
    {
        return withSource(false, [&](T& s) { return s.setValueAsString(text); });
    }
    bool tryToSetValueAsString(const std::string& text) override
    {
        return withSource(false, [&](T& s) { return s.tryToSetValueAsString(text); });
    }
    float getMin() const override
    {
        return withSource(0.f, [](T& s) { return s.getMin(); });
    }
    float getMax() const override
    {
        return withSource(1.f, [](T& s) { return s.getMax(); });
    }
    bool isBipolar() const override
    {
        return withSource(false, [](T& s) { return s.isBipolar(); });
    }

    void dataChanged() override {}
    void sourceVanished(data::Continuous*) override
    {
        source = nullptr;
        logging::writeFormatted(logging::Level::warning,
                                "%s:%d Unexpected: weak source vanished before rescaler", __FILE__,
                                __LINE__);
    }

  protected:
    template <typename R, typename F> R withSource(R fallback, F&& f) const
    {
        if (auto* s = under())
            return f(*s);
        return fallback;
    }

  private:
    T* source;
};

template <typename T> struct CubicThrowRescaler : ThrowRescalerBase<T>
{
    using ThrowRescalerBase<T>::ThrowRescalerBase;
    ~CubicThrowRescaler() override = default;

    float rescale(float x) const override
    {
        const float m = this->getMax();
        return m == 0.f ? x : m * std::cbrt(x / m);
    }
    float unscale(float g) const override
    {
        const float m = this->getMax();
        if (m == 0.f)
            return g;
        const float r = g / m;
        return m * r * r * r;
    }
};
} // namespace nxa::jucegui::component_adapters
