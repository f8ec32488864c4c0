// What the overlay screens' tests share: a real engine whose serialization thread is stopped (the
// test runs its steps), a real editor over it with user defaults in a folder of the test's own,
// and the messages the editor queued for the engine, decoded.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tao/json/value.hpp>

#include "editor-impl/KLVNEditor.h"
#include "engine/Engine.h"
#include "infrastructure/DefaultsProvider.h"
#include "messaging/ClientMessageCodec.h"
#include "client/ClientMessageDispatch.h"
#include "client/EngineServicesFactory.h"

namespace klvn::test
{
namespace fs = std::filesystem;

struct Sent
{
    int id;
    tao::json::value object;
};

inline fs::path freshFolder(const std::string& name)
{
    static int counter = 0;
    auto folder =
        fs::temp_directory_path() /
        ("kelvane-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

inline void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

struct ScreensRig
{
    ScreensRig() : folder(freshFolder("screens"))
    {
        defaults = std::make_unique<infrastructure::DefaultsProvider>(
            nullptr, [](const std::string&, const std::string&) {}, folder, "Kelvane");
        engine = std::make_unique<engine::Engine>(messaging::client::makeEngineServices());
        engine->messageController->stop();
        editor = std::make_unique<ui::app::KLVNEditor>(*engine->messageController, defaults.get());
        editor->drainInbox();
        (void)sent();
    }
    ~ScreensRig()
    {
        editor.reset();
        engine.reset();
        defaults.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    /// The messages the editor queued and the engine has not taken, decoded.
    std::vector<Sent> queued()
    {
        auto& c = *engine->messageController;
        std::vector<Sent> out;
        std::lock_guard lock(c.inboundMutex);
        for (const auto& m : c.inboundQueue)
        {
            const auto v = messaging::client::decodeClientMessage(m);
            out.push_back({v.at("id").as<int>(), v.at("object")});
        }
        return out;
    }
    /// The same, and the queue is emptied.
    std::vector<Sent> sent()
    {
        auto out = queued();
        auto& c = *engine->messageController;
        std::lock_guard lock(c.inboundMutex);
        c.inboundQueue.clear();
        return out;
    }
    std::vector<int> sentIds()
    {
        std::vector<int> ids;
        for (const auto& m : sent())
            ids.push_back(m.id);
        return ids;
    }
    /// The engine handles what the editor queued, as its serialization thread would, and the
    /// editor then takes the engine's answers.
    void engineHandlesQueue()
    {
        auto& c = *engine->messageController;
        std::deque<std::string> queued;
        {
            std::lock_guard lock(c.inboundMutex);
            queued.swap(c.inboundQueue);
        }
        for (const auto& m : queued)
        {
            std::lock_guard guard(engine->engineMutex);
            messaging::client::dispatchClientMessage(m, *engine, c);
        }
        editor->drainInbox();
    }
    void refreshFromEngine()
    {
        engine->sendFullRefreshToClient();
        editor->drainInbox();
    }

    fs::path folder;
    std::unique_ptr<infrastructure::DefaultsProvider> defaults;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<ui::app::KLVNEditor> editor;
};

/// A mouse event at a position of the component, as its own handlers receive it.
inline juce::MouseEvent mouseAt(juce::Component& c, float x, float y)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {x, y},
                            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, 0.f, 0.f, 0.f, 0.f, &c, &c,
                            now, {x, y}, now, 1, false);
}

/// The component painted alone into an image of its size.
inline juce::Image paintedImage(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, std::max(c.getWidth(), 1), std::max(c.getHeight(), 1),
                      true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, false);
    return image;
}
} // namespace klvn::test
