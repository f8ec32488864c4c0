#pragma once
/* What a library may tell a CLAP-to-VST3 wrapper beyond the CLAP interfaces: factory
   information under CLAP_PLUGIN_FACTORY_INFO_VST3 (without it the wrapper derives everything
   from the descriptors), and per plug-in, through the extension
   CLAP_PLUGIN_MIDI_CONTROLLERS_AS_VST3, which MIDI controllers reach it and under which
   parameter ids. */

#include "../id.h"
#include "../plugin.h"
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

/* VST3 hosts deliver MIDI controllers only as parameters that the plug-in maps to them
   (IMidiMapping). The wrapper makes those parameters (hidden, automatable, 128 steps; pitch
   bend 16384 steps) for the plug-in's first note port when it takes the MIDI dialect, and
   turns their changes into MIDI events on that port. Without this extension there is one set
   per MIDI channel of the 128 controllers, channel pressure and pitch bend, under ids the
   wrapper picks. */
static const CLAP_CONSTEXPR char CLAP_PLUGIN_MIDI_CONTROLLERS_AS_VST3[] =
    "clap.plugin-midi-controllers-as-vst3/0";

typedef struct clap_midi_controllers_as_vst3
{
    /* The id of the set's first parameter; the set takes the ids that follow it, controller
       0 first. They must not be ids of the plug-in's own parameters. */
    clap_id first_param_id;
    /* 0: no controller is mapped. 1: one set that every MIDI channel shares; its events come
       on channel 0. 16: a set per channel, one after the other. */
    uint32_t channel_count;
    /* The set ends with channel pressure and pitch bend after controllers 0..127. */
    bool pressure_and_bend;
} clap_midi_controllers_as_vst3_t;

typedef struct clap_plugin_midi_controllers_as_vst3
{
    /* [main thread] Fills layout; false leaves the wrapper's own layout. */
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, clap_midi_controllers_as_vst3_t* layout);
} clap_plugin_midi_controllers_as_vst3_t;

#ifdef __cplusplus
}
#endif
