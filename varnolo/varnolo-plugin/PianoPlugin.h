#pragma once
// The electric piano's plug-in object: six parameters and one PianoEngine. It turns the host's
// notes and controller 64 into engine calls at their exact positions, renders mono into the
// first channel, adds 14 dB and copies the result to the other channel.
//
// The framework serialises every call into it (initialize, reinitialize, reset, process) with
// its plug-in lock; prepareRestore alone runs beside them, on the main thread. Only initialize
// and prepareRestore settle circuits. reinitialize and reset may run on the audio thread and
// never settle: a reset copies a chain settled beforehand, the one prepared for a restore when
// it matches the restored values.

#include "PianoParams.h"
#include "engine/PianoEngine.h"

#include "framework/Plugin.h"

#include <array>
#include <atomic>
#include <cstdint>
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
    void reinitialize(float sampleRate, uint32_t maxBlockSize) override;
    void reset() override;
    framework::ProcessStatus process(framework::AudioBuffer& output,
                                     framework::EventList events) override;
    void prepareRestore(const std::vector<float>& plainValues) override;

    // Copies the parameters into the engine's ramps and switches.
    void syncParams();

    PianoParams& parameters() { return params; }
    PianoEngine& getEngine() { return *engine; }

  private:
    void apply(const framework::Event& event);
    // Hands the engine a chain prepared for a restore, when one matches its current targets.
    void adoptPreparedChain();

    // Chains settled on the main thread for restores, waiting for the reset that follows the
    // restore. A slot is written only by the main thread and read only by the audio thread;
    // its state says whose it is, so neither side ever locks.
    enum SlotState : int
    {
        Empty,
        Writing, // main thread
        Ready,
        Reading // audio thread
    };
    struct PreparedSlot
    {
        std::atomic<int> state{Empty};
        uint64_t order = 0; // when it was written, counting from 1
        SettledChain settled;
    };

    PianoParams params;
    std::unique_ptr<PianoEngine> engine;
    std::array<PreparedSlot, 3> prepared;
    uint64_t preparedCount = 0;               // main thread
    std::atomic<double> initializedRate{0.0}; // 0 until the first initialize
};

} // namespace varnolo
