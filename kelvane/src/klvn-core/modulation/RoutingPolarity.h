/*
 * The polarity of a modulation routing row, as the editor's modulation pane draws it: the
 * source's polarity, changed by a via source and by a curve. Codes: 0 unipolar (0 to 1),
 * 1 bipolar (-1 to 1), 2 negative unipolar (-1 to 0). Also the polarity and the name of the
 * LFO and random sources a zone and a group share. Pure functions, any thread.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "modulation/ModulationShared.h"
#include "modulation/ModulatorStorage.h"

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

/// The polarity of an LFO source: envelope LFOs and the empty shape unipolar, step LFOs
/// bipolar, curve LFOs as their unipolar switch says.
int32_t lfoSourcePolarity(const ModulatorStorage& s) noexcept;

/// The polarity of a random source of style `style`: bipolar, normal and ternary bipolar,
/// boolean- negative, the others (and an unknown style) unipolar.
int32_t randomSourcePolarity(modulators::RandomStorage::Style style) noexcept;

/// The name a random source of style `style` shows ("Unknown" for an unknown style).
const char* randomStyleName(modulators::RandomStorage::Style style) noexcept;
} // namespace klvn::modulation
