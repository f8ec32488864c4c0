#pragma once
/* Tail: the plug-in reports how long its output rings on after its input goes silent. */

#include "../plugin.h"

static const CLAP_CONSTEXPR char CLAP_EXT_TAIL[] = "clap.tail";

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_tail
{
    /* [main thread, audio thread] Tail in frames; INT32_MAX or more means endless. */
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail
{
    /* [audio thread] The tail changed. */
    void(CLAP_ABI* changed)(const clap_host_t* host);
} clap_host_tail_t;

#ifdef __cplusplus
}
#endif
