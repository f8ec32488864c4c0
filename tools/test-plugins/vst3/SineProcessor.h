#pragma once
// The sine test plug-in's processing component: one stereo main output, one event input, up to
// 16 sine voices at equal-tempered pitch. Parameter changes and note events are applied at
// their sample offsets. Setup, activation and state calls come on the main thread; process and
// setProcessing on the audio thread, which never allocates, locks or does I/O here.
// Gain and octave are atomics because a state restore may land while audio runs.

#include <array>
#include <atomic>

#include "SineShared.h"
#include "vst3/AudioProcessor.h"
#include "vst3/Messages.h"
#include "vst3/helpers/Buses.h"
#include "vst3/helpers/ConnectionPeer.h"
#include "vst3/helpers/Object.h"
#include "vst3/helpers/Ptr.h"

namespace sine_test
{

class SineProcessor final
    : public vst3::Object<vst3::IComponent, vst3::IAudioProcessor,
                          vst3::IProcessContextRequirements, vst3::IConnectionPoint>
{
  public:
    // A new processor with one reference, as the class factory expects.
    static vst3::FUnknown* create();

    // IPluginBase
    vst3::tresult initialize(vst3::FUnknown* context) override;
    vst3::tresult terminate() override;

    // IComponent
    vst3::tresult getControllerClassId(vst3::TUID classId) override;
    vst3::tresult setIoMode(vst3::IoMode mode) override;
    vst3::int32 getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
    vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                             vst3::BusInfo& bus) override;
    vst3::tresult getRoutingInfo(vst3::RoutingInfo& inInfo, vst3::RoutingInfo& outInfo) override;
    vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                              vst3::TBool state) override;
    vst3::tresult setActive(vst3::TBool state) override;
    vst3::tresult setState(vst3::IBStream* state) override;
    vst3::tresult getState(vst3::IBStream* state) override;

    // IAudioProcessor
    vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                     vst3::SpeakerArrangement* outputs,
                                     vst3::int32 numOuts) override;
    vst3::tresult getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                    vst3::SpeakerArrangement& arr) override;
    vst3::tresult canProcessSampleSize(vst3::int32 symbolicSampleSize) override;
    vst3::uint32 getLatencySamples() override { return 0; }
    vst3::tresult setupProcessing(vst3::ProcessSetup& setup) override;
    vst3::tresult setProcessing(vst3::TBool state) override;
    vst3::tresult process(vst3::ProcessData& data) override;
    vst3::uint32 getTailSamples() override { return vst3::kNoTail; }

    // IProcessContextRequirements: the sine needs no transport information.
    vst3::uint32 getProcessContextRequirements() override { return 0; }

    // IConnectionPoint: the processor takes no messages; it only keeps its peer.
    vst3::tresult connect(vst3::IConnectionPoint* other) override;
    vst3::tresult disconnect(vst3::IConnectionPoint* other) override;
    vst3::tresult notify(vst3::IMessage* message) override;

  private:
    struct Voice
    {
        bool active = false;
        bool released = false; // note-off seen while the sustain pedal was down
        vst3::int16 channel = 0;
        vst3::int16 pitch = 0;
        vst3::int32 noteId = -1;
        float level = 0.0f;
        double phase = 0.0; // cycles, 0..1
        vst3::uint64 startOrder = 0;
    };

    SineProcessor() = default;

    // Audio thread.
    void noteOn(const vst3::NoteOnEvent& e);
    void noteOff(vst3::int16 channel, vst3::int16 pitch, vst3::int32 noteId);
    void applyParam(vst3::ParamID id, double value);
    void render(float* left, float* right, vst3::int32 from, vst3::int32 to);
    void resetVoices();

    std::array<Voice, 16> voices_{};
    vst3::uint64 nextOrder_ = 0;
    bool sustain_ = false;
    bool sounded_ = false; // a voice played during the current block
    std::atomic<double> gain_{0.5};
    std::atomic<double> octave_{0.5};

    bool initialized_ = false;
    bool active_ = false;
    vst3::Buses buses_{{}, {{"Stereo Out", 2}}, {{"Event In", 16}}};
    double sampleRate_ = 44100.0;
    vst3::int32 maxBlock_ = 0;
    vst3::ConnectionPeer peer_;
};

} // namespace sine_test
