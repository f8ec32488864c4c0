/*
 * Keyboard editing shared by the value widgets: the per-widget switch that allows it, and the
 * decoding of a key press into an edit action and modifier.
 *
 * The menu key is X11's Menu key as JUCE reports it (the key symbol's low byte with JUCE's
 * extended-key flag), or Shift+F10.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace nxa::jucegui::accessibility
{
struct AccessibilityConfiguration
{
    struct Provider
    {
        bool keyboardEditsEnabled{true};
    };
    std::shared_ptr<Provider> accessibilityProvider{std::make_shared<Provider>()};
    bool keyboardEditsEnabled() const { return accessibilityProvider->keyboardEditsEnabled; }
};

enum class KeyAction
{
    None,
    Increase,
    Decrease,
    ShowMenu,
    OpenTypeIn,
    ToMax,
    ToMin,
    ToDefault,
    Return
};

enum class EditModifier
{
    None,
    Fine,
    Quantized
};

struct DecodedKey
{
    KeyAction action{KeyAction::None};
    EditModifier modifier{EditModifier::None};
};

inline constexpr int menuKeyCode{0x67 | 0x10000000};

DecodedKey decodeKey(const juce::KeyPress& key);

/// Whether the key asks for a widget's context menu.
inline bool isPopupKey(const juce::KeyPress& key)
{
    return decodeKey(key).action == KeyAction::ShowMenu;
}

/// Marks a widget to which keyboard traversal gives a traversal id when it has none.
struct IssueIDIfMissingMarker
{
    virtual ~IssueIDIfMissingMarker() = default;
};
} // namespace nxa::jucegui::accessibility
