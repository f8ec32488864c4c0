#pragma once
/* One audio port's channels for one process call. */

#include "private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_audio_buffer
{
    /* Exactly one of data32 and data64 is set: channel_count pointers, each to
       frames_count samples. The host owns the memory. */
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency; /* latency from or to the audio interface, in frames */
    /* Bit c set: every sample of channel c holds the same value. */
    uint64_t constant_mask;
} clap_audio_buffer_t;

#ifdef __cplusplus
}
#endif
