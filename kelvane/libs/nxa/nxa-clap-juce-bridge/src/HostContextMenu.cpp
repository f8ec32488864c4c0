/*
 * Adds the host's own entries for one parameter to a JUCE popup menu through CLAP's context-menu
 * extension. populateMenuFromHost keeps a builder state on its stack and passes the host a builder
 * whose ctx points to it; the host's calls to mhAddItem then append to the menu on top of that
 * state. A chosen entry goes back to the host through performHostAction, which needs only the host
 * pointer and two ids because the state is gone by then.
 */
#include "nxa/clap_juce_shim/HostContextMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>

namespace nxa::clap_juce_shim
{
namespace
{
// The builder's state, alive for one population. The bottom menu is the editor's own; the top
// one is being filled.
struct MenuBuilderState
{
    // Non-owning: the bottom pointer is the caller's menu, those above it point into openSubmenus.
    // During population this holds exactly one element more than openSubmenus.
    std::deque<juce::PopupMenu*> menus;
    // Pushed and popped together with openSubmenus; a label waits here because it is needed only
    // when the finished submenu is attached to its parent.
    std::deque<juce::String> labels;
    // Submenus begun and not yet ended; dropped with the state when the host never ends them.
    std::deque<std::unique_ptr<juce::PopupMenu>> openSubmenus;
    const clap_host_t* host{nullptr};
    clap_id parameterId{CLAP_INVALID_ID};
    // Stays true until the first item arrives, so a host that adds nothing leaves no stray
    // separator.
    bool separatorPending{true};
};

// Asks for the current extension id first and falls back to the compatibility id; null when the
// host offers neither.
const clap_host_context_menu_t* hostContextMenu(const clap_host_t* host)
{
    if (!host || !host->get_extension)
        return nullptr;
    auto* ext = static_cast<const clap_host_context_menu_t*>(
        host->get_extension(host, CLAP_EXT_CONTEXT_MENU));
    if (!ext)
        ext = static_cast<const clap_host_context_menu_t*>(
            host->get_extension(host, CLAP_EXT_CONTEXT_MENU_COMPAT));
    return ext;
}

// Looked up again when the user chooses: the menu may outlive the population by a long time.
void performHostAction(const clap_host_t* host, clap_id parameterId, clap_id actionId)
{
    const auto* ext = hostContextMenu(host);
    if (!ext || !ext->perform)
        return;
    const clap_context_menu_target_t target{CLAP_CONTEXT_MENU_TARGET_KIND_PARAM, parameterId};
    ext->perform(host, &target, actionId);
}

// A null label becomes an empty string. The explicit UTF-8 conversion matters because
// juce::String's plain char constructor expects ASCII.
juce::String textOf(const char* text)
{
    return text ? juce::String::fromUTF8(text) : juce::String();
}

bool supportsEveryKind(const clap_context_menu_builder_t*, clap_context_menu_item_kind_t)
{
    return true;
}
} // namespace

void populateMenuFromHost(juce::PopupMenu& menu, clap_id parameterId, const clap_host_t* host)
{
    const auto* ext = hostContextMenu(host);
    if (!ext || !ext->populate)
        return;

    MenuBuilderState state;
    state.menus.push_back(&menu);
    state.host = host;
    state.parameterId = parameterId;

    const clap_context_menu_target_t target{CLAP_CONTEXT_MENU_TARGET_KIND_PARAM, parameterId};
    // Builder and state both end with this function, so the host must add its items before
    // populate returns.
    const clap_context_menu_builder_t builder{&state, mhAddItem, supportsEveryKind};
    ext->populate(host, &target, &builder);
}

bool mhAddItem(const clap_context_menu_builder_t* builder, clap_context_menu_item_kind_t itemKind,
               const void* itemData)
{
    if (!builder || !builder->ctx)
        return true;
    auto& state = *static_cast<MenuBuilderState*>(builder->ctx);
    if (state.menus.empty())
        return true;

    // No submenu can be open at the first item, so this separator lands in the caller's menu,
    // between its entries and the host's.
    if (state.separatorPending)
    {
        state.menus.back()->addSeparator();
        state.separatorPending = false;
    }
    auto& top = *state.menus.back();
    const auto* host = state.host;
    const auto parameterId = state.parameterId;

    switch (itemKind)
    {
    case CLAP_CONTEXT_MENU_ITEM_ENTRY:
        if (const auto* entry = static_cast<const clap_context_menu_entry_t*>(itemData))
        {
            // The id is copied out because the lambda runs long after this call, when the host's
            // entry may no longer exist.
            const auto actionId = entry->action_id;
            top.addItem(textOf(entry->label), entry->is_enabled, false,
                        [host, parameterId, actionId]
                        { performHostAction(host, parameterId, actionId); });
        }
        break;
    case CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY:
        if (const auto* entry = static_cast<const clap_context_menu_check_entry_t*>(itemData))
        {
            const auto actionId = entry->action_id;
            top.addItem(textOf(entry->label), entry->is_enabled, entry->is_checked,
                        [host, parameterId, actionId]
                        { performHostAction(host, parameterId, actionId); });
        }
        break;
    case CLAP_CONTEXT_MENU_ITEM_SEPARATOR:
        top.addSeparator();
        break;
    case CLAP_CONTEXT_MENU_ITEM_BEGIN_SUBMENU:
    {
        const auto* submenu = static_cast<const clap_context_menu_submenu_t*>(itemData);
        // A submenu without data still opens, with an empty label, so that its matching end closes
        // it and not its parent.
        state.labels.push_back(submenu ? textOf(submenu->label) : juce::String());
        state.openSubmenus.push_back(std::make_unique<juce::PopupMenu>());
        state.menus.push_back(state.openSubmenus.back().get());
        break;
    }
    case CLAP_CONTEXT_MENU_ITEM_END_SUBMENU:
        // An end without a begin would pop the editor's own menu.
        if (!state.openSubmenus.empty())
        {
            // Ownership moves to a local so the menu survives the pops until its contents are
            // attached. With the editor's menu, A and B stacked, an end pops B and adds it to A;
            // menus.back() is read afresh because top still refers to B.
            auto finished = std::move(state.openSubmenus.back());
            state.openSubmenus.pop_back();
            state.menus.pop_back();
            const auto label = state.labels.back();
            state.labels.pop_back();
            state.menus.back()->addSubMenu(label, std::move(*finished), true);
        }
        break;
    case CLAP_CONTEXT_MENU_ITEM_TITLE:
        if (const auto* title = static_cast<const clap_context_menu_item_title_t*>(itemData))
            top.addSectionHeader(textOf(title->title));
        break;
    default:
        break;
    }
    return true;
}
} // namespace nxa::clap_juce_shim
