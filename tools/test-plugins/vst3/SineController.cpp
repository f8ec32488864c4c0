#include "SineController.h"

#include <cmath>

#include "vst3/helpers/StreamIO.h"
#include "vst3/helpers/Strings.h"

namespace sine_test
{
using namespace vst3;

FUnknown* SineController::create()
{
    return static_cast<IEditController*>(new SineController);
}

SineController::SineController()
{
    for (const ParamDef& s : paramDefs())
        values_[s.id] = s.defaultNormalized;
}

tresult SineController::initialize(FUnknown* /*context*/)
{
    if (initialized_)
        return kResultFalse;
    initialized_ = true;
    return kResultOk;
}

tresult SineController::terminate()
{
    handler_.reset();
    peer_.reset();
    initialized_ = false;
    return kResultOk;
}

tresult SineController::setComponentState(IBStream* state)
{
    if (!state)
        return kInvalidArgument;
    uint8_t bytes[kStateSize];
    if (!readExactly(state, bytes, sizeof bytes))
        return kResultFalse;
    const auto decoded = decodeState(bytes, sizeof bytes);
    if (!decoded)
        return kResultFalse;
    values_[kGain] = decoded->gain;
    values_[kOctave] = decoded->octave;
    return kResultOk;
}

tresult SineController::setState(IBStream* state)
{
    return state ? kResultOk : kInvalidArgument; // nothing of its own to restore
}

tresult SineController::getState(IBStream* state)
{
    return state ? kResultOk : kInvalidArgument;
}

int32 SineController::getParameterCount()
{
    return static_cast<int32>(paramDefs().size());
}

tresult SineController::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    const auto defs = paramDefs();
    if (paramIndex < 0 || static_cast<size_t>(paramIndex) >= defs.size())
        return kInvalidArgument;
    const ParamDef& s = defs[static_cast<size_t>(paramIndex)];
    info = {};
    info.id = s.id;
    toString128(s.title, info.title);
    toString128(s.shortTitle, info.shortTitle);
    toString128(s.units, info.units);
    info.stepCount = s.stepCount;
    info.defaultNormalizedValue = s.defaultNormalized;
    info.unitId = kRootUnitId;
    info.flags = s.flags;
    return kResultOk;
}

tresult SineController::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                              String128 string)
{
    if (!string)
        return kInvalidArgument;
    return formatValue(id, valueNormalized, string) ? kResultOk : kInvalidArgument;
}

tresult SineController::getParamValueByString(ParamID id, TChar* string,
                                              ParamValue& valueNormalized)
{
    if (!string || !findParam(id))
        return kInvalidArgument;
    const auto value = parseValue(id, utf16ToUtf8(string, 128));
    if (!value)
        return kResultFalse;
    valueNormalized = *value;
    return kResultOk;
}

ParamValue SineController::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    return toPlain(id, valueNormalized);
}

ParamValue SineController::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    return toNormalized(id, plainValue);
}

ParamValue SineController::getParamNormalized(ParamID id)
{
    return findParam(id) ? values_[id] : 0.0;
}

tresult SineController::setParamNormalized(ParamID id, ParamValue value)
{
    if (!findParam(id) || !std::isfinite(value))
        return kInvalidArgument;
    values_[id] = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    return kResultOk;
}

tresult SineController::setComponentHandler(IComponentHandler* handler)
{
    handler_ = Ptr<IComponentHandler>(handler);
    return kResultOk;
}

IPlugView* SineController::createView(FIDString /*name*/)
{
    return nullptr;
}

tresult SineController::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                    CtrlNumber midiControllerNumber, ParamID& id)
{
    if (busIndex != 0 || channel < 0 || channel > 15 || midiControllerNumber != kCtrlSustainOnOff)
        return kResultFalse;
    id = kSustain;
    return kResultTrue;
}

tresult SineController::connect(IConnectionPoint* other)
{
    return peer_.connect(other);
}

tresult SineController::disconnect(IConnectionPoint* other)
{
    return peer_.disconnect(other);
}

tresult SineController::notify(IMessage* message)
{
    return refuseMessage(message);
}

} // namespace sine_test
