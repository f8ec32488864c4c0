#pragma once
// The edit controller: parameter descriptions, value conversions and the editor, plus the
// host's component handler it reports edits to and the MIDI controller mapping. Everything on
// the host's main thread. Values crossing this interface are normalised (0..1).

#include <cstddef>

#include "vst3/BStream.h"
#include "vst3/ParameterChanges.h"
#include "vst3/PlugView.h"
#include "vst3/Unknown.h"

namespace vst3
{

using UnitID = int32;
using ProgramListID = int32;
using CtrlNumber = int16;

inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;

struct ParameterInfo
{
    enum ParameterFlags : int32
    {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };

    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount; // 0: continuous; n: n + 1 discrete values
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};
static_assert(offsetof(ParameterInfo, title) == 4);
static_assert(offsetof(ParameterInfo, shortTitle) == 260);
static_assert(offsetof(ParameterInfo, units) == 516);
static_assert(offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(ParameterInfo, unitId) == 784);
static_assert(offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(ParameterInfo) == 792);

// IComponentHandler::restartComponent flags.
enum RestartFlags : int32
{
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
};

struct IComponentHandler : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;
};
VST3_CHECK_INTERFACE(IComponentHandler);

struct IComponentHandler2 : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);

    virtual tresult setDirty(TBool state) = 0;
    virtual tresult requestOpenEditor(FIDString name) = 0;
    virtual tresult startGroupEdit() = 0;
    virtual tresult finishGroupEdit() = 0;
};
VST3_CHECK_INTERFACE(IComponentHandler2);

struct IEditController : IPluginBase
{
    using Parent = IPluginBase;
    VST3_INTERFACE_ID(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

    // The component's state as its getState wrote it, to bring the controller in step.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                          String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string,
                                          ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // A new view with one reference for the caller, or null.
    virtual IPlugView* createView(FIDString name) = 0;
};
VST3_CHECK_INTERFACE(IEditController);

// MIDI controller numbers beyond the 0..127 of MIDI 1.0 control change.
enum ControllerNumbers : CtrlNumber
{
    kCtrlBankSelectMSB = 0,
    kCtrlModWheel = 1,
    kCtrlBreath = 2,
    kCtrlFoot = 4,
    kCtrlPortaTime = 5,
    kCtrlDataEntryMSB = 6,
    kCtrlVolume = 7,
    kCtrlBalance = 8,
    kCtrlPan = 10,
    kCtrlExpression = 11,
    kCtrlBankSelectLSB = 32,
    kCtrlSustainOnOff = 64,
    kCtrlPortaOnOff = 65,
    kCtrlSustenutoOnOff = 66,
    kCtrlSoftPedalOnOff = 67,
    kCtrlAllSoundsOff = 120,
    kCtrlResetAllCtrlers = 121,
    kCtrlLocalCtrlOnOff = 122,
    kCtrlAllNotesOff = 123,
    kAfterTouch = 128,
    kPitchBend = 129,
    kCountCtrlNumber = 130,
    kCtrlProgramChange = 130,
    kCtrlPolyPressure = 131,
    kCtrlQuarterFrame = 132,
};

struct IMidiMapping : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);

    // kResultTrue and id set when the controller number on that event bus and channel drives a
    // parameter; the host then sends the controller's values as that parameter's changes.
    virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                CtrlNumber midiControllerNumber, ParamID& id) = 0;
};
VST3_CHECK_INTERFACE(IMidiMapping);

} // namespace vst3
