// Fuzz target: any bytes as the text of a Scala scale. Loading must never crash or read outside
// the text; a refused scale keeps the frequencies of the one before, an accepted one gives a
// finite positive frequency for every key, and fractional keys never come out as NaN.
#include "tamsel/dsp/Tuning.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string_view>

namespace
{
void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = []
    {
        std::cerr.setstate(std::ios::failbit); // the refusal lines are expected here
        return true;
    }();
    (void)quiet;
    sfz::Tuning tuning;
    tuning.setScalaRootKey(size > 0 ? data[0] % 128 : 60);
    std::array<float, 128> before{};
    for (int key = 0; key < 128; ++key)
        before[static_cast<std::size_t>(key)] = tuning.getFrequencyOfKey(key);

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool loaded = tuning.loadScalaString(text);
    for (int key = 0; key < 128; ++key)
    {
        const float frequency = tuning.getFrequencyOfKey(key);
        if (!loaded)
            require(frequency == before[static_cast<std::size_t>(key)]);
        else
            require(std::isfinite(frequency) && frequency > 0.0f);
        require(!std::isnan(tuning.getKeyFractional12TET(static_cast<float>(key) + 0.5f)));
    }
    return 0;
}
