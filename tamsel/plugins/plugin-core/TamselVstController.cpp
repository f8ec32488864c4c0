/*
 * Answers the host's edit-controller calls from one parameter table and keeps an open editor in
 * step with it. Changes come from three sides: the host sets values or passes on the processor's
 * state, the editor calls editPlain between beginParamEdit and endParamEdit, and the processor
 * sends messages to `notify`. Host changes are reported to the editor, and editor changes to the
 * host's handler, so neither side hears its own change back. Key labels that arrive by message are
 * kept and served as the pitch names of a single program.
 */
#include "plugin-core/TamselVstController.h"

#include "plugin-common/InstrumentDescription.h"
#include "plugin-core/PluginStateRecord.h"
#include "plugin-core/TamselVstIds.h"
#include "plugin-common/UserSettings.h"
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
    // FUnknown can be reached through more than one of the implemented interfaces, so the cast
    // settles which one is used.
    return static_cast<IEditController*>(new TamselVstController(1));
}

FUnknown* TamselVstController::createMulti()
{
    return static_cast<IEditController*>(new TamselVstController(kMultiOutputs));
}

namespace
{
// Shared by all controllers in the process. While it is null, createView offers no editor.
TamselVstController::ViewFactory viewFactory = nullptr;
} // namespace

void TamselVstController::setViewFactory(ViewFactory factory)
{
    viewFactory = factory;
}

// Each output is stereo, so one output makes 2 channels. The table is chosen from the argument
// rather than from outputChannels_, which keeps it independent of the order in which the members
// are initialised.
TamselVstController::TamselVstController(int numOutputs)
    : outputChannels_(2 * numOutputs), params_(paramDefs(2 * numOutputs))
{
}

tresult TamselVstController::initialize(FUnknown* context)
{
    // A second call without `terminate` in between is refused and leaves the first host in place.
    if (initialized_)
        return kResultFalse;
    initialized_ = true;
    host_ = queryPtr<IHostApplication>(context);
    return kResultOk;
}

// Lets go of the references to the handler, the peer and the host, and clears the flag so that
// `initialize` can be called again.
tresult TamselVstController::terminate()
{
    handler_.reset();
    peer_.reset();
    host_.reset();
    initialized_ = false;
    return kResultOk;
}

// Takes over the processor's saved state. The record is read and checked whole before the first
// parameter is set, so a refused one leaves the controller as it was.
tresult TamselVstController::setComponentState(IBStream* state)
{
    if (!state)
        return kInvalidArgument;
    std::vector<std::uint8_t> bytes;
    if (!readToEnd(state, bytes, PluginStateRecord::kMaxBytes))
        return kResultFalse;
    const auto record = readStateRecord(bytes);
    if (!record)
        return kResultFalse;
    // The record holds the factor, the parameter its exponent: 8 counts up to 3, and 1 stays at 0.
    // The reader has let through only 1, 2, 4 and 8, so the result is exact.
    int oversamplingLog2 = 0;
    while ((1 << oversamplingLog2) < record->oversampling)
        ++oversamplingLog2;
    params_.setPlain(kParamVolume, record->volume);
    params_.setPlain(kParamPolyphony, record->numVoices);
    params_.setPlain(kParamOversampling, oversamplingLog2);
    params_.setPlain(kParamPreloadSize, record->preloadSize);
    params_.setPlain(kParamScalaRootKey, record->scalaRootKey);
    params_.setPlain(kParamTuningFrequency, record->tuningFrequency);
    params_.setPlain(kParamStretchTuning, record->stretchTuning);
    params_.setPlain(kParamSampleQuality, record->sampleQuality);
    params_.setPlain(kParamOscillatorQuality, record->oscillatorQuality);
    params_.setPlain(kParamFreewheelingSampleQuality, record->freewheelingSampleQuality);
    params_.setPlain(kParamFreewheelingOscillatorQuality, record->freewheelingOscillatorQuality);
    params_.setPlain(kParamSustainCancelsRelease, record->sustainCancelsRelease ? 1.0 : 0.0);
    // A record lists only some controllers, so all of them go back to their defaults first.
    // Without this, a value from the previous state would survive for each controller that the new
    // record leaves out.
    for (int cc = 0; cc < kNumControllers; ++cc)
        params_.setPlain(kParamController0 + ParamID(cc), defaultControllerValue(cc));
    for (const auto& [cc, value] : record->controllers)
        params_.setPlain(kParamController0 + cc, value);
    instrumentPath_ = pathWithForwardSlashes(record->instrumentPath).string();
    scalaPath_ = pathWithForwardSlashes(record->scalaPath).string();
    if (editor_)
    {
        editor_->pathsChanged(instrumentPath_, scalaPath_);
        // Values are read back from the table, so the editor shows what it holds. The loop covers
        // the whole table, including entries the record does not carry.
        for (const ParamDef& def : params_.defs())
            editor_->parameterChanged(def.id, plainValue(def.id));
    }
    return kResultOk;
}

tresult TamselVstController::setState(IBStream* state)
{
    return state ? kResultOk : kInvalidArgument; // the controller keeps no state of its own
}

// Writes nothing and reports success, matching setState, which reads nothing.
tresult TamselVstController::getState(IBStream* state)
{
    return state ? kResultOk : kInvalidArgument;
}

int32 TamselVstController::getParameterCount()
{
    return params_.count();
}

tresult TamselVstController::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    return params_.info(paramIndex, info);
}

tresult TamselVstController::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                   String128 string)
{
    const ParamDef* def = params_.find(id);
    if (!string || !def || !std::isfinite(valueNormalized))
        return kInvalidArgument;
    toString128(formatValue(*def, valueNormalized), string);
    return kResultOk;
}

tresult TamselVstController::getParamValueByString(ParamID id, TChar* string,
                                                   ParamValue& valueNormalized)
{
    // An unknown id and an unreadable text give different results, and in both cases
    // valueNormalized keeps its old value.
    const ParamDef* def = params_.find(id);
    if (!string || !def)
        return kInvalidArgument;
    const auto value = parseValue(*def, utf16ToUtf8(string, 128));
    if (!value)
        return kResultFalse;
    valueNormalized = *value;
    return kResultOk;
}

ParamValue TamselVstController::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    return params_.toPlain(id, valueNormalized);
}

ParamValue TamselVstController::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    return params_.toNormalized(id, plainValue);
}

ParamValue TamselVstController::getParamNormalized(ParamID id)
{
    return params_.normalized(id);
}

// The editor hears of the change only if the table accepted it, and in plain units. The component
// handler is not called, as the change came from the host's side.
tresult TamselVstController::setParamNormalized(ParamID id, ParamValue value)
{
    const tresult result = params_.setNormalized(id, value);
    if (result == kResultOk && editor_)
        editor_->parameterChanged(id, plainValue(id));
    return result;
}

double TamselVstController::plainValue(ParamID id) const
{
    return params_.plain(id);
}

// The editor's way in. The table is set first and the normalised value then read back from it, so
// the host receives the value the table holds. Without a handler the table still changes; an
// unknown id or a value that is not finite changes nothing.
void TamselVstController::editPlain(ParamID id, double plain)
{
    if (!params_.find(id) || !std::isfinite(plain))
        return;
    params_.setPlain(id, plain);
    if (handler_)
        handler_->performEdit(id, params_.normalized(id));
}

// VST3 expects performEdit calls between beginEdit and endEdit, so that the host can treat a drag
// as one gesture. endParamEdit makes the same tests, which keeps the pair matched.
void TamselVstController::beginParamEdit(ParamID id)
{
    if (handler_ && params_.find(id))
        handler_->beginEdit(id);
}

void TamselVstController::endParamEdit(ParamID id)
{
    if (handler_ && params_.find(id))
        handler_->endEdit(id);
}

// Returns false when there is no peer or no message could be made, and then `fill` is not called.
// True means only that the message was handed over, as the peer's result is not looked at. `fill`
// runs before this returns, so it may capture the caller's locals by reference; it may also be
// empty for a message that is just an id.
bool TamselVstController::sendToProcessor(const char* messageId,
                                          const std::function<void(IAttributeList&)>& fill)
{
    if (!peer_)
        return false;
    Ptr<IMessage> message = allocateMessage(host_.get());
    if (!message || !message->getAttributes())
        return false;
    message->setMessageID(messageId);
    if (fill)
        fill(*message->getAttributes());
    peer_->notify(message.get());
    return true;
}

std::string TamselVstController::hostName() const
{
    // Starts zeroed. A host that is absent or gives no name yields an empty text.
    String128 name{};
    if (!host_ || host_->getName(name) != kResultOk)
        return {};
    return fromString128(name);
}

tresult TamselVstController::setComponentHandler(IComponentHandler* handler)
{
    // Replaces the handler held before. With a null one the edit methods skip their calls to the
    // host.
    handler_ = Ptr<IComponentHandler>(handler);
    return kResultOk;
}

IPlugView* TamselVstController::createView(FIDString name)
{
    if (!viewFactory || !name || std::strcmp(name, kEditorViewType) != 0)
        return nullptr;
    return viewFactory(*this);
}

tresult TamselVstController::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                         CtrlNumber midiControllerNumber,
                                                         ParamID& id)
{
    // The channel is checked but does not affect the result: all 16 channels share one set of
    // parameters.
    if (busIndex != 0 || channel < 0 || channel > 15 || midiControllerNumber < 0)
        return kResultFalse;
    // Controller 7, for example, becomes id 1024 + 7 = 1031. VST3 numbers aftertouch and pitch
    // bend after the 128 MIDI controllers, so they are matched by name below, and other numbers
    // stay unassigned.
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

// Takes two kinds of message: output levels for the meters, and a description of the loaded
// instrument. Others are refused with kResultFalse.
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
        // Bounded by both the channel count in the message and the number of level parameters. A
        // level of 1.4 is stored as 1.0, the top of the range, while the editor below receives the
        // update with its 1.4.
        for (int n = 0; n < update.channels && n < kNumOutputLevels; ++n)
            params_.setPlain(kParamOutputLevel0 + ParamID(n),
                             std::min(1.0f, update.levels[std::size_t(n)]));
        if (editor_)
            editor_->feedUpdated(update);
        return kResultOk;
    }
    if (!id || std::strcmp(id, SfzDescriptionUpdate::messageId) != 0 || !attributes)
        return kResultFalse;
    const void* data = nullptr;
    uint32 size = 0;
    // An empty blob may come with a null pointer; a null pointer with a size is refused.
    if (attributes->getBinary(SfzDescriptionUpdate::blobAttribute, data, size) != kResultOk ||
        (!data && size > 0))
        return kResultFalse;
    const InstrumentDescription description =
        parseDescriptionBlob({static_cast<const char*>(data), size});
    // A key's own label goes before its keyswitch label, so a used key without a label can still
    // show the keyswitch's. Keys with neither are cleared, or names from the previous instrument
    // would remain.
    for (std::size_t key = 0; key < keyNames_.size(); ++key)
    {
        if (description.keyUsed.test(key) && !description.keyLabel[key].empty())
            keyNames_[key] = description.keyLabel[key];
        else if (description.keyswitchUsed.test(key) && !description.keyswitchLabel[key].empty())
            keyNames_[key] = description.keyswitchLabel[key];
        else
            keyNames_[key].clear();
    }
    // Sent after the names are in place, since the host may ask for them during the call. The -1
    // stands for all programs of the list. Handlers without IUnitHandler are passed over.
    if (auto units = queryPtr<IUnitHandler>(handler_.get()))
        units->notifyProgramListChange(kKeyNamesListId, -1);
    // The bytes belong to the message, so a copy is kept, and the editor is given that copy.
    descriptionBlob_.assign(static_cast<const char*>(data), size);
    if (editor_)
        editor_->descriptionChanged(descriptionBlob_);
    return kResultOk;
}

// There is just the root unit. Its job here is to link the program list to the plug-in, so that
// hosts can find the key names.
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
    // One program is enough, as the list exists to carry the names of the current instrument's
    // keys.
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
    // Says yes even while no key has a name; getProgramPitchName then answers key by key.
    return listId == kKeyNamesListId && programIndex == 0 ? kResultTrue : kResultFalse;
}

tresult TamselVstController::getProgramPitchName(ProgramListID listId, int32 programIndex,
                                                 int16 midiPitch, String128 name)
{
    // The range tests stand before the lookup, so keyNames_ is never indexed with a negative pitch
    // or one above 127. A key without a name gives kResultFalse, not an empty text.
    if (listId != kKeyNamesListId || programIndex != 0 || !name || midiPitch < 0 ||
        midiPitch > 127 || keyNames_[std::size_t(midiPitch)].empty())
        return kResultFalse;
    toString128(keyNames_[std::size_t(midiPitch)], name);
    return kResultOk;
}
} // namespace tamsel
