#pragma once
/* Thread check: lets a plug-in ask which of the host's threads it runs on. */

#include "../plugin.h"

static const CLAP_CONSTEXPR char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

#ifdef __cplusplus
extern "C" {
#endif

/* [thread-safe] */
typedef struct clap_host_thread_check
{
    bool(CLAP_ABI* is_main_thread)(const clap_host_t* host);
    bool(CLAP_ABI* is_audio_thread)(const clap_host_t* host);
} clap_host_thread_check_t;

#ifdef __cplusplus
}
#endif
