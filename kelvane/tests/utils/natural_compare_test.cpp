/*
 * Pins down the order of two natural string comparisons, one folding case and one not. A table
 * gives the exact result for each pair, checked with the arguments both ways round, and a sort
 * then uses the folding one as its predicate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "utils/NaturalCompare.h"

using klvn::naturalCompare;
using klvn::naturalCompareCaseSensitive;

namespace
{
struct Case
{
    const char* a;
    const char* b;
    int folded;    // naturalCompare(a, b)
    int sensitive; // naturalCompareCaseSensitive(a, b)
};

// Digit runs compare by value, so x9 precedes x10; at equal value the run with more leading zeros
// comes first. The 30-digit pair would overflow a 64-bit integer.
const Case cases[] = {
    {"x9", "x10", -1, -1},
    {"x10", "x11", -1, -1},
    {"Piano 2", "Piano 10", -1, -1},
    {"a01", "a1", -1, -1},
    {"a001", "a01", -1, -1},
    {"a12b", "a12c", -1, -1},
    {"a12b", "a12b", 0, 0},
    {"v1.05", "v1.5", -1, -1},
    {"  name", "name", 0, 0},
    {"name ", "name", 1, 1},
    {"a  b", "a b", 0, 0},
    {"a\tb", "a b", -1, -1},
    {"Zeta", "alpha", 1, -1},
    {"abc", "ABC", 0, 1},
    {"\xc3\x84pfel", "Apfel", -1, -1},
    {"", "", 0, 0},
    {"", "a", -1, -1},
    {"track 007", "track 7", -1, -1},
    {"123456789012345678901234567890", "123456789012345678901234567891", -1, -1},
};
} // namespace

TEST(NaturalCompare, OrdersTheTableOfNamesInBothDirections)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("'") + c.a + "' vs '" + c.b + "'");
        EXPECT_EQ(naturalCompare(c.a, c.b), c.folded);
        // Swapping the arguments must negate the result exactly, so returning 2 for "greater"
        // would fail.
        EXPECT_EQ(naturalCompare(c.b, c.a), -c.folded);
        EXPECT_EQ(naturalCompareCaseSensitive(c.a, c.b), c.sensitive);
        EXPECT_EQ(naturalCompareCaseSensitive(c.b, c.a), -c.sensitive);
    }
}

TEST(NaturalCompare, SortsAPresetListAsAUserExpects)
{
    std::vector<std::string> names{"Pad 10", "pad 2", "Pad 1", "Bass 03", "Bass 3", "Bass 21"};
    std::sort(names.begin(), names.end(),
              [](const std::string& l, const std::string& r)
              { return naturalCompare(l.c_str(), r.c_str()) < 0; });
    // "Bass 03" and "Bass 3" never tie, so the unstable std::sort still gives one order.
    const std::vector<std::string> expected{"Bass 03", "Bass 3", "Bass 21",
                                            "Pad 1",   "pad 2",  "Pad 10"};
    EXPECT_EQ(names, expected);
}
