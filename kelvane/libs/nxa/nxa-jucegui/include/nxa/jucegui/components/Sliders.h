/*
 * nxa::jucegui::components::HSlider, VSlider and HSliderFilled: the linear controls over the
 * continuous editor base (style classes "hslider", "vslider", "hslider"). A track of thickness
 * 8, a value bar from the start (or the middle, when bipolar), a round handle of radius 7 (a
 * 2-pixel bar on the filled slider), and modulation bars and handle while the depth is edited.
 * Without a source they paint red ("NoSource" on the horizontal ones); a source that blocks
 * mouse edits is not painted.
 *
 * Threads: the message thread only.
 */
#pragma once

#include "nxa/jucegui/components/ContinuousParamEditor.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
inline constexpr int sliderTrackThickness{8};
inline constexpr int sliderHandleRadius{7};

struct HSlider : public ContinuousParamEditor, public style::ComponentStyleConsumer
{
    HSlider() : ContinuousParamEditor(HORIZONTAL), style::ComponentStyleConsumer("hslider") {}
    void paint(juce::Graphics& g) override;

    /// The area the track is drawn in, for the current size and texts.
    juce::Rectangle<int> sliderArea() const;

    bool showLabel{true};
    bool showValue{true};
};

struct VSlider : public ContinuousParamEditor, public style::ComponentStyleConsumer
{
    VSlider() : ContinuousParamEditor(VERTICAL), style::ComponentStyleConsumer("vslider") {}
    void paint(juce::Graphics& g) override;
    juce::Rectangle<int> sliderArea() const;
};

struct HSliderFilled : public HSlider
{
    HSliderFilled();
    void paint(juce::Graphics& g) override;

    int verticalInset{0};
};
} // namespace nxa::jucegui::components
