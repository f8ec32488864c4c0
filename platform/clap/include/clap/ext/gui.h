#pragma once
/* GUI: the plug-in shows its editor either embedded in a host window (set_parent) or as a
   floating window of its own. Every call is [main thread].

   Embedded: create(api, false) -> set_scale -> get_size or set_size -> set_parent -> show ...
   -> hide -> destroy. Floating: create(api, true) -> set_transient -> suggest_title -> show
   ... -> hide -> destroy. */

#include "../plugin.h"

static const CLAP_CONSTEXPR char CLAP_EXT_GUI[] = "clap.gui";

/* Window api names; clap_window.api is one of these. */
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_WIN32[] = "win32";     /* uses win32 */
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_COCOA[] = "cocoa";     /* uses cocoa */
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_X11[] = "x11";         /* uses x11 */
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_WAYLAND[] = "wayland"; /* floating only */

#ifdef __cplusplus
extern "C" {
#endif

typedef void* clap_hwnd;
typedef void* clap_nsview;
typedef unsigned long clap_xwnd;

/* A native window handle of the named api. */
typedef struct clap_window
{
    const char* api;
    CLAP_ANON_UNION
    {
        clap_nsview cocoa;
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr; /* any other api */
    };
} clap_window_t;

typedef struct clap_gui_resize_hints
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    /* Only meaningful when both directions can resize. */
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

/* Sizes are in pixels for apis with physical sizes (win32, x11) and in logical points for
   cocoa. */
typedef struct clap_plugin_gui
{
    bool(CLAP_ABI* is_api_supported)(const clap_plugin_t* plugin, const char* api,
                                     bool is_floating);

    /* Suggests an api and mode; the plug-in keeps ownership of *api. False if none. */
    bool(CLAP_ABI* get_preferred_api)(const clap_plugin_t* plugin, const char** api,
                                      bool* is_floating);

    /* Creates the editor's resources; false on failure. */
    bool(CLAP_ABI* create)(const clap_plugin_t* plugin, const char* api, bool is_floating);

    /* Frees everything create made. */
    void(CLAP_ABI* destroy)(const clap_plugin_t* plugin);

    /* Sets the absolute display scale; false when the plug-in derives it itself. */
    bool(CLAP_ABI* set_scale)(const clap_plugin_t* plugin, double scale);

    /* Current size; false when unknown. */
    bool(CLAP_ABI* get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);

    bool(CLAP_ABI* can_resize)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);

    /* Changes *width and *height to the nearest size the editor accepts. */
    bool(CLAP_ABI* adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);

    bool(CLAP_ABI* set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);

    /* Embeds the editor into the host's window. */
    bool(CLAP_ABI* set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);

    /* Keeps a floating window above the given host window. */
    bool(CLAP_ABI* set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);

    /* Title for a floating window. */
    void(CLAP_ABI* suggest_title)(const clap_plugin_t* plugin, const char* title);

    bool(CLAP_ABI* show)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;

typedef struct clap_host_gui
{
    /* [thread-safe] The resize hints changed. */
    void(CLAP_ABI* resize_hints_changed)(const clap_host_t* host);

    /* [thread-safe] Asks the host to resize the parent window; false when refused. */
    bool(CLAP_ABI* request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);

    /* [thread-safe] Asks the host to show or hide the editor. */
    bool(CLAP_ABI* request_show)(const clap_host_t* host);
    bool(CLAP_ABI* request_hide)(const clap_host_t* host);

    /* [thread-safe] A floating window was closed, or the connection to it was lost; when
       was_destroyed is true the host must call destroy. */
    void(CLAP_ABI* closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

#ifdef __cplusplus
}
#endif
