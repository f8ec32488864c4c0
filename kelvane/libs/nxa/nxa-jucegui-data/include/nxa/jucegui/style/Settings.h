/*
 * nxa::jucegui::style::SettingsConsumer: the base of widgets that read the GUI settings shared by
 * a widget tree. The settings record itself is the themes' to fill; widgets only carry it.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <memory>

namespace nxa::jucegui::style
{
struct Settings
{
    virtual ~Settings() = default;
};

class SettingsConsumer
{
  public:
    virtual ~SettingsConsumer() = default;
    virtual void onSettingsChanged() {}

    /// Installs the record on this consumer alone; the tree-wide install is `installSettings`.
    void setSettingsOnly(std::shared_ptr<Settings> s)
    {
        settingsRecord = std::move(s);
        onSettingsChanged();
    }
    const std::shared_ptr<Settings>& settings() const { return settingsRecord; }

  private:
    std::shared_ptr<Settings> settingsRecord;
};
} // namespace nxa::jucegui::style
