#pragma once
// Sample-accurate parameter changes passed to and from process(): one queue per parameter, each
// holding points (frame offset, normalised value) in ascending offset order. Owned by the host,
// valid only during the process call.

#include "vst3/Unknown.h"

namespace vst3
{

using ParamID = uint32;
using ParamValue = double;

struct IParamValueQueue : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};
VST3_CHECK_INTERFACE(IParamValueQueue);

struct IParameterChanges : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    // Returns the queue of the parameter (new or existing); null when none can be added.
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
};
VST3_CHECK_INTERFACE(IParameterChanges);

} // namespace vst3
