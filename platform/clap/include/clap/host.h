#pragma once
/* The record a host hands to every plug-in it creates. */

#include "private/std.h"
#include "version.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_host
{
    clap_version_t clap_version; /* the ABI version the host was built with */

    void* host_data; /* reserved for the host */

    /* name and version are required; vendor and url may be null. */
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;

    /* Returns the host's extension with the given id, or null. [thread-safe] */
    const void*(CLAP_ABI* get_extension)(const struct clap_host* host, const char* extension_id);

    /* Asks the host to deactivate and reactivate the plug-in. [thread-safe] */
    void(CLAP_ABI* request_restart)(const struct clap_host* host);

    /* Asks the host to activate and start processing the plug-in. [thread-safe] */
    void(CLAP_ABI* request_process)(const struct clap_host* host);

    /* Asks the host to call clap_plugin.on_main_thread soon. [thread-safe] */
    void(CLAP_ABI* request_callback)(const struct clap_host* host);
} clap_host_t;

#ifdef __cplusplus
}
#endif
