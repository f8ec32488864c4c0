/*
 * Draws a framed panel with a header strip, places one content component below it and turns header
 * mouse input into callbacks. A resize positions the content, toggle button and extras and
 * measures the tabs; painting draws the body first and the header over it. The label menu and
 * header cursor rectangles are written while painting and read by the mouse handlers, so those hit
 * tests follow the last painted header. Tab rectangles come from resetTabState instead, which has
 * to run again when tab names, extras or the width change.
 */
#include "nxa/jucegui/components/NamedPanel.h"

#include <cmath>

#include "nxa/jucegui/components/GlyphPainter.h"

namespace nxa::jucegui::components
{
namespace
{
// A stored width of -1 selects 20 pixels. Placement, tab limit and rule length all go through here
// so that they agree.
int extraWidth(int v)
{
    return v == -1 ? 20 : v;
}

juce::String toJuceString(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}

int textWidth(const juce::Font& f, const juce::String& s)
{
    return std::max(static_cast<int>(std::ceil(f.getStringWidthFloat(s))), 0);
}
} // namespace

NamedPanel::NamedPanel(const std::string& n) : style::ComponentStyleConsumer("namedpanel"), name(n)
{
    setAccessible(true);
    setTitle(toJuceString(n));
    setDescription(toJuceString(n));
    setWantsKeyboardFocus(true);
}

NamedPanel::~NamedPanel() = default;

void NamedPanel::setName(const juce::String& n)
{
    juce::Component::setName(n);
    name = n.toStdString();
    setTitle(n);
    setDescription(n);
    repaint();
}

// Leaves 4 pixels at the sides and bottom and 24 at the top for the header. A 200 by 100 panel
// yields 192 by 72; one that is too small yields zero rather than a negative size.
juce::Rectangle<int> NamedPanel::getContentArea() const
{
    return {4, 24, std::max(getWidth() - 8, 0), std::max(getHeight() - 28, 0)};
}

void NamedPanel::setContentAreaComponent(std::unique_ptr<juce::Component> c)
{
    // The old component is detached while it still exists, since the assignment below destroys it.
    // Passing null just empties the area.
    if (contentAreaComp)
        removeChildComponent(contentAreaComp.get());
    contentAreaComp = std::move(c);
    if (contentAreaComp)
        addAndMakeVisible(*contentAreaComp);
    if (isVisible())
        resized();
}

void NamedPanel::setTogglable(bool b)
{
    if (b == isTogglable)
        return;
    isTogglable = b;
    if (b && !toggleButton)
    {
        toggleButton = std::make_unique<ToggleButton>();
        toggleButton->drawMode = ToggleButton::FILLED;
        toggleButton->setAccessible(true);
        toggleButton->setTitle(toJuceString(name + " Toggle"));
        addAndMakeVisible(*toggleButton);
    }
    else if (!b && toggleButton)
    {
        removeChildComponent(toggleButton.get());
        toggleButton.reset();
    }
    resized();
    repaint();
}

// Does nothing while there is no toggle button, so setTogglable(true) has to come first. Turning
// the toggle off destroys the button, and a later one needs its source attached again.
void NamedPanel::setToggleDataSource(data::Discrete* d)
{
    if (toggleButton)
        toggleButton->attachDataSource(d);
}

void NamedPanel::addHeaderExtraComponent(std::unique_ptr<juce::Component> c, int width)
{
    // Dereferences c, so it must not be null, and has to precede the move that hands ownership to
    // the list.
    addAndMakeVisible(*c);
    headerExtraComponents.emplace_back(std::move(c), width);
    resizeHeaderComponents();
    if (isTabbed)
        resetTabState(); // the tabs make room for it
}

void NamedPanel::selectTab(int i)
{
    // Clamped before the cast, because a negative int would wrap to a huge index.
    selectedTab = static_cast<std::size_t>(std::max(i, 0));
    if (onTabSelected)
        onTabSelected(i);
    repaint();
}

juce::String NamedPanel::selectedTabText(const std::string& name) const
{
    return compactTabs ? "[" + toJuceString(name) + "]" : "[ " + toJuceString(name) + " ]";
}

// Lays the tabs out from left to right, each as wide as its bracketed text, so selecting another
// tab shifts nothing. For a 300 pixel panel with a hamburger and one default extra, the limit is
// 296 - 22 - 2 - 20 = 252.
void NamedPanel::resetTabState()
{
    const auto f = font("labelfont");
    // Tabs may run up to the header's extras and three dots, 2 pixels short of them. When the
    // spaced brackets would pass that, the tabs are laid out and drawn with tight ones.
    int limit = (hasHamburger ? std::max(getWidth() - 4, 8) - 22 : getWidth() - 4) - 2;
    for (const auto& extra : headerExtraComponents)
        limit -= extraWidth(extra.second);
    for (const bool compact : {false, true})
    {
        compactTabs = compact;
        tabPositions.clear();
        int p = 4;
        for (const auto& t : tabNames)
        {
            const int w = textWidth(f, selectedTabText(t));
            tabPositions.emplace_back(p + 4, 2, w, 20);
            p += w;
        }
        totalTabArea = {6, 2, p, 20};
        // The last tab ends at p + 4. If the tight pass does not fit either, its layout stays.
        if (p + 4 <= limit)
            break;
    }
}

float NamedPanel::hamburgerCentreX() const
{
    return static_cast<float>(std::max(getWidth() - 4, 8) - 13);
}

void NamedPanel::resizeHeaderComponents()
{
    // Works leftwards, so the first extra added sits furthest right. At width 300 with a
    // hamburger, r starts at 274 and a default extra lands at x 254.
    int r = hasHamburger ? std::max(getWidth() - 4, 8) - 22 : getWidth() - 4;
    for (auto& [c, width] : headerExtraComponents)
    {
        const int v = extraWidth(width);
        r -= v;
        c->setBounds(r, 4, v, 16);
    }
}

void NamedPanel::resized()
{
    if (contentAreaComp)
        contentAreaComp->setBounds(getContentArea());
    if (isTabbed)
        resetTabState();
    if (isTogglable && toggleButton)
        toggleButton->setBounds(6, 6, 12, 12);
    resizeHeaderComponents();
}

void NamedPanel::paint(juce::Graphics& g)
{
    if (!style())
    {
        g.fillAll(juce::Colour(0xFFFF0000));
        return;
    }
    const auto body =
        juce::Rectangle<int>(2, 2, std::max(getWidth() - 4, 0), std::max(getHeight() - 4, 0))
            .toFloat();
    g.setColour(colour(selectable && selected ? "backgroundSelected" : "background"));
    g.fillRoundedRectangle(body, 2.f);
    g.setColour(colour(isAccented ? "accentedPanel" : "brightoutline"));
    g.drawRoundedRectangle(body, 2.f, 1.f);
    paintHeader(g);
}

int NamedPanel::labelTextWidth(const juce::Font& f) const
{
    return textWidth(f, toJuceString(name));
}

void NamedPanel::paintHeader(juce::Graphics& g)
{
    const int w = getWidth();
    const auto label = isTogglable ? juce::Rectangle<int>(23, 2, std::max(w - 29, 0), 20)
                                   : juce::Rectangle<int>(6, 2, std::max(w - 12, 0), 20);
    const auto f = font("labelfont");
    g.setFont(f);
    int textW = labelTextWidth(f);
    const bool dots = hasHamburger && isEnabled();

    if (isTabbed)
    {
        for (std::size_t i = 0; i < tabNames.size() && i < tabPositions.size(); ++i)
        {
            const bool sel = i == selectedTab;
            g.setColour(colour(sel ? "selectedtab" : "labelcolor"));
            g.drawText(sel ? selectedTabText(tabNames[i]) : toJuceString(tabNames[i]),
                       tabPositions[i], juce::Justification::centred, true);
        }
        // From here on textW stands for the whole strip of tabs, so that the rule starts after the
        // last one.
        textW = totalTabArea.getWidth();
    }
    else if (centeredHeader)
    {
        g.setColour(colour("labelcolor"));
        g.drawText(toJuceString(name), label, juce::Justification::centred, true);
    }
    else
    {
        auto c = colour("labelcolor");
        if (hasLabelMenu)
        {
            if (isLabelMenuHovered)
                c = colour("labelcolor.hover");
            GlyphPainter::paintGlyph(g, {label.getX() + textW - 2, 3, 18, 24}, GlyphPainter::DOWN,
                                     c);
            // Reaches from the label's left edge to the glyph's right edge: text 50 wide at x 6
            // puts the glyph at 54 to 72 and the area at 6 to 72.
            labelMenuArea = {label.getX(), 2, textW + 16, 20};
        }
        g.setColour(c);
        g.drawText(toJuceString(name), label, juce::Justification::centredLeft, true);
    }

    g.setColour(colour("labelrule"));
    const int W = std::max(w - 4, 0);
    const int D = dots ? 22 : 0;
    if (centeredHeader && !isTabbed)
    {
        // With w 304 and text 98 wide, L is 100: the rules run from 6 to 98 and from 206 to 298,
        // or only to 276 when the dots are drawn.
        const int L = std::max((W - textW - 2) / 2, 0);
        g.fillRect(6.f, 11.5f, static_cast<float>(std::max(L - 8, 0)), 1.f);
        g.fillRect(static_cast<float>(L + textW + 8), 11.5f,
                   static_cast<float>(std::max(L - D - 8, 0)), 1.f);
    }
    else
    {
        const int T = isTogglable ? 17 : 0;
        const int G = hasLabelMenu ? 14 : 0;
        int E = 0;
        for (const auto& extra : headerExtraComponents)
            E += extraWidth(extra.second);
        // The start moves with the text, but the end stays at W - 2 - D - E until the text leaves
        // no room and the width becomes 0.
        g.fillRect(static_cast<float>(10 + T + textW + G), 11.5f,
                   static_cast<float>(std::max(W - 12 - T - textW - G - D - E, 0)), 1.f);
        headerArea = {2 + T, 2, std::max(W - T - D, 0), 20};
    }
    if (dots)
    {
        const float cx = hamburgerCentreX();
        const float step = 44.f / 7.f;
        for (const float dx : {-step, 0.f, step})
            g.fillEllipse(cx + dx - 1.5f, 10.5f, 3.f, 3.f);
    }
}

void NamedPanel::mouseDown(const juce::MouseEvent& e)
{
    const auto p = e.position;
    // The hit zone is 22 pixels wide around hamburgerCentreX: at width 300 it covers 272 to 294
    // with the middle dot at 283.
    const float left = static_cast<float>(std::max(getWidth() - 4, 8) - 24);
    if (hasHamburger && onHamburger && p.x >= left && p.x < left + 22 && p.y >= 2 && p.y < 22)
        onHamburger();
    if (hasLabelMenu && onLabelMenu && labelMenuArea.toFloat().contains(p))
    {
        onLabelMenu();
        isLabelMenuHovered = false;
        repaint();
    }
    if (isTabbed)
    {
        const auto before = selectedTab;
        for (std::size_t i = 0; i < tabPositions.size(); ++i)
            if (tabPositions[i].toFloat().contains(p))
                selectTab(static_cast<int>(i));
        if (selectedTab != before)
            repaint();
    }
}

void NamedPanel::setHeaderCursorShown(bool shown)
{
    if (shown == isHeaderCursorShown)
        return;
    isHeaderCursorShown = shown;
    if (headerMouseCursor)
        setMouseCursor(shown ? *headerMouseCursor : juce::MouseCursor::NormalCursor);
}

void NamedPanel::mouseMove(const juce::MouseEvent& e)
{
    const auto p = e.position;
    // Tested before the header, because the menu area lies inside it and has to win over the
    // header cursor.
    if (hasLabelMenu && labelMenuArea.toFloat().contains(p))
    {
        isLabelMenuHovered = true;
        setHeaderCursorShown(false);
        repaint();
        return;
    }
    if (isLabelMenuHovered)
    {
        isLabelMenuHovered = false;
        repaint();
    }
    setHeaderCursorShown(headerArea.toFloat().contains(p));
}

void NamedPanel::mouseExit(const juce::MouseEvent&)
{
    isLabelMenuHovered = false;
    setHeaderCursorShown(false);
    repaint();
}

void NamedPanel::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    bool overTabs = false;
    for (const auto& r : tabPositions)
        overTabs = overTabs || (!r.isEmpty() && r.toFloat().contains(e.position));
    // Elsewhere the event goes to the base class, which in JUCE passes it to the parent, so an
    // enclosing view can still scroll.
    if (!isTabbed || !overTabs)
    {
        juce::Component::mouseWheelMove(e, w);
        return;
    }
    // The two negations cancel, so a positive jog moves right. With three tabs, index 1 selected
    // and a jog of 2, next is 3, clamped to 2.
    const int n = -wheelAccumulator.jogFor(w.deltaY, w.isReversed);
    if (n == 0 || tabNames.empty())
        return;
    const int next =
        std::clamp(static_cast<int>(selectedTab) - n, 0, static_cast<int>(tabNames.size()) - 1);
    if (next == static_cast<int>(selectedTab))
        return;
    selectTab(next);
}

void NamedPanelDivider::paint(juce::Graphics& g)
{
    g.setColour(colour("outline"));
    const int w = getWidth(), h = getHeight();
    if (isHorizontal)
    {
        const int e = w - 10;
        const float top = static_cast<float>(h - 2) / 2.f;
        if (hasCentreGap)
        {
            // At width 110, e is 100 and each piece 48 long: 5 to 53 and 57 to 105, which leaves 4
            // pixels open in the middle.
            const float piece = static_cast<float>(std::max(e / 2 - 2, 0));
            g.fillRoundedRectangle(5.f, top, piece, 2.f, 1.f);
            g.fillRoundedRectangle(static_cast<float>(5 + e / 2 + 2), top, piece, 2.f, 1.f);
        }
        else
            g.fillRoundedRectangle(5.f, top, static_cast<float>(std::max(e, 0)), 2.f, 1.f);
    }
    else
        g.fillRoundedRectangle(static_cast<float>((w - 2) / 2), 0.f, 2.f, static_cast<float>(h),
                               1.f);
}
} // namespace nxa::jucegui::components
