/*
 * Lays a dark panel with version, credits, system details and five link buttons over its parent
 * view, and closes it again on Escape or a click outside the buttons. The constructor builds all
 * the child views once; afterwards show() and hide() only switch visibility and take or release
 * the frame's keyboard hook, with hookedFrame_ recording which frame holds it. The system details
 * are filled from a text template and a table of values, and each setter redoes the whole text.
 * Button clicks arrive in valueChanged(), which queues the opening of the link.
 */
#include "editor/AboutDialog.h"

#include "editor/PlatformOperations.h"
#include "plugin-core/TamselVstIds.h"

#include <cstdint>

namespace tamsel
{
using namespace VSTGUI;

// Matched by position with kLinkDescriptions and with the constructor's kLefts and kGlyphs; the
// button's tag is the index. Tag 2, for example, shows "Community chat" and opens the third link,
// so a reordering must be made in all four.
const std::array<const char*, 5> SAboutDialog::kLinks{
    "https://brackwood.example.org/tamsel/", "https://brackwood.example.org/tamsel/source/",
    "https://brackwood.example.org/chat/", "https://brackwood.example.org/support/",
    "https://brackwood.example.org/sfz-format/"};
const std::array<const char*, 5> SAboutDialog::kLinkDescriptions{
    "Brackwood", "Source code", "Community chat", "Support us", "SFZ Format"};

namespace
{
constexpr CColor kOrange{253, 152, 0, 255};

// The parent takes over the label through addView(), so the returned pointer is only borrowed and
// is valid as long as the parent keeps the view.
template <typename T>
T* addText(CViewContainer& parent, T* label, const char* family, double size, int32_t style,
           const CColor& color, CHoriTxtAlign align)
{
    auto font = makeOwned<CFontDesc>(family, size, style);
    label->setFont(font);
    label->setFontColor(color);
    label->setHoriAlign(align);
    label->setFrameColor(kTransparentCColor);
    label->setBackColor(kTransparentCColor);
    parent.addView(label);
    return label;
}

std::string versionText()
{
    return std::string("Version ") + kVersion +
           "\nCopyright (c) 2026, the Brackwood developers\nFree software under the BSD "
           "2-clause licence";
}
} // namespace

SAboutDialog::SAboutDialog(const CRect& size) : CViewContainer(size)
{
    // Three quarters black: at half black the orange captions over the white keys of the
    // keyboard below were under 2.5:1 against them.
    setBackgroundColor(CColor(0, 0, 0, 192));
    auto logoImage = loadImageFile((resourceFolder() / "logo_orange.png").string());

    inner_ = new CViewContainer(CRect(0, 0, 800, 475));
    inner_->setBackgroundColor(kTransparentCColor);
    auto* logo = new CViewContainer(CRect(200, 0, 600, 180));
    logo->setBackgroundColor(kTransparentCColor);
    if (logoImage)
        logo->setBackground(logoImage);
    inner_->addView(logo);

    const CRect versionRect(260, 180, 540, 260), creditsRect(200, 260, 600, 360);
    addText(*inner_, new CMultiLineTextLabel(versionRect, versionText()), "Roboto", 14, kNormalFace,
            kWhiteCColor, kCenterText);
    addText(*inner_,
            new CMultiLineTextLabel(
                creditsRect, "Maintainers: the Brackwood team\nContributors: the players who "
                             "reported faults,\nthe people who wrote instruments and themes,\nand "
                             "everyone who tested et al."),
            "Roboto", 14, kNormalFace, kWhiteCColor, kCenterText);
    // Only the top and bottom of this rectangle last: showDescription() replaces left and right on
    // each hover.
    const CRect descriptionRect(460, 435, 775, 460);
    descriptionLabel_ = addText(*inner_, new CTextLabel(descriptionRect), "Roboto", 12, kNormalFace,
                                kOrange, kCenterText);
    descriptionLabel_->setVisible(false);

    static constexpr std::array<CCoord, 5> kLefts{460, 530, 600, 670, 740};
    static constexpr std::array<const char*, 5> kGlyphs{
        "\xEE\x80\x80", "\xEE\x80\x81", "\xEE\x80\x82", "\xEE\x80\x83", "\xEE\x80\x84"};
    auto iconFont = makeOwned<CFontDesc>("Tamsel Misc Icons", 30);
    for (int tag = 0; tag < 5; ++tag)
    {
        const auto i = std::size_t(tag);
        auto* button =
            new STextButton(CRect(kLefts[i], 405, kLefts[i] + 40, 445), this, tag, kGlyphs[i]);
        button->setFont(iconFont);
        button->setTextColor(kWhiteCColor);
        button->setHighlightColor(kOrange);
        // With clear frames and no gradients, only the glyph itself is drawn.
        button->setFrameColor(kTransparentCColor);
        button->setFrameColorHighlighted(kTransparentCColor);
        button->setGradient(nullptr);
        button->setGradientHighlighted(nullptr);
        button->onHoverEnter = [this, button, i] { showDescription(button, kLinkDescriptions[i]); };
        button->onHoverLeave = [this] { hideDescription(); };
        inner_->addView(button);
        linkButtons_[i] = button;
    }

    const CRect captionsRect(15, 375, 105, 465), infoRect(105, 375, 450, 465);
    addText(*inner_,
            new CMultiLineTextLabel(captionsRect, "Format\nHost\nProcessor\nAddress\nSystem"),
            "Roboto", 14, kBoldFace, kOrange, kLeftText);
    // Same top, size and line order as the captions on the left, so each value stands beside its
    // caption.
    systemInfoLabel_ = addText(
        *inner_,
        new CMultiLineTextLabel(infoRect, "%PluginFormat%\n%HostProgram%\n%HostCPU%\n%HostBits% "
                                          "bits\n%HostOS%"),
        "Roboto", 14, kNormalFace, kWhiteCColor, kLeftText);

    addView(inner_);
    // Centres the 800 by 475 block. In a 1000 by 600 dialog it moves by 100 and 62.5; in a smaller
    // one the offset is negative and the block overhangs evenly on both sides.
    CRect innerRect = inner_->getViewSize();
    innerRect.offset((getWidth() - innerRect.getWidth()) / 2,
                     (getHeight() - innerRect.getHeight()) / 2);
    inner_->setViewSize(innerRect);

    // Must be read before the first updateSystemInfo(), which overwrites the label and with it the
    // placeholders.
    systemInfoTemplate_ = systemInfoLabel_->getText();
    systemInfoValues_["%PluginFormat%"] = "";
    systemInfoValues_["%HostProgram%"] = hostProgramName();
    systemInfoValues_["%HostCPU%"] = processorName();
    // Pointer width of the running process: 8 bytes give "64".
    systemInfoValues_["%HostBits%"] = std::to_string(sizeof(void*) * 8);
    systemInfoValues_["%HostOS%"] = operatingSystemName();
    updateSystemInfo();
}

void SAboutDialog::setPluginFormat(const std::string& format)
{
    systemInfoValues_["%PluginFormat%"] = format;
    updateSystemInfo();
}

void SAboutDialog::setHostName(const std::string& host)
{
    systemInfoValues_["%HostProgram%"] = host;
    updateSystemInfo();
}

// Starts from the untouched template each time, so a value can be set repeatedly and in any order.
// Only the first occurrence of each placeholder is replaced.
void SAboutDialog::updateSystemInfo()
{
    std::string text = systemInfoTemplate_;
    for (const auto& [key, value] : systemInfoValues_)
        if (const auto at = text.find(key); at != std::string::npos)
            text.replace(at, key.size(), value);
    systemInfoLabel_->setText(text);
}

void SAboutDialog::showDescription(CView* button, const std::string& text)
{
    // Button and label are both children of inner_, so their coordinates compare directly. A
    // button at 530 to 570 gives a label from 430 to 670, centred on it.
    CRect r = descriptionLabel_->getViewSize();
    r.left = button->getViewSize().left - 100;
    r.right = button->getViewSize().right + 100;
    descriptionLabel_->setViewSize(r);
    descriptionLabel_->setText(text);
    descriptionLabel_->setVisible(true);
    descriptionLabel_->invalid();
}

void SAboutDialog::hideDescription()
{
    descriptionLabel_->setVisible(false);
}

void SAboutDialog::show()
{
    setVisible(true);
    invalid();
    // Without a frame there is nothing to hook, and the dialog is merely made visible. The
    // comparison keeps a second show() from registering the hook twice.
    if (CFrame* frame = getFrame(); frame && hookedFrame_ != frame)
    {
        if (hookedFrame_)
            hookedFrame_->unregisterKeyboardHook(this);
        frame->registerKeyboardHook(this);
        hookedFrame_ = frame;
    }
}

// Both ways of closing let go of the keyboard, so that the next Escape reaches the editor.
void SAboutDialog::hide()
{
    setVisible(false);
    hideDescription();
    // The field is cleared as it is read, so a repeated hide(), or removed() after hide(), does
    // not unregister again.
    if (CFrame* frame = std::exchange(hookedFrame_, nullptr))
        frame->unregisterKeyboardHook(this);
    if (CView* parent = getParentView())
        parent->invalid();
}

SAboutDialog::~SAboutDialog()
{
    // Matches the owner passed to callLater() in valueChanged().
    cancelLaterCalls(this);
}

bool SAboutDialog::removed(CView* parent)
{
    // Covers a dialog taken out of its parent while still open. It uses the stored frame, the one
    // the hook was registered with.
    if (CFrame* frame = std::exchange(hookedFrame_, nullptr))
        frame->unregisterKeyboardHook(this);
    return CViewContainer::removed(parent);
}

void SAboutDialog::valueChanged(CControl* control)
{
    const int32_t tag = control->getTag();
    // Only a change to 1 counts, so a button falling back to 0 opens nothing. The range check
    // guards the index into kLinks.
    if (tag < 0 || tag > 4 || control->getValue() != 1.0f)
        return;
    const std::string url = kLinks[std::size_t(tag)];
    // The lambda holds its own copy of the address and does not touch the dialog.
    callLater([url] { openUrl(url); }, 10, this);
}

void SAboutDialog::onKeyboardEvent(KeyboardEvent& event, CFrame*)
{
    if (event.type != KeyboardEvent::KeyDown || event.virt != VirtualKey::Escape)
        return;
    hide();
    event.consumed = true;
}

// Children get the press first, so a link button can be clicked without closing the dialog. Any
// press they leave closes it and is reported as handled, which keeps it from the views underneath.
CMouseEventResult SAboutDialog::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    const CMouseEventResult result = CViewContainer::onMouseDown(where, buttons);
    if (result == kMouseEventHandled || result == kMouseDownEventHandledButDontNeedMovedOrUpEvents)
        return result;
    hide();
    return kMouseEventHandled;
}
} // namespace tamsel
