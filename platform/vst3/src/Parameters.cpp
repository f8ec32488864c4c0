#include "vst3/helpers/Parameters.h"

#include <algorithm>
#include <cmath>

#include "vst3/helpers/Strings.h"

namespace vst3
{

double toPlain(const ParamDef& def, double normalized)
{
    if (!(normalized >= 0.0)) // NaN and below
        normalized = 0.0;
    normalized = std::min(normalized, 1.0);
    const double span = def.maxValue - def.minValue;
    return def.integer ? def.minValue + std::round(normalized * span)
                       : def.minValue + normalized * span;
}

double toNormalized(const ParamDef& def, double plain)
{
    if (std::isnan(plain))
        plain = def.minValue;
    plain = std::clamp(plain, def.minValue, def.maxValue);
    if (def.integer)
        plain = std::floor(plain + 0.5);
    const double span = def.maxValue - def.minValue;
    return span > 0.0 ? (plain - def.minValue) / span : 0.0;
}

void describe(const ParamDef& def, ParameterInfo& info)
{
    info = {};
    info.id = def.id;
    toString128(def.name, info.title);
    toString128(def.shortName, info.shortTitle);
    toString128(def.units, info.units);
    info.stepCount = def.integer ? int32(def.maxValue - def.minValue) : 0;
    info.defaultNormalizedValue = toNormalized(def, def.defaultValue);
    info.unitId = kRootUnitId;
    info.flags = def.readOnly ? ParameterInfo::kIsReadOnly : ParameterInfo::kCanAutomate;
    if (def.hidden)
        info.flags |= ParameterInfo::kIsHidden;
}

const ParamDef* findParam(std::span<const ParamDef> defs, ParamID id)
{
    auto it = std::lower_bound(defs.begin(), defs.end(), id,
                               [](const ParamDef& d, ParamID v) { return d.id < v; });
    return it != defs.end() && it->id == id ? &*it : nullptr;
}

ParamValues::ParamValues(std::span<const ParamDef> defs) : defs_(defs)
{
    values_.reserve(defs.size());
    for (const ParamDef& def : defs)
        values_.push_back(vst3::toNormalized(def, def.defaultValue));
}

tresult ParamValues::info(int32 index, ParameterInfo& out) const
{
    if (index < 0 || size_t(index) >= defs_.size())
        return kInvalidArgument;
    describe(defs_[size_t(index)], out);
    return kResultOk;
}

ParamValue ParamValues::normalized(ParamID id) const
{
    const ParamDef* def = find(id);
    return def ? values_[size_t(def - defs_.data())] : 0.0;
}

tresult ParamValues::setNormalized(ParamID id, ParamValue value)
{
    const ParamDef* def = find(id);
    if (!def || !std::isfinite(value))
        return kInvalidArgument;
    values_[size_t(def - defs_.data())] = std::clamp(value, 0.0, 1.0);
    return kResultOk;
}

double ParamValues::plain(ParamID id) const
{
    const ParamDef* def = find(id);
    return def ? vst3::toPlain(*def, values_[size_t(def - defs_.data())]) : std::nan("");
}

void ParamValues::setPlain(ParamID id, double plain)
{
    if (const ParamDef* def = find(id))
        values_[size_t(def - defs_.data())] = vst3::toNormalized(*def, plain);
}

ParamValue ParamValues::toPlain(ParamID id, ParamValue normalized) const
{
    const ParamDef* def = find(id);
    return def ? vst3::toPlain(*def, normalized) : normalized;
}

ParamValue ParamValues::toNormalized(ParamID id, ParamValue plain) const
{
    const ParamDef* def = find(id);
    return def ? vst3::toNormalized(*def, plain) : plain;
}

} // namespace vst3
