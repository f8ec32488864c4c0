#pragma once
/* A host extension that a CLAP wrapper (VST3, AUv2, standalone, ...) offers to the plug-in it
   wraps, so the plug-in can tell which format it is presented in and which real host runs it. */

#include "../host.h"

static const CLAP_CONSTEXPR char CLAP_WRAPPER_HOST_INFORMATION[] =
    "clap-wrapper.host-information/0";

#ifdef __cplusplus
extern "C" {
#endif

/* [main thread] Either function may be null; either may answer null. The strings belong to
   the wrapper and stay valid while the plug-in lives. */
typedef struct clap_wrapper_host_information
{
    /* Short name of the presented format: "vst3", "auv2", "auv3", "aax", "standalone", ... */
    const char*(CLAP_ABI* wrapper_format_short_name)(const clap_host_t* host);

    /* Name of the application that loaded the wrapper, when the wrapper knows it. */
    const char*(CLAP_ABI* host_name)(const clap_host_t* host);
} clap_wrapper_host_information_t;

#ifdef __cplusplus
}
#endif
