#pragma once
/* The one symbol a plug-in library exports: `clap_entry`. */

#include "version.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_entry
{
    /* The ABI version the library was built with; the host checks it before any call. */
    clap_version_t clap_version;

    /* Called once after the library is loaded, before anything else; [main thread].
       plugin_path is the path of the library file (or bundle). Returns false when the
       library cannot be used; the host then unloads it without calling deinit. */
    bool(CLAP_ABI* init)(const char* plugin_path);

    /* Called once before the library is unloaded, after every plug-in was destroyed;
       [main thread]. */
    void(CLAP_ABI* deinit)(void);

    /* Returns the factory with the given id (e.g. CLAP_PLUGIN_FACTORY_ID) or null.
       The library owns the factory; it stays valid until deinit. [thread-safe] */
    const void*(CLAP_ABI* get_factory)(const char* factory_id);
} clap_plugin_entry_t;

/* Every plug-in library defines this. */
CLAP_EXPORT extern const clap_plugin_entry_t clap_entry;

#ifdef __cplusplus
}
#endif
