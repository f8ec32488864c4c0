/*
 * How an editor widget holds its data source: the widget listens to the source while attached,
 * repaints when the data changes, and forgets the source when it vanishes. The continuous and
 * discrete editor bases hold one each.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <functional>
#include <string>

#include "nxa/jucegui/data/WithDataListener.h"

namespace nxa::jucegui::data
{
template <typename Source> class SourceBinding : public WithDataListener<Source>::DataListener
{
  public:
    SourceBinding() = default;
    SourceBinding(const SourceBinding&) = delete;
    SourceBinding& operator=(const SourceBinding&) = delete;
    ~SourceBinding() override { attach(nullptr); }

    /// Leaves the current source (unless it is being destroyed), takes the new one (or none),
    /// listens to it unless it is being destroyed, gives its label as the accessible title, and
    /// repaints.
    void attach(Source* s)
    {
        if (source && !source->isBeingDestroyed)
            source->removeGUIDataListener(this);
        source = s;
        vanished = false;
        if (source)
        {
            if (!source->isBeingDestroyed)
                source->addGUIDataListener(this);
            setAccessibleTitle(source->getLabel());
        }
        repaint();
    }

    Source* get() const { return source; }
    /// Set when the source went away while attached.
    bool sourceHasVanished() const { return vanished; }

    void dataChanged() override { repaint(); }
    void sourceVanished(Source* s) override
    {
        if (s != source)
            return;
        if (!s->isBeingDestroyed)
            s->removeGUIDataListener(this);
        vanished = true;
        source = nullptr;
        repaint();
    }

    std::function<void()> repaint{[] {}};
    std::function<void(const std::string&)> setAccessibleTitle{[](const std::string&) {}};

  private:
    Source* source{nullptr};
    bool vanished{false};
};
} // namespace nxa::jucegui::data
