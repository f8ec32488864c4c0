// The single-pass JSON text parser sends exactly the events tao-json's parser sends, with the same
// number types and bit-identical doubles, and refuses exactly the texts tao-json refuses: over a
// table of edge cases, many numbers of every form, strings of random bytes and escapes, and
// random damage to a stored engine state.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include <tao/json/events/from_string.hpp>

#include "../messaging/messaging_test_support.h"
#include "engine/Engine.h"
#include "json/EngineState.h"
#include "json_records/StreamContext.h"
#include "protocol/JsonTextEvents.h"

using namespace klvn;

namespace json_text_events_test
{
// Every event as text, with the kind of each number and the bits of each double.
struct Recorder
{
    std::string log;

    void null() { log += "n,"; }
    void boolean(bool v) { log += v ? "T," : "F,"; }
    void number(std::int64_t v) { log += "i" + std::to_string(v) + ","; }
    void number(std::uint64_t v) { log += "u" + std::to_string(v) + ","; }
    void number(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        log += "d" + std::to_string(bits) + ",";
    }
    void string(std::string_view v)
    {
        log += "s" + std::to_string(v.size()) + ":";
        log.append(v);
        log += ",";
    }
    void key(std::string_view v)
    {
        log += "k" + std::to_string(v.size()) + ":";
        log.append(v);
        log += ",";
    }
    void begin_array(std::size_t = 0) { log += "[,"; }
    void element() { log += "e,"; }
    void end_array(std::size_t = 0) { log += "],"; }
    void begin_object(std::size_t = 0) { log += "{,"; }
    void member() { log += "m,"; }
    void end_object(std::size_t = 0) { log += "},"; }
};

// The events of a parse, or "refused" when it throws (what was sent before is dropped).
template <typename Parse> std::string eventsOf(Parse parse)
{
    Recorder r;
    try
    {
        parse(r);
    }
    catch (const std::exception&)
    {
        return "refused";
    }
    return r.log;
}

std::string ours(std::string_view text)
{
    return eventsOf([&](Recorder& r) { protocol::jsonTextEvents(r, text); });
}

std::string taos(std::string_view text)
{
    return eventsOf([&](Recorder& r)
                    { tao::json::events::from_string(r, text.data(), text.size()); });
}

void expectSame(std::string_view text)
{
    EXPECT_EQ(ours(text), taos(text)) << "text: " << text;
}
// The state an engine with two groups in its first part saves.
std::string storedState(bool pretty)
{
    test::ManualEngine engine;
    test::addGroupsToFirstPart(*engine.engine, {2});
    const json::ScopedStreamReason reason(json::StreamReason::DAW);
    return json::streamEngineState(*engine.engine, pretty);
}
} // namespace json_text_events_test

using namespace json_text_events_test;

TEST(JsonTextEvents, EdgeCasesReadAndRefusedAsByTaoJson)
{
    const char* cases[] = {
        // documents and whitespace
        "{}", "[]", " \t\r\n{ } \n", "{\"a\":1,\"b\":[true,false,null]}", "[[[]],{}]",
        "{ \"a\" : [ 1 , 2 ] , \"b\" : { } }", "", " ", "{", "}", "[", "]", "[1,]", "[,1]",
        "{\"a\":1,}", "{\"a\"}", "{\"a\" 1}", "{1:2}", "[1 2]", "{} {}", "1 x", "\f1", "\v1",
        // scalars at the top
        "true", "false", "null", "tru", "nul", "truex", "nullnull", "\"x\"",
        // integers
        "0", "-0", "1", "-1", "00", "01", "-01", "-", "+1", "--1", "1-", "18446744073709551615",
        "18446744073709551616", "9223372036854775807", "9223372036854775808",
        "-9223372036854775808", "-9223372036854775809", "9999999999999999999",
        "-9999999999999999999", "99999999999999999999", "-99999999999999999999",
        "123456789012345678901234567890",
        // doubles
        "0.0", "-0.0", "0.5", "-0.5", ".5", "5.", "1.e1", "1e", "1e+", "1e-", "1E5", "1e+5", "1e-5",
        "0e0", "0e999", "-0e-999", "1e308", "1.7976931348623157e308", "1.7976931348623159e308",
        "1e309", "-1e309", "4.9e-324", "2.4e-324", "2.5e-324", "1e-400", "0e1234567890",
        "-0e0000000001", "0.0e1000", "1e0000000001", "1e00000000000000000001", "1e1234567890",
        "1e-1234567890", "0.1000000000000000055511151231257827021181583404541015625",
        "2.2250738585072011e-308", "2.2250738585072012e-308", "0.042149703949689865",
        "9.999999974752427e-07", "66.0", "0.5011872053146362", "9007199254740993.0", "1e22", "1e23",
        "1e-22", "123.456e-20", "0.00000000000000000000000000000000000000001",
        // a plain zero and what only starts like one
        "[0.0]", "[0.0,-0.0]", "{\"a\":0.0}", "0.00", "0.01", "0.0e1", "0.0E-1", "0.0e", "0.0.0",
        "0.0-", "0.0x", "[0.0 ]", "00.0",
        // strings and escapes
        "\"\"", "\"abc\"", "\"a\\\"b\"", "\"\\\\\"", "\"\\/\"", "\"\\b\\f\\n\\r\\t\"", "\"\\x\"",
        "\"\\u0041\"", "\"\\u00e9\"", "\"\\u20AC\"", "\"\\uD83D\\uDE00\"", "\"\\uD83D\"",
        "\"\\uDE00\"", "\"\\uD83Dx\"", "\"\\uD83D\\u0041\"", "\"\\uD83D\\n\"", "\"\\uD83D\\uD83D\"",
        "\"\\u00\"", "\"\\u00g0\"", "\"\\u", "\"\\", "\"abc", "\"\x01\"", "\"\x1f\"", "\"\x7f\"",
        "\"\xc3\xa9\"", "\"\xc3\"", "\"\xc0\x80\"", "\"\xe2\x82\xac\"", "\"\xed\xa0\x80\"",
        "\"\xf0\x9f\x98\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xff\"", "\"\x80\"", "{\"\\u0041\":1}",
        "{\"a\\nb\":\"c\\td\"}", "\"\\u0000\"", "\"a\\u0000b\"",
        // keys repeated (events only; the builder decides)
        "{\"a\":1,\"a\":2}"};
    for (const char* c : cases)
        expectSame(c);
}

TEST(JsonTextEvents, NumbersOfEveryFormReadAsTheSameValues)
{
    std::mt19937_64 rng(20270102);
    char buf[64];
    for (int i = 0; i < 20000; ++i)
    {
        // Any finite double, as the writers print it (shortest) and with 17 digits.
        std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d))
            continue;
        const auto r = std::to_chars(buf, buf + sizeof buf, d);
        expectSame(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
        std::snprintf(buf, sizeof buf, "%.17g", d);
        expectSame(buf);
        // Floats widened, as most stored numbers are.
        const auto f = static_cast<double>(static_cast<float>(d));
        if (std::isfinite(f))
        {
            std::snprintf(buf, sizeof buf, "%.17g", f);
            expectSame(buf);
        }
    }
    // Random digit strings with a random point and exponent, long mantissas included.
    std::uniform_int_distribution<int> len(1, 40);
    for (int i = 0; i < 20000; ++i)
    {
        std::string t;
        if (rng() % 2)
            t += '-';
        const int n = i % 100 == 0 ? 700 + len(rng) * 5 : len(rng);
        for (int k = 0; k < n; ++k)
            t += static_cast<char>('0' + (k == 0 && n > 1 ? 1 + rng() % 9 : rng() % 10));
        if (rng() % 2)
        {
            t += '.';
            for (int k = len(rng); k > 0; --k)
                t += static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 3 == 0)
            t += (rng() % 2 ? "e" : "E-") + std::to_string(rng() % 700);
        expectSame(t);
    }
}

TEST(JsonTextEvents, StringsOfRandomBytesReadAndRefusedAsByTaoJson)
{
    std::mt19937 rng(7);
    const std::string pieces[] = {"a",        "\\",   "u",        "D8",       "DC",   "0",
                                  "F",        "\\u",  "\\n",      "\"",       "\xc3", "\xa9",
                                  "\xe2\x82", "\xac", "\xf0\x9f", "\x98\x80", "\xed", "\x01",
                                  "\x7f",     "\xff", " "};
    for (int i = 0; i < 30000; ++i)
    {
        std::string t = i % 2 ? "{\"" : "[\"";
        for (int k = static_cast<int>(rng() % 12); k > 0; --k)
            t += pieces[rng() % std::size(pieces)];
        t += i % 2 ? "\":0}" : "\"]";
        expectSame(t);
    }
}

// Every byte at every place of plain runs of every length up to three words, so that each byte
// the scan must stop at is met at each position of a word and in the bytes after the last word.
TEST(JsonTextEvents, EveryByteAtEveryPlaceOfAStringReadAndRefusedAsByTaoJson)
{
    for (std::size_t length = 1; length <= 24; ++length)
        for (std::size_t place = 0; place < length; ++place)
            for (unsigned b = 0; b < 256; ++b)
            {
                std::string t =
                    "{\"" + std::string(length, 'a') + "\":\"" + std::string(length, 'b') + "\"}";
                t[2 + place] = static_cast<char>(b);
                t[2 + length + 3 + place] = static_cast<char>(b);
                expectSame(t);
            }
}

// Space between every token of a stored state, of every kind the text may hold.
TEST(JsonTextEvents, SpacedEngineStatesReadAsByTaoJson)
{
    const auto pretty = storedState(true);
    expectSame(pretty);
    ASSERT_NE(ours(pretty), "refused");
    std::string spaced;
    bool inString = false, escaped = false;
    for (const char c : pretty)
    {
        if (inString)
        {
            spaced += c;
            inString = escaped || c != '"';
            escaped = !escaped && c == '\\';
            continue;
        }
        if (c == '\n' || c == ' ')
            continue;
        spaced += c;
        inString = c == '"';
        if (c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':')
            spaced += " \t\r\n";
    }
    expectSame(" \n" + spaced + "\t ");
    ASSERT_NE(ours(spaced), "refused");
}

TEST(JsonTextEvents, DamagedEngineStatesReadAndRefusedAsByTaoJson)
{
    const auto state = storedState(false);
    expectSame(state);
    ASSERT_NE(ours(state), "refused");
    std::mt19937 rng(11);
    const char bytes[] = "{}[],:\"\\0123456789.eE+-tfnu \x80\xc3";
    for (int i = 0; i < 1000; ++i)
    {
        std::string t = state;
        for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k)
        {
            const auto at = rng() % t.size();
            switch (rng() % 3)
            {
            case 0:
                t[at] = bytes[rng() % (sizeof bytes - 1)];
                break;
            case 1:
                t.erase(at, 1 + rng() % 4);
                break;
            default:
                t.insert(at, 1, bytes[rng() % (sizeof bytes - 1)]);
                break;
            }
        }
        expectSame(t);
    }
}
