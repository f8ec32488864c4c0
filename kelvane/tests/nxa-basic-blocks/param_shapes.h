// Parameter shapes that both the display and the text-input tests format and parse.
#pragma once

#include "nxa/basic_blocks/params/ParamMetaData.h"

namespace nxa::basic_blocks::params::test
{
/// Powers of two from 1/16x to 16x, shown as fractions below one.
inline ParamMetaData reciprocal()
{
    auto r = ParamMetaData().withPowerOfTwoDisplay(1, 1, "x").withBounds(-4, 4);
    r.featureBits |= ParamMetaData::RECIPROCAL_BELOW_ONE;
    return r;
}

/// A percentage whose extended form spans -100% to 100%.
inline ParamMetaData extendedPercent()
{
    auto r = ParamMetaData().asPercent();
    r.extensionScale = 2;
    r.extensionOffset = -1;
    return r;
}
} // namespace nxa::basic_blocks::params::test
