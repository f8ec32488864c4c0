/*
 * What the filter effect's instances share whatever their model and block size: the parameter
 * descriptions, the mapping from the switch positions to a model configuration, the clamp range
 * of the extra float parameter and the report of a configuration the library rejects.
 *
 * Descriptions allocate (editor paths). The configuration and range functions allocate nothing
 * once the model's tables are built (nxa::filters::prepareFilterParamTables), so the audio
 * thread may call them.
 */
#pragma once

#include <cstdint>

#include <nxa/basic_blocks/params/ParamMetaData.h>
#include <nxa/filters/FilterModels.h>

namespace nxa::voice_effects::filter
{
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

/// Float parameter `index` of a model's filter: 0 and 1 the cutoffs, 2 "Resonance", 3 the
/// model's extra parameter; "Error" past them.
ParamMetaData filterFloatParamAt(std::int32_t model, int index, bool keytrack, bool stereo);
/// Integer parameter `index`: 0 "Stereo", 1..4 the switches over the model's lists, whose
/// values are positions in those lists; "Error" past them. `ints` are the current values.
ParamMetaData filterIntParamAt(std::int32_t model, int index, const std::int32_t* ints);

/// The model configuration that the switch positions in `ints` (1..4) select; positions are
/// clamped into their lists.
nxa::filters::ModelConfiguration filterConfigurationFromParams(std::int32_t model,
                                                               const std::int32_t* ints) noexcept;

/// The range float parameter 3 is clamped to before it reaches the coefficients.
void filterExtraParamRange(std::int32_t model, const nxa::filters::ModelConfiguration& c, float& lo,
                           float& hi) noexcept;

/// Writes the two warning lines of a rejected configuration to the program's log;
/// `fallbackValid` says whether the default lowpass could be prepared instead. Allocates nothing
/// itself (the log's sink may).
void reportInvalidFilterConfiguration(bool fallbackValid) noexcept;
} // namespace nxa::voice_effects::filter
