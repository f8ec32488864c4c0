#pragma once
/* Byte streams the host hands to the plug-in to save and restore state. Both may move fewer
   bytes than asked: callers loop until done. */

#include "private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_istream
{
    void* ctx; /* reserved for the stream's owner */

    /* Reads up to size bytes into buffer. Returns the count read, 0 at the end of the stream,
       or -1 on error. */
    int64_t(CLAP_ABI* read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

typedef struct clap_ostream
{
    void* ctx; /* reserved for the stream's owner */

    /* Writes up to size bytes from buffer. Returns the count written, or -1 on error. */
    int64_t(CLAP_ABI* write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

#ifdef __cplusplus
}
#endif
