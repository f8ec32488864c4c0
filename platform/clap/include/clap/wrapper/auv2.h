#pragma once
/* Factory information a library offers to a CLAP-to-AUv2 wrapper: the wrapper asks
   clap_entry.get_factory(CLAP_PLUGIN_FACTORY_INFO_AUV2) and presents each plug-in as an
   Audio Unit with the codes given here. */

#include "../private/std.h"

static const CLAP_CONSTEXPR char CLAP_PLUGIN_FACTORY_INFO_AUV2[] =
    "clap.plugin-factory-info-as-auv2.draft0";

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_info_as_auv2
{
    /* Four-character Audio Unit type, zero-terminated. Left empty (first byte 0), the
       wrapper derives it from the descriptor's first feature. */
    char au_type[5];
    /* Four-character Audio Unit subtype, zero-terminated. */
    char au_subt[5];
} clap_plugin_info_as_auv2_t;

typedef struct clap_plugin_factory_as_auv2
{
    const char* manufacturer_code; /* four characters */
    const char* manufacturer_name;

    /* Fills info for the plug-in at index; false leaves that plug-in out of the AUv2 set. */
    bool(CLAP_ABI* get_auv2_info)(const struct clap_plugin_factory_as_auv2* factory, uint32_t index,
                                  clap_plugin_info_as_auv2_t* info);
} clap_plugin_factory_as_auv2_t;

#ifdef __cplusplus
}
#endif
