#pragma once
// The windowing library's side of the toolkit: private to its sources.

#include "Internal.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VSTGUI
{

struct CDrawContext::Impl
{
    Impl(juce::Graphics& graphics, const CRect& area) : g(graphics), bounds(area) { g.saveState(); }
    ~Impl() { g.restoreState(); }
    void applyClip(const CRect& clip, const CPoint& origin);
    juce::Graphics& g;
    CRect bounds;
    std::unique_ptr<juce::Graphics> ownedGraphics;
};

struct CBitmap::Impl
{
    juce::Image image;
};

namespace detail
{
juce::Font toJuceFont(const CFontDesc& desc);
// The font for a text: the family's, with the fallback family's glyphs for what it lacks.
juce::Font toJuceFont(const CFontDesc& desc, const juce::String& text);
// A registered typeface of a family (the regular one when the style has none), or none.
juce::Typeface::Ptr registeredTypeface(const std::string& family, bool bold, bool italic);
juce::Image loadImageFile(const std::string& path);
std::unique_ptr<CDrawContext::Impl> makeContextImpl(juce::Graphics& g, const CRect& bounds);
// The component that shows a frame, when it has one.
juce::Component* frameComponent(CFrame* frame);
} // namespace detail

} // namespace VSTGUI
