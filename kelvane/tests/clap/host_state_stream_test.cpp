// Reading the host's state stream: pieces of 256 bytes, buffer growth, zero bytes, errors.
#include <gtest/gtest.h>

#include "plugin-clap/HostState.h"
#include "clap_test_support.h"

using klvn::clap_first::klvn_plugin::HostStateBytes;
using klvn::clap_first::klvn_plugin::readWholeStream;
using klvn::test::MemoryIStream;

namespace
{
TEST(HostStateStream, ReadsEverythingAndGrowsByDoubling)
{
    struct Case
    {
        std::size_t bytes;
        std::size_t piece;
        std::size_t capacity;
    };
    // A buffer of 65536 bytes takes 65279 without growing. At 65280, with just 256 bytes left
    // free, it doubles. 300000 bytes need three doublings, to 524288, whatever the piece size.
    const Case cases[] = {
        {0, SIZE_MAX, 65536},     {1, 1, 65536},         {65536 - 257, 256, 65536},
        {65536 - 256, 7, 131072}, {300000, 256, 524288}, {300000, 100, 524288},
    };
    for (const auto& c : cases)
    {
        std::string data(c.bytes, 'a');
        // A changed letter at each 97th position makes a lost, repeated or swapped piece show up
        // in the text comparison, which a run of equal letters would hide.
        for (std::size_t i = 0; i < data.size(); i += 97)
            data[i] = static_cast<char>('b' + i % 20);
        MemoryIStream in(data, c.piece);
        const auto r = readWholeStream(in.stream);
        EXPECT_EQ(r.outcome, HostStateBytes::Outcome::complete);
        EXPECT_EQ(r.size, c.bytes);
        EXPECT_EQ(r.capacity, c.capacity) << c.bytes << " bytes";
        EXPECT_EQ(r.text(), data);
    }
}

TEST(HostStateStream, TheTextEndsAtTheFirstZeroByte)
{
    // The explicit length keeps the zero byte: 7 + 1 + 4 = 12.
    MemoryIStream in(std::string("{\"a\":1}\0rest", 12));
    const auto r = readWholeStream(in.stream);
    EXPECT_EQ(r.size, 12u);
    EXPECT_EQ(r.text(), "{\"a\":1}");
}

TEST(HostStateStream, AReadErrorIsNotTheEndOfTheState)
{
    MemoryIStream in("{\"a\":1}", 3, true);
    const auto r = readWholeStream(in.stream);
    EXPECT_EQ(r.outcome, HostStateBytes::Outcome::readError);
    // Bytes read before the error still count, so only the outcome tells a broken state from a
    // whole one.
    EXPECT_EQ(r.size, 7u);
}
} // namespace
