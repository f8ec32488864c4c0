#pragma once

// Input events handed to the plug-in with each piece of audio.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace framework
{

enum class EventType : uint8_t
{
    NoteOn,        // number = note 0..127, value = velocity 0..1
    NoteOff,       // number = note 0..127, value = release velocity 0..1
    ControlChange, // number = MIDI controller 0..127, value = controller value 0..1
};

struct Event
{
    uint32_t time = 0; // frames from the start of the piece; may lie at or past its end
    EventType type = EventType::NoteOn;
    uint8_t channel = 0; // 0..15
    uint8_t number = 0;
    float value = 0.0f;

    static Event noteOn(uint32_t time, uint8_t channel, uint8_t note, float velocity)
    {
        return {time, EventType::NoteOn, channel, note, velocity};
    }
    static Event noteOff(uint32_t time, uint8_t channel, uint8_t note, float velocity = 0.0f)
    {
        return {time, EventType::NoteOff, channel, note, velocity};
    }
    static Event controlChange(uint32_t time, uint8_t channel, uint8_t controller, float value)
    {
        return {time, EventType::ControlChange, channel, controller, value};
    }
    // Raw MIDI channel messages: note on (velocity 0 = note off), note off and control change,
    // with data bytes divided by 127. Anything else gives false.
    static bool fromMidi(uint32_t time, const uint8_t data[3], Event& out);

    bool operator==(const Event&) const = default;
};

// The events of one piece, in time order (equal times keep the order the host sent them in).
using EventList = std::span<const Event>;

// Fixed-capacity, time-ordered event store. Memory is reserved on construction; push never
// allocates, so the audio thread can fill it. When full, further events are dropped and
// counted, except note-offs, which replace the newest queued event that is not a note-off so
// that no note is left hanging.
class EventQueue
{
  public:
    static constexpr std::size_t kDefaultCapacity = 4096;

    explicit EventQueue(std::size_t capacity = kDefaultCapacity);

    // Audio thread. Inserts after every queued event whose time is not later.
    void push(const Event& event);
    void clear() { count = 0; }

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    std::size_t capacity() const { return events.size(); }
    std::size_t dropped() const { return droppedCount; }

    const Event& operator[](std::size_t i) const { return events[i]; }
    Event& operator[](std::size_t i) { return events[i]; }
    EventList view() const { return {events.data(), count}; }

  private:
    void insertSorted(const Event& event);

    std::vector<Event> events;
    std::size_t count = 0;
    std::size_t droppedCount = 0;
};

} // namespace framework
