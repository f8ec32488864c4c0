#pragma once
/* Latency: the plug-in reports how many frames its output lags its input. */

#include "../plugin.h"

static const CLAP_CONSTEXPR char CLAP_EXT_LATENCY[] = "clap.latency";

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_latency
{
    /* [main thread] Latency in frames; asked while the plug-in is activated. */
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_latency_t;

typedef struct clap_host_latency
{
    /* [main thread] The latency changed; call during activate or from a restart request. */
    void(CLAP_ABI* changed)(const clap_host_t* host);
} clap_host_latency_t;

#ifdef __cplusplus
}
#endif
