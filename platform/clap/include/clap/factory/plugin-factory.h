#pragma once
/* The factory through which a host lists and creates a library's plug-ins. */

#include "../host.h"
#include "../plugin.h"

static const CLAP_CONSTEXPR char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

#ifdef __cplusplus
extern "C" {
#endif

/* Every call is [thread-safe]. */
typedef struct clap_plugin_factory
{
    uint32_t(CLAP_ABI* get_plugin_count)(const struct clap_plugin_factory* factory);

    /* Returns the descriptor at index, or null. The factory owns it. */
    const clap_plugin_descriptor_t*(CLAP_ABI* get_plugin_descriptor)(
        const struct clap_plugin_factory* factory, uint32_t index);

    /* Creates an instance of the plug-in whose descriptor id equals plugin_id, or returns null.
       The host calls init on the result before anything else, and destroy to free it. */
    const clap_plugin_t*(CLAP_ABI* create_plugin)(const struct clap_plugin_factory* factory,
                                                  const clap_host_t* host, const char* plugin_id);
} clap_plugin_factory_t;

#ifdef __cplusplus
}
#endif
