#include "PianoPlugin.h"

#include <algorithm>
#include <thread>

namespace varnolo
{

PianoPlugin::PianoPlugin() : engine(std::make_unique<PianoEngine>(44100.0)) {}

std::vector<framework::Param*> PianoPlugin::getParams()
{
    return params.all();
}

bool PianoPlugin::initialize(float sampleRate, uint32_t maxBlockSize)
{
    const double rate = double(sampleRate);
    engine->setSampleRate(rate);
    engine->reserve(maxBlockSize);
    syncParams();
    engine->prepareReset();
    initializedRate.store(rate);
    return true;
}

void PianoPlugin::reinitialize(float sampleRate, uint32_t maxBlockSize)
{
    // After a restore only the parameters have changed: the engine keeps its rate, circuits and
    // buffers, and the reset that follows copies the chain prepared for the restored values. A
    // new rate (the framework never asks for one here) needs the full initialize.
    if (double(sampleRate) != initializedRate.load())
    {
        initialize(sampleRate, maxBlockSize);
        return;
    }
    engine->reserve(maxBlockSize);
    syncParams();
}

void PianoPlugin::reset()
{
    adoptPreparedChain();
    engine->reset();
}

void PianoPlugin::prepareRestore(const std::vector<float>& plainValues)
{
    if (initializedRate.load() == 0.0 || plainValues.size() < 3)
        return;
    // Declared order: volume, tremDepth, speaker, ...
    SettledChain settled =
        engine->settleFor(double(plainValues[1]), double(plainValues[0]), double(plainValues[2]));

    // Into an empty slot, else the oldest one; never into the newest, which may hold the chain
    // of a restore handed over and not yet applied. The audio thread holds a slot for the
    // microseconds of a copy, so a free one is always there or about to be.
    for (;;)
    {
        PreparedSlot* newest = nullptr;
        for (PreparedSlot& slot : prepared)
            if (slot.order != 0 && (newest == nullptr || slot.order > newest->order))
                newest = &slot;
        PreparedSlot* target = nullptr;
        int expected = Empty;
        for (PreparedSlot& slot : prepared)
            if (slot.state.load() == Empty)
            {
                target = &slot;
                break;
            }
        if (target == nullptr)
        {
            expected = Ready;
            for (PreparedSlot& slot : prepared)
                if (&slot != newest && (target == nullptr || slot.order < target->order))
                    target = &slot;
        }
        if (target != nullptr &&
            target->state.compare_exchange_strong(expected, Writing, std::memory_order_acquire))
        {
            target->settled = std::move(settled);
            target->order = ++preparedCount;
            target->state.store(Ready, std::memory_order_release);
            return;
        }
        std::this_thread::yield();
    }
}

void PianoPlugin::adoptPreparedChain()
{
    for (PreparedSlot& slot : prepared)
    {
        int ready = Ready;
        if (!slot.state.compare_exchange_strong(ready, Reading, std::memory_order_acquire))
            continue;
        const bool matches =
            slot.settled.matches(engine->hostRate(), engine->depthRamp.target,
                                 engine->volumeRamp.target, engine->speakerRamp.target);
        if (matches)
            engine->adoptSettled(slot.settled);
        slot.state.store(matches ? Empty : Ready, std::memory_order_release);
        if (matches)
            return;
    }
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

framework::ProcessStatus PianoPlugin::process(framework::AudioBuffer& output,
                                              framework::EventList events)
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
