// A value builder for tao-json's event parsers (JSON text and msgpack) that bounds the nesting
// depth, since both parsers recurse once per level, and never reserves the element counts an
// input claims (a five-byte msgpack header can claim four billion elements).
// Members are inserted at the end of their object when their keys arrive in order.
// Any thread; allocates. Throws std::runtime_error("<what> nesting deeper than N levels").
#pragma once

#include <cstddef>
#include <stdexcept>

#include <fmt/format.h>
#include <tao/json/events/to_value.hpp>

namespace klvn::protocol
{
struct BoundedValueBuilder : tao::json::events::to_basic_value<tao::json::traits>
{
    using Base = tao::json::events::to_basic_value<tao::json::traits>;

    BoundedValueBuilder(std::size_t maxDepth, const char* what) : maxDepth(maxDepth), what(what) {}

    std::size_t maxDepth;
    const char* what;
    std::size_t depth{0};

    void enter()
    {
        if (++depth > maxDepth)
            throw std::runtime_error(
                fmt::format("{} nesting deeper than {} levels", what, maxDepth));
    }
    void begin_array(std::size_t = 0)
    {
        enter();
        Base::begin_array();
    }
    void end_array(std::size_t = 0)
    {
        Base::end_array();
        --depth;
    }
    void begin_object(std::size_t = 0)
    {
        enter();
        Base::begin_object();
    }
    void end_object(std::size_t = 0)
    {
        Base::end_object();
        --depth;
    }
    // Writers emit an object's members in key order, so each new member goes at the end: the
    // hint makes that insertion constant time instead of a search. A repeated key keeps the
    // first value, as without the hint.
    void member()
    {
        auto& members = stack_.back().get_object();
        members.emplace_hint(members.end(), std::move(keys_.back()), std::move(value));
        keys_.pop_back();
    }
};
} // namespace klvn::protocol
