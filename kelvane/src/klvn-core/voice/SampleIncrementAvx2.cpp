// The generator's increment through the processor's rounding, compiled for AVX2 on its own (the
// voice's other units stay plain x86-64 and pick it at load time).
#include "voice/GeneratorIncrement.h"

#if defined(__x86_64__) || defined(__i386__)
namespace klvn::voice
{
// The voice block's hot functions share one text section, so that their code lies together
// in the instruction cache rather than spread over the library by link order.
__attribute__((target("avx2"), section(".text.hot.voice_block"))) std::int64_t
generatorIncrementThroughRounding(double semitones, double sampleRate,
                                  double outputRateInverse) noexcept
{
    return incrementThroughPitchTables<true>(semitones, sampleRate, outputRateInverse);
}
} // namespace klvn::voice
#endif
