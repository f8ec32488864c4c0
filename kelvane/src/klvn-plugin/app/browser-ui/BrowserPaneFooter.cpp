/*
 * Builds the strip of preview and auto-load controls and ties them to the pane's model. Each
 * switch is bound by reference to a model flag and also stores its new state in the user defaults,
 * while the volume slider is bound to the model's amplitude, goes to the engine as it changes and
 * is stored when the gesture ends. The launch button hands the last selected row to the file list,
 * which does the sending.
 */
#include <algorithm>

#include "browser-ui/BrowserPane.h"
#include "infrastructure/DefaultsProvider.h"

namespace klvn::ui::app::browser_ui
{
using infrastructure::DefaultKeys;
using nxa::jucegui::components::GlyphPainter;
using nxa::jucegui::components::ToggleButton;

namespace
{
// The host may have no user defaults; the value then lives on in the model alone and nothing is
// stored.
void storeDefault(BrowserPaneHost& host, DefaultKeys key, std::int32_t value)
{
    if (auto* defaults = host.userDefaults())
        defaults->updateUserDefaultValue(key, value);
}
} // namespace

BrowserPaneFooter::BrowserPaneFooter(BrowserPane& p) : pane(p)
{
    using Attachment = connectors::DirectBooleanPayloadDataAttachment;
    // The adapter keeps a reference into the model, so the model must outlive it. The pane
    // declares its model before its footer, which destroys them in the right order.
    volumeAdapter = std::make_unique<std::remove_reference_t<decltype(*volumeAdapter)>>(
        pane.model.previewAmplitude);

    // A switch over one of the pane's flags, stored under its key at each change.
    std::weak_ptr<bool> footerAlive = alive;
    auto* host = &pane.host;
    const auto makeSwitch = [&](std::unique_ptr<ToggleButton>& button,
                                std::unique_ptr<Attachment>& attachment, bool& flag,
                                DefaultKeys key, const std::string& label)
    {
        button = std::make_unique<ToggleButton>();
        attachment = std::make_unique<Attachment>(flag,
                                                  [footerAlive, host, key](bool v)
                                                  {
                                                      // The token is the footer's last member and so the
                                                      // first destroyed; a change reported while the other
                                                      // members go away stores nothing.
                                                      if (!footerAlive.expired())
                                                          storeDefault(*host, key, v ? 1 : 0);
                                                  });
        attachment->label = label;
        button->attachDataSource(attachment.get());
        addAndMakeVisible(*button);
    };
    makeSwitch(autoPreviewButton, autoPreviewAttachment, pane.model.autoPreview,
               DefaultKeys::browserAutoPreviewEnabled, "Auto Preview");
    autoPreviewButton->drawMode = ToggleButton::GLYPH_WITH_BODY;
    autoPreviewButton->onGlyph = GlyphPainter::SPEAKER;
    autoPreviewButton->offGlyph = GlyphPainter::SPEAKER;
    makeSwitch(autoLoadButton, autoLoadAttachment, pane.model.autoLoad,
               DefaultKeys::browserAutoLoadEnabled, "Auto Load");
    autoLoadButton->label = "AUTO-LOAD";
    autoLoadButton->setTitle("Auto Load Into Selected Zone");

    launchPreviewButton =
        std::make_unique<nxa::jucegui::components::GlyphButton>(GlyphPainter::RIGHT);
    launchPreviewButton->onClick = [this] { launchPreview(); };
    launchPreviewButton->setTitle("Launch Preview");
    addAndMakeVisible(*launchPreviewButton);

    auto& slider = *volumeAdapter->widget;
    addAndMakeVisible(slider);
    slider.onEndEdit = [this] { storeVolume(); };
    // The callback's argument is ignored: the volume sent is read from the model value the slider
    // is bound to.
    volumeAdapter->onValueChanged = [this](float)
    { sendPreviewVolume(pane.host.sendPath(), pane.model.previewAmplitude); };
    slider.setTitle("Preview Volume Level");
}

BrowserPaneFooter::~BrowserPaneFooter()
{
    *alive = false;
}

void BrowserPaneFooter::launchPreview()
{
    auto* list = pane.devicesPane ? pane.devicesPane->fileList.get() : nullptr;
    const auto row = pane.model.selectedFileRow;
    // The remembered row is a bare index, so it is checked against the present length of the list.
    if (list && list->hasRow(row))
        list->previewRow(row);
}

void BrowserPaneFooter::storeVolume()
{
    // Stored as whole percent, with the fraction cut off: 0.756 becomes 75.
    storeDefault(pane.host, DefaultKeys::browserPreviewAmplitude,
                 static_cast<std::int32_t>(pane.model.previewAmplitude * 100.0f));
}

void BrowserPaneFooter::resized()
{
    const auto b = getLocalBounds();
    const int x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    // At 300 by 20 the buttons take 0 to 20, 22 to 42 and 226 to 300, which leaves the slider 44
    // to 222. At width 100 right (22) falls below left (44), and the slider gets width 0 instead
    // of a negative one.
    autoLoadButton->setBounds(x + w - 74, y, 74, h);
    autoPreviewButton->setBounds(x, y, std::max(h, 0), h);
    launchPreviewButton->setBounds(x + h + 2, y, std::max(h, 0), h);
    const int left = x + 2 * h + 4, right = x + w - 78;
    volumeAdapter->widget->setBounds(std::min(left, right), y + 4, std::max(right - left, 0),
                                     std::max(h - 8, 0));
}
} // namespace klvn::ui::app::browser_ui
