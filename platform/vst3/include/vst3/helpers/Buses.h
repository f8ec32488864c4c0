#pragma once
// The buses a component declares and the IComponent and IAudioProcessor calls about them, one
// way for every plug-in here: counts, descriptions, activation, and speaker arrangements (a
// bus takes its own arrangement only: mono, stereo, or the first n speakers for n channels).
// Main thread, but for isActive and at, which the audio thread may read while the host leaves
// the buses alone (it changes them only while the component is not processing).

#include <span>
#include <string>
#include <vector>

#include "vst3/Component.h"

namespace vst3
{

struct Bus
{
    std::string name;
    int32 channels = 2; // audio: channels; event: MIDI channels
    BusType type = kMain;
    bool defaultActive = true; // the hint hosts see; also the bus's state until activateBus
    bool active = defaultActive;
};

// The arrangement of a bus of `channels` channels.
SpeakerArrangement arrangementFor(int32 channels);

class Buses
{
  public:
    Buses() = default;
    Buses(std::vector<Bus> audioInputs, std::vector<Bus> audioOutputs,
          std::vector<Bus> eventInputs);

    int32 count(MediaType type, BusDirection dir) const;
    // kInvalidArgument for a bus that is not there.
    tresult info(MediaType type, BusDirection dir, int32 index, BusInfo& bus) const;
    tresult activate(MediaType type, BusDirection dir, int32 index, TBool state);
    bool isActive(MediaType type, BusDirection dir, int32 index) const;

    // setBusArrangements: kResultTrue when there is one arrangement per audio bus and each is
    // the bus's own, else kResultFalse.
    tresult acceptArrangements(const SpeakerArrangement* inputs, int32 numIns,
                               const SpeakerArrangement* outputs, int32 numOuts) const;
    // getBusArrangement: kInvalidArgument for a bus that is not there.
    tresult arrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) const;

    std::span<const Bus> of(MediaType type, BusDirection dir) const;
    std::span<Bus> of(MediaType type, BusDirection dir);

  private:
    const Bus* find(MediaType type, BusDirection dir, int32 index) const;

    std::vector<Bus> audioInputs_, audioOutputs_, eventInputs_;
};

} // namespace vst3
