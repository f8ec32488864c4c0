// The browser panes over the real editor and engine: a pane built on the editor lists the
// engine browser's locations, and the engine's browser messages reach it through the editor's
// inbound queue (33 re-reads the locations, 34 renames the header, 30 restores the edit screen's
// source and directory and no other pane's).
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "browser-ui/BrowserPane.h"
#include "editor-impl/KLVNEditor.h"
#include "engine/Engine.h"
#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"
#include "client/EngineServicesFactory.h"

namespace
{
using klvn::ui::app::KLVNEditor;
using klvn::ui::app::browser_ui::BrowserPane;

struct BrowserPaneOnTheEditor : ::testing::Test
{
    BrowserPaneOnTheEditor()
    {
        engine =
            std::make_unique<klvn::engine::Engine>(klvn::messaging::client::makeEngineServices());
        engine->messageController->stop();
        editor = std::make_unique<KLVNEditor>(*engine->messageController, nullptr);
        editor->engineBrowser = engine->browser.get();
    }
    ~BrowserPaneOnTheEditor() override
    {
        editor.reset();
        engine.reset();
    }
    // An engine message, as the serialization thread hands it to the editor.
    template <typename Payload> void arrive(int id, const Payload& payload)
    {
        const auto encoded = klvn::messaging::client::encodeMessage(id, payload);
        {
            std::lock_guard lock(engine->messageController->clientMutex);
            engine->messageController->clientCallback(encoded);
        }
        editor->drainInbox();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<klvn::engine::Engine> engine;
    std::unique_ptr<KLVNEditor> editor;
};

TEST_F(BrowserPaneOnTheEditor, EngineMessagesReachTheRegisteredPanes)
{
    const auto screensListeners = editor->listenerCount(); // the editor's own screens
    auto edit = std::make_unique<BrowserPane>(*editor);
    BrowserPane mixer(*editor);
    edit->takesStoredBrowserState = true;
    ASSERT_FALSE(edit->model.locations.empty());
    const auto& locations = edit->model.locations;
    const auto patches = std::find_if(locations.begin(), locations.end(),
                                      [](const auto& l) { return l.name == "User Patches"; });
    ASSERT_NE(patches, locations.end());
    EXPECT_EQ(locations.front().path, std::filesystem::path("/"));

    arrive(34, std::pair<std::int32_t, std::int32_t>{12, 0});
    EXPECT_EQ(edit->name, "BROWSER (12; 0)");
    EXPECT_EQ(mixer.name, "BROWSER (12; 0)");

    const auto folder = patches->path;
    const auto listed = edit->model.locations;
    edit->model.locations.clear();
    mixer.model.locations.clear();
    arrive(33, true);
    EXPECT_EQ(edit->model.locations, listed);
    EXPECT_EQ(mixer.model.locations, listed);

    std::filesystem::create_directories(folder);
    arrive(30, std::map<std::string, std::string>{{"browser.source", "2x"},
                                                  {"browser.path", folder.string()}});
    EXPECT_EQ(edit->model.source, 2);
    EXPECT_EQ(mixer.model.source, 0);
    EXPECT_EQ(edit->devicesPane->fileList->currentPath, folder);

    // A pane that goes is forgotten by the editor.
    edit.reset();
    EXPECT_EQ(editor->listenerCount(), screensListeners + 1);
    arrive(34, std::pair<std::int32_t, std::int32_t>{0, 0});
    EXPECT_EQ(mixer.name, "BROWSER");
}

// The editor's listeners hear in the order they registered; one that another removes while they
// hear is not called afterwards, nor on later messages.
TEST_F(BrowserPaneOnTheEditor, AListenerRemovedWhileTheOthersHearIsNotCalled)
{
    struct Heard : klvn::ui::app::EditorServices::Listener
    {
        Heard(std::vector<std::string>& l, std::string n) : log(l), name(std::move(n)) {}
        void onBrowserWorkerStatus(std::int32_t, std::int32_t) override
        {
            log.push_back(name);
            if (removes)
                onHear();
        }
        std::vector<std::string>& log;
        std::string name;
        bool removes{false};
        std::function<void()> onHear;
    };
    std::vector<std::string> log;
    Heard first(log, "first"), second(log, "second"), third(log, "third");
    editor->addListener(&first);
    editor->addListener(&second);
    editor->addListener(&third);
    editor->addListener(&first); // once only
    arrive(34, std::pair<std::int32_t, std::int32_t>{0, 0});
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));

    log.clear();
    first.removes = true;
    first.onHear = [&] { editor->removeListener(&second); };
    arrive(34, std::pair<std::int32_t, std::int32_t>{1, 0});
    arrive(34, std::pair<std::int32_t, std::int32_t>{2, 0});
    EXPECT_EQ(log, (std::vector<std::string>{"first", "third", "first", "third"}));
    editor->removeListener(&first);
    editor->removeListener(&third);
}
} // namespace
