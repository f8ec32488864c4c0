/*
 * Records the MIDI input of one audio block as lists of events sorted by delay, and keeps note
 * velocities, times and counts beside them. Note events also feed a group of extended controllers
 * through the same lists. Each list holds at least one event, so the getters can read its last
 * entry as the current value. `advanceClock` ends a block: it moves the sample clock and reduces
 * the lists marked as pending to their final value at delay 0. `reserveEvents` has to run before
 * playing so that recording finds its room ready.
 */
#include "tamsel/midi/MidiState.h"

#include "tamsel/utility/Debug.h"

#include <algorithm>
#include <cmath>

namespace sfz
{
std::uint32_t MidiStateRandom::next() noexcept
{
    // A failed exchange reloads `current`, so the step is computed again from the value another
    // thread stored, and two callers never consume the same step. Relaxed order is enough because
    // no other data is published through this state.
    std::uint32_t current = state_.load(std::memory_order_relaxed);
    std::uint32_t advanced;
    do
        advanced = current * 1664525u + 1013904223u;
    while (!state_.compare_exchange_weak(current, advanced, std::memory_order_relaxed));
    return advanced;
}

float UniformDistribution::operator()() const noexcept
{
    // The scale is 1 / 2^32. Converting the integer to float rounds, so 4294967295 becomes 2^32
    // and yields `lower_ + difference_`: the upper end can occur.
    constexpr float scale = 1.0f / 4294967296.0f;
    return lower_ + (difference_ * scale) * static_cast<float>(midiStateRandom.next());
}

namespace
{
/// `clock + delay` on the sample clock. The clock wraps around after 2^32 samples (about a day
/// at 48 kHz); the sum wraps with it instead of overflowing.
std::int32_t clockPlus(std::int32_t clock, int delay) noexcept
{
    // Unsigned addition wraps where signed addition would be undefined: 2147483647 plus 1 gives
    // -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(clock) +
                                     static_cast<std::uint32_t>(delay));
}
} // namespace

MidiState::MidiState()
    : controllerEvents_(config::numCCs, MidiEventList{MidiEvent{}}), emptyEvents_{MidiEvent{}},
      pitchEvents_{MidiEvent{}}, channelAftertouchEvents_{MidiEvent{}},
      polyAftertouchEvents_(config::numKeys, MidiEventList{MidiEvent{}})
{
    clearNotes();
}

// Keeps the delays strictly rising, which the binary searches rely on. With events at 0 and 10, a
// value for 5 goes between them, while another value for 10 replaces the one there.
void MidiState::placeEvent(MidiEventList& events, int delay, float value) noexcept
{
    const auto at =
        std::lower_bound(events.begin(), events.end(), delay,
                         [](const MidiEvent& event, int wanted) { return event.delay < wanted; });
    if (at != events.end() && at->delay == delay)
        at->value = value;
    else
        events.insert(at, MidiEvent{delay, value});
}

void MidiState::resetToSingleEvent(MidiEventList& events) noexcept
{
    events.resize(1);
    events.front() = MidiEvent{};
}

void MidiState::recordNoteOn(int delay, int noteNumber, float velocity) noexcept
{
    TAMSEL_ASSERT(noteNumber >= 0 && noteNumber <= 127);
    TAMSEL_ASSERT(velocity >= 0 && velocity <= 1.0);

    // The step stays 0 for the first note after `clearNotes`. Later it is signed: 60 then 64 gives
    // 4, 64 then 60 gives -4. A note off leaves `lastNote_` alone, so the step counts from the
    // last note started, even if it was released.
    float keyStep = 0.0f;
    if (lastNote_ >= 0)
    {
        keyStep = static_cast<float>(noteNumber - lastNote_);
        // Must be read before the new velocity is stored, or a repeated key would report its own
        // new velocity as the previous one.
        lastVelocity_ = noteVelocity_[lastNote_];
    }

    noteVelocity_[noteNumber] = velocity;
    noteOnTime_[noteNumber] = clockPlus(clock_, delay);
    lastNote_ = noteNumber;
    heldNotes_.set(static_cast<std::size_t>(noteNumber));

    // Two notes at the same delay leave the second one's values in these controllers, because an
    // equal delay overwrites.
    placeControllerEvent(ExtendedCCs::noteOnVelocity, delay, velocity);
    placeControllerEvent(ExtendedCCs::keyboardNoteNumber, delay,
                         static_cast<float>(noteNumber) / 127.0f);
    placeControllerEvent(ExtendedCCs::unipolarRandom, delay, unipolarRandom_());
    placeControllerEvent(ExtendedCCs::bipolarRandom, delay, bipolarRandom_());
    // Tested before the count goes up, so the gate tells whether another note was already held: 0
    // for a lone note, 1 for a second one over it.
    placeControllerEvent(ExtendedCCs::keyboardNoteGate, delay, heldNoteCount_ > 0 ? 1.0f : 0.0f);
    placeControllerEvent(ExtendedCCs::keydelta, delay, keyStep);
    placeControllerEvent(ExtendedCCs::absoluteKeydelta, delay, std::abs(keyStep));

    ++heldNoteCount_;

    // The value is placed before it flips, so successive notes get 0, 1, 0, 1 after `clearNotes`.
    placeControllerEvent(ExtendedCCs::alternate, delay, alternate_);
    alternate_ = alternate_ == 0.0f ? 1.0f : 0.0f;
}

void MidiState::recordNoteOff(int delay, int noteNumber, float velocity) noexcept
{
    TAMSEL_ASSERT(delay >= 0);
    TAMSEL_ASSERT(noteNumber >= 0 && noteNumber <= 127);
    TAMSEL_ASSERT(velocity >= 0.0 && velocity <= 1.0);

    noteOffTime_[noteNumber] = clockPlus(clock_, delay);
    placeControllerEvent(ExtendedCCs::noteOffVelocity, delay, velocity);
    placeControllerEvent(ExtendedCCs::keyboardNoteNumber, delay,
                         static_cast<float>(noteNumber) / 127.0f);
    placeControllerEvent(ExtendedCCs::unipolarRandom, delay, unipolarRandom_());
    placeControllerEvent(ExtendedCCs::bipolarRandom, delay, bipolarRandom_());

    // The count follows note events, not held keys; the stored velocity stays for the release.
    if (heldNoteCount_ > 0)
        --heldNoteCount_;
    // The bit belongs to the key, unlike the count: after two note ons and one note off for key
    // 60, the bit is clear while the count is 1.
    heldNotes_.reset(static_cast<std::size_t>(noteNumber));
}

void MidiState::recordController(int delay, int ccNumber, float value) noexcept
{
    placeControllerEvent(ccNumber, delay, value);
}

void MidiState::placeControllerEvent(int ccNumber, int delay, float value) noexcept
{
    const auto index = static_cast<std::size_t>(ccNumber);
    placeEvent(controllerEvents_[index], delay, value);
    // Without this mark `collapseEvents` would skip the list, and its delays would carry over into
    // the next block.
    pendingControllers_.set(index);
}

void MidiState::recordPitchBend(int delay, float pitchBendValue) noexcept
{
    TAMSEL_ASSERT(pitchBendValue >= -1.0f && pitchBendValue <= 1.0f);
    placeEvent(pitchEvents_, delay, pitchBendValue);
    pendingPitch_ = true;
}

void MidiState::recordChannelAftertouch(int delay, float aftertouch) noexcept
{
    TAMSEL_ASSERT(aftertouch >= -1.0f && aftertouch <= 1.0f);
    placeEvent(channelAftertouchEvents_, delay, aftertouch);
    pendingChannelAftertouch_ = true;
}

void MidiState::recordPolyAftertouch(int delay, int noteNumber, float aftertouch) noexcept
{
    TAMSEL_ASSERT(aftertouch >= 0.0f && aftertouch <= 1.0f);
    // Notes outside 0..127 are dropped, matching the readers, which answer them with 0 or the
    // neutral list.
    if (noteNumber < 0 || noteNumber > 127)
        return;
    placeEvent(polyAftertouchEvents_[static_cast<std::size_t>(noteNumber)], delay, aftertouch);
    pendingPolyAftertouch_.set(static_cast<std::size_t>(noteNumber));
}

void MidiState::advanceClock(int numSamples) noexcept
{
    // Delays count from the block start, so moving the clock and collapsing the lists belong
    // together. With the clock at 1000, a note on at delay 100 is stamped 1100; after 256 samples
    // the clock stands at 1256.
    clock_ = clockPlus(clock_, numSamples);
    collapseEvents();
}

void MidiState::collapseEvents() noexcept
{
    auto collapse = [](MidiEventList& events)
    {
        TAMSEL_ASSERT(!events.empty());
        // The last value must be copied forward before the list is cut. Events (0, 0.2), (64, 0.5)
        // and (200, 0.9) become the single event (0, 0.9).
        events.front().value = events.back().value;
        events.front().delay = 0;
        events.resize(1);
    };
    // Only the lists that received events; the others are one event at delay 0 already.
    if (pendingControllers_.any())
        for (std::size_t cc = 0; cc < controllerEvents_.size(); ++cc)
            if (pendingControllers_.test(cc))
                collapse(controllerEvents_[cc]);
    if (pendingPolyAftertouch_.any())
        for (std::size_t key = 0; key < polyAftertouchEvents_.size(); ++key)
            if (pendingPolyAftertouch_.test(key))
                collapse(polyAftertouchEvents_[key]);
    if (pendingPitch_)
        collapse(pitchEvents_);
    if (pendingChannelAftertouch_)
        collapse(channelAftertouchEvents_);
    pendingControllers_.reset();
    pendingPolyAftertouch_.reset();
    pendingPitch_ = false;
    pendingChannelAftertouch_ = false;
}

// Pitch bend, aftertouch and the controllers not listed here keep their values. Pending marks may
// stay set, since collapsing a one-event list does no harm.
void MidiState::clearNotes() noexcept
{
    std::fill(std::begin(noteVelocity_), std::end(noteVelocity_), 0.0f);
    lastVelocity_ = 0.0f;
    heldNoteCount_ = 0;
    alternate_ = 0.0f;
    clock_ = 0;
    lastNote_ = -1;
    for (int cc :
         {ExtendedCCs::noteOnVelocity, ExtendedCCs::keyboardNoteNumber, ExtendedCCs::unipolarRandom,
          ExtendedCCs::bipolarRandom, ExtendedCCs::keyboardNoteGate, ExtendedCCs::alternate})
        resetToSingleEvent(controllerEvents_[static_cast<std::size_t>(cc)]);
    heldNotes_.reset();
    std::fill(std::begin(noteOnTime_), std::end(noteOnTime_), 0);
    std::fill(std::begin(noteOffTime_), std::end(noteOffTime_), 0);
}

// Stamps counted at the old rate would give wrong durations at the new one, so the clock and all
// note times restart at 0. Velocities and held notes stay.
void MidiState::setSampleRate(float sampleRate) noexcept
{
    sampleRate_ = sampleRate;
    clock_ = 0;
    std::fill(std::begin(noteOnTime_), std::end(noteOnTime_), 0);
    std::fill(std::begin(noteOffTime_), std::end(noteOffTime_), 0);
}

void MidiState::reserveEvents(int samplesPerBlock)
{
    samplesPerBlock_ = samplesPerBlock;
    // Equal delays share one event, so a block of 512 samples with delays 0 to 511 needs at most
    // 512 entries per list. At least one is kept for the resting event.
    const auto room = static_cast<std::size_t>(std::max(samplesPerBlock, 1));
    auto reserve = [room](MidiEventList& events)
    {
        events.shrink_to_fit();
        events.reserve(room);
    };
    for (MidiEventList& events : controllerEvents_)
        reserve(events);
    for (MidiEventList& events : polyAftertouchEvents_)
        reserve(events);
    reserve(pitchEvents_);
    reserve(channelAftertouchEvents_);
}

float MidiState::controllerValue(int ccNumber) const noexcept
{
    TAMSEL_ASSERT(ccNumber >= 0 && ccNumber < config::numCCs);
    // The event with the highest delay in the block, even if that lies after the sample being
    // rendered.
    return controllerEvents_[static_cast<std::size_t>(ccNumber)].back().value;
}

float MidiState::controllerValueAt(int ccNumber, int delay) const noexcept
{
    TAMSEL_ASSERT(ccNumber >= 0 && ccNumber < config::numCCs);
    const MidiEventList& events = controllerEvents_[static_cast<std::size_t>(ccNumber)];
    // Takes the first event at or after `delay`, not the one before it. With events (0, 0.2) and
    // (100, 0.8), delay 0 reads 0.2, delay 50 already reads 0.8, and so does any delay past 100.
    const auto at =
        std::lower_bound(events.begin(), events.end(), delay,
                         [](const MidiEvent& event, int wanted) { return event.delay < wanted; });
    return at != events.end() ? at->value : events.back().value;
}

const MidiEventList& MidiState::controllerEvents(int ccNumber) const noexcept
{
    // `emptyEvents_` holds one default event despite its name, so callers can read a first and
    // last entry here too.
    if (ccNumber < 0 || ccNumber >= config::numCCs)
        return emptyEvents_;
    return controllerEvents_[static_cast<std::size_t>(ccNumber)];
}

float MidiState::pitchBendValue() const noexcept
{
    TAMSEL_ASSERT(pitchEvents_.size() > 0);
    return pitchEvents_.back().value;
}

float MidiState::channelAftertouchValue() const noexcept
{
    TAMSEL_ASSERT(channelAftertouchEvents_.size() > 0);
    return channelAftertouchEvents_.back().value;
}

float MidiState::polyAftertouchValue(int noteNumber) const noexcept
{
    // Above 127 as the engine defines it; below 0 likewise, rather than a read before the lists.
    if (noteNumber < 0 || noteNumber > 127)
        return 0.0f;
    TAMSEL_ASSERT(polyAftertouchEvents_[noteNumber].size() > 0);
    return polyAftertouchEvents_[static_cast<std::size_t>(noteNumber)].back().value;
}

const MidiEventList& MidiState::polyAftertouchEvents(int noteNumber) const noexcept
{
    if (noteNumber < 0 || noteNumber > 127)
        return emptyEvents_;
    return polyAftertouchEvents_[static_cast<std::size_t>(noteNumber)];
}

float MidiState::noteVelocity(int noteNumber) const noexcept
{
    TAMSEL_ASSERT(noteNumber >= 0 && noteNumber <= 127);
    return noteVelocity_[noteNumber];
}

float MidiState::noteDuration(int noteNumber, int delay) const noexcept
{
    TAMSEL_ASSERT(noteNumber >= 0 && noteNumber < 128);
    // The difference on the wrapping clock; a note on later in the block than `delay` has not
    // begun yet and lasts 0 seconds (not the wrapped-around count of about a day).
    const std::uint32_t now = static_cast<std::uint32_t>(clockPlus(clock_, delay));
    // A note stamped 1100, asked about at clock 1256 and delay 44, has lasted 200 samples, about
    // 4.2 ms at 48 kHz. Unsigned subtraction keeps this right when the clock wrapped in between.
    const auto elapsed =
        static_cast<std::int32_t>(now - static_cast<std::uint32_t>(noteOnTime_[noteNumber]));
    if (elapsed <= 0)
        return 0.0f;
    return static_cast<float>(elapsed) / sampleRate_;
}
} // namespace sfz
