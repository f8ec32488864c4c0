/*
 * klvn::modulation::GroupMatrix: the runtime of a group's modulation matrix (its 18 rows bound
 * to the group's sources and targets). The group binds it; see RoutingMatrix.h for the rules.
 */
#pragma once

#include "modulation/GroupMatrixConfig.h"
#include "modulation/RoutingMatrix.h"

namespace klvn::modulation
{
using GroupMatrix = RoutingMatrix<GroupMatrixConfig>;
} // namespace klvn::modulation
