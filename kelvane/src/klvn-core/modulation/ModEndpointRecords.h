/*
 * The records the engine keeps for each registered modulation endpoint, and the hash its
 * registries use.
 *
 * A target record holds six functions that describe the target to the editor, each given the
 * zone whose matrix is described and the registered identifier (so one function can serve a
 * whole family through the identifier's index), in the order the registering code hands them
 * over: heading, name, kind (non-zero when the target accepts the scaling application mode),
 * whether the target is offered for the zone, short heading and short name (either short text
 * function may be empty: the long text is used then). A source record holds a heading and a
 * name function. Both carry the registration sequence number (-1 for an endpoint registered
 * outside a registration) and targets the mark that they start a new section of the list.
 *
 * Threads: filled while the engine is built, read-only afterwards.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "modulation/ModulationShared.h"

namespace klvn::engine
{
class Zone;
}

namespace klvn::modulation::shared
{
using TargetTextFn = std::function<std::string(const engine::Zone&, const TargetIdentifier&)>;
using TargetKindFn = std::function<std::int32_t(const engine::Zone&, const TargetIdentifier&)>;
using TargetEnabledFn = std::function<bool(const engine::Zone&, const TargetIdentifier&)>;
using SourceTextFn = std::function<std::string(const engine::Zone&, const SourceIdentifier&)>;

struct ModTargetRecord
{
    TargetTextFn pathFn;
    TargetTextFn nameFn;
    TargetKindFn kindFn;
    TargetEnabledFn enabledFn;
    TargetTextFn shortPathFn;
    TargetTextFn shortNameFn;
    std::int32_t order{-1};
    bool sectionStart{false};
};

struct ModSourceRecord
{
    SourceTextFn pathFn;
    SourceTextFn nameFn;
    std::int32_t order{-1};
};

/// Hashes the three values of an identifier of either kind.
struct EndpointIdentifierHash
{
    static std::size_t combine(std::uint32_t gid, std::uint32_t tid, std::uint32_t index) noexcept
    {
        // FNV-1a over the twelve bytes.
        std::uint64_t h{14695981039346656037ull};
        for (const std::uint32_t v : {gid, tid, index})
            for (int b = 0; b < 4; ++b)
            {
                h ^= (v >> (8 * b)) & 0xFFu;
                h *= 1099511628211ull;
            }
        return static_cast<std::size_t>(h);
    }
    std::size_t operator()(const TargetIdentifier& id) const noexcept
    {
        return combine(id.gid, id.tid, id.index);
    }
    std::size_t operator()(const SourceIdentifier& id) const noexcept
    {
        return combine(id.gid, id.tid, id.index);
    }
};
} // namespace klvn::modulation::shared
