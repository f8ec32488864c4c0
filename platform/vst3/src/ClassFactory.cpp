#include "vst3/helpers/ClassFactory.h"

#include "vst3/helpers/Object.h"
#include "vst3/helpers/Strings.h"

namespace vst3
{

ClassFactory::ClassFactory(const FactoryInfo& info, std::span<const ClassEntry> classes)
    : info_(info), classes_(classes)
{
}

IPluginFactory* ClassFactory::acquire()
{
    addRef();
    return this;
}

void ClassFactory::clearHostContext()
{
    if (hostContext_)
        hostContext_->release();
    hostContext_ = nullptr;
}

tresult ClassFactory::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    void* found = iid ? findInterface<IPluginFactory3>(this, iid) : nullptr;
    *obj = found;
    if (!found)
        return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 ClassFactory::addRef()
{
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 ClassFactory::release()
{
    // Static lifetime: an unbalanced release must not wrap the count around.
    uint32 current = refs_.load(std::memory_order_relaxed);
    while (current > 0 &&
           !refs_.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel))
    {
    }
    // The host context is dropped with the host's last reference, so it never outlives the
    // host that set it.
    if (current == 1)
        clearHostContext();
    return current > 0 ? current - 1 : 0;
}

const ClassEntry* ClassFactory::entry(int32 index) const
{
    if (index < 0 || static_cast<size_t>(index) >= classes_.size())
        return nullptr;
    return &classes_[static_cast<size_t>(index)];
}

tresult ClassFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (!info)
        return kInvalidArgument;
    *info = {};
    copyToChars(info_.vendor ? info_.vendor : "", info->vendor);
    copyToChars(info_.url ? info_.url : "", info->url);
    copyToChars(info_.email ? info_.email : "", info->email);
    info->flags = info_.flags;
    return kResultOk;
}

int32 ClassFactory::countClasses()
{
    return static_cast<int32>(classes_.size());
}

tresult ClassFactory::getClassInfo(int32 index, PClassInfo* info)
{
    const ClassEntry* e = entry(index);
    if (!e || !info)
        return kInvalidArgument;
    *info = {};
    std::memcpy(info->cid, e->cid.bytes, 16);
    info->cardinality = e->cardinality;
    copyToChars(e->category ? e->category : "", info->category);
    copyToChars(e->name ? e->name : "", info->name);
    return kResultOk;
}

tresult ClassFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    const ClassEntry* e = entry(index);
    if (!e || !info)
        return kInvalidArgument;
    *info = {};
    std::memcpy(info->cid, e->cid.bytes, 16);
    info->cardinality = e->cardinality;
    copyToChars(e->category ? e->category : "", info->category);
    copyToChars(e->name ? e->name : "", info->name);
    info->classFlags = e->classFlags;
    copyToChars(e->subCategories ? e->subCategories : "", info->subCategories);
    copyToChars(e->vendor ? e->vendor : (info_.vendor ? info_.vendor : ""), info->vendor);
    copyToChars(e->version ? e->version : "", info->version);
    copyToChars(e->sdkVersion ? e->sdkVersion : "", info->sdkVersion);
    return kResultOk;
}

tresult ClassFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    const ClassEntry* e = entry(index);
    if (!e || !info)
        return kInvalidArgument;
    *info = {};
    std::memcpy(info->cid, e->cid.bytes, 16);
    info->cardinality = e->cardinality;
    copyToChars(e->category ? e->category : "", info->category);
    copyToUtf16(e->name ? e->name : "", info->name, PClassInfoW::kNameSize);
    info->classFlags = e->classFlags;
    copyToChars(e->subCategories ? e->subCategories : "", info->subCategories);
    copyToUtf16(e->vendor ? e->vendor : (info_.vendor ? info_.vendor : ""), info->vendor,
                PClassInfoW::kVendorSize);
    copyToUtf16(e->version ? e->version : "", info->version, PClassInfoW::kVersionSize);
    copyToUtf16(e->sdkVersion ? e->sdkVersion : "", info->sdkVersion, PClassInfoW::kVersionSize);
    return kResultOk;
}

tresult ClassFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid)
        return kInvalidArgument;
    for (const ClassEntry& e : classes_)
    {
        if (!uidEqual(cid, e.cid.bytes))
            continue;
        if (!e.create)
            return kNotImplemented;
        FUnknown* made = nullptr;
        try
        {
            made = e.create();
        }
        catch (...) // an exception must not unwind into the host
        {
            made = nullptr;
        }
        if (!made)
            return kOutOfMemory;
        const tresult r = made->queryInterface(iid, obj);
        made->release();
        if (r != kResultOk)
        {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    return kNoInterface;
}

tresult ClassFactory::setHostContext(FUnknown* context)
{
    if (context)
        context->addRef();
    clearHostContext();
    hostContext_ = context;
    return kResultOk;
}

} // namespace vst3
