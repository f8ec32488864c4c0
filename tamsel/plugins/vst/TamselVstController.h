/*
 * The plug-in's edit controller, one class for each processor class: it describes the
 * parameters, converts their values to and from text, follows the processor's state and maps
 * MIDI control changes, channel aftertouch and pitch bend to parameters. It has no editor view
 * yet. Main thread only.
 */
#pragma once

#include "TamselParameters.h"
#include "vst3/EditController.h"
#include "vst3/Messages.h"
#include "vst3/helpers/Object.h"
#include "vst3/helpers/Ptr.h"

#include <span>
#include <vector>

namespace tamsel
{
class TamselVstController final
    : public vst3::Object<vst3::IEditController, vst3::IMidiMapping, vst3::IConnectionPoint>
{
  public:
    static vst3::FUnknown* createStereo();
    static vst3::FUnknown* createMulti();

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
    explicit TamselVstController(int numOutputs);

    /// The position of a parameter in the table, or -1.
    int indexOf(vst3::ParamID id) const;
    void setPlain(vst3::ParamID id, double plain);

    const std::span<const ParamDef> params_;
    std::vector<double> values_; // normalised, by table position
    bool initialized_{false};
    vst3::Ptr<vst3::IComponentHandler> handler_;
    vst3::Ptr<vst3::IConnectionPoint> peer_;
};
} // namespace tamsel
