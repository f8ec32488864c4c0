/*
 * Keeps a bounded list of events: addEvent copies into events_ until the capacity is used up, and
 * getEvent copies one back by index.
 */
#include "vst3/hosting/EventList.h"

namespace vst3::hosting
{

tresult EventList::getEvent(int32 index, Event& e)
{
    if (index < 0 || static_cast<size_t>(index) >= events_.size())
        return kInvalidArgument;
    e = events_[static_cast<size_t>(index)];
    return kResultOk;
}

tresult EventList::addEvent(Event& e)
{
    // A full list refuses the event, so push_back stays within the storage already held.
    if (events_.size() >= events_.capacity())
        return kResultFalse;
    events_.push_back(e);
    return kResultOk;
}

} // namespace vst3::hosting
