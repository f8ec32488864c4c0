#pragma once
// A plug-in's parameter table as its edit controller and processor share it: each parameter's
// host id, texts and linear plain range, the conversions between normalised and plain values,
// the description hosts read (ParameterInfo), and the normalised values an edit controller
// keeps. Texts of values are the plug-in's own. Tables are ordered by id.
//
// Conversions clamp to the range; a NaN is the low end. An integer parameter (whole bounds) is
// stepped, one step per whole plain value: both conversions go to the nearest whole value,
// halves upwards.
// The free functions are pure (any thread); a ParamValues belongs to the controller's thread.

#include <span>
#include <string>
#include <vector>

#include "vst3/EditController.h"

namespace vst3
{

struct ParamDef
{
    ParamID id;
    std::string name;
    std::string shortName;
    std::string units;
    double minValue;
    double maxValue;
    double defaultValue; // plain
    bool integer;
    bool hidden;
    bool readOnly; // else automatable
};

double toPlain(const ParamDef& def, double normalized);
double toNormalized(const ParamDef& def, double plain);
// The host's description: titles, units, steps, the default, the root unit and the flags.
void describe(const ParamDef& def, ParameterInfo& info);
// The parameter of `id` in a table ordered by id, or null.
const ParamDef* findParam(std::span<const ParamDef> defs, ParamID id);

// The normalised value of every parameter of a table, from the defaults on, answering the edit
// controller's calls about them. The table must outlive it.
class ParamValues
{
  public:
    explicit ParamValues(std::span<const ParamDef> defs);

    std::span<const ParamDef> defs() const { return defs_; }
    const ParamDef* find(ParamID id) const { return findParam(defs_, id); }

    // getParameterCount and getParameterInfo.
    int32 count() const { return int32(defs_.size()); }
    tresult info(int32 index, ParameterInfo& out) const;

    // getParamNormalized: 0 for an id not in the table.
    ParamValue normalized(ParamID id) const;
    // setParamNormalized: clamped to 0..1; kInvalidArgument for an unknown id or a value that
    // is not finite.
    tresult setNormalized(ParamID id, ParamValue value);
    // The plain value (NaN for an unknown id), and setting one (unknown ids are ignored).
    double plain(ParamID id) const;
    void setPlain(ParamID id, double plain);

    // normalizedParamToPlain and plainParamToNormalized: unknown ids pass the value through.
    ParamValue toPlain(ParamID id, ParamValue normalized) const;
    ParamValue toNormalized(ParamID id, ParamValue plain) const;

  private:
    std::span<const ParamDef> defs_;
    std::vector<ParamValue> values_;
};

} // namespace vst3
