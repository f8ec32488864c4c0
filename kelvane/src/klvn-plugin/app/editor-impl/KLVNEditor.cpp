#include "KLVNEditor.h"

#include <cmath>

#include "infrastructure/DefaultsProvider.h"
#include "messaging/MessageController.h"
#include "nxa/clap_juce_shim/HostContextMenu.h"

namespace klvn::ui::app
{
namespace
{
// A stored zoom outside this range is a damaged file, not a user's choice.
constexpr float smallestZoom{0.25f};
constexpr float largestZoom{4.0f};

float zoomFromDefaults(infrastructure::DefaultsProvider* defaults)
{
    if (!defaults)
        return 1.0f;
    const auto percent =
        defaults->getUserDefaultValue(infrastructure::DefaultKeys::zoomLevel, 100, false);
    const auto factor = static_cast<float>(percent) / 100.0f;
    return factor >= smallestZoom && factor <= largestZoom ? factor : 1.0f;
}
} // namespace

KLVNEditor::KLVNEditor(messaging::MessageController& c, infrastructure::DefaultsProvider* d)
    : juce::Component("KLVNEditor"), controller(c), defaults(d), inbox(std::make_shared<Inbox>())
{
    zoomFactor = zoomFromDefaults(defaults);
    setSize(naturalWidth, naturalHeight);
    inbox->editor = this;

    std::weak_ptr<Inbox> weakInbox = inbox;
    controller.registerClient(
        [weakInbox](const std::string& encodedMessage)
        {
            auto box = weakInbox.lock();
            if (!box)
                return;
            bool wasEmpty;
            {
                std::lock_guard lock(box->mutex);
                wasEmpty = box->messages.empty();
                box->messages.push_back(encodedMessage);
            }
            // One wake-up per batch: a posted drain takes everything queued until it runs.
            if (wasEmpty)
                juce::MessageManager::callAsync(
                    [weakInbox]
                    {
                        if (auto b = weakInbox.lock(); b && b->editor)
                            b->editor->drainInbox();
                    });
        });
}

KLVNEditor::~KLVNEditor()
{
    controller.unregisterClient();
    inbox->editor = nullptr;
}

void KLVNEditor::drainInbox()
{
    std::deque<std::string> taken;
    {
        std::lock_guard lock(inbox->mutex);
        taken.swap(inbox->messages);
    }
    handledMessages += taken.size();
}

void KLVNEditor::setZoomFactor(float factor)
{
    if (!std::isfinite(factor) || factor <= 0.0f)
        return;
    zoomFactor = factor;
    setTransform(juce::AffineTransform::scale(factor));
    if (defaults)
        defaults->updateUserDefaultValue(infrastructure::DefaultKeys::zoomLevel,
                                         static_cast<std::int32_t>(std::lround(factor * 100.0f)));
    if (zoomChangedCallback)
        zoomChangedCallback(factor);
}

void KLVNEditor::popupMenuForContinuous(juce::PopupMenu& menu, std::optional<clap_id> parameterId)
{
    if (parameterId)
        nxa::clap_juce_shim::populateMenuFromHost(menu, *parameterId, pluginHost);
}

void KLVNEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff202428));
}
} // namespace klvn::ui::app
