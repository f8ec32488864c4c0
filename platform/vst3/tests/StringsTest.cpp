// The tree's one UTF-8 <-> UTF-16 conversion, the field conversions on it, bounded reads and
// class id texts.

#include <gtest/gtest.h>

#include "vst3/helpers/Strings.h"

namespace
{
using namespace vst3;

TEST(Vst3Strings, RoundTripsTextWithSurrogatePairs)
{
    const std::string text = "Gain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9"; // é € 🎹
    String128 field;
    const size_t units = toString128(text, field);
    EXPECT_EQ(units, 11u); // the keyboard needs a surrogate pair
    EXPECT_EQ(field[9], 0xD83C);
    EXPECT_EQ(field[10], 0xDFB9);
    EXPECT_EQ(fromString128(field), text);
}

TEST(Vst3Strings, TruncatesAtCodePointBoundariesAndAlwaysTerminates)
{
    char16 small[4];
    // Three units fit; the pair would need units 3 and 4, so it is left out whole.
    EXPECT_EQ(copyToUtf16("ab\xF0\x9F\x8E\xB9", small, 4), 2u);
    EXPECT_EQ(small[2], 0);

    char8 chars[4];
    EXPECT_EQ(copyToChars("a\xC3\xA9\xC3\xA9", chars, 4), 3u); // "aé", second é cut whole
    EXPECT_STREQ(chars, "a\xC3\xA9");
    EXPECT_EQ(copyToChars("abcdef", chars, 4), 3u);
    EXPECT_STREQ(chars, "abc");
}

TEST(Vst3Strings, MalformedInputBecomesReplacementCharacters)
{
    struct Case
    {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"\xFF"
         "a",
         u"\xFFFD"
         "a"},                                   // invalid lead byte
        {"\xC3", u"\xFFFD"},                     // truncated sequence
        {"\xC0\xAF", u"\xFFFD\xFFFD"},           // overlong
        {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"}, // encoded surrogate
    };
    for (const Case& c : cases)
    {
        char16 field[16];
        const size_t n = copyToUtf16(c.utf8, field, 16);
        EXPECT_EQ(std::u16string(field, n), c.utf16);
    }
    const char16 lone[] = {0xDC00, u'x', 0};
    EXPECT_EQ(utf16ToUtf8(lone, 3), "\xEF\xBF\xBDx");
}

TEST(Vst3Strings, TheConversionPairSaysWhatItTookWroteAndFoundMalformed)
{
    // Every plane both ways, a U+FFFD of the input's own not taken for a fault.
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD\xF0\x9F\x8E\xB9"; // a é € U+FFFD 🎹
    const std::u16string utf16 = u"a\u00E9\u20AC\uFFFD\U0001F3B9";
    char16 wide[16];
    TextConversion r = utf8ToUtf16(utf8, wide, 16);
    EXPECT_EQ(std::u16string(wide, r.written), utf16);
    EXPECT_EQ(r.read, utf8.size());
    EXPECT_FALSE(r.malformed);
    char narrow[32];
    r = utf16ToUtf8(utf16, narrow, 32);
    EXPECT_EQ(std::string(narrow, r.written), utf8);
    EXPECT_EQ(r.read, utf16.size());
    EXPECT_FALSE(r.malformed);

    // Bounded: a character that does not fit whole is left for later, with all after it.
    r = utf8ToUtf16(utf8, wide, 5);
    EXPECT_EQ(r.written, 4u); // the pair needs units 5 and 6
    EXPECT_EQ(r.read, utf8.size() - 4);
    r = utf16ToUtf8(utf16, narrow, 7);
    EXPECT_EQ(std::string(narrow, r.written), "a\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(r.read, 3u);
    EXPECT_EQ(utf8ToUtf16(utf8, wide, 0).written, 0u);

    for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
        EXPECT_TRUE(utf8ToUtf16(std::string("x") + bad, wide, 16).malformed) << bad;
    for (const std::u16string& bad :
         {std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00)),
          std::u16string{char16_t(0xD800), u'x'}})
    {
        r = utf16ToUtf8(bad, narrow, 32);
        EXPECT_TRUE(r.malformed);
        EXPECT_EQ(std::string(narrow, 3), "\xEF\xBF\xBD");
    }
}

TEST(Vst3Strings, ReadersStopAtTheFieldEndWithoutATerminator)
{
    const char8 chars[3] = {'a', 'b', 'c'};
    EXPECT_EQ(fixedString(chars), "abc");
    EXPECT_FALSE(isTerminated(chars));
    const char16 units[2] = {u'x', u'y'};
    EXPECT_EQ(utf16ToUtf8(units, 2), "xy");
}

TEST(Vst3Strings, ClassIdTextRoundTripsAndRejectsBadText)
{
    const Uid uid = VST3_CLASS_UID(0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210);
    EXPECT_EQ(uidToString(uid.bytes), "0123456789ABCDEFFEDCBA9876543210");
    Uid back;
    ASSERT_TRUE(uidFromString("0123456789abcdefFEDCBA9876543210", back.bytes));
    EXPECT_EQ(back, uid);
    EXPECT_FALSE(uidFromString("0123456789ABCDEFFEDCBA987654321", back.bytes));
    EXPECT_FALSE(uidFromString("0123456789ABCDEFFEDCBA987654321G", back.bytes));
}

} // namespace
