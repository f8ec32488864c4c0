#include "KLVNEditorDataCache.h"

#include <algorithm>

namespace klvn::ui::app
{
namespace
{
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
    if (std::find(set.begin(), set.end(), source) == set.end())
        set.push_back(source);
    if (!source->isBeingDestroyed)
        source->addGUIDataListener(listener);
}

template <typename Map> const typename Map::mapped_type& lookUp(const Map& map, const void* field)
{
    static const typename Map::mapped_type none;
    const auto it = map.find(field);
    return it == map.end() ? none : it->second;
}
} // namespace

KLVNEditorDataCache::KLVNEditorDataCache() = default;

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
    if (size != sizeof(float) || !source)
        return;
    subscribe(continuousSubscriptions, field, source, &continuousListener);
}

void KLVNEditorDataCache::addDiscreteSubscription(const void* field, std::size_t size,
                                                  nxa::jucegui::data::Discrete* source)
{
    if ((size != 1 && size != 2 && size != 4) || !source)
        return;
    subscribe(discreteSubscriptions, field, source, &discreteListener);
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

void KLVNEditorDataCache::payloadUpdated(const void* begin, std::size_t size)
{
    const auto* lo = static_cast<const char*>(begin);
    const auto* hi = lo + size;
    const auto inRange = [&](const void* f)
    { return static_cast<const char*>(f) >= lo && static_cast<const char*>(f) < hi; };
    std::vector<nxa::jucegui::data::Continuous*> cs;
    for (const auto& [field, sources] : continuousSubscriptions)
        if (inRange(field))
            cs.insert(cs.end(), sources.begin(), sources.end());
    std::vector<nxa::jucegui::data::Discrete*> ds;
    for (const auto& [field, sources] : discreteSubscriptions)
        if (inRange(field))
            ds.insert(ds.end(), sources.begin(), sources.end());
    for (auto* s : cs)
        s->notifyDataChanged();
    for (auto* s : ds)
        s->notifyDataChanged();
}

void KLVNEditorDataCache::CListener::sourceVanished(nxa::jucegui::data::Continuous* s)
{
    forget(cache.continuousSubscriptions, s);
}

void KLVNEditorDataCache::DListener::sourceVanished(nxa::jucegui::data::Discrete* s)
{
    forget(cache.discreteSubscriptions, s);
}
} // namespace klvn::ui::app
