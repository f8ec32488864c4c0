#pragma once
// The electric piano's plug-in object: six parameters and one PianoEngine. It turns the host's
// notes and controller 64 into engine calls at their exact positions, renders mono into the
// first channel, adds 14 dB and copies the result to the other channel.
//
// The framework serialises every call into it (initialize, reset, process) with its plug-in
// lock; prepareRestore alone runs beside process, on the main thread.

#include "PianoParams.h"
#include "engine/PianoEngine.h"

#include "framework/Plugin.h"

#include <atomic>
#include <memory>

namespace varnolo
{

class PianoPlugin final : public framework::Plugin
{
  public:
    // +14 dB, as a 32-bit factor.
    static constexpr float kOutputGain = 5.0118723f;

    PianoPlugin();

    std::vector<framework::Param*> getParams() override;
    bool initialize(float sampleRate, uint32_t maxBlockSize) override;
    void reset() override;
    framework::ProcessStatus process(framework::AudioBuffer& output, framework::EventList events) override;
    void prepareRestore(const std::vector<float>& plainValues) override;

    // Copies the parameters into the engine's ramps and switches.
    void syncParams();

    PianoParams& parameters() { return params; }
    PianoEngine& getEngine() { return *engine; }

  private:
    void apply(const framework::Event& event);

    // A settled chain prepared on the main thread for a restore, waiting for the audio
    // thread's re-initialization to take it.
    enum PreparedState : int
    {
        Empty,
        Writing,
        Ready,
        Reading
    };
    struct PreparedRestore
    {
        std::atomic<int> state{Empty};
        SettledChain settled;
    };

    PianoParams params;
    std::unique_ptr<PianoEngine> engine;
    PreparedRestore prepared;
    std::atomic<double> initializedRate{0.0}; // 0 until the first initialize
};

} // namespace varnolo
