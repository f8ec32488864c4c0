#pragma once
/* State: the plug-in saves and restores its whole state as bytes the host keeps. */

#include "../plugin.h"
#include "../stream.h"

static const CLAP_CONSTEXPR char CLAP_EXT_STATE[] = "clap.state";

#ifdef __cplusplus
extern "C" {
#endif

/* [main thread] */
typedef struct clap_plugin_state
{
    /* Writes the state to stream; false on failure. */
    bool(CLAP_ABI* save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);

    /* Reads a state written by save; false when it cannot be used. */
    bool(CLAP_ABI* load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

/* [main thread] */
typedef struct clap_host_state
{
    /* The plug-in's state changed in a way the host should save. */
    void(CLAP_ABI* mark_dirty)(const clap_host_t* host);
} clap_host_state_t;

#ifdef __cplusplus
}
#endif
