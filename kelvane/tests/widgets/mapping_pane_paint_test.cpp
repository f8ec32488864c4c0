// The zone map and the keyboard strip painted into images with a theme of one saturated colour
// per role: each zone's interior shows its layer's colour at half strength, missing-sample zones
// the warning colour, the root key its accent, and nothing is left in the no-data red. The
// waveform: a sine at half scale fills the middle half, and a marker drag moves the handles
// without scanning the sample again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <memory>
#include <vector>

#include "theme/ColorMap.h"
#include "editor-responses/EditorSends.h"
#include "mapping-pane/MappingDisplay.h"
#include "mapping-pane/MappingDrops.h"
#include "editor-shared-ui/SampleDropSource.h"
#include "json_records/CompoundElementJson.h"
#include "mapping-pane/SampleWaveform.h"
#include "browser-ui/BrowserPane.h"
#include "mapping-pane/VariantDisplay.h"
#include "mapping-pane/ZoneLayoutDisplay.h"
#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/TabbedComponent.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/components/ZoomContainer.h"
#include "messaging/ClientMessageCodec.h"
#include "reference_images.h"
#include "widget_test_support.h"
#include "engine/Engine.h"
#include "client/EngineServicesFactory.h"

namespace
{
using namespace klvn::ui::app::edit_screen;
using klvn::ui::theme::ColorMap;

struct PaintRig
{
    PaintRig()
    {
        engine.messageController->stop();
        for (std::uint32_t id = 0; id < ColorMap::colourCount; ++id)
            colours.set(id, klvn::ui::theme::Colour::fromARGB(0xff404040u + id));
        colours.set(ColorMap::accent_1a, klvn::ui::theme::Colour::fromARGB(0xff00c800u));
        colours.set(ColorMap::accent_1b, klvn::ui::theme::Colour::fromARGB(0xff0000c8u));
        colours.set(ColorMap::accent_2b, klvn::ui::theme::Colour::fromARGB(0xff00c8c8u));
        colours.set(ColorMap::warning_1b, klvn::ui::theme::Colour::fromARGB(0xffc800c8u));
        copies.leadZoneAddress = klvn::ui::app::WireZoneAddress{0, 0, 0};
        copies.selectedZones = {{0, 0, 0}, {0, 0, 1}};
        const auto zone = [](int z, std::int16_t lo, std::int16_t hi, std::int32_t features)
        {
            ZoneMappingSummary s;
            s.address = {0, 0, z};
            s.keyboardRange = {lo, hi, 0, 0};
            s.velocityRange = {0, 63, 0, 0};
            s.features = features;
            return s;
        };
        model.mappingView.rootKey = 60;
        display.setBounds(0, 0, 1280, 1282);
        model.setZoneMappingSummaries(
            {zone(0, 10, 19, 0), zone(1, 30, 39, summaryMissingSamples), zone(2, 60, 69, 0)});
    }

    juce::Image paint(juce::Component& c)
    {
        juce::Image image(juce::Image::RGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g(image);
        g.fillAll(juce::Colours::black);
        c.paintEntireComponent(g, false);
        return image;
    }

    klvn::engine::Engine engine{klvn::messaging::client::makeEngineServices()};
    klvn::ui::app::EditorSends sends{*engine.messageController};
    klvn::ui::app::EngineCopies copies;
    klvn::ui::theme::StdMapColormap colours;
    ColourSource source()
    {
        return [this]() -> const ColorMap& { return colours; };
    }
    MappingDisplayModel model{copies, sends};
    ZoneLayoutDisplay display{model, source()};
};

void expectNear(juce::Colour got, std::uint32_t argb, const char* what)
{
    const juce::Colour want(argb);
    EXPECT_NEAR(got.getRed(), want.getRed(), 3) << what;
    EXPECT_NEAR(got.getGreen(), want.getGreen(), 3) << what;
    EXPECT_NEAR(got.getBlue(), want.getBlue(), 3) << what;
}

TEST(ZoneMapPaint, LayersTakeTheirRoleColoursAndNothingIsLeftRed)
{
    PaintRig rig;
    const auto image = rig.paint(rig.display);
    // Velocity 32 lies at y = 1280 x (1 - 32 / 128) = 960; key k at x = 10 k.
    expectNear(image.getPixelAt(150, 960), 0xff006400u, "the lead zone, accent_1a at half");
    expectNear(image.getPixelAt(350, 960), 0xff640064u, "a missing selected zone, warning_1b");
    expectNear(image.getPixelAt(650, 960), 0xff006464u, "an unselected zone, accent_2b");
    expectNear(image.getPixelAt(650, 300), 0xff000000u, "above the zones");
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            ASSERT_NE(image.getPixelAt(x, y).getARGB(), 0xffff0000u) << x << "," << y;
}

// The zones are kept as one picture between repaints: an unchanged map copies it, and any change
// of what it shows (here a range moved in place, as a drag does) draws it again.
TEST(ZoneMapPaint, ARepaintDrawsTheZonesAgainOnlyWhenTheyChanged)
{
    PaintRig rig;
    rig.paint(rig.display);
    const int drawn = rig.display.zoneLayerRedraws;
    rig.paint(rig.display);
    EXPECT_EQ(rig.display.zoneLayerRedraws, drawn);
    rig.model.zoneSummaries[2].keyboardRange = {80, 89, 0, 0};
    const auto image = rig.paint(rig.display);
    EXPECT_EQ(rig.display.zoneLayerRedraws, drawn + 1);
    expectNear(image.getPixelAt(850, 960), 0xff006464u, "the moved zone");
    expectNear(image.getPixelAt(650, 960), 0xff000000u, "where it was");
    rig.copies.selectedZones.erase({0, 0, 1}); // the selection is part of the picture too
    rig.paint(rig.display);
    EXPECT_EQ(rig.display.zoneLayerRedraws, drawn + 2);
}

// The strip over keys of every state, each probed in its middle: a held voice orange, released
// voices grey (darker on a black key), the strip's own held note red, the selected part's
// keyswitches, the lead zone's root key and the root of a drop being previewed in their accents,
// and an octave label at every C, on white. Keys are 10 pixels wide.
TEST(ZoneMapPaint, TheKeyboardStripPaintsVoicesKeyswitchesRootsAndOctaves)
{
    PaintRig rig;
    ZoneLayoutKeyboard strip(rig.model, rig.source());
    strip.setBounds(0, 0, 1280, 18);
    rig.model.mappingView.rootKey = 57;
    rig.copies.selectedPart = 1;
    rig.copies.keyswitchTables[1][39] = 2;
    rig.copies.keyswitchTables[1][41] = 1;
    rig.copies.keyswitchTables[0][43] = 1; // another part's keyswitch
    strip.logic.addVoice(64, true);
    strip.logic.addVoice(66, false);
    strip.logic.addVoice(67, false);
    strip.logic.addVoice(69, true);
    strip.logic.heldNote = 69;
    // One sample dragged over the strip's lower half at key 80 stacks on that key.
    rig.model.isDraggingOver = true;
    rig.model.dropKind = 4;
    rig.model.dragItemCount = 1;
    rig.model.dragPosition = {805, 1282 + 12};
    const auto image = rig.paint(strip);
    EXPECT_TRUE(klvn::test::writePng(
        image, juce::File(KLVN_WIDGET_CAPTURE_DIR).getChildFile("keyboard-strip-states.png")));
    const struct
    {
        int key;
        std::uint32_t argb;
        const char* what;
    } probes[] = {
        {39, 0xff404045u, "keyswitch 2, accent_2a"},
        {41, 0xff00c8c8u, "keyswitch 1, accent_2b"},
        {43, 0xffffffffu, "another part's keyswitch is not shown"},
        {57, 0xff0000c8u, "the lead's root key, accent_1b"},
        {63, 0xff000000u, "a black key"},
        {62, 0xffffffffu, "a white key"},
        {64, 0xffffa500u, "a held voice"},
        {66, 0xff808090u, "a released voice on a black key"},
        {67, 0xffc0c0d0u, "a released voice on a white key"},
        {69, 0xffff0000u, "the strip's held note with its voice"},
        {80, 0xff00c800u, "the drop's root, accent_1a"},
    };
    for (const auto& p : probes)
        expectNear(image.getPixelAt(p.key * 10 + 5, 9), p.argb, p.what);
    // The label of key 60 in dark ink on a white tab across the strip's lower part from the C
    // key on over the black key after it, which still shows above the tab.
    int ink = 0;
    for (int y = 8; y < 16; ++y)
        for (int x = 601; x < 613; ++x)
            ink += image.getPixelAt(x, y).getBrightness() < 0.4f;
    EXPECT_GT(ink, 6) << "no octave label at key 60";
    for (int x = 601; x < 613; ++x)
        expectNear(image.getPixelAt(x, 16), 0xffffffffu, "the label's white tab");
    expectNear(image.getPixelAt(615, 2), 0xff000000u, "the black key above the tab");
}

// A loaded mono sample of float frames, as the waveform's sample source hands it.
std::function<std::optional<ShownSample>()> monoSample(const std::vector<float>& frames,
                                                       const char* key)
{
    return [&frames, key]() -> std::optional<ShownSample>
    {
        ShownSample s;
        s.frames.channels = 1;
        s.frames.frameCount = static_cast<std::int64_t>(frames.size());
        s.frames.floatData[0] = frames.data();
        s.key = key;
        return s;
    };
}

TEST(SampleWaveformView, ASineAtHalfScaleFillsTheMiddleHalfAndADragStepRebuildsOnlyTheHandles)
{
    PaintRig rig;
    std::vector<float> sine(48000);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * static_cast<float>(std::sin(static_cast<double>(i) * 0.5));
    klvn::ui::app::edit_screen::VariantEditModel edits(rig.copies, rig.sends);
    const tao::json::value variant{{"active", true},     {"startSample", 4800},
                                   {"endSample", 43200}, {"startLoop", 9600},
                                   {"endLoop", 19200},   {"loopActive", false}};
    edits.setVariants(tao::json::value{{"variants", tao::json::value::array({variant})}});
    SamplePeakCache peaks;
    SampleWaveform wave(edits, peaks, rig.source());
    wave.sampleSource = monoSample(sine, "sine");
    wave.setBounds(0, 0, 1004, 104);
    ASSERT_EQ(wave.pathRebuilds, 1);

    const auto image = rig.paint(wave);
    const auto isWave = [&](int x, int y)
    {
        const auto p = image.getPixelAt(x, y);
        return p.getGreen() > 150 && p.getRed() < 100 && p.getBlue() < 100;
    };
    int top = -1, bottom = -1;
    for (int y = 0; y < 104; ++y)
        if (isWave(500, y))
        {
            top = top < 0 ? y : top;
            bottom = y;
        }
    EXPECT_NEAR(top, 26, 2);
    EXPECT_NEAR(bottom, 78, 2);

    // The start handle sits at P(4800) = 102; a press on it and three steps to the right.
    const auto before = wave.handles.start;
    wave.mouseDown(mouseAt(wave, 105, 95, leftButton()));
    for (const float x : {115.f, 125.f, 135.f})
        wave.mouseDrag(mouseAt(wave, x, 95, leftButton(), 1, {105, 95}));
    wave.mouseUp(mouseAt(wave, 135, 95, leftButton()));
    EXPECT_EQ(wave.pathRebuilds, 1) << "no step scans the sample again";
    EXPECT_GT(wave.handles.start.x, before.x);
    EXPECT_EQ(edits.selected().startSample, 6240);
    std::vector<int> ids;
    {
        auto& c = *rig.engine.messageController;
        std::lock_guard lock(c.inboundMutex);
        for (const auto& m : c.inboundQueue)
            ids.push_back(klvn::messaging::client::decodeClientMessage(m).at("id").as<int>());
    }
    EXPECT_EQ(ids, (std::vector<int>{12, 27, 27, 27, 27, 13}));
}

std::vector<tao::json::value> queued(klvn::engine::Engine& engine)
{
    std::vector<tao::json::value> out;
    auto& c = *engine.messageController;
    std::lock_guard lock(c.inboundMutex);
    for (const auto& m : c.inboundQueue)
        out.push_back(klvn::messaging::client::decodeClientMessage(m));
    c.inboundQueue.clear();
    return out;
}

TEST(MappingDisplayHost, LaysOutTheMapStripAndFieldsAndNeverLeavesANoteSounding)
{
    PaintRig rig;
    queued(rig.engine);
    {
        MappingDisplay display(rig.copies, rig.sends, rig.source());
        display.setBounds(0, 0, 1486, 320);
        // The zoom container under the header keeps 8 pixels for its scroll bars; the strip
        // takes the bottom 18 pixels of the rest.
        const auto inDisplay = [&](juce::Component& c)
        { return display.getLocalArea(&c, c.getLocalBounds()); };
        EXPECT_EQ(display.zoomContainer->getBounds(), juce::Rectangle<int>(0, 20, 1280, 300));
        EXPECT_EQ(inDisplay(*display.layoutDisplay), juce::Rectangle<int>(0, 20, 1272, 274));
        EXPECT_EQ(inDisplay(*display.layoutKeyboard), juce::Rectangle<int>(0, 294, 1272, 18));
        // The field column keeps its offsets from the right edge.
        EXPECT_EQ(display.intEditors[mapping_field::rootKey]->getBounds(),
                  juce::Rectangle<int>(1454, 23, 32, 16));
        EXPECT_EQ(display.floatEditors[mapping_field::pan]->getBounds(),
                  juce::Rectangle<int>(1438, 217, 48, 16));
        display.setBounds(0, 0, 150, 320);
        EXPECT_EQ(display.layoutDisplay->getWidth(), 0) << "narrower than the field column";

        display.setBounds(0, 0, 1486, 320);
        display.layoutKeyboard->mouseDown(mouseAt(*display.layoutKeyboard, 605, 0, leftButton()));
        display.layoutKeyboard->setVisible(false); // hidden: the held key is let go
        display.layoutKeyboard->setVisible(true);
        display.layoutKeyboard->mouseDown(mouseAt(*display.layoutKeyboard, 605, 0, leftButton()));
        display.setActive(false); // no lead zone any more: the held key is let go
        display.layoutKeyboard->mouseDown(mouseAt(*display.layoutKeyboard, 705, 0, leftButton()));
    } // destroyed while key 70 is held
    const auto sent = queued(rig.engine);
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[1].at("object"), tao::json::value::array({60, 0.0, false}));
    EXPECT_EQ(sent[3].at("object"), tao::json::value::array({60, 0.0, false}));
    EXPECT_EQ(sent[5].at("object"), tao::json::value::array({70, 0.0, false}));
}

// The zoom container zooms and scrolls the map and the strip together: zoomed twice about the
// right edge the strip shows keys 64 to 127 under the same keys of the map, the lead zone's
// handles follow the view, at its limits 38 keys and 32 velocities stay in view, and a scroll
// moves both.
TEST(MappingDisplayHost, TheZoomContainerZoomsAndScrollsTheMapAndTheStripTogether)
{
    PaintRig rig;
    MappingDisplay display(rig.copies, rig.sends, rig.source());
    display.setBounds(0, 0, 1486, 320);
    ZoneMappingSummary lead;
    lead.address = {0, 0, 0};
    lead.keyboardRange = {70, 79, 0, 0};
    lead.velocityRange = {0, 127, 0, 0};
    display.model.setZoneMappingSummaries({lead});
    auto& map = display.layoutDisplay->gestures;
    auto& strip = display.layoutKeyboard->logic;
    const double W = display.layoutKeyboard->getWidth();
    auto& zoom = *display.zoomContainer;
    ASSERT_TRUE(zoom.hScroll && zoom.vScroll);

    zoom.adjustHorizontalZoom({static_cast<float>(zoom.getWidth() - 6), 0.f}, 2.f);
    EXPECT_DOUBLE_EQ(map.geometry.hZoom, 2.0);
    EXPECT_DOUBLE_EQ(map.geometry.hOffset, 0.5);
    EXPECT_EQ(strip.hZoom, map.geometry.hZoom);
    EXPECT_EQ(strip.hOffset, map.geometry.hOffset);
    EXPECT_EQ(strip.keyAt(0, W), 64);
    EXPECT_EQ(strip.keyAt(W - 1, W), 127);
    EXPECT_NEAR(map.geometry.keyToX(64), 0.0, 1e-9);
    ASSERT_EQ(map.bodyHandles.size(), 1u);
    EXPECT_NEAR(map.bodyHandles[0].x, map.geometry.keyToX(70), 1e-3) << "the handles follow";
    EXPECT_NEAR(map.bodyHandles[0].w, 10 * 2 * W / 128, 1e-3);
    EXPECT_TRUE(klvn::test::writePng(
        rig.paint(display),
        juce::File(KLVN_WIDGET_CAPTURE_DIR).getChildFile("mapping-tab-zoomed.png")));

    zoom.adjustHorizontalZoom({0.f, 0.f}, 100.f);
    zoom.adjustVerticalZoom({0.f, 0.f}, 100.f);
    EXPECT_NEAR(map.geometry.hZoom, 128.0 / 38.0, 1e-5) << "38 keys stay in view";
    EXPECT_NEAR(map.geometry.vZoom, 4.0, 1e-5) << "32 velocities stay in view";
    zoom.hScroll->setCurrentRange(0.25, 38.0 / 128.0, juce::sendNotificationSync);
    EXPECT_NEAR(map.geometry.hOffset, 0.25, 1e-6);
    EXPECT_EQ(strip.hOffset, map.geometry.hOffset);
    EXPECT_EQ(strip.keyAt(1, W), 32);

    zoom.resetZoom();
    EXPECT_EQ(strip.hZoom, 1.0);
    EXPECT_EQ(map.geometry.hOffset, 0.0);
    EXPECT_EQ(map.geometry.vZoom, 1.0);
}

// Three samples dragged over the mapping tab: the map paints the spans a drop there would create
// and the strip their root keys. With Ctrl and Shift held a move up bends the velocity split of
// the layers, and the drop creates exactly the spans the preview showed.
TEST(MappingDropPreview, TheMapShowsWhereSamplesLandAndTheDropCreatesWhatItShowed)
{
    PaintRig rig;
    MappingDisplay display(rig.copies, rig.sends, rig.source());
    display.setBounds(0, 0, 1486, 320);
    queued(rig.engine);
    auto& map = *display.layoutDisplay;
    const auto onMap = [&](double key, double fromTop)
    {
        const juce::Point<int> local(juce::roundToInt(map.gestures.geometry.keyToX(key)),
                                     juce::roundToInt(fromTop * map.getHeight()));
        return display.getLocalPoint(&map, local);
    };
    const juce::StringArray files{"/s/a.wav", "/s/b.wav", "/s/c.wav"};
    ASSERT_TRUE(display.isInterestedInFileDrag(files));
    auto p = onMap(40.5, 0.5);
    display.fileDragEnter(files, p.x, p.y);
    p = onMap(40.5, 0.6);
    display.fileDragMove(files, p.x, p.y);
    const auto spread = map.gestures.dropPreview({});
    ASSERT_EQ(spread.areas.size(), 3u);
    auto image = rig.paint(display);
    EXPECT_TRUE(klvn::test::writePng(
        image, juce::File(KLVN_WIDGET_CAPTURE_DIR).getChildFile("mapping-drop-preview.png")));
    const auto inDisplay = [&](const klvn::ui::app::RectD& r) {
        return display.getLocalArea(&map,
                                    juce::Rectangle<double>(r.x, r.y, r.w, r.h).toNearestInt());
    };
    for (std::size_t i = 0; i < spread.areas.size(); ++i)
    {
        // accent_1a at 0.4 over the black ground, a little inside the span.
        const auto a = inDisplay(spread.areas[i]);
        const auto c = image.getPixelAt(a.getX() + 4, a.getY() + a.getHeight() * 2 / 5);
        EXPECT_NEAR(c.getGreen(), 80, 8) << "span " << i;
        EXPECT_LT(c.getRed() + c.getBlue(), 20) << "span " << i;
        const int root = spread.spans[i].rootKey;
        const auto key = display.getLocalPoint(
            display.layoutKeyboard,
            juce::Point<int>(
                juce::roundToInt((root + 0.5) * display.layoutKeyboard->getWidth() / 128), 9));
        expectNear(image.getPixelAt(key.x, key.y), 0xff00c800u, "a drop root on the strip");
    }
    const auto outside = inDisplay(spread.areas[2]).getRight() + 40;
    EXPECT_LT(image.getPixelAt(outside, 150).getGreen(), 40) << "nothing beyond the last span";

    // Ctrl and Shift: the height at the first move anchors the width, a move up bends the split.
    juce::ModifierKeys::currentModifiers =
        juce::ModifierKeys(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
    display.fileDragMove(files, p.x, p.y);
    (void)rig.paint(display);
    p = onMap(40.5, 0.35);
    display.fileDragMove(files, p.x, p.y);
    const auto bent = map.gestures.dropPreview(currentPointerModifiers());
    ASSERT_EQ(bent.spans.size(), 3u);
    EXPECT_EQ(bent.spans[0].keyEnd, spread.spans[0].keyEnd) << "the width stays anchored";
    EXPECT_NE(bent.spans[0].velocityEnd, 42) << "the split is bent";
    display.filesDropped(files, p.x, p.y);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    const auto sent = queued(rig.engine);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].at("id").as<int>(), 131);
    const auto& loads = sent[1].at("object").at(0).get_array();
    ASSERT_EQ(loads.size(), 3u);
    for (std::size_t i = 0; i < loads.size(); ++i)
    {
        const auto& s = bent.spans[i];
        EXPECT_EQ(loads[i], tao::json::value::array({files[static_cast<int>(i)].toStdString(),
                                                     s.rootKey, s.keyStart, s.keyEnd,
                                                     s.velocityStart, s.velocityEnd, false}))
            << "sample " << i;
    }
    EXPECT_FALSE(display.model.isDraggingOver);
    EXPECT_EQ(display.model.curveAnchor, -1.0);
    EXPECT_TRUE(map.gestures.dropPreview({}).areas.empty()) << "the preview goes with the drop";
}

// The mapping tab (zone map, keyboard strip and field column) with 1, 50 and 1,000 zones,
// compared with stored pictures: crossfades, names, the selection's and the lead's colours and
// the root key, drawn as the user sees them.
TEST(MappingTabPictures, OneFiftyAndAThousandZonesMatchTheirReferences)
{
    for (const int count : {1, 50, 1000})
    {
        SCOPED_TRACE(count);
        PaintRig rig;
        MappingDisplay display(rig.copies, rig.sends, rig.source());
        nxa::jucegui::style::installStyle(display, perPropertySheet());
        display.setBounds(0, 0, 720, 300);
        std::vector<ZoneMappingSummary> zones;
        for (int z = 0; z < count; ++z)
        {
            ZoneMappingSummary s;
            s.address = {0, 0, z};
            // Rows of zones over the velocities, wider where there are few of them.
            const int perRow = count >= 1000 ? 64 : std::min(count, 16);
            const int width = 128 / perRow;
            const int rows = (count + perRow - 1) / perRow;
            const int height = std::max(1, 128 / rows);
            const auto key = static_cast<std::int16_t>((z % perRow) * width);
            const auto vel = static_cast<std::int16_t>(std::min(127, (z / perRow) * height));
            s.keyboardRange = {key, static_cast<std::int16_t>(std::min(127, key + width)),
                               static_cast<std::int16_t>(z % 3 == 0 ? width / 2 : 0), 0};
            s.velocityRange = {vel, static_cast<std::int16_t>(std::min(127, vel + height - 1)), 0,
                               static_cast<std::int16_t>(z % 5 == 0 ? height / 3 : 0)};
            s.name = "Zone " + std::to_string(z);
            s.features = z % 7 == 3 ? summaryMissingSamples : 0;
            zones.push_back(s);
        }
        rig.copies.selectedZones.clear();
        for (int z = 0; z < count; z += 4)
            rig.copies.selectedZones.insert({0, 0, z});
        auto lead = display.model.mappingView;
        lead.rootKey = 60;
        lead.keyboardRange = zones[0].keyboardRange;
        lead.velocityRange = zones[0].velocityRange;
        display.setLeadZoneMapping(lead);
        display.model.setZoneMappingSummaries(zones);
        display.layoutDisplay->zoneSummariesChanged();
        const auto image = rig.paint(display);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ASSERT_NE(image.getPixelAt(x, y).getARGB(), 0xffff0000u) << x << "," << y;
        EXPECT_TRUE(klvn::test::compareWithReference(
            image,
            juce::File(KLVN_WIDGET_REFERENCE_DIR)
                .getChildFile("mapping-tab-" + std::to_string(count) + "-zones.png"),
            juce::File(KLVN_WIDGET_CAPTURE_DIR)
                .getChildFile("mapping-tab-" + std::to_string(count) + "-zones.png")));
    }
}

// The sample tab over three variants: tabs, the fields bound to the selected variant, the
// points held to the sample and clear of the loop, the loop controls shown only with the loop,
// and a tab change showing the next variant.
TEST(SampleTabDisplay, TabsFieldsAndLimitsFollowTheSelectedVariant)
{
    PaintRig rig;
    queued(rig.engine);
    const auto variant = [](std::int64_t start, bool loop)
    {
        return tao::json::value{{"active", true},     {"startSample", start}, {"endSample", 20000},
                                {"startLoop", 5000},  {"endLoop", 9000},      {"loopFade", 500},
                                {"loopActive", loop}, {"amplitude", 1.0}};
    };
    // The frames outlive the display that reads them (its tabs are laid out again as it goes).
    std::vector<float> silence(30000);
    VariantDisplay tab(rig.copies, rig.sends, rig.source());
    tab.setBounds(0, 0, 800, 260);
    tab.setSampleSource(monoSample(silence, "silence"));
    tab.setVariants(
        true, tao::json::value{
                  {"variants", tao::json::value::array({variant(1000, true), variant(2000, false),
                                                        variant(3000, true)})}});
    ASSERT_EQ(tab.variantTabs->getNumTabs(), 4);
    EXPECT_EQ(tab.variantTabs->getTabNames(), juce::StringArray({"1", "2", "3", "+"}));
    EXPECT_EQ(tab.shownVariant, 0);
    EXPECT_FALSE(tab.noSelection->isVisible());
    EXPECT_TRUE(tab.editAllToggle->isVisible()) << "shown with two or more variants";

    auto& start = *tab.sampleAttachments[VariantDisplay::START_SAMPLE];
    auto& fade = *tab.sampleAttachments[VariantDisplay::LOOP_FADE];
    auto& end = *tab.sampleAttachments[VariantDisplay::END_SAMPLE];
    EXPECT_EQ(start.getValue(), 1000);
    start.setValueAsString("4800"); // S 1000, LS 5000, LE 9000, F 500: at most 4500
    EXPECT_EQ(tab.model.points[0].startSample, 4500);
    start.setValueAsString("1000");
    fade.setValueAsString("6000"); // at most LS - S = 4000
    EXPECT_EQ(tab.model.points[0].loopFade, 4000);
    end.setValueAsString("1e20"); // held to the sample's 30,000 frames
    EXPECT_EQ(tab.model.points[0].endSample, 30000);
    end.jog(1000000);
    EXPECT_EQ(tab.model.points[0].endSample, 30000);
    const auto sent = queued(rig.engine);
    ASSERT_EQ(sent.size(), 5u);
    for (const auto& m : sent)
        EXPECT_EQ(m.at("id").as<int>(), 27);
    EXPECT_EQ(sent[3].at("object").at(4).at("endSample").as<std::int64_t>(), 30000);

    // Loop on: the loop fields show; the second variant has it off and hides them.
    EXPECT_TRUE(tab.sampleEditors[VariantDisplay::START_LOOP]->isVisible());
    tab.variantTabs->setCurrentTabIndex(1);
    EXPECT_EQ(tab.shownVariant, 1);
    EXPECT_EQ(tab.sampleAttachments[VariantDisplay::START_SAMPLE]->getValue(), 2000);
    EXPECT_FALSE(tab.sampleEditors[VariantDisplay::START_LOOP]->isVisible());
    EXPECT_FALSE(tab.loopModeButton->isEnabled());
    tab.loopActiveAttachment->setValueFromGUI(1);
    EXPECT_TRUE(tab.model.points[1].loopActive);
    EXPECT_TRUE(tab.sampleEditors[VariantDisplay::START_LOOP]->isVisible());
    queued(rig.engine);

    // The menus: the hamburger names the variant, and a sample-gated envelope leaves only the
    // counted loop.
    const auto entries = [](const juce::PopupMenu& m)
    {
        std::vector<std::pair<std::string, bool>> out;
        for (juce::PopupMenu::MenuItemIterator it(m); it.next();)
            if (!it.getItem().isSeparator)
                out.emplace_back(it.getItem().text.toStdString(), it.getItem().isEnabled);
        return out;
    };
    EXPECT_EQ(entries(tab.hamburgerMenu())[1].first, "Variant 2 of Selected Zones");
    EXPECT_TRUE(entries(tab.hamburgerMenu())[2].second);
    tab.amplitudeGateMode = 3;
    const auto loops = entries(tab.loopModeMenu());
    ASSERT_EQ(loops.size(), 6u);
    for (std::size_t i = 1; i < loops.size(); ++i)
        EXPECT_EQ(loops[i].second, loops[i].first == "Loop For Count") << loops[i].first;
    tab.amplitudeGateMode = 0;
    const auto tabMenu = entries(tab.variantTabMenu(1, true));
    ASSERT_GE(tabMenu.size(), 9u);
    EXPECT_EQ(tabMenu[0].first, "Variant 2");
    EXPECT_FALSE(tabMenu[2].second) << "Paste without a variant on the clipboard";
    EXPECT_EQ(tabMenu.back().first, "Snap All to Zero Crossings");
    EXPECT_EQ(entries(tab.variantTabMenu(0, true)).size(), 8u) << "no snaps off the shown variant";
    EXPECT_EQ(entries(tab.variantTabMenu(3, false))[0].first, "Add Variant");
    tab.model.editAll = true;
    EXPECT_EQ(entries(tab.variantTabMenu(0, false)).size(), 6u)
        << "EDIT ALL: no single-variant items";
    tab.model.editAll = false;

    // The "+" tab shows the first free slot; no variant at all shows only "+"; no lead zone
    // covers the tab.
    tab.variantTabs->setCurrentTabIndex(3);
    EXPECT_EQ(tab.shownVariant, 3);
    tab.setVariants(true, tao::json::value{{"variants", tao::json::value::array({})}});
    EXPECT_EQ(tab.variantTabs->getTabNames(), juce::StringArray({"+"}));
    rig.copies.leadZoneAddress.reset();
    tab.setVariants(false, tao::json::value());
    EXPECT_TRUE(tab.noSelection->isVisible());
    EXPECT_FALSE(tab.handleKeyCommand(19, false)) << "inactive: keys are not handled";
    EXPECT_FALSE(entries(tab.hamburgerMenu())[2].second) << "no lead zone: every item disabled";
}

// Every control of the sample tab at its place (an 800 x 260 tab), in the plain and the counted
// loop layouts; the header and column controls shown side by side overlap nowhere, and the play
// mode has its own row with its caption and menu.
TEST(SampleTabDisplay, EveryControlSitsAtItsPlaceAndNoneOverlaps)
{
    PaintRig rig;
    const auto variant = [](const char* loopMode, const char* playMode)
    {
        return tao::json::value{{"active", true},
                                {"loopActive", true},
                                {"loopMode", {{"e", loopMode}}},
                                {"playMode", {{"e", playMode}}}};
    };
    VariantDisplay tab(rig.copies, rig.sends, rig.source());
    tab.setBounds(0, 0, 800, 260);
    const auto show = [&](const char* loopMode, const char* playMode)
    {
        tab.setVariants(
            true,
            tao::json::value{{"variants", tao::json::value::array({variant(loopMode, playMode),
                                                                   variant(loopMode, playMode)})}});
    };
    show("during_voice", "normal");
    using R = juce::Rectangle<int>;
    using V = VariantDisplay;
    const auto field = [&](V::Ctrl c) -> juce::Component*
    {
        const auto i = static_cast<std::size_t>(c);
        if (tab.sampleEditors[i])
            return tab.sampleEditors[i].get();
        return tab.floatEditors[i].get();
    };
    const auto label = [&](V::Ctrl c) -> juce::Component*
    { return tab.labels[static_cast<std::size_t>(c)].get(); };
    const auto glyph = [&](V::Ctrl c) -> juce::Component*
    { return tab.glyphs[static_cast<std::size_t>(c)].get(); };
    struct Place
    {
        const char* what;
        juce::Component* c;
        R at;
    };
    const std::vector<Place> places{
        {"tabs", tab.variantTabs.get(), {0, 5, 654, 255}},
        {"divider", tab.divider.get(), {657, 24, 4, 232}},
        {"Variants", tab.variantsLabel.get(), {351, 1, 42, 18}},
        {"variant playback", tab.variantPlayModeButton.get(), {396, 1, 100, 18}},
        {"EDIT ALL", tab.editAllToggle.get(), {499, 1, 55, 18}},
        {"info switch", tab.fileInfoToggle.get(), {557, 1, 18, 18}},
        {"File", tab.fileLabel.get(), {578, 1, 20, 18}},
        {"file button", tab.fileButton.get(), {601, 1, 182, 18}},
        {"previous file", tab.prevFileButton.get(), {786, 1, 14, 9}},
        {"next file", tab.nextFileButton.get(), {786, 10, 14, 9}},
        {"file facts", tab.fileInfos.get(), {0, 25, 800, 70}},
        {"placeholder", tab.noSelection.get(), {0, 0, 800, 260}},
        {"reverse", tab.reverseToggle.get(), {664, 24, 14, 18}},
        {"Start", label(V::START_SAMPLE), {682, 24, 46, 18}},
        {"start", field(V::START_SAMPLE), {732, 24, 72, 18}},
        {"End", label(V::END_SAMPLE), {664, 47, 60, 18}},
        {"end", field(V::END_SAMPLE), {728, 47, 72, 18}},
        {"loop mode", tab.loopModeButton.get(), {664, 80, 118, 18}},
        {"loop switch", tab.loopActiveToggle.get(), {786, 80, 14, 18}},
        {"auto zoom", tab.autoZoomButton.get(), {664, 103, 16, 18}},
        {"loop Start", label(V::START_LOOP), {684, 103, 40, 18}},
        {"loop start", field(V::START_LOOP), {728, 103, 72, 18}},
        {"loop End", label(V::END_LOOP), {664, 126, 60, 18}},
        {"loop end", field(V::END_LOOP), {728, 126, 72, 18}},
        {"XF", label(V::LOOP_FADE), {664, 149, 25, 18}},
        {"crossfade", field(V::LOOP_FADE), {693, 149, 34, 18}},
        {"curve glyph", glyph(V::LOOP_CURVE), {738, 149, 18, 18}},
        {"curve", field(V::LOOP_CURVE), {760, 149, 40, 18}},
        {"SRC", label(V::SRC), {664, 182, 25, 18}},
        {"interpolation", tab.srcButton.get(), {693, 182, 34, 18}},
        {"volume glyph", glyph(V::VOLUME), {738, 182, 18, 18}},
        {"volume", field(V::VOLUME), {760, 182, 40, 18}},
        {"pan glyph", glyph(V::PAN), {664, 205, 25, 18}},
        {"pan", field(V::PAN), {693, 205, 34, 18}},
        {"tuning glyph", glyph(V::TUNING), {738, 205, 18, 18}},
        {"tuning", field(V::TUNING), {760, 205, 40, 18}},
        {"Play", tab.playModeLabel.get(), {664, 228, 25, 18}},
        {"play mode", tab.playModeButton.get(), {693, 228, 107, 18}},
    };
    for (const auto& p : places)
    {
        ASSERT_NE(p.c, nullptr) << p.what;
        EXPECT_EQ(p.c->getBounds(), p.at) << p.what;
    }
    // The header and the column: every control shown is clear of every other one.
    for (std::size_t i = 0; i < places.size(); ++i)
        for (std::size_t j = i + 1; j < places.size(); ++j)
        {
            const auto& a = places[i];
            const auto& b = places[j];
            const auto whole = [](const Place& p)
            { return p.at.getY() == 0 || p.at.getX() < 351 || p.at.getWidth() == 4; };
            if (whole(a) || whole(b) || !a.c->isVisible() || !b.c->isVisible())
                continue;
            EXPECT_FALSE(a.at.intersects(b.at)) << a.what << " overlaps " << b.what;
        }
    EXPECT_TRUE(tab.playModeButton->isVisible());
    EXPECT_TRUE(tab.playModeLabel->isVisible());
    EXPECT_EQ(tab.playModeButton->label, "NORMAL");

    // A counted loop narrows the loop mode for the count field; the caption follows the play
    // mode; the loop off hides the auto zoom with the other loop controls.
    show("for_count", "onrelease");
    EXPECT_EQ(tab.loopModeButton->getBounds(), R(664, 80, 88, 18));
    EXPECT_EQ(tab.loopCountEditor->getBounds(), R(756, 80, 26, 18));
    EXPECT_TRUE(tab.loopCountEditor->isVisible());
    EXPECT_EQ(tab.playModeButton->label, "ON RELEASE");
    // Its menu, now that the button opens it: "Normal" is sent and captioned at once.
    queued(rig.engine);
    bool chosen = false;
    const auto menu = tab.playModeMenu();
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == "Normal" && it.getItem().action)
        {
            EXPECT_FALSE(it.getItem().isTicked);
            it.getItem().action();
            chosen = true;
        }
    ASSERT_TRUE(chosen);
    EXPECT_EQ(tab.model.points[0].playMode, 0);
    EXPECT_EQ(tab.playModeButton->label, "NORMAL");
    const auto sent = queued(rig.engine);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("id").as<int>(), 27);
    tab.loopActiveAttachment->setValueFromGUI(0);
    EXPECT_FALSE(tab.autoZoomButton->isVisible());
    EXPECT_FALSE(tab.sampleEditors[V::START_LOOP]->isVisible());
}

// Reverse draws the sample end first: a view zoomed to the first tenth of the sample scrolls to
// the display's last tenth, which still shows the sample's first tenth; with "EDIT ALL" the other
// active variant's view is mirrored too. Neither axis zooms past 16-fold.
TEST(SampleTabDisplay, ReverseKeepsTheZoomedPartOfTheSampleInViewAndZoomStopsAtSixteen)
{
    PaintRig rig;
    std::vector<float> frames(10000, 0.25f);
    VariantDisplay tab(rig.copies, rig.sends, rig.source());
    tab.setBounds(0, 0, 800, 260);
    tab.setSampleSource(monoSample(frames, "ramp"));
    const tao::json::value one{{"active", true}, {"startSample", 0}, {"endSample", 10000}};
    tab.setVariants(true, tao::json::value{{"variants", tao::json::value::array({one, one})}});
    for (auto& zoom : tab.zooms)
        zoom->setBounds(0, 0, 654, 230);
    tab.zooms[0]->adjustHorizontalZoom({0.f, 0.f}, 10.f);
    tab.zooms[1]->adjustHorizontalZoom({0.f, 0.f}, 10.f);
    auto* wave = tab.waveform(0);
    ASSERT_NEAR(wave->view.hStart, 0.0, 1e-6);
    ASSERT_NEAR(wave->view.hZoom, 10.0, 1e-4);
    const auto edges = [&](SampleWaveform& w)
    {
        const auto& v = tab.model.points[0];
        const double right = w.view.drawWidth() + 2;
        return std::pair{w.view.pixelToSample(2, v, 10000), w.view.pixelToSample(right, v, 10000)};
    };
    EXPECT_EQ(edges(*wave), (std::pair<std::int64_t, std::int64_t>(0, 1000)));

    tab.model.editAll = true;
    tab.reverseAttachment->setValueFromGUI(1);
    ASSERT_TRUE(tab.model.points[0].playReverse);
    for (int slot : {0, 1})
    {
        EXPECT_NEAR(tab.zooms[slot]->hScroll->getCurrentRange().getStart(), 0.9, 1e-6) << slot;
        EXPECT_NEAR(tab.waveform(slot)->view.hStart, 0.9, 1e-6) << slot;
    }
    const auto [left, right] = edges(*wave);
    EXPECT_NEAR(left, 1000, 2) << "reversed, the first tenth runs from its end on the left";
    EXPECT_NEAR(right, 0, 2);

    // A long wheel turn zooms either axis at most 16-fold.
    for (int i = 0; i < 200; ++i)
    {
        tab.zooms[0]->adjustHorizontalZoom({0.f, 0.f}, 1000.f);
        tab.zooms[0]->adjustVerticalZoom({0.f, 0.f}, 1000.f);
    }
    EXPECT_NEAR(wave->view.hZoom, 16.0, 1e-3);
    EXPECT_NEAR(wave->view.vZoom, 16.0, 1e-3);
}

// The tab and its waveforms look the sample up for each use and keep no reference to it after,
// so a sample the engine drops is freed while the tab still shows its variant.
TEST(SampleTabDisplay, TheLoadedSampleIsHeldOnlyWhileItIsUsed)
{
    PaintRig rig;
    std::vector<float> frames(4800, 0.25f);
    const auto held = std::make_shared<int>(0);
    VariantDisplay tab(rig.copies, rig.sends, rig.source());
    tab.setBounds(0, 0, 800, 260);
    tab.setSampleSource(
        [&, source = monoSample(frames, "held")]
        {
            auto s = source();
            s->hold = held;
            return s;
        });
    tab.setVariants(true,
                    tao::json::value{{"variants", tao::json::value::array({tao::json::value{
                                                      {"active", true}, {"endSample", 4800}}})}});
    rig.paint(tab);
    EXPECT_EQ(tab.sampleAttachments[VariantDisplay::END_SAMPLE]->sampleLength, 4800);
    EXPECT_EQ(held.use_count(), 1);
}

// A browser row as a drag source: a component carrying a file or a container element.
struct FakeBrowserRow : juce::Component, klvn::ui::app::browser_ui::WithSampleInfo
{
    std::optional<std::filesystem::directory_entry> entry;
    std::optional<klvn::sample::compound::CompoundElement> element;
    std::optional<std::filesystem::directory_entry> sampleDirectoryEntry() override
    {
        return entry;
    }
    std::optional<klvn::sample::compound::CompoundElement> sampleCompoundElement() override
    {
        return element;
    }
    bool coversSeveralSamples() override { return false; }
    std::vector<WithSampleInfo*> coveredSampleInfos() override { return {this}; }
};

// Browser rows dragged onto the variant tabs: an instrument element is refused before the drop,
// a file row that is no single sample shows the tab's error, and a sample file row dropped on
// the second tab loads into that variant.
TEST(SampleTabDisplay, BrowserRowsDroppedOnTheTabsLoadOrShowTheirError)
{
    PaintRig rig;
    queued(rig.engine);
    VariantDisplay tab(rig.copies, rig.sends, rig.source());
    tab.setBounds(0, 0, 800, 260);
    const tao::json::value on{{"active", true}};
    tab.setVariants(true, tao::json::value{{"variants", tao::json::value::array({on, on})}});
    std::vector<std::string> errors;
    tab.displayError = [&](const std::string& title, const std::string&)
    { errors.push_back(title); };
    auto& target = dynamic_cast<juce::DragAndDropTarget&>(*tab.variantTabs);
    auto* second = tab.variantTabs->getTabbedButtonBar().getTabButton(1);
    ASSERT_NE(second, nullptr);
    const auto onSecond =
        second->getBounds().getCentre() + tab.variantTabs->getTabbedButtonBar().getPosition();
    FakeBrowserRow row;
    const juce::DragAndDropTarget::SourceDetails details({}, &row, onSecond);

    row.element.emplace();
    row.element->type = klvn::sample::compound::CompoundElement::INSTRUMENT;
    EXPECT_FALSE(target.isInterestedInDragSource(details));
    row.element.reset();
    row.entry = std::filesystem::directory_entry("/nowhere/strings.sfz");
    ASSERT_TRUE(target.isInterestedInDragSource(details));
    target.itemDropped(details);
    EXPECT_EQ(errors, std::vector<std::string>{"Variant Not Single Sample"});
    EXPECT_TRUE(queued(rig.engine).empty());

    row.entry = std::filesystem::directory_entry("/nowhere/a.wav");
    target.itemDropped(details);
    const auto sent = queued(rig.engine);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("id").as<int>(), 66);
    EXPECT_EQ(sent[0].at("object"), tao::json::value::array({"/nowhere/a.wav", 0, 0, 0, 1}));
}

// The mapping display's fields edit through the model: a typed key start moves the selected
// zones, the pitch-bend fields are live only without the group's ranges, and an inactive display
// shows no value.
TEST(MappingDisplayHost, FieldsSendThroughTheModelAndFollowTheLeadMapping)
{
    PaintRig rig;
    queued(rig.engine);
    MappingDisplay display(rig.copies, rig.sends, rig.source());
    display.setBounds(0, 0, 1486, 320);
    klvn::engine::ZoneMappingData lead;
    lead.keyboardRange = {10, 19, 0, 0};
    lead.velocityRange = {0, 63, 0, 0};
    lead.pbGrp = true;
    display.setLeadZoneMapping(lead);
    auto& pbDown = *display.floatEditors[mapping_field::pitchBendDown];
    EXPECT_FALSE(pbDown.isEnabled());
    display.fields->pitchBendUsesGroup->setValueFromGUI(0);
    EXPECT_TRUE(pbDown.isEnabled());
    const auto items = [](const juce::PopupMenu& m)
    {
        std::vector<std::pair<std::string, bool>> out;
        for (juce::PopupMenu::MenuItemIterator it(m); it.next();)
            if (!it.getItem().isSeparator)
                out.emplace_back(it.getItem().text.toStdString(), it.getItem().isTicked);
        return out;
    };
    EXPECT_EQ(items(display.pitchBendMenu()),
              (std::vector<std::pair<std::string, bool>>{{"Pitch Bend", false},
                                                         {"Use Group Ranges", false}}));

    std::vector<klvn::ui::app::edit_screen::ZoneMappingSummary> zones(2);
    zones[0].address = {0, 0, 0};
    zones[0].keyboardRange = {10, 19, 0, 0};
    zones[1].address = {0, 0, 1};
    zones[1].keyboardRange = {30, 39, 0, 0};
    display.model.setZoneMappingSummaries(zones);
    queued(rig.engine);
    display.fields->intAttachments[mapping_field::keyStart]->trySetValueAsString("+2");
    const auto sent = queued(rig.engine);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("id").as<int>(), 29);
    EXPECT_EQ(display.model.zoneSummaries[1].keyboardRange.keyStart, 32);

    display.setActive(false);
    EXPECT_FALSE(display.intEditors[mapping_field::keyStart]->isEnabled());
    EXPECT_TRUE(items(display.pitchBendMenu()).empty());
    display.setActive(true);
    EXPECT_TRUE(display.intEditors[mapping_field::keyStart]->isEnabled());
}

// Files dropped on the map, one table: what each drop sends, in order, and what it asks of the
// editor. Zone map 1280 x 1282, the drop at key 64 near the bottom.
TEST(MappingFileDrops, EachDropSendsItsLoadsInOrder)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> files;
        PointerModifiers mods;
        bool leftHalf;
        bool accepted;
        std::vector<int> ids;
        int prompts;
        std::string error;
    };
    const auto samples = [](int n)
    {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back("/s/" + std::to_string(i) + ".wav");
        return out;
    };
    const PointerModifiers none{}, alt{false, false, true};
    const Case cases[] = {
        {"a multi loads nothing", {"/m/a.KLM"}, none, false, true, {}, 0, ""},
        {"a part replaces the selected part", {"/p/a.klp"}, none, false, true, {8}, 0, ""},
        {"a part with a sample is refused",
         {"/p/a.klp", "/s/a.wav"},
         none,
         false,
         false,
         {},
         0,
         ""},
        {"three samples, one batch", samples(3), none, false, true, {12, 131, 13}, 0, ""},
        {"two instruments on the left half replace the part",
         {"/i/a.sf2", "/i/b.sfz"},
         none,
         true,
         true,
         {12, 91, 12, 131, 13},
         0,
         ""},
        {"two instruments on the right half add to it",
         {"/i/a.sf2", "/i/b.sfz"},
         none,
         false,
         true,
         {12, 131, 13},
         0,
         ""},
        {"sixteen with Alt stack as variants", samples(16), alt, false, true, {64}, 0, ""},
        {"seventeen with Alt are refused",
         samples(17),
         alt,
         false,
         true,
         {},
         0,
         "Too many samples"},
        {"an SF2 of three instruments between two samples is offered",
         {"/s/a.wav", "/i/three.sf2", "/s/b.wav"},
         none,
         false,
         true,
         {12, 131, 13},
         1,
         ""},
    };
    for (const auto& c : cases)
    {
        PaintRig rig;
        queued(rig.engine);
        std::vector<std::filesystem::path> files(c.files.begin(), c.files.end());
        int count = 0;
        EXPECT_EQ(acceptsMappingFileDrag(files, count), c.accepted) << c.what;
        if (!c.accepted)
            continue;
        int prompts = 0, sidebarSwitches = 0;
        std::string error;
        MappingDropHost host;
        host.instrumentChoices = [](const std::filesystem::path& p)
        {
            return p.filename() == "three.sf2" ? std::vector<CompoundElement>(3)
                                               : std::vector<CompoundElement>{};
        };
        host.promptForMultiInstrument = [&](const auto& choices, const auto&)
        {
            EXPECT_EQ(choices.size(), 3u);
            ++prompts;
        };
        host.displayError = [&](const std::string& title, const std::string&) { error = title; };
        host.showZoneList = [&] { ++sidebarSwitches; };
        dropFilesOnMapping(rig.display.gestures, host, files, {645, 1200}, c.mods, c.leftHalf);
        const auto sent = queued(rig.engine);
        std::vector<int> ids;
        for (const auto& m : sent)
            ids.push_back(m.at("id").as<int>());
        EXPECT_EQ(ids, c.ids) << c.what;
        EXPECT_EQ(prompts, c.prompts) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        if (c.ids.size() == 3) // the batch: the files that load take their own spans
        {
            const auto spans = rig.display.gestures.dropSpansAt(
                {645, 1200}, static_cast<int>(files.size()), c.mods);
            const auto& loads = sent[1].at("object").at(0).get_array();
            const std::size_t skipped = c.prompts;
            ASSERT_EQ(loads.size(), files.size() - skipped) << c.what;
            for (std::size_t i = 0; i < loads.size(); ++i)
            {
                const auto& span = spans[i == 0 || skipped == 0 ? i : i + 1];
                EXPECT_EQ(loads[i].at(2).as<int>(), span.keyStart) << c.what << " " << i;
                EXPECT_EQ(loads[i].at(3).as<int>(), span.keyEnd) << c.what << " " << i;
            }
        }
        if (c.ids.size() >= 3 && c.ids[0] == 12 && c.ids[1] == 91)
            EXPECT_EQ(sent[0].at("object"), tao::json::value::array({12, false, 0})) << c.what;
        if (c.ids == std::vector<int>{64})
            EXPECT_EQ(sent[0].at("object").at(0).get_array().size(), 16u);
        EXPECT_EQ(sidebarSwitches, c.ids.empty() || c.ids == std::vector<int>{8} ? 0 : 1) << c.what;
    }
}

// Browser rows dropped on the map, one table: what each drop sends, in order, what it asks of the
// editor, and whether the sidebar shows its zone list. A prompt that is answered sends the clear
// (when it replaces the part) only then, so cancelling it keeps the part.
TEST(MappingBrowserDrops, EachDropSendsItsLoadsInOrder)
{
    using klvn::ui::app::shared::BrowserDragItem;
    using klvn::ui::app::shared::SampleDropSource;
    const auto file = [](const char* p)
    {
        BrowserDragItem i;
        i.file = std::filesystem::path(p);
        return i;
    };
    const auto element = [](CompoundElement::Type type, const char* container, int preset)
    {
        BrowserDragItem i;
        i.element = CompoundElement{};
        i.element->type = type;
        i.element->name = "Piano";
        i.element->addr.path = container;
        i.element->addr.preset = preset;
        return i;
    };
    const auto preset = element(CompoundElement::INSTRUMENT, "/i/bank.sf2", 3);
    std::vector<BrowserDragItem> seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen.push_back(file(("/s/" + std::to_string(i) + ".wav").c_str()));
    struct Case
    {
        const char* what;
        std::vector<BrowserDragItem> rows;
        bool several;
        PointerModifiers mods;
        bool leftHalf;
        std::vector<int> ids;
        std::vector<int> idsAfterChoice; // answering the prompt
        int partLoads;
        std::string error;
        bool showsZoneList;
    };
    const PointerModifiers none{}, alt{false, false, true};
    const Case cases[] = {
        {"a sample file", {file("/s/a.wav")}, false, none, false, {63}, {}, 0, "", true},
        {"a part file", {file("/p/a.klp")}, false, none, false, {8}, {}, 0, "", true},
        {"an instrument element on the right half adds to the part",
         {preset},
         false,
         none,
         false,
         {68},
         {},
         0,
         "",
         true},
        {"an instrument element on the left half replaces it, one undo bracket",
         {preset},
         false,
         none,
         true,
         {12, 91, 68, 13},
         {},
         0,
         "",
         true},
        {"a part of a part file loads as a part",
         {element(CompoundElement::INSTRUMENT, "/p/a.klp", 0)},
         false,
         none,
         false,
         {},
         {},
         1,
         "",
         false},
        {"a whole multi loads nothing",
         {element(CompoundElement::INSTRUMENT, "/m/a.klm", -1)},
         false,
         none,
         false,
         {},
         {},
         0,
         "",
         false},
        {"an SF2 of three instruments on the left half clears only when one is chosen",
         {file("/i/three.sf2")},
         false,
         none,
         true,
         {},
         {12, 91, 68, 13},
         0,
         "",
         true},
        {"an SF2 of three instruments on the right half adds the chosen one",
         {file("/i/three.sf2")},
         false,
         none,
         false,
         {},
         {68},
         0,
         "",
         true},
        {"an element and a file of a selection, one undo step",
         {preset, file("/s/a.wav")},
         true,
         none,
         false,
         {12, 68, 131, 13},
         {},
         0,
         "",
         true},
        {"three selected files with Alt stack as variants",
         {file("/s/a.wav"), file("/s/b.wav"), file("/s/c.wav")},
         true,
         alt,
         false,
         {64},
         {},
         0,
         "",
         true},
        {"seventeen selected files with Alt are refused",
         seventeen,
         true,
         alt,
         false,
         {},
         {},
         0,
         "Too many samples",
         false},
    };
    for (const auto& c : cases)
    {
        PaintRig rig;
        queued(rig.engine);
        std::vector<std::function<void()>> answers;
        int partLoads = 0, sidebarSwitches = 0;
        std::string error;
        MappingDropHost host;
        host.instrumentChoices = [](const std::filesystem::path& p)
        {
            return p.filename() == "three.sf2" ? std::vector<CompoundElement>(3)
                                               : std::vector<CompoundElement>{};
        };
        // Answering the prompt as the editor's does: the clear first when it replaces, the
        // chosen instrument, then the end of the undo bracket.
        host.promptForMultiInstrument = [&](const auto&, std::function<void()> replace)
        {
            answers.push_back(
                [&rig, replace]
                {
                    using Id = klvn::messaging::client::ClientToEngineMessageId;
                    if (replace)
                        replace();
                    rig.sends.send(Id::LoadCompoundElementIntoSelectedPartAndGroup,
                                   tao::json::value::array(
                                       {klvn::json::compoundElementToJson(CompoundElement{}), 60, 0,
                                        127, 0, 127}));
                    if (replace)
                        rig.sends.send(Id::EndEdit, false);
                });
        };
        host.loadPart = [&](const SampleDropSource& d)
        {
            EXPECT_EQ(d.type, SampleDropSource::PART) << c.what;
            ++partLoads;
        };
        host.displayError = [&](const std::string& title, const std::string&) { error = title; };
        host.showZoneList = [&] { ++sidebarSwitches; };
        const PointF at{645, 1200};
        dropBrowserRowsOnMapping(rig.display.gestures, host, c.rows, c.several, at, c.mods,
                                 c.leftHalf);
        const auto idsOf = [](const std::vector<tao::json::value>& sent)
        {
            std::vector<int> ids;
            for (const auto& m : sent)
                ids.push_back(m.at("id").as<int>());
            return ids;
        };
        const auto sent = queued(rig.engine);
        EXPECT_EQ(idsOf(sent), c.ids) << c.what;
        EXPECT_EQ(partLoads, c.partLoads) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(sidebarSwitches, c.showsZoneList ? 1 : 0) << c.what;
        EXPECT_EQ(answers.size(), c.idsAfterChoice.empty() ? 0u : 1u) << c.what;
        for (auto& answer : answers)
            answer();
        EXPECT_EQ(idsOf(queued(rig.engine)), c.idsAfterChoice) << c.what;

        // Each load takes its own span of the placement, the replace clears the selected part.
        const auto spans =
            rig.display.gestures.dropSpansAt(at, static_cast<int>(c.rows.size()), c.mods);
        for (const auto& m : sent)
        {
            const auto id = m.at("id").as<int>();
            const auto& o = m.at("object");
            if (id == 63 || id == 64)
                EXPECT_EQ(o.at(2).as<int>(), spans[0].keyStart) << c.what;
            if (id == 68)
                EXPECT_EQ(o.at(0).at("name").get_string(), "Piano") << c.what;
            if (id == 68)
                EXPECT_EQ(o.at(3).as<int>(), spans[0].keyEnd) << c.what;
            if (id == 131)
                EXPECT_EQ(o.at(0).at(0).at(2).as<int>(), spans[1].keyStart) << c.what;
            if (id == 91)
                EXPECT_EQ(o.as<int>(), 0) << c.what;
            if (id == 64)
                EXPECT_EQ(o.at(0).get_array().size(), c.rows.size()) << c.what;
        }
    }
}
} // namespace
