/*
 * Lets a host discover what an instrument offers per event bus and channel: it asks for a count,
 * then fetches one record per index. The type ids reported here are what note expression events
 * carry in their typeId, so the controller and the processing code must agree on them. Text and
 * values are converted in both directions on the normalised scale.
 */
#pragma once
// Per-note expression types and key switches an instrument's controller describes to the host.
// Main thread only.

#include <cstddef>

#include "vst3/EditController.h"
#include "vst3/Events.h"

namespace vst3
{

enum NoteExpressionTypeIDs : NoteExpressionTypeID
{
    kVolumeTypeID = 0,
    kPanTypeID = 1,
    kTuningTypeID = 2,
    kVibratoTypeID = 3,
    kExpressionTypeID = 4,
    kBrightnessTypeID = 5,
    kTextTypeID = 6,
    kPhonemeTypeID = 7,
    // Ids defined by a plug-in itself belong in this range, clear of the predefined 0 to 7.
    kCustomStart = 100000,
    kCustomEnd = 200000,
    kInvalidTypeID = 0xFFFFFFFF,
};

struct NoteExpressionValueDescription
{
    NoteExpressionValue defaultValue;
    NoteExpressionValue minimum;
    NoteExpressionValue maximum;
    int32 stepCount;
};
// Three doubles and one int32 make 28 bytes, padded to 32 so that the doubles stay aligned in
// arrays.
static_assert(sizeof(NoteExpressionValueDescription) == 32);

struct NoteExpressionTypeInfo
{
    enum NoteExpressionTypeFlags : int32
    {
        kIsBipolar = 1 << 0,
        kIsOneShot = 1 << 1,
        kIsAbsolute = 1 << 2,
        kAssociatedParameterIDValid = 1 << 3,
    };

    NoteExpressionTypeID typeId;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 unitId;
    NoteExpressionValueDescription valueDesc;
    // Meaningful only when flags has kAssociatedParameterIDValid set; 0 is an ordinary parameter
    // id and cannot stand for "none".
    ParamID associatedParameterId;
    int32 flags;
};
static_assert(offsetof(NoteExpressionTypeInfo, unitId) == 772);
// The 4-byte id, three 256-byte strings and unitId end exactly at 776, a multiple of 8, so no
// padding comes before the doubles.
static_assert(offsetof(NoteExpressionTypeInfo, valueDesc) == 776);
static_assert(offsetof(NoteExpressionTypeInfo, associatedParameterId) == 808);
static_assert(sizeof(NoteExpressionTypeInfo) == 816);

struct INoteExpressionController : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3);

    virtual int32 getNoteExpressionCount(int32 busIndex, int16 channel) = 0;
    virtual tresult getNoteExpressionInfo(int32 busIndex, int16 channel, int32 noteExpressionIndex,
                                          NoteExpressionTypeInfo& info) = 0;
    // Takes the typeId from the info record, not the index used to fetch it; the two differ for
    // custom types.
    virtual tresult getNoteExpressionStringByValue(int32 busIndex, int16 channel,
                                                   NoteExpressionTypeID id,
                                                   NoteExpressionValue valueNormalized,
                                                   String128 string) = 0;
    virtual tresult getNoteExpressionValueByString(int32 busIndex, int16 channel,
                                                   NoteExpressionTypeID id, const TChar* string,
                                                   NoteExpressionValue& valueNormalized) = 0;
};
VST3_CHECK_INTERFACE(INoteExpressionController);

using KeyswitchTypeID = uint32;

enum KeyswitchTypeIDs : KeyswitchTypeID
{
    kNoteOnKeyswitchTypeID = 0,
    kOnTheFlyKeyswitchTypeID = 1,
    kOnReleaseKeyswitchTypeID = 2,
    kKeyRangeTypeID = 3,
};

struct KeyswitchInfo
{
    KeyswitchTypeID typeId;
    String128 title;
    String128 shortTitle;
    int32 keyswitchMin;
    int32 keyswitchMax;
    int32 keyRemapped;
    int32 unitId;
    int32 flags;
};
// 4 + 256 + 256 = 516; the five int32 fields after it bring the record to 536.
static_assert(offsetof(KeyswitchInfo, keyswitchMin) == 516);
static_assert(sizeof(KeyswitchInfo) == 536);

struct IKeyswitchController : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x1F2F76D3, 0xBFFB4B96, 0xB99527A5, 0x5EBCCEF4);

    virtual int32 getKeyswitchCount(int32 busIndex, int16 channel) = 0;
    virtual tresult getKeyswitchInfo(int32 busIndex, int16 channel, int32 keySwitchIndex,
                                     KeyswitchInfo& info) = 0;
};
VST3_CHECK_INTERFACE(IKeyswitchController);

} // namespace vst3
