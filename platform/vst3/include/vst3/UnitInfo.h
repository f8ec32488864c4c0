/*
 * Describes a plug-in's units as a tree stored flat: each record names its parent by id, and may
 * name a program list by id. A host walks units and lists by index, then uses the list id with a
 * program index to get names, attributes and pitch names. Changes travel the other way, through
 * IUnitHandler.
 */
#pragma once
// Units (groups of parameters and buses), program lists and per-key names, and the host's
// handler that hears of changes to them. Main thread only.

#include <cstddef>

#include "vst3/BStream.h"
#include "vst3/Component.h"
#include "vst3/EditController.h"

namespace vst3
{

struct UnitInfo
{
    UnitID id;
    // kNoParentUnitId (-1) for the root unit, whose own id is kRootUnitId (0).
    UnitID parentUnitId;
    String128 name;
    // kNoProgramListId (-1) when the unit has no programs.
    ProgramListID programListId;
};
static_assert(sizeof(UnitInfo) == 268);
static_assert(offsetof(UnitInfo, programListId) == 264);

struct ProgramListInfo
{
    ProgramListID id;
    String128 name;
    int32 programCount;
};
static_assert(sizeof(ProgramListInfo) == 264);

struct IUnitInfo : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);

    virtual int32 getUnitCount() = 0;
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                   String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                        String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                 UnitID& unitId) = 0;
    // The first argument may be either kind of id. Both are plain int32 aliases, so the compiler
    // cannot catch a mix-up.
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
};
VST3_CHECK_INTERFACE(IUnitInfo);

struct IUnitHandler : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);

    virtual tresult notifyUnitSelection(UnitID unitId) = 0;
    // programIndex -1: every program of the list changed (names, pitch names).
    virtual tresult notifyProgramListChange(ProgramListID listId, int32 programIndex) = 0;
};
VST3_CHECK_INTERFACE(IUnitHandler);

} // namespace vst3
