#include "vst3/helpers/Buses.h"

#include "vst3/helpers/Strings.h"

namespace vst3
{

SpeakerArrangement arrangementFor(int32 channels)
{
    if (channels == 1)
        return arrangement::kMono;
    if (channels == 2)
        return arrangement::kStereo;
    if (channels <= 0)
        return arrangement::kEmpty;
    return channels >= 64 ? ~SpeakerArrangement(0) : (SpeakerArrangement(1) << channels) - 1;
}

Buses::Buses(std::vector<Bus> audioInputs, std::vector<Bus> audioOutputs,
             std::vector<Bus> eventInputs)
    : audioInputs_(std::move(audioInputs)), audioOutputs_(std::move(audioOutputs)),
      eventInputs_(std::move(eventInputs))
{
}

std::span<const Bus> Buses::of(MediaType type, BusDirection dir) const
{
    if (type == kAudio)
        return dir == kInput ? audioInputs_ : audioOutputs_;
    if (type == kEvent && dir == kInput)
        return eventInputs_;
    return {};
}

std::span<Bus> Buses::of(MediaType type, BusDirection dir)
{
    const std::span<const Bus> buses = static_cast<const Buses*>(this)->of(type, dir);
    return {const_cast<Bus*>(buses.data()), buses.size()};
}

const Bus* Buses::find(MediaType type, BusDirection dir, int32 index) const
{
    const std::span<const Bus> buses = of(type, dir);
    return index >= 0 && size_t(index) < buses.size() ? &buses[size_t(index)] : nullptr;
}

int32 Buses::count(MediaType type, BusDirection dir) const
{
    return int32(of(type, dir).size());
}

tresult Buses::info(MediaType type, BusDirection dir, int32 index, BusInfo& bus) const
{
    const Bus* b = find(type, dir, index);
    if (!b)
        return kInvalidArgument;
    bus = {};
    bus.mediaType = type;
    bus.direction = dir;
    bus.channelCount = b->channels;
    toString128(b->name, bus.name);
    bus.busType = b->type;
    bus.flags = b->defaultActive ? uint32(BusInfo::kDefaultActive) : 0u;
    return kResultOk;
}

tresult Buses::activate(MediaType type, BusDirection dir, int32 index, TBool state)
{
    if (!find(type, dir, index))
        return kInvalidArgument;
    of(type, dir)[size_t(index)].active = state != 0;
    return kResultOk;
}

bool Buses::isActive(MediaType type, BusDirection dir, int32 index) const
{
    const Bus* b = find(type, dir, index);
    return b && b->active;
}

tresult Buses::acceptArrangements(const SpeakerArrangement* inputs, int32 numIns,
                                  const SpeakerArrangement* outputs, int32 numOuts) const
{
    auto matches = [](std::span<const Bus> buses, const SpeakerArrangement* arrs, int32 n)
    {
        if (n != int32(buses.size()) || (n > 0 && !arrs))
            return false;
        for (int32 i = 0; i < n; ++i)
            if (arrs[i] != arrangementFor(buses[size_t(i)].channels))
                return false;
        return true;
    };
    return matches(audioInputs_, inputs, numIns) && matches(audioOutputs_, outputs, numOuts)
               ? kResultTrue
               : kResultFalse;
}

tresult Buses::arrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) const
{
    const Bus* b = find(kAudio, dir, index);
    if (!b)
        return kInvalidArgument;
    arr = arrangementFor(b->channels);
    return kResultOk;
}

} // namespace vst3
