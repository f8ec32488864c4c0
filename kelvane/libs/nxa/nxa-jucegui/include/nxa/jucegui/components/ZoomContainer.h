/*
 * nxa::jucegui::components::ZoomContainer: wraps one zoomable view with a thin scroll bar per
 * axis it supports and a small magnifier in the corner; zooms with the magnifier, the middle
 * button, the wheel (Alt, or Shift and Alt) and a pinch, and scrolls with the wheel.
 *
 * Per axis the view is told the fraction of its content at the left or top edge and the zoom
 * (the whole content over the visible part). A zoom step keeps the content under the pointer in
 * place; factors are kept positive and finite, the visible part between the axis's minimum
 * fraction and the whole, and the start within 0..1 - visible part, so a large wheel turn or a
 * fast drag can neither invert the view nor leave it showing past the content's end.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <memory>

#include "nxa/jucegui/components/ListView.h"
#include "nxa/jucegui/components/ToolTip.h"

namespace nxa::jucegui::components
{
struct ZoomContainerClient
{
    virtual ~ZoomContainerClient() = default;
    virtual juce::Component* getComponent() = 0;
    virtual bool supportsVerticalZoom() const = 0;
    virtual bool supportsHorizontalZoom() const = 0;
    virtual void setHorizontalZoom(float start, float zoom) = 0;
    virtual void setVerticalZoom(float start, float zoom) = 0;
};

struct ZoomRange
{
    double start{0.0}, size{1.0};
};

/// The smallest zoom factor a step may use: a step zooms out at most this far.
inline constexpr double minimumZoomFactor{0.01};

/// One zoom step of an axis showing `current`, by `factor` (above 1 zooms in) about the position
/// `p` (0..1 across the axis), with the smallest visible part `minimumFraction`.
ZoomRange zoomStep(ZoomRange current, double factor, double p, double minimumFraction);

struct ZoomContainer : public juce::Component, public juce::ScrollBar::Listener
{
    explicit ZoomContainer(std::unique_ptr<ZoomContainerClient> view);
    ~ZoomContainer() override;

    void adjustHorizontalZoom(juce::Point<float> position, float factor);
    void adjustVerticalZoom(juce::Point<float> position, float factor);
    void resetZoom();

    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override;
    void mouseMagnify(const juce::MouseEvent& e, float scale) override;
    void scrollBarMoved(juce::ScrollBar* bar, double newStart) override;

    /// The magnifier in the corner: dragging zooms, a double click shows everything, and while
    /// the mouse is over it a "Drag to zoom" tooltip sits against its upper left corner.
    struct MagControl : juce::Component
    {
        explicit MagControl(ZoomContainer& c);
        ~MagControl() override;
        void paint(juce::Graphics& g) override;
        void mouseEnter(const juce::MouseEvent&) override;
        void mouseExit(const juce::MouseEvent&) override;
        void mouseDown(const juce::MouseEvent& e) override { lastPosition = e.position; }
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseDoubleClick(const juce::MouseEvent&) override;
        void showZoomTooltip(bool show);

        juce::Point<float> lastPosition;
        ZoomContainer& container;
        std::unique_ptr<ToolTip> tooltip;
    };

    std::unique_ptr<ScrollBar> vScroll, hScroll;
    std::unique_ptr<MagControl> magControl;
    std::unique_ptr<ZoomContainerClient> contents;
    bool isDragging{false};
    juce::Point<float> lastDragPosition;
    juce::MouseCursor savedCursor;
    juce::Component::SafePointer<juce::Component> cursorComponent;
    bool zoomEnabled{true};
    double minimumHorizontalFraction{0.0}, minimumVerticalFraction{0.0};

  private:
    bool isPassedUpFromTheView(const juce::MouseEvent& e) const;
    void adjustZoom(ScrollBar* bar, bool horizontal, float along, float factor);
    void scrollBy(ScrollBar* bar, double amount);
};
} // namespace nxa::jucegui::components
