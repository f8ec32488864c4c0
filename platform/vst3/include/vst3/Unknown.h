#pragma once
// Base types and the reference-counted root interface of the VST3 binary interface, as laid
// out on x86_64 Linux (default alignment, no calling-convention decoration, interface ids in
// the plain big-endian byte order of the four 32-bit words).
//
// Interfaces are C++ structs with pure virtual methods and no data and no virtual destructor,
// so the vtable slots follow declaration order. Each interface names its `Parent` (the interface
// it extends) so that queryInterface helpers can answer for the whole chain.

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vst3
{

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;

using char8 = char;
using char16 = char16_t;
using TChar = char16;
using TBool = uint8;
using tresult = int32;
using FIDString = const char8*;
using CString = const char8*;
using String128 = TChar[128];
using TUID = char[16];

// Result codes (the non-COM numbering used on Linux).
enum : tresult
{
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// Short name of a result code for messages ("kResultFalse"); "result <n>" for unknown codes
// is left to the caller, this returns nullptr then.
constexpr const char* resultName(tresult r)
{
    switch (r)
    {
    case kNoInterface:
        return "kNoInterface";
    case kResultOk:
        return "kResultOk";
    case kResultFalse:
        return "kResultFalse";
    case kInvalidArgument:
        return "kInvalidArgument";
    case kNotImplemented:
        return "kNotImplemented";
    case kInternalError:
        return "kInternalError";
    case kNotInitialized:
        return "kNotInitialized";
    case kOutOfMemory:
        return "kOutOfMemory";
    default:
        return nullptr;
    }
}

// A 16-byte identifier built from four 32-bit words, each stored most significant byte first.
#define VST3_UID(l1, l2, l3, l4)                                                                   \
    {                                                                                              \
        static_cast<char>(((l1) >> 24) & 0xFF), static_cast<char>(((l1) >> 16) & 0xFF),            \
            static_cast<char>(((l1) >> 8) & 0xFF), static_cast<char>((l1)&0xFF),                   \
            static_cast<char>(((l2) >> 24) & 0xFF), static_cast<char>(((l2) >> 16) & 0xFF),        \
            static_cast<char>(((l2) >> 8) & 0xFF), static_cast<char>((l2)&0xFF),                   \
            static_cast<char>(((l3) >> 24) & 0xFF), static_cast<char>(((l3) >> 16) & 0xFF),        \
            static_cast<char>(((l3) >> 8) & 0xFF), static_cast<char>((l3)&0xFF),                   \
            static_cast<char>(((l4) >> 24) & 0xFF), static_cast<char>(((l4) >> 16) & 0xFF),        \
            static_cast<char>(((l4) >> 8) & 0xFF), static_cast<char>((l4)&0xFF)                    \
    }

// Declares the interface id of an interface struct.
#define VST3_INTERFACE_ID(l1, l2, l3, l4) static constexpr TUID iid = VST3_UID(l1, l2, l3, l4)

// A class id as a value type (class tables, comparisons).
struct Uid
{
    char bytes[16] = {};
    constexpr bool operator==(const Uid&) const = default;
};

#define VST3_CLASS_UID(l1, l2, l3, l4)                                                             \
    ::vst3::Uid                                                                                    \
    {                                                                                              \
        VST3_UID(l1, l2, l3, l4)                                                                   \
    }

inline bool uidEqual(const char* a, const char* b)
{
    return a && b && std::memcmp(a, b, 16) == 0;
}

struct FUnknown
{
    using Parent = void;
    VST3_INTERFACE_ID(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
};

// True for a type that can be an interface on the wire: one vtable pointer, nothing else, and no
// virtual destructor that would add slots.
template <class I>
inline constexpr bool isAbiInterface =
    std::is_polymorphic_v<I> && !std::has_virtual_destructor_v<I> && sizeof(I) == sizeof(void*) &&
    std::is_base_of_v<FUnknown, I>;

#define VST3_CHECK_INTERFACE(I)                                                                    \
    static_assert(::vst3::isAbiInterface<I>, #I " is not an ABI interface")

VST3_CHECK_INTERFACE(FUnknown);

// Base of every plug-in class: initialize is called once after creation with the host context,
// terminate once before the last release.
struct IPluginBase : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};
VST3_CHECK_INTERFACE(IPluginBase);

} // namespace vst3
