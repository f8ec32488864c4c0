#pragma once
/* Factory information a library may offer to a CLAP-to-VST3 wrapper under
   CLAP_PLUGIN_FACTORY_INFO_VST3. Without it the wrapper derives everything from the
   descriptors. */

#include "../private/std.h"

static const CLAP_CONSTEXPR char CLAP_PLUGIN_FACTORY_INFO_VST3[] =
    "clap.plugin-factory-info-as-vst3/0";

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t clap_array_of_16_bytes[16];

typedef struct clap_plugin_info_as_vst3
{
    const char* vendor;                        /* null: the descriptor's vendor */
    const clap_array_of_16_bytes* componentId; /* null: derived from the plug-in id */
    const char* features;                      /* '|'-separated sub-categories, or null */
} clap_plugin_info_as_vst3_t;

typedef struct clap_plugin_factory_as_vst3
{
    const char* vendor;
    const char* vendor_url;
    const char* email_contact;

    /* Returns the information for the plug-in at index, or null for the defaults. */
    const clap_plugin_info_as_vst3_t*(CLAP_ABI* get_vst3_info)(
        const struct clap_plugin_factory_as_vst3* factory, uint32_t index);
} clap_plugin_factory_as_vst3_t;

#ifdef __cplusplus
}
#endif
