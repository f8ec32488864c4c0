/*
 * Turns raw three-byte MIDI messages into events and keeps a bounded queue of events in time
 * order. Once the queue is full, a note-off may push out another kind of event, so that a sounding
 * note can still be ended.
 */
#include "framework/Event.h"

namespace framework
{

bool Event::fromMidi(uint32_t time, const uint8_t data[3], Event& out)
{
    const uint8_t status = data[0] & 0xF0;
    const auto channel = uint8_t(data[0] & 0x0F);
    const auto number = uint8_t(data[1] & 0x7F);
    const float value = float(data[2] & 0x7F) / 127.0f;
    switch (status)
    {
    case 0x90:
        // A note-on with velocity 0 becomes a note-off, as MIDI defines it.
        out = value > 0.0f ? noteOn(time, channel, number, value)
                           : noteOff(time, channel, number, 0.0f);
        return true;
    case 0x80:
        out = noteOff(time, channel, number, value);
        return true;
    case 0xB0:
        out = controlChange(time, channel, number, value);
        return true;
    default:
        return false;
    }
}

EventQueue::EventQueue(std::size_t capacity) : events(capacity == 0 ? 1 : capacity) {}

void EventQueue::push(const Event& event)
{
    if (count < events.size())
    {
        insertSorted(event);
        return;
    }
    ++droppedCount;
    if (event.type != EventType::NoteOff)
        return;
    // Evicts the last queued event that isn't a note-off; if all of them are note-offs, the new
    // one is dropped.
    for (std::size_t i = count; i-- > 0;)
    {
        if (events[i].type != EventType::NoteOff)
        {
            for (std::size_t j = i; j + 1 < count; ++j)
                events[j] = events[j + 1];
            --count;
            insertSorted(event);
            return;
        }
    }
}

void EventQueue::insertSorted(const Event& event)
{
    std::size_t pos = count;
    // The strict comparison keeps events with equal times in arrival order.
    while (pos > 0 && events[pos - 1].time > event.time)
    {
        events[pos] = events[pos - 1];
        --pos;
    }
    events[pos] = event;
    ++count;
}

} // namespace framework
