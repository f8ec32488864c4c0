#pragma once
// The event lists of one process call: the input list built from the host's events and the
// output list that collects and checks what the plug-in pushes. Both are reused from call to
// call; storage grows only when a call carries more events than any before it.

#include <clap/events.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plugin_host::clap
{

class InputEventList
{
  public:
    InputEventList();
    InputEventList(const InputEventList&) = delete;
    InputEventList& operator=(const InputEventList&) = delete;

    void clear() { events_.clear(); }
    void reserve(size_t count) { events_.reserve(count); }

    // type is CLAP_EVENT_NOTE_ON or CLAP_EVENT_NOTE_OFF.
    void addNote(uint16_t type, uint32_t time, int16_t port, int16_t channel, int16_t key,
                 int32_t noteId, double velocity);
    void addMidi(uint32_t time, uint16_t port, uint8_t status, uint8_t data1, uint8_t data2);
    void addParamValue(uint32_t time, clap_id paramId, void* cookie, double value);

    size_t size() const { return events_.size(); }
    const clap_input_events_t* list() const { return &list_; }

  private:
    union Slot
    {
        clap_event_header_t header;
        clap_event_note_t note;
        clap_event_midi_t midi;
        clap_event_param_value_t param;
    };
    static uint32_t sizeOf(const clap_input_events_t* list);
    static const clap_event_header_t* get(const clap_input_events_t* list, uint32_t index);

    std::vector<Slot> events_;
    clap_input_events_t list_{};
};

class OutputEventList
{
  public:
    OutputEventList();
    OutputEventList(const OutputEventList&) = delete;
    OutputEventList& operator=(const OutputEventList&) = delete;

    // Starts collecting for a call of `frames` frames.
    void begin(uint32_t frames);

    const clap_output_events_t* list() const { return &list_; }

    // Headers of the events pushed since begin, in push order.
    const std::vector<clap_event_header_t>& events() const { return events_; }

    // Empty when every push was well-formed and in time order; otherwise one line describing
    // the first broken push.
    std::string violation() const;

  private:
    enum class Fault
    {
        None,
        NullEvent,
        BadSize,
        OutOfOrder,
        BeyondBlock
    };
    static bool tryPush(const clap_output_events_t* list, const clap_event_header_t* event);

    std::vector<clap_event_header_t> events_;
    clap_output_events_t list_{};
    uint32_t frames_ = 0;
    Fault fault_ = Fault::None;
    size_t faultIndex_ = 0;
    uint32_t faultTime_ = 0;
    uint32_t previousTime_ = 0;
    uint32_t faultSize_ = 0;
    uint32_t faultPrevious_ = 0;
};

} // namespace plugin_host::clap
