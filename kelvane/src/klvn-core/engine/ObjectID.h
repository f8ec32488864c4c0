/*
 * klvn::ObjectID: the identity of a tree member: its running index within its kind and the
 * kind (2 patch, 3 part, 4 group, 5 zone, 7 engine). Lookups by identity compare the index.
 */
#pragma once

#include <cstdint>

namespace klvn
{
struct ObjectID
{
    int32_t index{0};
    int32_t kind{0};

    friend bool operator==(const ObjectID&, const ObjectID&) = default;
};
} // namespace klvn
