#pragma once
// Host-side parameter change lists with fixed capacities (queues per list, points per queue),
// so that a plug-in writing output changes during process() never causes an allocation.
// Points stay in ascending offset order; a point at an offset already present replaces it.
// reserve() and clear() belong to the host's own thread between process calls.

#include <cstddef>
#include <vector>

#include "vst3/ParameterChanges.h"
#include "vst3/helpers/Object.h"
#include "vst3/helpers/Ptr.h"

namespace vst3::hosting
{

class ParamValueQueue final : public Object<IParamValueQueue>
{
  public:
    struct Point
    {
        int32 offset;
        ParamValue value;
    };

    explicit ParamValueQueue(size_t capacity) { points_.reserve(capacity); }

    void reset(ParamID id)
    {
        id_ = id;
        points_.clear();
    }
    void reserve(size_t capacity) { points_.reserve(capacity); }
    const std::vector<Point>& points() const { return points_; }

    ParamID getParameterId() override { return id_; }
    int32 getPointCount() override { return static_cast<int32>(points_.size()); }
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    // kResultFalse when the queue is full; kInvalidArgument for a negative offset.
    tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

  private:
    ParamID id_ = 0;
    std::vector<Point> points_;
};

class ParameterChanges final : public Object<IParameterChanges>
{
  public:
    explicit ParameterChanges(size_t maxQueues = 64, size_t maxPointsPerQueue = 64);

    // Grows the capacities (allocates; not during a process call).
    void reserve(size_t maxQueues, size_t maxPointsPerQueue);
    void clear() { used_ = 0; }
    size_t size() const { return used_; }
    ParamValueQueue* queue(size_t index) const
    {
        return index < used_ ? queues_[index].get() : nullptr;
    }

    int32 getParameterCount() override { return static_cast<int32>(used_); }
    IParamValueQueue* getParameterData(int32 index) override;
    // Null when the list holds no queue for `id` and has no room for another.
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override;

  private:
    std::vector<Ptr<ParamValueQueue>> queues_;
    size_t used_ = 0;
    size_t pointCapacity_ = 0;
};

} // namespace vst3::hosting
