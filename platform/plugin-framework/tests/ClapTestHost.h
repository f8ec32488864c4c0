/*
 * Plays the host's side of CLAP in memory, with a static host description, an input event list and
 * a pair of state streams. A test adds events, passes input() to the plug-in and calls clear()
 * before it fills the list again, or the old events are sent twice. The streams find their object
 * through ctx and can cut a transfer short, so a caller that does not loop over partial reads and
 * writes is caught.
 */
#pragma once

// A minimal in-process CLAP host for driving the framework's CLAP face in tests.

#include <clap/clap.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fwtest
{

inline const clap_host_t* testClapHost()
{
    // Answers null for each extension and ignores the three requests, so a plug-in has to manage
    // without host extensions. Static, because a plug-in may keep the pointer.
    static const clap_host_t host{CLAP_VERSION_INIT,
                                  nullptr,
                                  "test host",
                                  "tests",
                                  nullptr,
                                  "1.0",
                                  [](const clap_host_t*, const char*) -> const void*
                                  { return nullptr; },
                                  [](const clap_host_t*) {},
                                  [](const clap_host_t*) {},
                                  [](const clap_host_t*) {}};
    return &host;
}

// Events stored back to back, each as the bytes of its struct.
class ClapEventList
{
  public:
    // Events are handed out in the order added, while CLAP expects them sorted by time, so add
    // them in time order.
    template <typename T> void add(const T& event)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&event);
        const std::size_t start = storage.size();
        // An offset stays valid when storage grows and moves its bytes; a pointer would not.
        offsets.push_back(start);
        storage.insert(storage.end(), bytes, bytes + sizeof(T));
        // Zero-pads an event whose header claims more than its struct holds, so a reader going by
        // header.size stays inside storage. A claim of 64 for a 40-byte struct takes 64 bytes; a
        // claim of 8 still takes 40.
        storage.resize(start + std::max<std::size_t>(sizeof(T), event.header.size));
    }
    void clear()
    {
        storage.clear();
        offsets.clear();
    }
    const clap_input_events_t* input()
    {
        // Set on each call, so ctx is right even if the list object was moved before. Event
        // pointers from get last until the next add() or clear().
        list.ctx = this;
        list.size = [](const clap_input_events_t* l) { return uint32_t(self(l)->offsets.size()); };
        list.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t*
        {
            auto* s = self(l);
            if (i >= s->offsets.size())
                return nullptr;
            return reinterpret_cast<const clap_event_header_t*>(s->storage.data() + s->offsets[i]);
        };
        return &list;
    }

    static clap_event_header_t header(uint32_t time, uint16_t type, uint32_t size)
    {
        return {size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    }
    void note(uint32_t time, bool on, int16_t key, double velocity, int16_t channel = 0)
    {
        clap_event_note_t e{header(time, on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, sizeof e),
                            -1,
                            0,
                            channel,
                            key,
                            velocity};
        add(e);
    }
    void param(uint32_t time, clap_id id, double value)
    {
        // Without a cookie the plug-in must find the parameter by its id; the -1 fields single out
        // no note, port, channel or key.
        clap_event_param_value_t e{
            header(time, CLAP_EVENT_PARAM_VALUE, sizeof e), id, nullptr, -1, -1, -1, -1, value};
        add(e);
    }
    void mod(uint32_t time, clap_id id, double amount)
    {
        clap_event_param_mod_t e{
            header(time, CLAP_EVENT_PARAM_MOD, sizeof e), id, nullptr, -1, -1, -1, -1, amount};
        add(e);
    }
    void midi(uint32_t time, uint8_t status, uint8_t a, uint8_t b)
    {
        clap_event_midi_t e{header(time, CLAP_EVENT_MIDI, sizeof e), 0, {status, a, b}};
        add(e);
    }

  private:
    static ClapEventList* self(const clap_input_events_t* l)
    {
        return static_cast<ClapEventList*>(l->ctx);
    }
    std::vector<uint8_t> storage;
    std::vector<std::size_t> offsets;
    clap_input_events_t list{};
};

// An output stream into memory, taking at most chunk bytes per write.
struct ClapMemoryOut
{
    std::string bytes;
    uint64_t chunk = UINT64_MAX;
    // ctx holds this object's address, so a copy's stream would still write to the original. With
    // chunk 3, an 8-byte write takes three calls: 3, 3 and 2.
    clap_ostream_t stream{this,
                          [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
                          {
                              auto* self = static_cast<ClapMemoryOut*>(s->ctx);
                              const uint64_t n = std::min(size, self->chunk);
                              self->bytes.append(static_cast<const char*>(data), n);
                              return int64_t(n);
                          }};
};

// An input stream over bytes, giving at most chunk bytes per read; failAt makes a read error.
struct ClapMemoryIn
{
    std::string bytes;
    uint64_t chunk = UINT64_MAX;
    std::size_t pos = 0;
    std::size_t failAt = SIZE_MAX;
    clap_istream_t stream{this,
                          [](const clap_istream_t* s, void* data, uint64_t size) -> int64_t
                          {
                              auto* self = static_cast<ClapMemoryIn*>(s->ctx);
                              // Tested only where a read starts: with 10 bytes, chunk 4 and failAt
                              // 6, the reads at 0 and 4 succeed and the one at 8 fails.
                              if (self->pos >= self->failAt)
                                  return -1;
                              // Comes to 0 once bytes is used up, which CLAP reads as end of
                              // stream.
                              const uint64_t n = std::min(
                                  {size, self->chunk, uint64_t(self->bytes.size() - self->pos)});
                              std::memcpy(data, self->bytes.data() + self->pos, n);
                              self->pos += n;
                              return int64_t(n);
                          }};
    explicit ClapMemoryIn(std::string b, uint64_t c = UINT64_MAX) : bytes(std::move(b)), chunk(c) {}
};

} // namespace fwtest
