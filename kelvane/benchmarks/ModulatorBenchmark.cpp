// One voice's modulators per 16-sample block: four slots (step, sine, smooth noise with its
// envelope, envelope LFO), five envelopes, four phasors and two envelope followers.
#include "modulation/HasModulators.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{
using namespace klvn::modulation;
using Shape = ModulatorStorage::ModulatorShape;

// The order of the bases matters: SampleRateSupport is constructed first, and HasModulators is
// then given a reference to it. The rates are set in the constructor's body, once both bases
// exist.
struct BenchOwner : klvn::SampleRateSupport, shared::HasModulators<BenchOwner>
{
    BenchOwner() : HasModulators<BenchOwner>(static_cast<const klvn::SampleRateSupport&>(*this))
    {
        setSampleRate(48000.0);
        setModulatorSampleRate(48000.0, 1.0 / 48000.0);
    }
};

void voiceModulatorsPerBlock(benchmark::State& state)
{
    BenchOwner owner;
    std::array<ModulatorStorage, 4> storages{};
    storages[0].modulatorShape = Shape::step;
    storages[0].stepLfoStorage.smooth = 1.5f;
    storages[1].modulatorShape = Shape::lsine;
    storages[1].curveLfoStorage.deform = 0.3f;
    storages[2].modulatorShape = Shape::lnoise;
    storages[2].curveLfoStorage.useenv = true;
    storages[2].curveLfoStorage.attack = 0.3f;
    storages[3].modulatorShape = Shape::lenv;
    storages[3].envLfoStorage.loop = true;
    storages[3].envLfoStorage.attack = 0.2f;
    storages[3].envLfoStorage.decay = 0.3f;
    storages[3].envLfoStorage.sustain = 0.5f;
    storages[3].envLfoStorage.release = 0.3f;
    for (int i = 0; i < 4; ++i)
        storages[i].rate = 1.0f + static_cast<float>(i);
    // Taken only after the storages have their final settings, because fromStorage reads them. The
    // same values then go to startModulators and to each processSlot call.
    std::array<shared::ModulatorSlotValues, 4> values{};
    for (int i = 0; i < 4; ++i)
        values[i] = shared::ModulatorSlotValues::fromStorage(storages[i]);
    std::array<modulators::PhasorStorage, 4> phasorSettings{};
    std::array<modulators::EnvFollowerStorage, 2> followerSettings{};
    // Each follower is given a pointer to its settings, so this array has to stay in place for as
    // long as the loop runs.
    for (int i = 0; i < 2; ++i)
    {
        followerSettings[i].attack = 0.01f;
        owner.followers[i].settings = &followerSettings[i];
        owner.followers[i].setProcessingRate(48000.0);
    }
    modulators::TransportState transport{};
    nxa::basic_blocks::dsp::RNG rng{};
    owner.startModulators(storages, transport, rng, values);
    for (auto& e : owner.envelopes)
        e.start(0.0f, 0.2f);
    alignas(16) float left[16], right[16];
    // Both channels repeat -0.4, -0.15, 0.1, 0.35, and the followers get this same block in every
    // iteration.
    for (int i = 0; i < 16; ++i)
        left[i] = right[i] = 0.25f * static_cast<float>(i % 4) - 0.4f;

    for (auto _ : state)
    {
        for (int i = 0; i < 4; ++i)
            owner.processSlot(i, storages[i], true, transport, rng, values[i]);
        // The first two arguments repeat those given to start above.
        for (auto& e : owner.envelopes)
            e.processBlock(0.0f, 0.2f, 0.1f, 0.3f, 0.6f, 0.4f, 0.3f, -0.2f, 0.1f, true, true, 1.0f,
                           false, 1.0f);
        // A block lasts 16 / 48000 s, so there are 3,000 a second and 0.0006 beats each makes 1.8
        // beats a second, or 108 a minute. The phasors see the advanced position, while the slots
        // above ran on the previous one.
        transport.songPositionBeats += 0.0006;
        owner.phasors.updatePhasors(transport, phasorSettings);
        for (auto& f : owner.followers)
            f.followEnvelope<16>(left, right);
        benchmark::DoNotOptimize(owner.slots[0].output);
        benchmark::DoNotOptimize(owner.envelopes[0].output);
    }
    // One item is one block of the whole voice, so a voice in real time needs 3,000 items a second
    // at 48 kHz.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(voiceModulatorsPerBlock);
} // namespace
