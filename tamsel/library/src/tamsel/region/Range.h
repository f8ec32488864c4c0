// Range<T>: a low and a high end, as the region keeps its key, velocity and controller ranges.
// Neither end is ordered against the other: each opcode writes one end.
#pragma once

namespace sfz
{
template <typename T> struct Range
{
    T low{};
    T high{};

    bool operator==(const Range&) const = default;
};
} // namespace sfz
