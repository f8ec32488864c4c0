/*
 * Connects the controls of the plug-in's window with the controller behind it, in both directions.
 * A user's change arrives in valueChanged, which sends a value or starts a file action; what the
 * controller reports arrives in receiveValue and receiveMessage and sets the controls. The
 * contents are built once with the Editor, then put into a host's frame by open and taken out by
 * close, so they can be opened again and keep their state. The timers exist, and messages are
 * queued, only between those two calls.
 */
#include "editor/EditorImpl.h"

#include "editor/PlatformOperations.h"
#include "plugin-common/UserSettings.h"
#include "logging/Log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tamsel
{
using namespace VSTGUI;
namespace ids = EditorValueIds;
namespace tags = ControlTags;

// Reads blanks, one sign and then digits up to the first other character. "125%" gives 125 and a
// text without digits gives 0, so callers have to look the result up in the zoom list before using
// it.
int parseZoomSetting(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    // The cap keeps value * 10 far from overflow however many digits follow. It still lies above
    // the range of int, so the clamp below returns the end of that range.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 40);
    return int(std::clamp<long long>(negative ? -value : value, INT32_MIN, INT32_MAX));
}

// The units are decimal and only GB has a decimal place: 2,300,000 bytes give "2 MB" and
// 1,500,000,000 give "1.5 GB". The second test sees the number already divided by the first step,
// so a large count passes through both.
std::string memoryText(std::uint64_t bytes)
{
    double x = double(bytes) / 1000;
    const char* unit = "kB";
    int precision = 0;
    if (x >= 1000)
    {
        x /= 1000;
        unit = "MB";
    }
    if (x >= 1000)
    {
        x /= 1000;
        unit = "GB";
        precision = 1;
    }
    char text[128];
    std::snprintf(text, sizeof text, "%.*f %s", precision, x, unit);
    return text;
}

// Key 60 is "C 4" and key 0 is "C -1".
std::string keyswitchNoteName(int key)
{
    static constexpr const char* kNames[] = {"C", "C\u266F", "D", "D\u266F", "E", "F", "F\u266F",
                                             "G", "G\u266F", "A", "A\u266F", "B"};
    // The remainder of a negative key is negative, so 12 is added to get an index from 0 to 11,
    // and the octave's division is rounded down to match. Key -1 gives note 11 and octave -2, thus
    // "B -2".
    const int note = ((key % 12) + 12) % 12;
    const int octave = (key >= 0 ? key / 12 : (key - 11) / 12) - 1;
    return std::string(kNames[note]) + " " + std::to_string(octave);
}

// The controller is kept by pointer and is written to again in the destructor, so it must outlive
// the editor.
Editor::Editor(EditorController& controller) : impl_(std::make_unique<Impl>())
{
    impl_->controller = &controller;
    controller.receiver = impl_.get();
    impl_->buildFrameContents();
}

Editor::~Editor()
{
    // Closing comes first, while the controller and the contents still exist; it does nothing
    // harmful when the host has closed the window already.
    close();
    // From here on the controller can no longer reach the contents, and a deferred action that
    // still holds the flag finds it false.
    impl_->controller->receiver = nullptr;
    *impl_->alive = false;
}

// None when the stored percentage is not one of the menu's. The division is done in float, as in
// open, so that both give exactly the same number; 110 / 100 in double would differ from it in the
// last digits.
std::optional<double> Editor::defaultZoom()
{
    const int zoom = parseZoomSetting(getSetting("default_zoom", "100"));
    if (std::find(kZoomPercents.begin(), kZoomPercents.end(), zoom) == kZoomPercents.end())
        return std::nullopt;
    return double(float(zoom) / 100.0f);
}

void Editor::open(CFrame& frame)
{
    impl_->open(frame);
}

void Editor::close()
{
    impl_->close();
}

bool Editor::isOpen() const
{
    return impl_->hostFrame != nullptr;
}

// Places the hint 2 below the view's lower edge, at its left side and 10 wider than the text
// needs. The text has to be set first because sizeToFit measures it.
void Editor::Impl::showHoverHint(CView* view, const std::string& text)
{
    if (!hoverHint || !view)
        return;
    hoverHint->setText(text);
    hoverHint->sizeToFit();
    const CCoord w = hoverHint->getWidth(), h = hoverHint->getHeight();
    const CRect r = view->getViewSize();
    hoverHint->setViewSize(CRect(r.left, r.bottom + 2, r.left + w + 10, r.bottom + 2 + h));
    hoverHint->setVisible(true);
    hoverHint->invalid();
}

// Does nothing when a frame is already set. The contents exist since construction; what is made
// here is the part that depends on the frame, and close takes it down again.
void Editor::Impl::open(CFrame& frame)
{
    if (hostFrame)
        return;
    logging::writeFormatted(logging::Level::info,
                            "[tamsel] The resource path of the bundle is %s\n",
                            resourceFolder().string().c_str());
    hostFrame = &frame;
    rootView->remember(); // the frame's reference; the member keeps its own
    frame.addView(rootView);

    const int zoom = parseZoomSetting(getSetting("default_zoom", "100"));
    if (zoomMenu)
    {
        // Only a percentage from the list reaches the frame. With any other the frame's zoom is
        // not touched.
        const auto it = std::find(kZoomPercents.begin(), kZoomPercents.end(), zoom);
        if (it != kZoomPercents.end())
        {
            zoomScale = float(zoom) / 100.0f;
            zoomMenu->setCurrent(int32_t(it - kZoomPercents.begin()));
            frame.setZoom(double(zoomScale));
        }
        else
        {
            zoomScale = 1.0f;
            zoomMenu->setCurrent(0);
        }
    }
    logging::writeFormatted(logging::Level::info, "[tamsel] zoom factor: %f\n", frame.getZoom());

    frameDisabler = owned(new SFrameDisabler(&frame));
    // Asks once a second, starting right away; the answer comes back through receiveMessage.
    memoryPollTimer = owned(new CVSTGUITimer(
        [this](CVSTGUITimer*) { queueMessage("/mem/buffers", "", nullptr); }, 1000, true));
    // Sends one queued message per tick and stops itself once the queue is empty. It is made
    // without being started, and queueMessage starts it.
    outgoingTimer = owned(new CVSTGUITimer(
        [this](CVSTGUITimer* timer)
        {
            if (outgoingMessages.empty())
            {
                timer->stop();
                return;
            }
            // Taken out first, so the queue may change while sendMessage runs. The string has to
            // live until that call returns, because the path, the signature and the arguments can
            // point into it.
            const std::string message = std::move(outgoingMessages.front());
            outgoingMessages.pop_front();
            std::uint8_t arguments[1024];
            const char* path = nullptr;
            const char* sig = nullptr;
            const sfz::MessageArgument* args = nullptr;
            // A message that cannot be taken apart into the 1024-byte buffer is dropped.
            if (sfz::oscExtractMessage(message.data(), std::uint32_t(message.size()), arguments,
                                       sizeof arguments, &path, &sig, &args) > 0)
                controller->sendMessage(path, sig, args);
        },
        1, false));
}

// May be called when nothing is open. Deferred actions and timers go first, since they call into
// this object and some of them need the open frame.
void Editor::Impl::close()
{
    cancelLaterCalls(this);
    outgoingMessages.clear();
    if (outgoingTimer)
        outgoingTimer->stop();
    outgoingTimer = nullptr;
    if (memoryPollTimer)
        memoryPollTimer->stop();
    memoryPollTimer = nullptr;
    frameDisabler = nullptr;
    // hostFrame is cleared before the root view is removed, so whatever runs during the removal
    // already finds the editor closed.
    if (CFrame* frame = std::exchange(hostFrame, nullptr))
    {
        // The frame would otherwise go on sending keys to a dialog that is no longer in it.
        if (aboutDialog)
            frame->unregisterKeyboardHook(aboutDialog);
        // Gives back the reference that open added. The member's own reference keeps the contents
        // for the next open.
        frame->removeView(rootView, true);
    }
}

// Encodes the message in OSC form and puts it at the end of the queue. While closed it is ignored,
// because outgoingTimer exists only between open and close.
void Editor::Impl::queueMessage(const char* path, const char* sig, const sfz::MessageArgument* args)
{
    if (!hostFrame)
        return;
    // The first pass has no buffer and only gives the size, 0 when there is nothing to send; the
    // second writes into a string of just that size.
    const std::uint32_t size = sfz::oscPrepareMessage(nullptr, 0, path, sig, args);
    if (size == 0)
        return;
    std::string message(size, '\0');
    sfz::oscPrepareMessage(message.data(), size, path, sig, args);
    outgoingMessages.push_back(std::move(message));
    outgoingTimer->start();
}

// Shows a value that the controller reports. Ids that stand alone are handled by the switch, and
// the blocks with one id per key, controller or output by the range tests after it.
void Editor::Impl::receiveValue(EditorValueId id, const EditorValue& value)
{
    if (valueKind(id) != value.kind())
        return; // a value of the wrong kind is the sender's error and changes nothing
    const auto number = [&] { return value.getFloat(); };
    const auto flag = [&] { return number() != 0; }; // NaN counts as set
    const auto count = [&](CTextLabel* label)
    {
        if (!label)
            return;
        const float v = number();
        // An infinity, a NaN or a negative number shows as 0. The fraction is cut before printing
        // because "%.0f" alone would round 2.7 up to 3.
        const double n = std::isfinite(v) ? std::clamp(double(v), 0.0, 4294967295.0) : 0.0;
        label->setText(formatted("%.0f", std::trunc(n)));
    };
    // VSTGUI's setValue does not call the control's listener, so a value shown here is not sent
    // back to the controller.
    const auto menuValue = [&](CControl* menu, float v)
    {
        if (menu)
        {
            menu->setValue(v);
            menu->invalid();
        }
    };
    switch (id)
    {
    case ids::InstrumentFile:
        instrumentPath = value.getString();
        showFileName(instrumentButton, instrumentPath, ".sfz");
        return;
    case ids::Polyphony:
    {
        const int n = integerPart(number());
        menuValue(polyphonyMenu, float(n));
        // The label keeps its last number when an infinity or a NaN arrives.
        if (polyphonyLabel && std::isfinite(number()))
            polyphonyLabel->setText(std::to_string(n));
        return;
    }
    case ids::Oversampling:
    {
        // The menu's entry is the power of two: a factor of 4 is halved twice and selects entry 2,
        // and a factor of 1 or less selects entry 0. valueChanged goes the other way with a shift.
        int factor = integerPart(number()), halvings = 0;
        while (factor > 1)
        {
            factor /= 2;
            ++halvings;
        }
        menuValue(oversamplingMenu, float(halvings));
        return;
    }
    case ids::PreloadSize:
        menuValue(preloadMenu, float(integerPart(number())));
        return;
    case ids::TuningFile:
        tuningFilePath = value.getString();
        showFileName(tuningFileButton, tuningFilePath, ".scl");
        return;
    case ids::TuningRootKey:
    {
        if (std::isnan(number()))
            return;
        // Key 69 is split into note 9 and octave 5, which valueChanged joins again as 9 + 12 * 5.
        // A negative key is held to 0, so the remainder cannot become a negative entry.
        const int k = std::max(0, integerPart(number()));
        menuValue(rootNoteMenu, float(k % 12));
        menuValue(rootOctaveMenu, float(k / 12));
        return;
    }
    case ids::TuningFrequency:
        menuValue(pitchEdit, number());
        return;
    case ids::TuningStretch:
        menuValue(stretchKnob, number());
        return;
    case ids::SampleQuality:
        menuValue(sampleQualityMenu, float(integerPart(number())));
        return;
    case ids::OscillatorQuality:
        menuValue(oscillatorQualityMenu, float(integerPart(number())));
        return;
    case ids::FreewheelingSampleQuality:
        menuValue(freewheelingSampleQualityMenu, float(integerPart(number())));
        return;
    case ids::FreewheelingOscillatorQuality:
        menuValue(freewheelingOscillatorQualityMenu, float(integerPart(number())));
        return;
    case ids::SustainCancelsRelease:
        menuValue(sustainCancelsReleaseBox, flag() ? 1.0f : 0.0f);
        return;
    case ids::UserFolder:
        userFolderPath = value.getString();
        showFileName(userFolderButton, userFolderPath, "");
        return;
    case ids::FallbackFolder:
        fallbackFolderPath = value.getString();
        return;
    case ids::CurveCount:
    case ids::MasterCount:
    case ids::GroupCount:
    case ids::RegionCount:
    case ids::SampleCount:
        // Relies on these five ids following one another in the order of infoCounts.
        count(infoCounts[std::size_t(id - ids::CurveCount)]);
        return;
    case ids::ActiveVoiceCount:
        count(voicesLabel);
        return;
    case ids::VisiblePanel:
        if (!std::isnan(number()))
            showPanel(integerPart(number()));
        return;
    case ids::BackgroundImage:
        backgroundImage = loadImageFile(value.getString());
        // The default picture stands in when no image could be loaded, so the view does not lose
        // its background.
        if (!backgroundImage)
            backgroundImage = defaultBackgroundImage;
        refreshImageView();
        return;
    case ids::ControlsImage:
        controlsImage = loadImageFile(value.getString());
        if (controlsImage)
            refreshImageView();
        return;
    case ids::PluginFormat:
        if (aboutDialog)
            aboutDialog->setPluginFormat(value.getString());
        return;
    case ids::HostName:
        if (aboutDialog)
            aboutDialog->setHostName(value.getString());
        return;
    case ids::OutputCount:
        if (!std::isnan(number()))
            rebuildLevelMeters(integerPart(number()));
        return;
    default:
        break;
    }
    // Tests for a block of n ids beginning at first; the distance from first is then the number of
    // the key, controller or output. An id outside the blocks changes nothing.
    const auto in = [id](EditorValueId first, int n) { return id >= first && id < first + n; };
    if (in(ids::KeyValue, ids::kNumKeys))
    {
        if (keyboard && !std::isnan(number()))
            keyboard->setKeyValue(unsigned(id - ids::KeyValue), number());
    }
    else if (in(ids::ControllerValue, ids::kNumControllers))
    {
        if (!std::isnan(number()))
            showControllerValue(uint32_t(id - ids::ControllerValue), number());
    }
    else if (in(ids::KeyUsed, ids::kNumKeys))
    {
        if (keyboard)
            keyboard->setKeyUsed(unsigned(id - ids::KeyUsed), flag());
    }
    else if (in(ids::KeyswitchUsed, ids::kNumKeys))
    {
        if (keyboard)
            keyboard->setKeyswitchUsed(unsigned(id - ids::KeyswitchUsed), flag());
    }
    else if (in(ids::KeyswitchLabel, ids::kNumKeys))
    {
        const int32_t key = id - ids::KeyswitchLabel;
        // Stored whichever key is active, since a label may come before its keyswitch is chosen.
        // The display is only refreshed when the label belongs to the active one.
        keyswitchLabels[key] = value.getString();
        if (key == activeKeyswitch)
            showKeyswitch();
    }
    else if (in(ids::ControllerUsed, ids::kNumControllers))
    {
        if (controlsPanel)
            controlsPanel->setControlUsed(uint32_t(id - ids::ControllerUsed), flag());
    }
    else if (in(ids::ControllerDefault, ids::kNumControllers))
    {
        const auto cc = uint32_t(id - ids::ControllerDefault);
        if (std::isnan(number()))
            return;
        if (controlsPanel)
            controlsPanel->setControlDefaultValue(cc, number());
        // Controllers 7 and 10 have a knob of their own besides their box in the panel, and both
        // must fall back to the same default.
        if (cc == 7 && volumeKnob)
            volumeKnob->setDefaultValue(number());
        if (cc == 10 && panKnob)
            panKnob->setDefaultValue(number());
    }
    else if (in(ids::ControllerLabel, ids::kNumControllers))
    {
        if (controlsPanel)
            controlsPanel->setControlLabelText(uint32_t(id - ids::ControllerLabel),
                                               value.getString().c_str());
    }
    else if (in(ids::OutputLevel, ids::kNumOutputLevels))
    {
        SLevelMeter* meter = levelMeters[std::size_t(id - ids::OutputLevel)];
        // Slots beyond the count last given to rebuildLevelMeters have no meter.
        if (meter && !std::isnan(number()))
            meter->setValue(number());
    }
}

// Takes the active keyswitch and the answer to the memory poll. The signature is compared before
// an argument is read, because it tells which member of the argument is set; other paths and
// signatures are ignored.
void Editor::Impl::receiveMessage(const char* path, const char* sig,
                                  const sfz::MessageArgument* args)
{
    if (!path || !sig)
        return;
    if (std::strcmp(path, "/sw/last/current") == 0)
    {
        if (std::strcmp(sig, "i") == 0 && args)
        {
            if (args[0].i != activeKeyswitch)
            {
                activeKeyswitch = args[0].i;
                showKeyswitch();
            }
        }
        else if (std::strcmp(sig, "N") == 0 && activeKeyswitch != -1)
        {
            // -1 means that no keyswitch is active, and showKeyswitch tests for the same number.
            activeKeyswitch = -1;
            showKeyswitch();
        }
    }
    else if (std::strcmp(path, "/mem/buffers") == 0 && std::strcmp(sig, "h") == 0 && args)
    {
        // Held to 0 before the cast, since a negative count would turn into a huge unsigned one.
        if (memoryLabel)
            memoryLabel->setText(memoryText(std::uint64_t(std::max<std::int64_t>(0, args[0].h))));
    }
}

// Receives the changes of the controls and tells them apart by tag. Settings are sent to the
// controller at once, while actions that open dialogs or load instruments are put off until the
// control's event is over.
void Editor::Impl::valueChanged(CControl* control)
{
    const int32_t tag = control->getTag();
    const float v = control->getValue();
    // A button that springs back also reports its return to 0, and acting only on 1 runs its
    // action once per click.
    const bool press = v == 1.0f;
    // Runs an action 10 ms later, so that a file dialog does not open in the middle of the
    // button's own mouse event. The call is registered under this, which lets close cancel it, and
    // the weak pointer covers the case that the editor is gone by then.
    const auto later = [this](void (Impl::*action)())
    {
        callLater(
            [this, action, alive = std::weak_ptr<bool>(this->alive)]
            {
                if (auto a = alive.lock(); a && *a)
                    (this->*action)();
            },
            10, this);
    };
    switch (tag)
    {
    case tags::LoadFile:
        if (press)
            later(&Impl::chooseInstrumentFile);
        break;
    case tags::EditFile:
        if (press && !instrumentPath.empty())
            openInTextEditor(instrumentPath);
        break;
    case tags::CreateFile:
        if (press)
            later(&Impl::createInstrumentFile);
        break;
    case tags::OpenSfzFolder:
        if (press)
        {
            // The fallback folder is opened only while no user folder is known. With neither, the
            // button does nothing.
            if (!userFolderPath.empty())
                openFolder(userFolderPath);
            else if (!fallbackFolderPath.empty())
                openFolder(fallbackFolderPath);
        }
        break;
    case tags::PreviousFile:
        // Written out here because later only takes actions without an argument.
        if (press)
            callLater(
                [this, alive = std::weak_ptr<bool>(alive)]
                {
                    if (auto a = alive.lock(); a && *a)
                        stepInstrumentFile(-1);
                },
                10, this);
        break;
    case tags::NextFile:
        if (press)
            callLater(
                [this, alive = std::weak_ptr<bool>(alive)]
                {
                    if (auto a = alive.lock(); a && *a)
                        stepInstrumentFile(+1);
                },
                10, this);
        break;
    case tags::Polyphony:
        controller->sendValue(ids::Polyphony, v);
        if (polyphonyLabel)
            polyphonyLabel->setText(std::to_string(integerPart(v)));
        break;
    case tags::Oversampling:
        // Entries 0 to 3 stand for the factors 1, 2, 4 and 8.
        controller->sendValue(ids::Oversampling, float(1 << std::clamp(integerPart(v), 0, 3)));
        break;
    case tags::PreloadSize:
        controller->sendValue(ids::PreloadSize, v);
        break;
    case tags::LoadScalaFile:
        if (press)
            later(&Impl::chooseTuningFile);
        break;
    case tags::ResetScalaFile:
        if (press)
            loadTuningFile("");
        break;
    case tags::RootKey:
        // The key needs the note and the octave together, so both menus are read instead of v,
        // which holds only the one that changed.
        if (rootNoteMenu && rootOctaveMenu)
            controller->sendValue(ids::TuningRootKey,
                                  float(integerPart(rootNoteMenu->getValue()) +
                                        12 * integerPart(rootOctaveMenu->getValue())));
        break;
    case tags::TuningFrequency:
        controller->sendValue(ids::TuningFrequency, v);
        if (pitchEdit)
            pitchEdit->setValue(v);
        break;
    case tags::TuningStretch:
        controller->sendValue(ids::TuningStretch, v);
        break;
    case tags::SampleQuality:
    case tags::OscillatorQuality:
    case tags::FreewheelingSampleQuality:
    case tags::FreewheelingOscillatorQuality:
    case tags::SustainCancelsRelease:
        // Works only as long as these five tags and their five value ids stand in the same order
        // without gaps.
        controller->sendValue(ids::SampleQuality + (tag - tags::SampleQuality), v);
        break;
    case tags::VolumeKnob:
    case tags::PanKnob:
    {
        const uint32_t cc = tag == tags::VolumeKnob ? 7 : 10;
        sendControllerValue(cc, v);
        // Brings the box of the same controller in the controls panel to the new value too.
        showControllerValue(cc, v);
        break;
    }
    case tags::ChooseUserFilesDirectory:
        if (press)
            later(&Impl::chooseUserFolder);
        break;
    case tags::About:
        if (press)
            callLater(
                [this, alive = std::weak_ptr<bool>(alive)]
                {
                    if (auto a = alive.lock(); a && *a && aboutDialog)
                        aboutDialog->show();
                },
                10, this);
        break;
    case tags::ThemeMenu:
    {
        const auto& names = Theme::getAvailableNames();
        const int i = integerPart(v);
        if (i < 0 || std::size_t(i) >= names.size())
            break; // not an entry of the list: nothing to choose
        themeName = names[std::size_t(i)];
        Theme::storeCurrentName(themeName);
        theme->load(themeName);
        break;
    }
    case tags::ZoomMenu:
    {
        // The upper bound of 8 belongs to the length of the zoom list and has to change with it.
        const int percent = kZoomPercents[std::size_t(std::clamp(integerPart(v), 0, 8))];
        zoomScale = float(percent) / 100.0f;
        // The frame takes the new size at once and the view asks the host's window to follow;
        // "Set Default" still keeps it for the next opening.
        if (hostFrame && hostFrame->getZoom() != double(zoomScale))
        {
            hostFrame->setZoom(double(zoomScale));
            controller->sendValue(ids::Zoom, float(percent));
        }
        break;
    }
    case tags::SetDefaultZoom:
        setSetting("default_zoom", std::to_string(int(zoomScale * 100)));
        break;
    case tags::PanelHome:
    case tags::PanelInformation:
    case tags::PanelControls:
    case tags::PanelSettings:
    {
        // The panel's number is the tag's distance from PanelHome, so the panel tags have to keep
        // the order of the panels.
        const int p = tag - tags::PanelHome;
        controller->sendValue(ids::VisiblePanel, float(p));
        showPanel(p);
        break;
    }
    default:
        break;
    }
}

namespace
{
// Names the value whose editing a control begins and ends, or -1 for a control that reports none;
// such a control still sends its values through valueChanged. Volume and pan must name the same
// controllers, 7 and 10, as valueChanged does.
EditorValueId editIdOfTag(int32_t tag)
{
    switch (tag)
    {
    case tags::Polyphony:
        return ids::Polyphony;
    case tags::Oversampling:
        return ids::Oversampling;
    case tags::PreloadSize:
        return ids::PreloadSize;
    case tags::RootKey:
        return ids::TuningRootKey;
    case tags::TuningFrequency:
        return ids::TuningFrequency;
    case tags::TuningStretch:
        return ids::TuningStretch;
    case tags::VolumeKnob:
        return ids::ControllerValue + 7;
    case tags::PanKnob:
        return ids::ControllerValue + 10;
    default:
        return -1;
    }
}
} // namespace

void Editor::Impl::controlBeginEdit(CControl* control)
{
    if (const EditorValueId id = editIdOfTag(control->getTag()); id >= 0)
        controller->beginEdit(id);
}

void Editor::Impl::controlEndEdit(CControl* control)
{
    // Looked up in the same table as the begin, so the two calls name the same id.
    if (const EditorValueId id = editIdOfTag(control->getTag()); id >= 0)
        controller->endEdit(id);
}

// The appliers run even while the editor is closed, so the next opening already shows the new
// colours. Only the redraw needs a frame.
void Editor::Impl::onThemeChanged()
{
    for (const auto& apply : themeAppliers)
        apply();
    if (hostFrame)
        hostFrame->invalid();
}

void Editor::Impl::sendControllerValue(uint32_t cc, float value)
{
    controller->sendValue(ids::ControllerValue + EditorValueId(cc), value);
}

// Controllers 7 and 10 are shown in two places, their box in the panel and the volume or pan knob,
// and both are set here so that they cannot drift apart.
void Editor::Impl::showControllerValue(uint32_t cc, float value)
{
    if (controlsPanel)
        controlsPanel->setControlValue(cc, value);
    SKnobCCBox* box = cc == 7 ? volumeKnob : cc == 10 ? panKnob : nullptr;
    if (box)
    {
        box->setValue(value);
        box->invalid();
    }
}

// An index out of range is held to the first or last panel, and the panel already shown is left
// alone.
void Editor::Impl::showPanel(int index)
{
    const auto p = uint32_t(std::clamp(index, 0, int(kNumPanels) - 1));
    if (p == visiblePanel)
        return;
    if (panels[visiblePanel])
        panels[visiblePanel]->setVisible(false);
    if (panels[p])
        panels[p]->setVisible(true);
    // Has to be set before refreshImageView, which picks the picture by it.
    visiblePanel = p;
    for (std::size_t i = 0; i < kNumPanels; ++i)
        if (panelButtons[i])
            panelButtons[i]->setHighlighted(i == p);
    refreshImageView();
    if (rootView)
        rootView->invalid();
}

// The panels up to the information panel share the background picture, and the controls panel has
// its own. On the remaining panels the picture stays what it was and only the colour is set.
void Editor::Impl::refreshImageView()
{
    if (!imageView)
        return;
    imageView->setBackgroundColor(theme->frameBackground);
    CBitmap* bitmap = nullptr;
    if (visiblePanel <= PanelInformation)
        bitmap = backgroundImage;
    else if (visiblePanel == PanelControls)
    {
        bitmap = controlsImage;
        // Without a picture of its own the controls panel shows the plain background colour, so
        // the picture of the panel before it has to be taken away.
        if (!bitmap)
        {
            imageView->setBackground(nullptr);
            imageView->invalid();
            return;
        }
    }
    else
        return;
    if (!bitmap)
        return;
    // Fitted first, because the offset needs the final width. A view 800 wide and a bitmap 600
    // wide give an offset of -100, which starts the picture 100 from the left and so centres it.
    fitBitmap(*bitmap, imageView->getViewSize().getSize());
    imageView->setBackgroundOffset(CPoint(-(imageView->getWidth() - bitmap->getWidth()) * 0.5, 0));
    imageView->setBackground(bitmap);
    imageView->invalid();
}

// The caller gets the meter with its creator's reference and passes that on to addView.
SLevelMeter* Editor::Impl::makeLevelMeter(const CRect& rect)
{
    auto* meter = new SLevelMeter(rect);
    meter->setFrameColor(kTransparentCColor);
    meter->setNormalFillColor(CColor(0, 170, 17, 255));
    meter->setHotFillColor(CColor(170, 0, 0, 255));
    meter->setBackgroundColor(theme->invertedPalette[Palette::knobInactiveTrack]);
    return meter;
}

// The meters share the place the first two were given; a count of 0 removes them and a later
// count brings them back there, and a count above 16 is held to 16.
void Editor::Impl::rebuildLevelMeters(int count)
{
    if (!meterContainer)
        return;
    const int n = std::clamp(count, 0, int(ids::kNumOutputLevels));
    const CCoord left = meterArea.left, right = meterArea.right;
    // The n widths and the n - 1 gaps of 1 between them fill the area: in a width of 30, two
    // meters are 14.5 wide each and start at 0 and 15.5. The width never falls below 1, so many
    // meters in a small area can reach past its right edge.
    const CCoord w = n > 0 ? std::max(1.0, (right - left - n + 1) / n) : 1.0;
    // More meters are narrower ones and get smaller corners: 5 for up to three, 3 up to seven, 1
    // up to fifteen, and square ones beyond.
    const double radius = n < 4 ? 5 : n < 8 ? 3 : n < 16 ? 1 : 0;
    // Goes through all slots and not just the first n, so that meters left over from a larger
    // count are removed as well.
    for (int k = 0; k < ids::kNumOutputLevels; ++k)
    {
        auto& slot = levelMeters[std::size_t(k)];
        if (slot)
        {
            meterContainer->removeView(slot, true);
            // Cleared at once, because receiveValue takes a set slot as a meter it may write to.
            slot = nullptr;
        }
        if (k < n)
        {
            const CCoord x = left + (w + 1) * k;
            SLevelMeter* meter = makeLevelMeter(CRect(x, meterArea.top, x + w, meterArea.bottom));
            meter->setCornerRadius(radius);
            meter->invalid();
            meterContainer->addView(meter);
            slot = meter;
        }
    }
}

// With an active keyswitch its note name and label are shown; without one the text for that case
// takes their place. The two states exclude each other.
void Editor::Impl::showKeyswitch()
{
    const bool none = activeKeyswitch == -1;
    if (keyswitchBadge)
    {
        if (!none)
            keyswitchBadge->setText(keyswitchNoteName(activeKeyswitch));
        keyswitchBadge->setVisible(!none);
    }
    if (keyswitchText)
    {
        if (!none)
        {
            // A key without a label shows an empty text, so the label of the keyswitch before it
            // does not stay. Looking it up with find adds no entry to the map.
            const auto it = keyswitchLabels.find(activeKeyswitch);
            keyswitchText->setText(it == keyswitchLabels.end() ? std::string() : it->second);
        }
        keyswitchText->setVisible(!none);
    }
    if (noKeyswitchText)
        noKeyswitchText->setVisible(none);
    // The parent is redrawn as a whole because the texts that show and hide all change together.
    if (CView* parent = keyswitchText ? keyswitchText->getParentView() : nullptr)
        parent->invalid();
}

} // namespace tamsel
