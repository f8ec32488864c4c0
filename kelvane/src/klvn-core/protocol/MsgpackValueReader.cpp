/*
 * Decodes one msgpack value in a single forward pass, either building a tao::json tree or only
 * measuring how many bytes the value takes. Both ways look at the first byte, then read a payload
 * or recurse into a container, and they share one cursor, one bounds check and one nesting
 * counter. The two dispatchers, value and skip, must accept the same first bytes, or a measured
 * value could not be read. Every refusal is thrown as an exception from the point where it is
 * found, so callers never receive a partial tree.
 */
#include "protocol/MsgpackValueReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <tao/json/value.hpp>
#include <tao/json/utf8.hpp>

namespace klvn::protocol
{
namespace
{
// An array's storage is reserved up front only to this many elements; longer ones grow.
constexpr std::size_t largestReserve{1024};

// Serves one pass: neither the cursor nor the depth is reset, and a throw leaves both where they
// stood. It borrows the input and `what`, which must outlive it.
class Reader
{
  public:
    Reader(std::string_view in, std::size_t maxDepth, const char* what)
        : at(reinterpret_cast<const std::uint8_t*>(in.data())), end(at + in.size()),
          maxDepth(maxDepth), what(what)
    {
    }

    // The distance the cursor travelled is the length; what follows the value is not looked at.
    std::size_t length()
    {
        const auto* first = at;
        skip();
        return static_cast<std::size_t>(at - first);
    }

    void document(tao::json::value& out)
    {
        // Tested apart from value() so that empty input gets its own message instead of
        // "unexpected end of input".
        if (at == end)
            fail("empty input");
        value(out);
        if (at != end)
            fail(fmt::format("{} bytes left after the value", end - at));
    }

  private:
    // The next unread byte. It never passes `end`, because each advance follows a need() for at
    // least as many bytes.
    const std::uint8_t* at;
    const std::uint8_t* end;
    std::size_t maxDepth;
    const char* what;
    // Arrays and maps open at the moment; scalars do not count.
    std::size_t depth{0};

    [[noreturn]] void fail(const std::string& why) const
    {
        throw std::runtime_error(fmt::format("{}: {}", what, why));
    }

    std::size_t left() const noexcept { return static_cast<std::size_t>(end - at); }

    void need(std::size_t n) const
    {
        // Compares counts instead of computing at + n, which for a claimed length of up to 4 GB
        // could point far outside the input.
        if (left() < n)
            fail("unexpected end of input");
    }

    // Reads n bytes, at most 8, with the highest byte first whatever the byte order of the
    // machine: 0x01 0x2c gives 1 * 256 + 44 = 300.
    template <typename T> T big(std::size_t n)
    {
        need(n);
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v = (v << 8) | at[i];
        at += n;
        return static_cast<T>(v);
    }

    std::int64_t signedOf(std::size_t n)
    {
        // big() fills the upper bits with zeros, so the byte 0xff arrives as 255. The cast to the
        // encoded width brings the sign back and gives -1.
        const auto u = big<std::uint64_t>(n);
        switch (n)
        {
        case 1:
            return static_cast<std::int8_t>(u);
        case 2:
            return static_cast<std::int16_t>(u);
        case 4:
            return static_cast<std::int32_t>(u);
        default:
            return static_cast<std::int64_t>(u);
        }
    }

    // Returns a view into the input, not a copy, so it lasts only as long as the input does.
    std::string_view text(std::size_t n)
    {
        need(n);
        const std::string_view s(reinterpret_cast<const char*>(at), n);
        at += n;
        // Plain ASCII is already valid UTF-8, so only text with a high byte goes through the full
        // validator.
        const bool ascii = std::all_of(s.begin(), s.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii && !tao::json::internal::validate_utf8_nothrow(s))
            fail("invalid utf8");
        return s;
    }

    std::string_view key()
    {
        need(1);
        const auto b = *at++;
        // The low five bits are the length: 0xa3 announces three bytes.
        if (b >= 0xa0 && b <= 0xbf)
            return text(b - 0xa0u);
        switch (b)
        {
        case 0xd9:
            return text(big<std::size_t>(1));
        case 0xda:
            return text(big<std::size_t>(2));
        case 0xdb:
            return text(big<std::size_t>(4));
        default:
            fail("unexpected key type");
        }
    }

    void enter()
    {
        // Bounds the recursion of value() and skip(), and with it the stack used. With maxDepth 2,
        // [[1]] passes and [[[1]]] is refused; an empty container counts as a level too.
        if (++depth > maxDepth)
            fail(fmt::format("nesting deeper than {} levels", maxDepth));
    }

    void array(tao::json::value& out, std::size_t count)
    {
        enter();
        auto& elements = out.emplace_array();
        // Every element takes at least one byte, so the input bounds what is worth reserving.
        elements.reserve(std::min({count, left(), largestReserve}));
        for (std::size_t i = 0; i < count; ++i)
        {
            // Checked before the element is added, so a claimed count of millions fails at the
            // first missing element without filling the vector.
            need(1);
            // The reference stays valid during the nested call, which writes inside the new
            // element and never grows this vector.
            value(elements.emplace_back());
        }
        --depth;
    }

    void object(tao::json::value& out, std::size_t count)
    {
        enter();
        auto& members = out.emplace_object();
        for (std::size_t i = 0; i < count; ++i)
        {
            const auto k = key();
            need(1);
            // Writers emit members in key order, so the end is the hint; a repeated key keeps its
            // first value and the repeat is read and discarded.
            const auto size = members.size();
            // The hinted try_emplace returns only an iterator, so the size before and after tells
            // whether the key was new. For {"a":1,"a":2} the second call leaves the size at 1.
            const auto it = members.try_emplace(members.end(), std::string(k));
            if (members.size() != size)
                value(it->second);
            else
            {
                // The repeated value must still be decoded in full, because that is what moves the
                // cursor to the next key and checks its bytes.
                tao::json::value discarded;
                value(discarded);
            }
        }
        --depth;
    }

    static void string(tao::json::value& out, std::string_view s) { out.emplace_string(s); }

    void binary(tao::json::value& out, std::size_t n)
    {
        need(n);
        const auto* first = reinterpret_cast<const std::byte*>(at);
        at += n;
        out.emplace_binary(first, first + n);
    }

    void skipBytes(std::size_t n)
    {
        need(n);
        at += n;
    }

    // Steps over `count` values (twice that for a map's keys and values) one level deeper.
    void skipMany(std::size_t count)
    {
        // The level is entered once per container, as in array() and object(), so that both passes
        // reach maxDepth at the same nesting.
        enter();
        for (std::size_t i = 0; i < count; ++i)
            skip();
        --depth;
    }

    void skip()
    {
        need(1);
        const auto b = *at++;
        // These values consist of their first byte alone: small integers, null and the booleans.
        if (b <= 0x7f || b >= 0xe0 || b == 0xc0 || b == 0xc2 || b == 0xc3)
            return;
        // A map with two members, 0x82, is stepped over as four values. Keys may be of any type
        // here, while object() insists on strings, so a value that can be measured may still be
        // refused when read.
        if (b >= 0x80 && b <= 0x8f)
            return skipMany(2 * (b - 0x80u));
        if (b >= 0x90 && b <= 0x9f)
            return skipMany(b - 0x90u);
        if (b >= 0xa0 && b <= 0xbf)
            return skipBytes(b - 0xa0u);
        switch (b)
        {
        case 0xc4:
        case 0xd9:
            // The argument is evaluated first, so the length bytes are consumed before the payload
            // they describe is stepped over.
            return skipBytes(big<std::size_t>(1));
        case 0xc5:
        case 0xda:
            return skipBytes(big<std::size_t>(2));
        case 0xc6:
        case 0xdb:
            return skipBytes(big<std::size_t>(4));
        case 0xcc:
        case 0xd0:
            return skipBytes(1);
        case 0xcd:
        case 0xd1:
            return skipBytes(2);
        case 0xca:
        case 0xce:
        case 0xd2:
            return skipBytes(4);
        case 0xcb:
        case 0xcf:
        case 0xd3:
            return skipBytes(8);
        case 0xdc:
            return skipMany(big<std::size_t>(2));
        case 0xdd:
            return skipMany(big<std::size_t>(4));
        // A map's count is doubled in 64 bits, so a claimed count cannot wrap.
        case 0xde:
            return skipMany(2 * big<std::size_t>(2));
        case 0xdf:
            return skipMany(2 * big<std::size_t>(4));
        default:
            fail(fmt::format("unsupported first byte 0x{:02x}", b));
        }
    }

    void value(tao::json::value& out)
    {
        need(1);
        const auto b = *at++;
        if (b <= 0x7f)
            return out.set_unsigned(b);
        // The byte is its own two's complement value: 0xff is -1 and 0xe0 is -32.
        if (b >= 0xe0)
            return out.set_signed(static_cast<std::int8_t>(b));
        if (b >= 0x80 && b <= 0x8f)
            return object(out, b - 0x80u);
        if (b >= 0x90 && b <= 0x9f)
            return array(out, b - 0x90u);
        if (b >= 0xa0 && b <= 0xbf)
            return string(out, text(b - 0xa0u));
        switch (b)
        {
        case 0xc0:
            return out.set_null();
        case 0xc2:
            return out.set_boolean(false);
        case 0xc3:
            return out.set_boolean(true);
        case 0xc4:
            return binary(out, big<std::size_t>(1));
        case 0xc5:
            return binary(out, big<std::size_t>(2));
        case 0xc6:
            return binary(out, big<std::size_t>(4));
        case 0xca:
        {
            const auto bits = big<std::uint32_t>(4);
            float f;
            // Copies the bit pattern instead of converting the number: 0x3fc00000 becomes 1.5.
            // Widening a float to double is exact.
            std::memcpy(&f, &bits, sizeof f);
            return out.set_double(static_cast<double>(f));
        }
        case 0xcb:
        {
            const auto bits = big<std::uint64_t>(8);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return out.set_double(d);
        }
        case 0xcc:
            return out.set_unsigned(big<std::uint64_t>(1));
        case 0xcd:
            return out.set_unsigned(big<std::uint64_t>(2));
        case 0xce:
            return out.set_unsigned(big<std::uint64_t>(4));
        case 0xcf:
            return out.set_unsigned(big<std::uint64_t>(8));
        // The encoding, not the sign, picks the stored type: 5 written as 0xd0 0x05 is stored as
        // signed, 5 written as the single byte 0x05 as unsigned.
        case 0xd0:
            return out.set_signed(signedOf(1));
        case 0xd1:
            return out.set_signed(signedOf(2));
        case 0xd2:
            return out.set_signed(signedOf(4));
        case 0xd3:
            return out.set_signed(signedOf(8));
        case 0xd9:
            return string(out, text(big<std::size_t>(1)));
        case 0xda:
            return string(out, text(big<std::size_t>(2)));
        case 0xdb:
            return string(out, text(big<std::size_t>(4)));
        case 0xdc:
            return array(out, big<std::size_t>(2));
        case 0xdd:
            return array(out, big<std::size_t>(4));
        case 0xde:
            // The count is not doubled as in skip(), because object() reads a key and a value on
            // each turn.
            return object(out, big<std::size_t>(2));
        case 0xdf:
            return object(out, big<std::size_t>(4));
        default:
            // 0xc1 is never used; 0xc7 to 0xc9 and 0xd4 to 0xd8 are extension types.
            fail(fmt::format("unsupported first byte 0x{:02x}", b));
        }
    }
};
} // namespace

tao::json::value readMsgpackValue(std::string_view encoded, std::size_t maxDepth, const char* what)
{
    tao::json::value out;
    Reader(encoded, maxDepth, what).document(out);
    return out;
}

// Lets a caller cut one value out of a longer buffer. Empty input throws here too, since there is
// no first byte to judge.
std::size_t msgpackValueLength(std::string_view encoded, std::size_t maxDepth, const char* what)
{
    return Reader(encoded, maxDepth, what).length();
}
} // namespace klvn::protocol
