/*
 * Answers the host's parameter questions from params_, which is built on the same table the
 * processor reads, so both sides agree on ids and ranges. Values arrive by two routes:
 * setComponentState copies gain and octave out of the processor's saved record, and
 * setParamNormalized takes single changes. Text conversion goes through formatValue and parseValue
 * and leaves the held values alone. The handler and the peer are kept until terminate drops them.
 */
#include "SineController.h"

#include <vector>

#include "vst3/helpers/StreamIO.h"
#include "vst3/helpers/Strings.h"

namespace sine_test
{
using namespace vst3;

FUnknown* SineController::create()
{
    // The cast picks one base: the interfaces each derive from FUnknown, so a direct conversion
    // would be ambiguous.
    return static_cast<IEditController*>(new SineController);
}

SineController::SineController() = default;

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
    std::vector<uint8_t> bytes;
    if (!readToEnd(state, bytes, kStateSize))
        return kResultFalse;
    // Decoded whole before anything is stored, so a refused record leaves both values as they
    // were. Sustain is not in the record and keeps its value.
    const auto decoded = decodeState(bytes);
    if (!decoded)
        return kResultFalse;
    params_.setNormalized(kGain, decoded->gain);
    params_.setNormalized(kOctave, decoded->octave);
    return kResultOk;
}

tresult SineController::setState(IBStream* state)
{
    return state ? kResultOk : kInvalidArgument; // nothing of its own to restore
}

tresult SineController::getState(IBStream* state)
{
    // Reports success without writing; gain and octave are saved by the processor and come back
    // through setComponentState.
    return state ? kResultOk : kInvalidArgument;
}

int32 SineController::getParameterCount()
{
    return params_.count();
}

tresult SineController::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    return params_.info(paramIndex, info);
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
    // An unknown id is an invalid argument, while unreadable text gives kResultFalse below; either
    // way valueNormalized is left untouched.
    if (!string || !params_.find(id))
        return kInvalidArgument;
    const auto value = parseValue(id, utf16ToUtf8(string, 128));
    if (!value)
        return kResultFalse;
    valueNormalized = *value;
    return kResultOk;
}

ParamValue SineController::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    return params_.toPlain(id, valueNormalized);
}

ParamValue SineController::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    return params_.toNormalized(id, plainValue);
}

ParamValue SineController::getParamNormalized(ParamID id)
{
    return params_.normalized(id);
}

tresult SineController::setParamNormalized(ParamID id, ParamValue value)
{
    return params_.setNormalized(id, value);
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
    // All 16 channels of bus 0 map to the one Sustain parameter, so a pedal on any channel holds
    // the notes of every channel. On refusal id is not written.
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
