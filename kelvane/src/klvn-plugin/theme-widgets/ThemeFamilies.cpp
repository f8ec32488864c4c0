// The family operations of the theme applier: which widget types of a pane take which custom
// class. The first rule matching a widget wins, so a derived type listed after its base would
// never be reached; the tables list each type once.
#include "theme/ThemeApplier.h"

#include "nxa/jucegui/components/CompactPlot.h"
#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/JogUpDownButton.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/MultiSwitch.h"
#include "nxa/jucegui/components/NameJogLabel.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/Sliders.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/components/VUMeter.h"
#include "nxa/jucegui/style/CustomTypeMap.h"

namespace klvn::ui::theme
{
namespace
{
namespace w = nxa::jucegui::components;
using Map = nxa::jucegui::style::CustomTypeMap;

// Appends four rules to a map the caller has already started, so they rank after the caller's own.
// The zone and the group modulation panes both call this and so share the multi.modulation class
// names; a change here restyles both.
void addModulationControls(Map& m)
{
    m.addCustomClass<w::JogUpDownButton>("multi.modulation.jogbutton")
        .addCustomClass<w::ToggleButton>("multi.modulation.toggle")
        .addCustomClass<w::MenuButton>("multi.modulation.menu")
        .addCustomClass<w::CompactPlot>("multi.modulation.compactplot");
}

// Gives the continuous and the discrete draggable value the same class. The caller passes the
// class name, so each pane keeps its own look while the pair inside one pane stays alike.
void addDraggables(Map& m, const std::string& cls)
{
    m.addCustomClass<w::DraggableTextEditableValue>(cls)
        .addCustomClass<w::DraggableTextEditableDiscreteValue>(cls);
}
} // namespace

// Builds a fresh map on each call and applies it last, once the rules from both helpers are in it.
// Only the jog button, toggle, menu and compact plot use class names shared with the group pane.
void ThemeApplier::applyZoneMultiScreenModulationTheme(juce::Component& c)
{
    Map m;
    m.addCustomClass<w::NamedPanel>("multi.zone.modulation.namedpanel")
        .addCustomClass<w::MultiSwitch>("multi.zone.modulation.multiswitch")
        .addCustomClass<w::VSlider>("multi.zone.modulation.vslider")
        .addCustomClass<w::Knob>("multi.zone.modulation.knob")
        .addCustomClass<w::HSliderFilled>("multi.zone.modulation.hsliderfilled");
    addDraggables(m, "multi.zone.modulation.draggabletexteditablevalue");
    addModulationControls(m);
    m.applyMapTo(c);
}

// Covers the same widget types as the zone version under multi.group names. HSliderFilled is added
// after the draggables here, which matters only if one of those types derives from the other.
void ThemeApplier::applyGroupMultiScreenModulationTheme(juce::Component& c)
{
    Map m;
    m.addCustomClass<w::NamedPanel>("multi.group.modulation.namedpanel")
        .addCustomClass<w::MultiSwitch>("multi.group.modulation.multiswitch")
        .addCustomClass<w::VSlider>("multi.group.modulation.vslider")
        .addCustomClass<w::Knob>("multi.group.modulation.knob");
    addDraggables(m, "multi.group.modulation.draggabletexteditablevalue");
    m.addCustomClass<w::HSliderFilled>("multi.group.modulation.hsliderfilled");
    addModulationControls(m);
    m.applyMapTo(c);
}

// Uses class names without a pane prefix, unlike the group version. Knobs and draggable values get
// no rule here.
void ThemeApplier::applyZoneMultiScreenTheme(juce::Component& c)
{
    Map m;
    m.addCustomClass<w::NamedPanel>("namedpanel").addCustomClass<w::MultiSwitch>("multiswitch");
    m.applyMapTo(c);
}

void ThemeApplier::applyGroupMultiScreenTheme(juce::Component& c)
{
    Map m;
    m.addCustomClass<w::MultiSwitch>("multi.group.multiswitch")
        .addCustomClass<w::NamedPanel>("multi.group.namedpanel")
        .addCustomClass<w::Knob>("multi.group.knob");
    addDraggables(m, "multi.group.draggabletexteditablevalue");
    m.applyMapTo(c);
}

void ThemeApplier::applyVariantTheme(juce::Component& c)
{
    Map m;
    // Both draggable types share variant.draggable, so they cannot be styled apart in this pane.
    addDraggables(m, "variant.draggable");
    m.addCustomClass<w::ToggleButton>("variant.togglebutton");
    m.applyMapTo(c);
}

void ThemeApplier::applyHeaderTheme(juce::Component& c)
{
    Map m;
    // MenuButton, NameJogLabel and GlyphButton all take header.menubutton, so a style change to
    // that class reaches all three. Text and toggle buttons have classes of their own.
    m.addCustomClass<w::TextPushButton>("header.textbutton")
        .addCustomClass<w::ToggleButton>("header.togglebutton")
        .addCustomClass<w::MenuButton>("header.menubutton")
        .addCustomClass<w::NameJogLabel>("header.menubutton")
        .addCustomClass<w::GlyphButton>("header.menubutton");
    m.applyMapTo(c);
}

// Only panels and meters get a rule; a knob in a channel strip is left unmatched by this map.
void ThemeApplier::applyChannelStripTheme(juce::Component& c)
{
    Map m;
    m.addCustomClass<w::NamedPanel>("channelstrip.namedpanel")
        .addCustomClass<w::VUMeter>("channelstrip.vumeter");
    m.applyMapTo(c);
}

// Has a rule for knobs, which the plain channel strip lacks, and its own panel class, so panels of
// the two strip kinds can differ.
void ThemeApplier::applyAuxChannelStripTheme(juce::Component& c)
{
    Map m;
    m.addCustomClass<w::NamedPanel>("auxchannelstrip.namedpanel")
        .addCustomClass<w::VUMeter>("auzchannelstrip.vumeter")
        .addCustomClass<w::Knob>("auxchannelstrip.knob");
    m.applyMapTo(c);
}
} // namespace klvn::ui::theme
