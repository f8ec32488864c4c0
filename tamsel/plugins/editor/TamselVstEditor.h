/*
 * The plug-in's editor view: an X11 IPlugView that shows the Editor in the host's window, runs
 * the toolkit from the host's run loop (IRunLoop, queried from the IPlugFrame) and implements
 * the editor's controller interface over the edit controller. While open it polls the processor
 * for the feed of note events, levels and replies at a fixed rate. When the editor zooms its
 * frame (it sends `Zoom`), the view asks the host's frame to resize its window to the new size;
 * a host that refuses keeps the window, and the frame goes back to the zoom that window shows.
 * Main thread only.
 */
#pragma once

#include "editor/Editor.h"
#include "editor/EditorModel.h"
#include "plugin-core/TamselVstController.h"
#include "vst3/PlugView.h"
#include "vst3/helpers/Object.h"
#include "vst3/helpers/Ptr.h"

#include <memory>
#include <string>

namespace VSTGUI
{
class CFrame;
class ScopedToolkit;
} // namespace VSTGUI

namespace tamsel
{
class TamselVstEditor final : public vst3::Object<vst3::IPlugView>,
                              public EditorController,
                              public ControllerEditor
{
  public:
    /// For TamselVstController::setViewFactory.
    static vst3::IPlugView* create(TamselVstController& controller);

    /// How often the processor is polled while the view is open.
    static constexpr vst3::TimerInterval kPollIntervalMs = 33;
    /// How often the toolkit's pending work runs from the host's loop.
    static constexpr vst3::TimerInterval kDispatchIntervalMs = 10;

    // IPlugView
    vst3::tresult isPlatformTypeSupported(vst3::FIDString type) override;
    vst3::tresult attached(void* parent, vst3::FIDString type) override;
    vst3::tresult removed() override;
    vst3::tresult onWheel(float) override { return vst3::kResultFalse; }
    vst3::tresult onKeyDown(vst3::char16, vst3::int16, vst3::int16) override
    {
        return vst3::kResultFalse;
    }
    vst3::tresult onKeyUp(vst3::char16, vst3::int16, vst3::int16) override
    {
        return vst3::kResultFalse;
    }
    vst3::tresult getSize(vst3::ViewRect* size) override;
    vst3::tresult onSize(vst3::ViewRect* newSize) override;
    vst3::tresult onFocus(vst3::TBool) override { return vst3::kResultOk; }
    vst3::tresult setFrame(vst3::IPlugFrame* frame) override;
    vst3::tresult canResize() override { return vst3::kResultFalse; }
    vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) override;

    // EditorController
    void sendValue(EditorValueId id, const EditorValue& value) override;
    void beginEdit(EditorValueId id) override;
    void endEdit(EditorValueId id) override;
    void sendMidi(const std::uint8_t* data, std::uint32_t len) override;
    void sendMessage(const char* path, const char* sig, const sfz::MessageArgument* args) override;

    // ControllerEditor
    void parameterChanged(vst3::ParamID id, double plain) override;
    void descriptionChanged(const std::string& blob) override;
    void pathsChanged(const std::string& instrument, const std::string& scala) override;
    void feedUpdated(const EditorFeed::Update& update) override;

    /// Asks the processor for what its feed gathered (the poll timer's work).
    void pollProcessor();
    /// The zoom the view opens with (1 = 775 x 515).
    void setZoom(double zoom);
    Editor* editor() const { return editor_.get(); }
    VSTGUI::CFrame* frame() const { return frame_; }

    /// The value id of a parameter, or -1.
    static EditorValueId valueIdOfParameter(vst3::ParamID id);
    /// The parameter of a value id, or -1 (as an unsigned id: 0xFFFFFFFF).
    static vst3::ParamID parameterOfValueId(EditorValueId id);

  private:
    explicit TamselVstEditor(TamselVstController& controller);
    ~TamselVstEditor() override;

    void sendOpeningValues();
    void closeEditor();
    /// Asks the host's window to take the frame's size after the editor changed its zoom.
    void followFrameZoom();
    void receive(EditorValueId id, const EditorValue& value);

    struct RunLoop;
    vst3::Ptr<TamselVstController> controller_;
    vst3::Ptr<vst3::IPlugFrame> plugFrame_;
    std::unique_ptr<VSTGUI::ScopedToolkit> toolkit_;
    std::unique_ptr<RunLoop> runLoop_;
    VSTGUI::CFrame* frame_{nullptr};
    std::unique_ptr<Editor> editor_;
    double zoom_{1.0};
    // The zoom whose size the host's window has, while open.
    double hostZoom_{1.0};
};
} // namespace tamsel
