#pragma once
// A host-side IEventList with a fixed capacity, so that filling and reading it during a process
// call never allocates. reserve() and clear() belong to the host's own thread between calls.

#include <cstddef>
#include <span>
#include <vector>

#include "vst3/Events.h"
#include "vst3/helpers/Object.h"

namespace vst3::hosting
{

class EventList final : public Object<IEventList>
{
  public:
    explicit EventList(size_t capacity = 1024) { events_.reserve(capacity); }

    // Grows the capacity (allocates; not during a process call).
    void reserve(size_t capacity) { events_.reserve(capacity); }
    size_t capacity() const { return events_.capacity(); }
    void clear() { events_.clear(); }
    std::span<const Event> events() const { return events_; }

    int32 getEventCount() override { return static_cast<int32>(events_.size()); }
    tresult getEvent(int32 index, Event& e) override;
    // kResultFalse when the list is full.
    tresult addEvent(Event& e) override;

  private:
    std::vector<Event> events_;
};

} // namespace vst3::hosting
