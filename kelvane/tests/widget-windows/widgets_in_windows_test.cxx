// Widgets in a real window, driven through its peer: a knob's drag, double click and wheel, the
// type-in overlay from Shift+Return to Return or a click elsewhere, a jog button's menu closed
// with Escape, a colour swatch's picker in a call-out box that Escape closes, and Tab in the order
// of traversal ids where the window opts in.
#include <juce_gui_extra/juce_gui_extra.h>

#include "nxa/jucegui/component-adapters/PopupMenuParentMarker.h"
#include "nxa/jucegui/components/ComponentProperties.h"
#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "nxa/jucegui/components/MultiSwitch.h"
#include "nxa/jucegui/components/Sliders.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/components/ZoomContainer.h"
#include "nxa/jucegui/components/JogUpDownButton.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/TypeInOverlay.h"
#include "nxa/jucegui/components/WheelSteps.h"
#include "nxa/jucegui/components/WindowPanel.h"
#include "nxa/jucegui/screens/ColorEditor.h"
#include "nxa/jucegui/screens/KeyBindingEditor.h"
#include "window_test_support.h"

using namespace widget_test;
using namespace window_test;
using namespace nxa::jucegui::components;

namespace
{
// Stands in for the application's window in each test. The marker base makes it the component that
// popup menus open inside, which the jog button's test checks through isParentOf. The mode goes to
// WindowPanel unchanged; the default 0 leaves Tab in JUCE's own order.
struct Root : WindowPanel, nxa::jucegui::component_adapters::PopupMenuParentMarker
{
    explicit Root(int mode = 0) : WindowPanel(mode) {}
};

/// A panel in a window with two knobs side by side.
struct KnobsInAPanel : ::testing::Test
{
    // Runs after every member is built, so the window is already open when the panel and knobs
    // join the root. The knobs are children of the panel, so their bounds are relative to it; as
    // the panel sits at 0, 0 they are window positions too, with centres at 40, 60 and 140, 60.
    KnobsInAPanel()
    {
        root.addAndMakeVisible(panel);
        panel.setBounds(0, 0, 300, 200);
        for (auto* k : {&a, &b})
            panel.addAndMakeVisible(*k);
        a.setBounds(20, 40, 40, 40);
        b.setBounds(120, 40, 40, 40);
        a.attachDataSource(&sa);
        b.attachDataSource(&sb);
        nxa::jucegui::style::installStyle(root, perPropertySheet());
        brackets.watch(a);
    }
    // Gives the centre in the window's coordinates, the ones HostedWindow passes to the peer.
    // Subtracting the top-level component's screen position keeps the result right wherever the
    // window lies on the screen.
    static juce::Point<float> centreOf(juce::Component& c)
    {
        return c.getScreenBounds().getCentre().toFloat() -
               c.getTopLevelComponent()->getScreenPosition().toFloat();
    }

    Root root;
    NamedPanel panel{"Panel"};
    Knob a, b;
    TestContinuous sa{0.f, 1.f, 0.5f}, sb{0.f, 1.f, 0.2f};
    BracketRecorder brackets;
    // Declared last so that it is destroyed first: the root leaves the desktop while the panel,
    // the knobs and their sources still exist.
    HostedWindow window{root, 300, 200};
};
} // namespace

TEST_F(KnobsInAPanel, ADragIsOneBracketADoubleClickSetsTheDefaultAndANotchIsOneStep)
{
    // HostedWindow's constructor returns early without a display and then never puts the root on
    // the desktop, so this check has to stand before the first event is sent.
    REQUIRE_WINDOW(window);
    const auto c = centreOf(a);
    window.move(c);
    window.press(c);
    // Five moves of 4 pixels upwards, 20 in all, each with the left button still down. Every move
    // writes the source once, hence five sets below.
    for (int i = 1; i <= 5; ++i)
        window.move(c - juce::Point<float>(0.f, 4.f * static_cast<float>(i)),
                    juce::ModifierKeys::leftButtonModifier);
    // The release is at the point of the last move, so it ends the gesture without adding travel
    // or a sixth set.
    window.release(c - juce::Point<float>(0.f, 20.f));
    EXPECT_EQ(brackets.begins, 1);
    EXPECT_EQ(brackets.ends, 1);
    EXPECT_EQ(sa.guiSets.size(), 5u);
    // The 20 pixels count as 20/150 of the range: 0.5 + 0.1333 = 0.6333.
    EXPECT_NEAR(sa.value, 0.5f + 20.f / 150.f, 1e-4f);
    EXPECT_TRUE(a.hasKeyboardFocus(false)) << "the press focused the knob";

    // Emptied so that the later comparison sees just what the clicks write, not the drag's five
    // values.
    sa.guiSets.clear();
    sa.defaultValue = 0.1f;
    // Sets the drag's press apart from the two clicks, so that these alone make the double click.
    window.pause();
    window.click(c);
    window.click(c);
    EXPECT_FLOAT_EQ(sa.value, 0.1f) << "two quick clicks in place are a double click";
    EXPECT_EQ(brackets.begins, 4) << "two clicks and the double click";
    // A single click without travel opens and closes a bracket but writes nothing; the one value
    // here comes from the double click.
    EXPECT_EQ(sa.guiSets, (std::vector<float>{0.1f}));

    window.pause();
    window.wheel(c, wheelDeltaPerNotch);
    // One notch is 1/64 of the range: 0.1 + 0.015625 = 0.115625. It has a bracket of its own, the
    // fifth.
    EXPECT_NEAR(sa.value, 0.1f + 1.f / 64.f, 1e-5f);
    EXPECT_EQ(brackets.begins, 5);
    EXPECT_EQ(brackets.ends, 5);
    EXPECT_FLOAT_EQ(sb.value, 0.2f) << "hit-testing sent nothing to the other knob";
}

TEST_F(KnobsInAPanel, ShiftReturnOpensTheTypeInReturnAppliesAndAClickElsewhereCancels)
{
    REQUIRE_WINDOW(window);
    // Keys go to the focused component, so the knob needs the focus before Shift+Return can reach
    // it.
    window.click(centreOf(a));
    ASSERT_TRUE(a.hasKeyboardFocus(false));
    const juce::KeyPress shiftReturn(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier,
                                     0);
    EXPECT_TRUE(window.key(shiftReturn));
    ASSERT_NE(a.typeIn, nullptr);
    EXPECT_TRUE(a.typeIn->textEditor->hasKeyboardFocus(false));
    // The overlay's top left corner is the knob's own, 20, 40, but it is larger than the 40 by 40
    // knob.
    EXPECT_EQ(a.typeIn->getBounds(), juce::Rectangle<int>(20, 40, 90, 42));

    window.type("0.8");
    EXPECT_EQ(a.typeIn->textEditor->getText(), "0.8") << "typing replaced the selected value";
    window.key(juce::KeyPress(juce::KeyPress::returnKey));
    // The overlay may go in a later message rather than inside the key call, so the test pumps
    // messages until the pointer is null instead of checking it once.
    ASSERT_TRUE(pumpUntil([&] { return a.typeIn == nullptr; }));
    EXPECT_FLOAT_EQ(sa.value, 0.8f);
    EXPECT_EQ(sa.guiSets.size(), 1u);
    EXPECT_TRUE(a.hasKeyboardFocus(false)) << "the focus came back to the knob";

    // Works without another click because the focus returned to the knob when the first overlay
    // closed.
    window.key(shiftReturn);
    ASSERT_NE(a.typeIn, nullptr);
    window.type("0.1");
    // This click does two things: it takes the focus from the open editor, which cancels the
    // entry, and it focuses the second knob.
    window.click(centreOf(b));
    ASSERT_TRUE(pumpUntil([&] { return a.typeIn == nullptr; }));
    EXPECT_FLOAT_EQ(sa.value, 0.8f) << "the typed text was not applied";
    EXPECT_TRUE(b.hasKeyboardFocus(false)) << "the focus stays where the click put it";

    // The same key now opens the second knob's overlay, since the focus decides who receives it.
    window.key(shiftReturn);
    ASSERT_NE(b.typeIn, nullptr);
    window.key(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(pumpUntil([&] { return b.typeIn == nullptr; }));
    EXPECT_FLOAT_EQ(sb.value, 0.2f);
}

TEST(WidgetWindows, AJogButtonsMenuOpensOnAClickAndEscapeClosesItWithoutAChange)
{
    Root root;
    JogUpDownButton jog;
    TestDiscrete source{0, 4, 2};
    root.addAndMakeVisible(jog);
    jog.setBounds(10, 10, 120, 20);
    jog.attachDataSource(&source);
    nxa::jucegui::style::installStyle(root, perPropertySheet());
    HostedWindow window(root, 400, 300);
    REQUIRE_WINDOW(window);
    auto& modals = *juce::ModalComponentManager::getInstance();
    // The button spans x from 10 to 130, so 70 is its middle, clear of the arrows at the ends.
    window.click({70.f, 20.f});
    ASSERT_TRUE(pumpUntil([&] { return modals.getNumModalComponents() == 1; }))
        << "a click between the arrows opens the menu";
    EXPECT_TRUE(root.isParentOf(modals.getModalComponent(0))) << "inside the marked parent";
    window.key(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(pumpUntil([&] { return modals.getNumModalComponents() == 0; }));
    EXPECT_TRUE(source.guiSets.empty());

    // Five pixels inside the right edge at 130, on the arrow. The source stands at 2 because
    // Escape changed nothing, so one jog gives 3.
    window.click({125.f, 20.f});
    EXPECT_EQ(source.guiSets, std::vector<int>{3}) << "the right arrow jogs";
    EXPECT_EQ(modals.getNumModalComponents(), 0);
}

TEST(WidgetWindows, TabFollowsTraversalIdsWhereTheWindowOptsInAndJucesOrderElsewhere)
{
    for (const int mode : {WindowPanel::traversalById, 0})
    {
        SCOPED_TRACE(mode);
        Root root(mode);
        Knob k[3];
        TestContinuous s{0.f, 1.f, 0.5f};
        // By id the order is k[1], k[2], k[0]; by position it is k[0], k[1], k[2]. Starting from
        // k[1], both orders lead to k[2], and the next Tab, to k[0], is the step that the ids
        // decide.
        const std::int64_t ids[3] = {30, 10, 20};
        for (int i = 0; i < 3; ++i)
        {
            root.addAndMakeVisible(k[i]);
            k[i].setBounds(10 + 60 * i, 10, 40, 40);
            k[i].attachDataSource(&s);
            setTraversalId(k[i], ids[i]);
        }
        nxa::jucegui::style::installStyle(root, perPropertySheet());
        HostedWindow window(root, 200, 60);
        REQUIRE_WINDOW(window);
        k[1].grabKeyboardFocus();
        ASSERT_TRUE(k[1].hasKeyboardFocus(false));
        const juce::KeyPress tab(juce::KeyPress::tabKey);
        const juce::KeyPress shiftTab(juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
        window.key(tab);
        if (mode == WindowPanel::traversalById)
        {
            EXPECT_TRUE(k[2].hasKeyboardFocus(false)) << "10 to 20";
            window.key(tab);
            EXPECT_TRUE(k[0].hasKeyboardFocus(false)) << "20 to 30";
            window.key(tab);
            EXPECT_TRUE(k[1].hasKeyboardFocus(false)) << "30 wraps to 10";
            window.key(shiftTab);
            EXPECT_TRUE(k[0].hasKeyboardFocus(false)) << "10 wraps back to 30";
        }
        else
        {
            EXPECT_TRUE(k[2].hasKeyboardFocus(false)) << "left to right";
            window.key(shiftTab);
            EXPECT_TRUE(k[1].hasKeyboardFocus(false));
        }
    }
}

TEST(WidgetWindows, AColourSwatchOpensThePickerInACallOutWhoseChangesApplyAndEscapeCloses)
{
    Root root;
    std::vector<std::pair<std::string, juce::Colour>> changes;
    nxa::jucegui::screens::ColorEditor ed(
        {{"Accent", juce::Colour(0xFF336699)}, {"Text", juce::Colour(0xFFEEEEEE)}},
        [&](const std::string& n, const juce::Colour& c) { changes.push_back({n, c}); }, false);
    root.addAndMakeVisible(ed);
    ed.setBounds(0, 0, 360, 200);
    nxa::jucegui::style::installStyle(root, perPropertySheet());
    HostedWindow window(root, 800, 600);
    REQUIRE_WINDOW(window);
    // Row 1 is the second entry, "Text"; the name reported with the change further down confirms
    // it.
    auto& row = static_cast<nxa::jucegui::screens::ColorEditor::RowComponent&>(
        *ed.listView->innards->rowComponents[1]);
    // The swatch's rectangle is in the row's coordinates. The root fills the window, so converting
    // to the root gives a point that can be clicked.
    const auto swatch = root.getLocalArea(&row, row.swatch()).getCentre().toFloat();
    window.click(swatch + juce::Point<float>(120.f, 0.f));
    EXPECT_EQ(ed.openPicker(), nullptr) << "the name opens nothing";
    window.pause();
    window.click(swatch);
    auto* picker = dynamic_cast<juce::ColourSelector*>(ed.openPicker());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->getCurrentColour().getARGB(), 0xFFEEEEEEu);
    EXPECT_NE(picker->findParentComponentOfClass<juce::CallOutBox>(), nullptr);
    EXPECT_EQ(picker->getLookAndFeel().findColour(juce::ColourSelector::backgroundColourId),
              PerPropertySheet::colourOf("background"))
        << "the picker takes the panel's sheet";

    // With sendNotification the selector posts its change message instead of calling its listeners
    // at once, so the callback runs only when messages are pumped.
    picker->setCurrentColour(juce::Colour(0xFF00A000), juce::sendNotification);
    ASSERT_TRUE(pumpUntil([&] { return !changes.empty() && changes.back().second == juce::Colour(0xFF00A000); }));
    EXPECT_EQ(changes.back().first, "Text");
    EXPECT_EQ(row.valueEditor->getText(), "#00A000") << "the row shows the picked colour";

    window.key(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(pumpUntil([&] { return ed.openPicker() == nullptr; })) << "Escape closed the call-out";
    EXPECT_EQ(ed.entries[1].second.getARGB(), 0xFF00A000u) << "closing keeps what was picked";
}

namespace
{
// A zoom client that supports both directions but records only the horizontal zoom, which starts
// at 1 so that any zooming in shows as a larger value.
struct ZoomView : ZoomContainerClient
{
    juce::Component* getComponent() override { return &c; }
    bool supportsVerticalZoom() const override { return true; }
    bool supportsHorizontalZoom() const override { return true; }
    void setHorizontalZoom(float, float z) override { hZoom = z; }
    void setVerticalZoom(float, float) override {}
    juce::Component c;
    float hZoom{1.f};
};
} // namespace

TEST(WidgetWindows, ClicksAndDragsReachEachWidgetWhereItLies)
{
    Root root;
    TestDiscrete toggleValue{0, 1, 0}, switchValue{0, 3, 0};
    TestContinuous sliderValue{0.f, 1.f, 0.5f}, fieldValue{0.f, 1.f, 0.5f};
    ToggleButton toggle;
    MultiSwitch multi(MultiSwitch::HORIZONTAL);
    HSliderFilled slider;
    DraggableTextEditableValue field;
    auto view = std::make_unique<ZoomView>();
    // Taken before the move below hands the view to the container; it stays valid for as long as
    // the container keeps that view.
    auto* zoomed = view.get();
    ZoomContainer zoom(std::move(view));
    root.addAndMakeVisible(toggle);
    root.addAndMakeVisible(multi);
    root.addAndMakeVisible(slider);
    root.addAndMakeVisible(field);
    root.addAndMakeVisible(zoom);
    toggle.setBounds(10, 10, 60, 20);
    multi.setBounds(10, 40, 160, 20);
    slider.setBounds(10, 70, 100, 16);
    field.setBounds(10, 100, 60, 20);
    zoom.setBounds(200, 150, 150, 100);
    toggle.attachDataSource(&toggleValue);
    multi.attachDataSource(&switchValue);
    slider.attachDataSource(&sliderValue);
    field.attachDataSource(&fieldValue);
    nxa::jucegui::style::installStyle(root, perPropertySheet());
    HostedWindow window(root, 400, 300);
    REQUIRE_WINDOW(window);

    window.click({40.f, 20.f});
    EXPECT_EQ(toggleValue.guiSets, std::vector<int>{1}) << "a toggle flips on its release";
    window.pause();
    // The switch spans x from 10 to 170, so its four cells are 40 wide and 150 falls in the last,
    // 130 to 170, whose value is 3 as the source counts from 0.
    window.click({150.f, 50.f});
    EXPECT_EQ(switchValue.guiSets, std::vector<int>{3}) << "the fourth cell of four";

    window.pause();
    BracketRecorder brackets;
    brackets.watch(slider);
    // The slider spans x from 10 to 110, so the drag starts at its middle and travels 20 pixels to
    // the right in four moves.
    window.move({60.f, 78.f});
    window.press({60.f, 78.f});
    for (int i = 1; i <= 4; ++i)
        window.move({60.f + 5.f * static_cast<float>(i), 78.f}, juce::ModifierKeys::leftButtonModifier);
    window.release({80.f, 78.f});
    EXPECT_EQ(brackets.begins, 1);
    EXPECT_EQ(brackets.ends, 1);
    EXPECT_GT(sliderValue.value, 0.6f) << "dragging right raises the value";

    window.pause();
    window.click({40.f, 110.f});
    ASSERT_NE(field.editor, nullptr);
    ASSERT_TRUE(field.editor->isVisible()) << "a click without a drag opens the field's editor";
    EXPECT_TRUE(field.editor->hasKeyboardFocus(false));
    // Selects all of the editor's text first, so that the typed number replaces the shown value
    // instead of joining it.
    window.key(juce::KeyPress('a', juce::ModifierKeys::ctrlModifier, 'a'));
    window.type("0.25");
    window.key(juce::KeyPress(juce::KeyPress::returnKey));
    // This editor is hidden when it closes, not deleted, so the test waits on its visibility where
    // the knob's overlay was checked for null.
    ASSERT_TRUE(pumpUntil([&] { return !field.editor->isVisible(); }));
    EXPECT_FLOAT_EQ(fieldValue.value, 0.25f);

    window.pause();
    const juce::ModifierKeys middle(juce::ModifierKeys::middleButtonModifier);
    window.move({260.f, 200.f});
    // The press lies inside the zoom area, which spans 200 to 350 by 150 to 250. The middle button
    // stays in the modifiers of the next move, or the peer would take it as released.
    window.press({260.f, 200.f}, middle);
    window.move({290.f, 200.f}, middle);
    window.release({290.f, 200.f});
    EXPECT_GT(zoomed->hZoom, 1.f) << "a middle-button drag to the right zooms in";
    EXPECT_FALSE(zoom.isDragging);
}

TEST(WidgetWindows, TheShortcutModalLearnsAKeyFromTheWindowAndEscapeCancelsIt)
{
    using nxa::jucegui::screens::KeyBindingEditor;
    KeyBindingEditor::Binding undo;
    undo.kind = 1;
    undo.keyCode = 'Z';
    undo.control = true;
    undo.active = true;
    Root root;
    nxa::jucegui::screens::KeyBindingEditorModal modal(
        {{1, "Undo", "History", "", undo, undo}, {2, "Show Log", "", "", {}, {}}},
        "Keyboard Shortcuts");
    int cancels = 0;
    modal.onCancel = [&] { ++cancels; };
    // Added hidden, then shown once the window exists, so the modal becomes visible inside a live
    // window.
    root.addChildComponent(modal);
    modal.setBounds(0, 0, 700, 600);
    nxa::jucegui::style::installStyle(root, perPropertySheet());
    HostedWindow window(root, 700, 600);
    REQUIRE_WINDOW(window);
    modal.setVisible(true);
    window.move({1.f, 1.f});

    auto& ed = *modal.editor;
    // Rows and entries are numbered differently: "Show Log" is row 2 here but entries[1] below.
    // The title check guards the index before the row is used.
    auto& showLog = static_cast<KeyBindingEditor::Row&>(*ed.listView->innards->rowComponents[2]);
    ASSERT_EQ(showLog.getTitle(), "Show Log");
    const auto learn = root.getLocalArea(showLog.learnToggle.get(),
                                         showLog.learnToggle->getLocalBounds());
    window.click(learn.getCentre().toFloat());
    ASSERT_TRUE(ed.isCapturing);
    EXPECT_TRUE(ed.hasKeyboardFocus(false)) << "the capture takes the keys";
    // A shortcut held by another entry is refused: the capture goes on with a warning, and the
    // next free key, Ctrl+L, is taken and ends it.
    window.key(juce::KeyPress('z', juce::ModifierKeys::ctrlModifier, 'z'));
    EXPECT_TRUE(ed.isCapturing) << "Undo holds Ctrl+Z";
    EXPECT_TRUE(ed.messageIsWarning);
    window.key(juce::KeyPress('l', juce::ModifierKeys::ctrlModifier, 'l'));
    EXPECT_FALSE(ed.isCapturing);
    EXPECT_EQ(ed.entries[1].binding.toDisplayString(), "Ctrl+L");
    EXPECT_EQ(showLog.getTitle(), "Show Log, Ctrl+L");

    // The capture is over by now, so Escape reaches the modal, which calls onCancel once and hides
    // itself.
    window.key(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(modal.isVisible());
}
