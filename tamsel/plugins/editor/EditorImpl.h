// The editor's state and view tree behind Editor (user-interface thread only).
#pragma once

#include "editor/AboutDialog.h"
#include "editor/ControlsPanel.h"
#include "editor/Editor.h"
#include "editor/Piano.h"
#include "editor/Theme.h"
#include "editor/Widgets.h"
#include "vstgui/vstgui.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tamsel
{
struct FrameBuilder;

struct Editor::Impl : EditorController::Receiver, VSTGUI::IControlListener, Theme::ChangeListener
{
    void receiveValue(EditorValueId id, const EditorValue& value) override;
    void receiveMessage(const char* path, const char* sig,
                        const sfz::MessageArgument* args) override;
    void valueChanged(VSTGUI::CControl* control) override;
    void controlBeginEdit(VSTGUI::CControl* control) override;
    void controlEndEdit(VSTGUI::CControl* control) override;
    void onThemeChanged() override;

    /// Builds the theme and the whole view tree, each panel by its builder, in the order in
    /// which the views draw and their theme appliers run; once, from the constructor.
    void buildFrameContents();
    void buildTopBar(FrameBuilder& b, VSTGUI::CViewContainer& root,
                     const VSTGUI::SharedPointer<VSTGUI::CBitmap>& aboutImage);
    void buildLeftBox(FrameBuilder& b, VSTGUI::CViewContainer& box,
                      const VSTGUI::SharedPointer<VSTGUI::CBitmap>& aboutImage);
    void buildMiddleBox(FrameBuilder& b, VSTGUI::CViewContainer& box);
    void buildRightBox(FrameBuilder& b, VSTGUI::CViewContainer& box);
    void buildInformationPanel(FrameBuilder& b, VSTGUI::CViewContainer& root,
                               const VSTGUI::CRect& panelRect);
    void buildControlsPanel(FrameBuilder& b, VSTGUI::CViewContainer& root,
                            const VSTGUI::CRect& panelRect);
    void buildSettingsPanel(FrameBuilder& b, VSTGUI::CViewContainer& root,
                            const VSTGUI::CRect& panelRect);
    /// The keyboard, the (empty) home panel and the hover hint, in this order.
    void buildKeyboardAndHint(FrameBuilder& b, VSTGUI::CViewContainer& root,
                              const VSTGUI::CRect& panelRect);
    /// The controls' minimum, maximum and default from the value table.
    void applyValueRanges();
    /// The menus' entries and the controls' value texts.
    void fillMenus();
    void connectKeyboardAndControls();
    /// The knob boxes' controller labels, the keyswitch display, the home panel shown and the
    /// theme menu filled.
    void showFirstPanel();
    void showHoverHint(VSTGUI::CView* view, const std::string& text);
    void open(VSTGUI::CFrame& frame);
    void close();

    void loadInstrumentFile(const std::string& path);
    void loadTuningFile(const std::string& path);
    void stepInstrumentFile(int direction);
    void chooseInstrumentFile();
    void chooseTuningFile();
    void chooseUserFolder();
    void createInstrumentFile();
    /// Creates a new instrument file at a path the save chooser accepted.
    void createInstrumentFileAt(std::string path);
    std::string initialDirectoryFor(const std::string& path) const;
    void queueMessage(const char* path, const char* sig, const sfz::MessageArgument* args);
    void sendControllerValue(uint32_t cc, float value);
    void showControllerValue(uint32_t cc, float value);
    void showPanel(int index);
    void refreshImageView();
    void rebuildLevelMeters(int count);
    SLevelMeter* makeLevelMeter(const VSTGUI::CRect& rect);
    void showKeyswitch();
    /// The button's title: the path's last element less `suffix`, or "No file" (inactive) for
    /// none. A path that names nothing on disk (a file gone, a drive not mounted) keeps its name,
    /// shown inactive as "No file" is: the file is missing.
    void showFileName(STextButton* button, const std::string& path, const std::string& suffix);

    EditorController* controller{nullptr};
    VSTGUI::CFrame* hostFrame{nullptr};
    VSTGUI::SharedPointer<SFrameDisabler> frameDisabler;
    VSTGUI::SharedPointer<VSTGUI::CViewContainer> rootView;
    std::string instrumentPath;
    std::string tuningFilePath;
    std::string themeName;
    std::string userFolderPath;
    std::string fallbackFolderPath;
    float zoomScale{1.0f};
    int32_t activeKeyswitch{-1};
    std::unordered_map<int32_t, std::string> keyswitchLabels;
    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> memoryPollTimer;
    uint32_t visiblePanel{0};
    std::array<VSTGUI::CViewContainer*, kNumPanels> panels{};
    std::array<STextButton*, kNumPanels> panelButtons{};
    STextButton* instrumentButton{nullptr};
    STextButton* tuningFileButton{nullptr};
    STextButton* tuningResetButton{nullptr};
    SValueMenu* polyphonyMenu{nullptr};
    VSTGUI::CTextLabel* polyphonyLabel{nullptr};
    SValueMenu* oversamplingMenu{nullptr};
    SValueMenu* preloadMenu{nullptr};
    SValueMenu* rootNoteMenu{nullptr};
    SValueMenu* rootOctaveMenu{nullptr};
    SValueMenu* pitchPresetMenu{nullptr};
    STextEdit* pitchEdit{nullptr};
    SStyledKnob* stretchKnob{nullptr};
    SValueMenu* sampleQualityMenu{nullptr};
    SValueMenu* oscillatorQualityMenu{nullptr};
    SValueMenu* freewheelingSampleQualityMenu{nullptr};
    SValueMenu* freewheelingOscillatorQualityMenu{nullptr};
    VSTGUI::CCheckBox* sustainCancelsReleaseBox{nullptr};
    VSTGUI::CTextLabel* keyswitchText{nullptr};
    VSTGUI::CTextLabel* noKeyswitchText{nullptr};
    VSTGUI::CTextLabel* keyswitchBadge{nullptr};
    VSTGUI::CTextLabel* hoverHint{nullptr};
    VSTGUI::COptionMenu* themeMenu{nullptr};
    VSTGUI::COptionMenu* zoomMenu{nullptr};
    STextButton* saveZoomButton{nullptr};
    std::unique_ptr<Theme> theme;
    STextButton* userFolderButton{nullptr};
    std::array<VSTGUI::CTextLabel*, 5> infoCounts{};
    VSTGUI::CTextLabel* voicesLabel{nullptr};
    VSTGUI::CViewContainer* imageView{nullptr};
    VSTGUI::CTextLabel* memoryLabel{nullptr};
    SActionMenu* fileMenu{nullptr};
    SPiano* keyboard{nullptr};
    SControlsPanel* controlsPanel{nullptr};
    SKnobCCBox* volumeKnob{nullptr};
    SKnobCCBox* panKnob{nullptr};
    std::array<SLevelMeter*, EditorValueIds::kNumOutputLevels> levelMeters{};
    SAboutDialog* aboutDialog{nullptr};
    VSTGUI::SharedPointer<VSTGUI::CBitmap> backgroundImage, defaultBackgroundImage, controlsImage;
    std::deque<std::string> outgoingMessages;
    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> outgoingTimer;
    std::vector<std::function<void()>> themeAppliers;

    // Where the level meters stand, kept so that they can come back after a count of 0.
    VSTGUI::CRect meterArea;
    VSTGUI::CViewContainer* meterContainer{nullptr};
    // Whether this editor still exists, for actions run later.
    std::shared_ptr<bool> alive{std::make_shared<bool>(true)};
};

/// "default_zoom" as the editor reads it: leading blanks and a sign, then digits up to the
/// first other character; 0 without a digit.
int parseZoomSetting(const std::string& text);
/// The memory a reply reports, as the editor shows it ("1000 kB", "1 MB", "1.0 GB").
std::string memoryText(std::uint64_t bytes);
/// The name of a key as the keyswitch badge shows it ("C♯ 4").
std::string keyswitchNoteName(int key);
/// The names of a folder's regular files that `filter` accepts; false when it cannot be listed.
bool listFolderFiles(const std::string& folder,
                     const std::function<bool(const std::string&)>& filter,
                     std::vector<std::string>& names);
/// Whether a file name has the extension ".sfz" in any case (a name that is only ".sfz" has none).
bool hasSfzExtension(const std::string& name);
/// The integer part of a control value, with non-finite values held to the ends of int.
inline int integerPart(float v)
{
    if (!std::isfinite(v))
        return v > 0 ? INT32_MAX : (v < 0 ? INT32_MIN : 0);
    return int(std::clamp(double(v), double(INT32_MIN), double(INT32_MAX)));
}
/// `value` printed with a printf format of one floating-point conversion.
inline std::string formatted(const char* format, double value)
{
    char text[256];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
} // namespace tamsel
