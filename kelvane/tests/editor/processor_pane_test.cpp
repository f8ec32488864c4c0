// The processor pane over a real engine's records, without a window: slot data as the engine
// writes it, gestures on the pane's widgets, the type menu walked and run, drops, copy, cut and
// paste, and layout documents with faults. What the pane sends is decoded from the engine's queue.
#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tao/json/value.hpp>

#include "theme/ColorMap.h"
#include "edit-screen-ui/EqDisplay.h"
#include "editor-impl/KLVNEditor.h"
#include "edit-screen-ui/ListLayout.h"
#include "edit-screen-ui/ProcessorPane.h"
#include "edit-screen-ui/SinePlusDisplay.h"
#include "sidebar-logic/VoiceEffectPresets.h"
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorMemoryPool.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "selection/SelectionManager.h"
#include "test_support/CapturedLog.h"
#include "undo_manager/UndoHistory.h"
#include "json/ProcessorDescriptionsJson.h"
#include "json_records/ProcessorStorageJson.h"
#include "messaging/ClientMessageCodec.h"
#include "client/ClientMessageDispatch.h"
#include "client/EngineServicesFactory.h"
#include "nxa/jucegui/components/JogUpDownButton.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/MultiSwitch.h"
#include "nxa/jucegui/components/Sliders.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "processor_test_support.h"
#include "reference_images.h"

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace processor_pane_test
{
namespace ed = klvn::ui::app::edit_screen;
namespace proc = klvn::dsp::processor;
using klvn::ui::app::KLVNEditor;

struct Sent
{
    int id;
    tao::json::value object;
};

class ProcessorPaneTest : public ::testing::Test
{
  protected:
    ProcessorPaneTest()
    {
        engine =
            std::make_unique<klvn::engine::Engine>(klvn::messaging::client::makeEngineServices());
        engine->messageController->stop();
        editor = std::make_unique<KLVNEditor>(*engine->messageController, nullptr);
        engine->sendFullRefreshToClient();
        editor->drainInbox();
        types = ed::readProcessorTypes(editor->model.copies.processorTypes);
        (void)taken();
    }
    ~ProcessorPaneTest() override
    {
        panes.clear();
        editor.reset();
        engine.reset();
    }

    std::vector<Sent> taken()
    {
        std::vector<Sent> out;
        auto& c = *engine->messageController;
        std::lock_guard lock(c.inboundMutex);
        for (const auto& m : c.inboundQueue)
        {
            const auto v = klvn::messaging::client::decodeClientMessage(m);
            out.push_back({v.at("id").as<int>(), v.at("object")});
        }
        c.inboundQueue.clear();
        return out;
    }

    ed::ProcessorPane& pane(int index, bool forZone)
    {
        panes.push_back(std::make_unique<ed::ProcessorPane>(editor.get(), index, forZone));
        panes.back()->setBounds(0, 0, 215, 148 + 24);
        return *panes.back();
    }

    // The slot as the engine describes a fresh processor of the type, through message 23's JSON.
    void feed(ed::ProcessorPane& p, proc::ProcessorType type, bool consistent = true)
    {
        if (type == 0)
            return p.updateSlotData({}, {});
        klvn::test::RecordingPool pool;
        klvn::test::ProcessorSlot slot(type, false, false, &pool);
        slot.storage.type = type;
        slot.storage.procTypeConsistent = consistent;
        for (std::size_t i = 0; i < slot.floats.size(); ++i)
            slot.storage.floatParams[i] = slot.floats[i];
        // As the editor's handler of message 23 stores it.
        const auto description = slot.p->getControlDescription();
        klvn::ui::app::ProcessorPaneState state;
        state.enabled = true;
        state.severalTypes = !consistent;
        state.typeDisplayName = description.typeDisplayName;
        state.description = {klvn::json::processorControlDescriptionToJson(description)};
        state.storage = {klvn::json::processorStorageToJson(slot.storage)};
        p.updateFromModel(state, types);
    }

    static void drain()
    {
        for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
        {
        }
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<klvn::engine::Engine> engine;
    std::unique_ptr<KLVNEditor> editor;
    ed::ProcessorTypeList types;
    std::vector<std::unique_ptr<ed::ProcessorPane>> panes;
};

TEST_F(ProcessorPaneTest, AKnobTurnIsOneBracketedGesture)
{
    auto& p = pane(2, true);
    feed(p, 50); // no layout document: the hand-made virtual analog layout
    EXPECT_EQ(p.getName(), "Virtual Analog");
    auto* knob = dynamic_cast<nxa::jucegui::components::Knob*>(p.floatEditors[0].get());
    ASSERT_NE(knob, nullptr);
    (void)taken();

    knob->onBeginEdit();
    p.floatAttachments[0]->setValueFromGUI(p.floatAttachments[0]->getMax());
    p.floatAttachments[0]->setValueFromGUI(p.floatAttachments[0]->getMin());
    knob->onEndEdit();
    const auto sent = taken();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].id, 12);
    EXPECT_EQ(sent[0].object, tao::json::value::array({8, true, 2}));
    const auto offset = static_cast<std::int64_t>(offsetof(ed::ProcessorStorage, floatParams));
    EXPECT_EQ(sent[1].id, 52);
    EXPECT_EQ(sent[1].object.at(0), true);
    EXPECT_EQ(sent[1].object.at(1), 2);
    EXPECT_EQ(sent[1].object.at(2), offset);
    EXPECT_EQ(sent[2].object.at(3).as<double>(), p.floatAttachments[0]->getMin());
    EXPECT_EQ(sent[3].id, 13);
    EXPECT_EQ(p.processorView.floatParams[0], p.floatAttachments[0]->getMin());
}

TEST_F(ProcessorPaneTest, SlotDataArrivingMidGestureWaitsForItsEnd)
{
    auto& p = pane(0, false);
    feed(p, 50);
    auto* knob = p.floatEditors[0].get();
    auto* ed0 = dynamic_cast<nxa::jucegui::components::Knob*>(knob);
    ASSERT_NE(ed0, nullptr);
    ed0->onBeginEdit();
    feed(p, 50); // the engine answers during the drag
    EXPECT_EQ(p.floatEditors[0].get(), knob);
    ed0->onEndEdit();
    const auto sent = taken();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().id, 13);
    drain();
    EXPECT_NE(p.floatEditors[0].get(), nullptr);
    EXPECT_EQ(p.openGestures, 0);
}

TEST_F(ProcessorPaneTest, IntegerParametersSendTheirMessageWithoutABracket)
{
    auto& p = pane(1, true);
    feed(p, 50);
    ASSERT_TRUE(p.intAttachments[0]);
    auto* sw = dynamic_cast<nxa::jucegui::components::MultiSwitch*>(p.intEditors[0].get());
    ASSERT_NE(sw, nullptr);
    (void)taken();
    p.intAttachments[0]->setValueFromGUI(1);
    const auto sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 54);
    EXPECT_EQ(
        sent[0].object,
        tao::json::value::array(
            {true, 1, static_cast<std::int64_t>(offsetof(ed::ProcessorStorage, intParams)), 1}));
}

TEST_F(ProcessorPaneTest, TypeMenusOfZoneAndGroupPanes)
{
    auto& zone = pane(0, true);
    auto& group = pane(0, false);
    feed(zone, 0);
    feed(group, 0);
    auto names = [](const juce::PopupMenu& m)
    {
        std::vector<std::string> out;
        juce::PopupMenu::MenuItemIterator it(m);
        while (it.next())
            if (!it.getItem().isSeparator && !it.getItem().isSectionHeader)
                out.push_back(it.getItem().text.toStdString());
        return out;
    };
    const auto zoneMenu = zone.processorTypeMenu();
    const auto groupMenu = group.processorTypeMenu();
    const auto zoneNames = names(zoneMenu);
    const auto groupNames = names(groupMenu);
    EXPECT_EQ(zoneNames.front(), "None");
    EXPECT_EQ(std::count(zoneNames.begin(), zoneNames.end(), "Reverb"), 0);
    EXPECT_EQ(std::count(groupNames.begin(), groupNames.end(), "Reverb"), 1);

    // Choosing Delay > Dual Delay in the group pane sends message 55 with its type.
    juce::PopupMenu::MenuItemIterator it(groupMenu);
    bool ran = false;
    while (it.next())
        if (it.getItem().text == "Delay" && it.getItem().subMenu)
        {
            juce::PopupMenu::MenuItemIterator sub(*it.getItem().subMenu);
            while (sub.next())
                if (sub.getItem().text == "Dual Delay")
                {
                    sub.getItem().action();
                    ran = true;
                }
        }
    ASSERT_TRUE(ran);
    const auto sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 55);
    EXPECT_EQ(sent[0].object, tao::json::value::array({false, 0, 48}));
}

TEST_F(ProcessorPaneTest, DropsSwapOrCopySlots)
{
    auto& one = pane(0, true);
    auto& three = pane(2, true);
    auto& g = pane(1, false);
    three.dropFrom(one, false);
    three.dropFrom(one, true);
    g.dropFrom(pane(3, false), false);
    const auto sent = taken();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].id, 57);
    EXPECT_EQ(sent[0].object, tao::json::value::array({2, 0, false}));
    EXPECT_EQ(sent[1].object, tao::json::value::array({2, 0, true}));
    EXPECT_EQ(sent[2].id, 58);
    EXPECT_EQ(sent[2].object, tao::json::value::array({1, 3, false}));

    juce::DragAndDropTarget::SourceDetails self("Processor", &one, {});
    EXPECT_FALSE(one.isInterestedInDragSource(self));
    EXPECT_TRUE(three.isInterestedInDragSource(self));
}

TEST_F(ProcessorPaneTest, CutAndPasteAcrossKindsRefusingGroupOnlyTypesInZones)
{
    auto& group = pane(1, false);
    auto& zone = pane(3, true);
    feed(group, 46);                                                        // Reverb 1, group only
    EXPECT_FALSE(zone.handleKeyCommand(klvn::ui::app::KeyCommands::paste)); // empty clipboard
    EXPECT_TRUE(group.handleKeyCommand(klvn::ui::app::KeyCommands::cut));
    auto sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 55);
    EXPECT_EQ(sent[0].object, tao::json::value::array({false, 1, 0}));

    // The cut group-only processor does not reach the zone slot.
    const auto before = zone.processorView;
    EXPECT_FALSE(zone.handleKeyCommand(klvn::ui::app::KeyCommands::paste));
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(zone.processorView, before);

    // A zone type cut from the group pane pastes into the zone pane.
    feed(group, 21);
    EXPECT_TRUE(group.handleKeyCommand(klvn::ui::app::KeyCommands::copy));
    EXPECT_TRUE(zone.handleKeyCommand(klvn::ui::app::KeyCommands::paste));
    sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 59);
    EXPECT_EQ(sent[0].object.at(0), true);
    EXPECT_EQ(sent[0].object.at(1), 3);
    proc::ProcessorStorage engineSide;
    klvn::json::processorStorageFromJson(sent[0].object.at(2), engineSide);
    EXPECT_EQ(engineSide.type, 21);
    EXPECT_EQ(zone.processorView.type, 21);
}

TEST_F(ProcessorPaneTest, MixedTypesShowTheCopyToAllButton)
{
    auto& p = pane(0, true);
    feed(p, 21, false);
    EXPECT_EQ(p.getName(), "Multiple");
    ASSERT_TRUE(p.multiCopyButton);
    auto* b = dynamic_cast<nxa::jucegui::components::TextPushButton*>(p.multiCopyButton.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->label, "Copy Chorus to All");
    b->onClick();
    const auto sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 56);
    EXPECT_FALSE(p.handleKeyCommand(klvn::ui::app::KeyCommands::copy));
}

TEST_F(ProcessorPaneTest, EveryLayoutDocumentBuildsWithoutAnError)
{
    auto& p = pane(0, false);
    for (const auto type : ed::typesWithLayoutDocuments())
    {
        feed(p, type);
        EXPECT_FALSE(editor->model.alert.open)
            << type << ": " << editor->model.alert.title << " " << editor->model.alert.text;
        int bound = 0;
        for (const auto& w : p.jsonFloatEditors)
            bound += w != nullptr;
        EXPECT_GT(bound + static_cast<int>(p.jsonOtherEditors.size()), 0) << type;
    }
}

TEST_F(ProcessorPaneTest, LayoutFaultsAreReportedAndTheRestBuilt)
{
    auto& p = pane(0, true);
    feed(p, 21); // two integer parameters
    namespace jdoc = nxa::jucegui::layouts::json_document;
    jdoc::Control c;
    c.name = "bad";
    c.binding = jdoc::Binding{9, "int"};
    jdoc::Class cls;
    cls.controlType = "jog-updown";
    p.createBindAndPosition(c, cls);
    EXPECT_NE(editor->model.alert.text.find("Index 9 is out of range on bad"), std::string::npos);
    c.binding = jdoc::Binding{3, "int"};
    p.createBindAndPosition(c, cls);
    EXPECT_NE(editor->model.alert.text.find("Int attachment 3 is not initialized on bad"),
              std::string::npos);
    // A visible-if on an index outside the table reads as an absent attachment: 0.
    EXPECT_EQ(p.intAttI(9), 0);
    // A label padding that is no number is reported and ignored; the knob and its label are built.
    jdoc::Control knob;
    knob.name = "k";
    knob.label = "Cut";
    knob.binding = jdoc::Binding{0, "float"};
    knob.position = {10, 10, 40, 40};
    jdoc::Class kcls;
    kcls.controlType = "knob";
    kcls.options["label-padding"] = "wide";
    p.createBindAndPosition(knob, kcls);
    EXPECT_NE(p.jsonFloatEditors[0], nullptr);
    EXPECT_NE(editor->model.alert.text.find("[JSON Error : k]Label padding 'wide' is not a number"),
              std::string::npos)
        << editor->model.alert.text;
}
} // namespace processor_pane_test

namespace processor_pane_test
{
TEST_F(ProcessorPaneTest, PresetsApplyAndSendOrReportAndKeepTheSlot)
{
    auto& p = pane(2, true);
    feed(p, 50); // the virtual analog: seven floats, five integers
    const auto written = p.presetXml();
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 14);
    (void)taken();

    // A factory preset: applied, then the whole slot goes to the engine.
    p.applyPresetXml(ed::readFactoryPresetFile("presets/voice-effects/osc-ebwf/SuperTri.vcfx"));
    EXPECT_FALSE(editor->model.alert.open) << editor->model.alert.text;
    auto sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 59);
    proc::ProcessorStorage engineSide;
    klvn::json::processorStorageFromJson(sent[0].object.at(2), engineSide);
    EXPECT_EQ(engineSide.intParams[0], 3);
    EXPECT_EQ(engineSide.intParams[1], 7);

    // A preset of another type and a hostile value: reported, nothing changed or sent.
    const auto before = p.processorView;
    p.applyPresetXml(
        ed::readFactoryPresetFile("presets/voice-effects/3op-pm/Hit Me with an EG.vcfx"));
    EXPECT_EQ(editor->model.alert.title, "Preset Load Error");
    EXPECT_NE(editor->model.alert.text.find("Effect type Mismatch"), std::string::npos);
    p.applyPresetXml("<nxa-voice-effect effect=\"osc-ebwf\" effect-streaming-version=\"1\">"
                     "<float-param index=\"0\" value=\"nan\"/></nxa-voice-effect>");
    EXPECT_NE(editor->model.alert.text.find("Invalid or missing value in float-param at index 0"),
              std::string::npos);
    EXPECT_EQ(p.processorView, before);
    EXPECT_TRUE(taken().empty());
}
} // namespace processor_pane_test

namespace processor_pane_test
{
TEST_F(ProcessorPaneTest, PresetFilesThroughTheDialogs)
{
    const auto dir = std::filesystem::temp_directory_path() / "klvn-pane-preset-files";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto& p = pane(0, false);
    feed(p, 50);
    std::filesystem::path answer = dir / "Mine.txt";
    std::vector<std::string> titles;
    editor->fileChooserSeam =
        [&](const klvn::ui::app::FileChooserRequest& r, klvn::ui::app::ChosenFiles done)
    {
        titles.push_back(r.title);
        EXPECT_EQ(r.patterns, "*.vcfx");
        done({answer});
    };
    p.savePreset();
    // Another extension gets ".vcfx" after it; the file has 14 CR LF lines.
    std::ifstream in(dir / "Mine.txt.vcfx", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 14);
    (void)taken();

    answer = dir / "Mine.txt.vcfx";
    p.loadPreset();
    ASSERT_EQ(taken().size(), 1u); // the whole slot, message 59

    // A FIFO is not read: an alert, nothing sent.
    ASSERT_EQ(::mkfifo((dir / "pipe.vcfx").c_str(), 0600), 0);
    answer = dir / "pipe.vcfx";
    p.loadPreset();
    EXPECT_EQ(editor->model.alert.title, "Preset Load Error");
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Save Voice Effect Preset", "Load Voice Effect Preset",
                                        "Load Voice Effect Preset"}));
    std::filesystem::remove_all(dir);
}
} // namespace processor_pane_test

namespace processor_pane_test
{
TEST(ListLayout, ListsShareTheirRoomAndPlaceEveryComponent)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component a, b, c, d, e;
    // An hlist of height 16 and no width inside a vlist of width 300: two expanding children.
    auto v = ed::makeVList();
    v.x = 10;
    v.y = 20;
    v.width = 300;
    v.height = 100;
    auto h = ed::makeHList();
    h.height = 16;
    for (auto* comp : {&a, &b})
    {
        auto n = ed::makeComponentNode(*comp);
        n.expand = true;
        n.insetY = 2;
        ed::add(h, n);
    }
    ed::add(v, h);
    // A centred 32 x 32 node below it, then an expanding node taking what is left.
    auto centred = ed::makeComponentNode(c);
    centred.width = centred.height = 32;
    centred.centre = true;
    ed::add(v, centred);
    auto rest = ed::makeComponentNode(d);
    rest.expand = true;
    ed::add(v, rest);
    ed::doLayout(v);
    EXPECT_EQ(a.getBounds(), juce::Rectangle<int>(10, 22, 150, 12));
    EXPECT_EQ(b.getBounds(), juce::Rectangle<int>(160, 22, 150, 12));
    EXPECT_EQ(c.getBounds(), juce::Rectangle<int>(10 + (300 - 32) / 2, 36, 32, 32));
    EXPECT_EQ(d.getBounds(), juce::Rectangle<int>(10, 68, 300, 100 - 16 - 32));

    // Three expanding children share 10 pixels as 3, 3 and 3; a gap of 2 goes between them.
    auto row = ed::makeHList();
    row.width = 14;
    row.height = 5;
    row.gap = 2;
    juce::Component* parts[] = {&a, &b, &e};
    for (auto* comp : parts)
    {
        auto n = ed::makeComponentNode(*comp);
        n.expand = true;
        ed::add(row, n);
    }
    ASSERT_EQ(row.children.size(), 5u); // child, spacer, child, spacer, child
    ed::doLayout(row);
    EXPECT_EQ(a.getBounds(), juce::Rectangle<int>(0, 0, 3, 5));
    EXPECT_EQ(b.getBounds(), juce::Rectangle<int>(5, 0, 3, 5));
    EXPECT_EQ(e.getBounds(), juce::Rectangle<int>(10, 0, 3, 5));

    // A destroyed component sets nothing and still advances its list.
    auto col = ed::makeVList();
    col.width = 20;
    col.height = 50;
    {
        auto gone = std::make_unique<juce::Component>();
        auto n = ed::makeComponentNode(*gone);
        n.height = 30;
        ed::add(col, n);
    }
    auto last = ed::makeComponentNode(e);
    last.height = 10;
    ed::add(col, last);
    ed::doLayout(col);
    EXPECT_EQ(e.getBounds(), juce::Rectangle<int>(0, 30, 20, 10));
}
namespace
{
juce::MouseEvent mouseAt(juce::Component& c, float x, float y)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {x, y},
                            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, 0.f, 0.f, 0.f, 0.f, &c, &c,
                            now, {x, y}, now, 1, false);
}

std::vector<int> idsOf(const std::vector<Sent>& sent)
{
    std::vector<int> ids;
    for (const auto& m : sent)
        ids.push_back(m.id);
    return ids;
}
} // namespace

TEST_F(ProcessorPaneTest, ResponseDisplaysAreBuiltForTheirTypes)
{
    auto& p = pane(1, true);
    const auto area = p.content().getLocalBounds();
    const int w = area.getWidth(), h = area.getHeight();
    ASSERT_GT(h, 72);

    feed(p, 31); // the parametric equaliser's document holds an "eq-display"
    ASSERT_EQ(p.eqDisplays.size(), 1u);
    auto* eq = dynamic_cast<ed::EqRenderer3Band*>(p.eqDisplays[0].get());
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(eq->getBounds(), juce::Rectangle<int>(0, 65, w, h - 65));
    EXPECT_EQ(eq->curves[0].size(), static_cast<std::size_t>(w));
    EXPECT_EQ(eq->handles.size(), 3u);
    // The band selector shows bands from 1 and reads typed bands back.
    auto& band = *eq->bandSelect;
    std::vector<int> told;
    band.onBandChanged = [&told](int v) { told.push_back(v); };
    EXPECT_EQ(band.getValueAsString(), "1");
    band.setValueAsString("2");
    band.setValueFromModel(2);
    band.setValueAsString("junk");
    EXPECT_EQ(told, std::vector<int>{1});
    EXPECT_EQ(band.getValue(), 2);
    EXPECT_EQ(band.getMax(), 2);

    feed(p, 51); // the sine-plus document's "sine+display"
    ASSERT_EQ(p.sinePlusDisplays.size(), 1u);
    EXPECT_TRUE(p.eqDisplays.empty());
    auto* sine = dynamic_cast<ed::SinePlusRenderer*>(p.sinePlusDisplays[0].get());
    ASSERT_NE(sine, nullptr);
    EXPECT_EQ(sine->getBounds(), juce::Rectangle<int>(107, 72, w - 107, h - 72));
    EXPECT_EQ(sine->first.size(), static_cast<std::size_t>(w - 107));

    feed(p, 32); // the graphic equaliser: six sliders over its display
    const int s = w / 6;
    for (std::size_t k = 0; k < 6; ++k)
    {
        auto* slider = dynamic_cast<nxa::jucegui::components::VSlider*>(p.floatEditors[k].get());
        ASSERT_NE(slider, nullptr) << k;
        EXPECT_EQ(slider->getBounds(),
                  juce::Rectangle<int>(static_cast<int>(k) * s + 3, 0, s - 6, 65));
    }
    ASSERT_EQ(p.otherEditors.size(), 1u);
    auto* graphic = dynamic_cast<ed::EqGraphicDisplay*>(p.otherEditors[0].get());
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(graphic->getBounds(), juce::Rectangle<int>(0, 65, w, h - 65));
    EXPECT_TRUE(graphic->handles.empty());
    // A slider edit redraws the curve: +6 dB on the 1.6 kHz bell.
    p.floatAttachments[3]->setValueFromGUI(6.f);
    float peak = 0.f;
    for (const auto& pt : graphic->curves[0])
        peak = std::max(peak, pt.magnitude);
    EXPECT_NEAR(20.f * std::log10(peak), 6.f, 0.3f);

    feed(p, 33); // the morph equaliser: two shape buttons, five knobs, the display
    for (std::size_t i = 0; i < 2; ++i)
    {
        auto* jog = dynamic_cast<nxa::jucegui::components::JogUpDownButton*>(p.intEditors[i].get());
        ASSERT_NE(jog, nullptr);
        EXPECT_EQ(jog->getBounds(),
                  juce::Rectangle<int>(static_cast<int>(i) * (w / 2), 2, w / 2, 12));
    }
    const int c = w / 5;
    for (std::size_t i = 0; i < 5; ++i)
    {
        ASSERT_NE(p.floatEditors[i], nullptr);
        EXPECT_EQ(p.floatEditors[i]->getBounds(),
                  juce::Rectangle<int>(static_cast<int>(i) * c + (c - 32) / 2, 18, 32, 32));
        EXPECT_EQ(p.floatLabels[i]->getBounds(),
                  juce::Rectangle<int>(static_cast<int>(i) * c, 50, c, 14));
    }
    ASSERT_EQ(p.otherEditors.size(), 1u);
    auto* morph = dynamic_cast<ed::EqMorphDisplay*>(p.otherEditors[0].get());
    ASSERT_NE(morph, nullptr);
    ASSERT_EQ(morph->curves.size(), 3u);
    // Choosing another shape for B sends the value and redraws B's curve.
    const auto before = morph->curves[2];
    (void)taken();
    p.intAttachments[1]->setValueFromGUI(4);
    EXPECT_EQ(idsOf(taken()), std::vector<int>{54});
    ASSERT_EQ(morph->curves[2].size(), before.size());
    bool moved = false;
    for (std::size_t i = 0; i < before.size(); ++i)
        moved = moved || morph->curves[2][i].magnitude != before[i].magnitude;
    EXPECT_TRUE(moved);
    EXPECT_FALSE(editor->model.alert.open) << editor->model.alert.text;
}

// The parametric display's handles through the mouse on a pane over a real engine's zone: each
// gesture is one undo bracket, and the engine's slot ends as the pane shows it.
TEST_F(ProcessorPaneTest, EqHandleGesturesAreBracketedAndTheEngineFollows)
{
    auto& part = *engine->patch->parts[0];
    part.groups.push_back(std::make_unique<klvn::engine::Group>());
    const auto g = static_cast<std::int32_t>(part.groups.size() - 1);
    part.groups.back()->zones.push_back(std::make_unique<klvn::engine::Zone>());
    auto& zone = *part.groups.back()->zones.back();
    auto& sm = *engine->selectionManager;
    sm.selectedPart = 0;
    sm.selectedZones[0] = {{0, g, 0}};
    sm.leadZone[0] = {0, g, 0};
    const auto& description = zone.setProcessorType(0, 31);
    for (std::size_t i = 0; i < 9; ++i)
        zone.processorStorage[0].floatParams[i] =
            description.floatControlDescriptions[i].defaultValue;

    auto& p = pane(0, true);
    // The slot as the engine's message 23 carries it.
    const auto answer = [&]
    {
        klvn::ui::app::ProcessorPaneState state;
        state.enabled = true;
        state.typeDisplayName = description.typeDisplayName;
        state.description = {klvn::json::processorControlDescriptionToJson(description)};
        state.storage = {klvn::json::processorStorageToJson(zone.processorStorage[0])};
        p.updateFromModel(state, types);
    };
    // The pane's messages carried out by the engine, as its serialization thread would.
    const auto runEngine = [&]
    {
        auto& controller = *engine->messageController;
        std::deque<std::string> queued;
        {
            std::lock_guard lock(controller.inboundMutex);
            queued.swap(controller.inboundQueue);
        }
        std::vector<int> ids;
        for (const auto& m : queued)
        {
            ids.push_back(klvn::messaging::client::decodeClientMessage(m).at("id").as<int>());
            std::lock_guard guard(engine->engineMutex);
            klvn::messaging::client::dispatchClientMessage(m, *engine, controller);
        }
        return ids;
    };
    answer();
    ASSERT_EQ(p.eqDisplays.size(), 1u);
    auto* d = dynamic_cast<ed::EqRenderer3Band*>(p.eqDisplays[0].get());
    ASSERT_NE(d, nullptr);
    (void)taken();

    // A press, drag and wheel away from every handle change nothing and send nothing.
    d->mouseMove(mouseAt(*d, 1.f, 1.f));
    d->mouseDown(mouseAt(*d, 1.f, 1.f));
    d->mouseDrag(mouseAt(*d, 50.f, 20.f));
    d->mouseUp(mouseAt(*d, 50.f, 20.f));
    d->mouseWheelMove(mouseAt(*d, 1.f, 1.f),
                      juce::MouseWheelDetails{0.f, 0.5f, false, false, false});
    EXPECT_TRUE(runEngine().empty());
    EXPECT_EQ(d->bandSelect->getValue(), 0);

    // Band 2's handle, dragged up and right, then to the left edge, whose 8 Hz lies below the
    // frequency's range: there only the gain follows.
    const auto h = d->handles[1];
    const float w = static_cast<float>(d->getWidth()), ht = static_cast<float>(d->getHeight());
    d->mouseDown(mouseAt(*d, h.x + 2.5f, h.y + 2.5f));
    EXPECT_EQ(d->bandSelect->getValue(), 1);
    d->mouseDrag(mouseAt(*d, w * 0.7f, ht * 0.25f));
    auto ids = runEngine();
    answer(); // the engine answers mid-drag: the display under the pointer survives
    EXPECT_EQ(p.eqDisplays[0].get(), d);
    d->mouseDrag(mouseAt(*d, 0.f, ht * 0.75f));
    d->mouseUp(mouseAt(*d, 0.f, ht * 0.75f));
    for (const auto id : runEngine())
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int>{12, 52, 52, 52, 13}));
    EXPECT_NEAR(p.processorView.floatParams[3], -12.f, 0.01f);
    EXPECT_NEAR(p.processorView.floatParams[4],
                (0.7f * w / (w - 1.f) * 11.5f + 3.f - 8.78136f) * 12.f, 0.01f);
    EXPECT_EQ(zone.processorStorage[0].floatParams[3], p.processorView.floatParams[3]);
    EXPECT_EQ(zone.processorStorage[0].floatParams[4], p.processorView.floatParams[4]);
    drain();

    // A burst of wheel steps over the hovered handle edits its bandwidth as one bracket, one
    // undo step, which ends when the pointer leaves the handle; the next burst is another.
    auto* shown = dynamic_cast<ed::EqRenderer3Band*>(p.eqDisplays.at(0).get());
    ASSERT_NE(shown, nullptr);
    const auto h2 = shown->handles.at(1);
    const auto onHandle = mouseAt(*shown, h2.x + 2.5f, h2.y + 2.5f);
    shown->mouseMove(onHandle);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = -0.04f; // each step widens the band by 0.2
    const float bw = p.processorView.floatParams[5];
    const auto steps = engine->undoHistory->undoStepCount();
    for (int i = 0; i < 3; ++i)
        shown->mouseWheelMove(onHandle, wheel);
    EXPECT_EQ(runEngine(), (std::vector<int>{12, 52, 52, 52}));
    EXPECT_EQ(p.openGestures, 1) << "the pane holds its rebuilds while the burst lasts";
    shown->mouseMove(mouseAt(*shown, 1.f, 1.f));
    EXPECT_EQ(runEngine(), (std::vector<int>{13}));
    EXPECT_NEAR(p.processorView.floatParams[5], bw + 0.6f, 1e-5f);
    EXPECT_EQ(zone.processorStorage[0].floatParams[5], p.processorView.floatParams[5]);
    EXPECT_EQ(engine->undoHistory->undoStepCount(), steps + 1);
    EXPECT_EQ(p.openGestures, 0);
    drain();
    auto* again = dynamic_cast<ed::EqRenderer3Band*>(p.eqDisplays.at(0).get());
    ASSERT_NE(again, nullptr);
    again->mouseMove(onHandle);
    again->mouseWheelMove(onHandle, wheel);
    again->mouseExit(onHandle);
    EXPECT_EQ(runEngine(), (std::vector<int>{12, 52, 13}));
    EXPECT_EQ(engine->undoHistory->undoStepCount(), steps + 2);
    EXPECT_EQ(p.openGestures, 0);
}
// The four displays painted in their panes, compared with their stored references and measured on
// the picture: the total curve is drawn 9 px per doubling of the magnitude about the zero line.
TEST_F(ProcessorPaneTest, DisplaysPaintTheirResponses)
{
    auto& p = pane(3, true);
    const juce::File captures(KLVN_EQ_DISPLAY_CAPTURE_DIR);
    captures.createDirectory();
    const auto total = editor->themeColor(klvn::ui::theme::ColorMap::accent_1a);
    // The mean row of the total curve's pixels in column x.
    auto curveRow = [&](const juce::Image& img, int x)
    {
        double sum = 0.0;
        int n = 0;
        for (int y = 0; y < img.getHeight(); ++y)
        {
            const auto c = img.getPixelAt(x, y);
            if (std::abs(c.getRed() - total.getRed()) + std::abs(c.getGreen() - total.getGreen()) +
                    std::abs(c.getBlue() - total.getBlue()) <
                30)
            {
                sum += y;
                ++n;
            }
        }
        return n > 0 ? sum / n : -1.0;
    };
    auto capture = [&](juce::Component& c, const std::string& name)
    {
        const auto img = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
        int red = 0;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                red += img.getPixelAt(x, y) == juce::Colour(0xFFFF0000) ? 1 : 0;
        EXPECT_EQ(red, 0) << name;
        EXPECT_TRUE(klvn::test::matchesReference(img, "eq-display-" + name, captures));
        return img;
    };

    feed(p, 32); // +6 dB on the 1.6 kHz bell of the graphic equaliser
    p.floatAttachments[3]->setValueFromGUI(6.f);
    auto* graphic = dynamic_cast<ed::EqGraphicDisplay*>(p.otherEditors.at(0).get());
    ASSERT_NE(graphic, nullptr);
    const auto g = capture(*graphic, "graphic");
    const int gw = graphic->getWidth();
    const double zero = graphic->getHeight() * 0.5;
    const auto column = [](int w, double hz, double lo, double span)
    { return static_cast<int>(std::lround((w - 1) * (std::log2(hz) - lo) / span)); };
    EXPECT_NEAR(curveRow(g, column(gw, 1600.0, 5.0, 9.3)), zero - 9.0, 1.5);
    EXPECT_NEAR(curveRow(g, column(gw, 40.0, 5.0, 9.3)), zero, 1.5);

    feed(p, 31); // the parametric equaliser at its defaults: flat, on the zero line
    auto* eq = dynamic_cast<ed::EqRenderer3Band*>(p.eqDisplays.at(0).get());
    ASSERT_NE(eq, nullptr);
    const auto e = capture(*eq, "parametric");
    EXPECT_NEAR(curveRow(e, column(eq->getWidth(), 20.0, 3.0, 11.5)), eq->getHeight() * 0.5, 1.5);

    feed(p, 33); // the morph equaliser at "Formant E" and "Flat"
    auto* morph = dynamic_cast<ed::EqMorphDisplay*>(p.otherEditors.at(0).get());
    ASSERT_NE(morph, nullptr);
    p.intAttachments[0]->setValueFromGUI(9);
    capture(*morph, "morph");

    feed(p, 51); // the sine-plus generator: one period across the display
    auto* sine = dynamic_cast<ed::SinePlusRenderer*>(p.sinePlusDisplays.at(0).get());
    ASSERT_NE(sine, nullptr);
    const auto sp = capture(*sine, "sine-plus");
    const double c = sine->getHeight() * 0.5;
    EXPECT_NEAR(curveRow(sp, 0), c, 1.5) << "the period starts on the centre line";
    double lowest = 0.0;
    for (int x = 0; x < sine->getWidth(); ++x)
        lowest = std::max(lowest, curveRow(sp, x));
    EXPECT_GT(lowest, c + 0.2 * c) << "positive values are drawn below the centre line";
    EXPECT_FALSE(editor->model.alert.open) << editor->model.alert.text;
}
} // namespace processor_pane_test

namespace processor_pane_test
{
// Every processor type's layout in a group pane (whose menu offers them all), painted outside the
// editor in the editor's theme: each pane shows no opaque red, logs no missing colour or font,
// raises no alert and draws its title; together they form one contact sheet compared with its
// stored reference.
TEST_F(ProcessorPaneTest, TheLayoutGalleryPaintsEveryTypeInTheTheme)
{
    auto& p = pane(0, false);
    constexpr int columns = 8;
    const int w = p.getWidth(), h = p.getHeight();
    std::vector<ed::ProcessorTypeEntry> shown;
    for (const auto& t : types)
        if (t.id != 0)
            shown.push_back(t);
    ASSERT_EQ(shown.size(), 51u);
    const int rows = (static_cast<int>(shown.size()) + columns - 1) / columns;
    juce::Image sheet(juce::Image::RGB, columns * w, rows * h, true);
    juce::Graphics g(sheet);
    for (std::size_t i = 0; i < shown.size(); ++i)
    {
        const auto& t = shown[i];
        SCOPED_TRACE(t.displayName);
        instruments::test::startLogCapture();
        feed(p, t.id);
        const auto image = p.createComponentSnapshot(p.getLocalBounds(), true, 1.0f);
        const auto log = instruments::test::endLogCapture();
        EXPECT_EQ(log.find("COLOUR Missing"), std::string::npos) << log;
        EXPECT_EQ(log.find("FONT Missing"), std::string::npos) << log;
        EXPECT_FALSE(editor->model.alert.open) << editor->model.alert.text;
        EXPECT_EQ(p.getName().toStdString(), t.displayName);
        int red = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                red += image.getPixelAt(x, y).getARGB() == 0xFFFF0000u;
        EXPECT_EQ(red, 0);
        // The title's text, left of the header's extras, is drawn in an ink unlike the header.
        const auto ground = image.getPixelAt(22, 4);
        int ink = 0;
        for (int y = 4; y < 20; ++y)
            for (int x = 24; x < 60; ++x)
            {
                const auto c = image.getPixelAt(x, y);
                ink += std::abs(c.getRed() - ground.getRed()) +
                           std::abs(c.getGreen() - ground.getGreen()) +
                           std::abs(c.getBlue() - ground.getBlue()) >
                       90;
            }
        EXPECT_GT(ink, 10);
        // The rebuilt widgets carry the group side's classes.
        for (auto* child : p.content().getChildren())
        {
            if (auto* knob = dynamic_cast<nxa::jucegui::components::Knob*>(child))
            {
                EXPECT_EQ(knob->customClass(), "multi.group.knob");
            }
        }
        const int col = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
        g.drawImageAt(image, col * w, row * h);
    }
    const auto captures = juce::File(KLVN_EQ_DISPLAY_CAPTURE_DIR).getSiblingFile("processor-panes");
    EXPECT_TRUE(klvn::test::matchesReference(sheet, "processor-layout-gallery", captures));
}
} // namespace processor_pane_test
