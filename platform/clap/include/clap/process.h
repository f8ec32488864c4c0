#pragma once
/* The argument of clap_plugin.process: one block of audio and events. */

#include "audio-buffer.h"
#include "events.h"

#ifdef __cplusplus
extern "C" {
#endif

enum
{
    /* Processing failed; the output buffers must be discarded. */
    CLAP_PROCESS_ERROR = 0,
    /* Processing succeeded; keep calling. */
    CLAP_PROCESS_CONTINUE = 1,
    /* Processing succeeded; the host may stop calling once the output is quiet. */
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    /* Rely on the tail extension to decide when to stop. */
    CLAP_PROCESS_TAIL = 3,
    /* Processing succeeded and the plug-in may sleep until the next input event. */
    CLAP_PROCESS_SLEEP = 4,
};
typedef int32_t clap_process_status;

typedef struct clap_process
{
    /* Sample counter that increases by frames_count each call, or -1 when unavailable. */
    int64_t steady_time;

    /* Frames in every buffer of this call. */
    uint32_t frames_count;

    /* Transport at the start of the block; null for a free-running host. */
    const clap_event_transport_t* transport;

    /* One buffer per port, in the order of the audio-ports extension. Input and output
       buffers may share memory for in-place processing. */
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;

    /* Input events sorted by time; output events pushed in time order. Both are always set. */
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

#ifdef __cplusplus
}
#endif
