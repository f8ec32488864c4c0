/*
 * Keeps one normalised value for each entry of the parameter table and carries changes between
 * host, processor and editor. A host change enters through setParamNormalized and goes on to the
 * editor; an editor change enters through editPlain and goes on to the component handler;
 * processor state enters through setComponentState and reaches the values and the editor but not
 * the handler. sendToProcessor sends messages to the peer, and notify takes in its meter updates
 * and instrument descriptions, from which the key names served by the pitch-name methods come.
 * Parameters are found by id through indexOf. After terminate there is no handler or peer, so
 * edits stay local and sending fails.
 */
#include "TamselVstController.h"

#include "InstrumentDescription.h"
#include "PluginStateRecord.h"
#include "TamselVstIds.h"
#include "UserSettings.h"
#include "vst3/helpers/StreamIO.h"
#include "vst3/helpers/Strings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tamsel
{
using namespace vst3;

FUnknown* TamselVstController::createStereo()
{
    // The class inherits several interfaces that each have FUnknown as a base, so the cast names
    // the one through which the conversion goes; without it the conversion would be ambiguous.
    return static_cast<IEditController*>(new TamselVstController(1));
}

FUnknown* TamselVstController::createMulti()
{
    return static_cast<IEditController*>(new TamselVstController(kMultiOutputs));
}

namespace
{
// One factory serves all controllers in the process. While it is null, createView returns no view,
// so it has to be set before a host asks for the editor.
TamselVstController::ViewFactory viewFactory = nullptr;
} // namespace

void TamselVstController::setViewFactory(ViewFactory factory)
{
    viewFactory = factory;
}

// Each output is a stereo pair, so one output gives 2 channels, and the channel count selects the
// parameter table.
TamselVstController::TamselVstController(int numOutputs)
    : outputChannels_(2 * numOutputs), params_(paramDefs(2 * numOutputs))
{
    // values_ runs parallel to params_: entry i of one belongs to entry i of the other. Methods
    // use an index from indexOf on both, so neither may be reordered or resized alone.
    values_.reserve(params_.size());
    for (const ParamDef& def : params_)
        values_.push_back(toNormalized(def, def.defaultValue));
}

tresult TamselVstController::initialize(FUnknown* context)
{
    // A second call without terminate in between is refused and leaves the first host in place.
    if (initialized_)
        return kResultFalse;
    initialized_ = true;
    host_ = queryPtr<IHostApplication>(context);
    return kResultOk;
}

tresult TamselVstController::terminate()
{
    // The references to handler, peer and host are given up here, and clearing the flag lets
    // initialize succeed again. Parameter values are kept.
    handler_.reset();
    peer_.reset();
    host_.reset();
    initialized_ = false;
    return kResultOk;
}

int TamselVstController::indexOf(ParamID id) const
{
    // findParam returns a pointer into the table, so subtracting the table's start gives the
    // position.
    const ParamDef* def = findParam(params_, id);
    return def ? int(def - params_.data()) : -1;
}

// Stores a value without telling the host or the editor; callers that need the editor to know tell
// it themselves. An id outside the table is ignored.
void TamselVstController::setPlain(ParamID id, double plain)
{
    const int index = indexOf(id);
    if (index >= 0)
        values_[std::size_t(index)] = toNormalized(params_[std::size_t(index)], plain);
}

tresult TamselVstController::setComponentState(IBStream* state)
{
    if (!state)
        return kInvalidArgument;
    // The stream is read and parsed in full before any value changes, so an unreadable or
    // oversized state leaves the controller as it was.
    std::vector<std::uint8_t> bytes;
    if (!readToEnd(state, bytes, PluginStateRecord::kMaxBytes))
        return kResultFalse;
    const auto record = readStateRecord(bytes);
    if (!record)
        return kResultFalse;
    // The record holds the oversampling factor but the parameter holds its power of two: 1 gives
    // 0, 4 gives 2 and 8 gives 3. A factor between powers goes to the next one up, so 3 gives 2.
    int oversamplingLog2 = 0;
    while ((1 << oversamplingLog2) < record->oversampling)
        ++oversamplingLog2;
    setPlain(kParamVolume, record->volume);
    setPlain(kParamPolyphony, record->numVoices);
    setPlain(kParamOversampling, oversamplingLog2);
    setPlain(kParamPreloadSize, record->preloadSize);
    setPlain(kParamScalaRootKey, record->scalaRootKey);
    setPlain(kParamTuningFrequency, record->tuningFrequency);
    setPlain(kParamStretchTuning, record->stretchTuning);
    setPlain(kParamSampleQuality, record->sampleQuality);
    setPlain(kParamOscillatorQuality, record->oscillatorQuality);
    setPlain(kParamFreewheelingSampleQuality, record->freewheelingSampleQuality);
    setPlain(kParamFreewheelingOscillatorQuality, record->freewheelingOscillatorQuality);
    setPlain(kParamSustainCancelsRelease, record->sustainCancelsRelease ? 1.0 : 0.0);
    // Controllers go back to their defaults first, since the record may list only some of them. If
    // it lists just controller 7, controller 20 would otherwise keep its value from the previous
    // state.
    for (int cc = 0; cc < kNumControllers; ++cc)
        setPlain(kParamController0 + ParamID(cc), defaultControllerValue(cc));
    for (const auto& [cc, value] : record->controllers)
        setPlain(kParamController0 + cc, value);
    instrumentPath_ = pathWithForwardSlashes(record->instrumentPath).string();
    scalaPath_ = pathWithForwardSlashes(record->scalaPath).string();
    // An open editor is told last, when values and paths all belong to the new state.
    if (editor_)
    {
        editor_->pathsChanged(instrumentPath_, scalaPath_);
        for (const ParamDef& def : params_)
            editor_->parameterChanged(def.id, plainValue(def.id));
    }
    return kResultOk;
}

tresult TamselVstController::setState(IBStream* state)
{
    return state ? kResultOk : kInvalidArgument; // the controller keeps no state of its own
}

tresult TamselVstController::getState(IBStream* state)
{
    return state ? kResultOk : kInvalidArgument;
}

int32 TamselVstController::getParameterCount()
{
    return int32(params_.size());
}

tresult TamselVstController::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    if (paramIndex < 0 || std::size_t(paramIndex) >= params_.size())
        return kInvalidArgument;
    const ParamDef& def = params_[std::size_t(paramIndex)];
    info = {};
    info.id = def.id;
    toString128(def.name, info.title);
    toString128(def.shortName, info.shortTitle);
    toString128(def.units, info.units);
    // A step count of 0 means a continuous parameter. An integer range from 0 to 4 gives 4 steps,
    // which is five values.
    info.stepCount = def.integer ? int32(def.maxValue - def.minValue) : 0;
    info.defaultNormalizedValue = toNormalized(def, def.defaultValue);
    info.unitId = kRootUnitId;
    // A parameter is either read-only or automatable, never both; hidden is added to whichever
    // applies.
    info.flags = def.readOnly ? ParameterInfo::kIsReadOnly : ParameterInfo::kCanAutomate;
    if (def.hidden)
        info.flags |= ParameterInfo::kIsHidden;
    return kResultOk;
}

tresult TamselVstController::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                   String128 string)
{
    const int index = indexOf(id);
    if (!string || index < 0 || !std::isfinite(valueNormalized))
        return kInvalidArgument;
    toString128(formatValue(params_[std::size_t(index)], valueNormalized), string);
    return kResultOk;
}

tresult TamselVstController::getParamValueByString(ParamID id, TChar* string,
                                                   ParamValue& valueNormalized)
{
    const int index = indexOf(id);
    if (!string || index < 0)
        return kInvalidArgument;
    // The host passes text without a length, so the conversion is given 128, the size of a
    // String128. The output argument is written only when parsing succeeds.
    const auto value = parseValue(params_[std::size_t(index)], utf16ToUtf8(string, 128));
    if (!value)
        return kResultFalse;
    valueNormalized = *value;
    return kResultOk;
}

ParamValue TamselVstController::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    const int index = indexOf(id);
    // An unknown id has no range to convert with, so the value comes back unchanged;
    // plainParamToNormalized does the same.
    return index < 0 ? valueNormalized : toPlain(params_[std::size_t(index)], valueNormalized);
}

ParamValue TamselVstController::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    const int index = indexOf(id);
    return index < 0 ? plainValue : toNormalized(params_[std::size_t(index)], plainValue);
}

ParamValue TamselVstController::getParamNormalized(ParamID id)
{
    const int index = indexOf(id);
    return index < 0 ? 0.0 : values_[std::size_t(index)];
}

tresult TamselVstController::setParamNormalized(ParamID id, ParamValue value)
{
    const int index = indexOf(id);
    if (index < 0 || !std::isfinite(value))
        return kInvalidArgument;
    // Finite values outside 0 to 1 are clamped and accepted, so 1.2 is stored as 1. NaN has
    // already been refused above, as it would pass both comparisons.
    values_[std::size_t(index)] = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    // The editor gets the plain value after clamping. The handler is not called, so a change from
    // the host is not sent back to it as an edit.
    if (editor_)
        editor_->parameterChanged(id, plainValue(id));
    return kResultOk;
}

double TamselVstController::plainValue(ParamID id) const
{
    const int index = indexOf(id);
    // NaN marks an unknown id, which getParamNormalized reports as 0, a value that a real
    // parameter can also have.
    return index < 0 ? std::nan("")
                     : toPlain(params_[std::size_t(index)], values_[std::size_t(index)]);
}

// Takes an edit in plain units, stores it normalised and reports it to the host. Hosts expect
// performEdit between beginParamEdit and endParamEdit for the same id. The editor is not called
// back.
void TamselVstController::editPlain(ParamID id, double plain)
{
    const int index = indexOf(id);
    if (index < 0 || !std::isfinite(plain))
        return;
    const double normalized = toNormalized(params_[std::size_t(index)], plain);
    values_[std::size_t(index)] = normalized;
    if (handler_)
        handler_->performEdit(id, normalized);
}

void TamselVstController::beginParamEdit(ParamID id)
{
    if (handler_ && indexOf(id) >= 0)
        handler_->beginEdit(id);
}

void TamselVstController::endParamEdit(ParamID id)
{
    if (handler_ && indexOf(id) >= 0)
        handler_->endEdit(id);
}

bool TamselVstController::sendToProcessor(const char* messageId,
                                          const std::function<void(IAttributeList&)>& fill)
{
    if (!peer_)
        return false;
    // The host interface is passed for the allocation, so this belongs after initialize has stored
    // it.
    Ptr<IMessage> message = allocateMessage(host_.get());
    if (!message || !message->getAttributes())
        return false;
    message->setMessageID(messageId);
    // The attributes must be complete before notify, which hands the message over. The result of
    // notify is dropped: true means sent, not accepted.
    if (fill)
        fill(*message->getAttributes());
    peer_->notify(message.get());
    return true;
}

std::string TamselVstController::hostName() const
{
    String128 name{};
    if (!host_ || host_->getName(name) != kResultOk)
        return {};
    return fromString128(name);
}

tresult TamselVstController::setComponentHandler(IComponentHandler* handler)
{
    handler_ = Ptr<IComponentHandler>(handler);
    return kResultOk;
}

IPlugView* TamselVstController::createView(FIDString name)
{
    // The null test has to come before strcmp, which may not be given a null pointer.
    if (!viewFactory || !name || std::strcmp(name, kEditorViewType) != 0)
        return nullptr;
    return viewFactory(*this);
}

tresult TamselVstController::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                         CtrlNumber midiControllerNumber,
                                                         ParamID& id)
{
    if (busIndex != 0 || channel < 0 || channel > 15 || midiControllerNumber < 0)
        return kResultFalse;
    // Controllers 0 to 127 have consecutive ids, so controller 7 maps to kParamController0 + 7.
    // The channel is checked but does not enter the id: all 16 channels drive the same parameter.
    if (midiControllerNumber < 128)
        id = kParamController0 + ParamID(midiControllerNumber);
    else if (midiControllerNumber == kAfterTouch)
        id = kParamChannelAftertouch;
    else if (midiControllerNumber == kPitchBend)
        id = kParamPitchBend;
    else
        return kResultFalse;
    return kResultTrue;
}

tresult TamselVstController::connect(IConnectionPoint* other)
{
    return peer_.connect(other);
}

tresult TamselVstController::disconnect(IConnectionPoint* other)
{
    return peer_.disconnect(other);
}

tresult TamselVstController::notify(IMessage* message)
{
    if (!message)
        return kInvalidArgument;
    const char* id = message->getMessageID();
    IAttributeList* attributes = message->getAttributes();
    if (id && attributes && std::strcmp(id, kMessageEditorUpdate) == 0)
    {
        EditorFeed::Update update;
        if (!EditorFeed::readUpdate(*attributes, update))
            return kResultFalse;
        // The loop stops at the smaller of the channels sent and the level parameters that exist.
        // Levels above 1 are stored as 1, while the editor gets the update unchanged.
        for (int n = 0; n < update.channels && n < kNumOutputLevels; ++n)
            setPlain(kParamOutputLevel0 + ParamID(n),
                     std::min(1.0f, update.levels[std::size_t(n)]));
        if (editor_)
            editor_->feedUpdated(update);
        return kResultOk;
    }
    if (!id || std::strcmp(id, SfzDescriptionUpdate::messageId) != 0 || !attributes)
        return kResultFalse;
    const void* data = nullptr;
    uint32 size = 0;
    // An empty blob may come with a null pointer; null with a size above 0 is refused.
    if (attributes->getBinary(SfzDescriptionUpdate::blobAttribute, data, size) != kResultOk ||
        (!data && size > 0))
        return kResultFalse;
    const InstrumentDescription description =
        parseDescriptionBlob({static_cast<const char*>(data), size});
    for (std::size_t key = 0; key < keyNames_.size(); ++key)
    {
        // A playable key's own label wins over a keyswitch label on the same key. Keys with
        // neither are cleared, so no name survives from the previous instrument.
        if (description.keyUsed.test(key) && !description.keyLabel[key].empty())
            keyNames_[key] = description.keyLabel[key];
        else if (description.keyswitchUsed.test(key) && !description.keyswitchLabel[key].empty())
            keyNames_[key] = description.keyswitchLabel[key];
        else
            keyNames_[key].clear();
    }
    // The host may answer by asking for the pitch names again, so keyNames_ has to be filled
    // before this call. A handler without IUnitHandler is skipped.
    if (auto units = queryPtr<IUnitHandler>(handler_.get()))
        units->notifyProgramListChange(kKeyNamesListId, -1);
    // The bytes belong to the message's attribute list, so the controller keeps its own copy.
    descriptionBlob_.assign(static_cast<const char*>(data), size);
    if (editor_)
        editor_->descriptionChanged(descriptionBlob_);
    return kResultOk;
}

tresult TamselVstController::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    if (unitIndex != 0)
        return kInvalidArgument;
    info = {};
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    toString128("Root", info.name);
    info.programListId = kKeyNamesListId;
    return kResultOk;
}

tresult TamselVstController::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
    if (listIndex != 0)
        return kInvalidArgument;
    info = {};
    info.id = kKeyNamesListId;
    toString128("Instrument", info.name);
    info.programCount = 1;
    return kResultOk;
}

tresult TamselVstController::getProgramName(ProgramListID listId, int32 programIndex,
                                            String128 name)
{
    if (listId != kKeyNamesListId || programIndex != 0 || !name)
        return kInvalidArgument;
    toString128("Instrument", name);
    return kResultOk;
}

tresult TamselVstController::hasProgramPitchNames(ProgramListID listId, int32 programIndex)
{
    // True even when no key has a name; getProgramPitchName then answers for each key.
    return listId == kKeyNamesListId && programIndex == 0 ? kResultTrue : kResultFalse;
}

tresult TamselVstController::getProgramPitchName(ProgramListID listId, int32 programIndex,
                                                 int16 midiPitch, String128 name)
{
    // The pitch range is tested before it is used as an index. A key without a name gives
    // kResultFalse rather than an empty string.
    if (listId != kKeyNamesListId || programIndex != 0 || !name || midiPitch < 0 ||
        midiPitch > 127 || keyNames_[std::size_t(midiPitch)].empty())
        return kResultFalse;
    toString128(keyNames_[std::size_t(midiPitch)], name);
    return kResultOk;
}
} // namespace tamsel
