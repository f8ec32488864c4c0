/*
 * Lays out the records in which notes, expression values, text and raw data cross the plug-in
 * boundary as plain memory. Each Event carries a common header with bus, frame offset, musical
 * position, flags and a type tag, then a union holding one payload, so a reader must check the tag
 * before touching a union member. IEventList gives records out by index and takes new ones in. The
 * asserts pin sizes and offsets, so an edit that shifts the shared layout stops the build.
 */
#pragma once
// Timed events passed to and from process(). Lists are owned by the host and valid only during
// the process call; the audio thread reads them, so implementations must not allocate.

#include <cstddef>

#include "vst3/Unknown.h"

namespace vst3
{

using TQuarterNotes = double;
using NoteExpressionTypeID = uint32;
using NoteExpressionValue = double;

struct NoteOnEvent
{
    int16 channel;
    int16 pitch;    // 0..127
    float tuning;   // cents
    float velocity; // 0..1
    int32 length;   // samples, 0 = unknown
    int32 noteId;   // -1 = none
};

// Not a prefix of NoteOnEvent: offset 4 holds velocity here but tuning there, and noteId sits at 8
// instead of 16. Code handling both must go through the matching union member.
struct NoteOffEvent
{
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

struct DataEvent
{
    enum DataTypes : uint32
    {
        kMidiSysEx = 0,
    };
    uint32 size;
    uint32 type;
    // Copying an Event copies this pointer, not the data behind it; to keep the data after the
    // call, copy size bytes.
    const uint8* bytes;
};

struct PolyPressureEvent
{
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

struct ChordEvent
{
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct ScaleEvent
{
    int16 root;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct NoteExpressionValueEvent
{
    NoteExpressionTypeID typeId;
    int32 noteId;
    NoteExpressionValue value; // normalised 0..1
};

struct NoteExpressionTextEvent
{
    NoteExpressionTypeID typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};

// Output only: a MIDI controller message the plug-in sends back to the host.
struct LegacyMIDICCOutEvent
{
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};

struct Event
{
    enum EventFlags : uint16
    {
        kIsLive = 1 << 0,
        kUserReserved1 = 1 << 14,
        kUserReserved2 = 1 << 15,
    };
    enum EventTypes : uint16
    {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        // The tags jump from 7 to the top of uint16, so a table indexed by type needs a range
        // check first.
        kLegacyMIDICCOutEvent = 65535,
    };

    int32 busIndex;
    int32 sampleOffset; // frames from the start of the block
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    // Starts at 24: the header ends at 20 and the pointers and doubles inside need 8-byte
    // alignment. The largest payload is 24 bytes, which gives the total of 48.
    union
    {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};
static_assert(sizeof(NoteOnEvent) == 20);
static_assert(sizeof(NoteOffEvent) == 16);
static_assert(sizeof(DataEvent) == 16 && offsetof(DataEvent, bytes) == 8);
static_assert(sizeof(PolyPressureEvent) == 12);
static_assert(sizeof(ChordEvent) == 16 && offsetof(ChordEvent, text) == 8);
static_assert(sizeof(ScaleEvent) == 16 && offsetof(ScaleEvent, text) == 8);
static_assert(sizeof(NoteExpressionValueEvent) == 16 &&
              offsetof(NoteExpressionValueEvent, value) == 8);
static_assert(sizeof(NoteExpressionTextEvent) == 24 &&
              offsetof(NoteExpressionTextEvent, text) == 16);
static_assert(sizeof(LegacyMIDICCOutEvent) == 4);
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, sampleOffset) == 4);
static_assert(offsetof(Event, ppqPosition) == 8);
static_assert(offsetof(Event, flags) == 16);
static_assert(offsetof(Event, type) == 18);
static_assert(offsetof(Event, noteOn) == 24);

struct IEventList : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;
};
VST3_CHECK_INTERFACE(IEventList);

} // namespace vst3
