// The host's items in the editor's popup menus: building them from the host's description and
// sending a choice back.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <clap/ext/context-menu.h>
#include <clap/host.h>

#include "nxa/clap_juce_shim/HostContextMenu.h"

namespace
{
using nxa::clap_juce_shim::populateMenuFromHost;

// A host whose context-menu extension runs a scripted population and records what it is asked.
struct MenuHost
{
    MenuHost()
    {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "Menu Host";
        host.version = "1";
        host.get_extension = [](const clap_host_t* h, const char* id) -> const void*
        {
            auto* self = static_cast<MenuHost*>(h->host_data);
            // The flags are read on every query, which lets a test withdraw the extension between
            // filling the menu and choosing from it. Both ids lead to the same struct.
            if (!std::strcmp(id, CLAP_EXT_CONTEXT_MENU) && self->offerFinal)
                return &self->extension;
            if (!std::strcmp(id, CLAP_EXT_CONTEXT_MENU_COMPAT) && self->offerDraft)
                return &self->extension;
            return nullptr;
        };
        extension.populate = [](const clap_host_t* h, const clap_context_menu_target_t* target,
                                const clap_context_menu_builder_t* builder)
        {
            auto* self = static_cast<MenuHost*>(h->host_data);
            // The target is kept by value, so tests can look at it after the call has returned.
            self->populateTargets.push_back(*target);
            // The builder is expected to claim support even for a kind it has no item for; such
            // kinds are accepted and leave no item behind.
            EXPECT_TRUE(builder->supports(builder, 42));
            if (self->script)
                self->script(builder);
            // Success is reported without a script too, which gives the case of a host that offers
            // the extension but adds nothing.
            return true;
        };
        extension.perform =
            [](const clap_host_t* h, const clap_context_menu_target_t* target, clap_id action)
        {
            auto* self = static_cast<MenuHost*>(h->host_data);
            self->performed.push_back({target->kind, target->id, action});
            return true;
        };
        // The host declines to show a menu itself, leaving the editor's own menu as the place for
        // its items.
        extension.can_popup = [](const clap_host_t*) { return false; };
        extension.popup = [](const clap_host_t*, const clap_context_menu_target_t*, int32_t,
                             int32_t, int32_t) { return false; };
    }

    struct Performed
    {
        std::uint32_t kind;
        clap_id parameter;
        clap_id action;
    };

    clap_host_t host{};
    clap_host_context_menu_t extension{};
    bool offerFinal{true};
    bool offerDraft{false};
    std::function<void(const clap_context_menu_builder_t*)> script;
    std::vector<clap_context_menu_target_t> populateTargets;
    std::vector<Performed> performed;
};

void entry(const clap_context_menu_builder_t* b, const char* label, bool enabled, clap_id action)
{
    const clap_context_menu_entry_t e{label, enabled, action};
    EXPECT_TRUE(b->add_item(b, CLAP_CONTEXT_MENU_ITEM_ENTRY, &e));
}
void beginSubmenu(const clap_context_menu_builder_t* b, const char* label, bool enabled)
{
    const clap_context_menu_submenu_t s{label, enabled};
    EXPECT_TRUE(b->add_item(b, CLAP_CONTEXT_MENU_ITEM_BEGIN_SUBMENU, &s));
}
void endSubmenu(const clap_context_menu_builder_t* b)
{
    // The end of a submenu carries no data, hence the null pointer.
    EXPECT_TRUE(b->add_item(b, CLAP_CONTEXT_MENU_ITEM_END_SUBMENU, nullptr));
}

// A flat picture of one menu level.
struct ItemView
{
    std::string text;
    bool separator, header, enabled, ticked, hasSubmenu;
};

// Copies one level of the menu; a submenu shows up as hasSubmenu and must be read with a call of
// its own.
std::vector<ItemView> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<ItemView> out;
    juce::PopupMenu::MenuItemIterator it(menu);
    while (it.next())
    {
        const auto& i = it.getItem();
        out.push_back({i.text.toStdString(), i.isSeparator, i.isSectionHeader, i.isEnabled,
                       i.isTicked, i.subMenu != nullptr});
    }
    return out;
}

// Returns null past the last item. The pointer refers into the menu, so it is good only while that
// menu lives unchanged.
const juce::PopupMenu::Item* itemAt(const juce::PopupMenu& menu, std::size_t index)
{
    juce::PopupMenu::MenuItemIterator it(menu);
    for (std::size_t n = 0; it.next(); ++n)
        if (n == index)
            return &it.getItem();
    return nullptr;
}

class HostContextMenuTest : public ::testing::Test
{
  protected:
    juce::ScopedJuceInitialiser_GUI gui;
    MenuHost menuHost;
    juce::PopupMenu menu;
    // 0x30000 + 768 + 7 is 0x30307. The same id has to come back in both the populate and the
    // perform call.
    static constexpr clap_id macroId{0x30000 + 3 * 256 + 7};

    // The editor's own item takes index 0. When the host adds something, the separator is at 1 and
    // the host's items start at 2.
    void SetUp() override { menu.addItem(1, "Own item"); }
};

TEST_F(HostContextMenuTest, HostWithoutExtensionOrItemsLeavesTheMenuAsItWas)
{
    // A null host is accepted and adds nothing.
    populateMenuFromHost(menu, macroId, nullptr);
    EXPECT_EQ(menu.getNumItems(), 1);

    menuHost.offerFinal = false;
    populateMenuFromHost(menu, macroId, &menuHost.host);
    EXPECT_EQ(menu.getNumItems(), 1);
    EXPECT_TRUE(menuHost.populateTargets.empty());

    // Offered but silent: no separator either.
    menuHost.offerFinal = true;
    populateMenuFromHost(menu, macroId, &menuHost.host);
    ASSERT_EQ(menuHost.populateTargets.size(), 1u);
    EXPECT_EQ(menuHost.populateTargets[0].kind,
              static_cast<std::uint32_t>(CLAP_CONTEXT_MENU_TARGET_KIND_PARAM));
    EXPECT_EQ(menuHost.populateTargets[0].id, macroId);
    EXPECT_EQ(menu.getNumItems(), 1);
}

TEST_F(HostContextMenuTest, ItemsFollowASeparatorAndChoicesReachTheHost)
{
    menuHost.script = [](const clap_context_menu_builder_t* b)
    {
        entry(b, "Automate", true, 11);
        // The two flags differ on purpose, disabled but checked, so that mixing them up would show
        // in the checks below.
        const clap_context_menu_check_entry_t check{"Learn", false, true, 12};
        b->add_item(b, CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY, &check);
        b->add_item(b, CLAP_CONTEXT_MENU_ITEM_SEPARATOR, nullptr);
        const clap_context_menu_item_title_t title{"Host", true};
        b->add_item(b, CLAP_CONTEXT_MENU_ITEM_TITLE, &title);
    };
    populateMenuFromHost(menu, macroId, &menuHost.host);

    const auto items = itemsOf(menu);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].text, "Own item");
    EXPECT_TRUE(items[1].separator);
    EXPECT_EQ(items[2].text, "Automate");
    EXPECT_TRUE(items[2].enabled);
    EXPECT_FALSE(items[2].ticked);
    EXPECT_EQ(items[3].text, "Learn");
    EXPECT_FALSE(items[3].enabled);
    EXPECT_TRUE(items[3].ticked);
    EXPECT_TRUE(items[4].separator);
    EXPECT_TRUE(items[5].header);
    EXPECT_EQ(items[5].text, "Host");

    // Nothing is performed until the user chooses.
    EXPECT_TRUE(menuHost.performed.empty());
    // Index 3 is "Learn". Its action is called directly, so being disabled does not stop it here,
    // and its id 12 differs from the 11 of "Automate".
    const auto* chosen = itemAt(menu, 3);
    ASSERT_TRUE(chosen && chosen->action);
    chosen->action();
    ASSERT_EQ(menuHost.performed.size(), 1u);
    EXPECT_EQ(menuHost.performed[0].kind,
              static_cast<std::uint32_t>(CLAP_CONTEXT_MENU_TARGET_KIND_PARAM));
    EXPECT_EQ(menuHost.performed[0].parameter, macroId);
    EXPECT_EQ(menuHost.performed[0].action, 12u);

    // A host that has withdrawn its extension by then is not called.
    menuHost.offerFinal = false;
    // The extension is asked for again at the moment of choice, so the count stays at 1. The host
    // pointer is used that late too, so the host must outlive the menu.
    itemAt(menu, 2)->action();
    EXPECT_EQ(menuHost.performed.size(), 1u);
}

TEST_F(HostContextMenuTest, DraftExtensionIsUsedWhenTheFinalOneIsAbsent)
{
    menuHost.offerFinal = false;
    menuHost.offerDraft = true;
    menuHost.script = [](const clap_context_menu_builder_t* b) { entry(b, "Draft", true, 5); };
    populateMenuFromHost(menu, macroId, &menuHost.host);
    // The own item, the separator and "Draft".
    ASSERT_EQ(itemsOf(menu).size(), 3u);
    itemAt(menu, 2)->action();
    ASSERT_EQ(menuHost.performed.size(), 1u);
    EXPECT_EQ(menuHost.performed[0].action, 5u);
}

TEST_F(HostContextMenuTest, NestedSubmenusKeepTheirLabelsAndAreAlwaysEnabled)
{
    menuHost.script = [](const clap_context_menu_builder_t* b)
    {
        beginSubmenu(b, "Outer", false);
        beginSubmenu(b, "Inner", true);
        entry(b, "Deep", true, 9);
        endSubmenu(b);
        endSubmenu(b);
        // After two ends the builder must be back at the top level; with one lost, "After" would
        // land inside "Outer".
        entry(b, "After", true, 10);
    };
    populateMenuFromHost(menu, macroId, &menuHost.host);

    const auto top = itemsOf(menu);
    ASSERT_EQ(top.size(), 4u);
    EXPECT_TRUE(top[1].separator);
    EXPECT_EQ(top[2].text, "Outer");
    EXPECT_TRUE(top[2].hasSubmenu);
    // The host described "Outer" as disabled. It is enabled all the same, which keeps the entries
    // inside it within reach.
    EXPECT_TRUE(top[2].enabled);
    EXPECT_EQ(top[3].text, "After");

    const auto& outer = *itemAt(menu, 2)->subMenu;
    const auto second = itemsOf(outer);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].text, "Inner");
    EXPECT_TRUE(second[0].hasSubmenu);
    EXPECT_TRUE(second[0].enabled);

    const auto& inner = *itemAt(outer, 0)->subMenu;
    const auto third = itemsOf(inner);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].text, "Deep");
    // An entry two levels down reports to the host in the same way as one at the top.
    itemAt(inner, 0)->action();
    ASSERT_EQ(menuHost.performed.size(), 1u);
    EXPECT_EQ(menuHost.performed[0].action, 9u);
}

TEST_F(HostContextMenuTest, UnknownKindsAndUnbalancedSubmenusAddOnlyTheSeparator)
{
    menuHost.script = [](const clap_context_menu_builder_t* b)
    {
        // Kind 6 and kind 1000 are both answered with true, though no item comes of either.
        EXPECT_TRUE(b->add_item(b, 6, nullptr));
        EXPECT_TRUE(b->add_item(b, 1000, nullptr));
        endSubmenu(b); // no submenu is open: the editor's menu stays where it is
        // A submenu joins its parent when it is ended. This one is not, so it is dropped together
        // with its entry "Lost".
        beginSubmenu(b, "Never ended", true);
        entry(b, "Lost", true, 1);
    };
    populateMenuFromHost(menu, macroId, &menuHost.host);
    const auto items = itemsOf(menu);
    // The separator still appears although no host item follows it; a host that adds nothing at
    // all gets none.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Own item");
    EXPECT_TRUE(items[1].separator);
}
} // namespace
