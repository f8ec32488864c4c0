/*
 * Buffer<T>: the heap array of 32-bit samples (floats, or integers for sample indices) on which
 * every audio buffer of the engine rests, with process-wide accounting (BufferCounter) of how many
 * buffers hold storage and how many bytes they hold.
 *
 * The allocation is zero-filled and holds 30 elements more than the size, so that `data` can be
 * aligned up to 16 bytes and four-wide vector loads may run one vector past the last element
 * without leaving it. Buffers are moved, never copied.
 */
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

namespace sfz
{
/// Process-wide count of buffers that own storage and of the bytes they own; every buffer of
/// every engine, on every thread, updates the same record.
class BufferCounter
{
  public:
    static BufferCounter& counter() noexcept
    {
        // Made on first use and never freed, so buffers destroyed at exit still find it.
        static BufferCounter* instance = new BufferCounter;
        return *instance;
    }

    void bufferAdded(int64_t bytes) noexcept
    {
        count_.fetch_add(1);
        bytes_.fetch_add(bytes);
    }
    void bufferRemoved(int64_t bytes) noexcept
    {
        count_.fetch_sub(1);
        bytes_.fetch_sub(bytes);
    }
    void bufferResized(int64_t oldBytes, int64_t newBytes) noexcept
    {
        bytes_.fetch_add(newBytes - oldBytes);
    }

    int64_t getNumBuffers() const noexcept { return count_.load(); }
    int64_t getTotalBytes() const noexcept { return bytes_.load(); }

  private:
    BufferCounter() = default;
    std::atomic<int64_t> count_{0};
    std::atomic<int64_t> bytes_{0};
};

template <class T> class Buffer
{
    static_assert(sizeof(T) == 4 && std::is_trivially_copyable_v<T>,
                  "buffers hold 32-bit samples or indices");

  public:
    static constexpr std::size_t spareElements = 30;
    static constexpr std::size_t alignment = 16;

    Buffer() noexcept = default;
    explicit Buffer(std::size_t size)
    {
        if (!resize(size))
            throw std::bad_alloc();
    }
    ~Buffer() { release(); }

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer(Buffer&& other) noexcept { takeFrom(other); }
    Buffer& operator=(Buffer&& other) noexcept
    {
        if (this != &other)
        {
            release();
            takeFrom(other);
        }
        return *this;
    }

    /// Reallocates to `newSize` elements, keeping the first min(old, new) values and zeroing the
    /// rest. False, with the buffer unchanged, when the storage cannot be allocated.
    bool resize(std::size_t newSize) noexcept
    {
        if (newSize == 0)
        {
            release();
            return true;
        }
        constexpr std::size_t maxElements =
            std::numeric_limits<std::size_t>::max() / sizeof(T) - spareElements;
        if (newSize > maxElements)
            return false;
        const std::size_t newCapacity = newSize + spareElements;
        void* newStorage = std::calloc(newCapacity, sizeof(T));
        if (newStorage == nullptr)
            return false;

        auto& counter = BufferCounter::counter();
        const auto newBytes = static_cast<int64_t>(newCapacity * sizeof(T));
        if (capacity_ > 0)
            counter.bufferResized(static_cast<int64_t>(capacity_ * sizeof(T)), newBytes);
        else
            counter.bufferAdded(newBytes);

        auto address = reinterpret_cast<std::uintptr_t>(newStorage);
        address = (address + alignment - 1) & ~static_cast<std::uintptr_t>(alignment - 1);
        T* newData = reinterpret_cast<T*>(address);
        if (data_ != nullptr)
            std::memcpy(newData, data_, std::min(size_, newSize) * sizeof(T));
        std::free(storage_);

        storage_ = newStorage;
        data_ = newData;
        size_ = newSize;
        capacity_ = newCapacity;
        end_ = data_ + size_;
        return true;
    }

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return end_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return end_; }
    T& operator[](std::size_t index) noexcept { return data_[index]; }
    const T& operator[](std::size_t index) const noexcept { return data_[index]; }
    std::span<T> span() noexcept { return {data_, size_}; }
    std::span<const T> span() const noexcept { return {data_, size_}; }

  private:
    void release() noexcept
    {
        if (capacity_ > 0)
            BufferCounter::counter().bufferRemoved(static_cast<int64_t>(capacity_ * sizeof(T)));
        std::free(storage_);
        capacity_ = 0;
        size_ = 0;
        data_ = nullptr;
        storage_ = nullptr;
        end_ = nullptr;
    }

    void takeFrom(Buffer& other) noexcept
    {
        capacity_ = std::exchange(other.capacity_, 0);
        size_ = std::exchange(other.size_, 0);
        data_ = std::exchange(other.data_, nullptr);
        storage_ = std::exchange(other.storage_, nullptr);
        end_ = std::exchange(other.end_, nullptr);
    }

    std::size_t capacity_{0};
    std::size_t size_{0};
    T* data_{nullptr};
    void* storage_{nullptr};
    T* end_{nullptr};
};
} // namespace sfz
