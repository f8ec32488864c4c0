// What the sidebar component tests share: an editor over an engine whose serialization thread
// is stopped, the sidebar on that editor, and the messages between them.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tao/json/value.hpp>

#include <unistd.h>

#include "engine/Engine.h"
#include "infrastructure/DefaultsProvider.h"
#include "messaging/ClientMessageCodec.h"
#include "protocol/ClientToEngineMessageId.h"

#include "editor-impl/KLVNEditor.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "messaging_test_support.h"
#include "widget_test_support.h"

namespace klvn::test
{
using Client = messaging::client::ClientToEngineMessageId;
using ui::app::edit_screen::PartGroupSidebar;

struct SidebarRig
{
    /// With `userDefaults`, the editor keeps its user defaults in a folder of its own.
    explicit SidebarRig(std::initializer_list<int> zonesPerGroup, int height = 700,
                        bool userDefaults = false)
    {
        addGroupsToFirstPart(*manual.engine, zonesPerGroup);
        if (userDefaults)
        {
            folder = std::filesystem::temp_directory_path() /
                     ("kelvane-sidebar-" + std::to_string(::getpid()));
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            defaults = std::make_unique<infrastructure::DefaultsProvider>(
                nullptr, [](const std::string&, const std::string&) {}, folder, "Kelvane");
        }
        editor = std::make_unique<ui::app::KLVNEditor>(manual.controller(), defaults.get());
        sidebar = std::make_unique<PartGroupSidebar>(editor.get());
        sidebar->setBounds(0, 0, 196, height);
        taken();
    }
    ~SidebarRig()
    {
        sidebar.reset();
        editor.reset();
        widget_test::drainMessages();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }

    /// The engine's full refresh, read by the editor, then one idle tick of the sidebar.
    void fullRefresh()
    {
        {
            std::lock_guard guard(manual.engine->engineMutex);
            manual.engine->sendFullRefreshToClient();
        }
        manual.controller().drainAudioToSerialRing();
        editor->drainInbox();
        sidebar->processPendingRefresh();
    }

    /// The engine's messages handed to the editor and read.
    void deliver()
    {
        manual.controller().drainAudioToSerialRing();
        editor->drainInbox();
    }

    /// Every queued client message, encoded, removed from the queue.
    std::vector<std::string> takenRaw()
    {
        auto& c = manual.controller();
        std::lock_guard lock(c.inboundMutex);
        std::vector<std::string> out(c.inboundQueue.begin(), c.inboundQueue.end());
        c.inboundQueue.clear();
        return out;
    }
    /// The same, decoded as the serialization thread would.
    std::vector<tao::json::value> taken()
    {
        std::vector<tao::json::value> out;
        for (const auto& m : takenRaw())
            out.push_back(messaging::client::decodeClientMessage(m));
        return out;
    }
    /// Hands the editor's queued messages to the engine and the engine's answers back to the
    /// editor, then runs the sidebar's idle refresh.
    void roundTrip()
    {
        for (const auto& m : takenRaw())
            manual.dispatch(m);
        manual.controller().drainAudioToSerialRing();
        editor->drainInbox();
        sidebar->processPendingRefresh();
    }

    /// Runs a decoded message in the engine and brings its answers to the sidebar.
    void engineRuns(const tao::json::value& message)
    {
        manual.dispatch(messaging::client::encodeEnvelope(
            messaging::client::clientMessageId(message), message.at("object")));
        deliver();
        sidebar->processPendingRefresh();
    }

    ManualEngine manual;
    std::filesystem::path folder;
    std::unique_ptr<infrastructure::DefaultsProvider> defaults;
    std::unique_ptr<ui::app::KLVNEditor> editor;
    std::unique_ptr<PartGroupSidebar> sidebar;
};

inline std::int32_t idOf(const tao::json::value& m)
{
    return messaging::client::clientMessageId(m);
}
inline std::int32_t idOf(Client c)
{
    return static_cast<std::int32_t>(c);
}

/// The ids of the messages, in order.
inline std::vector<std::int32_t> idsOf(const std::vector<tao::json::value>& messages)
{
    std::vector<std::int32_t> out;
    for (const auto& m : messages)
        out.push_back(idOf(m));
    return out;
}

/// The item with the text, searched in submenus too; null when there is none.
inline const juce::PopupMenu::Item* findItem(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

/// The item's action run, as a menu choice runs it.
inline void choose(const juce::PopupMenu& menu, const juce::String& text)
{
    const auto* item = findItem(menu, text);
    ASSERT_NE(item, nullptr) << text;
    ASSERT_TRUE(item->action) << text;
    item->action();
}

/// The ticked items of the menu's top level.
inline std::vector<std::string> tickedItems(const juce::PopupMenu& menu)
{
    std::vector<std::string> out;
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
        if (it.getItem().isTicked)
            out.push_back(it.getItem().text.toStdString());
    return out;
}

/// The texts of the menu's top level, headers included, separators as "-".
inline std::vector<std::string> topLevelTexts(const juce::PopupMenu& menu)
{
    std::vector<std::string> out;
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
        out.push_back(it.getItem().isSeparator ? "-" : it.getItem().text.toStdString());
    return out;
}

/// A mono 16-bit WAV file of `frames` frames of a quiet ramp.
inline void writeWav(const std::filesystem::path& path, std::uint32_t frames)
{
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t rate = 48000, bytes = frames * 2;
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (std::uint32_t i = 0; i < frames; ++i)
        u16(static_cast<std::uint16_t>(i % 2000));
}
} // namespace klvn::test
