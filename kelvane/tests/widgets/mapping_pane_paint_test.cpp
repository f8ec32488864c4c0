// The zone map and the keyboard strip painted into images with a theme of one saturated colour
// per role: each zone's interior shows its layer's colour at half strength, missing-sample zones
// the warning colour, the root key its accent, and nothing is left in the no-data red. The
// waveform: a sine at half scale fills the middle half, and a marker drag moves the handles
// without scanning the sample again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <memory>
#include <vector>

#include "ColorMap.h"
#include "EditorSends.h"
#include "MappingDisplay.h"
#include "SampleWaveform.h"
#include "ZoneLayoutDisplay.h"
#include "messaging/ClientMessageCodec.h"
#include "widget_test_support.h"
#include "engine/Engine.h"
#include "messaging/client/EngineServicesFactory.h"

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

TEST(ZoneMapPaint, TheKeyboardStripShowsTheRootKeyInItsAccent)
{
    PaintRig rig;
    ZoneLayoutKeyboard strip(rig.model, rig.source());
    strip.setBounds(0, 0, 1280, 18);
    const auto image = rig.paint(strip);
    expectNear(image.getPixelAt(605, 9), 0xff0000c8u, "root key 60, accent_1b");
    expectNear(image.getPixelAt(615, 9), 0xff000000u, "key 61 is black");
    expectNear(image.getPixelAt(625, 9), 0xffffffffu, "key 62 is white");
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
    wave.sampleSource = [&]() -> std::optional<ShownSample>
    {
        ShownSample s;
        s.frames.channels = 1;
        s.frames.frameCount = static_cast<std::int64_t>(sine.size());
        s.frames.floatData[0] = sine.data();
        s.key = "sine";
        return s;
    };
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
        EXPECT_EQ(display.layoutDisplay->getBounds(), juce::Rectangle<int>(0, 20, 1280, 282));
        EXPECT_EQ(display.layoutKeyboard->getBounds(), juce::Rectangle<int>(0, 302, 1280, 18));
        EXPECT_EQ(display.fieldColumn.getBounds(), juce::Rectangle<int>(1280, 20, 206, 300));
        display.setBounds(0, 0, 150, 320);
        EXPECT_EQ(display.layoutDisplay->getWidth(), 0) << "narrower than the field column";

        display.setBounds(0, 0, 1486, 320);
        display.layoutKeyboard->mouseDown(mouseAt(*display.layoutKeyboard, 605, 0, leftButton()));
        display.setActive(false); // no lead zone any more: the held key is let go
        display.layoutKeyboard->mouseDown(mouseAt(*display.layoutKeyboard, 705, 0, leftButton()));
    } // destroyed while key 70 is held
    const auto sent = queued(rig.engine);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1].at("object"), tao::json::value::array({60, 0.0, false}));
    EXPECT_EQ(sent[3].at("object"), tao::json::value::array({70, 0.0, false}));
}
} // namespace
