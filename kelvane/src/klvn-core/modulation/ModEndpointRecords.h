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
    bool startsSection{false};
};

struct ModSourceRecord
{
    SourceTextFn pathFn;
    SourceTextFn nameFn;
    std::int32_t order{-1};
};

} // namespace klvn::modulation::shared
