/*
 * klvn::ui::app::KLVNEditorDataCache, its subscriptions: which widget data sources are bound to
 * which field of the editor's cached engine payloads, so that a change by one reaches the others
 * and new engine data reaches them all.
 *
 * The cache listens to every subscribed source and forgets a source when it vanishes; it does not
 * own them, and it outlives the attachments bound through it (the editor owns both). Callers check
 * that a field lies inside a cached payload (`addSubscription` does).
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "nxa/jucegui/data/Continuous.h"
#include "nxa/jucegui/data/Discrete.h"

#include "PayloadDataAttachment.h"

namespace klvn::ui::app
{
class KLVNEditorDataCache
{
  public:
    KLVNEditorDataCache();
    ~KLVNEditorDataCache();
    KLVNEditorDataCache(const KLVNEditorDataCache&) = delete;
    KLVNEditorDataCache& operator=(const KLVNEditorDataCache&) = delete;

    /// Registers a source bound to a 4-byte float field; any other size is ignored. A source is
    /// kept once per field.
    void addContinuousSubscription(const void* field, std::size_t size,
                                   nxa::jucegui::data::Continuous* source);
    /// Registers a source bound to an integer, enumeration or flag field of 1, 2 or 4 bytes.
    void addDiscreteSubscription(const void* field, std::size_t size,
                                 nxa::jucegui::data::Discrete* source);

    const std::vector<nxa::jucegui::data::Continuous*>&
    continuousSubscribers(const void* field) const;
    const std::vector<nxa::jucegui::data::Discrete*>& discreteSubscribers(const void* field) const;

    /// The editor wrote new engine data into `size` bytes at `begin`: the listeners of every
    /// source bound to a field there are told that the data changed.
    void payloadUpdated(const void* begin, std::size_t size);

  private:
    struct CListener : nxa::jucegui::data::Continuous::DataListener
    {
        explicit CListener(KLVNEditorDataCache& c) : cache(c) {}
        void dataChanged() override {}
        void sourceVanished(nxa::jucegui::data::Continuous* s) override;
        KLVNEditorDataCache& cache;
    };
    struct DListener : nxa::jucegui::data::Discrete::DataListener
    {
        explicit DListener(KLVNEditorDataCache& c) : cache(c) {}
        void dataChanged() override {}
        void sourceVanished(nxa::jucegui::data::Discrete* s) override;
        KLVNEditorDataCache& cache;
    };

    CListener continuousListener{*this};
    DListener discreteListener{*this};
    std::map<const void*, std::vector<nxa::jucegui::data::Continuous*>> continuousSubscriptions;
    std::map<const void*, std::vector<nxa::jucegui::data::Discrete*>> discreteSubscriptions;
};

/// Binds an attachment to its field in a payload the cache holds: registers it, and after each
/// change by the user passes the new value to every other source bound to the field (through
/// `setValueFromModel`, so they send nothing). A member outside `cachedPayload` is not bound.
/// Reports whether it was bound.
template <typename Attachment>
bool addSubscription(KLVNEditorDataCache& cache,
                     const typename Attachment::payload_t& cachedPayload, Attachment& att)
{
    const auto* begin = reinterpret_cast<const char*>(&cachedPayload);
    const auto* field = reinterpret_cast<const char*>(att.value);
    using V = std::remove_cvref_t<decltype(*att.value)>;
    if (field < begin || field + sizeof(V) > begin + sizeof(cachedPayload))
        return false;
    constexpr bool continuous = std::is_base_of_v<nxa::jucegui::data::Continuous, Attachment>;
    if constexpr (continuous)
        cache.addContinuousSubscription(field, sizeof(V), &att);
    else
        cache.addDiscreteSubscription(field, sizeof(V), &att);
    connectors::addGuiStep(att,
                           [cachePtr = &cache, field](const Attachment& a)
                           {
                               if constexpr (continuous)
                               {
                                   const auto others = cachePtr->continuousSubscribers(field);
                                   for (auto* s : others)
                                       if (s != &a)
                                           s->setValueFromModel(a.getValue());
                               }
                               else
                               {
                                   const auto others = cachePtr->discreteSubscribers(field);
                                   for (auto* s : others)
                                       if (s != &a)
                                           s->setValueFromModel(a.getValue());
                               }
                           });
    return true;
}
} // namespace klvn::ui::app
