#pragma once
// One VST3 plug-in instance driven by plugin-host: the component with its audio processor and
// its edit controller (the same object, or a separate class created from the component's
// controller class id and connected to it). Lifecycle: create -> initialize -> (controller
// initialize, connect, setComponentState) -> setBusArrangements -> activateBus ->
// setupProcessing -> setActive -> setProcessing -> process* -> setProcessing(false) ->
// setActive(false) -> disconnect -> terminate -> release. Main thread only (the host plays the
// audio thread too). Every contract violation throws HostError with one line naming the call.

#include <memory>
#include <string>
#include <vector>

#include "PluginModule.h"
#include "vst3/AudioProcessor.h"
#include "vst3/EditController.h"
#include "vst3/Messages.h"
#include "vst3-host/Vst3Library.h"
#include "vst3/helpers/Ptr.h"
#include "vst3/hosting/EventList.h"
#include "vst3/hosting/HostApplication.h"
#include "vst3/hosting/ParameterChanges.h"

namespace plugin_host::vst3host
{

class Vst3Instance final : public PluginInstance
{
  public:
    // Creates and initialises the class `cid` (16 bytes) of the library.
    Vst3Instance(std::shared_ptr<Vst3Library> library, const vst3::Uid& cid);
    ~Vst3Instance() override;

    std::vector<AudioPortInfo> audioOutputs() override;
    std::vector<NotePortInfo> noteInputs() override;
    std::vector<ParamInfo> params() override;

    void activate(double sampleRate, uint32_t maxFrames) override;
    void setOffline(bool offline) override { offline_ = offline; }
    void deactivate() override;
    void process(const std::vector<InputEvent>& events, uint32_t frames,
                 OutputBuffers& outputs) override;

    std::vector<uint8_t> saveState() override;
    void loadState(const std::vector<uint8_t>& bytes) override;
    bool paramsAreNormalised() const override { return true; }

  private:
    bool offline_ = false;
    struct AudioBus
    {
        int32_t channels = 0;
        std::vector<float*> pointers;
        std::vector<std::vector<float>> silence; // input buses only
    };

    void createController();
    void teardown();
    std::vector<vst3::BusInfo> busInfos(vst3::MediaType type, vst3::BusDirection dir);
    void fillInputs(const std::vector<InputEvent>& events, uint32_t frames);
    std::string unitName(vst3::UnitID id);

    std::shared_ptr<Vst3Library> library_;
    std::string classId_;
    vst3::Ptr<vst3::IComponent> component_;
    vst3::Ptr<vst3::IAudioProcessor> processor_;
    vst3::Ptr<vst3::IEditController> controller_;
    vst3::Ptr<vst3::IMidiMapping> midiMapping_;
    vst3::Ptr<vst3::IConnectionPoint> componentPoint_;
    vst3::Ptr<vst3::IConnectionPoint> controllerPoint_;
    vst3::Ptr<vst3::hosting::ComponentHandler> handler_;
    bool componentInitialized_ = false;
    bool separateController_ = false;
    bool controllerInitialized_ = false;
    bool active_ = false;
    bool processing_ = false;

    double sampleRate_ = 0.0;
    uint32_t maxFrames_ = 0;
    int64_t position_ = 0;
    std::vector<AudioBus> inputBuses_;
    std::vector<AudioBus> outputBuses_;
    std::vector<vst3::AudioBusBuffers> inputBuffers_;
    std::vector<vst3::AudioBusBuffers> outputBuffers_;
    vst3::Ptr<vst3::hosting::EventList> inputEvents_;
    vst3::Ptr<vst3::hosting::EventList> outputEvents_;
    vst3::Ptr<vst3::hosting::ParameterChanges> inputChanges_;
    vst3::Ptr<vst3::hosting::ParameterChanges> outputChanges_;
    vst3::ProcessContext context_{};
};

} // namespace plugin_host::vst3host
