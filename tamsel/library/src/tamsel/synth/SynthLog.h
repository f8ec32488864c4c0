// Log lines and assertions of the synth's sources. Lines go to the standard error stream, which
// is set to fixed notation with two decimals first; assertions and checks name the synth as
// their source whichever of its files raised them. Loading and settings threads only: the audio
// thread posts to the real-time log instead.
#pragma once

#include "tamsel/utility/Debug.h"

#include <iomanip>
#include <iostream>

namespace sfz
{
inline std::ostream& synthLog()
{
    std::cerr << std::fixed << std::setprecision(2);
    return std::cerr;
}
} // namespace sfz

#define TAMSEL_SYNTH_ASSERT(expression)                                                            \
    do                                                                                             \
    {                                                                                              \
        if (!(expression))                                                                         \
            ::sfz::debug::assertFailed(#expression, "Synth", __LINE__);                            \
    } while (false)

#define TAMSEL_SYNTH_CHECK(expression)                                                             \
    ((expression) ? true : (::sfz::debug::checkFailed(#expression, "Synth", __LINE__), false))
