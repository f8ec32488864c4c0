/*
 * nxa::filters::FilterParamTables: what the four switches of a filter effect offer for one
 * model (passbands, slopes, drives, sub-models, as library codes in the order the switch shows
 * them) and the captions of the model's extra float parameter and sub-model switch.
 *
 * One record per model with a filter effect, built once per process under thread-safe first-use
 * initialisation and read-only afterwards; `prepareFilterParamTables` builds all of them, so that
 * the engine can do it before audio runs (the build allocates).
 */
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "nxa/filters/FilterModels.h"

namespace nxa::filters
{
struct FilterParamTables
{
    /// Passband codes; for model 71 (OB-Xd Xpander) the whole configurations go to
    /// `configurations` instead and this list stays empty.
    std::vector<std::int32_t> passbands;
    std::vector<std::int32_t> slopes;
    std::vector<std::int32_t> drives;
    std::vector<std::int32_t> subModels;
    std::vector<ModelConfiguration> configurations; // model 71 only, ascending
    std::string_view extraParameterName;
    std::string_view subModelSwitchName;
};

/// The tables of `model`; an empty record for a model without a filter effect.
const FilterParamTables& filterParamTables(std::int32_t model);

/// The models with a filter effect, in the order the engine builds their tables.
inline constexpr std::int32_t filterEffectModels[]{32, 34, 16,  48, 53,  112, 64,
                                                   71, 96, 101, 80, 133, 128};

/// Builds the tables of every model above (once; later calls return at once).
void prepareFilterParamTables();
} // namespace nxa::filters
