// What the screens' tests share: an editor over a real engine whose serialization thread is
// stopped, so that every message the editor sends stays queued until the test takes it, and
// every engine report is handled when the test drains the editor's inbox.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <filesystem>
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
#include "messaging/MessageController.h"
#include "client/EngineServicesFactory.h"

namespace klvn::test
{
struct SentMessage
{
    int id;
    tao::json::value object;
};

inline std::string rectText(juce::Rectangle<int> r)
{
    return std::to_string(r.getX()) + "," + std::to_string(r.getY()) + "," +
           std::to_string(r.getWidth()) + "," + std::to_string(r.getHeight());
}

class ScreensTest : public ::testing::Test
{
  protected:
    ScreensTest()
        : folder(std::filesystem::temp_directory_path() /
                 ("kelvane-screens-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        defaults = std::make_unique<infrastructure::DefaultsProvider>(
            nullptr, [](const std::string&, const std::string&) {}, folder, "Kelvane");
        engine = std::make_unique<engine::Engine>(messaging::client::makeEngineServices());
        engine->messageController->stop();
        reopenEditor();
    }
    ~ScreensTest() override
    {
        editor.reset();
        engine.reset();
        defaults.reset();
        std::filesystem::remove_all(folder);
    }

    /// A new editor over the same engine and user defaults, as when the host reopens it.
    void reopenEditor()
    {
        editor.reset();
        editor = std::make_unique<ui::app::KLVNEditor>(*engine->messageController, defaults.get());
        (void)sent();
    }

    /// The messages the editor queued for the engine since the last call, decoded.
    std::vector<SentMessage> sent()
    {
        auto& c = *engine->messageController;
        std::vector<SentMessage> out;
        std::lock_guard lock(c.inboundMutex);
        for (const auto& m : c.inboundQueue)
        {
            const auto v = messaging::client::decodeClientMessage(m);
            out.push_back({v.at("id").as<int>(), v.at("object")});
        }
        c.inboundQueue.clear();
        return out;
    }

    /// The engine's full refresh, handled by the editor.
    void refreshFromEngine()
    {
        engine->sendFullRefreshToClient();
        editor->drainInbox();
    }

    std::filesystem::path folder;
    std::unique_ptr<infrastructure::DefaultsProvider> defaults;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<ui::app::KLVNEditor> editor;
};
} // namespace klvn::test
