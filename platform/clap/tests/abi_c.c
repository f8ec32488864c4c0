/* The ABI headers through the C compiler: every header, the layout assertions, and a few
   values handed to the C++ test. */

#include <clap/audio-buffer.h>
#include <clap/clap.h>
#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/context-menu.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/log.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/posix-fd-support.h>
#include <clap/ext/render.h>
#include <clap/ext/state.h>
#include <clap/ext/tail.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/factory/plugin-factory.h>
#include <clap/fixedpoint.h>
#include <clap/host.h>
#include <clap/id.h>
#include <clap/plugin-features.h>
#include <clap/plugin.h>
#include <clap/process.h>
#include <clap/stream.h>
#include <clap/string-sizes.h>
#include <clap/version.h>
#include <clap/wrapper/auv2.h>
#include <clap/wrapper/host-information.h>
#include <clap/wrapper/vst3.h>

#include "abi_c.h"
#include "clap_layout.h"

/* Writes each size while there is room but goes on counting past capacity, so the result is the
   full length of the list. With capacity 2, out[0] and out[1] are filled and the return value is
   still the number of listed types. */
size_t clap_abi_c_sizes(size_t* out, size_t capacity)
{
    size_t n = 0;
/* The increment stands outside the if, so a type that finds no room is still counted. */
#define CLAP_TEST_PUT_SIZE(type)                                                                   \
    if (n < capacity)                                                                              \
        out[n] = sizeof(type);                                                                     \
    ++n;
    CLAP_TEST_ABI_TYPES(CLAP_TEST_PUT_SIZE)
#undef CLAP_TEST_PUT_SIZE
    return n;
}

const char* clap_abi_c_params_id(void)
{
    return CLAP_EXT_PARAMS;
}

/* The constant is a static array, so this C file has its own copy at its own address; compare the
   result by text, not by pointer. */
const char* clap_abi_c_factory_id(void)
{
    return CLAP_PLUGIN_FACTORY_ID;
}

unsigned clap_abi_c_version_revision(void)
{
    return CLAP_VERSION.revision;
}

/* Builds the struct field by field and turns the bool into an int: 1 for a major of 1 or more,
   else 0. */
int clap_abi_c_version_compatible(unsigned major, unsigned minor, unsigned revision)
{
    clap_version_t v;
    v.major = major;
    v.minor = minor;
    v.revision = revision;
    return clap_version_is_compatible(v) ? 1 : 0;
}
