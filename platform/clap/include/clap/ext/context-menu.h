#pragma once
/* Context menus: host and plug-in add items to each other's menus for a target (the whole
   plug-in or one parameter) and carry out the chosen action. Every call is [main thread]. */

#include "../id.h"
#include "../plugin.h"

static const CLAP_CONSTEXPR char CLAP_EXT_CONTEXT_MENU[] = "clap.context-menu/1";
/* The id under which hosts offered the extension before it was finalised. */
static const CLAP_CONSTEXPR char CLAP_EXT_CONTEXT_MENU_COMPAT[] = "clap.context-menu.draft/0";

#ifdef __cplusplus
extern "C" {
#endif

enum
{
    CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL = 0,
    CLAP_CONTEXT_MENU_TARGET_KIND_PARAM = 1,
};

typedef struct clap_context_menu_target
{
    uint32_t kind;
    clap_id id; /* parameter id for KIND_PARAM */
} clap_context_menu_target_t;

/* Item kinds and the struct each one's item_data points at. */
enum
{
    CLAP_CONTEXT_MENU_ITEM_ENTRY = 0,         /* clap_context_menu_entry_t */
    CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY = 1,   /* clap_context_menu_check_entry_t */
    CLAP_CONTEXT_MENU_ITEM_SEPARATOR = 2,     /* no data */
    CLAP_CONTEXT_MENU_ITEM_BEGIN_SUBMENU = 3, /* clap_context_menu_submenu_t */
    CLAP_CONTEXT_MENU_ITEM_END_SUBMENU = 4,   /* no data */
    CLAP_CONTEXT_MENU_ITEM_TITLE = 5,         /* clap_context_menu_item_title_t */
};
typedef uint32_t clap_context_menu_item_kind_t;

typedef struct clap_context_menu_entry
{
    const char* label;
    bool is_enabled;
    clap_id action_id;
} clap_context_menu_entry_t;

typedef struct clap_context_menu_check_entry
{
    const char* label;
    bool is_enabled;
    bool is_checked;
    clap_id action_id;
} clap_context_menu_check_entry_t;

typedef struct clap_context_menu_item_title
{
    const char* title;
    bool is_enabled;
} clap_context_menu_item_title_t;

typedef struct clap_context_menu_submenu
{
    const char* label;
    bool is_enabled;
} clap_context_menu_submenu_t;

/* Filled by whoever owns the menu; the other side calls add_item once per item. Item data
   lives only for the add_item call. */
typedef struct clap_context_menu_builder
{
    void* ctx;

    bool(CLAP_ABI* add_item)(const struct clap_context_menu_builder* builder,
                             clap_context_menu_item_kind_t item_kind, const void* item_data);

    /* Whether the builder understands the item kind. */
    bool(CLAP_ABI* supports)(const struct clap_context_menu_builder* builder,
                             clap_context_menu_item_kind_t item_kind);
} clap_context_menu_builder_t;

typedef struct clap_plugin_context_menu
{
    bool(CLAP_ABI* populate)(const clap_plugin_t* plugin, const clap_context_menu_target_t* target,
                             const clap_context_menu_builder_t* builder);
    bool(CLAP_ABI* perform)(const clap_plugin_t* plugin, const clap_context_menu_target_t* target,
                            clap_id action_id);
} clap_plugin_context_menu_t;

typedef struct clap_host_context_menu
{
    /* Adds the host's items for target. */
    bool(CLAP_ABI* populate)(const clap_host_t* host, const clap_context_menu_target_t* target,
                             const clap_context_menu_builder_t* builder);

    /* Carries out one of the host's items. */
    bool(CLAP_ABI* perform)(const clap_host_t* host, const clap_context_menu_target_t* target,
                            clap_id action_id);

    /* Whether the host can show a menu for the plug-in (popup below). */
    bool(CLAP_ABI* can_popup)(const clap_host_t* host);

    /* Shows a menu built from both sides at (x, y) on screen screen_index of the editor. */
    bool(CLAP_ABI* popup)(const clap_host_t* host, const clap_context_menu_target_t* target,
                          int32_t screen_index, int32_t x, int32_t y);
} clap_host_context_menu_t;

#ifdef __cplusplus
}
#endif
