/*
 * Exposes two vectors to a plug-in through the C callback tables that CLAP passes with a process
 * call. Each constructor stores `this` in the table's ctx, and the static callbacks cast it back,
 * so a list must stay at its address while its table is in use. Input events go in through the add
 * methods and come out through sizeOf and get in the order they were added; nothing sorts them
 * here. For output, begin resets the state of one block, tryPush checks and stores each event
 * against that state, and violation turns the first recorded fault into text.
 */
#include "clap-host/ClapEventLists.h"

namespace plugin_host::clap
{

namespace
{

// size has to be that of the concrete event struct, not of Slot, because it tells the reader how
// many bytes belong to the event.
clap_event_header_t header(uint32_t size, uint32_t time, uint16_t type)
{
    clap_event_header_t h{};
    h.size = size;
    h.time = time;
    h.space_id = CLAP_CORE_EVENT_SPACE_ID;
    h.type = type;
    h.flags = 0;
    return h;
}

// Events larger than this are taken as a corrupt size field.
constexpr uint32_t kLargestPlausibleEvent = 64 * 1024;

} // namespace

InputEventList::InputEventList()
{
    list_.ctx = this;
    list_.size = sizeOf;
    list_.get = get;
}

void InputEventList::addNote(uint16_t type, uint32_t time, int16_t port, int16_t channel,
                             int16_t key, int32_t noteId, double velocity)
{
    Slot s{};
    s.note.header = header(sizeof(clap_event_note_t), time, type);
    s.note.note_id = noteId;
    s.note.port_index = port;
    s.note.channel = channel;
    s.note.key = key;
    s.note.velocity = velocity;
    events_.push_back(s);
}

void InputEventList::addMidi(uint32_t time, uint16_t port, uint8_t status, uint8_t data1,
                             uint8_t data2)
{
    Slot s{};
    s.midi.header = header(sizeof(clap_event_midi_t), time, CLAP_EVENT_MIDI);
    s.midi.port_index = port;
    s.midi.data[0] = status;
    s.midi.data[1] = data1;
    s.midi.data[2] = data2;
    events_.push_back(s);
}

void InputEventList::addParamValue(uint32_t time, clap_id paramId, void* cookie, double value)
{
    Slot s{};
    s.param.header = header(sizeof(clap_event_param_value_t), time, CLAP_EVENT_PARAM_VALUE);
    s.param.param_id = paramId;
    s.param.cookie = cookie;
    // In CLAP, -1 in these four fields is a wildcard: the value applies to the whole plug-in
    // rather than to one note, port, channel or key.
    s.param.note_id = -1;
    s.param.port_index = -1;
    s.param.channel = -1;
    s.param.key = -1;
    s.param.value = value;
    events_.push_back(s);
}

uint32_t InputEventList::sizeOf(const clap_input_events_t* list)
{
    return list ? uint32_t(static_cast<const InputEventList*>(list->ctx)->events_.size()) : 0;
}

const clap_event_header_t* InputEventList::get(const clap_input_events_t* list, uint32_t index)
{
    if (!list)
        return nullptr;
    const auto& events = static_cast<const InputEventList*>(list->ctx)->events_;
    // The header comes first in every event struct, so this address is also that of the whole
    // event, and the reader casts it according to type. It stays valid until the next add or
    // clear, since growing the vector moves the slots.
    return index < events.size() ? &events[index].header : nullptr;
}

OutputEventList::OutputEventList()
{
    list_.ctx = this;
    list_.try_push = tryPush;
}

void OutputEventList::begin(uint32_t frames)
{
    // The other fault fields keep their old values; they are read only while fault_ is not None.
    events_.clear();
    frames_ = frames;
    fault_ = Fault::None;
    previousTime_ = 0;
}

bool OutputEventList::tryPush(const clap_output_events_t* list, const clap_event_header_t* event)
{
    if (!list)
        return false;
    auto* self = static_cast<OutputEventList*>(list->ctx);
    // Counts accepted events only, so a refused push reports the position it would have taken:
    // after three accepted events it is number 3.
    const size_t index = self->events_.size();
    // The null test comes first because the later ones read the event. Equal times are in order.
    // In a block of 256 frames time 255 passes and 256 is BeyondBlock; a frame count of 0 turns
    // that last test off.
    Fault fault = Fault::None;
    if (!event)
        fault = Fault::NullEvent;
    else if (event->size < sizeof(clap_event_header_t) || event->size > kLargestPlausibleEvent)
        fault = Fault::BadSize;
    else if (index > 0 && event->time < self->previousTime_)
        fault = Fault::OutOfOrder;
    else if (self->frames_ > 0 && event->time >= self->frames_)
        fault = Fault::BeyondBlock;
    if (fault != Fault::None)
    {
        // Later faults are still refused but don't replace the first. previousTime_ is copied
        // because pushes accepted afterwards move it on.
        if (self->fault_ == Fault::None)
        {
            self->fault_ = fault;
            self->faultIndex_ = index;
            self->faultTime_ = event ? event->time : 0;
            self->faultSize_ = event ? event->size : 0;
            self->faultPrevious_ = self->previousTime_;
        }
        return false;
    }
    try
    {
        // Copies the header alone; the event's payload is not kept.
        self->events_.push_back(*event);
    }
    catch (...)
    {
        return false; // out of memory: refuse the event, as a full list would
    }
    // Moves only for stored events, so a refused one never becomes the time that later events are
    // compared with.
    self->previousTime_ = event->time;
    return true;
}

// Accepting time 10 and then refusing time 5 gives "output event 1 has time 5 after an event at
// time 10".
std::string OutputEventList::violation() const
{
    // Checked after every block: a well-formed block returns before any text is built.
    if (fault_ == Fault::None)
        return {};
    const std::string which = "output event " + std::to_string(faultIndex_);
    switch (fault_)
    {
    case Fault::None:
        return {};
    case Fault::NullEvent:
        return "plug-in pushed a null " + which;
    case Fault::BadSize:
        return "plug-in pushed " + which + " with an implausible size of " +
               std::to_string(faultSize_) + " bytes";
    case Fault::OutOfOrder:
        return "plug-in pushed output events out of order: " + which + " has time " +
               std::to_string(faultTime_) + " after an event at time " +
               std::to_string(faultPrevious_);
    case Fault::BeyondBlock:
        return "plug-in pushed " + which + " at time " + std::to_string(faultTime_) +
               ", beyond the block of " + std::to_string(frames_) + " frames";
    }
    return {};
}

} // namespace plugin_host::clap
