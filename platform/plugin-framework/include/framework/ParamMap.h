#pragma once

// The plug-in's parameters in declared order, with the numeric ids hosts use.

#include "framework/Param.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace framework
{

class ParamMap
{
  public:
    // Numeric ids from this value upwards are kept for the framework's own hidden parameters.
    static constexpr uint32_t kReservedIdBase = 0x7FFFFF00u;

    // The numeric host id of a parameter: a 31-bit hash of its text id, so automation stays
    // attached when parameters are added or reordered.
    static uint32_t hostIdFor(std::string_view id);

    // Main thread. The params are not owned. Throws std::invalid_argument on an empty or
    // duplicate id and on two ids whose host ids collide.
    explicit ParamMap(std::vector<Param*> params);

    std::size_t size() const { return entries.size(); }
    Param& operator[](std::size_t index) const { return *entries[index]; }
    uint32_t hostId(std::size_t index) const { return hostIds[index]; }

    // Any thread; no allocation.
    std::optional<std::size_t> indexOfHostId(uint32_t hostId) const;
    // Main thread.
    std::optional<std::size_t> indexOfId(std::string_view id) const;

    // Indices ordered by ascending byte order of the text ids (the order of the state).
    std::span<const std::size_t> getIdOrder() const { return idOrder; }

  private:
    std::vector<Param*> entries;
    std::vector<uint32_t> hostIds;
    std::vector<std::pair<uint32_t, std::size_t>> byHostId; // sorted by id
    std::vector<std::size_t> idOrder;
};

} // namespace framework
