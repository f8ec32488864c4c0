/*
 * klvn::messaging::client::SelectionAction: one step of a selection edit that the editor sends
 * (client message 10), and its JSON form. It needs neither the engine nor a toolkit, so the
 * editor writes it with the type the engine reads (client/SelectionMessages.h).
 *
 * JSON: {"p", "g", "z"} integers and {"s", "d", "sl", "fz"} booleans; the object keeps its keys
 * ordered, so on the wire they follow as "d", "fz", "g", "p", "s", "sl", "z".
 */
#pragma once

#include <cstdint>

#include <tao/json/value.hpp>

namespace klvn::messaging::client
{
/// The address and four flags. An absent address member is -1 and an absent flag is true.
struct SelectionAction
{
    std::int32_t part{-1};
    std::int32_t group{-1};
    std::int32_t zone{-1};
    bool selecting{true};       // "s": select (true) or deselect the address
    bool distinct{true};        // "d": the address replaces the selection instead of joining it
    bool selectingAsLead{true}; // "sl": the address becomes the lead
    bool forZone{true};         // "fz": the address names a zone (true) or a group

    bool operator==(const SelectionAction&) const = default;
};
} // namespace klvn::messaging::client

namespace tao::json
{
template <> struct traits<klvn::messaging::client::SelectionAction>
{
    template <template <typename...> class Traits>
    static void assign(basic_value<Traits>& v, const klvn::messaging::client::SelectionAction& a)
    {
        v = {{"p", a.part},      {"g", a.group},    {"z", a.zone},
             {"s", a.selecting}, {"d", a.distinct}, {"sl", a.selectingAsLead},
             {"fz", a.forZone}};
    }
};
} // namespace tao::json
