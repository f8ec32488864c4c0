#include "nxa/jucegui/components/ZoomContainer.h"

#include <cmath>

#include "nxa/jucegui/components/WheelSteps.h"

namespace nxa::jucegui::components
{
ZoomRange zoomStep(ZoomRange current, double factor, double p, double minimumFraction)
{
    if (!std::isfinite(factor) || factor < minimumZoomFactor)
        factor = minimumZoomFactor;
    const double minimum =
        std::clamp(std::isfinite(minimumFraction) ? minimumFraction : 0.0, 0.0, 1.0);
    p = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
    const double d = current.size / factor;
    const double moved = std::clamp(current.start + p * (current.size - d), 0.0, 1.0);
    const double e = std::clamp(d, minimum, 1.0);
    const double start = e <= minimum ? current.start : moved;
    return {std::clamp(start, 0.0, 1.0 - e), e};
}

ZoomContainer::ZoomContainer(std::unique_ptr<ZoomContainerClient> view) : contents(std::move(view))
{
    auto makeBar = [this](bool vertical)
    {
        auto bar = std::make_unique<ScrollBar>(vertical);
        bar->setAutoHide(false);
        bar->setRangeLimits(0.0, 1.0, juce::dontSendNotification);
        bar->addListener(this);
        addAndMakeVisible(*bar);
        return bar;
    };
    if (contents->supportsHorizontalZoom())
        hScroll = makeBar(false);
    if (contents->supportsVerticalZoom())
        vScroll = makeBar(true);
    if (auto* c = contents->getComponent())
    {
        addAndMakeVisible(*c);
        c->addMouseListener(this, true);
    }
    if (hScroll || vScroll)
    {
        magControl = std::make_unique<MagControl>(*this);
        addAndMakeVisible(*magControl);
    }
}

ZoomContainer::~ZoomContainer()
{
    if (auto* c = contents->getComponent())
        c->removeMouseListener(this);
}

void ZoomContainer::resized()
{
    const int w = getWidth(), h = getHeight();
    auto* view = contents->getComponent();
    if (!view)
        return;
    const int w2 = w < 9 ? 0 : w - 8, h2 = h < 9 ? 0 : h - 8;
    if (!zoomEnabled || (!hScroll && !vScroll))
    {
        view->setBounds(getLocalBounds());
        return;
    }
    if (hScroll)
        hScroll->setBounds(0, h - 6, vScroll ? w2 : w, 6);
    if (vScroll)
        vScroll->setBounds(w - 6, 0, 6, hScroll ? h2 : h);
    magControl->setBounds(w - 9, h - 9, 9, 9);
    view->setBounds(0, 0, vScroll ? w2 : w, hScroll ? h2 : h);
}

void ZoomContainer::adjustZoom(ScrollBar* bar, bool horizontal, float along, float factor)
{
    if (!bar || !zoomEnabled)
        return;
    const auto range = bar->getCurrentRange();
    const int extent = horizontal ? (vScroll ? getWidth() - 6 : getWidth())
                                  : (hScroll ? getHeight() - 6 : getHeight());
    const double p = extent > 0 ? along / static_cast<double>(extent) : 0.0;
    const auto next = zoomStep({range.getStart(), range.getLength()}, factor, p,
                               horizontal ? minimumHorizontalFraction : minimumVerticalFraction);
    const auto start = static_cast<float>(next.start), zoom = static_cast<float>(1.0 / next.size);
    if (horizontal)
        contents->setHorizontalZoom(start, zoom);
    else
        contents->setVerticalZoom(start, zoom);
    bar->setCurrentRange(next.start, next.size, juce::dontSendNotification);
    bar->repaint();
}

void ZoomContainer::adjustHorizontalZoom(juce::Point<float> position, float factor)
{
    adjustZoom(hScroll.get(), true, position.x, factor);
}

void ZoomContainer::adjustVerticalZoom(juce::Point<float> position, float factor)
{
    adjustZoom(vScroll.get(), false, position.y, factor);
}

void ZoomContainer::resetZoom()
{
    if (hScroll)
    {
        contents->setHorizontalZoom(0.f, 1.f);
        hScroll->setCurrentRange(0.0, 1.0, juce::dontSendNotification);
        hScroll->repaint();
    }
    if (vScroll)
    {
        contents->setVerticalZoom(0.f, 1.f);
        vScroll->setCurrentRange(0.0, 1.0, juce::dontSendNotification);
        vScroll->repaint();
    }
    repaint();
}

void ZoomContainer::scrollBy(ScrollBar* bar, double amount)
{
    if (!bar)
        return;
    const auto r = bar->getCurrentRange();
    bar->setCurrentRangeStart(std::clamp(r.getStart() + amount * r.getLength(), 0.0, 1.0),
                              juce::sendNotificationAsync);
}

// The container listens to the view's mouse events, and a view that leaves the wheel or a pinch
// to its parent hands the same event up to the container as well: only the listener's copy is
// taken, so one wheel step zooms or scrolls once.
bool ZoomContainer::isPassedUpFromTheView(const juce::MouseEvent& e) const
{
    auto* view = contents->getComponent();
    return view && e.eventComponent == this &&
           (e.originalComponent == view || view->isParentOf(e.originalComponent));
}

void ZoomContainer::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    if (isPassedUpFromTheView(e))
        return;
    if (!zoomEnabled)
    {
        juce::Component::mouseWheelMove(e, w);
        return;
    }
    double dx = w.deltaX, dy = w.deltaY;
    if (w.isReversed)
        dx = -dx, dy = -dy;
    if (invertScrollWheel)
        dx = -dx, dy = -dy;
    const auto pos = e.getEventRelativeTo(this).position;
    const bool shift = e.mods.isShiftDown(), alt = e.mods.isAltDown();
    if (std::fabs(w.deltaY) > std::fabs(w.deltaX))
    {
        const double n = dy / wheelDeltaPerNotch;
        if (shift && alt)
            adjustHorizontalZoom(pos, static_cast<float>(n * 0.1 + 1));
        else if (shift)
            scrollBy(hScroll.get(), n * -0.15);
        else if (alt)
            adjustVerticalZoom(pos, static_cast<float>(n * 0.1 + 1));
        else
            scrollBy(vScroll.get(), n * -0.15);
        return;
    }
    const double n = dx / wheelDeltaPerNotch;
    if (shift)
        adjustHorizontalZoom(pos, static_cast<float>(n * 0.1 + 1));
    else
        scrollBy(hScroll.get(), n * 0.05);
}

void ZoomContainer::mouseDown(const juce::MouseEvent& e)
{
    if (!zoomEnabled || !e.mods.isMiddleButtonDown() || isDragging)
        return;
    isDragging = true;
    lastDragPosition = e.getEventRelativeTo(this).position;
    cursorComponent = e.originalComponent;
    if (cursorComponent)
    {
        savedCursor = cursorComponent->getMouseCursor();
        cursorComponent->setMouseCursor(juce::MouseCursor::UpDownLeftRightResizeCursor);
    }
}

void ZoomContainer::mouseDrag(const juce::MouseEvent& e)
{
    if (!isDragging)
        return;
    const auto pos = e.getEventRelativeTo(this).position;
    const auto d = pos - lastDragPosition;
    lastDragPosition = pos;
    if (d.x != 0.f && contents->supportsHorizontalZoom())
        adjustHorizontalZoom(pos, d.x * 0.005f + 1.f);
    if (d.y != 0.f && contents->supportsVerticalZoom())
        adjustVerticalZoom(pos, d.y * -0.005f + 1.f);
}

void ZoomContainer::mouseUp(const juce::MouseEvent&)
{
    if (!isDragging)
        return;
    isDragging = false;
    if (cursorComponent)
        cursorComponent->setMouseCursor(savedCursor);
    cursorComponent = nullptr;
}

void ZoomContainer::mouseMagnify(const juce::MouseEvent& e, float scale)
{
    if (isPassedUpFromTheView(e))
        return;
    const auto pos = e.getEventRelativeTo(this).position;
    if (e.mods.isShiftDown())
        adjustVerticalZoom(pos, scale);
    else
        adjustHorizontalZoom(pos, scale);
    juce::Component::mouseMagnify(e, scale);
}

void ZoomContainer::scrollBarMoved(juce::ScrollBar* bar, double newStart)
{
    const auto r = bar->getCurrentRange();
    const auto zoom = r.getLength() > 0 ? static_cast<float>(1.0 / r.getLength()) : 1.f;
    if (bar == hScroll.get())
        contents->setHorizontalZoom(static_cast<float>(newStart), zoom);
    else if (bar == vScroll.get())
        contents->setVerticalZoom(static_cast<float>(newStart), zoom);
}

void ZoomContainer::MagControl::paint(juce::Graphics& g)
{
    auto* bar = container.hScroll ? container.hScroll.get() : container.vScroll.get();
    if (!bar)
        return;
    g.setColour(bar->colour("outline"));
    const float w = static_cast<float>(std::max(getWidth(), 4)),
                h = static_cast<float>(std::max(getHeight(), 4));
    g.drawRect(juce::Rectangle<float>(1.f, 1.f, w - 4.f, h - 4.f), 2.f);
    g.drawLine(w, h, w - 3.f, h - 3.f, 2.f);
}

ZoomContainer::MagControl::MagControl(ZoomContainer& c)
    : container(c), tooltip(std::make_unique<ToolTip>())
{
    container.addChildComponent(*tooltip);
}

ZoomContainer::MagControl::~MagControl() = default;

void ZoomContainer::MagControl::mouseEnter(const juce::MouseEvent&)
{
    showZoomTooltip(true);
    container.repaint();
}

void ZoomContainer::MagControl::mouseExit(const juce::MouseEvent&)
{
    showZoomTooltip(false);
    container.repaint();
}

void ZoomContainer::MagControl::mouseDoubleClick(const juce::MouseEvent&)
{
    showZoomTooltip(false);
    container.resetZoom();
}

void ZoomContainer::MagControl::showZoomTooltip(bool show)
{
    if (!tooltip)
        return;
    auto* bar = container.hScroll ? container.hScroll.get() : container.vScroll.get();
    const auto sheet = bar ? bar->style() : nullptr;
    if (!show || !sheet)
    {
        tooltip->setVisible(false);
        return;
    }
    tooltip->setStyle(sheet);
    tooltip->setTooltipTitleAndData("Drag to zoom", {});
    const auto b = container.getLocalBounds();
    const int tw = tooltip->getWidth(), th = tooltip->getHeight();
    tooltip->setBounds(b.getX() + b.getWidth() - tw - getWidth() - 4,
                       b.getY() + b.getHeight() - th - getHeight() - 4, tw + 4, th + 4);
    tooltip->setVisible(true);
    tooltip->toFront(false);
}

void ZoomContainer::MagControl::mouseDrag(const juce::MouseEvent& e)
{
    showZoomTooltip(false);
    const auto d = e.position - lastPosition;
    lastPosition = e.position;
    const auto centre = container.getLocalBounds().getCentre().toFloat();
    if (std::fabs(d.x) > std::fabs(d.y))
        container.adjustHorizontalZoom(centre, d.x * 0.005f + 1.f);
    else
        container.adjustVerticalZoom(centre, d.y * -0.005f + 1.f);
}
} // namespace nxa::jucegui::components
