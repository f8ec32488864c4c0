// What the widget tests share: JUCE started without a display for the whole program, a style
// sheet that gives every property its own solid colour, sources that count what widgets do to
// them, synthesised mouse events and pixel probes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "nxa/jucegui/data/Continuous.h"
#include "nxa/jucegui/data/Discrete.h"
#include "nxa/jucegui/style/StyleSheet.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace juce
{
// JUCE's run-loop step on Linux: dispatches what is ready; with the argument true it never waits.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace widget_test
{
/// Delivers every message already posted to this thread (and those they post), without waiting.
inline void drainMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

namespace style = nxa::jucegui::style;

/// One distinct opaque colour per property the widgets read (none of them pure red); anything
/// else is missing, so a wrong property name shows as red and a "COLOUR Missing" line.
class PerPropertySheet : public style::StyleSheet
{
  public:
    static const std::map<std::string, std::uint32_t>& colours()
    {
        static const std::map<std::string, std::uint32_t> table{
            {"accentedPanel", 0xFFA02060},
            {"backgroundSelected", 0xFF182838},
            {"labelrule", 0xFF607080},
            {"selectedtab", 0xFF90E090},
            {"background", 0xFF102030},
            {"bgend", 0xFF081018},
            {"bgstart", 0xFF182028},
            {"background_hover", 0xFF203040},
            {"brightoutline", 0xFFE0E0E0},
            {"fill", 0xFF304050},
            {"fill.hover", 0xFF405060},
            {"fill.pressed", 0xFF506070},
            {"gutter", 0xFF383838},
            {"gutter.hover", 0xFF484848},
            {"handle", 0xFFF0F0F0},
            {"knobbase.color", 0xFF5060A0},
            {"tabSelectedFillColor", 0xFF305080},
            {"tabSelectedFillColor.hover", 0xFF4070A0},
            {"tabSelectedLabelColor", 0xFFF0E0A0},
            {"tabUnselectedOutlineColor", 0xFF506050},
            {"tabUnselectedLabelColor", 0xFFA0B0A0},
            {"tabUnselectedLabelColor.hover", 0xFFC0D0C0},
            {"handle.hover", 0xFFFFFFC0},
            {"handle_outline", 0xFF101010},
            {"modulation_handle", 0xFF80F0A0},
            {"modulation_handle.hover", 0xFFA0FFC0},
            {"modulation_value.hover", 0xFF60E0A0},
            {"modulation_opposite_value", 0xFF8080F0},
            {"modulation_opposite_value.hover", 0xFFA0A0FF},
            {"jogbutton.hover", 0xFF70A0F0},
            {"labelcolor", 0xFFC0C000},
            {"labelcolor.hover", 0xFFF0F040},
            {"outline", 0xFF808080},
            {"plotAxis", 0xFF9090A0},
            {"plotGradEnd", 0xFF203060},
            {"plotGradStart", 0xFF60C0F0},
            {"plotLine", 0xFFF0D060},
            {"menuarrow.hover", 0xFFB0F0B0},
            {"modulated_by_other", 0xFF8040C0},
            {"modulated_by_selected", 0xFFC04080},
            {"modulation_value", 0xFF40C080},
            {"unselected.hover", 0xFF006040},
            {"value", 0xFF00C0C0},
            {"value.hover", 0xFF40F0F0},
            {"valuebg", 0xFF602080},
            {"vu_gradend", 0xFF20E020},
            {"vu_gradstart", 0xFF105010},
            {"vu_gutter", 0xFF202020},
            {"vu_overload", 0xFFE08000},
        };
        return table;
    }
    static juce::Colour colourOf(const std::string& property)
    {
        return juce::Colour(colours().at(property));
    }

    std::optional<style::Colour> findColour(const std::string&,
                                            const std::string& property) const override
    {
        const auto it = colours().find(property);
        if (it == colours().end())
            return std::nullopt;
        return style::Colour::fromARGB(it->second);
    }
    std::optional<style::Font> findFont(const std::string&,
                                        const std::string& property) const override
    {
        // The library's embedded face, so that text looks the same on every machine.
        if (property == "labelfont" || property == "datafont")
            return style::Font{"Roboto", 12.f, false, false};
        return std::nullopt;
    }
};

inline std::shared_ptr<style::StyleSheet> perPropertySheet()
{
    return std::make_shared<PerPropertySheet>();
}

/// A discrete value that records how widgets set it.
struct TestDiscrete : nxa::jucegui::data::Discrete
{
    TestDiscrete(int lo, int hi, int v) : lo(lo), hi(hi), value(v) {}
    std::string getLabel() const override { return "Test Discrete"; }
    int getValue() const override { return value; }
    void setValueFromGUI(const int& v) override
    {
        value = v;
        guiSets.push_back(v);
        notifyDataChanged();
    }
    void setValueFromModel(const int& v) override
    {
        value = v;
        notifyDataChanged();
    }
    int getMin() const override { return lo; }
    int getMax() const override { return hi; }
    std::string valueToString(int v) const override { return "v" + std::to_string(v); }
    bool isHidden() const override { return hidden; }

    int lo, hi, value;
    bool hidden{false};
    std::vector<int> guiSets;
};

struct TestContinuous : nxa::jucegui::data::Continuous
{
    TestContinuous(float lo, float hi, float v) : lo(lo), hi(hi), value(v) {}
    std::string getLabel() const override { return "Test Continuous"; }
    float getValue() const override { return value; }
    float getDefaultValue() const override { return defaultValue; }
    void setValueFromGUI(const float& f) override
    {
        value = f;
        guiSets.push_back(f);
        notifyDataChanged();
    }
    void setValueFromGUIQuantized(const float& f) override
    {
        quantizedSets++;
        setValueFromGUI(quantize(f));
    }
    void setValueFromModel(const float& f) override
    {
        value = f;
        notifyDataChanged();
    }
    float getMin() const override { return lo; }
    float getMax() const override { return hi; }

    float lo, hi, value, defaultValue{0.5f};
    std::vector<float> guiSets;
    int quantizedSets{0};
};

/// Counts the edit brackets of a widget and checks that they nest.
struct BracketRecorder
{
    template <typename W> void watch(W& w)
    {
        w.onBeginEdit = [this]
        {
            EXPECT_FALSE(open) << "a bracket opened inside another";
            open = true;
            ++begins;
        };
        w.onEndEdit = [this]
        {
            EXPECT_TRUE(open) << "a bracket closed that was not open";
            open = false;
            ++ends;
        };
    }
    int begins{0}, ends{0};
    bool open{false};
};

inline juce::ModifierKeys leftButton(int extra = 0)
{
    return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | extra);
}
inline juce::ModifierKeys rightButton()
{
    return juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
}

/// A mouse event at a position of the component, as its own handlers receive it.
inline juce::MouseEvent mouseAt(juce::Component& c, float x, float y, juce::ModifierKeys mods,
                                int clicks = 1, juce::Point<float> down = {-1.f, -1.f})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {x, y}, mods,
                            juce::MouseInputSource::defaultPressure, 0.f, 0.f, 0.f, 0.f, &c, &c,
                            now, down.x < 0 ? juce::Point<float>{x, y} : down, now, clicks, false);
}

inline juce::MouseWheelDetails wheel(float deltaY, bool reversed = false)
{
    juce::MouseWheelDetails w{};
    w.deltaX = 0.f;
    w.deltaY = deltaY;
    w.isReversed = reversed;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

/// The component painted on its own into an image of its size.
inline juce::Image paintToImage(juce::Component& c)
{
    juce::Image img(juce::Image::ARGB, std::max(c.getWidth(), 1), std::max(c.getHeight(), 1), true,
                    juce::SoftwareImageType());
    juce::Graphics g(img);
    c.paintEntireComponent(g, true);
    return img;
}

inline bool sameColour(juce::Colour a, juce::Colour b, int tolerance = 8)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance &&
           std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
}

/// Pixels that are opaque pure red: what a widget without a data source or sheet paints.
inline int countOpaqueRed(const juce::Image& img)
{
    int n = 0;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            if (img.getPixelAt(x, y) == juce::Colour(0xFFFF0000))
                ++n;
    return n;
}

/// A line of one property lying half on pixels of another: what a 1-pixel line on a pixel edge
/// leaves on each side.
inline juce::Colour halfOver(const std::string& line, const std::string& under)
{
    return PerPropertySheet::colourOf(under).interpolatedWith(PerPropertySheet::colourOf(line),
                                                              0.5f);
}

/// How many pixels of the region have (about) the colour.
inline int countOf(const juce::Image& img, juce::Rectangle<int> r, juce::Colour c)
{
    int n = 0;
    r = r.getIntersection(img.getBounds());
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            n += sameColour(img.getPixelAt(x, y), c) ? 1 : 0;
    return n;
}

/// Whether any pixel in the region has (about) the colour.
inline bool regionHas(const juce::Image& img, juce::Rectangle<int> r, juce::Colour c,
                      int tolerance = 8)
{
    r = r.getIntersection(img.getBounds());
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (sameColour(img.getPixelAt(x, y), c, tolerance))
                return true;
    return false;
}
/// Whether any visible pixel of the region has (about) the colour's red, green and blue, whatever
/// its coverage: anti-aliased edges and strokes keep the colour and lose only alpha.
inline bool regionHasInk(const juce::Image& img, juce::Rectangle<int> r, juce::Colour c,
                         int tolerance = 8)
{
    r = r.getIntersection(img.getBounds());
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
        {
            const auto p = img.getPixelAt(x, y);
            if (p.getAlpha() >= 64 && sameColour(p.withAlpha(c.getAlpha()), c, tolerance))
                return true;
        }
    return false;
}
} // namespace widget_test
