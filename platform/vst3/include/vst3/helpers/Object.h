#pragma once
// Reference counting and queryInterface for classes that implement VST3 interfaces.
//
//   class MyProcessor : public vst3::Object<vst3::IComponent, vst3::IAudioProcessor> { ... };
//
// answers every listed interface and each interface it extends (IComponent also answers
// IPluginBase and FUnknown). A new object starts with one reference owned by its creator; the
// last release deletes it. Counting is atomic, so references may move between threads.

#include <atomic>

#include "vst3/Unknown.h"

namespace vst3
{

namespace detail
{
// The pointer for `iid` when I or one of the interfaces it extends has that id, else null.
template <class I, class Self> void* matchChain(Self* self, const char* iid)
{
    if (uidEqual(iid, I::iid))
        return static_cast<I*>(self);
    if constexpr (!std::is_void_v<typename I::Parent>)
    {
        void* found = matchChain<typename I::Parent>(static_cast<I*>(self), iid);
        return found;
    }
    else
        return nullptr;
}
} // namespace detail

// The interface pointer of `self` for `iid` among Interfaces (and their parents), or null.
// Takes no reference.
template <class... Interfaces, class Self> void* findInterface(Self* self, const char* iid)
{
    void* found = nullptr;
    ((found = found ? found : detail::matchChain<Interfaces>(static_cast<Interfaces*>(self), iid)),
     ...);
    return found;
}

template <class... Interfaces> class Object : public Interfaces...
{
    static_assert(sizeof...(Interfaces) > 0);
    static_assert((isAbiInterface<Interfaces> && ...));

  public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (!obj)
            return kInvalidArgument;
        void* found = iid ? findInterface<Interfaces...>(this, iid) : nullptr;
        if (!found)
            found = queryExtraInterface(iid);
        if (!found)
        {
            *obj = nullptr;
            return kNoInterface;
        }
        addRef();
        *obj = found;
        return kResultOk;
    }

    uint32 addRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

    uint32 release() override
    {
        uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

  protected:
    virtual ~Object() = default;

    // Interfaces a class answers only sometimes; return one without adding a reference.
    virtual void* queryExtraInterface(const char* /*iid*/) { return nullptr; }

  private:
    std::atomic<uint32> refs_{1};
};

} // namespace vst3
