#pragma once
/* Log: the plug-in writes messages into the host's log. */

#include "../plugin.h"

static const CLAP_CONSTEXPR char CLAP_EXT_LOG[] = "clap.log";

#ifdef __cplusplus
extern "C" {
#endif

enum
{
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    /* The host broke the protocol (reported by the plug-in). */
    CLAP_LOG_HOST_MISBEHAVING = 5,
    /* The plug-in broke the protocol (reported by the plug-in about itself). */
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
typedef int32_t clap_log_severity;

typedef struct clap_host_log
{
    /* [thread-safe] msg is one zero-terminated line the host copies. */
    void(CLAP_ABI* log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;

#ifdef __cplusplus
}
#endif
