#include "editor/TamselVstEditor.h"

#include "plugin-common/InstrumentDescription.h"
#include "editor/PlatformOperations.h"
#include "plugin-core/TamselParameters.h"
#include "plugin-core/TamselVstIds.h"
#include "plugin-common/UserSettings.h"
#include "logging/Log.h"
#include "vstgui/vstgui.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tamsel
{
using namespace vst3;
namespace ids = EditorValueIds;

namespace
{
constexpr ParamID kNoParam = 0xFFFFFFFFu;

// The settings parameters and their value ids, in parameter order.
constexpr std::array<std::pair<ParamID, EditorValueId>, 12> kSettingIds{{
    {kParamVolume, ids::Volume},
    {kParamPolyphony, ids::Polyphony},
    {kParamOversampling, ids::Oversampling},
    {kParamPreloadSize, ids::PreloadSize},
    {kParamScalaRootKey, ids::TuningRootKey},
    {kParamTuningFrequency, ids::TuningFrequency},
    {kParamStretchTuning, ids::TuningStretch},
    {kParamSampleQuality, ids::SampleQuality},
    {kParamOscillatorQuality, ids::OscillatorQuality},
    {kParamFreewheelingSampleQuality, ids::FreewheelingSampleQuality},
    {kParamFreewheelingOscillatorQuality, ids::FreewheelingOscillatorQuality},
    {kParamSustainCancelsRelease, ids::SustainCancelsRelease},
}};

// A name relative to the instrument's folder as a whole path; the engine gives the folder
// without a separator at its end.
std::string pathInFolder(const std::string& folder, const std::string& name)
{
    if (name.empty())
        return {};
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool inRange(EditorValueId id, EditorValueId first, int count)
{
    return id >= first && id < first + count;
}
// The ids whose parameter the host hears edit gestures of.
bool hasEditGesture(EditorValueId id)
{
    return (id >= ids::Volume && id <= ids::PreloadSize) ||
           (id >= ids::TuningRootKey && id <= ids::OscillatorQuality) ||
           inRange(id, ids::ControllerValue, ids::kNumControllers) ||
           inRange(id, ids::OutputLevel, ids::kNumOutputLevels);
}
} // namespace

EditorValueId TamselVstEditor::valueIdOfParameter(ParamID id)
{
    for (const auto& [param, value] : kSettingIds)
        if (param == id)
            return value;
    if (id == kParamOutputCount)
        return ids::OutputCount;
    if (id >= kParamOutputLevel0 && id < kParamOutputLevel0 + ParamID(kNumOutputLevels))
        return ids::OutputLevel + EditorValueId(id - kParamOutputLevel0);
    if (id >= kParamController0 && id < kParamController0 + ParamID(kNumControllers))
        return ids::ControllerValue + EditorValueId(id - kParamController0);
    return -1;
}

ParamID TamselVstEditor::parameterOfValueId(EditorValueId id)
{
    for (const auto& [param, value] : kSettingIds)
        if (value == id)
            return param;
    if (inRange(id, ids::ControllerValue, ids::kNumControllers))
        return kParamController0 + ParamID(id - ids::ControllerValue);
    if (inRange(id, ids::OutputLevel, ids::kNumOutputLevels))
        return kParamOutputLevel0 + ParamID(id - ids::OutputLevel);
    return kNoParam;
}

// The host's loop, as the toolkit needs it: one timer that runs the toolkit's pending work and
// polls the processor, and the descriptors the toolkit watches.
struct TamselVstEditor::RunLoop final : Object<ITimerHandler, IEventHandler>, VSTGUI::IHostRunLoop
{
    RunLoop(TamselVstEditor& o, Ptr<IRunLoop> loop) : owner(o), host(std::move(loop)) {}
    void start()
    {
        timerRegistered = host->registerTimer(this, kDispatchIntervalMs) == kResultOk;
        driver = std::make_unique<VSTGUI::RunLoopDriver>(*this);
    }
    void stop()
    {
        driver.reset();
        if (timerRegistered)
            host->unregisterTimer(this);
        timerRegistered = false;
    }
    bool registerFd(int fd) override
    {
        if (host->registerEventHandler(this, fd) != kResultOk)
            return false;
        ++handlers;
        return true;
    }
    void unregisterFd(int) override
    {
        // The host's interface drops all descriptors of a handler at once: drop them and
        // register the ones still wanted again.
        host->unregisterEventHandler(this);
        handlers = 0;
        if (driver)
            for (int fd : driver->registeredDescriptors())
                if (host->registerEventHandler(this, fd) == kResultOk)
                    ++handlers;
    }
    void onFDIsSet(FileDescriptor fd) override
    {
        if (driver)
            driver->onFd(fd);
    }
    void onTimer() override
    {
        VSTGUI::ScopedToolkit::dispatchPending();
        elapsed += kDispatchIntervalMs;
        if (elapsed >= kPollIntervalMs)
        {
            elapsed = 0;
            owner.pollProcessor();
        }
    }

    TamselVstEditor& owner;
    Ptr<IRunLoop> host;
    std::unique_ptr<VSTGUI::RunLoopDriver> driver;
    bool timerRegistered{false};
    int handlers{0};
    TimerInterval elapsed{0};
};

IPlugView* TamselVstEditor::create(TamselVstController& controller)
{
    return new TamselVstEditor(controller);
}

TamselVstEditor::TamselVstEditor(TamselVstController& controller) : controller_(&controller) {}

TamselVstEditor::~TamselVstEditor()
{
    closeEditor();
}

tresult TamselVstEditor::isPlatformTypeSupported(FIDString type)
{
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue
                                                                         : kResultFalse;
}

tresult TamselVstEditor::attached(void* parent, FIDString type)
{
    if (!parent || isPlatformTypeSupported(type) != kResultTrue)
        return kInvalidArgument;
    closeEditor();
    ViewRect sized{}; // what the host sized its window by
    getSize(&sized);
    if (!toolkit_)
        toolkit_ = std::make_unique<VSTGUI::ScopedToolkit>();
    // The fonts of the resource folder, once per process; characters Roboto lacks (the sharp of
    // a note name) come from our own font.
    static const bool fontsRegistered [[maybe_unused]] = []
    {
        auto& factory = VSTGUI::getPlatformFactory();
        const bool any = factory.registerFontsFromFolder((resourceFolder() / "Fonts").string()) > 0;
        factory.setFallbackFontFamily("Tamsel Misc Icons");
        return any;
    }();
    frame_ = new VSTGUI::CFrame(VSTGUI::CRect(0, 0, Editor::kWidth, Editor::kHeight), this);
    frame_->setZoom(zoom_);
    editor_ = std::make_unique<Editor>(*this);
    if (!frame_->open(parent, VSTGUI::PlatformType::kX11EmbedWindowID))
    {
        logging::write(logging::Level::error, "[tamsel] error opening frame\n");
        closeEditor();
        return kResultFalse;
    }
    editor_->open(*frame_);
    // The editor opens at the stored default zoom: the host's window follows when the zoom
    // differs from the one the host asked about.
    ViewRect size{};
    getSize(&size);
    if (plugFrame_ &&
        (size.getWidth() != sized.getWidth() || size.getHeight() != sized.getHeight()))
        plugFrame_->resizeView(this, &size);
    hostZoom_ = frame_->getZoom();
    controller_->attachEditor(this);
    if (auto loop = queryPtr<IRunLoop>(plugFrame_.get()))
    {
        runLoop_ = std::make_unique<RunLoop>(*this, std::move(loop));
        runLoop_->start();
    }
    sendOpeningValues();
    pollProcessor();
    return kResultOk;
}

tresult TamselVstEditor::removed()
{
    closeEditor();
    return kResultOk;
}

void TamselVstEditor::closeEditor()
{
    const bool wasOpen = frame_ != nullptr;
    controller_->detachEditor(this);
    if (runLoop_)
    {
        runLoop_->stop();
        runLoop_.reset();
    }
    if (editor_)
    {
        editor_->close();
        editor_.reset();
    }
    if (auto* frame = std::exchange(frame_, nullptr))
        frame->close();
    if (wasOpen)
        controller_->sendToProcessor(kMessageEditorClosed, nullptr);
    toolkit_.reset();
}

tresult TamselVstEditor::getSize(ViewRect* size)
{
    if (!size)
        return kInvalidArgument;
    // Open, the frame's zoom; closed, the zoom the next opening will have.
    const double zoom = frame_ ? frame_->getZoom() : Editor::defaultZoom().value_or(zoom_);
    *size = {0, 0, int32(std::lround(Editor::kWidth * zoom)),
             int32(std::lround(Editor::kHeight * zoom))};
    return kResultOk;
}

tresult TamselVstEditor::onSize(ViewRect* newSize)
{
    return newSize ? kResultOk : kInvalidArgument;
}

tresult TamselVstEditor::checkSizeConstraint(ViewRect* rect)
{
    if (!rect)
        return kInvalidArgument;
    ViewRect own{};
    getSize(&own);
    rect->right = rect->left + own.getWidth();
    rect->bottom = rect->top + own.getHeight();
    return kResultOk;
}

tresult TamselVstEditor::setFrame(IPlugFrame* frame)
{
    plugFrame_ = Ptr<IPlugFrame>(frame);
    return kResultOk;
}

void TamselVstEditor::setZoom(double zoom)
{
    if (std::isfinite(zoom) && zoom > 0)
        zoom_ = zoom;
}

void TamselVstEditor::followFrameZoom()
{
    if (!frame_ || frame_->getZoom() == hostZoom_)
        return;
    ViewRect size{};
    getSize(&size);
    if (plugFrame_ && plugFrame_->resizeView(this, &size) == kResultOk)
        hostZoom_ = frame_->getZoom();
    else
        frame_->setZoom(hostZoom_); // a window the host keeps shows the editor whole
}

void TamselVstEditor::receive(EditorValueId id, const EditorValue& value)
{
    if (receiver)
        receiver->receiveValue(id, value);
}

void TamselVstEditor::sendOpeningValues()
{
    const std::string host = controller_->hostName();
    receive(ids::HostName, host);
    receive(ids::PluginFormat, "VST3");
    receive(ids::UserFolderEditable, 1.0f);
    std::string userFolder;
    if (const auto folder = getUserFilesDir())
        userFolder = folder->string();
    receive(ids::UserFolder, userFolder);
    receive(ids::FallbackFolder, getDefaultUserFilesDir().string());
    // What the plug-in holds now, as the updates that follow would tell it.
    pathsChanged(controller_->instrumentPath(), controller_->scalaPath());
    for (const auto& [param, value] : kSettingIds)
        parameterChanged(param, controller_->plainValue(param));
    parameterChanged(kParamOutputCount, controller_->plainValue(kParamOutputCount));
    for (int cc = 0; cc < kNumControllers; ++cc)
        parameterChanged(kParamController0 + ParamID(cc),
                         controller_->plainValue(kParamController0 + ParamID(cc)));
    descriptionChanged(controller_->descriptionBlob());
}

void TamselVstEditor::sendValue(EditorValueId id, const EditorValue& value)
{
    switch (id)
    {
    case ids::InstrumentFile:
    case ids::TuningFile:
    {
        const std::string& path = value.getString();
        controller_->sendToProcessor(
            id == ids::InstrumentFile ? kMessageLoadSfz : kMessageLoadScala, [&](IAttributeList& a)
            { a.setBinary(kAttributeFile, path.data(), uint32(path.size())); });
        return;
    }
    case ids::UserFolder:
        setUserFilesDir(value.getString());
        return;
    case ids::Zoom:
        followFrameZoom();
        return;
    default:
        break;
    }
    const ParamID param = parameterOfValueId(id);
    if (param == kNoParam || id == ids::Volume ||
        inRange(id, ids::OutputLevel, ids::kNumOutputLevels))
        return;
    float plain = value.getFloat();
    // A value that is not a number reaches no parameter; an infinite one is held to the range.
    if (std::isnan(plain))
        return;
    if (id == ids::Oversampling)
    {
        // The editor speaks of the factor (1, 2, 4, 8), the parameter of its power of two.
        const float factor = std::clamp(plain, 1.0f, 8.0f);
        plain = std::floor(std::log2(factor));
    }
    controller_->editPlain(param, std::clamp(double(plain), -1e9, 1e9));
}

void TamselVstEditor::beginEdit(EditorValueId id)
{
    if (hasEditGesture(id))
        controller_->beginParamEdit(parameterOfValueId(id));
}

void TamselVstEditor::endEdit(EditorValueId id)
{
    if (hasEditGesture(id))
        controller_->endParamEdit(parameterOfValueId(id));
}

void TamselVstEditor::sendMidi(const std::uint8_t* data, std::uint32_t len)
{
    if (!data || len == 0)
        return;
    if (!controller_->sendToProcessor(kMessageMidi, [&](IAttributeList& a)
                                      { a.setBinary(kAttributeData, data, len); }))
        logging::write(logging::Level::error, "[Tamsel] UI could not allocate message\n");
}

void TamselVstEditor::sendMessage(const char* path, const char* sig,
                                  const sfz::MessageArgument* args)
{
    std::array<std::uint8_t, 8192> buffer;
    const std::uint32_t size =
        sfz::oscPrepareMessage(buffer.data(), std::uint32_t(buffer.size()), path, sig, args);
    if (size == 0 || size > buffer.size())
        return;
    controller_->sendToProcessor(kMessageOsc, [&](IAttributeList& a)
                                 { a.setBinary(kAttributeData, buffer.data(), size); });
}

void TamselVstEditor::parameterChanged(ParamID id, double plain)
{
    const EditorValueId valueId = valueIdOfParameter(id);
    if (valueId < 0)
        return;
    float value = float(plain);
    if (valueId == ids::Oversampling)
        value = std::ldexp(1.0f, int(std::clamp(plain, 0.0, 3.0))); // the factor
    receive(valueId, value);
}

void TamselVstEditor::pathsChanged(const std::string& instrument, const std::string& scala)
{
    receive(ids::InstrumentFile, instrument);
    receive(ids::TuningFile, scala);
}

void TamselVstEditor::descriptionChanged(const std::string& blob)
{
    if (!receiver)
        return;
    const InstrumentDescription d = parseDescriptionBlob(blob);
    receive(ids::CurveCount, float(d.numCurves));
    receive(ids::MasterCount, float(d.numMasters));
    receive(ids::GroupCount, float(d.numGroups));
    receive(ids::RegionCount, float(d.numRegions));
    receive(ids::SampleCount, float(d.numSamples));
    receive(ids::BackgroundImage, pathInFolder(d.rootPath, d.image));
    receive(ids::ControlsImage, pathInFolder(d.rootPath, d.imageControls));
    for (int key = 0; key < ids::kNumKeys; ++key)
    {
        const auto k = std::size_t(key);
        receive(ids::KeyUsed + key, d.keyUsed.test(k) ? 1.0f : 0.0f);
        receive(ids::KeyswitchUsed + key, d.keyswitchUsed.test(k) ? 1.0f : 0.0f);
        receive(ids::KeyLabel + key, d.keyLabel[k]);
        receive(ids::KeyswitchLabel + key, d.keyswitchLabel[k]);
    }
    for (int cc = 0; cc < ids::kNumControllers; ++cc)
    {
        const auto c = std::size_t(cc);
        const bool used = d.ccUsed.test(c) && !d.sustainOrSostenuto.test(c);
        receive(ids::ControllerUsed + cc, used ? 1.0f : 0.0f);
        if (!used)
            continue;
        receive(ids::ControllerDefault + cc, d.ccDefault[c]);
        receive(ids::ControllerLabel + cc, d.ccLabel[c]);
    }
}

void TamselVstEditor::feedUpdated(const EditorFeed::Update& update)
{
    if (!receiver)
        return;
    for (const auto& note : update.notes)
        receive(ids::KeyValue + note.key, note.velocity);
    receive(ids::ActiveVoiceCount, float(update.voices));
    for (int n = 0; n < update.channels; ++n)
        receive(ids::OutputLevel + n, update.levels[std::size_t(n)]);
    std::vector<std::uint8_t> arguments(8192);
    for (std::size_t at = 0; at + sizeof(std::uint32_t) <= update.replies.size();)
    {
        std::uint32_t size = 0;
        std::memcpy(&size, update.replies.data() + at, sizeof size);
        at += sizeof size;
        if (size > update.replies.size() - at)
            break;
        const char* path = nullptr;
        const char* sig = nullptr;
        const sfz::MessageArgument* args = nullptr;
        if (sfz::oscExtractMessage(update.replies.data() + at, size, arguments.data(),
                                   std::uint32_t(arguments.size()), &path, &sig, &args) > 0 &&
            receiver)
            receiver->receiveMessage(path, sig, args);
        at += size;
    }
}

void TamselVstEditor::pollProcessor()
{
    if (frame_)
        controller_->sendToProcessor(kMessageEditorPoll, nullptr);
}
} // namespace tamsel
