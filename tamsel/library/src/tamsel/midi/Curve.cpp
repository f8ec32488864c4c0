/*
 * Turns point lists, header opcodes, ready tables and formulas into 128-point curves, and files
 * them in numbered slots. The two point-based builders set and mark some points, then let
 * `fillGaps` draw the lines between the marks. A set starts with the seven formula curves; headers
 * are then added in call order, which matters because one header with an index changes what later
 * headers without one do.
 */
#include "tamsel/midi/Curve.h"

#include "tamsel/parser/Opcode.h"
#include "tamsel/parser/OpcodeValue.h"
#include "tamsel/utility/Debug.h"
#include "tamsel/utility/TextHash.h"

#include <cmath>

namespace sfz
{
Curve Curve::fromPoints(const std::pair<std::uint8_t, float>* points, std::size_t count) noexcept
{
    Curve curve;
    bool marked[NumValues]{};
    // `fillGaps` scans ahead to the next mark without a bound of its own, so both ends must be
    // marked even when no point is given. Point 0 needs no assignment because the table starts
    // zeroed.
    curve.points_[NumValues - 1] = 1.0f;
    marked[0] = marked[NumValues - 1] = true;
    for (std::size_t p = 0; p < count; ++p)
    {
        const auto [index, value] = points[p];
        if (index >= NumValues)
            continue;
        curve.points_[index] = value;
        marked[index] = true;
    }
    curve.fillGaps(marked);
    return curve;
}

Curve Curve::fromHeader(const std::vector<Opcode>& opcodes) noexcept
{
    constexpr std::uint64_t pointPattern = hashText("v&");
    const OpcodeValueSpec<float> valueSpec{0.0f, -1e16f, 1e16f, 0};

    Curve curve;
    bool marked[NumValues]{};
    curve.points_[NumValues - 1] = 1.0f;
    marked[0] = marked[NumValues - 1] = true;
    for (const Opcode& written : opcodes)
    {
        const Opcode opcode = written.withCanonicalName(HeaderScope::Global);
        if (opcode.patternHash != pointPattern || opcode.parameters.empty())
            continue;
        // With v64=0.25 alone, points 0 to 64 climb by 0.25 / 64 each and points 64 to 127 by 0.75
        // / 63.
        const unsigned index = opcode.parameters.back();
        if (index >= static_cast<unsigned>(NumValues))
            continue;
        // A value that does not read, or lies outside the bounds, still sets its point: to 0.
        curve.points_[index] = readLeadingNumber(valueSpec, opcode.value).value_or(0.0f);
        marked[index] = true;
    }
    curve.fillGaps(marked);
    return curve;
}

Curve Curve::fromTable(const std::array<float, NumValues>& values) noexcept
{
    Curve curve;
    curve.points_ = values;
    return curve;
}

Curve Curve::predefined(int index) noexcept
{
    TAMSEL_ASSERT(index >= 0 && index <= 6);
    Curve curve;
    for (int i = 0; i < NumValues; ++i)
    {
        // Point 64 has x of about 0.504, which gives about 0.254 for curve 4, 0.710 for curve 5
        // and 0.704 for curve 6.
        const double x = static_cast<double>(i) / 127.0;
        double y = 0.0;
        switch (index)
        {
        case 0:
            y = x;
            break;
        case 1:
            y = 2.0 * x - 1.0;
            break;
        case 2:
            y = 1.0 - x;
            break;
        case 3:
            y = 1.0 - 2.0 * x;
            break;
        case 4:
            y = x * x;
            break;
        case 5:
            y = std::sqrt(x);
            break;
        default:
            y = std::sqrt(1.0 - x);
            break;
        }
        curve.points_[static_cast<std::size_t>(i)] = static_cast<float>(y);
    }
    // The ends exactly, whatever the rounding on the way.
    if (index == 5)
    {
        curve.points_[0] = 0.0f;
        curve.points_[NumValues - 1] = 1.0f;
    }
    if (index == 6)
    {
        curve.points_[0] = 1.0f;
        curve.points_[NumValues - 1] = 0.0f;
    }
    return curve;
}

CurveSet CurveSet::createPredefined()
{
    CurveSet set;
    // Pushing in index order makes slot and index agree; the first header curve appended to this
    // set lands in slot 7.
    set.curves.reserve(16);
    for (int index = 0; index <= 6; ++index)
        set.curves.push_back(std::make_unique<Curve>(Curve::predefined(index)));
    return set;
}

void CurveSet::addCurveFromHeader(const std::vector<Opcode>& opcodes)
{
    constexpr std::uint64_t curveIndexHash = hashText("curve_index");
    const OpcodeValueSpec<std::uint8_t> indexSpec{0, 0, 255, 0};

    // Names as any opcode name: after lower-casing; the last `curve_index` counts.
    const Opcode* indexOpcode = nullptr;
    for (const Opcode& opcode : opcodes)
    {
        if (opcode.withCanonicalName(HeaderScope::Global).patternHash == curveIndexHash)
            indexOpcode = &opcode;
    }

    auto curve = std::make_unique<Curve>(Curve::fromHeader(opcodes));
    if (indexOpcode == nullptr)
    {
        if (!explicitIndexSeen)
            curves.push_back(std::move(curve));
        return;
    }

    const std::size_t index = readOpcodeValue(indexSpec, indexOpcode->value).value_or(0);
    // From 7 slots, index 20 grows the set to 21; slots 7 to 19 stay empty and read as the default
    // curve.
    if (curves.size() <= index)
        curves.resize(index + 1);
    explicitIndexSeen = true;
    // The curve that held this slot is destroyed here, so a reference `getCurve` gave for it must
    // no longer be used. Growing the set moves just the pointers and leaves the other curves in
    // place.
    curves[index] = std::move(curve);
}

const Curve& CurveSet::getCurve(unsigned index) const noexcept
{
    if (index >= curves.size() || !curves[index])
        return defaultCurve;
    return *curves[index];
}
} // namespace sfz
