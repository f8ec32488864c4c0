#pragma once
// A plug-in factory that serves a fixed table of classes. Each module defines one, usually as a
// function-local static, and returns it from GetPluginFactory (see ModuleExport.h):
//
//   static const vst3::ClassEntry classes[] = {
//       {kProcessorUid, vst3::kVstAudioEffectClass, "Sine", "Instrument|Synth", &createProcessor},
//       {kControllerUid, vst3::kVstComponentControllerClass, "Sine", "", &createController}};
//   static vst3::ClassFactory factory({"Vendor", "https://...", ""}, classes);
//
// The factory is never deleted: its reference count only tracks the host's references. The
// table and the strings it points to must outlive the module. Host calls come on the main
// thread; createInstance may also be called from others, and is safe as long as the create
// functions are.

#include <atomic>
#include <span>

#include "vst3/PluginFactory.h"

namespace vst3
{

struct ClassEntry
{
    Uid cid;
    const char* category = kVstAudioEffectClass;
    const char* name = "";
    const char* subCategories = ""; // '|'-separated
    // Returns a new object with one reference (the factory queries the asked interface and
    // releases that one), or null when it cannot be made. An exception it throws is caught and
    // answered as kOutOfMemory.
    FUnknown* (*create)() = nullptr;
    const char* vendor = nullptr; // null: the factory's vendor
    const char* version = "";
    uint32 classFlags = kDistributable;
    int32 cardinality = PClassInfo::kManyInstances;
    const char* sdkVersion = "VST 3.7.9";
};

struct FactoryInfo
{
    const char* vendor = "";
    const char* url = "";
    const char* email = "";
    int32 flags = PFactoryInfo::kUnicode;
};

class ClassFactory final : public IPluginFactory3
{
  public:
    ClassFactory(const FactoryInfo& info, std::span<const ClassEntry> classes);
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    // Adds a reference and returns the factory, for GetPluginFactory.
    IPluginFactory* acquire();
    // The host context given through setHostContext (no reference added), or null. It is
    // released when the host drops its last reference to the factory.
    FUnknown* hostContext() const { return hostContext_; }
    void clearHostContext();

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;

    tresult getFactoryInfo(PFactoryInfo* info) override;
    int32 countClasses() override;
    tresult getClassInfo(int32 index, PClassInfo* info) override;
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override;
    tresult getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    tresult setHostContext(FUnknown* context) override;

  private:
    const ClassEntry* entry(int32 index) const;

    FactoryInfo info_;
    std::span<const ClassEntry> classes_;
    std::atomic<uint32> refs_{0};
    FUnknown* hostContext_ = nullptr;
};

} // namespace vst3
