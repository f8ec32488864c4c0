// The zone and group processor panes of a real editor over the engine, without a display, fed the
// engine's own refresh in every order in which its three inputs can arrive: the processor type
// list, the lead zone's and lead group's data, and the editor's layout. Each order must leave
// every pane with a processor showing that processor's controls and the engine's values, and no
// alert.
#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "edit-screen/EditScreen.h"
#include "edit-screen-ui/ProcessorPane.h"
#include "other-screens/WelcomeLogScreens.h"
#include "selection/SelectionPayloads.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "messaging/ClientMessageCodec.h"
#include "selection/SelectionManager.h"
#include "screens_test_support.h"
#include "widget_test_support.h"

namespace
{
using klvn::ui::app::edit_screen::ProcessorPane;

// The slots the fixture fills: (zone side, slot, type).
struct Slot
{
    bool forZone;
    int slot;
    int type;
};
constexpr std::array<Slot, 5> filled{{{true, 0, 1},     // Fast SVF
                                      {true, 1, 13},    // Vintage Ladder
                                      {true, 3, 16},    // Utility Filter
                                      {false, 0, 16},   // Utility Filter
                                      {false, 2, 13}}}; // Vintage Ladder

enum class Input
{
    types,
    leadData,
    layout
};

class ProcessorSlotArrivalTest : public klvn::test::ScreensTest
{
  protected:
    ProcessorSlotArrivalTest()
    {
        std::lock_guard guard(engine->engineMutex);
        auto& part = *engine->patch->parts[0];
        part.addGroup(std::make_unique<klvn::engine::Group>());
        auto& group = *part.groups.back();
        group.addZone(std::make_unique<klvn::engine::Zone>());
        auto& zone = *group.zones.back();
        for (const auto& s : filled)
            if (s.forZone)
                zone.setProcessorType(s.slot, s.type);
            else
                group.setProcessorType(s.slot, s.type);
        // Values away from the types' defaults, so that a pane showing defaults is told apart.
        for (auto& storage : zone.processorStorage)
            storage.floatParams[1] = 0.375f;
        for (auto& storage : group.processorStorage)
            storage.floatParams[1] = 0.375f;
        auto& sm = *engine->selectionManager;
        const auto g = static_cast<std::int16_t>(part.groups.size() - 1);
        sm.selectedPart = 0;
        sm.selectedZones[0] = {{0, g, 0}};
        sm.leadZone[0] = {0, g, 0};
        sm.selectedGroups[0] = {{0, g, -1}};
        sm.leadGroup[0] = {0, g, -1};
    }

    /// The engine's full refresh as encoded messages, split into the type list and the rest.
    void captureRefresh(std::vector<std::string>& types, std::vector<std::string>& rest)
    {
        auto& c = *engine->messageController;
        klvn::messaging::MessageController::ClientCallback editorsReceiver;
        std::vector<std::string> all;
        {
            std::lock_guard lock(c.clientMutex);
            editorsReceiver = std::exchange(c.clientCallback, [&all](const std::string& message)
                                            { all.push_back(message); });
        }
        engine->sendFullRefreshToClient();
        {
            std::lock_guard lock(c.clientMutex);
            c.clientCallback = editorsReceiver;
        }
        for (auto& m : all)
        {
            const auto id = klvn::messaging::client::decodeClientMessage(m).at("id").as<int>();
            (id == 9 ? types : rest).push_back(std::move(m));
        }
    }

    /// The messages handed to the editor's receiver, as the serialization thread hands them.
    void deliver(const std::vector<std::string>& messages)
    {
        auto& c = *engine->messageController;
        {
            std::lock_guard lock(c.clientMutex);
            for (const auto& m : messages)
                c.clientCallback(m);
        }
        editor->drainInbox();
    }

    ProcessorPane& pane(const Slot& s)
    {
        auto& screen = *editor->editScreen;
        auto& set = s.forZone ? screen.zoneElements->processors : screen.groupElements->processors;
        return *set[static_cast<std::size_t>(s.slot)];
    }

    const klvn::dsp::processor::ProcessorStorage& engineStorage(const Slot& s)
    {
        auto& group = *engine->patch->parts[0]->groups.back();
        return s.forZone ? group.zones.back()->processorStorage[static_cast<std::size_t>(s.slot)]
                         : group.processorStorage[static_cast<std::size_t>(s.slot)];
    }
};

// The pane's value widgets, each bound to one of its parameters.
int boundValueWidgets(const ProcessorPane& p)
{
    int n = 0;
    for (const auto* table : {&p.floatEditors, &p.jsonFloatEditors})
        n += static_cast<int>(std::count_if(table->begin(), table->end(),
                                            [](const auto& w) { return w != nullptr; }));
    for (const auto* table : {&p.intEditors, &p.jsonIntEditors})
        n += static_cast<int>(std::count_if(table->begin(), table->end(),
                                            [](const auto& w) { return w != nullptr; }));
    return n;
}

TEST_F(ProcessorSlotArrivalTest, EveryArrivalOrderShowsEveryProcessorsControls)
{
    std::vector<std::string> types, leadData;
    captureRefresh(types, leadData);
    ASSERT_EQ(types.size(), 1u);

    std::array<Input, 3> order{Input::types, Input::leadData, Input::layout};
    std::vector<int> widgetsInFirstOrder;
    do
    {
        std::string name;
        for (const auto i : order)
            name += i == Input::types ? "types " : i == Input::leadData ? "lead-data " : "layout ";
        SCOPED_TRACE(name);
        // A new editor each time, laid out at no size until its layout arrives.
        reopenEditor();
        editor->setSize(0, 0);
        editor->model.copies.processorTypes.clear();
        for (const auto i : order)
            switch (i)
            {
            case Input::types:
                deliver(types);
                break;
            case Input::leadData:
                deliver(leadData);
                break;
            case Input::layout:
                editor->setSize(klvn::ui::app::KLVNEditor::naturalWidth,
                                klvn::ui::app::KLVNEditor::naturalHeight);
                break;
            }
        widget_test::drainMessages();

        EXPECT_FALSE(editor->model.alert.open)
            << editor->model.alert.title << ": " << editor->model.alert.text;
        std::vector<int> widgets;
        for (const auto& s : filled)
        {
            SCOPED_TRACE((s.forZone ? "zone slot " : "group slot ") + std::to_string(s.slot));
            auto& p = pane(s);
            EXPECT_TRUE(p.isEnabled());
            EXPECT_EQ(p.processorControlDescription.type, s.type);
            EXPECT_EQ(p.processorView.type, s.type);
            EXPECT_FLOAT_EQ(p.processorView.floatParams[1], engineStorage(s).floatParams[1]);
            EXPECT_GT(p.processorControlDescription.numFloatParams, 0);
            widgets.push_back(boundValueWidgets(p));
            EXPECT_GT(widgets.back(), 0);
        }
        if (widgetsInFirstOrder.empty())
            widgetsInFirstOrder = widgets;
        else
            EXPECT_EQ(widgets, widgetsInFirstOrder);
    } while (std::next_permutation(order.begin(), order.end()));
}

// A slot described without its parameters cannot be laid out: the pane says so in the alert,
// and the log screen keeps the same lines.
TEST_F(ProcessorSlotArrivalTest, ALayoutThatFindsNoParametersIsReportedAndLogged)
{
    refreshFromEngine();
    ASSERT_FALSE(editor->model.alert.open);
    klvn::dsp::processor::ProcessorControlDescription typeOnly;
    typeOnly.type = 1;
    typeOnly.typeDisplayName = "Fast SVF";
    klvn::dsp::processor::ProcessorStorage storage;
    storage.type = 1;
    klvn::messaging::client::sendProcessorDataToClient(true, 0, true, typeOnly, storage,
                                                       *engine->messageController);
    editor->drainInbox();
    widget_test::drainMessages();
    const std::string line = "Int attachment 0 is not initialized on stereo";
    ASSERT_TRUE(editor->model.alert.open);
    EXPECT_NE(editor->model.alert.text.find(line), std::string::npos) << editor->model.alert.text;
    editor->handleKeyCommand(klvn::ui::app::KeyCommands::showLog);
    ASSERT_TRUE(editor->logScreen->isVisible());
    const auto log = editor->logScreen->textArea->getText();
    EXPECT_TRUE(log.contains("[JSON Error : stereo] " + line)) << log;
    EXPECT_TRUE(log.contains("[JSON Error : f0] Float attachment 0 is not initialized on f0"));
}
} // namespace
