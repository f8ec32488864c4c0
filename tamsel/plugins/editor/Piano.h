/*
 * The editor's on-screen keyboard: ten octaves played with the mouse (the height of the click on
 * a key gives the velocity), the keys the instrument uses and its keyswitches tinted in two
 * hues, sounding keys shaded and octave numbers below. User-interface thread only.
 */
#pragma once

#include "vstgui/vstgui.h"

#include <array>
#include <bitset>
#include <functional>
#include <string>
#include <vector>

namespace tamsel
{
class SPiano : public VSTGUI::CView
{
  public:
    explicit SPiano(const VSTGUI::CRect& size);

    std::function<void(unsigned key, float velocity)> onKeyPressed;
    std::function<void(unsigned key, float velocity)> onKeyReleased;

    void setKeyUsed(unsigned key, bool used);
    void setKeyswitchUsed(unsigned key, bool used);
    void setKeyValue(unsigned key, float value);
    float getKeyValue(unsigned key) const { return key < 128 ? keyValues_[key] : 0.0f; }
    void setFont(VSTGUI::CFontDesc* font);
    void setBackgroundColor(const VSTGUI::CColor& color);
    void setLabelColor(const VSTGUI::CColor& color);

    struct Dimensions
    {
        VSTGUI::CRect bounds, paddedBounds, keyBounds;
        unsigned keyWidth{0};
        VSTGUI::CRect labelBounds;
    };
    const Dimensions& getDimensions(bool force = false) const;
    /// The key's rectangle in the view's parent's coordinates.
    VSTGUI::CRect keyRect(unsigned key) const;
    /// The key under a point, or -1.
    int keyAt(const VSTGUI::CPoint& where) const;
    float velocityAt(unsigned key, VSTGUI::CCoord y) const;
    /// Whether a key (0..11 of an octave) is a black key.
    static bool isBlack(unsigned key);
    /// The fill colour a key is drawn with now.
    VSTGUI::CColor keyColor(unsigned key) const;
    struct OctaveLabel
    {
        std::string text;
        VSTGUI::CRect rect; // centred in it, in the view's parent's coordinates
    };
    /// The octave numbers under the C keys, as drawn; none without a font.
    std::vector<OctaveLabel> octaveLabels() const;
    VSTGUI::CFontDesc* getFont() const { return font_; }

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where,
                                          const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where,
                                           const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where,
                                        const VSTGUI::CButtonState& buttons) override;

  private:
    static constexpr unsigned kOctaves = 10;
    std::array<float, 128> keyValues_{};
    std::bitset<128> keyUsed_, keyswitchUsed_;
    int mouseKey_{-1};
    bool dragging_{false}; // the mouse button went down on a key and is still held
    VSTGUI::CColor background_{202, 202, 202, 255};
    VSTGUI::CColor outline_{0, 0, 0, 255}, bottomLine_{128, 128, 128, 255}, label_{99, 99, 99, 255};
    mutable Dimensions dim_;
    VSTGUI::SharedPointer<VSTGUI::CFontDesc> font_;
};
} // namespace tamsel
