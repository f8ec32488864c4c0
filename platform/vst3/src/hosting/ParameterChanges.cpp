/*
 * Parameter changes for a block, kept in a pool of preallocated queues. The first used_ entries of
 * queues_ are in use, one per parameter id, and addParameterData hands out the next spare. Each
 * queue holds points sorted by sample offset with no offset twice. A full pool or queue refuses
 * further entries.
 */
#include "vst3/hosting/ParameterChanges.h"

namespace vst3::hosting
{

tresult ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || static_cast<size_t>(index) >= points_.size())
        return kInvalidArgument;
    sampleOffset = points_[static_cast<size_t>(index)].offset;
    value = points_[static_cast<size_t>(index)].value;
    return kResultOk;
}

tresult ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    if (sampleOffset < 0)
        return kInvalidArgument;
    size_t at = points_.size();
    // Searches from the back, so points added in time order need no steps. Adding offset 2 to a
    // queue holding 10 moves at from 1 to 0.
    while (at > 0 && points_[at - 1].offset > sampleOffset)
        --at;
    if (at > 0 && points_[at - 1].offset == sampleOffset)
    {
        points_[at - 1].value = value;
        index = static_cast<int32>(at - 1);
        return kResultOk;
    }
    // Tested after the replacement above, so a full queue still accepts a new value for an offset
    // it already has.
    if (points_.size() >= points_.capacity())
        return kResultFalse;
    points_.insert(points_.begin() + static_cast<std::ptrdiff_t>(at), Point{sampleOffset, value});
    index = static_cast<int32>(at);
    return kResultOk;
}

ParameterChanges::ParameterChanges(size_t maxQueues, size_t maxPointsPerQueue)
{
    reserve(maxQueues, maxPointsPerQueue);
}

void ParameterChanges::reserve(size_t maxQueues, size_t maxPointsPerQueue)
{
    // Capacities only go up, and queues that already exist are enlarged as well.
    if (maxPointsPerQueue > pointCapacity_)
    {
        pointCapacity_ = maxPointsPerQueue;
        for (auto& q : queues_)
            q->reserve(pointCapacity_);
    }
    while (queues_.size() < maxQueues)
        queues_.push_back(Ptr<ParamValueQueue>::adopt(new ParamValueQueue(pointCapacity_)));
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || static_cast<size_t>(index) >= used_)
        return nullptr;
    return queues_[static_cast<size_t>(index)].get();
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    for (size_t i = 0; i < used_; ++i)
    {
        if (queues_[i]->getParameterId() == id)
        {
            index = static_cast<int32>(i);
            return queues_[i].get();
        }
    }
    if (used_ >= queues_.size())
        return nullptr;
    // A reused queue still carries its former id and points until it is reset.
    queues_[used_]->reset(id);
    index = static_cast<int32>(used_);
    return queues_[used_++].get();
}

} // namespace vst3::hosting
