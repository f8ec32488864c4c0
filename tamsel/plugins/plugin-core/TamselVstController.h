/*
 * The plug-in's edit controller, one class for each processor class: it describes the
 * parameters, converts their values to and from text, follows the processor's state and maps
 * MIDI control changes, channel aftertouch and pitch bend to parameters. Its editor view comes
 * from the view factory the module installs, and hears from it through ControllerEditor. Main
 * thread only.
 */
#pragma once

#include "plugin-core/EditorFeed.h"
#include "plugin-core/TamselParameters.h"
#include "vst3/EditController.h"
#include "vst3/Messages.h"
#include "vst3/UnitInfo.h"
#include "vst3/helpers/ConnectionPeer.h"
#include "vst3/helpers/Object.h"
#include "vst3/helpers/Ptr.h"

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tamsel
{
class TamselVstController;

/// What the controller tells its open editor view.
class ControllerEditor
{
  public:
    virtual ~ControllerEditor() = default;
    virtual void parameterChanged(vst3::ParamID id, double plain) = 0;
    virtual void descriptionChanged(const std::string& blob) = 0;
    virtual void pathsChanged(const std::string& instrument, const std::string& scala) = 0;
    virtual void feedUpdated(const EditorFeed::Update& update) = 0;
};

class TamselVstController final : public vst3::Object<vst3::IEditController, vst3::IMidiMapping,
                                                      vst3::IConnectionPoint, vst3::IUnitInfo>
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
    /// Takes the instrument description the processor sends and names the keys after it.
    vst3::tresult notify(vst3::IMessage* message) override;

    // IUnitInfo: one unit with one program (the loaded instrument), whose pitch names are the
    // key names of the instrument: a key's label, else its keyswitch label.
    vst3::int32 getUnitCount() override { return 1; }
    vst3::tresult getUnitInfo(vst3::int32 unitIndex, vst3::UnitInfo& info) override;
    vst3::int32 getProgramListCount() override { return 1; }
    vst3::tresult getProgramListInfo(vst3::int32 listIndex, vst3::ProgramListInfo& info) override;
    vst3::tresult getProgramName(vst3::ProgramListID listId, vst3::int32 programIndex,
                                 vst3::String128 name) override;
    vst3::tresult getProgramInfo(vst3::ProgramListID, vst3::int32, vst3::CString,
                                 vst3::String128) override
    {
        return vst3::kResultFalse;
    }
    vst3::tresult hasProgramPitchNames(vst3::ProgramListID listId,
                                       vst3::int32 programIndex) override;
    vst3::tresult getProgramPitchName(vst3::ProgramListID listId, vst3::int32 programIndex,
                                      vst3::int16 midiPitch, vst3::String128 name) override;
    vst3::UnitID getSelectedUnit() override { return vst3::kRootUnitId; }
    vst3::tresult selectUnit(vst3::UnitID unitId) override
    {
        return unitId == vst3::kRootUnitId ? vst3::kResultOk : vst3::kResultFalse;
    }
    vst3::tresult getUnitByBus(vst3::MediaType, vst3::BusDirection, vst3::int32, vst3::int32,
                               vst3::UnitID& unitId) override
    {
        unitId = vst3::kRootUnitId;
        return vst3::kResultOk;
    }
    vst3::tresult setUnitProgramData(vst3::int32, vst3::int32, vst3::IBStream*) override
    {
        return vst3::kResultFalse;
    }

    /// The program list that carries the key names.
    static constexpr vst3::ProgramListID kKeyNamesListId = 1;

    /// Makes the editor view ("editor"); none is made while no factory is installed.
    using ViewFactory = vst3::IPlugView* (*)(TamselVstController& controller);
    static void setViewFactory(ViewFactory factory);

    // For the editor view.
    void attachEditor(ControllerEditor* editor) { editor_ = editor; }
    void detachEditor(ControllerEditor* editor)
    {
        if (editor_ == editor)
            editor_ = nullptr;
    }
    /// The plain value of a parameter (NaN for an unknown one).
    double plainValue(vst3::ParamID id) const;
    /// Sets a parameter from a plain value and tells the host, inside an edit gesture or not.
    void editPlain(vst3::ParamID id, double plain);
    void beginParamEdit(vst3::ParamID id);
    void endParamEdit(vst3::ParamID id);
    /// Sends the processor a message made by `fill`; false when there is no processor or message.
    bool sendToProcessor(const char* messageId,
                         const std::function<void(vst3::IAttributeList&)>& fill);
    std::string hostName() const;
    const std::string& descriptionBlob() const { return descriptionBlob_; }
    const std::string& instrumentPath() const { return instrumentPath_; }
    const std::string& scalaPath() const { return scalaPath_; }
    int outputChannels() const { return outputChannels_; }

  private:
    explicit TamselVstController(int numOutputs);

    const int outputChannels_;
    vst3::ParamValues params_; // the table with the values the controller holds
    vst3::Ptr<vst3::IHostApplication> host_;
    ControllerEditor* editor_{nullptr};
    std::string descriptionBlob_;
    std::string instrumentPath_, scalaPath_;
    bool initialized_{false};
    vst3::Ptr<vst3::IComponentHandler> handler_;
    vst3::ConnectionPeer peer_;
    std::array<std::string, 128> keyNames_; // UTF-8; empty: no name
};
} // namespace tamsel
