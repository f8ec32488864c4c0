/*
 * Turns a JUCE key press into an action and a modifier without touching a widget, so that controls
 * such as ContinuousParamEditor can share one key map and apply the result to their own values.
 */
#include "nxa/jucegui/accessibility/KeyboardEdits.h"

namespace nxa::jucegui::accessibility
{
DecodedKey decodeKey(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        // Shift is tested before Ctrl, so an arrow pressed with both held gives Fine, not
        // Quantized. The modifier accompanies the arrow keys; the branches below answer None.
        const auto m = mods.isShiftDown()  ? EditModifier::Fine
                       : mods.isCtrlDown() ? EditModifier::Quantized
                                           : EditModifier::None;
        return {code == juce::KeyPress::upKey ? KeyAction::Increase : KeyAction::Decrease, m};
    }
    if ((code == juce::KeyPress::F10Key && mods.isShiftDown()) || code == menuKeyCode)
        return {KeyAction::ShowMenu, EditModifier::None};
    if (code == juce::KeyPress::returnKey)
        return {mods.isShiftDown() ? KeyAction::OpenTypeIn : KeyAction::Return, EditModifier::None};
    if (code == juce::KeyPress::homeKey)
        return {KeyAction::ToMax, EditModifier::None};
    if (code == juce::KeyPress::endKey)
        return {KeyAction::ToMin, EditModifier::None};
    if (code == juce::KeyPress::deleteKey)
        return {KeyAction::ToDefault, EditModifier::None};
    return {};
}
} // namespace nxa::jucegui::accessibility
