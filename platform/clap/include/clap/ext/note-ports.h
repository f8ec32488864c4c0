#pragma once
/* Note ports: the plug-in lists its note inputs and outputs and the event dialects each
   understands. */

#include "../id.h"
#include "../plugin.h"
#include "../string-sizes.h"

static const CLAP_CONSTEXPR char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

#ifdef __cplusplus
extern "C" {
#endif

enum clap_note_dialect
{
    CLAP_NOTE_DIALECT_CLAP = 1 << 0,     /* clap_event_note and note expressions */
    CLAP_NOTE_DIALECT_MIDI = 1 << 1,     /* clap_event_midi and sysex */
    CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2, /* MIDI with MPE conventions */
    CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,    /* clap_event_midi2 */
};

typedef struct clap_note_port_info
{
    clap_id id;                  /* stable identifier, unique within its direction */
    uint32_t supported_dialects; /* bit set of clap_note_dialect */
    uint32_t preferred_dialect;  /* one clap_note_dialect */
    char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;

/* [main thread] */
typedef struct clap_plugin_note_ports
{
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);

    /* Fills info for the port at index; returns false for an index out of range. */
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                        clap_note_port_info_t* info);
} clap_plugin_note_ports_t;

enum
{
    CLAP_NOTE_PORTS_RESCAN_ALL = 1 << 0, /* needs the plug-in to be deactivated */
    CLAP_NOTE_PORTS_RESCAN_NAMES = 1 << 1,
};

/* [main thread] */
typedef struct clap_host_note_ports
{
    uint32_t(CLAP_ABI* supported_dialects)(const clap_host_t* host);
    void(CLAP_ABI* rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_note_ports_t;

#ifdef __cplusplus
}
#endif
