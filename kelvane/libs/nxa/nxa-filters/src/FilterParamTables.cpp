/*
 * Builds the lists and control names that describe each filter model's parameters, and hands them
 * out by const reference. A lookup goes from filterParamTables through tablesOf, which holds one
 * static table per model number, to buildTables on the first request. prepareFilterParamTables
 * makes that first request ahead of time for the models in filterEffectModels, so later lookups of
 * them only return finished tables.
 */
#include "nxa/filters/FilterParamTables.h"

#include <algorithm>

namespace nxa::filters
{
namespace
{
using List = std::vector<std::int32_t>;

FilterParamTables buildTables(std::int32_t model)
{
    FilterParamTables t;
    switch (model)
    {
    case 32:
        t.extraParameterName = "Gain";
        break;
    case 34:
        t.subModels = {0, sub_model::Compensated};
        t.subModelSwitchName = "Mode";
        break;
    case 16:
        t.passbands = {passband::Lowpass, passband::Highpass, passband::Bandpass, passband::Notch};
        t.drives = {drive::Standard, drive::Driven, drive::Mild};
        break;
    case 48:
        t.drives = {drive::Continuous};
        t.extraParameterName = "Drive";
        break;
    case 112:
        t.subModelSwitchName = "Output";
        break;
    case 64:
        t.slopes = {slope::Morph};
        t.subModels = {0};
        t.extraParameterName = "Slope";
        break;
    case 96:
    case 101:
        t.subModelSwitchName = "Stages";
        break;
    case 80:
        t.subModels = {sub_model::RungeKuttaCompensated, sub_model::HuovilainenCompensated,
                       sub_model::RungeKutta, sub_model::Huovilainen};
        t.subModelSwitchName = "Method";
        break;
    case 128:
        t.slopes = {slope::BipolarVariableMix};
        t.extraParameterName = "Blend -/+";
        break;
    default:
        break;
    }
    // Model 71 alone fills configurations, and it returns early so that its passbands and slopes
    // stay empty instead of being looked up below.
    if (model == 71)
    {
        t.configurations = availableModelConfigurations(model, true);
        t.drives = availableDrives(model, true);
        t.subModels = availableSubModels(model, true);
        return t;
    }
    // An empty list here means the switch did not set it. Model 16 keeps its four passbands and
    // three drives and has only slopes and subModels looked up; models 53 and 133 have no case
    // above, so all four lists come from the lookups.
    if (t.passbands.empty())
        t.passbands = availablePassbands(model, true);
    if (t.slopes.empty())
        t.slopes = availableSlopes(model, true);
    if (t.drives.empty())
        t.drives = availableDrives(model, true);
    if (t.subModels.empty())
        t.subModels = availableSubModels(model, true);
    return t;
}

template <std::int32_t Model> const FilterParamTables& tablesOf()
{
    // Model is a template argument so that each number gets its own static, built once even if
    // several threads ask at the same time.
    static const FilterParamTables tables = buildTables(Model);
    return tables;
}
} // namespace

const FilterParamTables& filterParamTables(std::int32_t model)
{
    switch (model)
    {
    case 32:
        return tablesOf<32>();
    case 34:
        return tablesOf<34>();
    case 16:
        return tablesOf<16>();
    case 48:
        return tablesOf<48>();
    case 53:
        return tablesOf<53>();
    case 112:
        return tablesOf<112>();
    case 64:
        return tablesOf<64>();
    case 71:
        return tablesOf<71>();
    case 96:
        return tablesOf<96>();
    case 101:
        return tablesOf<101>();
    case 80:
        return tablesOf<80>();
    case 133:
        return tablesOf<133>();
    case 128:
        return tablesOf<128>();
    default:
    {
        // Numbers without a case share one default-constructed table, so the caller still gets a
        // valid reference.
        static const FilterParamTables none;
        return none;
    }
    }
}

void prepareFilterParamTables()
{
    for (const auto model : filterEffectModels)
        (void)filterParamTables(model);
}
} // namespace nxa::filters
