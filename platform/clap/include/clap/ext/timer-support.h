#pragma once
/* Timer support: the host calls the plug-in back periodically on the main thread. */

#include "../plugin.h"

static const CLAP_CONSTEXPR char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_timer_support
{
    /* [main thread] */
    void(CLAP_ABI* on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

typedef struct clap_host_timer_support
{
    /* [main thread] Registers a timer of about period_ms milliseconds; writes its id. */
    bool(CLAP_ABI* register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);

    /* [main thread] */
    bool(CLAP_ABI* unregister_timer)(const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;

#ifdef __cplusplus
}
#endif
