#pragma once
/* Timed events exchanged in process calls and in params flush. Every event starts with a
   clap_event_header; `size` covers the whole event so lists can hold events of any type. */

#include "fixedpoint.h"
#include "id.h"
#include "private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_event_header
{
    uint32_t size;     /* bytes of the whole event, header included */
    uint32_t time;     /* frame offset within the process block */
    uint16_t space_id; /* event space; CLAP_CORE_EVENT_SPACE_ID for the types below */
    uint16_t type;     /* event type within the space */
    uint32_t flags;    /* clap_event_flags */
} clap_event_header_t;

/* The event space of every event declared in this header. */
static const CLAP_CONSTEXPR uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum clap_event_flags
{
    /* Produced by a live user action (a key pressed, a knob turned). */
    CLAP_EVENT_IS_LIVE = 1 << 0,
    /* Should not be recorded by the host (e.g. a parameter the plug-in changed itself). */
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

/* Core event types. */
enum
{
    CLAP_EVENT_NOTE_ON = 0,             /* clap_event_note */
    CLAP_EVENT_NOTE_OFF = 1,            /* clap_event_note */
    CLAP_EVENT_NOTE_CHOKE = 2,          /* clap_event_note: stop at once, no release */
    CLAP_EVENT_NOTE_END = 3,            /* clap_event_note, plug-in to host: a voice has ended */
    CLAP_EVENT_NOTE_EXPRESSION = 4,     /* clap_event_note_expression */
    CLAP_EVENT_PARAM_VALUE = 5,         /* clap_event_param_value */
    CLAP_EVENT_PARAM_MOD = 6,           /* clap_event_param_mod */
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7, /* clap_event_param_gesture */
    CLAP_EVENT_PARAM_GESTURE_END = 8,   /* clap_event_param_gesture */
    CLAP_EVENT_TRANSPORT = 9,           /* clap_event_transport */
    CLAP_EVENT_MIDI = 10,               /* clap_event_midi */
    CLAP_EVENT_MIDI_SYSEX = 11,         /* clap_event_midi_sysex */
    CLAP_EVENT_MIDI2 = 12,              /* clap_event_midi2 */
};

/* Note on, off, choke and end. Any of note_id, port_index, channel and key may be -1 as a
   wildcard when matching sounding notes (note on carries concrete values). */
typedef struct clap_event_note
{
    clap_event_header_t header;
    int32_t note_id;    /* host-chosen id of the note, or -1 */
    int16_t port_index; /* note port index, or -1 */
    int16_t channel;    /* 0..15, or -1 */
    int16_t key;        /* 0..127, or -1 */
    double velocity;    /* 0..1 */
} clap_event_note_t;

enum
{
    CLAP_NOTE_EXPRESSION_VOLUME = 0,     /* linear gain 0..4, 1 = unchanged */
    CLAP_NOTE_EXPRESSION_PAN = 1,        /* 0 left .. 0.5 centre .. 1 right */
    CLAP_NOTE_EXPRESSION_TUNING = 2,     /* semitones, -120..120 */
    CLAP_NOTE_EXPRESSION_VIBRATO = 3,    /* 0..1 */
    CLAP_NOTE_EXPRESSION_EXPRESSION = 4, /* 0..1 */
    CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5, /* 0..1 */
    CLAP_NOTE_EXPRESSION_PRESSURE = 6,   /* 0..1 */
};
typedef int32_t clap_note_expression;

typedef struct clap_event_note_expression
{
    clap_event_header_t header;
    clap_note_expression expression_id;
    int32_t note_id; /* -1 as wildcard, like the three below */
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value; /* range depends on expression_id */
} clap_event_note_expression_t;

/* A parameter takes a new plain value. note_id, port_index, channel and key narrow the
   change to matching voices (-1 = all). */
typedef struct clap_event_param_value
{
    clap_event_header_t header;
    clap_id param_id;
    void* cookie; /* the cookie from clap_param_info, or null */
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_param_value_t;

/* A modulation offset added to a parameter's value, in the parameter's plain units. */
typedef struct clap_event_param_mod
{
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
} clap_event_param_mod_t;

/* The user starts or ends adjusting a parameter, usually reported by the plug-in's editor so
   the host can group the changes between the two into one automation edit. */
typedef struct clap_event_param_gesture
{
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

enum clap_transport_flags
{
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

typedef struct clap_event_transport
{
    clap_event_header_t header;
    uint32_t flags; /* clap_transport_flags */

    clap_beattime song_pos_beats;  /* position in beats */
    clap_sectime song_pos_seconds; /* position in seconds */

    double tempo;     /* beats per minute */
    double tempo_inc; /* tempo change per frame within the block */

    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;

    clap_beattime bar_start; /* start of the current bar, in beats */
    int32_t bar_number;      /* bar at song position 0 is bar 0 */

    uint16_t tsig_num;   /* time signature numerator */
    uint16_t tsig_denom; /* time signature denominator */
} clap_event_transport_t;

/* One MIDI 1.0 channel message (three bytes, unused ones zero). */
typedef struct clap_event_midi
{
    clap_event_header_t header;
    uint16_t port_index;
    uint8_t data[3];
} clap_event_midi_t;

/* One MIDI system-exclusive message. The buffer belongs to the sender and lives only for
   the call that carries the event. */
typedef struct clap_event_midi_sysex
{
    clap_event_header_t header;
    uint16_t port_index;
    const uint8_t* buffer;
    uint32_t size;
} clap_event_midi_sysex_t;

/* One MIDI 2.0 universal packet of up to four 32-bit words. */
typedef struct clap_event_midi2
{
    clap_event_header_t header;
    uint16_t port_index;
    uint32_t data[4];
} clap_event_midi2_t;

/* Events handed to the plug-in, sorted by time. The host owns the list and the events; both
   live only for the duration of the call that passes them. */
typedef struct clap_input_events
{
    void* ctx; /* reserved for the list's owner */

    uint32_t(CLAP_ABI* size)(const struct clap_input_events* list);

    /* Returns the event at index (0 <= index < size); the pointer is valid for the call. */
    const clap_event_header_t*(CLAP_ABI* get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

/* Events sent by the plug-in. Pushes must come in non-decreasing time order. */
typedef struct clap_output_events
{
    void* ctx; /* reserved for the list's owner */

    /* Copies the event; returns false when the list cannot take it. */
    bool(CLAP_ABI* try_push)(const struct clap_output_events* list,
                             const clap_event_header_t* event);
} clap_output_events_t;

#ifdef __cplusplus
}
#endif
