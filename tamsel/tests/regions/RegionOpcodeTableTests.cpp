// The region's opcode table, walked row by row: every name it lists reaches its row under its
// canonical spelling, each row that stores a value keeps it in a place no other row writes
// (but for the declared pairs of controller-range units), and a controller number the region
// cannot hold is refused by every row that takes one, changing no stored value.
#include "RegionTestSupport.h"

#include "tamsel/region/RegionOpcodes.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <variant>

namespace sfz::test
{
namespace
{
/// The names of a row: its pattern, or its stem in each controller modulation form.
std::vector<std::string> patternsOf(const RegionOpcodeRow& row)
{
    if (!row.controllerForms)
        return {std::string(row.pattern)};
    std::vector<std::string> patterns;
    for (std::string_view suffix : controllerFormSuffixes)
        patterns.push_back(std::string(row.pattern) + std::string(suffix));
    return patterns;
}

bool takesController(std::string_view pattern)
{
    return pattern.ends_with("cc&");
}

/// The pattern with each number written: `number` for all, `controller` for the controller.
std::string nameOf(std::string_view pattern, const std::string& number,
                   const std::string& controller)
{
    std::string name;
    for (std::size_t i = 0; i < pattern.size(); ++i)
    {
        const bool last = i + 1 == pattern.size();
        if (pattern[i] != '&')
            name += pattern[i];
        else
            name += last && takesController(pattern) ? controller : number;
    }
    return name;
}

/// Texts of the bounds and the middle of a row's value rules.
std::vector<std::string> valuesWithinBounds(const RegionValueRules& rules)
{
    return std::visit(
        [](const auto& spec) -> std::vector<std::string>
        {
            using Spec = std::decay_t<decltype(spec)>;
            if constexpr (std::is_same_v<Spec, std::monostate>)
                return {};
            else
            {
                const double low = spec.lowerBound, high = spec.upperBound;
                std::vector<std::string> texts;
                for (double v : {low, high, (low + high) / 2})
                {
                    char text[64];
                    if (std::is_same_v<decltype(spec.lowerBound), float>)
                        std::snprintf(text, sizeof text, "%.9g", v);
                    else
                        std::snprintf(text, sizeof text, "%.0f", std::floor(v));
                    texts.emplace_back(text);
                }
                return texts;
            }
        },
        rules);
}

TEST(SfzRegionOpcodeTable, EveryNameIsCanonicalAndTaken)
{
    for (const auto& row : regionOpcodeRows())
    {
        for (const auto& pattern : patternsOf(row))
        {
            const std::string name = nameOf(pattern, "2", "7");
            EXPECT_EQ(canonicalOpcodeName(name, HeaderScope::Region), name)
                << "the row of " << pattern << " is never reached";
            EXPECT_EQ(findRegionOpcodeRow(Opcode(name, "1").patternHash), &row) << pattern;
            Region region(0);
            EXPECT_TRUE(region.parseOpcode(Opcode(name, "1"))) << name;
        }
    }
    EXPECT_EQ(findRegionOpcodeRow(Opcode("volume_oncc", "1").patternHash), nullptr);
    EXPECT_EQ(findRegionOpcodeRow(Opcode("ampeg_attack", "1").patternHash), nullptr);
}

TEST(SfzRegionOpcodeTable, EachStoredValueHasAPlaceOfItsOwn)
{
    // Both units of a controller range bound write the same bound.
    const std::set<std::pair<std::string_view, std::string_view>> sharedPlaces = {
        {"locc&", "lohdcc&"},
        {"hicc&", "hihdcc&"},
        {"start_locc&", "start_lohdcc&"},
        {"start_hicc&", "start_hihdcc&"}};
    auto share = [&](std::string_view a, std::string_view b) {
        return sharedPlaces.contains({a, b}) || sharedPlaces.contains({b, a});
    };

    std::vector<const RegionOpcodeRow*> storing;
    for (const auto& row : regionOpcodeRows())
    {
        if (row.stored)
            storing.push_back(&row);
    }
    auto readings = [&](const Region& region)
    {
        std::vector<std::optional<double>> values;
        for (const auto* row : storing)
            values.push_back(row->stored(region, Opcode(nameOf(row->pattern, "2", "7"), "")));
        return values;
    };
    const Region fresh(0);
    const auto before = readings(fresh);
    for (const auto* row : storing)
    {
        const std::string name = nameOf(row->pattern, "2", "7");
        bool changed = false;
        for (const auto& value : valuesWithinBounds(row->rules))
        {
            Region region(0);
            ASSERT_TRUE(region.parseOpcode(Opcode(name, value))) << name << "=" << value;
            const auto after = readings(region);
            for (std::size_t i = 0; i < storing.size(); ++i)
            {
                const bool differs = after[i] != before[i];
                if (storing[i] == row)
                    changed = changed || differs;
                else if (!share(row->pattern, storing[i]->pattern))
                    EXPECT_FALSE(differs)
                        << name << "=" << value << " changed the place of " << storing[i]->pattern;
            }
        }
        if (!std::holds_alternative<std::monostate>(row->rules))
            EXPECT_TRUE(changed) << "no value within its bounds is stored by " << name;
    }
}

TEST(SfzRegionOpcodeTable, ControllerBeyondTheLastIsRefusedWithoutEffect)
{
    std::size_t refusals = 0;
    for (const auto& row : regionOpcodeRows())
    {
        for (const auto& pattern : patternsOf(row))
        {
            if (!takesController(pattern))
                continue;
            const std::string name = nameOf(pattern, "2", "512");
            Region region(0);
            EXPECT_FALSE(region.parseOpcode(Opcode(name, "1"))) << name;
            EXPECT_TRUE(region.connections.empty()) << name;
            for (const auto& other : regionOpcodeRows())
            {
                if (!other.stored)
                    continue;
                const Opcode otherOpcode(nameOf(other.pattern, "2", "7"), "");
                EXPECT_EQ(other.stored(region, otherOpcode), other.stored(Region(0), otherOpcode))
                    << name << " changed " << other.pattern;
            }
            ++refusals;
        }
    }
    EXPECT_GT(refusals, 0u);
}
} // namespace
} // namespace sfz::test
