// The zone map and the keyboard strip painted into images with a theme of one saturated colour
// per role: each zone's interior shows its layer's colour at half strength, missing-sample zones
// the warning colour, the root key its accent, and nothing is left in the no-data red.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "ColorMap.h"
#include "EditorSends.h"
#include "ZoneLayoutDisplay.h"
#include "engine/Engine.h"
#include "messaging/client/EngineServicesFactory.h"

namespace
{
using namespace klvn::ui::app::edit_screen;
using klvn::ui::theme::ColorMap;

// Paints one component at a time onto black and compares single pixels with the colours its roles
// should give. PaintRig supplies the engine, the model and three zones on velocities 0 to 63: zone
// 0 leads and is selected, zone 1 is selected but lacks samples, zone 2 is unselected. Both tests
// share its model setup and colours, but the second paints a keyboard strip of its own instead of
// the rig's display.
struct PaintRig
{
    PaintRig()
    {
        engine.messageController->stop();
        // Each role first gets a filler made distinct by its id. The roles under test must be set
        // after this loop, or it would overwrite them.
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
        // An RGB image stores no alpha, so pixels read back opaque and can be compared with full
        // ARGB values. Over the black fill a half-strength channel is halved: 0xc8 (200) becomes
        // 0x64 (100).
        juce::Image image(juce::Image::RGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g(image);
        g.fillAll(juce::Colours::black);
        c.paintEntireComponent(g, false);
        return image;
    }

    // Declaration order matters: each member is built from earlier ones, and destruction in
    // reverse removes the display and model before the state they were given.
    klvn::engine::Engine engine{klvn::messaging::client::makeEngineServices()};
    klvn::ui::app::EditorSends sends{*engine.messageController};
    klvn::ui::app::EngineCopies copies;
    klvn::ui::theme::StdMapColormap colours;
    MappingDisplayModel model{copies, sends};
    ZoneLayoutDisplay display{model, colours};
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
    // Zone 1 is also selected, so this shows the warning colour winning over the selection's.
    expectNear(image.getPixelAt(350, 960), 0xff640064u, "a missing selected zone, warning_1b");
    expectNear(image.getPixelAt(650, 960), 0xff006464u, "an unselected zone, accent_2b");
    // y = 300 is velocity 128 x (1 - 300 / 1280) = 98, above the zones' upper limit of 63.
    expectNear(image.getPixelAt(650, 300), 0xff000000u, "above the zones");
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            ASSERT_NE(image.getPixelAt(x, y).getARGB(), 0xffff0000u) << x << "," << y;
}

TEST(ZoneMapPaint, TheKeyboardStripShowsTheRootKeyInItsAccent)
{
    PaintRig rig;
    ZoneLayoutKeyboard strip(rig.model, rig.colours);
    strip.setBounds(0, 0, 1280, 18);
    const auto image = rig.paint(strip);
    // Key 60 covers x 600 to 609, so 605 is its middle.
    expectNear(image.getPixelAt(605, 9), 0xff0000c8u, "root key 60, accent_1b");
    expectNear(image.getPixelAt(615, 9), 0xff000000u, "key 61 is black");
    expectNear(image.getPixelAt(625, 9), 0xffffffffu, "key 62 is white");
}
} // namespace
