/*
 * klvn::ui::app::edit_screen::EqDisplayBase and its templates: the frequency-response displays
 * of the processor pane's equalisers. A display owns its own instance of the voice effect, built
 * on `fxAdapter` and reading the pane's copy of the slot, lets it design its filters and draws
 * their response on a log-frequency axis: 9 px per doubling of the magnitude about the zero
 * line, the band curves thin, the total thick, and (on interactive displays with bands) one
 * numbered handle per band at its frequency and gain.
 *
 * The parametric display's handles edit the band under the pointer: a drag sets frequency and
 * gain, the wheel and a pinch its bandwidth. Each gesture is one undo step: a drag is bracketed
 * by begin and end edit from press to release, a wheel step or pinch by its own pair, and the
 * pane's rebuilds wait for the drag to end.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "sidebar-logic/EqDisplayLogic.h"
#include "nxa/jucegui/data/Discrete.h"

namespace klvn::ui::app::edit_screen
{
class ProcessorPane;

class EqDisplayBase : public juce::Component
{
  public:
    /// The band a display's controls edit; shown as "1", "2", ...
    struct BandSelect : nxa::jucegui::data::Discrete
    {
        explicit BandSelect(int c) : count(c) {}
        ~BandSelect() override { onBandChanged = nullptr; }
        std::string getLabel() const override { return "Band"; }
        int getValue() const override { return value; }
        void setValueFromGUI(const int& v) override;
        void setValueFromModel(const int& v) override { value = v; }
        std::string valueToString(int v) const override { return std::to_string(v + 1); }
        void setValueAsString(const std::string& s) override;
        int getMax() const override { return count - 1; }

        int count{0};
        int value{0};
        std::function<void(int)> onBandChanged;
    };

    explicit EqDisplayBase(ProcessorPane& p) : pane(&p) {}
    virtual void rebuildCurves() = 0;

    std::int32_t bandCount{0};
    std::unique_ptr<BandSelect> bandSelect;
    ProcessorPane* pane;

    /// Curve 0 is the total response, curve k + 1 band k's.
    std::vector<Curve> curves;
    std::vector<RectF> handles;
    std::vector<bool> handleHovered;
    int draggedHandle{-1};
    bool drawHandles{true};
    bool curvesValid{false};
    float zeroLineFraction{0.5f};

    void paint(juce::Graphics& g) override;
    void mouseExit(const juce::MouseEvent&) override { endWheelBurst(); }
    void visibilityChanged() override
    {
        if (!isVisible())
            endWheelBurst();
    }

  protected:
    /// Places the handles from the pane's values, marks the curves valid and repaints.
    void finishRebuild();
    void hoverAt(juce::Point<float> p);
    /// Picks the handle under the pointer; with `select`, the band selector follows it.
    void pressAt(juce::Point<float> p, bool select);
    void dragTo(juce::Point<float> p);
    void release();
    /// Sets the hovered band's bandwidth to `next` of its current value. The wheel and pinch
    /// steps on one band's handle are one gesture, so one undo step: it begins with the first
    /// step and ends when the pointer leaves that handle, presses or leaves the display.
    void editBandwidth(const std::function<float(float)>& next);
    void endWheelBurst();

  private:
    bool gestureOpen{false};
    /// The band whose wheel or pinch gesture is open, or -1.
    int wheelBand{-1};
};

template <typename Fx, int N> class EqDisplaySupport : public EqDisplayBase
{
  public:
    explicit EqDisplaySupport(ProcessorPane& p);
    ~EqDisplaySupport() override
    {
        curves.clear();
        prepareBandCurve = nullptr;
    }

    void rebuildCurves() override;
    void mouseMove(const juce::MouseEvent& e) override { hoverAt(e.position); }
    void mouseDown(const juce::MouseEvent& e) override { pressAt(e.position, false); }
    void mouseDrag(const juce::MouseEvent& e) override { dragTo(e.position); }
    void mouseUp(const juce::MouseEvent&) override { release(); }

    Fx fx;
    std::function<void(Fx&, int)> prepareBandCurve;
    /// The morph equaliser's end points, drawn beside its blend.
    std::unique_ptr<MorphEqCurves> morph;
};

/// The display the layouts construct; `Interactive` keeps the handles and the mouse.
template <typename Fx, int N, bool Interactive>
class EqNBandDisplay : public EqDisplaySupport<Fx, N>
{
  public:
    explicit EqNBandDisplay(ProcessorPane& p) : EqDisplaySupport<Fx, N>(p)
    {
        this->bandSelect = std::make_unique<EqDisplayBase::BandSelect>(N);
        this->drawHandles = Interactive;
    }
    void resized() override { this->rebuildCurves(); }
    void mouseMove(const juce::MouseEvent& e) override
    {
        if constexpr (Interactive && N > 0)
            this->hoverAt(e.position);
    }
    void mouseDown(const juce::MouseEvent& e) override
    {
        if constexpr (Interactive && N > 0)
            this->pressAt(e.position, true);
        else
            this->draggedHandle = -1;
    }
    void mouseDrag(const juce::MouseEvent& e) override
    {
        if constexpr (Interactive && N > 0)
            this->dragTo(e.position);
    }
    void mouseUp(const juce::MouseEvent&) override
    {
        if constexpr (Interactive && N > 0)
            this->release();
    }
    // Wheel and pinch are never passed on to an enclosing view.
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& w) override
    {
        if constexpr (Interactive && N > 0)
            this->editBandwidth([d = w.deltaY](float bw) { return bw - 5.f * d; });
    }
    void mouseMagnify(const juce::MouseEvent&, float factor) override
    {
        if constexpr (Interactive && N > 0)
            this->editBandwidth([factor](float bw) { return bw * factor; });
    }
};

using EqRenderer3Band = EqNBandDisplay<ParametricEqFx, 3, true>;
using EqGraphicDisplay = EqNBandDisplay<GraphicEqFx, 0, true>;
using EqMorphDisplay = EqNBandDisplay<MorphEqFx, 2, false>;

extern template class EqDisplaySupport<ParametricEqFx, 3>;
extern template class EqDisplaySupport<GraphicEqFx, 0>;
extern template class EqDisplaySupport<MorphEqFx, 2>;
} // namespace klvn::ui::app::edit_screen
