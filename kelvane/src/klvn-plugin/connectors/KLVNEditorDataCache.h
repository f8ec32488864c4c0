/*
 * klvn::ui::app::KLVNEditorDataCache: the editor's one copy of the engine payloads that several
 * panes edit at once (the lead group's and the lead zone's output records, messages 18 and 17),
 * and which widget data sources are bound to which of their members, so that a change by one
 * reaches the others and new engine data reaches them all. The editor owns exactly one
 * (`KLVNEditor::editorDataCache`); panes bind through `HasEditor::addSubscription`, which binds
 * only members that lie inside it.
 *
 * The cache listens to every subscribed source and forgets a source when it vanishes; it does not
 * own them, and it outlives the attachments bound through it (the editor owns both). Callers check
 * that a field lies inside a cached payload (`addSubscription` does).
 *
 * When new engine data replaced the bytes [begin, end), `fireAllNotificationsBetween` runs the
 * callbacks registered on fields there (in registration order), then sets every discrete source
 * from its field read as a signed integer of the field's recorded size (so a 1-byte 0xFF reads
 * as -1), then every continuous source from its float field; each through `setValueFromModel`,
 * which sends nothing.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <vector>

#include "nxa/jucegui/data/Continuous.h"
#include "nxa/jucegui/data/Discrete.h"

#include "connectors/PayloadDataAttachment.h"
#include "json_records/OutputRecords.h"

namespace klvn::ui::app
{
class KLVNEditorDataCache
{
  public:
    KLVNEditorDataCache();
    ~KLVNEditorDataCache();
    KLVNEditorDataCache(const KLVNEditorDataCache&) = delete;
    KLVNEditorDataCache& operator=(const KLVNEditorDataCache&) = delete;

    /// The lead group's and the lead zone's output records as last received, from their types'
    /// defaults until the first arrive.
    engine::GroupOutputInfo groupOutputInfo{};
    engine::ZoneOutputInfo zoneOutputInfo{};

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

    /// Runs `callback` each time new engine data covers `field`; callbacks stay until the cache
    /// goes.
    void addNotificationCallback(const void* field, std::function<void()> callback);

    /// One widget changed the field: every other source bound to it is set from the model with
    /// the source's value.
    void fireContinuousChanged(const void* field, const nxa::jucegui::data::Continuous* source);
    void fireDiscreteChanged(const void* field, const nxa::jucegui::data::Discrete* source);

    /// The bytes of the half-open range [begin, end) were replaced by engine data.
    void fireAllNotificationsBetween(const void* begin, const void* end);
    /// The same over `size` bytes at `begin`.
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

    std::map<const void*, std::vector<nxa::jucegui::data::Continuous*>> continuousSubscriptions;
    std::map<const void*, std::vector<nxa::jucegui::data::Discrete*>> discreteSubscriptions;
    std::map<const void*, std::size_t> discreteSizes;
    std::map<const void*, std::vector<std::function<void()>>> callbacks;
    CListener continuousListener{*this};
    DListener discreteListener{*this};
};

/// Binds an attachment to its field, which lies inside [begin, begin + size): registers it, and
/// after each change by the user passes the new value to every other source bound to the field
/// (through `setValueFromModel`, so they send nothing). A field outside the range is not bound.
/// Reports whether it was bound.
template <typename Attachment>
bool addSubscriptionInside(KLVNEditorDataCache& cache, const void* begin, std::size_t size,
                           Attachment& att)
{
    const auto* lo = static_cast<const char*>(begin);
    const auto* field = reinterpret_cast<const char*>(att.value);
    using V = std::remove_cvref_t<decltype(*att.value)>;
    if (field < lo || field + sizeof(V) > lo + size)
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
                                   cachePtr->fireContinuousChanged(field, &a);
                               else
                                   cachePtr->fireDiscreteChanged(field, &a);
                           });
    return true;
}

/// The same for a field of `cachedPayload`.
template <typename Attachment>
bool addSubscription(KLVNEditorDataCache& cache,
                     const typename Attachment::payload_t& cachedPayload, Attachment& att)
{
    return addSubscriptionInside(cache, &cachedPayload, sizeof(cachedPayload), att);
}

/// What `HasEditor::addSubscription` does with the editor's cache (none without an editor):
/// binds `att` when `member`, the field it edits, lies inside the cache object.
template <typename Member, typename Attachment>
bool subscribeInEditorCache(KLVNEditorDataCache* cache, const Member& member, Attachment& att)
{
    if (!cache || static_cast<const void*>(&member) != static_cast<const void*>(att.value))
        return false;
    return addSubscriptionInside(*cache, cache, sizeof(KLVNEditorDataCache), att);
}
} // namespace klvn::ui::app
