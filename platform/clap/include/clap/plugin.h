#pragma once
/* A plug-in's descriptor and the instance record the host drives. */

#include "host.h"
#include "private/std.h"
#include "process.h"
#include "version.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_descriptor
{
    clap_version_t clap_version; /* the ABI version the plug-in was built with */

    /* Only id and name are required; the other strings may be null or empty.
       id is a unique reverse-domain identifier, e.g. "com.example.synth". */
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version; /* e.g. "1.4.4" */
    const char* description;

    /* Null-terminated list of feature strings (plugin-features.h). */
    const char* const* features;
} clap_plugin_descriptor_t;

/* Lifecycle: created -> init -> (activate -> (start_processing -> process* ->
   stop_processing)* -> deactivate)* -> destroy. Calls are [main thread] unless marked
   [audio thread]; the audio thread is whichever thread runs start_processing..stop_processing.
 */
typedef struct clap_plugin
{
    const clap_plugin_descriptor_t* desc;

    void* plugin_data; /* reserved for the plug-in */

    /* Completes construction; the host may query extensions from here on. Returns false on
       failure, after which the host only calls destroy. */
    bool(CLAP_ABI* init)(const struct clap_plugin* plugin);

    /* Frees the instance. The plug-in must be deactivated first. */
    void(CLAP_ABI* destroy)(const struct clap_plugin* plugin);

    /* Prepares for processing at sample_rate with blocks of min..max frames. The plug-in may
       allocate here. Returns false on failure. */
    bool(CLAP_ABI* activate)(const struct clap_plugin* plugin, double sample_rate,
                             uint32_t min_frames_count, uint32_t max_frames_count);
    void(CLAP_ABI* deactivate)(const struct clap_plugin* plugin);

    /* [audio thread] Called before the first process call of a run and after the last one. */
    bool(CLAP_ABI* start_processing)(const struct clap_plugin* plugin);
    void(CLAP_ABI* stop_processing)(const struct clap_plugin* plugin);

    /* [audio thread] Clears voices, delay lines and the like. */
    void(CLAP_ABI* reset)(const struct clap_plugin* plugin);

    /* [audio thread] Renders one block. */
    clap_process_status(CLAP_ABI* process)(const struct clap_plugin* plugin,
                                           const clap_process_t* process);

    /* Returns the plug-in's extension with the given id, or null. [thread-safe] */
    const void*(CLAP_ABI* get_extension)(const struct clap_plugin* plugin, const char* id);

    /* Answers clap_host.request_callback on the main thread. */
    void(CLAP_ABI* on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;

#ifdef __cplusplus
}
#endif
