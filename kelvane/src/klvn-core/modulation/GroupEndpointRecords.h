/*
 * The records the engine keeps for each registered group modulation endpoint. They are the
 * group twins of the zone records: every function is given the group whose matrix is described
 * and the registered identifier, so one function can serve a whole family through the index.
 *
 * A target record holds, in the order the registering code hands them over: heading, name,
 * short heading and short name (either short function may be empty: the long text is used
 * then), kind (non-zero when the target accepts the scaling application mode) and whether the
 * group offers the target now. Both records carry the registration number (-1 outside a
 * registration guard); a target also carries whether it starts a new section of the list.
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
class Group;
}

namespace klvn::modulation::shared
{
using GroupTargetTextFn = std::function<std::string(const engine::Group&, const TargetIdentifier&)>;
using GroupTargetKindFn =
    std::function<std::int32_t(const engine::Group&, const TargetIdentifier&)>;
using GroupTargetEnabledFn = std::function<bool(const engine::Group&, const TargetIdentifier&)>;
using GroupSourceTextFn = std::function<std::string(const engine::Group&, const SourceIdentifier&)>;

struct GroupTargetRegistration
{
    GroupTargetTextFn pathFn;
    GroupTargetTextFn nameFn;
    GroupTargetTextFn shortPathFn;
    GroupTargetTextFn shortNameFn;
    GroupTargetKindFn kindFn;
    GroupTargetEnabledFn enabledFn;
    std::int32_t order{-1};
    bool startsSection{false};
};

struct GroupSourceRegistration
{
    GroupSourceTextFn pathFn;
    GroupSourceTextFn nameFn;
    std::int32_t order{-1};
};
} // namespace klvn::modulation::shared
