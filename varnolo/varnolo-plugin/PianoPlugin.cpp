#include "PianoPlugin.h"

#include <algorithm>
#include <thread>

namespace varnolo
{

PianoPlugin::PianoPlugin() : engine(std::make_unique<PianoEngine>(44100.0)) {}

std::vector<framework::Param*> PianoPlugin::getParams() { return params.all(); }

bool PianoPlugin::initialize(float sampleRate, uint32_t maxBlockSize)
{
    const double rate = double(sampleRate);
    // A restore while audio runs lands here on the audio thread, with the rate unchanged and the
    // settled chain already prepared on the main thread: the circuits are built and settled for
    // this rate, so nothing needs rebuilding, and the reset that follows is a copy.
    int ready = Ready;
    const bool restoring = prepared.state.compare_exchange_strong(ready, Reading, std::memory_order_acquire);
    if (restoring)
    {
        engine->adoptSettled(prepared.settled);
        prepared.state.store(Empty, std::memory_order_release);
    }
    if (!(restoring && initializedRate.load() == rate))
        engine->setSampleRate(rate);
    engine->reserve(maxBlockSize);
    syncParams();
    if (!engine->resetIsPrepared())
        engine->prepareReset();
    initializedRate.store(rate);
    return true;
}

void PianoPlugin::reset() { engine->reset(); }

void PianoPlugin::prepareRestore(const std::vector<float>& plainValues)
{
    const double rate = initializedRate.load();
    if (rate == 0.0 || plainValues.size() < 3)
        return;
    // Declared order: volume, tremDepth, speaker, ...
    SettledChain settled = PianoEngine::settleFor(rate, double(plainValues[1]), double(plainValues[0]),
                                                   double(plainValues[2]));
    for (;;)
    {
        int expected = prepared.state.load(std::memory_order_acquire);
        if (expected == Reading)
        {
            std::this_thread::yield(); // the audio thread copies it out in microseconds
            continue;
        }
        if (prepared.state.compare_exchange_weak(expected, Writing, std::memory_order_acquire))
            break;
    }
    prepared.settled = std::move(settled);
    prepared.state.store(Ready, std::memory_order_release);
}

void PianoPlugin::syncParams()
{
    engine->volumeRamp.retarget(double(params.volume.value()));
    engine->depthRamp.retarget(double(params.tremDepth.value()));
    engine->speakerRamp.retarget(double(params.speaker.value()));
    engine->mlpEnabled = params.mlp.isOn();
    // The noise switch and level are part of the state and automation, and of nothing heard.
    (void)params.noiseEnable.value();
    (void)params.noiseGain.value();
}

void PianoPlugin::apply(const framework::Event& event)
{
    switch (event.type)
    {
    case framework::EventType::NoteOn:
        engine->noteOn(event.number, event.value);
        break;
    case framework::EventType::NoteOff:
        engine->noteOff(event.number);
        break;
    case framework::EventType::ControlChange:
        if (event.number == 64)
            engine->setSustain(event.value >= 0.5f);
        break;
    }
}

framework::ProcessStatus PianoPlugin::process(framework::AudioBuffer& output, framework::EventList events)
{
    syncParams();
    const uint32_t frames = output.getFrames();
    if (output.getChannelCount() == 0)
    {
        for (const auto& e : events)
            apply(e);
        return framework::ProcessStatus::Normal;
    }
    float* mono = output.channel(0);
    uint32_t p = 0;
    for (const auto& e : events)
    {
        // Events of an empty piece are applied too, so no note-off is ever lost.
        if (e.time > p && p < frames)
        {
            const uint32_t end = std::min(e.time, frames);
            engine->render(mono + p, end - p);
            p = end;
        }
        apply(e);
    }
    if (p < frames)
        engine->render(mono + p, frames - p);

    for (uint32_t i = 0; i < frames; ++i)
        mono[i] *= kOutputGain;
    for (uint32_t c = 1; c < output.getChannelCount(); ++c)
        std::copy(mono, mono + frames, output.channel(c));
    return framework::ProcessStatus::Normal;
}

} // namespace varnolo
