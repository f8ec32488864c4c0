#pragma once
// The processing component: its buses, activation and state. Called on the host's main thread.

#include <cstddef>

#include "vst3/BStream.h"
#include "vst3/Unknown.h"

namespace vst3
{

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using SpeakerArrangement = uint64;
using Speaker = uint64;

enum MediaTypes : MediaType
{
    kAudio = 0,
    kEvent = 1,
    kNumMediaTypes = 2,
};

enum BusDirections : BusDirection
{
    kInput = 0,
    kOutput = 1,
};

enum BusTypes : BusType
{
    kMain = 0,
    kAux = 1,
};

enum IoModes : IoMode
{
    kSimple = 0,
    kAdvanced = 1,
    kOfflineProcessing = 2,
};

// Speaker bits and the common arrangements.
namespace speaker
{
inline constexpr Speaker kSpeakerL = 1 << 0;
inline constexpr Speaker kSpeakerR = 1 << 1;
inline constexpr Speaker kSpeakerC = 1 << 2;
inline constexpr Speaker kSpeakerLfe = 1 << 3;
inline constexpr Speaker kSpeakerLs = 1 << 4;
inline constexpr Speaker kSpeakerRs = 1 << 5;
inline constexpr Speaker kSpeakerM = 1 << 19;
} // namespace speaker

namespace arrangement
{
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = speaker::kSpeakerM;
inline constexpr SpeakerArrangement kStereo = speaker::kSpeakerL | speaker::kSpeakerR;
} // namespace arrangement

// Number of channels in an arrangement (one per set bit).
constexpr int32 channelCount(SpeakerArrangement arr)
{
    int32 n = 0;
    for (; arr != 0; arr &= arr - 1)
        ++n;
    return n;
}

struct BusInfo
{
    enum BusFlags : uint32
    {
        kDefaultActive = 1 << 0,
        kIsControlVoltage = 1 << 1,
    };

    MediaType mediaType;
    BusDirection direction;
    int32 channelCount; // audio: channels; event: MIDI channels (usually 16)
    String128 name;
    BusType busType;
    uint32 flags;
};
static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, name) == 12);
static_assert(offsetof(BusInfo, busType) == 268);
static_assert(offsetof(BusInfo, flags) == 272);

struct RoutingInfo
{
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};
static_assert(sizeof(RoutingInfo) == 12);

struct IComponent : IPluginBase
{
    using Parent = IPluginBase;
    VST3_INTERFACE_ID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

    // The class id of the separate edit controller, if any (kResultFalse or a zero id: none).
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
};
VST3_CHECK_INTERFACE(IComponent);

} // namespace vst3
