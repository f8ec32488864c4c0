#include "nxa/basic_blocks/dsp/ProcessorFeatures.h"

namespace nxa::basic_blocks::dsp
{
namespace
{
struct Features
{
    bool avx2{false};
    bool fma{false};
};

Features askProcessor() noexcept
{
    Features features;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    features.avx2 = __builtin_cpu_supports("avx2") != 0;
    features.fma = __builtin_cpu_supports("fma") != 0;
#endif
    return features;
}

// A function-local constant, so that a kernel library's own load-time constants may ask before
// this file's globals are set up.
const Features& features() noexcept
{
    static const Features answers = askProcessor();
    return answers;
}
} // namespace

bool processorHasAvx2() noexcept
{
    return features().avx2;
}

bool processorHasAvx2AndFma() noexcept
{
    return features().avx2 && features().fma;
}
} // namespace nxa::basic_blocks::dsp
