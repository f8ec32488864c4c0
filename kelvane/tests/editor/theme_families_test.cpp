// The theme applier's family operations over a small pane: which widget takes which custom
// class, what a second operation leaves alone, and what the editor's sheet then answers.
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "layout-assets/LayoutAssets.h"
#include "theme/ThemeApplier.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/MultiSwitch.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/Sliders.h"

namespace
{
namespace w = nxa::jucegui::components;
using klvn::ui::theme::ThemeApplier;

TEST(ThemeFamilies, EachOperationRestylesItsOwnWidgetTypesInsidePlainContainers)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component pane, plain;
    w::NamedPanel panel("Mod");
    w::Knob knob;
    w::MultiSwitch multiSwitch;
    w::HSlider unlisted;
    pane.addAndMakeVisible(panel);
    pane.addAndMakeVisible(plain);
    plain.addAndMakeVisible(knob); // below a component that is no widget
    plain.addAndMakeVisible(multiSwitch);
    plain.addAndMakeVisible(unlisted);

    ThemeApplier::applyZoneMultiScreenModulationTheme(pane);
    EXPECT_EQ(panel.customClass(), "multi.zone.modulation.namedpanel");
    EXPECT_EQ(knob.customClass(), "multi.zone.modulation.knob");
    EXPECT_EQ(multiSwitch.customClass(), "multi.zone.modulation.multiswitch");
    EXPECT_EQ(unlisted.customClass(), "") << "no rule for a plain horizontal slider";

    // The zone operation gives panels and switches the library's look back and has no knob rule.
    ThemeApplier::applyZoneMultiScreenTheme(pane);
    EXPECT_EQ(panel.customClass(), "namedpanel");
    EXPECT_EQ(multiSwitch.customClass(), "multiswitch");
    EXPECT_EQ(knob.customClass(), "multi.zone.modulation.knob");

    ThemeApplier::applyGroupMultiScreenTheme(pane);
    EXPECT_EQ(knob.customClass(), "multi.group.knob");

    // The sheet answers the group knob's gutter from the mapping and its label through bases.
    nxa::jucegui::style::StyleSheet::initializeStyleSheets([] {});
    const klvn::ui::theme::ResourceLookup assets = [](const std::string& n)
    { return klvn::ui::app::loadLayoutAsset(n); };
    ThemeApplier applier(assets);
    auto sheet = std::make_shared<nxa::jucegui::style::StyleSheetBuiltInImpl>();
    applier.applyColorMapToStyleSheet(*sheet);
    knob.setStyle(sheet);
    EXPECT_EQ(knob.getColour("gutter"),
              applier.colorMap().get(klvn::ui::theme::ColorMap::gutter_3));
    EXPECT_EQ(knob.getColour("labelcolor"),
              applier.colorMap().get(klvn::ui::theme::ColorMap::generic_content_medium));

    // An aux channel strip gives its knobs a class of their own; a plain strip leaves them.
    juce::Component strip;
    w::Knob pan;
    strip.addAndMakeVisible(pan);
    ThemeApplier::applyChannelStripTheme(strip);
    EXPECT_EQ(pan.customClass(), "");
    ThemeApplier::applyAuxChannelStripTheme(strip);
    EXPECT_EQ(pan.customClass(), "auxchannelstrip.knob");

    juce::Component empty;
    ThemeApplier::applyHeaderTheme(empty); // nothing to restyle, nothing happens
    EXPECT_EQ(empty.getNumChildComponents(), 0);
}
} // namespace
