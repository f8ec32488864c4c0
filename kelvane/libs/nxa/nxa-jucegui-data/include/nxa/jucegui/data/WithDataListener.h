/*
 * The listener part of every widget data source: the editors that show the source register a
 * listener, which is told when the data changed and when the source goes away.
 *
 * A source's destructor sets `isBeingDestroyed`, calls `sourceVanished` on every listener in the
 * order they were added, then clears the flag and the set. A listener that unregisters from inside
 * `sourceVanished` sees the flag and leaves the set alone.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <algorithm>
#include <vector>

namespace nxa::jucegui::data
{
template <typename Source> struct WithDataListener
{
    struct DataListener
    {
        virtual ~DataListener() = default;
        virtual void dataChanged() = 0;
        virtual void sourceVanished(Source*) = 0;
    };

    /// Adds a listener once; adding it again keeps one entry.
    void addGUIDataListener(DataListener* l)
    {
        if (l && std::find(guilisteners.begin(), guilisteners.end(), l) == guilisteners.end())
            guilisteners.push_back(l);
    }
    /// Removes a listener; does nothing while the source is being destroyed.
    void removeGUIDataListener(DataListener* l)
    {
        if (isBeingDestroyed)
            return;
        guilisteners.erase(std::remove(guilisteners.begin(), guilisteners.end(), l),
                           guilisteners.end());
    }
    /// Tells every listener that the data changed. A listener may remove itself meanwhile.
    void notifyDataChanged()
    {
        const auto copy = guilisteners;
        for (auto* l : copy)
            if (std::find(guilisteners.begin(), guilisteners.end(), l) != guilisteners.end())
                l->dataChanged();
    }

    bool isBeingDestroyed{false};
    std::vector<DataListener*> guilisteners;

  protected:
    /// Run by the source's destructor.
    void announceVanishing(Source* self) noexcept
    {
        isBeingDestroyed = true;
        const auto copy = guilisteners; // a listener may register another meanwhile
        for (auto* l : copy)
            l->sourceVanished(self);
        isBeingDestroyed = false;
        guilisteners.clear();
    }
};
/// Moves a listener from the source it holds to another (or none): it leaves the old source and
/// joins the new one, except a source that is being destroyed, whose set is left alone.
template <typename Source>
void switchDataSource(Source*& held, Source* next,
                      typename WithDataListener<Source>::DataListener* listener)
{
    if (held && !held->isBeingDestroyed)
        held->removeGUIDataListener(listener);
    held = next;
    if (held && !held->isBeingDestroyed)
        held->addGUIDataListener(listener);
}
} // namespace nxa::jucegui::data
