#include "PianoPlugin.h"

#include <algorithm>
#include <thread>

namespace varnolo
{

PianoPlugin::PianoPlugin() : engine_(std::make_unique<PianoEngine>(44100.0)) {}

std::vector<framework::Param*> PianoPlugin::params() { return params_.all(); }

bool PianoPlugin::initialize(float sampleRate, uint32_t maxBlockSize)
{
    const double rate = double(sampleRate);
    // A restore while audio runs lands here on the audio thread, with the rate unchanged and the
    // settled chain already prepared on the main thread: the circuits are built and settled for
    // this rate, so nothing needs rebuilding, and the reset that follows is a copy.
    int ready = Ready;
    const bool restoring = prepared_.state.compare_exchange_strong(ready, Reading, std::memory_order_acquire);
    if (restoring)
    {
        engine_->adopt_settled(prepared_.settled);
        prepared_.state.store(Empty, std::memory_order_release);
    }
    if (!(restoring && initialized_rate_.load() == rate))
        engine_->set_sample_rate(rate);
    engine_->reserve(maxBlockSize);
    sync_params();
    if (!engine_->reset_is_prepared())
        engine_->prepare_reset();
    initialized_rate_.store(rate);
    return true;
}

void PianoPlugin::reset() { engine_->reset(); }

void PianoPlugin::prepareRestore(const std::vector<float>& plainValues)
{
    const double rate = initialized_rate_.load();
    if (rate == 0.0 || plainValues.size() < 3)
        return;
    // Declared order: volume, trem_depth, speaker, ...
    SettledChain settled = PianoEngine::settle_for(rate, double(plainValues[1]), double(plainValues[0]),
                                                   double(plainValues[2]));
    for (;;)
    {
        int expected = prepared_.state.load(std::memory_order_acquire);
        if (expected == Reading)
        {
            std::this_thread::yield(); // the audio thread copies it out in microseconds
            continue;
        }
        if (prepared_.state.compare_exchange_weak(expected, Writing, std::memory_order_acquire))
            break;
    }
    prepared_.settled = std::move(settled);
    prepared_.state.store(Ready, std::memory_order_release);
}

void PianoPlugin::sync_params()
{
    engine_->volume_ramp.retarget(double(params_.volume.value()));
    engine_->depth_ramp.retarget(double(params_.trem_depth.value()));
    engine_->speaker_ramp.retarget(double(params_.speaker.value()));
    engine_->mlp_enabled = params_.mlp.isOn();
    // The noise switch and level are part of the state and automation, and of nothing heard.
    (void)params_.noise_enable.value();
    (void)params_.noise_gain.value();
}

void PianoPlugin::apply(const framework::Event& event)
{
    switch (event.type)
    {
    case framework::EventType::NoteOn:
        engine_->note_on(event.number, event.value);
        break;
    case framework::EventType::NoteOff:
        engine_->note_off(event.number);
        break;
    case framework::EventType::ControlChange:
        if (event.number == 64)
            engine_->set_sustain(event.value >= 0.5f);
        break;
    }
}

framework::ProcessStatus PianoPlugin::process(framework::AudioBuffer& output, framework::EventList events)
{
    sync_params();
    const uint32_t frames = output.frames();
    if (output.channelCount() == 0)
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
            engine_->render(mono + p, end - p);
            p = end;
        }
        apply(e);
    }
    if (p < frames)
        engine_->render(mono + p, frames - p);

    for (uint32_t i = 0; i < frames; ++i)
        mono[i] *= kOutputGain;
    for (uint32_t c = 1; c < output.channelCount(); ++c)
        std::copy(mono, mono + frames, output.channel(c));
    return framework::ProcessStatus::Normal;
}

} // namespace varnolo
