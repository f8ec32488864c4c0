/*
 * Decides whether one region responds to a note-on, note-off or controller event. The update
 * methods and registerCC turn incoming values into stored switch flags, and the accepts methods
 * need those flags all set before an event can pass. Note-ons and controller events also step a
 * sequence counter that drives one of the flags. Releases held back by the pedals go into two
 * lists with fixed room, so reserveDelayedReleases has to run before the pedals are used.
 */
#include "tamsel/layer/Layer.h"

#include "tamsel/midi/MidiState.h"
#include "tamsel/utility/Debug.h"

namespace sfz
{
Layer::Layer(int regionNumber, std::string_view defaultPath, const MidiState& midiState)
    : region_(regionNumber, defaultPath), midiState_(midiState)
{
    initializeSwitches();
}

// A switch starts off only when the region sets a condition that a later event must meet. The
// result reflects region_ as it stands at the call, so it has to run again if those fields change.
// The controller bits all start on, and registerCC corrects each one when a value for that
// controller arrives.
void Layer::initializeSwitches() noexcept
{
    const Region& region = region_;
    keySwitched_ =
        !(region.sw_last.has_value() || region.keyswitchRangeGiven || region.sw_down.has_value());
    previousKeySwitched_ = !region.sw_previous.has_value();
    sequenceSwitched_ = !region.seqPositionGiven;
    pitchSwitched_ = true;
    programSwitched_ = true;
    bpmSwitched_ = true;
    aftertouchSwitched_ = true;
    ccSwitched_.set();
}

bool Layer::isSwitchedOn() const noexcept
{
    return keySwitched_ && previousKeySwitched_ && sequenceSwitched_ && pitchSwitched_ &&
           programSwitched_ && bpmSwitched_ && aftertouchSwitched_ && ccSwitched_.all();
}

void Layer::appendWithinCapacity(std::vector<DelayedRelease>& list, DelayedRelease entry) noexcept
{
    // The audio thread never allocates: an entry beyond the room reserved at load is dropped.
    if (list.size() < list.capacity())
        list.push_back(entry);
}

void Layer::registerCC(int ccNumber, float ccValue) noexcept
{
    const Region& region = region_;

    // The three blocks are independent tests, not alternatives: one controller number may be a
    // pedal and a range condition at once.
    if (ccNumber == region.sustain_cc)
        sustainPressed_ = region.sustain_sw && ccValue >= region.sustain_lo;

    if (ccNumber == region.sostenuto_cc)
    {
        const bool pressed = region.sostenuto_sw && ccValue >= region.sostenuto_lo;
        // Only the change from up to down captures notes. Further values above the threshold while
        // the pedal is down leave the list alone, so notes struck after the press are not held by
        // it.
        if (pressed && !sostenutoPressed_)
        {
            // Entries left over from an earlier press are stale; the list is rebuilt from the
            // notes held now.
            delayedSostenutoReleases_.clear();
            for (int note = region.key_range.low; note <= region.key_range.high; ++note)
            {
                if (midiState_.isNoteHeld(note))
                    appendWithinCapacity(delayedSostenutoReleases_,
                                         {note, midiState_.noteVelocity(note)});
            }
        }
        else if (!pressed && sostenutoPressed_)
        {
            delayedSostenutoReleases_.clear();
        }
        sostenutoPressed_ = pressed;
    }

    // The bounds check comes first because bitset::set throws on an index out of range, which
    // would end the program in this noexcept method.
    if (ccNumber >= 0 && ccNumber < config::numCCs && region.cc_range.contains(ccNumber))
    {
        const Range<float> range = region.cc_range.getWithDefault(ccNumber);
        ccSwitched_.set(static_cast<std::size_t>(ccNumber),
                        range.low <= ccValue && ccValue <= range.high);
    }
}

bool Layer::passesRandom(float randValue) const noexcept
{
    const Range<float>& range = region_.rand_range;
    // The upper bound is excluded so that adjoining ranges do not both fire: with 0 to 0.5 and 0.5
    // to 1, a draw of 0.5 passes only the second.
    if (range.low <= randValue && randValue < range.high)
        return true;
    // The random draw can come out as exactly 1; a range reaching 1 takes it.
    return range.low <= range.high && range.high >= 1.0f && randValue >= 1.0f;
}

bool Layer::passesPolyAftertouch(int noteNumber) const noexcept
{
    const float aftertouch = midiState_.polyAftertouchValue(noteNumber);
    return region_.polyaft_range.low <= aftertouch && aftertouch <= region_.polyaft_range.high;
}

bool Layer::keyInRange(int noteNumber) const noexcept
{
    return region_.key_range.low <= noteNumber && noteNumber <= region_.key_range.high;
}

bool Layer::velocityInRange(float velocity) const noexcept
{
    return region_.vel_range.low <= velocity && velocity <= region_.vel_range.high;
}

void Layer::advanceSequence() noexcept
{
    // Counted in unsigned arithmetic so that a very long performance wraps instead of
    // overflowing a signed number.
    const auto previous = static_cast<std::uint32_t>(sequenceCounter_);
    sequenceCounter_ = static_cast<std::int32_t>(previous + 1u);
    const std::uint32_t length = region_.seq_length > 0 ? region_.seq_length : 1u;
    // The position counts from 1 and is tested against the count before this event. With length 4
    // and position 2, previous counts 1, 5 and 9 switch the region on.
    sequenceSwitched_ = (previous % length) + 1u == region_.seq_position;
}

bool Layer::acceptsNoteOn(int noteNumber, float velocity, float randValue) noexcept
{
    TAMSEL_ASSERT(velocity >= 0.0f && velocity <= 1.0f);

    const Region& region = region_;
    const bool inKeyRange = keyInRange(noteNumber);
    // Has to precede isSwitchedOn, which reads the flag set here. Notes outside the key range do
    // not count, but a note in range counts even if a later test refuses it.
    if (inKeyRange)
        advanceSequence();

    if (!isSwitchedOn() || !passesPolyAftertouch(noteNumber) || !region.trigger_on_note)
        return false;

    // Replaces the velocity for the range test below; the caller's value is not changed.
    if (region.sw_vel == SwitchVelocity::Previous)
        velocity = midiState_.lastVelocity();

    if (!inKeyRange || !velocityInRange(velocity) || !passesRandom(randValue))
        return false;

    switch (region.trigger)
    {
    case TriggerKind::Attack:
        return true;
    case TriggerKind::First:
        // The held count has to include the new note already: a lone note gives 1 and starts
        // First, while a second gives 2 and starts Legato.
        return midiState_.heldNoteCount() == 1;
    case TriggerKind::Legato:
        return midiState_.heldNoteCount() > 1;
    case TriggerKind::Release:
    case TriggerKind::ReleaseKey:
        return false;
    }
    return false;
}

// Does not step the sequence, so a release is judged by the sequence flag that the last counted
// event left behind.
bool Layer::acceptsNoteOff(int noteNumber, float velocity, float randValue) noexcept
{
    TAMSEL_ASSERT(velocity >= 0.0f && velocity <= 1.0f);

    const Region& region = region_;
    if (!isSwitchedOn() || !passesPolyAftertouch(noteNumber) || !region.trigger_on_note)
        return false;

    if (region.sw_vel == SwitchVelocity::Previous)
        velocity = midiState_.lastVelocity();

    if (!keyInRange(noteNumber) || !velocityInRange(velocity) || !passesRandom(randValue))
        return false;

    // ReleaseKey answers before the pedal checks, so neither pedal delays it.
    if (region.trigger == TriggerKind::ReleaseKey)
        return true;

    if (region.trigger != TriggerKind::Release)
        return false;

    // Checked before sustain, so a note held by sostenuto is not also put in the sustain list
    // here. Its entry already exists from the moment the pedal went down.
    if (sostenutoPressed_)
    {
        for (const DelayedRelease& entry : delayedSostenutoReleases_)
        {
            if (entry.note == noteNumber)
                return false;
        }
    }

    if (sustainPressed_)
    {
        // Stores the velocity that midiState_ gives for the note, not the release velocity passed
        // in.
        appendWithinCapacity(delayedSustainReleases_,
                             {noteNumber, midiState_.noteVelocity(noteNumber)});
        return false;
    }

    return true;
}

bool Layer::acceptsController(int ccNumber, float ccValue, float randValue, int noteNumber) noexcept
{
    // Runs before the early returns so that pedals and controller conditions stay current even for
    // regions that no controller triggers.
    registerCC(ccNumber, ccValue);

    const Region& region = region_;
    if (!region.trigger_on_cc || !passesRandom(randValue))
        return false;

    const auto startRange = region.start_cc_range.get(ccNumber);
    if (!startRange || !(startRange->low <= ccValue && ccValue <= startRange->high))
        return false;

    // Only the low eight bits are taken as the key, so 0x13C is tested as 60. A negative number
    // skips the key test.
    if (ccNumber == ExtendedCCs::polyphonicAftertouch && noteNumber >= 0 &&
        !keyInRange(noteNumber & 0xff))
        return false;

    advanceSequence();

    if (!isSwitchedOn())
        return false;

    // A repeated value is no change, except for the per-note aftertouch controller.
    if (ccNumber != ExtendedCCs::polyphonicAftertouch &&
        ccValue == midiState_.controllerValue(ccNumber))
        return false;

    return true;
}

void Layer::updatePitchBend(float pitchBend) noexcept
{
    pitchSwitched_ = region_.bend_range.low <= pitchBend && pitchBend <= region_.bend_range.high;
}

void Layer::updateChannelAftertouch(float aftertouch) noexcept
{
    aftertouchSwitched_ =
        region_.chanaft_range.low <= aftertouch && aftertouch <= region_.chanaft_range.high;
}

float Layer::updateTempo(float secondsPerBeat) noexcept
{
    // Converts beat length to tempo: 0.5 seconds per beat gives 120.
    const float bpm = 60.0f / secondsPerBeat;
    bpmSwitched_ = region_.bpm_range.low <= bpm && bpm <= region_.bpm_range.high;
    return bpm;
}

void Layer::updateProgram(int program) noexcept
{
    programSwitched_ =
        region_.program_range.low <= program && program <= region_.program_range.high;
}

// Sets the limit that appendWithinCapacity obeys for each list. It may allocate, so it belongs to
// loading and not to the audio thread.
void Layer::reserveDelayedReleases(std::size_t count)
{
    delayedSustainReleases_.reserve(count);
    delayedSostenutoReleases_.reserve(count);
}

// Must run before registerCC sees the sostenuto pedal come up, because that clears the list and
// the entries would be lost. Entries beyond the room of the sustain list are dropped.
void Layer::moveSostenutoReleasesToSustain() noexcept
{
    for (const DelayedRelease& entry : delayedSostenutoReleases_)
        appendWithinCapacity(delayedSustainReleases_, entry);
    delayedSostenutoReleases_.clear();
}
} // namespace sfz
