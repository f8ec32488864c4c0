/*
 * The polarity of a modulation routing row, as the editor's modulation pane draws it: the
 * source's polarity, changed by a via source and by a curve. Codes: 0 unipolar (0 to 1),
 * 1 bipolar (-1 to 1), 2 negative unipolar (-1 to 0). Pure functions, any thread.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "modulation/ModulationShared.h"

namespace klvn::modulation
{
/// The polarity of the first pair whose source equals `source` (group, code and index); 0 when
/// none does.
int32_t polarityOfSource(std::span<const std::pair<shared::SourceIdentifier, int32_t>> list,
                         const shared::SourceIdentifier& source) noexcept;

/// `curveOutputs`: the output polarities a registered curve gives for inputs 0, 1 and 2; empty
/// when the row has no curve or its curve is not registered.
int32_t resolveRoutingPolarity(int32_t sourcePolarity, std::optional<int32_t> viaPolarity,
                               std::optional<std::array<int32_t, 3>> curveOutputs,
                               bool forceUnipolar) noexcept;
} // namespace klvn::modulation
