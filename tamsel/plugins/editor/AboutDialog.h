/*
 * The editor's about box: a translucent overlay with the logo, the version, the credits, five
 * link buttons with a hover description, and what the host runs on (plug-in format, host
 * program, processor, address width, operating system). Escape or a click beside the buttons
 * closes it. User-interface thread only.
 */
#pragma once

#include "editor/Widgets.h"

#include <array>
#include <map>
#include <string>

namespace tamsel
{
class SAboutDialog : public VSTGUI::CViewContainer,
                     public VSTGUI::IControlListener,
                     public VSTGUI::IKeyboardHook
{
  public:
    /// The five link buttons' web addresses, by tag.
    static const std::array<const char*, 5> kLinks;
    static const std::array<const char*, 5> kLinkDescriptions;

    explicit SAboutDialog(const VSTGUI::CRect& size);
    ~SAboutDialog() override;

    void setPluginFormat(const std::string& format);
    void setHostName(const std::string& host);
    void updateSystemInfo();
    void showDescription(VSTGUI::CView* button, const std::string& text);
    void hideDescription();

    /// Shows the box and makes it the frame's keyboard hook.
    void show();
    /// Hides the box and lets go of the frame's keyboard.
    void hide();

    void valueChanged(VSTGUI::CControl* control) override;
    void onKeyboardEvent(VSTGUI::KeyboardEvent& event, VSTGUI::CFrame* frame) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where,
                                          const VSTGUI::CButtonState& buttons) override;
    bool removed(VSTGUI::CView* parent) override;

    VSTGUI::CTextLabel* descriptionLabel() const { return descriptionLabel_; }
    VSTGUI::CMultiLineTextLabel* systemInfoLabel() const { return systemInfoLabel_; }
    STextButton* linkButton(int tag) const { return linkButtons_[std::size_t(tag)]; }
    VSTGUI::CViewContainer* innerArea() const { return inner_; }

  private:
    VSTGUI::CTextLabel* descriptionLabel_{nullptr};
    VSTGUI::CMultiLineTextLabel* systemInfoLabel_{nullptr};
    std::string systemInfoTemplate_;
    std::map<std::string, std::string> systemInfoValues_;
    std::array<STextButton*, 5> linkButtons_{};
    VSTGUI::CViewContainer* inner_{nullptr};
    VSTGUI::CFrame* hookedFrame_{nullptr};
};
} // namespace tamsel
