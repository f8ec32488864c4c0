/*
 * Host items in the editor's popup menus: for a control that stands for a host parameter, the
 * host adds its own items (automation, learn and the like) through its CLAP context-menu
 * extension ("clap.context-menu/1", else "clap.context-menu.draft/0"), and a chosen item is
 * carried out by the host.
 *
 * Threads: main thread (the editor's menu handling). The host record must outlive the menu.
 */
#pragma once

#include <clap/ext/context-menu.h>
#include <clap/host.h>
#include <clap/id.h>

namespace juce
{
class PopupMenu;
}

namespace nxa::clap_juce_shim
{
/// Adds the host's items for parameter `parameterId` to `menu`, after a separator when the host
/// adds any. Does nothing when `host` is null or offers no context-menu extension.
void populateMenuFromHost(juce::PopupMenu& menu, clap_id parameterId, const clap_host_t* host);

/// The builder's add-item function, called by the host during population; always true.
bool mhAddItem(const clap_context_menu_builder_t* builder, clap_context_menu_item_kind_t itemKind,
               const void* itemData);
} // namespace nxa::clap_juce_shim
