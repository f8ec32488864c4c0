#include "Misuse.h"

#include "clap-to-vst3/Wrapper.h"

#include <atomic>
#include <cstdio>

namespace clap_to_vst3
{
namespace
{
std::atomic<MisuseHandler> gHandler{nullptr};
} // namespace

void setMisuseHandler(MisuseHandler handler)
{
    gHandler.store(handler);
}

void reportMisuse(const char* call, const char* rule)
{
    if (const MisuseHandler handler = gHandler.load())
    {
        handler(call, rule);
        return;
    }
#ifndef NDEBUG
    std::fprintf(stderr, "clap-to-vst3: %s called against its thread rule (%s)\n", call, rule);
#endif
}

} // namespace clap_to_vst3
