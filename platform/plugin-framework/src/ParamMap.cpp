/*
 * Gives each parameter a numeric host id hashed from its text id, and finds parameters by either
 * one. The constructor validates the list and builds the lookup tables; a missing or clashing id
 * throws, so a finished map has unique ids of both kinds. The indexes it returns are positions in
 * the list passed in.
 */
#include "framework/ParamMap.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace framework
{

uint32_t ParamMap::hostIdFor(std::string_view id)
{
    uint32_t hash = 2166136261u;
    for (const char c : id)
    {
        // This is FNV-1a. The unsigned cast stops bytes of 0x80 and up from sign-extending where
        // char is signed, which would change the hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    // Clearing the top bit keeps host ids below 0x80000000.
    return hash & 0x7FFFFFFFu;
}

ParamMap::ParamMap(std::vector<Param*> params) : entries(std::move(params))
{
    hostIds.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i] == nullptr || entries[i]->getId().empty())
            throw std::invalid_argument("parameter " + std::to_string(i) + " has no id");
        const uint32_t hostId = hostIdFor(entries[i]->getId());
        if (hostId >= kReservedIdBase)
            throw std::invalid_argument("parameter id \"" + entries[i]->getId() +
                                        "\" hashes into the reserved range");
        hostIds.push_back(hostId);
        byHostId.emplace_back(hostId, i);
    }
    // Sorting puts equal hashes next to each other for the check below, and indexOfHostId needs
    // the order for its binary search.
    std::sort(byHostId.begin(), byHostId.end());
    for (std::size_t i = 1; i < byHostId.size(); ++i)
    {
        if (byHostId[i].first == byHostId[i - 1].first)
        {
            const Param& a = *entries[byHostId[i - 1].second];
            const Param& b = *entries[byHostId[i].second];
            throw std::invalid_argument(a.getId() == b.getId()
                                            ? "duplicate parameter id \"" + a.getId() + "\""
                                            : "parameter ids \"" + a.getId() + "\" and \"" +
                                                  b.getId() + "\" share a host id");
        }
    }
    idOrder.resize(entries.size());
    for (std::size_t i = 0; i < idOrder.size(); ++i)
        idOrder[i] = i;
    // writeStateJson walks this order, so its output doesn't depend on the order of the parameters
    // in the list.
    std::sort(idOrder.begin(), idOrder.end(),
              [this](std::size_t a, std::size_t b)
              { return entries[a]->getId() < entries[b]->getId(); });
}

std::optional<std::size_t> ParamMap::indexOfHostId(uint32_t hostId) const
{
    const auto it =
        std::lower_bound(byHostId.begin(), byHostId.end(), hostId,
                         [](const auto& entry, uint32_t id) { return entry.first < id; });
    if (it == byHostId.end() || it->first != hostId)
        return std::nullopt;
    return it->second;
}

std::optional<std::size_t> ParamMap::indexOfId(std::string_view id) const
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->getId() == id)
            return i;
    return std::nullopt;
}

} // namespace framework
