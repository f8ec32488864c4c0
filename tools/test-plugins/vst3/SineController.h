/*
 * Puts the edit controller, the MIDI mapping and the connection point on one object, so the host
 * reaches all three through the instance that create returns. The normalised values in params_ are
 * the state the parameter methods share; the other fields only track the object's lifetime and its
 * links to the host and the processor.
 */
#pragma once
// The sine test plug-in's edit controller: describes the three parameters, converts their
// values to and from text, follows the processor's state and maps MIDI CC 64 to the hidden
// "Sustain" parameter. It has no editor view and no state of its own. Main thread only.

#include "SineShared.h"
#include "vst3/EditController.h"
#include "vst3/Messages.h"
#include "vst3/helpers/ConnectionPeer.h"
#include "vst3/helpers/Object.h"
#include "vst3/helpers/Ptr.h"

namespace sine_test
{

class SineController final
    : public vst3::Object<vst3::IEditController, vst3::IMidiMapping, vst3::IConnectionPoint>
{
  public:
    static vst3::FUnknown* create();

    vst3::tresult initialize(vst3::FUnknown* context) override;
    vst3::tresult terminate() override;

    vst3::tresult setComponentState(vst3::IBStream* state) override;
    vst3::tresult setState(vst3::IBStream* state) override;
    vst3::tresult getState(vst3::IBStream* state) override;
    vst3::int32 getParameterCount() override;
    vst3::tresult getParameterInfo(vst3::int32 paramIndex, vst3::ParameterInfo& info) override;
    vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                        vst3::String128 string) override;
    vst3::tresult getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                        vst3::ParamValue& valueNormalized) override;
    vst3::ParamValue normalizedParamToPlain(vst3::ParamID id,
                                            vst3::ParamValue valueNormalized) override;
    vst3::ParamValue plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plainValue) override;
    vst3::ParamValue getParamNormalized(vst3::ParamID id) override;
    vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) override;
    vst3::IPlugView* createView(vst3::FIDString name) override;

    vst3::tresult getMidiControllerAssignment(vst3::int32 busIndex, vst3::int16 channel,
                                              vst3::CtrlNumber midiControllerNumber,
                                              vst3::ParamID& id) override;

    vst3::tresult connect(vst3::IConnectionPoint* other) override;
    vst3::tresult disconnect(vst3::IConnectionPoint* other) override;
    vst3::tresult notify(vst3::IMessage* message) override;

  private:
    // Private, so instances are made on the heap through create.
    SineController();

    // Set by initialize, which refuses a second call, and cleared by terminate, after which
    // initialize succeeds again.
    bool initialized_ = false;
    // Built from the shared table, whose storage is static and so outlives the controller. A new
    // parameter belongs in that table, not here.
    vst3::ParamValues params_{paramDefs()};
    // Replaced by each setComponentHandler call and dropped in terminate.
    vst3::Ptr<vst3::IComponentHandler> handler_;
    // The other end of the connection; connect and disconnect pass straight to it, and terminate
    // resets it.
    vst3::ConnectionPeer peer_;
};

} // namespace sine_test
