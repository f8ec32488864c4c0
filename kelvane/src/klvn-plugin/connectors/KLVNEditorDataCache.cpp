/*
 * Keeps widgets that edit the same payload member in step, using the member's address as the key
 * that ties sources, field sizes and callbacks together. A change made in one widget is passed on
 * from that source's own value, without reading the payload. New engine data takes the other path:
 * the payload bytes must already be overwritten, because the values are then read from memory at
 * the registered addresses. Two listener members tell the maps when a source goes away, so that
 * later rounds skip it.
 */
#include "connectors/KLVNEditorDataCache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "utils/Logging.h"

namespace klvn::ui::app
{
namespace
{
// Removes the source under each field it was bound to, and drops a field whose list becomes empty.
// The iterator comes from `erase` in that case, since the erased one is no longer valid.
template <typename Map, typename Source> void forget(Map& map, Source* s)
{
    for (auto it = map.begin(); it != map.end();)
    {
        auto& v = it->second;
        v.erase(std::remove(v.begin(), v.end(), s), v.end());
        it = v.empty() ? map.erase(it) : std::next(it);
    }
}

template <typename Map, typename Source, typename Listener>
void subscribe(Map& map, const void* field, Source* source, Listener* listener)
{
    auto& set = map[field];
    // Binding the same source to a field again must not list it twice, or each change would set it
    // twice.
    if (std::find(set.begin(), set.end(), source) == set.end())
        set.push_back(source);
    if (!source->isBeingDestroyed)
        source->addGUIDataListener(listener);
}

// A source destroyed by an earlier set from the model has left the map.
template <typename Map, typename Source>
bool isStillSubscribed(const Map& map, const void* field, Source* s)
{
    const auto it = map.find(field);
    return it != map.end() &&
           std::find(it->second.begin(), it->second.end(), s) != it->second.end();
}

template <typename Map> const typename Map::mapped_type& lookUp(const Map& map, const void* field)
{
    // The result is a reference, so an unknown field needs an empty list that outlives the call;
    // looking up with `find` also avoids adding an entry. A list found here is the live one and
    // changes with later subscriptions.
    static const typename Map::mapped_type none;
    const auto it = map.find(field);
    return it == map.end() ? none : it->second;
}
} // namespace

KLVNEditorDataCache::KLVNEditorDataCache() = default;

// Sources still bound hold pointers to the listener members, which end with the cache, so they are
// detached first.
KLVNEditorDataCache::~KLVNEditorDataCache()
{
    for (auto& [field, sources] : continuousSubscriptions)
        for (auto* s : sources)
            s->removeGUIDataListener(&continuousListener);
    for (auto& [field, sources] : discreteSubscriptions)
        for (auto* s : sources)
            s->removeGUIDataListener(&discreteListener);
}

void KLVNEditorDataCache::addContinuousSubscription(const void* field, std::size_t size,
                                                    nxa::jucegui::data::Continuous* source)
{
    // The field is later copied out as exactly one float, so another size would read the wrong
    // bytes.
    if (size != sizeof(float) || !source)
        return;
    subscribe(continuousSubscriptions, field, source, &continuousListener);
}

void KLVNEditorDataCache::addDiscreteSubscription(const void* field, std::size_t size,
                                                  nxa::jucegui::data::Discrete* source)
{
    // Only fields of these sizes can be read back safely.
    if ((size != 1 && size != 2 && size != 4) || !source)
        return;
    subscribe(discreteSubscriptions, field, source, &discreteListener);
    // The size is held per field, not per source: if a field bound with 4 bytes is bound again
    // with 2, the mismatch is logged and later updates read 2 bytes for all its sources.
    const auto known = discreteSizes.find(field);
    if (known != discreteSizes.end() && known->second != size)
        KLVN_LOG_WARNING("Configuration in add subscription varied size " + std::to_string(size));
    discreteSizes[field] = size;
}

void KLVNEditorDataCache::addNotificationCallback(const void* field, std::function<void()> callback)
{
    // An empty function is dropped here because calling it later would throw.
    if (callback)
        callbacks[field].push_back(std::move(callback));
}

void KLVNEditorDataCache::fireContinuousChanged(const void* field,
                                                const nxa::jucegui::data::Continuous* source)
{
    const auto it = continuousSubscriptions.find(field);
    if (it == continuousSubscriptions.end() || !source)
        return;
    // Read once before the loop, so all the others receive the same value even if setting one of
    // them has side effects.
    const auto value = source->getValue();
    const auto others = it->second; // a set from the model may change the subscriptions
    for (auto* s : others)
        if (s != source)
            s->setValueFromModel(value);
}

void KLVNEditorDataCache::fireDiscreteChanged(const void* field,
                                              const nxa::jucegui::data::Discrete* source)
{
    const auto it = discreteSubscriptions.find(field);
    if (it == discreteSubscriptions.end() || !source)
        return;
    // Taken from the source as an int, so the field's recorded size plays no part on this path.
    const auto value = source->getValue();
    const auto others = it->second;
    for (auto* s : others)
        if (s != source)
            s->setValueFromModel(value);
}

void KLVNEditorDataCache::fireAllNotificationsBetween(const void* begin, const void* end)
{
    const auto* lo = static_cast<const char*>(begin);
    const auto* hi = static_cast<const char*>(end);
    // Only a field's first byte is tested. With 8 bytes at address 1000, fields starting at 1000
    // to 1007 match and one at 1008 belongs to whatever follows.
    const auto inRange = [&](const void* f)
    { return static_cast<const char*>(f) >= lo && static_cast<const char*>(f) < hi; };

    // Copies first: a callback or a set from the model may subscribe or destroy widgets.
    std::vector<std::function<void()>> toCall;
    // The map is ordered by address, so callbacks run by ascending field address, and in
    // registration order within one field.
    for (const auto& [field, list] : callbacks)
        if (inRange(field))
            toCall.insert(toCall.end(), list.begin(), list.end());
    for (const auto& cb : toCall)
        cb();

    // This copy is made after the callbacks have run, so sources they bound or removed are already
    // accounted for.
    std::vector<std::pair<const void*, std::vector<nxa::jucegui::data::Discrete*>>> discrete;
    for (const auto& [field, sources] : discreteSubscriptions)
        if (inRange(field))
            discrete.emplace_back(field, sources);
    for (const auto& [field, sources] : discrete)
    {
        std::size_t size = 4;
        if (const auto known = discreteSizes.find(field); known != discreteSizes.end())
            size = known->second;
        else
            KLVN_LOG_WARNING("Cant locate data size for " +
                             std::to_string(reinterpret_cast<std::uintptr_t>(field)));
        // Copying the bytes avoids reading an enumeration or flag through a pointer of another
        // type. The signed temporaries extend the sign when widened to int: the two bytes of
        // 0xFFFE become -2, not 65534.
        int value = 0;
        if (size == 1)
        {
            std::int8_t v;
            std::memcpy(&v, field, 1);
            value = v;
        }
        else if (size == 2)
        {
            std::int16_t v;
            std::memcpy(&v, field, 2);
            value = v;
        }
        else
        {
            std::int32_t v;
            std::memcpy(&v, field, 4);
            value = v;
        }
        // The list is a copy and may hold a pointer to a source that an earlier set destroyed. The
        // check compares pointers against the live map without dereferencing them, so it has to
        // come before the call, and it is repeated for each source.
        for (auto* s : sources)
            if (isStillSubscribed(discreteSubscriptions, field, s))
                s->setValueFromModel(value);
    }

    // Copied only now, so that changes the discrete sets made to the continuous bindings are seen.
    std::vector<std::pair<const void*, std::vector<nxa::jucegui::data::Continuous*>>> continuous;
    for (const auto& [field, sources] : continuousSubscriptions)
        if (inRange(field))
            continuous.emplace_back(field, sources);
    for (const auto& [field, sources] : continuous)
    {
        float value;
        std::memcpy(&value, field, sizeof(value));
        for (auto* s : sources)
            if (isStillSubscribed(continuousSubscriptions, field, s))
                s->setValueFromModel(value);
    }
}

const std::vector<nxa::jucegui::data::Continuous*>&
KLVNEditorDataCache::continuousSubscribers(const void* field) const
{
    return lookUp(continuousSubscriptions, field);
}

const std::vector<nxa::jucegui::data::Discrete*>&
KLVNEditorDataCache::discreteSubscribers(const void* field) const
{
    return lookUp(discreteSubscriptions, field);
}

// `size` counts bytes, hence the step through a char pointer; a size of 0 gives an empty range and
// notifies nothing.
void KLVNEditorDataCache::payloadUpdated(const void* begin, std::size_t size)
{
    fireAllNotificationsBetween(begin, static_cast<const char*>(begin) + size);
}

// Only the map is touched, as the source is on its way out. Its removal here is what makes the
// check before each set in `fireAllNotificationsBetween` fail for it.
void KLVNEditorDataCache::CListener::sourceVanished(nxa::jucegui::data::Continuous* s)
{
    forget(cache.continuousSubscriptions, s);
}

// The field's recorded size stays behind, so a source bound there later is still compared with it.
void KLVNEditorDataCache::DListener::sourceVanished(nxa::jucegui::data::Discrete* s)
{
    forget(cache.discreteSubscriptions, s);
}
} // namespace klvn::ui::app
