#pragma once
// An owning reference to a VST3 interface: releases on destruction, adds a reference on copy.
// Not thread-safe in itself; the object's own reference count is.

#include <utility>

#include "vst3/Unknown.h"

namespace vst3
{

template <class T> class Ptr
{
  public:
    Ptr() = default;
    // Shares `raw`: adds a reference.
    explicit Ptr(T* raw) : p_(raw)
    {
        if (p_)
            p_->addRef();
    }
    Ptr(const Ptr& other) : Ptr(other.p_) {}
    Ptr(Ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ptr& operator=(Ptr other) noexcept
    {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ptr() { reset(); }

    // Takes over a reference the caller already holds (a fresh object, a createInstance result).
    static Ptr adopt(T* raw)
    {
        Ptr r;
        r.p_ = raw;
        return r;
    }

    void reset()
    {
        if (T* old = std::exchange(p_, nullptr))
            old->release();
    }
    // Gives up ownership without releasing.
    T* detach() { return std::exchange(p_, nullptr); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

// Asks `from` for interface T; an empty Ptr when it is null or does not offer T.
template <class T, class U> Ptr<T> queryPtr(U* from)
{
    if (!from)
        return {};
    void* obj = nullptr;
    if (from->queryInterface(T::iid, &obj) != kResultOk || !obj)
        return {};
    return Ptr<T>::adopt(static_cast<T*>(obj));
}

template <class T, class U> Ptr<T> queryPtr(const Ptr<U>& from)
{
    return queryPtr<T>(from.get());
}

} // namespace vst3
