/*
 * klvn::MoveableOnly: an empty base for objects that own resources and may be moved but never
 * copied (the engine and the nodes of its tree).
 */
#pragma once

namespace klvn
{
template <typename T> struct MoveableOnly
{
    MoveableOnly() = default;
    MoveableOnly(const MoveableOnly&) = delete;
    MoveableOnly& operator=(const MoveableOnly&) = delete;
    MoveableOnly(MoveableOnly&&) noexcept = default;
    MoveableOnly& operator=(MoveableOnly&&) noexcept = default;

  protected:
    ~MoveableOnly() = default;
};
} // namespace klvn
