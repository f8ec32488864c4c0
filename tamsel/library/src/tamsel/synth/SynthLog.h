// Log lines and assertions of the synth's sources. Lines go to the program's log at the level
// given (tamsel/utility/LogLine.h); assertions and checks name the synth as their source whichever
// of its files raised them. Loading and settings threads only: the audio thread posts to the
// real-time log instead.
#pragma once

#include "tamsel/utility/Debug.h"
#include "tamsel/utility/LogLine.h"

namespace sfz
{
inline LogLine synthLog(logging::Level level)
{
    return LogLine(level);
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
