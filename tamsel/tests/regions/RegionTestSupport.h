// Helpers of the region tests: a region built from a list of opcodes as loading applies them,
// and tables of (opcodes, member reader, expected value) cases.
#pragma once

#include "tamsel/region/Region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace sfz::test
{
using OpcodeList = std::vector<std::pair<std::string, std::string>>;

/// Applies the opcodes in order; `taken` receives each result.
inline Region regionWith(const OpcodeList& opcodes, std::vector<bool>* taken = nullptr,
                         std::string_view defaultPath = {})
{
    Region region(0, defaultPath);
    for (const auto& [name, value] : opcodes)
    {
        const bool result = region.parseOpcode(Opcode(name, value));
        if (taken)
            taken->push_back(result);
    }
    return region;
}

/// One table row: the opcodes, what to read of the region, and the value expected.
struct MemberCase
{
    OpcodeList opcodes;
    double (*member)(const Region&);
    double expected;

    friend void PrintTo(const MemberCase& c, std::ostream* os)
    {
        for (const auto& [name, value] : c.opcodes)
            *os << name << '=' << value << ' ';
    }
};

class MemberTable : public ::testing::TestWithParam<MemberCase>
{
};

inline void expectMember(const MemberCase& c)
{
    std::vector<bool> taken;
    const Region region = regionWith(c.opcodes, &taken);
    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_TRUE(taken[i]) << c.opcodes[i].first << " was refused";
    const double value = c.member(region);
    if (std::isinf(c.expected))
        EXPECT_EQ(value, c.expected);
    else
        EXPECT_NEAR(value, c.expected, 1e-6 * std::max(1.0, std::abs(c.expected)));
}

inline constexpr double floatMax = std::numeric_limits<float>::max();
} // namespace sfz::test
