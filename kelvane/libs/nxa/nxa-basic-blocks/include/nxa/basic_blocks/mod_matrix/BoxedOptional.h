/*
 * BoxedOptional<T>: an optional value kept on the heap, with the value semantics of
 * std::optional (copies copy the value, comparisons compare it). It takes one pointer inside its
 * owner, where std::optional<T> takes the whole of T: for a large value that is rarely present,
 * such as the editor's payload of a routing row, which every stored row would otherwise carry.
 *
 * Copying or assigning an empty one allocates nothing; moving never allocates. Making or copying
 * a present value allocates, and resetting one frees it.
 *
 * Threads: none of its own.
 */
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace nxa::basic_blocks::mod_matrix
{
template <typename T> class BoxedOptional
{
  public:
    BoxedOptional() noexcept = default;
    BoxedOptional(std::nullopt_t) noexcept {}
    BoxedOptional(T value) : box(std::make_unique<T>(std::move(value))) {}
    BoxedOptional(const BoxedOptional& other)
        : box(other.box ? std::make_unique<T>(*other.box) : nullptr)
    {
    }
    BoxedOptional(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(const BoxedOptional& other)
    {
        if (this == &other)
            return *this;
        if (!other.box)
            box.reset();
        else if (box)
            *box = *other.box;
        else
            box = std::make_unique<T>(*other.box);
        return *this;
    }
    BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(std::nullopt_t) noexcept
    {
        box.reset();
        return *this;
    }
    BoxedOptional& operator=(T value)
    {
        if (box)
            *box = std::move(value);
        else
            box = std::make_unique<T>(std::move(value));
        return *this;
    }

    template <typename... Args> T& emplace(Args&&... args)
    {
        box = std::make_unique<T>(std::forward<Args>(args)...);
        return *box;
    }
    void reset() noexcept { box.reset(); }

    bool has_value() const noexcept { return box != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    T& operator*() noexcept { return *box; }
    const T& operator*() const noexcept { return *box; }
    T* operator->() noexcept { return box.get(); }
    const T* operator->() const noexcept { return box.get(); }

    /// Both empty, or both present with equal values.
    bool operator==(const BoxedOptional& other) const
    {
        if (!box || !other.box)
            return !box && !other.box;
        return *box == *other.box;
    }

  private:
    std::unique_ptr<T> box;
};
} // namespace nxa::basic_blocks::mod_matrix
