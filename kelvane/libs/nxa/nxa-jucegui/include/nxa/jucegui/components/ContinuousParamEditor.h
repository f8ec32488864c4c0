/*
 * nxa::jucegui::components::ContinuousParamEditor: the base of every widget that edits a
 * `data::Continuous` source (knobs, sliders, draggable values). It owns the drag gesture, the
 * wheel, double click to default, the right-click hook, keyboard editing and the accessibility
 * value interface; derived widgets paint.
 *
 * Every change the user makes lies in one `onBeginEdit`/`onEndEdit` bracket: a press with its
 * drags and release, each wheel event, each double click, each key, each accessibility set. A
 * right-click calls only `onPopupMenu`; a change from the model brackets nothing.
 *
 * Drags: a vertical widget covers its range in 150 pixels, a horizontal one across its width
 * (at least 7 pixels are assumed, so a degenerate width never divides by zero); the cross axis
 * counts a tenth, Shift a tenth again. One wheel notch is 1/64 of the range.
 *
 * Threads: the message thread only.
 */
#pragma once

#include "nxa/jucegui/accessibility/KeyboardEdits.h"
#include "nxa/jucegui/components/EditableComponentBase.h"
#include "nxa/jucegui/components/WheelSteps.h"
#include "nxa/jucegui/data/ContinuousModulatable.h"
#include "nxa/jucegui/style/Settings.h"

namespace nxa::jucegui::components
{
struct TypeInOverlay;

struct ContinuousParamEditor : public juce::Component,
                               public data::WithDataListener<data::Continuous>::DataListener,
                               public EditableComponentBase<ContinuousParamEditor>,
                               public style::SettingsConsumer,
                               public accessibility::AccessibilityConfiguration,
                               public accessibility::IssueIDIfMissingMarker
{
    enum Direction
    {
        VERTICAL = 0,
        HORIZONTAL = 1
    };
    enum MouseMode
    {
        NONE = 0,
        POPUP = 1,
        DRAG = 2
    };

    explicit ContinuousParamEditor(Direction d);
    ~ContinuousParamEditor() override;

    void attachDataSource(data::Continuous* s);
    data::Continuous* continuous() const { return source; }
    /// The source as a modulatable one, or none.
    data::ContinuousModulatable* continuousModulatable() const;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType) override { startHover(); }
    void focusLost(FocusChangeType) override { endHover(); }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    void dataChanged() override { repaint(); }
    void sourceVanished(data::Continuous* s) override;

    /// Opens the type-in: by default the overlay of `showTypeIn`.
    virtual void openTypeIn() { showTypeIn(); }
    /// Opens (or reopens) the type-in overlay over the widget inside its nearest enclosing
    /// `NamedPanel`, and focuses it; without such a panel nothing opens.
    void showTypeIn();
    /// Gives the focus back to the widget and destroys the open overlay through the message loop,
    /// never from inside the overlay's own callbacks.
    void dismissTypeIn();
    void notifyAccessibilityValueChanged();

    /// The value change of one drag step of (dx, dy) pixels, dy positive upwards.
    double dragDelta(double dx, double dy) const;

    bool isEditingMod{false};
    int modulationDisplay{0};
    bool alwaysQuantize{false};
    float dragValue{0.f};
    juce::Point<float> lastMousePosition;
    int mouseMode{NONE};
    Direction direction;
    std::unique_ptr<TypeInOverlay> typeIn;

  private:
    bool editsModulation() const { return isEditingMod && continuousModulatable(); }
    bool guard() const { return source && !source->blocksMouseEdits(); }

    data::Continuous* source{nullptr};
};
} // namespace nxa::jucegui::components
