/*
 * Declares the structs a host passes to a plug-in for audio and the interfaces it calls with them.
 * A ProcessSetup fixes sample format, rate and largest block; after that each process() call
 * receives a ProcessData pointing to buses, parameter changes, events and timing. Host and plug-in
 * are built separately, so the static_asserts pin the layout both rely on.
 */
#pragma once
// The audio side of a component. setBusArrangements, setupProcessing and the activation calls
// come from the main thread while the component is inactive; setProcessing and process come
// from the audio thread. process() must not allocate, lock or do I/O.

#include <cstddef>

#include "vst3/Component.h"
#include "vst3/Events.h"
#include "vst3/ParameterChanges.h"

namespace vst3
{

using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using TSamples = int64;

enum ProcessModes : int32
{
    kRealtime = 0,
    kPrefetch = 1,
    kOffline = 2,
};

enum SymbolicSampleSizes : int32
{
    kSample32 = 0,
    kSample64 = 1,
};

inline constexpr uint32 kNoTail = 0;
// The largest uint32, returned from getTailSamples() when the sound never ends by itself.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

struct ProcessSetup
{
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};
// Three int32 fields take 12 bytes, and the double's alignment adds 4 of padding before
// sampleRate.
static_assert(sizeof(ProcessSetup) == 24);
static_assert(offsetof(ProcessSetup, sampleRate) == 16);

struct AudioBusBuffers
{
    int32 numChannels;
    uint64 silenceFlags; // bit n set: channel n is all zeros
    // The block's symbolicSampleSize tells which pointer is valid. Either one leads to an array of
    // numChannels channel pointers.
    union
    {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);

struct Chord
{
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate
{
    enum FrameRateFlags : uint32
    {
        kPullDownRate = 1 << 0,
        kDropRate = 1 << 1,
    };
    uint32 framesPerSecond;
    uint32 flags;
};

// Transport and timing at the first sample of the block; `state` says which fields are valid.
struct ProcessContext
{
    enum StatesAndFlags : uint32
    {
        // Bits 0, 4 to 7 and 16 have no name here. Test flags with a mask, since several are
        // usually set together.
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18,
    };

    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    // Meaningful only with kSystemTimeValid set; the other optional fields have flags of their
    // own.
    int64 systemTime; // ns
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    // Start and end share one flag, kCycleValid.
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo; // beats per minute
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};
static_assert(sizeof(Chord) == 4 && sizeof(FrameRate) == 8);
static_assert(offsetof(ProcessContext, sampleRate) == 8);
static_assert(offsetof(ProcessContext, projectTimeSamples) == 16);
static_assert(offsetof(ProcessContext, continousTimeSamples) == 32);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80);
static_assert(offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, frameRate) == 96);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);
// The last field ends at byte 108; the 8-byte alignment of the doubles rounds the size up to 112.
static_assert(sizeof(ProcessContext) == 112);

// Owned by the host and valid only during the process() call. Optional pointers can be null, such
// as processContext or the output lists, so check them before use.
struct ProcessData
{
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples; // 0: a parameter flush without audio
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};
// The five int32 fields end at byte 20, so 4 bytes of padding precede the first pointer. The
// offsets that follow hold only with 8-byte pointers.
static_assert(offsetof(ProcessData, numOutputs) == 16);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, outputs) == 32);
static_assert(offsetof(ProcessData, inputParameterChanges) == 40);
static_assert(offsetof(ProcessData, outputParameterChanges) == 48);
static_assert(offsetof(ProcessData, inputEvents) == 56);
static_assert(offsetof(ProcessData, outputEvents) == 64);
static_assert(offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(ProcessData) == 80);

// The host calls through the virtual table, so the order of the methods is part of the interface.
// Reordering or inserting one would send calls to the wrong method.
struct IAudioProcessor : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

    // kResultTrue when the plug-in accepts the arrangements as given.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                       SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    // Takes a SymbolicSampleSizes value, which lets a host ask before it offers that format to
    // setupProcessing().
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;
};
VST3_CHECK_INTERFACE(IAudioProcessor);

// Which ProcessContext fields the plug-in needs; asked once before activation.
struct IProcessContextRequirements : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

    // These bits differ from ProcessContext::StatesAndFlags: tempo is bit 6 here but bit 10 there,
    // so the two masks cannot be exchanged.
    enum Flags : uint32
    {
        kNeedSystemTime = 1 << 0,
        kNeedContinousTimeSamples = 1 << 1,
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedCycleMusic = 1 << 4,
        kNeedSamplesToNextClock = 1 << 5,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedChord = 1 << 8,
        kNeedFrameRate = 1 << 9,
        kNeedTransportState = 1 << 10,
    };

    // Returns the needed flags combined with OR. The interface derives from FUnknown, not
    // IAudioProcessor, so a host has to query for it separately.
    virtual uint32 getProcessContextRequirements() = 0;
};
VST3_CHECK_INTERFACE(IProcessContextRequirements);

} // namespace vst3
