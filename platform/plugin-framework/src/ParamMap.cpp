#include "framework/ParamMap.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace framework {

uint32_t ParamMap::hostIdFor(std::string_view id) {
    uint32_t hash = 2166136261u;
    for (const char c : id) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash & 0x7FFFFFFFu;
}

ParamMap::ParamMap(std::vector<Param*> params) : params_(std::move(params)) {
    hostIds_.reserve(params_.size());
    for (std::size_t i = 0; i < params_.size(); ++i) {
        if (params_[i] == nullptr || params_[i]->id().empty())
            throw std::invalid_argument("parameter " + std::to_string(i) + " has no id");
        const uint32_t hostId = hostIdFor(params_[i]->id());
        if (hostId >= kReservedIdBase)
            throw std::invalid_argument("parameter id \"" + params_[i]->id() + "\" hashes into the reserved range");
        hostIds_.push_back(hostId);
        byHostId_.emplace_back(hostId, i);
    }
    std::sort(byHostId_.begin(), byHostId_.end());
    for (std::size_t i = 1; i < byHostId_.size(); ++i) {
        if (byHostId_[i].first == byHostId_[i - 1].first) {
            const Param& a = *params_[byHostId_[i - 1].second];
            const Param& b = *params_[byHostId_[i].second];
            throw std::invalid_argument(a.id() == b.id() ? "duplicate parameter id \"" + a.id() + "\""
                                                         : "parameter ids \"" + a.id() + "\" and \"" + b.id() +
                                                               "\" share a host id");
        }
    }
    idOrder_.resize(params_.size());
    for (std::size_t i = 0; i < idOrder_.size(); ++i) idOrder_[i] = i;
    std::sort(idOrder_.begin(), idOrder_.end(),
              [this](std::size_t a, std::size_t b) { return params_[a]->id() < params_[b]->id(); });
}

std::optional<std::size_t> ParamMap::indexOfHostId(uint32_t hostId) const {
    const auto it = std::lower_bound(byHostId_.begin(), byHostId_.end(), hostId,
                                     [](const auto& entry, uint32_t id) { return entry.first < id; });
    if (it == byHostId_.end() || it->first != hostId) return std::nullopt;
    return it->second;
}

std::optional<std::size_t> ParamMap::indexOfId(std::string_view id) const {
    for (std::size_t i = 0; i < params_.size(); ++i)
        if (params_[i]->id() == id) return i;
    return std::nullopt;
}

}  // namespace framework
