#include "modulation/RoutingPolarity.h"

namespace klvn::modulation
{
int32_t polarityOfSource(std::span<const std::pair<shared::SourceIdentifier, int32_t>> list,
                         const shared::SourceIdentifier& source) noexcept
{
    for (const auto& [id, polarity] : list)
        if (id == source)
            return polarity;
    return 0;
}

int32_t resolveRoutingPolarity(int32_t sourcePolarity, std::optional<int32_t> viaPolarity,
                               std::optional<std::array<int32_t, 3>> curveOutputs,
                               bool forceUnipolar) noexcept
{
    if (forceUnipolar)
        return 0;
    int32_t p = sourcePolarity;
    if (viaPolarity && p != 1)
    {
        if (*viaPolarity == 1)
            p = 1;
        else
            p = ((p == 2) != (*viaPolarity == 2)) ? 2 : 0;
    }
    // A curve maps only the three known input polarities.
    if (curveOutputs && p >= 0 && p <= 2)
        p = (*curveOutputs)[static_cast<std::size_t>(p)];
    return p;
}

int32_t lfoSourcePolarity(const ModulatorStorage& s) noexcept
{
    const auto shape = static_cast<int32_t>(s.modulatorShape);
    if (shape == 8 || shape == 9)
        return 0;
    if (shape == 0)
        return 1;
    return s.curveLfoStorage.unipolar ? 0 : 1;
}

int32_t randomSourcePolarity(modulators::RandomStorage::Style style) noexcept
{
    using Style = modulators::RandomStorage::Style;
    switch (style)
    {
    case Style::ubp:
    case Style::nm:
    case Style::ter:
        return 1;
    case Style::bon:
        return 2;
    default:
        return 0;
    }
}

const char* randomStyleName(modulators::RandomStorage::Style style) noexcept
{
    static constexpr const char* names[] = {"Unipolar", "Bipolar",  "Normal", "Half-Normal",
                                            "Boolean+", "Boolean-", "Ternary"};
    const auto n = static_cast<int32_t>(style);
    return n >= 0 && n < 7 ? names[n] : "Unknown";
}
} // namespace klvn::modulation
