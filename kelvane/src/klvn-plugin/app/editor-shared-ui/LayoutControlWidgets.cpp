/*
 * Turns the controls of a layout document into widgets: the class's control type picks the widget
 * and its string options adjust it. Nothing here adds a widget to a parent or keeps it; ownership
 * passes to the caller, and null means there is nothing to add. The factories for bound controls
 * leave the bounds unset, which placeLayoutWidget fills in later, while the label and line
 * factories set bounds themselves from the control's position plus the offset. Problems go to the
 * optional error callback, but a control type that a factory does not handle gives null without a
 * report.
 */
#include "editor-shared-ui/LayoutControlWidgets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "nxa/jucegui/components/JogUpDownButton.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/LineSegment.h"
#include "nxa/jucegui/components/MultiSwitch.h"
#include "nxa/jucegui/components/RuledLabel.h"
#include "nxa/jucegui/components/Sliders.h"
#include "nxa/jucegui/components/ToggleButton.h"

namespace klvn::ui::app::shared
{
namespace jcmp = nxa::jucegui::components;
namespace jstyle = nxa::jucegui::style;

namespace
{
// A value's feature bit that asks its widgets to step in whole units.
constexpr std::uint64_t quantizedFeatureBit{0x40};

// The result points into the map, so it is valid only while that control or class lives unchanged.
// Null means the key is absent; a key with an empty value still gives a pointer.
const std::string* findOption(const std::unordered_map<std::string, std::string>& options,
                              const char* key)
{
    const auto it = options.find(key);
    return it == options.end() ? nullptr : &it->second;
}

// A juce::String built from a plain char pointer expects ASCII, so text with accented letters has
// to go through the UTF-8 conversion.
juce::String layoutText(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}

// The label font of the style in force for `source`; the library's built-in sheet stands in when
// none is installed yet.
juce::Font labelFont(jstyle::StyleConsumer& source)
{
    // makeWidgetForLayoutControl measures its text with this font, so the computed width fits only
    // if the label is drawn with the same one.
    auto sheet = source.style();
    if (!sheet)
        sheet = jstyle::getBuiltInStyleSheet(jstyle::StyleSheet::DARK);
    return jstyle::toJuceFont(sheet->getFont("label", "labelfont"));
}

// A decimal number filling the whole text, and finite; nothing otherwise.
std::optional<double> readPadding(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // An unmoved end pointer means strtod read no number, as with an empty text. The finite check
    // also drops "inf", "nan" and numbers too large for a double.
    if (end == begin || !std::isfinite(v))
        return std::nullopt;
    // Only spaces may follow the number: "-2 " gives -2, while "2px" gives nothing.
    while (*end == ' ')
        ++end;
    if (*end != '\0')
        return std::nullopt;
    return v;
}
} // namespace

int tooltipPositionFlags(const std::string& option)
{
    static constexpr std::pair<const char*, int> words[]{
        {"above", 1}, {"below", 2}, {"left", 4}, {"right", 8}, {"vcenter", 16}, {"hcenter", 32}};
    int flags = 0;
    // Words match as substrings, so separators and order do not matter and unknown words are
    // ignored: "above left" gives 1 | 4 = 5.
    for (const auto& [word, flag] : words)
        if (option.find(word) != std::string::npos)
            flags |= flag;
    return flags;
}

std::unique_ptr<jcmp::ContinuousParamEditor>
makeKnobForLayoutControl(const layout_doc::Control&, const layout_doc::Class& cls,
                         const nxa::basic_blocks::params::ParamMetaData& metadata)
{
    std::unique_ptr<jcmp::ContinuousParamEditor> w;
    const auto& type = cls.controlType;
    if (type == "knob")
    {
        // The knob and the horizontal slider have their own label switched off; the caption under
        // a control is a separate component from makeWidgetForLayoutControl.
        auto k = std::make_unique<jcmp::Knob>();
        k->drawLabel = false;
        w = std::move(k);
    }
    else if (type == "hslider")
    {
        auto s = std::make_unique<jcmp::HSlider>();
        s->showLabel = false;
        w = std::move(s);
    }
    else if (type == "vslider")
        w = std::make_unique<jcmp::VSlider>();
    else if (type == "value-edit")
        w = std::make_unique<jcmp::DraggableTextEditableValue>();
    // The option counts by its presence, whatever its value. The pointer is tested first because
    // an unhandled control type leaves it null.
    if (w && (cls.options.count("force-quantized") || (metadata.featureBits & quantizedFeatureBit)))
        w->alwaysQuantize = true;
    return w;
}

std::unique_ptr<jcmp::DiscreteParamEditor>
makeDiscreteWidgetForLayoutControl(const layout_doc::Control&, const layout_doc::Class& cls,
                                   const LayoutErrorReporter& onError)
{
    const auto& type = cls.controlType;
    if (type == "toggle")
    {
        auto t = std::make_unique<jcmp::ToggleButton>();
        const auto* mode = findOption(cls.options, "toggle-mode");
        // Outside glyph mode the toggle keeps its default drawing and the "glyph" option is not
        // read.
        if (!mode || *mode != "glyph")
            return t;
        const auto* glyph = findOption(cls.options, "glyph");
        // A missing glyph name makes no widget at all, whereas an unknown name further down is
        // reported but still returns a toggle, with the glyphs it was constructed with.
        if (!glyph)
        {
            if (onError)
                onError("Missing glyph for toggle");
            return nullptr;
        }
        t->drawMode = jcmp::ToggleButton::DUAL_GLYPH;
        if (*glyph == "small-power-light")
        {
            t->onGlyph = jcmp::GlyphPainter::SMALL_POWER_LIGHT;
            t->offGlyph = jcmp::GlyphPainter::SMALL_POWER_LIGHT_OFF;
        }
        else if (*glyph == "plus-minus")
        {
            t->onGlyph = jcmp::GlyphPainter::MINUS;
            t->offGlyph = jcmp::GlyphPainter::PLUS;
        }
        else if (onError)
            onError("Unimplemented glyph: " + *glyph);
        return t;
    }
    if (type == "jog-updown")
        return std::make_unique<jcmp::JogUpDownButton>();
    if (type == "multiswitch")
    {
        const auto* o = findOption(cls.options, "orientation");
        // A missing orientation means vertical; any text other than "vertical" gives a horizontal
        // switch.
        return std::make_unique<jcmp::MultiSwitch>(
            !o || *o == "vertical" ? jcmp::MultiSwitch::VERTICAL : jcmp::MultiSwitch::HORIZONTAL);
    }
    if (type == "integer-knob")
        return std::make_unique<jcmp::DiscreteKnob>();
    return nullptr;
}

std::unique_ptr<jcmp::Label>
makeWidgetForLayoutControl(const layout_doc::Control& control, const layout_doc::Class& cls,
                           jstyle::StyleConsumer& styleSource, LayoutOffset offset,
                           const std::optional<std::string>& overrideText,
                           const LayoutErrorReporter& onError)
{
    // An override wins even when it is an empty string. Only when both the override and the
    // control's label are absent is there no caption.
    const auto& text = overrideText ? overrideText : control.label;
    if (!text)
        return nullptr;
    // The sign of the padding decides its use. A negative value lifts the label and removes the
    // extra height: -3 gives shift -3 and extra 0. A positive value keeps the top edge and adds
    // height on both sides of the centred text: 4 gives a label 8 taller than the font. Without
    // the option the label is 3 taller.
    double shift = 0.0, extra = 1.5;
    if (const auto* padding = findOption(cls.options, "label-padding"))
    {
        if (const auto p = readPadding(*padding))
        {
            shift = std::min(*p, 0.0);
            extra = std::max(*p, 0.0);
        }
        else if (onError)
            onError("Label padding '" + *padding + "' is not a number; it is ignored");
    }
    const auto font = labelFont(styleSource);
    const double tw = font.getStringWidthFloat(layoutText(*text)) + 5.0;
    // The half width is cut to whole pixels and then doubled, so the box stays symmetric about the
    // control's centre. Text 40 wide gives tw 45, m 22 and w 44; under a control at x 100 with
    // width 60 the label starts at 100 + 30 - 22 = 108.
    const int m = static_cast<int>(tw / 2);
    const auto& pos = control.position;
    const int x = offset.x + pos.x + pos.w / 2 - m;
    const int y = static_cast<int>(offset.y + pos.y + pos.h + shift);
    const int w = std::max(2 * m, 0);
    const int h = std::max(static_cast<int>(2 * extra + font.getHeight()), 0);
    auto l = std::make_unique<jcmp::Label>();
    l->setText(*text);
    l->justification = juce::Justification::centred;
    l->setBounds(x, y, w, h);
    return l;
}

std::unique_ptr<juce::Component> makeLineSegmentForLayoutControl(const layout_doc::Control& control,
                                                                 const layout_doc::Class& cls,
                                                                 const LayoutErrorReporter& onError,
                                                                 LayoutOffset offset)
{
    // The control's name is appended directly, so the messages passed in end with a space.
    auto report = [&](const std::string& text)
    {
        if (onError)
            onError(text + control.name);
    };
    const auto& type = cls.controlType;
    const auto& pos = control.position;
    if (type == "line-segment")
    {
        if (!control.lineSegment)
        {
            report("Line segment has no 'line-segment' member ");
            return nullptr;
        }
        const auto& seg = *control.lineSegment;
        const int ax = offset.x + seg.x0, bx = offset.x + seg.x1;
        const int ay = offset.y + seg.y0, by = offset.y + seg.y1;
        // The end points may come in any order: the box is the smallest rectangle around both, and
        // the ends are then stored relative to its corner. A line from (50, 30) to (10, 30) gives
        // a box at (10, 30), 40 wide, with local ends (40, 0) and (0, 0).
        const int x = std::min(ax, bx), y = std::min(ay, by);
        const int w = std::abs(bx - ax), h = std::abs(by - ay);
        auto l = std::make_unique<jcmp::LineSegment>();
        l->curved = true;
        l->ax = ax - x;
        l->ay = ay - y;
        l->bx = bx - x;
        l->by = by - y;
        // A level or upright line has no extent in one direction, and a component with zero width
        // or height is not painted, so each side is at least one pixel.
        l->setBounds(x, y, w < 2 ? 1 : w, h < 2 ? 1 : h);
        return l;
    }
    if (type == "ruled-label" || type == "label")
    {
        if (!control.label)
        {
            report("Label has no 'label' member ");
            return nullptr;
        }
        std::unique_ptr<juce::Component> made;
        if (type == "ruled-label")
        {
            auto r = std::make_unique<jcmp::RuledLabel>(3);
            r->setText(*control.label);
            made = std::move(r);
        }
        else
        {
            auto l = std::make_unique<jcmp::Label>();
            l->setText(*control.label);
            l->justification = juce::Justification::centred;
            made = std::move(l);
        }
        // These labels fill the control's own rectangle, unlike the captions of
        // makeWidgetForLayoutControl, which sit below it.
        made->setBounds(offset.x + pos.x, offset.y + pos.y, pos.w, pos.h);
        return made;
    }
    return nullptr;
}

void applyTooltipPosition(juce::Component& component, const layout_doc::Control& control,
                          const layout_doc::Class& cls)
{
    // The control's option hides the class's one entirely; the two are not merged, even if the
    // control's text holds no known word.
    const auto* option = findOption(control.options, "tooltip-position");
    if (!option)
        option = findOption(cls.options, "tooltip-position");
    if (!option)
        return;
    // With no known word the property is left untouched rather than set to 0.
    if (const int flags = tooltipPositionFlags(*option))
        component.getProperties().set(tooltipPositionProperty, flags);
}

void placeLayoutWidget(juce::Component& widget, const std::string& label,
                       const layout_doc::Control& control, const layout_doc::Class& cls,
                       LayoutOffset offset)
{
    applyTooltipPosition(widget, control, cls);
    const auto& pos = control.position;
    // Negative sizes from the document become 0, which leaves the widget present but invisible.
    widget.setBounds(offset.x + pos.x, offset.y + pos.y, std::max(pos.w, 0), std::max(pos.h, 0));
    widget.setTitle(layoutText(label));
    widget.setDescription(layoutText(label));
}
} // namespace klvn::ui::app::shared
