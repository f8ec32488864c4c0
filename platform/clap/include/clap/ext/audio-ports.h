#pragma once
/* Audio ports: the plug-in lists its audio inputs and outputs; the host may be told that
   the list changed. */

#include "../id.h"
#include "../plugin.h"
#include "../string-sizes.h"

static const CLAP_CONSTEXPR char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
static const CLAP_CONSTEXPR char CLAP_PORT_MONO[] = "mono";
static const CLAP_CONSTEXPR char CLAP_PORT_STEREO[] = "stereo";

#ifdef __cplusplus
extern "C" {
#endif

enum
{
    /* The main port of its direction; at most one per direction. */
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    /* 32- and 64-bit buffers may only be used alike for all ports. */
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

typedef struct clap_audio_port_info
{
    clap_id id; /* stable identifier, unique within its direction */
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    /* CLAP_PORT_MONO, CLAP_PORT_STEREO, another well-known type, or null. */
    const char* port_type;
    /* Id of the port of the other direction that may share this one's buffers, or
       CLAP_INVALID_ID. */
    clap_id in_place_pair;
} clap_audio_port_info_t;

/* [main thread] */
typedef struct clap_plugin_audio_ports
{
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);

    /* Fills info for the port at index; returns false for an index out of range. */
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                        clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

enum
{
    CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0,
    /* The following need the plug-in to be deactivated. */
    CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1,
    CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2,
    CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3,
    CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4,
    CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5,
};

/* [main thread] */
typedef struct clap_host_audio_ports
{
    bool(CLAP_ABI* is_rescan_flag_supported)(const clap_host_t* host, uint32_t flag);
    void(CLAP_ABI* rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_audio_ports_t;

#ifdef __cplusplus
}
#endif
