#pragma once
/* Render: the host tells the plug-in whether it renders in real time or as fast as it can (a
 * bounce, where the host waits for every process call). */

#include "../plugin.h"

static const CLAP_CONSTEXPR char CLAP_EXT_RENDER[] = "clap.render";

#ifdef __cplusplus
extern "C" {
#endif

enum
{
    /* Process calls come at the pace of real time: they must not wait. */
    CLAP_RENDER_REALTIME = 0,
    /* Process calls come as fast as the plug-in renders: a call may take its time. */
    CLAP_RENDER_OFFLINE = 1,
};
typedef int32_t clap_plugin_render_mode;

typedef struct clap_plugin_render
{
    /* [main thread] True when the plug-in must be rendered in real time (it follows outside
     * hardware, for instance); the host then never renders it offline. */
    bool(CLAP_ABI* has_hard_realtime_requirement)(const clap_plugin_t* plugin);
    /* [main thread] Sets the render mode; false when the plug-in cannot take it. */
    bool(CLAP_ABI* set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;

#ifdef __cplusplus
}
#endif
