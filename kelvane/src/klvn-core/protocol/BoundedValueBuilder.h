// A value builder for tao-json's event parsers (JSON text and msgpack) that bounds the nesting
// depth, since both parsers recurse once per level, and never reserves the element counts an
// input claims (a five-byte msgpack header can claim four billion elements).
// It builds the same value as tao-json's `to_value`, but each value where it belongs in the tree
// (an array's element at the end of its vector, an object's member in its map node, placed at
// the end when keys arrive in order), so that no value is moved after it is read. A repeated key
// keeps its first value; the repeat is built aside and dropped.
// What `value` holds when a parse begins is built over rather than freed first: its arrays and
// objects are reused where the new value has arrays and objects (their elements in place, their
// members where the keys match), and what the new value does not have is removed (an array's
// elements past the new length are kept aside for the next array that grows at the same depth,
// so that the zones a group has fewer of than the one before wait for the next group's zones
// instead of being taken apart by a short array inside a zone). The result is
// the same value; a reader that parses many documents of one shape into one builder (a state's
// groups) then allocates and frees almost nothing per document.
// Any thread; allocates. Throws std::runtime_error("<what> nesting deeper than N levels").
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <tao/json/binary_view.hpp>
#include <tao/json/value.hpp>

namespace klvn::protocol
{
struct BoundedValueBuilder
{
    BoundedValueBuilder(std::size_t maxDepth, const char* what) : maxDepth(maxDepth), what(what) {}

    /// The value once its last event has arrived.
    tao::json::value value;

    std::size_t maxDepth;
    const char* what;
    std::size_t depth{0};

    void null() { next().set_null(); }
    void boolean(const bool v) { next().set_boolean(v); }
    void number(const std::int64_t v) { next().set_signed(v); }
    void number(const std::uint64_t v) { next().set_unsigned(v); }
    void number(const double v) { next().set_double(v); }
    void string(const std::string_view v) { next().emplace_string(v); }
    void string(const char* v) { next().emplace_string(v); }
    void string(std::string&& v) { next().emplace_string(std::move(v)); }
    void binary(const tao::binary_view v) { next().emplace_binary(v.begin(), v.end()); }
    void binary(std::vector<std::byte>&& v) { next().emplace_binary(std::move(v)); }
    /// A value no text has: an opaque pointer (tao::json::value::set_opaque_ptr) in its place.
    void opaque(const void* data, tao::json::producer_t producer)
    {
        next().set_opaque_ptr(data, producer);
    }
    /// The array or object whose end came last (null before any), while it is in the value.
    tao::json::value* lastClosed() const noexcept { return closed; }

    void begin_array(std::size_t = 0)
    {
        enter();
        auto& v = next();
        if (!v.is_array())
            v.emplace_array();
        open.push_back({&v});
    }
    void element() {}
    void end_array(std::size_t = 0)
    {
        auto& top = open.back();
        auto& elements = top.container->get_array();
        // Elements the new value does not have wait to be built over where another array of
        // this depth grows.
        if (top.elements < elements.size())
        {
            auto& aside = spareAt(open.size() - 1);
            for (auto i = top.elements; i < elements.size(); ++i)
                aside.push_back(std::move(elements[i]));
            elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(top.elements),
                           elements.end());
        }
        leave();
    }

    void begin_object(std::size_t = 0)
    {
        enter();
        auto& v = next();
        if (!v.is_object())
            v.emplace_object();
        open.push_back({&v});
        open.back().cursor = v.get_object().begin();
    }
    /// begin_object and end_object at once.
    void empty_object()
    {
        enter();
        auto& v = next();
        if (v.is_object())
            v.get_object().clear();
        else
            v.emplace_object();
        --depth;
    }
    void key(const std::string_view v) { place(v, nullptr); }
    void key(const char* v) { place(v, nullptr); }
    void key(std::string&& v) { place(v, &v); }
    void member()
    {
        auto& top = open.back();
        if (top.memberDiscarded)
        {
            discarded.pop_back();
            top.memberDiscarded = false;
        }
    }
    void end_object(std::size_t = 0)
    {
        auto& top = open.back();
        auto& members = top.container->get_object();
        members.erase(top.cursor, members.end());
        leave();
    }

  private:
    // Arrays start with room for this many elements: most arrays of engine records are short,
    // and growing one from a single element moves its values several times.
    static constexpr std::size_t firstArrayRoom{8};

    using Members = tao::json::value::object_t;

    struct Open
    {
        tao::json::value* container;
        std::size_t elements{0};             // arrays: elements placed so far
        Members::iterator cursor{};          // objects: the first member neither placed nor gone
        const std::string* lastKey{nullptr}; // objects: the greatest key placed so far
        tao::json::value* member{nullptr};   // objects: where the value of the last key goes
        bool memberDiscarded{false};         // objects: that key was a repeat
    };
    std::vector<Open> open;
    tao::json::value* closed{nullptr};
    std::vector<std::unique_ptr<tao::json::value>> discarded;
    // Elements arrays no longer hold, by the depth of the array that held them, latest last.
    std::vector<std::vector<tao::json::value>> spare;

    std::vector<tao::json::value>& spareAt(std::size_t arrayDepth)
    {
        if (spare.size() <= arrayDepth)
            spare.resize(arrayDepth + 1);
        return spare[arrayDepth];
    }

    void enter()
    {
        if (++depth > maxDepth)
            throw std::runtime_error(
                fmt::format("{} nesting deeper than {} levels", what, maxDepth));
    }

    void leave()
    {
        closed = open.back().container;
        open.pop_back();
        --depth;
    }

    // Where the value whose first event has come goes: a member's place, or an element the
    // array held before (in line), else a new element (`grow`).
    tao::json::value& next()
    {
        if (open.empty())
            return value;
        auto& top = open.back();
        if (top.member)
        {
            auto* m = top.member;
            top.member = nullptr;
            return *m;
        }
        auto& elements = top.container->get_array();
        if (top.elements < elements.size())
            return elements[top.elements++];
        return grow(top, elements);
    }

    [[gnu::noinline]] tao::json::value& grow(Open& top, std::vector<tao::json::value>& elements)
    {
        if (elements.empty())
            elements.reserve(firstArrayRoom);
        ++top.elements;
        const auto arrayDepth = open.size() - 1;
        if (arrayDepth >= spare.size() || spare[arrayDepth].empty())
            return elements.emplace_back();
        auto& aside = spare[arrayDepth];
        auto& e = elements.emplace_back(std::move(aside.back()));
        aside.pop_back();
        return e;
    }

    // Every member before the cursor is one this value placed, in key order; the members from
    // the cursor on are left from what `value` held before. `owned`, when given, holds `k`'s
    // text and may be taken.
    void place(std::string_view k, std::string* owned)
    {
        auto& top = open.back();
        auto& members = top.container->get_object();
        auto& cursor = top.cursor;
        const auto text = [&] { return owned ? std::move(*owned) : std::string(k); };
        // The key the value held before has next: every key from the cursor on is greater than
        // the ones placed, so it is in order and no repeat.
        if (cursor != members.end() && cursor->first.size() == k.size() &&
            std::char_traits<char>::compare(cursor->first.data(), k.data(), k.size()) == 0)
        {
            top.member = &cursor->second;
            top.lastKey = &cursor->first;
            ++cursor;
            return;
        }
        const int order = top.lastKey ? std::string_view(*top.lastKey).compare(k) : -1;
        if (order < 0)
        {
            // In key order. What was held under keys the value skips is not part of it.
            for (;;)
            {
                const int c = cursor == members.end() ? 1 : cursor->first.compare(k);
                if (c > 0)
                {
                    cursor = members.try_emplace(cursor, text());
                    break;
                }
                if (c == 0)
                    break;
                cursor = members.erase(cursor);
            }
            top.member = &cursor->second;
            top.lastKey = &cursor->first;
            ++cursor;
            return;
        }
        if (order > 0 && members.find(k) == members.end())
        {
            // Out of key order and new: it goes among the placed members.
            top.member = &members.try_emplace(text()).first->second;
            return;
        }
        discarded.push_back(std::make_unique<tao::json::value>());
        top.member = discarded.back().get();
        top.memberDiscarded = true;
    }
};
} // namespace klvn::protocol
