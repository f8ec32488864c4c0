#pragma once
// The module's class factory and the records it describes its classes with.
// A host calls the factory on its main thread only. Strings in the records are fixed-size,
// NUL-terminated arrays; 8-bit ones hold UTF-8 (ASCII in practice), 16-bit ones UTF-16.

#include <cstddef>

#include "vst3/Unknown.h"

namespace vst3
{

// Class categories.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";

struct PFactoryInfo
{
    enum FactoryFlags : int32
    {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,
    };
    enum : int32
    {
        kURLSize = 256,
        kEmailSize = 128,
        kNameSize = 64,
    };

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(offsetof(PFactoryInfo, flags) == 448);

struct PClassInfo
{
    enum : int32
    {
        kManyInstances = 0x7FFFFFFF,
        kCategorySize = 32,
        kNameSize = 64,
    };

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};
static_assert(sizeof(PClassInfo) == 116);
static_assert(offsetof(PClassInfo, cardinality) == 16);
static_assert(offsetof(PClassInfo, category) == 20);
static_assert(offsetof(PClassInfo, name) == 52);

// PClassInfo2::classFlags
enum ComponentFlags : uint32
{
    kDistributable = 1 << 0,
    kSimpleModeSupported = 1 << 1,
};

struct PClassInfo2
{
    enum : int32
    {
        kCategorySize = 32,
        kNameSize = 64,
        kVendorSize = 64,
        kVersionSize = 64,
        kSubCategoriesSize = 128,
    };

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize]; // '|'-separated, e.g. "Instrument|Synth"
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};
static_assert(sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfo2, classFlags) == 116);
static_assert(offsetof(PClassInfo2, subCategories) == 120);
static_assert(offsetof(PClassInfo2, vendor) == 248);
static_assert(offsetof(PClassInfo2, version) == 312);
static_assert(offsetof(PClassInfo2, sdkVersion) == 376);

struct PClassInfoW
{
    enum : int32
    {
        kCategorySize = 32,
        kNameSize = 64,
        kVendorSize = 64,
        kVersionSize = 64,
        kSubCategoriesSize = 128,
    };

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char16 name[kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char16 vendor[kVendorSize];
    char16 version[kVersionSize];
    char16 sdkVersion[kVersionSize];
};
static_assert(sizeof(PClassInfoW) == 696);
static_assert(offsetof(PClassInfoW, name) == 52);
static_assert(offsetof(PClassInfoW, classFlags) == 180);
static_assert(offsetof(PClassInfoW, subCategories) == 184);
static_assert(offsetof(PClassInfoW, vendor) == 312);
static_assert(offsetof(PClassInfoW, version) == 440);
static_assert(offsetof(PClassInfoW, sdkVersion) == 568);

struct IPluginFactory : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    // cid points at 16 bytes; on success *obj holds one reference the caller must release.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};
VST3_CHECK_INTERFACE(IPluginFactory);

struct IPluginFactory2 : IPluginFactory
{
    using Parent = IPluginFactory;
    VST3_INTERFACE_ID(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};
VST3_CHECK_INTERFACE(IPluginFactory2);

struct IPluginFactory3 : IPluginFactory2
{
    using Parent = IPluginFactory2;
    VST3_INTERFACE_ID(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
};
VST3_CHECK_INTERFACE(IPluginFactory3);

// The module's exported entry points on Linux (all with C linkage):
//   bool ModuleEntry(void* sharedLibraryHandle);  called once after dlopen
//   bool ModuleExit();                            called once before dlclose
//   IPluginFactory* GetPluginFactory();           one reference for the caller
using ModuleEntryFunc = bool (*)(void*);
using ModuleExitFunc = bool (*)();
using GetFactoryProc = IPluginFactory* (*)();

} // namespace vst3
