/*
 * Provides a text label, a base for modal overlays and an alert built on both. The base dims its
 * area, centres a box in it and turns Escape and Return into onEscape() and onReturn(), which
 * subclasses fill in. The alert creates its labels and buttons in prepare(), which the first
 * resized() triggers, so title, texts and callbacks should be set before that. A button, a key or,
 * for plain messages, a click then hides it.
 */
#include "nxa/jucegui/screens/ModalBase.h"

namespace nxa::jucegui::components
{
Label::Label() : style::ComponentStyleConsumer("label")
{
    setAccessible(true);
    // Clicks go through to the component below, so clicking on the text of a plain alert still
    // reaches AlertOrPrompt::mouseDown().
    setInterceptsMouseClicks(false, false);
}

void Label::setText(const std::string& t)
{
    text = t;
    setTitle(juce::String::fromUTF8(t.c_str()));
    repaint();
}

void Label::paint(juce::Graphics& g)
{
    auto c = colour("labelcolor");
    if (!isEnabled())
        c = c.withAlpha(0.5f);
    auto f = font("labelfont");
    // A fontHeight of zero or less keeps the height from the style sheet.
    if (fontHeight > 0)
        f = f.withHeight(static_cast<float>(fontHeight));
    g.setColour(c);
    g.setFont(f);
    const auto s = juce::String::fromUTF8(text.c_str());
    if (isMultiLine)
        g.drawMultiLineText(s, 0, static_cast<int>(f.getHeight()), getWidth(),
                            juce::Justification(justification), 0.f);
    else
        g.drawText(s, getLocalBounds(), juce::Justification(justification), true);
}

std::unique_ptr<juce::AccessibilityHandler> Label::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::label);
}
} // namespace nxa::jucegui::components

namespace nxa::jucegui::screens
{
// Centres the requested size, keeping at least 10 pixels free on each side. A request of 400 by
// 200 in an area of 300 by 600 gives 280 by 200 at (10, 200). Very small areas give an empty box,
// not a negative one.
juce::Rectangle<int> ModalBase::getBox() const
{
    const auto inner = getInnerSize();
    const int w = std::max(std::min(inner.x, getWidth() - 20), 0);
    const int h = std::max(std::min(inner.y, getHeight() - 20), 0);
    return {getWidth() / 2 - w / 2, getHeight() / 2 - h / 2, w, h};
}

void ModalBase::visibilityChanged()
{
    // Has to come before the grab, since a component that doesn't want the focus isn't given it.
    setWantsKeyboardFocus(grabsFocus);
    if (isVisible() && grabsFocus)
        grabKeyboardFocus();
}

void ModalBase::paint(juce::Graphics& g)
{
    const auto bg = colour("background");
    g.fillAll(bg.withAlpha(0.7f));
    const auto box = getBox();
    g.setColour(bg);
    g.fillRect(box);
    g.setColour(colour("brightoutline"));
    g.drawRect(box, 1);
    // Drawn last so that the subclass's content lies on top of the box.
    paintContents(g);
}

// Without grabsFocus no key is handled. Otherwise Escape and Return are always consumed, and
// swallowsKeys decides whether the rest stop here or go on to the parents.
bool ModalBase::keyPressed(const juce::KeyPress& key)
{
    if (!grabsFocus)
        return false;
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        onEscape();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        onReturn();
        return true;
    }
    return swallowsKeys;
}

// With neither onOK nor onCancel set, the alert has no OK or Cancel button and closes on a click.
AlertOrPrompt::AlertOrPrompt(const std::string& t, const std::string& m) : title(t), message(m) {}

AlertOrPrompt::AlertOrPrompt(const std::string& t, const std::string& m, std::function<void()> ok,
                             std::function<void()> cancel)
    : title(t), message(m), onOK(std::move(ok)), onCancel(std::move(cancel))
{
}

AlertOrPrompt::~AlertOrPrompt()
{
    applyButton.reset();
    cancelButton.reset();
    okButton.reset();
    messageLabel.reset();
    titleLabel.reset();
}

// The test makes repeated closing harmless, for example when an action from closeOnOK() has
// already hidden the alert before its button tries to.
void AlertOrPrompt::hideIfVisible()
{
    if (isVisible())
        setVisible(false);
}

// The returned function may be kept longer than the alert; once the alert is gone, it does
// nothing.
std::function<void()> AlertOrPrompt::closeOnOK()
{
    juce::Component::SafePointer<AlertOrPrompt> weak(this);
    return [weak]
    {
        if (weak)
            weak->hideIfVisible();
    };
}

// The action is copied into the button. A callback replaced after prepare() therefore reaches the
// button only when prepare() runs again, whereas onEscape() and onReturn() read the current one.
std::unique_ptr<components::TextPushButton>
AlertOrPrompt::makeButton(const char* caption, std::function<void()> action, bool closes)
{
    auto b = std::make_unique<components::TextPushButton>();
    b->setLabel(caption);
    juce::Component::SafePointer<AlertOrPrompt> weak(this);
    b->onClick = [action, weak, closes]
    {
        action();
        if (closes && weak)
            weak->hideIfVisible();
    };
    addAndMakeVisible(*b);
    return b;
}

// Can be called again to rebuild the children from the current settings. It gives them no bounds,
// so a layout has to follow.
void AlertOrPrompt::prepare()
{
    grabsFocus = true;
    prepared = true;
    applyButton.reset();
    cancelButton.reset();
    okButton.reset();
    messageLabel.reset();
    titleLabel.reset();
    if (title)
    {
        titleLabel = std::make_unique<components::Label>();
        titleLabel->setText(*title);
        titleLabel->fontHeight = 18;
        addAndMakeVisible(*titleLabel);
    }
    if (message)
    {
        messageLabel = std::make_unique<components::Label>();
        messageLabel->setText(*message);
        messageLabel->justification = juce::Justification::topLeft;
        messageLabel->isMultiLine = true;
        addAndMakeVisible(*messageLabel);
    }
    if (onOK)
        okButton = makeButton(yesNo ? "Yes" : "OK", onOK, true);
    if (onCancel)
        cancelButton = makeButton(yesNo ? "No" : "Cancel", onCancel, true);
    // Apply passes false, so it leaves the alert open.
    if (onApply)
        applyButton = makeButton("Apply", onApply, false);
}

void AlertOrPrompt::resized()
{
    if (!prepared)
        prepare();
    const auto box = getBox();
    const auto inner =
        juce::Rectangle<int>(box.getX() + 4, box.getY() + 4, std::max(box.getWidth() - 8, 0),
                             std::max(box.getHeight() - 8, 0));
    if (titleLabel)
        titleLabel->setBounds(inner.getX(), inner.getY(), inner.getWidth(), 18);
    if (messageLabel)
    {
        // The 26 pixels hold the title and its rule, and the 22 below are for a button of 18 and a
        // gap of 4. An inner height of 192 with a title leaves 144 for the message.
        const int offset = title ? 26 : 0;
        messageLabel->setBounds(inner.getX(), inner.getY() + offset, inner.getWidth(),
                                std::max(inner.getHeight() - offset - 22, 0));
    }
    int x = inner.getRight() - 80;
    // Places the buttons from right to left, so OK ends up leftmost. With a right edge at 300 they
    // start at 220, 136 and 52; a missing button leaves no gap, because x moves only for those
    // that exist.
    for (auto* b : {applyButton.get(), cancelButton.get(), okButton.get()})
        if (b)
        {
            b->setBounds(x, inner.getBottom() - 18, 80, 18);
            x -= 84;
        }
}

void AlertOrPrompt::paintContents(juce::Graphics& g)
{
    if (!title)
        return;
    const auto box = getBox();
    g.setColour(colour("brightoutline"));
    // Falls between the title, which ends 22 below the top of the box, and the message, which
    // starts at 30.
    g.drawHorizontalLine(box.getY() + 26, static_cast<float>(box.getX() + 4),
                         static_cast<float>(box.getX() + 4 + std::max(box.getWidth() - 8, 0)));
}

void AlertOrPrompt::onEscape()
{
    // The callback may destroy the alert.
    juce::Component::SafePointer<AlertOrPrompt> weak(this);
    if (onCancel)
        onCancel();
    if (weak)
        weak->hideIfVisible();
}

// Closes the alert even when there is no onOK, so Return also dismisses a plain message.
void AlertOrPrompt::onReturn()
{
    juce::Component::SafePointer<AlertOrPrompt> weak(this);
    if (onOK)
        onOK();
    if (weak)
        weak->hideIfVisible();
}

void AlertOrPrompt::mouseDown(const juce::MouseEvent&)
{
    // A prompt that expects an answer can't be dismissed by a stray click.
    if (!onOK && !onCancel)
        hideIfVisible();
}
} // namespace nxa::jucegui::screens
