#pragma once
// Messages between a component and its separate controller, and the host application object
// that creates them. Main thread only: a message must never be sent from process().

#include "vst3/Unknown.h"

namespace vst3
{

struct IAttributeList : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x1E5F0AEB, 0xCC7F4533, 0xA2540111, 0xD1EE9933);

    using AttrID = const char*;

    virtual tresult setInt(AttrID id, int64 value) = 0;
    virtual tresult getInt(AttrID id, int64& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    // NUL-terminated UTF-16.
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // Copies at most sizeInBytes bytes including the terminating NUL.
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    // data stays owned by the list and valid while the list lives and the attribute is unchanged.
    virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;
};
VST3_CHECK_INTERFACE(IAttributeList);

struct IMessage : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);

    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    virtual IAttributeList* getAttributes() = 0; // owned by the message, no reference added
};
VST3_CHECK_INTERFACE(IMessage);

struct IConnectionPoint : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;
};
VST3_CHECK_INTERFACE(IConnectionPoint);

// The host context handed to IPluginBase::initialize.
struct IHostApplication : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

    virtual tresult getName(String128 name) = 0;
    // Creates host objects: cid and iid both IMessage::iid or both IAttributeList::iid.
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};
VST3_CHECK_INTERFACE(IHostApplication);

} // namespace vst3
