// What the browser pane's tests share: the editor's sends taken off the engine's queue, and a
// fake editor for the pane.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include <tao/json/value.hpp>

#include "messaging/ClientMessageCodec.h"
#include "messaging/MessageController.h"

#include "browser-ui/BrowserPane.h"
#include "editor-responses/EditorSends.h"
#include "messaging_test_support.h"

namespace klvn::test
{

/// The browser pane's editor: locations, menus, chooser and alerts under the test's control.
struct FakeBrowserEditor : ui::app::browser_ui::BrowserPaneHost
{
    ui::app::EditorSends& sendPath() override { return sends; }
    ui::app::EngineCopies& uiState() override { return copies; }
    infrastructure::DefaultsProvider* userDefaults() override { return defaults; }
    // Returns a copy, so a test that edits locations changes nothing in a pane until the pane
    // lists again; the counter shows when it did.
    std::vector<ui::app::browser_ui::LocationEntry> listBrowserLocations() override
    {
        ++listings;
        return locations;
    }
    void revealFolder(const std::filesystem::path& folder) override { revealed.push_back(folder); }
    // Nothing is opened: the callback is kept, and the test answers it when it likes, with an
    // empty vector standing for a cancelled choice.
    void chooseDirectory(std::function<void(std::vector<std::filesystem::path>)> done) override
    {
        chooser = std::move(done);
    }
    juce::Colour themeColour(const std::string&) override { return juce::Colours::grey; }
    void displayError(const std::string& title, const std::string& message) override
    {
        errors.emplace_back(title, message);
    }
    std::vector<sample::compound::CompoundElement>
    listContainerContents(const std::filesystem::path& path) override
    {
        // Counted before the lister runs, so a lister that throws is counted as well. With no
        // lister set, a container has no elements.
        ++containerListings;
        return containerLister ? containerLister(path)
                               : std::vector<sample::compound::CompoundElement>{};
    }
    // Keeps only the latest menu and its callback; the next menu replaces both.
    void showMenu(juce::PopupMenu m, std::function<void(int)> chosen) override
    {
        menu = std::move(m);
        menuChosen = std::move(chosen);
    }

    // Takes the messages off the queue, so each call returns just what was sent since the one
    // before.
    std::vector<tao::json::value> taken() { return takeClientMessages(manual.controller()); }
    // Searches the top level of the last menu and returns the first item whose text matches
    // exactly. 0 means not found, and is also what JUCE reports for a dismissed menu, so check the
    // id before answering with it.
    int menuItemId(const std::string& text)
    {
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().text == juce::String(text))
                return it.getItem().itemID;
        return 0;
    }

    // Must stay declared before sends, which is initialised from its controller: members are built
    // in declaration order.
    ManualEngine manual;
    ui::app::EditorSends sends{manual.controller()};
    ui::app::EngineCopies copies;
    // Tests rely on this order and on the leading numbers: source 2 shows just the two entries
    // marked 1, the first of them at index 2.
    std::vector<ui::app::browser_ui::LocationEntry> locations{
        {0, "/", "/"},
        {0, "/home/u", "/home/u"},
        {1, "User Patches", "/home/u/Patches"},
        {1, "/data/kits", "/data/kits"}};
    int listings{0};
    std::vector<std::filesystem::path> revealed;
    std::function<void(std::vector<std::filesystem::path>)> chooser;
    juce::PopupMenu menu;
    std::function<void(int)> menuChosen;
    std::vector<std::pair<std::string, std::string>> errors;
    std::function<std::vector<sample::compound::CompoundElement>(const std::filesystem::path&)>
        containerLister;
    int containerListings{0};
    // Null unless a test sets it, which it must do before building the pane for stored settings to
    // be picked up.
    infrastructure::DefaultsProvider* defaults{nullptr};
};
} // namespace klvn::test
