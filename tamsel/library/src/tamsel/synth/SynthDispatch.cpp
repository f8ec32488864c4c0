// The event entry points: note on and off, controllers, pitch bend and aftertouch. Each event is
// recorded in the MIDI state, reaches the voices, and then walks the dispatch lists filled at the
// end of loading to start one voice per layer that accepts it. Voices started by one event are
// linked into one sister ring, in start order from its head.
//
// Audio thread, under the plug-in's engine lock; nothing here allocates beyond the MIDI state's
// reserved event lists.
#include "tamsel/synth/Synth.h"

#include "tamsel/midi/MidiState.h"
#include "tamsel/synth/SynthImpl.h"
#include "tamsel/synth/SynthLog.h"
#include "tamsel/utility/Debug.h"

#include <atomic>
#include <cstdint>

namespace sfz
{
namespace
{
/// The random value of each dispatch: one 32-bit linear congruential generator for the
/// process, state 0 at start. Engines on different threads may draw at once; each draw is one
/// atomic step, so the sequence is kept.
std::atomic<std::uint32_t> dispatchRandomState{0};

// From state 0 the first draw moves the state to 1013904223, which scales to about 0.236. The
// multiplication wraps modulo 2^32 by the rules of unsigned arithmetic.
float drawDispatchRandom() noexcept
{
    std::uint32_t current = dispatchRandomState.load(std::memory_order_relaxed);
    std::uint32_t advanced;
    do
        advanced = current * 1664525u + 1013904223u;
    // A failed exchange reloads `current`, so the next try advances the newest state and no two
    // threads take the same step. Relaxed order is enough because the state guards no other data.
    while (
        !dispatchRandomState.compare_exchange_weak(current, advanced, std::memory_order_relaxed));
    constexpr float scale = 1.0f / 4294967296.0f;
    return scale * static_cast<float>(advanced);
}

/// Links `voice` into the ring that `head` starts (the voice becomes the head of an empty
/// ring), just before the head, so the ring lists its voices in start order.
void addToSisterRing(Voice*& head, Voice& voice) noexcept
{
    if (voice.isInSisterRing())
        debug::assertFailed("!voice->isInSisterRing()", "SisterVoiceRing", __LINE__);
    if (head == nullptr)
    {
        head = &voice;
        return;
    }
    // The old last voice must be read before the head's back link is overwritten. With A and B
    // linked, adding C finds B as last and yields A, B, C and back to A. A head on its own has to
    // be its own previous sister for this to work.
    Voice* last = head->getPreviousSister();
    voice.setNextSister(head);
    voice.setPreviousSister(last);
    head->setPreviousSister(&voice);
    last->setNextSister(&voice);
}

bool below(float value, float threshold) noexcept
{
    // A value that fails the comparison (NaN) counts as below.
    return !(value >= threshold);
}
} // namespace

// Polyphony is enforced before a free voice is sought, so that limits are applied ahead of the new
// start. When no voice is free, or the voice declines the start, the layer is skipped and the ring
// stays as it was; `ringHead` is null until a first voice has started.
void Synth::Impl::startVoiceForLayer(Layer& layer, int delay, const VoiceTrigger& trigger,
                                     Voice*& ringHead) noexcept
{
    voiceManager.enforcePolyphony(layer.getRegion(), delay, trigger);
    Voice* voice = voiceManager.findFreeVoice();
    if (voice == nullptr)
        return;
    // Done before the voice is started and linked, as a voice taken for a new event must not carry
    // a ring membership over into `addToSisterRing`.
    voice->reset();
    if (!voice->startVoice(layer, delay, trigger))
        return;
    addToSisterRing(ringHead, *voice);
}

// Turns off the voices that `region` chokes. A choked voice that a note-on started is treated as
// if its key were released, so release layers can answer. That dispatch may come back here and
// choke further voices, so the calls can nest; `suppressRelease` cuts the chain.
void Synth::Impl::chokeVoicesForRegion(const Region& region, int delay, int number,
                                       bool suppressRelease) noexcept
{
    for (auto& voice : voiceManager)
    {
        if (!voice->turnOffIfOffBy(region, delay, number))
            continue;
        const VoiceTrigger& trigger = voice->getTriggerEvent();
        if (trigger.type == VoiceTrigger::Type::NoteOn && !suppressRelease)
            dispatchNoteOff(delay, trigger.number, trigger.value);
    }
}

// The order matters. Key switches are set first, so the key's own layers already see the new
// selection; `sw_previous` is settled last, so this note is judged against the key before it. One
// random value serves the whole event, which lets layers with adjoining random ranges share out
// the same draw.
void Synth::Impl::dispatchNoteOn(int delay, int noteNumber, float velocity) noexcept
{
    const float randValue = drawDispatchRandom();
    const auto note = static_cast<std::size_t>(noteNumber);

    if (!lastKeyswitchLayers[note].empty())
    {
        // The old key's layers are cleared before the new key's are set, so a layer listed under
        // both ends up on. Going from key 24 to 26 clears the list of 24, then sets that of 26;
        // pressing 26 again clears nothing.
        if (hasCurrentKeyswitch && currentKeyswitch != noteNumber)
            for (Layer* layer : lastKeyswitchLayers[currentKeyswitch])
                layer->keySwitched_ = false;
        currentKeyswitch = static_cast<std::uint8_t>(noteNumber);
        hasCurrentKeyswitch = true;
        for (Layer* layer : lastKeyswitchLayers[note])
            layer->keySwitched_ = true;
    }
    // An up switch holds while its key is released and a down switch while it is pressed, so the
    // press sets them opposite ways. `dispatchNoteOff` mirrors both.
    for (Layer* layer : upKeyswitchLayers[note])
        layer->keySwitched_ = false;
    for (Layer* layer : downKeyswitchLayers[note])
        layer->keySwitched_ = true;

    // The event's position on the engine's frame count, to compare with earlier notes: a clock of
    // 48000 and a delay of 100 give 48100.
    const std::int64_t now = resources.getMidiState().clock() + static_cast<std::int64_t>(delay);
    const VoiceTrigger trigger{VoiceTrigger::Type::NoteOn, noteNumber, velocity};
    Voice* ringHead = nullptr;
    for (Layer* layer : noteLayers[note])
    {
        const Region& region = layer->getRegion();
        if (!layer->acceptsNoteOn(noteNumber, velocity, randValue))
            continue;
        if (region.use_timer_range && !voiceManager.withinTimerRange(region, now, sampleRate))
            continue;
        // Choking comes before the start, so the voice this layer is about to get is not among
        // those tested. A layer turned away by the checks above chokes nothing.
        for (auto& voice : voiceManager)
        {
            if (!voice->turnOffIfOffBy(region, delay, noteNumber))
                continue;
            const VoiceTrigger& choked = voice->getTriggerEvent();
            if (choked.type == VoiceTrigger::Type::NoteOn)
                dispatchNoteOff(delay, choked.number, choked.value);
        }
        startVoiceForLayer(*layer, delay, trigger, ringHead);
    }

    // Updated for the next note. With `sw_previous` 60, pressing 60 sets the flag here, the
    // following 62 finds it set, and the end of that dispatch clears it again.
    for (Layer* layer : previousKeyswitchLayers)
    {
        const auto& previous = layer->getRegion().sw_previous;
        layer->previousKeySwitched_ = previous && *previous == noteNumber;
    }
}

// Also called for choked notes, not only for released keys, so `velocity` is whatever the caller
// passes: the replaced attack velocity from `noteOff`, or the choked voice's trigger value.
void Synth::Impl::dispatchNoteOff(int delay, int noteNumber, float velocity) noexcept
{
    const float randValue = drawDispatchRandom();
    const auto note = static_cast<std::size_t>(noteNumber);

    for (Layer* layer : upKeyswitchLayers[note])
        layer->keySwitched_ = true;
    for (Layer* layer : downKeyswitchLayers[note])
        layer->keySwitched_ = false;

    const VoiceTrigger trigger{VoiceTrigger::Type::NoteOff, noteNumber, velocity};
    Voice* ringHead = nullptr;
    for (Layer* layer : noteLayers[note])
    {
        const Region& region = layer->getRegion();
        if (!layer->acceptsNoteOff(noteNumber, velocity, randValue))
            continue;
        // A `Release` layer needs a note-on voice still playing in its range, unless `rt_dead`
        // lets it sound without one. `ReleaseKey` layers do not go through this test.
        if (region.trigger == TriggerKind::Release && !region.rt_dead &&
            !voiceManager.playingNoteOnInRange(region))
            continue;
        chokeVoicesForRegion(region, delay, noteNumber, false);
        startVoiceForLayer(*layer, delay, trigger, ringHead);
    }
}

// Starts a voice for each release that a pedal held back. Whether they sound is decided once,
// before the first start, so the new voices do not sway it. The list is emptied either way, or the
// next pedal lift would play the same notes again; clearing a vector keeps its capacity.
void Synth::Impl::releaseHeldNotes(Layer& layer, std::vector<Layer::DelayedRelease>& held,
                                   int delay, Voice*& ringHead) noexcept
{
    const Region& region = layer.getRegion();
    if (region.rt_dead || voiceManager.playingNoteOnInRange(region))
    {
        for (const Layer::DelayedRelease& entry : held)
        {
            const VoiceTrigger trigger{VoiceTrigger::Type::NoteOff, entry.note, entry.velocity};
            startVoiceForLayer(layer, delay, trigger, ringHead);
        }
    }
    held.clear();
}

void Synth::Impl::releaseSustainHeldNotes(Layer& layer, int delay, Voice*& ringHead) noexcept
{
    releaseHeldNotes(layer, layer.delayedSustainReleases_, delay, ringHead);
}

void Synth::Impl::releaseSostenutoHeldNotes(Layer& layer, int delay, Voice*& ringHead) noexcept
{
    releaseHeldNotes(layer, layer.delayedSostenutoReleases_, delay, ringHead);
}

// Held notes are let go before the layer is asked whether the controller itself starts it, so both
// kinds of start can happen in one event and share one ring. `noteNumber` is -1 except for
// polyphonic aftertouch.
void Synth::Impl::dispatchController(int delay, int ccNumber, float value, int noteNumber) noexcept
{
    const float randValue = drawDispatchRandom();
    const VoiceTrigger trigger{VoiceTrigger::Type::Controller, ccNumber, value};
    const std::int64_t now = resources.getMidiState().clock() + static_cast<std::int64_t>(delay);
    Voice* ringHead = nullptr;
    for (Layer* layer : controllerLayers[static_cast<std::size_t>(ccNumber)])
    {
        const Region& region = layer->getRegion();
        // With `sustain_lo` at 0.5, a value of 0.3 lets the notes go and 0.5 does not. Further low
        // values find an empty list and start nothing.
        if (region.sustain_sw && ccNumber == region.sustain_cc && below(value, region.sustain_lo))
            releaseSustainHeldNotes(*layer, delay, ringHead);
        if (region.sostenuto_sw && ccNumber == region.sostenuto_cc &&
            below(value, region.sostenuto_lo))
        {
            // If the sustain pedal is still down when sostenuto lifts, the notes change lists and
            // wait for the sustain pedal instead of sounding now.
            if (layer->sustainPressed_)
                layer->moveSostenutoReleasesToSustain();
            else
                releaseSostenutoHeldNotes(*layer, delay, ringHead);
        }
        if (!layer->acceptsController(ccNumber, value, randValue, noteNumber))
            continue;
        if (region.use_timer_range && !voiceManager.withinTimerRange(region, now, sampleRate))
            continue;
        // Unlike a note-on, a controller that chokes voices sends no note-off for them, hence the
        // ignored result.
        for (auto& voice : voiceManager)
            (void)voice->turnOffIfOffBy(region, delay, ccNumber);
        startVoiceForLayer(*layer, delay, trigger, ringHead);
    }
}

// Voices learn of pedal changes first, then layers may start, and the MIDI state is written last.
// During the dispatch the MIDI state therefore still has the earlier value, and code called from
// there must use the `value` argument for the new one.
void Synth::Impl::controllerToVoicesAndLayers(int delay, int ccNumber, float value,
                                              int noteNumber) noexcept
{
    for (auto& voice : voiceManager)
        voice->updatePedalState(delay, ccNumber, value);
    dispatchController(delay, ccNumber, value, noteNumber);
    resources.getMidiState().recordController(delay, ccNumber, value);
}

void Synth::Impl::applyController(int delay, int ccNumber, float value, int noteNumber) noexcept
{
    TAMSEL_SYNTH_ASSERT(ccNumber >= 0);
    TAMSEL_SYNTH_ASSERT(ccNumber < config::numCCs);
    // Marked here and not in the shared step below; pitch bend and aftertouch call that step
    // directly and mark their own extended numbers.
    changedControllers.set(static_cast<std::size_t>(ccNumber));
    controllerToVoicesAndLayers(delay, ccNumber, value, noteNumber);
}

// ---------------------------------------------------------------------------------------------

void Synth::noteOn(int delay, int noteNumber, float velocity) noexcept
{
    TAMSEL_SYNTH_ASSERT(noteNumber < 128);
    TAMSEL_SYNTH_ASSERT(noteNumber >= 0);
    Impl& impl = *impl_;
    // A `sw_last` key only switches: it is not a held note and its velocity is not kept.
    if (impl.lastKeyswitchLayers[static_cast<std::size_t>(noteNumber)].empty())
        impl.resources.getMidiState().recordNoteOn(delay, noteNumber, velocity);
    // Switch keys are dispatched too: that is where their layers are selected, and the same key
    // may have layers to play.
    impl.dispatchNoteOn(delay, noteNumber, velocity);
}

void Synth::noteOff(int delay, int noteNumber, float velocity) noexcept
{
    TAMSEL_SYNTH_ASSERT(noteNumber < 128);
    TAMSEL_SYNTH_ASSERT(noteNumber >= 0);
    Impl& impl = *impl_;
    MidiState& midiState = impl.resources.getMidiState();
    if (impl.lastKeyswitchLayers[static_cast<std::size_t>(noteNumber)].empty())
        midiState.recordNoteOff(delay, noteNumber, velocity);
    // Release regions play at the note's attack velocity; the release velocity only reaches the
    // MIDI state.
    const float replacedVelocity = midiState.noteVelocity(noteNumber);
    // Voices receive the note-off before the dispatch, so a release layer's search for playing
    // notes sees them after they have handled it.
    for (auto& voice : impl.voiceManager)
        voice->noteOffReceived(delay, noteNumber, replacedVelocity);
    impl.dispatchNoteOff(delay, noteNumber, replacedVelocity);
}

void Synth::controllerChange(int delay, int ccNumber, float value) noexcept
{
    impl_->applyController(delay, ccNumber, value, -1);
}

// A bend travels twice: as itself, to the MIDI state and the layers, and as an extended
// controller, to voices and controller-started layers. The layers are updated first, so their bend
// condition is current when the dispatch consults them.
void Synth::pitchBend(int delay, float value) noexcept
{
    Impl& impl = *impl_;
    impl.resources.getMidiState().recordPitchBend(delay, value);
    for (auto& layer : impl.layers)
        layer->updatePitchBend(value);
    impl.changedControllers.set(ExtendedCCs::pitchBend);
    impl.controllerToVoicesAndLayers(delay, ExtendedCCs::pitchBend, value, -1);
}

void Synth::channelAftertouch(int delay, float value) noexcept
{
    Impl& impl = *impl_;
    impl.resources.getMidiState().recordChannelAftertouch(delay, value);
    for (auto& layer : impl.layers)
        layer->updateChannelAftertouch(value);
    impl.changedControllers.set(ExtendedCCs::channelAftertouch);
    impl.controllerToVoicesAndLayers(delay, ExtendedCCs::channelAftertouch, value, -1);
}

void Synth::polyAftertouch(int delay, int noteNumber, float value) noexcept
{
    Impl& impl = *impl_;
    impl.resources.getMidiState().recordPolyAftertouch(delay, noteNumber, value);
    impl.changedControllers.set(ExtendedCCs::polyphonicAftertouch);
    impl.controllerToVoicesAndLayers(delay, ExtendedCCs::polyphonicAftertouch, value, noteNumber);
}
} // namespace sfz
