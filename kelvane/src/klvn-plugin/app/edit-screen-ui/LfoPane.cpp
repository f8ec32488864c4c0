/*
 * Draws the modulator pane of the edit screen and turns each edit into a message to the engine.
 * The pane keeps its own copies of the modulator records; controls are bound to fields of the
 * displayed record by byte offset, and a change is sent with the zone or group flag, the tab and,
 * for a single field, its offset. Choosing a tab or storing a record for the displayed one
 * detaches the content and has rebuildPanelComponents() build it again, which it does only while
 * the pane is enabled. All five shape panels are built together for a modulator tab, and the
 * record decides which one is visible.
 */
#include "edit-screen-ui/LfoPane.h"
#include "editor-services/IconTooltips.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "modulation/modulators/CurveLFO.h"
#include "utils/MemberMetadata.h"

#include "theme/ColorMap.h"
#include "editor-shared-ui/EditorSendConnection.h"
#include "editor-responses/EditorSends.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorLook.h"
#include "editor-services/EditorMenus.h"
#include "edit-screen-ui/ModulationTheme.h"

namespace klvn::ui::app::edit_screen
{
namespace w = nxa::jucegui::components;
using Shape = ModulatorStorage::ModulatorShape;

namespace
{
// These byte offsets do two jobs: they find a member's metadata or storage inside a record, and
// they tell the receiver of a message which member changed. They follow the struct layout, so
// sender and receiver must agree on that layout.
constexpr std::int64_t triggerPosition{offsetof(ModulatorStorage, triggerMode)};
constexpr std::int64_t temposyncPosition{offsetof(ModulatorStorage, temposync)};
constexpr std::int64_t shapePosition{offsetof(ModulatorStorage, modulatorShape)};
constexpr std::size_t ratePosition{offsetof(ModulatorStorage, rate)};
constexpr std::size_t phasePosition{offsetof(ModulatorStorage, start_phase)};
// A nested member's position is the offset of its sub-struct plus its offset within it. If
// stepLfoStorage began at byte 40 and repeat at byte 8 inside it, the position would be 48.
constexpr std::int64_t repeatPosition{
    offsetof(ModulatorStorage, stepLfoStorage) +
    offsetof(klvn::modulation::modulators::StepLFOStorage, repeat)};
constexpr std::size_t smoothPosition{
    offsetof(ModulatorStorage, stepLfoStorage) +
    offsetof(klvn::modulation::modulators::StepLFOStorage, smooth)};
constexpr std::size_t rateModePosition{
    offsetof(ModulatorStorage, stepLfoStorage) +
    offsetof(klvn::modulation::modulators::StepLFOStorage, rateIsForSingleStep)};
// Takes an offset within CurveLFOStorage and gives the offset within the whole ModulatorStorage,
// the form floatControl() and flagControl() expect. Passing the inner offset alone would bind a
// control to an unrelated member.
constexpr std::size_t curveAt(std::size_t m)
{
    return offsetof(ModulatorStorage, curveLfoStorage) + m;
}
// Same conversion for EnvLFOStorage members; the two helpers are not interchangeable, as each adds
// the start of its own sub-struct.
constexpr std::size_t envAt(std::size_t m)
{
    return offsetof(ModulatorStorage, envLfoStorage) + m;
}
using CurveStorage = klvn::modulation::modulators::CurveLFOStorage;
using EnvStorage = klvn::modulation::modulators::EnvLFOStorage;

// The sub-panels' row of up to four knobs across the upper half of a W x H panel, right of a
// quarter kept for the toggles.
struct KnobRow
{
    // The 95 pixels taken off before dividing by four cover the 10 pixel inset, the gaps and a
    // margin on the right. With W = 400, q is 100 and c is 205 / 4 = 51. The knob size is clamped
    // at 0 so that a tiny panel does not yield negative bounds.
    KnobRow(int W, int H)
        : q(W / 4), c((W - q - 95) / 4), kw(std::max(c, 0)), kh(std::max(H / 2 - 23, 0)), H(H)
    {
    }
    // With W = 400 the four places start at 110, 176, 242 and 308, and the last knob ends at 359.
    int x(int place) const { return q + 10 + place * (c + 15); }
    // The knob in place 0..3, its label under it.
    void layout(LfoFloatControl& k, int place) const
    {
        // With H = 200 the knob is 77 high and the label runs from y = 80 to 95, which leaves 5
        // pixels free above the middle of the panel, where the lower half starts.
        const int kx = x(place);
        k.widget->setBounds(kx, 0, kw, kh);
        k.label->setBounds(kx, H / 2 - 20, kw, std::max(std::max(H / 2 - 5, 0) - (H / 2 - 20), 0));
    }
    int q, c, kw, kh, H;
};

// A slider of the slider row, its label under it.
void layoutSlider(LfoFloatControl& k, int x, int sw, int sh, int H)
{
    // Callers pass sh = H / 2 - 17, clamped at 0. For H = 200 the slider covers 100 to 183 and its
    // label 185 to 200. Using 2 * (H / 2) instead of H keeps the label tied to the slider when H
    // is odd.
    k.widget->setBounds(x, H / 2, sw, sh);
    k.label->setBounds(x, 2 * (H / 2) - 15, sw, std::max(std::max(H / 2, 0) - (H / 2 - 15), 0));
}

// Returns an owned label that has no parent yet; the caller must both keep it and add it to a
// component for it to appear.
std::unique_ptr<w::Label> labelWith(const std::string& text)
{
    auto l = std::make_unique<w::Label>();
    l->setText(text);
    return l;
}
} // namespace

// A private LFO used for computing plot points, apart from any that makes sound. It is built once
// per pane and lent out through curvePlotLfo().
struct LfoPane::CurvePlotModulator
{
    // Must stay declared before lfo: members are constructed in order of declaration, and lfo is
    // given a pointer to this generator. The reverse order of destruction also keeps the generator
    // alive until lfo is gone.
    nxa::basic_blocks::dsp::RNG random;
    klvn::modulation::modulators::CurveLFO lfo{&random};
    CurvePlotModulator() { lfo.isDisplay = true; }
};

// ---- step sequencer ----

StepLFOPane::StepLFOPane(LfoPane& p) : pane(p)
{
    // The callbacks below hold checked pointers to this panel and to the pane, because the panel
    // is replaced whenever the pane rebuilds and a callback may still fire afterwards.
    juce::Component::SafePointer<StepLFOPane> self(this);
    render = std::make_unique<StepRender>(pane);
    addAndMakeVisible(*render);
    // The count, rate mode and knobs need a record to bind to. Without one they are left unbuilt
    // and stepCount stays null, which resized() uses as its sign to lay out only the step display
    // and the rotate buttons.
    if (auto* s = pane.displayedModulator())
    {
        // The slot is captured by value, so an edit is sent for the tab this control was built
        // for, not for whichever tab happens to be displayed when the callback runs.
        const int slot = pane.displayedTab();
        auto& count = s->stepLfoStorage.repeat;
        stepCountAttachment = std::make_unique<
            connectors::DiscretePayloadDataAttachment<ModulatorStorage, std::int16_t>>(
            memberMetaData<ModulatorStorage>(*s, repeatPosition), count);
        juce::WeakReference<LfoPane> lfo(&pane);
        stepCountAttachment->onGuiValueChanged = [lfo, self, slot](const auto& a)
        {
            if (auto* l = lfo.get())
                if (auto* sends = l->sendPath())
                    sendModStorageInt16(*sends, l->forZone, slot, repeatPosition,
                                        static_cast<std::int16_t>(a.getValue()));
            // The number of steps changes both the column width and the preview curve, so the
            // whole panel is redrawn even if no send path exists.
            if (self)
                self->repaint();
        };
        stepCount = std::make_unique<w::DraggableTextEditableDiscreteValue>();
        stepCount->attachDataSource(stepCountAttachment.get());
        juce::Component::SafePointer<w::DraggableTextEditableDiscreteValue> field(stepCount.get());
        stepCount->onPopupMenu = [field](const juce::ModifierKeys&)
        {
            if (field)
                field->openTypeIn();
        };
        addAndMakeVisible(*stepCount);
        stepCountGlyph = std::make_unique<w::GlyphPainter>(w::GlyphPainter::STEP_COUNT);
        stepCountGlyph->tooltip = "Number of steps";
        addAndMakeVisible(*stepCountGlyph);
        rateMode = pane.flagControl(*this, rateModePosition, "");
        rateMode.toggle->drawMode = w::ToggleButton::VALUE_TEXT;
        const std::array<std::pair<std::size_t, const char*>, 3> members{
            {{ratePosition, "Rate"}, {smoothPosition, "Deform"}, {phasePosition, "Phase"}}};
        // The knobs are created with an empty label, which is then filled from the attachment, so
        // the visible name comes from the member's metadata. The order here is fixed by resized(),
        // which addresses the knobs by index.
        for (std::size_t i = 0; i < knobs.size(); ++i)
        {
            auto knob = std::make_unique<w::Knob>();
            knob->drawLabel = true;
            knobs[i] = pane.floatControl(*this, members[i].first, std::move(knob), "");
            knobs[i].label->setText(knobs[i].attachment->getLabel());
        }
    }
    rotateLeft = std::make_unique<w::GlyphButton>(w::GlyphPainter::LEFT);
    rotateLeft->tooltip = "Rotate the steps one to the left";
    rotateLeft->onClick = [self]
    {
        if (self)
            self->rotate(-1);
    };
    rotateRight = std::make_unique<w::GlyphButton>(w::GlyphPainter::RIGHT);
    rotateRight->tooltip = "Rotate the steps one to the right";
    rotateRight->onClick = [self]
    {
        if (self)
            self->rotate(+1);
    };
    addAndMakeVisible(*rotateLeft);
    addAndMakeVisible(*rotateRight);
}

void StepLFOPane::resized()
{
    // The lower half belongs to the step display and the upper half to the controls. Giving the
    // display H - H / 2 instead of H / 2 puts the spare pixel of an odd height there: H = 201
    // gives y = 100 and height 101.
    const int W = getWidth();
    const int H = getHeight();
    const KnobRow row(W, H);
    const int kw = row.kw;
    const int x4 = row.x(3);
    // Puts the rotate buttons at the foot of the fourth knob place, level with the bottom of the
    // knob labels. With H = 200, y is 95 - 18 = 77, so they end at 95; the step count takes the
    // top of the same place.
    const int y = std::max(H / 2 - 5, 0) - 18;
    render->setBounds(0, H / 2, W, H - H / 2);
    rotateLeft->setBounds(x4, y, kw / 2, 18);
    rotateRight->setBounds(x4 + kw / 2, y, kw / 2, 18);
    if (!stepCount)
        return;
    row.layout(knobs[0], 0); // Rate
    // Deform is the second knob built but takes the third place, so the row reads Rate, Phase,
    // Deform, the order that CurveLFOPane uses too.
    row.layout(knobs[1], 2); // Deform
    row.layout(knobs[2], 1); // Phase
    rateMode.toggle->setBounds(0, H / 2 - 23, W / 4, 18);
    stepCountGlyph->setBounds(x4, 0, kw - kw / 2, 18);
    stepCount->setBounds(x4 + kw / 2, 0, kw - kw / 2, 18);
}

StepLFOPane::StepRender::StepRender(LfoPane& p) : pane(p)
{
    setWantsKeyboardFocus(true);
}

// Draws in layers: columns, value bars and value lines first, then the preview curve, then the
// frame, so that the curve stays visible over the bars. Without a displayed record nothing is
// painted.
void StepLFOPane::StepRender::paint(juce::Graphics& g)
{
    auto* s = pane.displayedModulator();
    if (!s)
        return;
    using theme::ColorMap;
    // The pane can exist without an editor, and then there is no theme to ask, so grey stands in
    // for every colour.
    auto colour = [this](std::uint32_t id)
    { return pane.editor ? pane.editor->look->themeColor(id) : juce::Colours::grey; };
    const int n = usedStepCount(*s);
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    if (n > 0)
    {
        const float sw = w / static_cast<float>(n);
        const auto evenColumn = colour(ColorMap::accent_2b_alpha_a);
        const auto oddColumn = colour(ColorMap::accent_2a_alpha_a);
        const auto bar = colour(ColorMap::accent_2b);
        const auto valueLine = colour(ColorMap::accent_2a);
        for (int i = 0; i < n; ++i)
        {
            // The half pixel shift and the width of sw - 1 leave a one pixel gap between
            // neighbouring columns. The clamp matters once there are more steps than pixels.
            const float x = i * sw + 0.5f;
            const float bw = std::max(sw - 1.f, 0.f);
            g.setColour(i % 2 ? oddColumn : evenColumn);
            g.fillRect(x, 0.f, bw, h);
            const float v = s->stepLfoStorage.data[static_cast<std::size_t>(i)];
            g.setColour(bar);
            // Bars grow from the middle line. With h = 100, v = 0.5 fills from y = 25 to 50 and v
            // = -0.5 from 50 to 75. The negation in the second branch keeps the height positive; v
            // = 0 gives an empty bar, leaving just the value line.
            if (v > 0)
                g.fillRect(x, (1 - v) * h / 2, bw, v * h / 2);
            else
                g.fillRect(x, h / 2, bw, -v * h / 2);
            g.setColour(valueLine);
            // One pixel thick and centred on the value: for h = 100 and v = 0.5 it starts at 24.5,
            // around the bar's top edge at 25.
            g.fillRect(x, h / 2 - 0.5f - v * h / 2, bw, 1.f);
        }
    }
    // The preview is computed again when the displayed record differs from the copy taken at the
    // last rebuild. An edit made elsewhere therefore only has to trigger a repaint for the curve
    // to follow.
    if (preview.empty() || !(cachedStorage == *s))
        rebuildPreview();
    juce::Path path;
    for (std::size_t i = 0; i < preview.size(); ++i)
    {
        const auto [x, y] = preview[i];
        if (i == 0)
            path.startNewSubPath(static_cast<float>(x), static_cast<float>(y));
        else
            path.lineTo(static_cast<float>(x), static_cast<float>(y));
    }
    g.setColour(colour(ColorMap::generic_content_high));
    g.strokePath(path, juce::PathStrokeType(1.f));
    g.setColour(colour(ColorMap::generic_content_low));
    g.drawRect(getLocalBounds());
}

void StepLFOPane::StepRender::rebuildPreview()
{
    auto* s = pane.displayedModulator();
    if (!s)
        return;
    // The copy and the points must be renewed together, since paint() takes a matching copy as
    // proof that the points are current.
    cachedStorage = *s;
    preview = stepPreviewPoints(*s, getWidth(), getHeight());
}

// Maps a point to a step by column width: 320 pixels and 16 steps give 20 pixels per column, so x
// = 45 is step 2. Points outside the component give no step, so dragging beyond the edge changes
// nothing.
std::optional<int> StepLFOPane::StepRender::stepAt(juce::Point<int> p) const
{
    auto* s = pane.displayedModulator();
    if (!s || !getLocalBounds().contains(p))
        return std::nullopt;
    // A count of 0 is treated as one full-width step, which avoids dividing by zero. The clamp to
    // 31 bounds the index that later goes into the step data.
    const int n = std::max(usedStepCount(*s), 1);
    return std::clamp(static_cast<int>(p.x / (static_cast<float>(getWidth()) / n)), 0, 31);
}

namespace
{
// Writes a step of the displayed record and sends it; false without a displayed record.
bool writeStep(LfoPane& pane, int step, float value)
{
    // The local record is written before the message is sent, and the result is true even without
    // a send path, so the display follows the edit either way. The step is used as an index
    // unchecked; callers clamp it to 0..31 first.
    auto* s = pane.displayedModulator();
    if (!s)
        return false;
    s->stepLfoStorage.data[static_cast<std::size_t>(step)] = value;
    if (auto* sends = pane.sendPath())
        sendModStorageFloat(*sends, pane.forZone, pane.displayedTab(), stepOffset(step), value);
    return true;
}
} // namespace

// The route for mouse edits. It rebuilds the preview at once, while the typed entry in the step
// menu calls writeStep() itself and leaves the rebuild to the next paint.
void StepLFOPane::StepRender::setStep(int step, float value)
{
    if (!writeStep(pane, step, value))
        return;
    if (auto* stepPane = getParentComponent())
        stepPane->repaint();
    rebuildPreview();
    repaint();
}

void StepLFOPane::StepRender::setStepFromMouse(const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // The top edge is +1, the middle 0 and the bottom -1: with a height of 100, y = 25 gives 1 -
    // 0.5 = 0.5. stepAt() has already refused points outside the component, so the height cannot
    // be 0 here.
    if (const auto step = stepAt(p))
        setStep(*step, std::clamp(1.f - 2.f * static_cast<float>(p.y) / getHeight(), -1.f, 1.f));
}

void StepLFOPane::StepRender::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showStepMenu(e);
    else
        setStepFromMouse(e);
}

void StepLFOPane::StepRender::mouseDrag(const juce::MouseEvent& e)
{
    // Without this test, moving the mouse with the right button held would overwrite steps while
    // the gesture is meant for the menu.
    if (!e.mods.isRightButtonDown())
        setStepFromMouse(e);
}

void StepLFOPane::StepRender::mouseDoubleClick(const juce::MouseEvent& e)
{
    // JUCE delivers the ordinary mouse-down of each click first, and that sets the step from the
    // pointer's height. This handler runs after them, so the step ends at 0.
    if (const auto step = stepAt(e.getPosition()))
        setStep(*step, 0.f);
}

juce::PopupMenu StepLFOPane::StepRender::stepMenu(int step)
{
    juce::PopupMenu menu;
    // Steps count from 0 in the data and from 1 for the user, so step 0 is titled "LFO Step 1".
    menu.addSectionHeader("LFO Step " + juce::String(step + 1));
    menu.addSeparator();
    // The type-in item needs the editor roles for its base class; without an editor the menu
    // consists of the heading alone.
    if (pane.editor)
        menu.addCustomItem(-1, std::make_unique<StepMenuTypein>(*pane.editor, pane, step), nullptr,
                           "Step");
    return menu;
}

void StepLFOPane::StepRender::showStepMenu(const juce::MouseEvent& e)
{
    if (const auto step = stepAt(e.getPosition()))
        pane.showMenu(stepMenu(*step));
}

// The pane is kept as a pointer that is checked on each use, because an open menu can outlive it.
// The step is clamped here since writeStep() and getInitialText() use it as an index without a
// check.
StepLFOPane::StepRender::StepMenuTypein::StepMenuTypein(const EditorRoles& e, LfoPane& p, int i)
    : MenuValueTypeinBase(e), pane(&p), step(std::clamp(i, 0, 31))
{
}

std::string StepLFOPane::StepRender::StepMenuTypein::getInitialText() const
{
    // Gives an empty text when the pane has gone or its displayed tab holds no modulator record.
    auto* p = pane.get();
    const auto* s = p ? p->displayedModulator() : nullptr;
    return s ? stepTypeinText(s->stepLfoStorage.data[static_cast<std::size_t>(step)])
             : std::string{};
}

void StepLFOPane::StepRender::StepMenuTypein::setValueString(const std::string& text)
{
    auto* p = pane.get();
    if (!p || !writeStep(*p, step, stepValueFromText(text)))
        return;
    // The render's next paint rebuilds its preview: the record no longer matches its copy.
    if (p->stepPanel)
        p->stepPanel->repaint();
}

// Uses the same theme colour as the bars in the step display, and the base class's colour once the
// editor is no longer there.
juce::Colour StepLFOPane::StepRender::StepMenuTypein::getValueColour() const
{
    if (auto* e = liveEditor())
        return e->look->themeColor(theme::ColorMap::accent_2b);
    return MenuValueTypeinBase::getValueColour();
}

// Needs both a record and a send path; with either missing it leaves the steps alone. This is
// stricter than editing a single step, which still changes the local record when nothing can be
// sent.
void StepLFOPane::rotate(int direction)
{
    auto* s = pane.displayedModulator();
    auto* sends = pane.sendPath();
    if (!s || !sends)
        return;
    rotateSteps(*s, direction, *sends, pane.forZone, pane.displayedTab());
    render->rebuildPreview();
    repaint();
}

// ---- plots ----

LfoPlotSource::LfoPlotSource(LfoPane& p, std::function<PlotPoints(const ModulatorStorage&)> c,
                             Range y)
    : pane(p), compute(std::move(c)), yRange(y)
{
}

// Lets the plot skip recomputing. The answer is false before the first fill and when no record is
// displayed; otherwise the whole record is compared, so a change to any field that takes part in
// the comparison counts.
bool LfoPlotSource::samplesUnchanged()
{
    const auto* s = pane.displayedModulator();
    return s && cachedStorage && *cachedStorage == *s;
}

void LfoPlotSource::fillSamples(std::vector<Point>& into)
{
    const auto* s = pane.displayedModulator();
    if (!s)
        return;
    // Remembers the record these points come from, for the next samplesUnchanged(). The points are
    // appended, so whatever the caller already has in the vector is kept.
    cachedStorage = *s;
    const auto points = compute(*s);
    into.insert(into.end(), points.begin(), points.end());
}

PlotLFOPane::PlotLFOPane(LfoPane& p, std::function<PlotPoints(const ModulatorStorage&)> compute,
                         LfoPlotSource::Range yRange)
    : source(p, std::move(compute), yRange)
{
    plot.setSource(&source);
    addAndMakeVisible(plot);
}

// This body runs before the members are destroyed, so the plot lets go of its pointer to the
// source while both still exist.
PlotLFOPane::~PlotLFOPane()
{
    plot.setSource(nullptr);
}

// Basic layout with the plot in the lower left third. Both derived panels override it without
// calling it and set the plot's bounds themselves.
void PlotLFOPane::resized()
{
    plot.setBounds(0, getHeight() / 2, std::max(getWidth() / 3, 0), std::max(getHeight() / 2, 0));
}

void MSEGLFOPane::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(255, 0, 0));
}

// The plot callback holds a reference to the pane, which is sound because the pane owns this
// panel. Each computation borrows the pane's one plotting LFO, so such computations must not
// overlap.
CurveLFOPane::CurveLFOPane(LfoPane& p)
    : PlotLFOPane(
          p, [&p](const ModulatorStorage& m) { return curvePlotPoints(m, p.curvePlotLfo()); },
          LfoPlotSource::Range{-1.f, 1.f})
{
    plot.toBack();
    const std::array<std::size_t, 4> knobMembers{
        ratePosition, curveAt(offsetof(CurveStorage, deform)), phasePosition,
        curveAt(offsetof(CurveStorage, angle))};
    for (std::size_t i = 0; i < knobs.size(); ++i)
    {
        auto knob = std::make_unique<w::Knob>();
        knob->drawLabel = i == 3; // only "Angle" also draws its name under its face
        knobs[i] = p.floatControl(*this, knobMembers[i], std::move(knob), "");
        // Reads the attachment straight away, so this panel may be built only while a modulator
        // tab is displayed; otherwise floatControl() returns an empty control. The modulator
        // branch of rebuildPanelComponents() meets that condition.
        knobs[i].label->setText(knobs[i].attachment->getLabel());
    }
    // Release must stay third: updateTriggerModeLabels() reaches it as sliders[2] to rename it in
    // one-shot mode.
    const std::array<std::pair<std::size_t, const char*>, 3> sliderMembers{
        {{curveAt(offsetof(CurveStorage, delay)), "D"},
         {curveAt(offsetof(CurveStorage, attack)), "A"},
         {curveAt(offsetof(CurveStorage, release)), "R"}}};
    for (std::size_t i = 0; i < sliders.size(); ++i)
        sliders[i] = p.floatControl(*this, sliderMembers[i].first, std::make_unique<w::VSlider>(),
                                    sliderMembers[i].second);
    unipolar = p.flagControl(*this, curveAt(offsetof(CurveStorage, unipolar)), "UNI");
    useEnvelope = p.flagControl(*this, curveAt(offsetof(CurveStorage, useenv)), "ENV");
}

void CurveLFOPane::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    const KnobRow row(W, H);
    // Translates build order to position: knob 1, deform, goes to place 2 and knob 2, phase, to
    // place 1, so the row reads rate, phase, deform, angle.
    const int places[4] = {0, 2, 1, 3}; // rate, deform, phase, angle
    for (std::size_t i = 0; i < knobs.size(); ++i)
        row.layout(knobs[i], places[i]);
    // The plot takes three fifths of the width and the sliders share the rest; 22 is the 10 pixel
    // inset plus two gaps of 6. With W = 400, o is 138 / 3 = 46 and the sliders start at 250, 302
    // and 354, the last ending exactly at 400.
    const int o = (W - (3 * W) / 5 - 22) / 3;
    for (std::size_t k = 0; k < sliders.size(); ++k)
        layoutSlider(sliders[k], (3 * W) / 5 + 10 + static_cast<int>(k) * (o + 6), std::max(o, 0),
                     std::max(H / 2 - 17, 0), H);
    plot.setBounds(0, H / 2, std::max((3 * W) / 5, 0), std::max(H - H / 2, 0));
    // The two toggles stack in the quarter that KnobRow leaves free. With H = 200 they cover 59 to
    // 77 and 82 to 100, clear of the shape button, which the pane lays over the top 18 pixels.
    unipolar.toggle->setBounds(0, H / 2 - 41, W / 4, 18);
    useEnvelope.toggle->setBounds(0, H / 2 - 18, W / 4, 18);
}

ENVLFOPane::ENVLFOPane(LfoPane& p)
    : PlotLFOPane(
          p, [](const ModulatorStorage& m) { return envelopePlotPoints(m); },
          LfoPlotSource::Range{0.f, 1.f})
{
    // Sustain must stay at index 4, where updateTriggerModeLabels() looks for it to change its
    // label to "B" in one-shot mode.
    const std::array<std::pair<std::size_t, const char*>, 6> sliderMembers{
        {{envAt(offsetof(EnvStorage, delay)), "Dly"},
         {envAt(offsetof(EnvStorage, attack)), "A"},
         {envAt(offsetof(EnvStorage, hold)), "H"},
         {envAt(offsetof(EnvStorage, decay)), "D"},
         {envAt(offsetof(EnvStorage, sustain)), "S"},
         {envAt(offsetof(EnvStorage, release)), "R"}}};
    for (std::size_t i = 0; i < sliders.size(); ++i)
        sliders[i] = p.floatControl(*this, sliderMembers[i].first, std::make_unique<w::VSlider>(),
                                    sliderMembers[i].second);
    const std::array<std::pair<std::size_t, const char*>, 4> knobMembers{
        {{envAt(offsetof(EnvStorage, rateMul)), "Rate"},
         {envAt(offsetof(EnvStorage, aShape)), "Curve A"},
         {envAt(offsetof(EnvStorage, dShape)), "Curve D"},
         {envAt(offsetof(EnvStorage, rShape)), "Curve R"}}};
    for (std::size_t i = 0; i < knobs.size(); ++i)
    {
        auto knob = std::make_unique<w::Knob>();
        knob->drawLabel = true;
        knobs[i] =
            p.floatControl(*this, knobMembers[i].first, std::move(knob), knobMembers[i].second);
    }
    loop = p.flagControl(*this, envAt(offsetof(EnvStorage, loop)), "LOOP");
}

void ENVLFOPane::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    const KnobRow row(W, H);
    for (std::size_t i = 0; i < knobs.size(); ++i)
        row.layout(knobs[i], static_cast<int>(i));
    // Six sliders to the right of the plot: 40 is the 10 pixel inset plus five gaps of 6. With W =
    // 400, s is (400 - 133 - 40) / 6 = 37; the first slider starts at 143 and the last ends at
    // 395.
    const int s = (W - W / 3 - 40) / 6;
    for (std::size_t k = 0; k < sliders.size(); ++k)
        layoutSlider(sliders[k], W / 3 + 10 + static_cast<int>(k) * (s + 6), std::max(s, 0),
                     std::max(H / 2 - 17, 0), H);
    plot.setBounds(0, H / 2, std::max(W / 3, 0), std::max(H / 2, 0));
    loop.toggle->setBounds(0, H / 2 - 41, W / 4, 18);
}

// Builds a knob or slider bound to one float of the displayed record and adds it, with its label,
// to the parent. The position must be the offset of a float in ModulatorStorage, as the cast below
// does not check it. Without a displayed record all three parts of the result are null. The caller
// has to keep the result, since it owns the widget, the label and the attachment the widget reads
// from.
LfoFloatControl LfoPane::floatControl(juce::Component& parent, std::size_t position,
                                      std::unique_ptr<w::ContinuousParamEditor> widget,
                                      const std::string& labelText)
{
    LfoFloatControl c;
    auto* s = displayedModulator();
    if (!s)
        return c;
    const int slot = displayedTab();
    auto md = memberMetaData<ModulatorStorage>(*s, position);
    md.hasTextForm = true;
    auto* member = reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(s) + position);
    c.attachment =
        std::make_unique<connectors::PayloadDataAttachment<ModulatorStorage>>(md, *member);
    juce::WeakReference<LfoPane> self(this);
    juce::Component::SafePointer<juce::Component> owner(&parent);
    // The pane and the parent panel are checked separately because a rebuild can destroy the panel
    // while the pane lives on. The message uses the slot and position fixed at build time.
    c.attachment->onGuiValueChanged = [self, owner, slot, position](const auto& a)
    {
        if (auto* p = self.get())
            if (auto* sends = p->sendPath())
                sendModStorageFloat(*sends, p->forZone, slot, static_cast<std::int64_t>(position),
                                    a.getValue());
        if (owner)
            owner->repaint();
    };
    if (md.allowsTemposync)
        c.attachment->temposyncTest = [self](const auto&)
        {
            auto* p = self.get();
            auto* shown = p ? p->displayedModulator() : nullptr;
            return shown && shown->temposync;
        };
    widget->attachDataSource(c.attachment.get());
    // Begin and end messages bracket a gesture around the value messages sent in between, so the
    // two callbacks have to be kept as a pair.
    widget->onBeginEdit = [self, slot]
    {
        if (auto* p = self.get())
            if (auto* sends = p->sendPath())
                sendModStorageBeginEdit(*sends, p->forZone, slot);
    };
    widget->onEndEdit = [self]
    {
        if (auto* p = self.get())
            if (auto* sends = p->sendPath())
                sends->send(ClientToEngineMessageId::EndEdit, true);
    };
    addValueTooltip(editor, *widget, *c.attachment);
    if (editor)
        editor->menus->bindContinuousPopupMenu(*widget);
    parent.addAndMakeVisible(*widget);
    // The widget is handed over only after its last use through the local pointer; moving it
    // earlier would leave the lines above dereferencing null.
    c.widget = std::move(widget);
    c.label = labelWith(labelText);
    parent.addAndMakeVisible(*c.label);
    return c;
}

// The counterpart of floatControl() for a bool member, with the same rules: the position must
// belong to a bool, the result is empty without a displayed record, and the caller keeps it alive.
// There are no begin and end messages, as a toggle changes in one step.
LfoFlagControl LfoPane::flagControl(juce::Component& parent, std::size_t position,
                                    const std::string& text)
{
    LfoFlagControl c;
    auto* s = displayedModulator();
    if (!s)
        return c;
    const int slot = displayedTab();
    auto* member = reinterpret_cast<bool*>(reinterpret_cast<unsigned char*>(s) + position);
    c.attachment = std::make_unique<connectors::BooleanPayloadDataAttachment<ModulatorStorage>>(
        memberMetaData<ModulatorStorage>(*s, position), *member);
    juce::WeakReference<LfoPane> self(this);
    juce::Component::SafePointer<juce::Component> owner(&parent);
    c.attachment->onGuiValueChanged = [self, owner, slot, position](const auto& a)
    {
        if (auto* p = self.get())
            if (auto* sends = p->sendPath())
                sendModStorageBool(*sends, p->forZone, slot, static_cast<std::int64_t>(position),
                                   a.getValue() != 0);
        if (owner)
            owner->repaint();
    };
    c.toggle = std::make_unique<w::ToggleButton>();
    c.toggle->label = text;
    c.toggle->attachDataSource(c.attachment.get());
    parent.addAndMakeVisible(*c.toggle);
    return c;
}

// The reference stays valid for the pane's lifetime, because the object behind it is created in
// the constructor's initialiser list and not replaced by any rebuild.
modulation::modulators::CurveLFO& LfoPane::curvePlotLfo()
{
    return curvePlotModulator->lfo;
}

// ---- pane ----

LfoPane::LfoPane(const EditorRoles* e, bool fz)
    : NamedPanel(""), HasEditor(e), forZone(fz),
      curvePlotModulator(std::make_unique<CurvePlotModulator>())
{
    setContentAreaComponent(std::make_unique<juce::Component>());
    isTabbed = true;
    const auto names = lfoTabNames(true);
    tabNames.assign(names.begin(), names.end());
    resetTabState();
    juce::WeakReference<LfoPane> self(this);
    onTabSelected = [self](int t)
    {
        if (auto* p = self.get())
            p->tabChanged(t);
    };
    // The pane starts inactive, and rebuildPanelComponents() returns early while it is disabled,
    // so no controls appear before setActive(true).
    setEnabled(false);
}

// Drops the header toggle and detaches the panels while the members they refer to, such as the
// tempo sync attachment, still exist. Detaching does not delete the panels; their owning pointers
// do that afterwards.
LfoPane::~LfoPane()
{
    headerExtraComponents.clear();
    if (contentAreaComp)
        contentAreaComp->removeAllChildren();
}

// The constructor starts with the names from lfoTabNames(true); this swaps in the other set and
// must be followed by a layout, as the tabs may differ in number or width.
void LfoPane::setGroupTabNames()
{
    const auto names = lfoTabNames(false);
    tabNames.assign(names.begin(), names.end());
    resetTabState();
    resized();
}

// Gives null on the MISC and AUDIO tabs, so callers have to check. The pointer leads into the
// pane's own stored records: writing through it changes what the pane will show, and the engine
// learns of it only from a separate message.
ModulatorStorage* LfoPane::displayedModulator()
{
    const int tab = displayedTab();
    return isModulatorTab(tab) ? &modulatorStorages[static_cast<std::size_t>(tab)] : nullptr;
}

// An override takes precedence over the editor's sends. With neither the result is null, and edits
// then stay local.
EditorSends* LfoPane::sendPath() const
{
    if (sendsOverride)
        return sendsOverride;
    return editor ? &editor->data->sends : nullptr;
}

// Also runs while the pane is disabled: the content is then left empty, but the selection is still
// stored, under a key that differs between zone and group panes.
void LfoPane::tabChanged(int tab)
{
    contentAreaComp->removeAllChildren();
    rebuildPanelComponents();
    if (editor)
        editor->data->sends.setTabSelection(editor->data->model.copies, lfoTabKey(forZone),
                                            std::to_string(tab));
}

// Activating only enables the pane; it builds nothing. The content appears with the next stored
// record for the displayed tab or the next tab change, so enable the pane before handing it its
// data.
void LfoPane::setActive(bool active)
{
    setEnabled(active);
    if (!active)
    {
        contentAreaComp->removeAllChildren();
        headerExtraComponents.clear();
        resized();
    }
}

// A slot that is not a modulator tab is ignored. Records for tabs in the background are stored
// without touching the screen and are picked up when their tab is selected.
void LfoPane::setModulatorStorage(int slot, const ModulatorStorage& s)
{
    if (!isModulatorTab(slot))
        return;
    modulatorStorages[static_cast<std::size_t>(slot)] = s;
    if (slot == displayedTab())
    {
        // Happens even when the pane is disabled, so that no control bound to the replaced values
        // remains on display.
        contentAreaComp->removeAllChildren();
        if (isEnabled())
            rebuildPanelComponents();
    }
}

// Stores the record in any case, and rebuilds only if the MISC tab is in front and the pane is
// enabled.
void LfoPane::setMiscStorage(const klvn::modulation::MiscSourceStorage& s)
{
    miscStorage = s;
    if (displayedTab() == miscTab)
    {
        contentAreaComp->removeAllChildren();
        if (isEnabled())
            rebuildPanelComponents();
    }
}

void LfoPane::setAudioStorage(const klvn::modulation::AudioSourceStorage& s)
{
    audioStorage = s;
    if (displayedTab() == audioTab)
    {
        contentAreaComp->removeAllChildren();
        if (isEnabled())
            rebuildPanelComponents();
    }
}

// Builds the content for the displayed tab from the stored records. Callers detach the old
// children first; this only adds. MISC and AUDIO get one panel and an empty header, a modulator
// tab gets the trigger switch, five shape panels, the shape button and the tempo sync toggle. The
// theme is applied last so that it reaches the components just created.
void LfoPane::rebuildPanelComponents()
{
    if (!isEnabled())
        return;
    auto* content = contentAreaComp.get();
    juce::WeakReference<LfoPane> self(this);
    const int tab = displayedTab();
    if (tab == audioTab)
    {
        headerExtraComponents.clear();
        audioPanel = std::make_unique<AudioPane>(*this);
        content->addAndMakeVisible(*audioPanel);
        resized();
    }
    else if (tab == miscTab)
    {
        headerExtraComponents.clear();
        miscPanel = std::make_unique<MiscPanel>(forZone, *this, miscStorage, this);
        content->addAndMakeVisible(*miscPanel);
        resized();
    }
    else
    {
        auto& s = modulatorStorages[static_cast<std::size_t>(tab)];
        triggerAttachment = std::make_unique<TriggerAttachment>(
            memberMetaData<ModulatorStorage>(s, triggerPosition), s.triggerMode);
        triggerAttachment->onGuiValueChanged = [self, tab](const auto& a)
        {
            if (auto* p = self.get())
                if (auto* sends = p->sendPath())
                    sendModStorageInt16(*sends, p->forZone, tab, triggerPosition,
                                        static_cast<std::int16_t>(a.getValue()));
        };
        // Changing the trigger mode also renames the sustain and release controls, which belong to
        // other panels, so the pane does it instead of the switch.
        triggerAttachment->andThenOnGui(
            [self](const auto&)
            {
                if (auto* p = self.get())
                    p->updateTriggerModeLabels();
            });
        triggerSwitch = std::make_unique<w::MultiSwitch>(w::MultiSwitch::VERTICAL);
        triggerSwitch->attachDataSource(triggerAttachment.get());
        content->addAndMakeVisible(*triggerSwitch);
        triggerLabel = labelWith("Trigger");
        content->addAndMakeVisible(*triggerLabel);

        stepPanel = std::make_unique<StepLFOPane>(*this);
        msegPanel = std::make_unique<MSEGLFOPane>();
        envPanel = std::make_unique<ENVLFOPane>(*this);
        curvePanel = std::make_unique<CurveLFOPane>(*this);
        consistencyPanel = std::make_unique<ConsistencyLFOPane>(*this);
        for (juce::Component* c : std::initializer_list<juce::Component*>{
                 stepPanel.get(), msegPanel.get(), envPanel.get(), curvePanel.get(),
                 consistencyPanel.get()})
            content->addChildComponent(*c);

        shapeAttachment = std::make_unique<ShapeAttachment>(
            memberMetaData<ModulatorStorage>(s, shapePosition), s.modulatorShape);
        shapeAttachment->onGuiValueChanged = [self, tab](const auto& a)
        {
            if (auto* p = self.get())
                if (auto* sends = p->sendPath())
                    sendModStorageInt16(*sends, p->forZone, tab, shapePosition,
                                        static_cast<std::int16_t>(a.getValue()));
        };
        shapeMenuButton = std::make_unique<w::MenuButton>();
        const auto& shapeDescription = memberMetaData<ModulatorStorage>(s, shapePosition);
        // A shape value the metadata cannot format shows as "?" instead of leaving the button
        // blank.
        shapeMenuButton->setLabel(
            shapeDescription.formatValueForDisplay(static_cast<float>(s.modulatorShape))
                .value_or("?"));
        shapeMenuButton->onClick = [self]
        {
            if (auto* p = self.get())
                p->showModulatorShapeMenu();
        };
        // Added after the panels so that it lies in front of them: both start at the same corner,
        // and a panel added later would cover the button and take its clicks.
        content->addAndMakeVisible(*shapeMenuButton);
        // These calls come after the components are created, since each returns early while the
        // ones it checks are null and would leave the new panels without bounds, hidden or wrongly
        // labelled.
        layoutPanelComponents();
        updatePanelVisibility();
        updateTriggerModeLabels();

        temposyncAttachment =
            std::make_unique<connectors::BooleanPayloadDataAttachment<ModulatorStorage>>(
                memberMetaData<ModulatorStorage>(s, temposyncPosition), s.temposync);
        temposyncAttachment->onGuiValueChanged = [self, tab](const auto& a)
        {
            if (auto* p = self.get())
                if (auto* sends = p->sendPath())
                    sendModStorageBool(*sends, p->forZone, tab, temposyncPosition,
                                       a.getValue() != 0);
        };
        auto toggle = std::make_unique<w::ToggleButton>();
        toggle->drawMode = w::ToggleButton::GLYPH;
        // The same glyph serves for on and off, so the state is not told by its shape.
        toggle->onGlyph = toggle->offGlyph = w::GlyphPainter::METRONOME;
        toggle->tooltip = icon_tooltips::temposync;
        toggle->attachDataSource(temposyncAttachment.get());
        headerExtraComponents.clear();
        addHeaderExtraComponent(std::move(toggle));
    }
    applyModulationTheme(*this, forZone);
}

// The items run after this function has returned, so each looks up the pane, the record and the
// send path again when chosen. A shape choice therefore applies to the tab displayed at that
// moment, and does nothing without a record or a send path.
void LfoPane::showModulatorShapeMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Modulator Shapes");
    menu.addSeparator();
    juce::WeakReference<LfoPane> self(this);
    for (const auto& choice : shapeChoices())
        menu.addItem(choice.text,
                     [self, choice]
                     {
                         auto* p = self.get();
                         auto* s = p ? p->displayedModulator() : nullptr;
                         auto* sends = p ? p->sendPath() : nullptr;
                         if (s && sends)
                             chooseShape(*s, choice, *sends, p->forZone, p->displayedTab());
                     });
    menu.addSeparator();
    // Called right here while the menu is being built, and only its result goes into the item;
    // that is why it can capture the bare pane pointer. Without an editor the item gets a function
    // that does nothing.
    const auto comingSoon = [this]
    {
        return editor ? editor->dialogs->makeComingSoon("Factory LFO Presets")
                      : std::function<void()>([] {});
    };
    menu.addItem("Factory Presets", comingSoon());
    menu.addItem("User Presets", comingSoon());
    menu.addSeparator();
    menu.addItem("Save User Preset",
                 [self]
                 {
                     if (auto* p = self.get())
                         p->doSavePreset();
                 });
    menu.addItem("Load User Preset",
                 [self]
                 {
                     if (auto* p = self.get())
                         p->doLoadPreset();
                 });
    showMenu(std::move(menu));
}

// If menuSeam is set it receives the finished menu and nothing is displayed here; otherwise the
// menu opens without blocking, with plain options when there is no editor.
void LfoPane::showMenu(juce::PopupMenu menu)
{
    if (menuSeam)
        menuSeam(std::move(menu));
    else
        menu.showMenuAsync(editor ? editor->menus->defaultPopupMenuOptions()
                                  : juce::PopupMenu::Options{});
}

void LfoPane::doSavePreset()
{
    // "MISC" and "AUDIO" hold no modulator record: there is nothing to save.
    if (!displayedModulator())
        return;
    // Held as a member because the dialog runs after this function returns, and destroying the
    // chooser would close it. Starting another save or load replaces it.
    fileChooser =
        std::make_unique<juce::FileChooser>("Save Modulator Preset", presetFolder, "*.klmod");
    juce::WeakReference<LfoPane> self(this);
    fileChooser->launchAsync(
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
            juce::FileBrowserComponent::warnAboutOverwriting,
        [self](const juce::FileChooser& chooser)
        {
            auto* p = self.get();
            // Cancelling yields no results, so this also covers a dismissed dialog.
            if (!p || chooser.getResults().size() != 1)
                return;
            // The record is fetched again at this point: what gets saved is the modulator
            // displayed when the dialog closes, and the tab may have changed since it opened.
            const auto* s = p->displayedModulator();
            if (!s)
                return;
            const auto text = streamModulatorPreset(*s);
            if (!text.text)
            {
                if (p->editor)
                    p->editor->dialogs->displayError("LFO Preset Stream Error", text.error);
                return;
            }
            const juce::File file(
                presetPathFor(chooser.getResult().getFullPathName().toStdString()));
            // One write through a temporary file: a failure leaves no empty
            // file behind and is reported.
            if (!file.replaceWithText(juce::String::fromUTF8(text.text->c_str()), false, false,
                                      "\r\n") &&
                p->editor)
                p->editor->dialogs->displayError("File Save", "Unable to save file");
        });
}

void LfoPane::doLoadPreset()
{
    if (!displayedModulator())
        return;
    fileChooser =
        std::make_unique<juce::FileChooser>("Load Modulator Preset", presetFolder, "*.klmod");
    juce::WeakReference<LfoPane> self(this);
    fileChooser->launchAsync(
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [self](const juce::FileChooser& chooser)
        {
            auto* p = self.get();
            if (!p || chooser.getResults().size() != 1)
                return;
            const auto file = chooser.getResult();
            // The size is checked before the file is read, so an oversized file never gets loaded
            // into memory. It is reported to the user, while a path that is not an existing file
            // is passed over silently.
            if (!file.existsAsFile() ||
                file.getSize() > static_cast<juce::int64>(maximumPresetBytes))
            {
                if (p->editor && file.existsAsFile())
                    p->editor->dialogs->displayError("LFO Preset Unstream Error",
                                                     "The preset file is too large");
                return;
            }
            const auto text = file.loadFileAsString().toStdString();
            auto* sends = p->sendPath();
            // An empty text ends the load without a message; so does a missing send path, since
            // the loaded record could not reach the engine.
            if (text.empty() || !sends)
                return;
            if (const auto error = loadPresetIntoSlot(text, p->displayedTab(), p->modulatorStorages,
                                                      *sends, p->forZone);
                error && p->editor)
                p->editor->dialogs->displayError("LFO Preset Unstream Error", *error);
        });
}

void LfoPane::resized()
{
    if (!contentAreaComp)
        return;
    // The content component takes the area left by the panel's header, and everything inside it is
    // then placed relative to its own corner.
    contentAreaComp->setBounds(getContentArea());
    layoutPanelComponents();
}

// Lays out whatever exists for the displayed tab and can be called at any time, also before the
// first build. Positions start at 0, 0 because the children live in the content component.
void LfoPane::layoutPanelComponents()
{
    const auto area = getContentArea();
    const int W = area.getWidth();
    const int H = area.getHeight();
    const int tab = displayedTab();
    if (tab == miscTab || tab == audioTab)
    {
        juce::Component* panel =
            tab == miscTab ? static_cast<juce::Component*>(miscPanel.get()) : audioPanel.get();
        if (panel)
            panel->setBounds(0, 0, W, H);
        return;
    }
    // The shape button is the last of the components placed below to be created, so its presence
    // means that the trigger switch and its label exist too.
    if (!shapeMenuButton)
        return;
    triggerSwitch->setBounds(W - 77, 0, 72, 90);
    triggerLabel->setBounds(W - 77, triggerSwitch->getHeight() + 5, 72, 18);
    // The 92 pixels on the right hold the 77 pixel trigger column, the 5 pixel left inset and a
    // gap of 10. With W = 500 the panels are 408 wide and end at 413, and the switch starts at
    // 423. Taking the maximum first gives 0 instead of a negative size for a narrow pane.
    const int wp = std::max(W, 92) - 92;
    const int hp = std::max(H, 5) - 5;
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{stepPanel.get(), envPanel.get(), msegPanel.get(),
                                                 curvePanel.get(), consistencyPanel.get()})
        if (c)
            c->setBounds(5, 0, wp, hp);
    // A quarter of the panel width, the same share that KnobRow keeps free on the left, so the
    // button does not cover the first knob. For a panel 408 wide it is 102, and the knobs begin
    // 112 from the panel's edge.
    shapeMenuButton->setBounds(5, 0, wp / 4, 18);
}

// Shows exactly the panel that subPanelFor() names and hides the other four. Nothing changes
// unless all five exist, so a half-built pane is left as it is.
void LfoPane::updatePanelVisibility()
{
    auto* s = displayedModulator();
    if (!s || !stepPanel || !curvePanel || !envPanel || !msegPanel || !consistencyPanel)
        return;
    const auto shown = subPanelFor(*s);
    stepPanel->setVisible(shown == LfoSubPanel::Step);
    msegPanel->setVisible(shown == LfoSubPanel::Mseg);
    envPanel->setVisible(shown == LfoSubPanel::Envelope);
    curvePanel->setVisible(shown == LfoSubPanel::Curve);
    consistencyPanel->setVisible(shown == LfoSubPanel::Consistency);
    // The button shows a single shape name, so it is hidden when the record marks its shape as not
    // consistent.
    shapeMenuButton->setVisible(s->modulatorShapeConsistent);
}

// Brings labels and the loop toggle in line with the trigger mode. It runs after each build of a
// modulator tab and after each change of the trigger switch, so it must give the same result when
// repeated.
void LfoPane::updateTriggerModeLabels()
{
    auto* s = displayedModulator();
    auto* sends = sendPath();
    if (!s || !curvePanel || !envPanel)
        return;
    const bool oneShot = s->triggerMode == ModulatorStorage::TriggerMode::OneShot;
    // In one-shot mode the envelope's sustain is its breakpoint and the curve's release its
    // decay; the envelope cannot loop.
    auto& sustain = envPanel->sliders[4];
    auto& release = curvePanel->sliders[2];
    if (sustain.attachment && release.attachment)
    {
        // The override changes the long name held by the attachment, and setText() the short one
        // under the slider. Clearing the override brings back the attachment's own name when
        // one-shot mode is left.
        sustain.attachment->labelOverride =
            oneShot ? std::optional<std::string>("Breakpoint") : std::nullopt;
        sustain.label->setText(oneShot ? "B" : "S");
        release.attachment->labelOverride =
            oneShot ? std::optional<std::string>("Decay") : std::nullopt;
        release.label->setText(oneShot ? "D" : "R");
        envPanel->loop.toggle->setEnabled(!oneShot);
    }
    // Runs on every call, whatever the mode, but only with a send path, because it is given the
    // record and the means to send together. Relabelling above works without one.
    if (sends)
        switchOffOneShotLoop(*s, *sends, forZone, displayedTab());
}
} // namespace klvn::ui::app::edit_screen
