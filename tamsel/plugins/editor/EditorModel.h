/*
 * What the editor and its VST3 view exchange: the value identifiers with their kinds and ranges,
 * the values, the controller interface the view implements and the receiver the editor
 * implements, the control tags, the panels and the zoom table. User-interface thread only.
 */
#pragma once

#include "tamsel/messages/MessageCodec.h"

#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace tamsel
{
using EditorValueId = std::int32_t;

namespace EditorValueIds
{
enum : EditorValueId
{
    InstrumentFile = 0,
    Volume = 1,
    Polyphony = 2,
    Oversampling = 3,
    PreloadSize = 4,
    TuningFile = 5,
    TuningRootKey = 6,
    TuningFrequency = 7,
    TuningStretch = 8,
    SampleQuality = 9,
    OscillatorQuality = 10,
    FreewheelingSampleQuality = 11,
    FreewheelingOscillatorQuality = 12,
    SustainCancelsRelease = 13,
    UserFolderEditable = 14,
    UserFolder = 15,
    FallbackFolder = 16,
    KeyValue = 17,         // + key 0..127
    ControllerValue = 145, // + cc 0..511
    KeyUsed = 657,
    KeyLabel = 785,
    KeyswitchUsed = 913,
    KeyswitchLabel = 1041,
    ControllerUsed = 1169,    // + cc
    ControllerDefault = 1681, // + cc
    ControllerLabel = 2193,   // + cc
    OutputLevel = 2705,       // + n 0..15
    CurveCount = 2721,
    MasterCount = 2722,
    GroupCount = 2723,
    RegionCount = 2724,
    SampleCount = 2725,
    ActiveVoiceCount = 2726,
    VisiblePanel = 2727,
    Zoom = 2728, // percent; sent when the zoom menu changes the frame's zoom
    BackgroundImage = 2729,
    ControlsImage = 2730,
    PluginFormat = 2731,
    HostName = 2732,
    OutputCount = 2733,
};
inline constexpr int kNumKeys = 128;
inline constexpr int kNumControllers = 512;
inline constexpr int kNumOutputLevels = 16;
} // namespace EditorValueIds

/// Empty, a 32-bit float or a UTF-8 text; reading the wrong kind throws std::runtime_error.
class EditorValue
{
  public:
    EditorValue() = default;
    EditorValue(float f) : value_(f) {}
    EditorValue(std::string s) : value_(std::move(s)) {}
    EditorValue(const char* s) : value_(std::string(s ? s : "")) {}
    /// 0 empty, 1 float, 2 text.
    int kind() const { return static_cast<int>(value_.index()); }
    float getFloat() const;
    const std::string& getString() const;

  private:
    std::variant<std::monostate, float, std::string> value_;
};

struct EditorValueRange
{
    float def{0};
    float min{0};
    float max{1};
    bool operator==(const EditorValueRange&) const = default;
};
EditorValueRange valueRange(EditorValueId id);
/// The kind of the values of an id: 1 float, 2 text, 0 for an id that names nothing.
int valueKind(EditorValueId id);

class EditorController
{
  public:
    class Receiver
    {
      public:
        virtual ~Receiver() = default;
        virtual void receiveValue(EditorValueId id, const EditorValue& value) = 0;
        virtual void receiveMessage(const char* path, const char* sig,
                                    const sfz::MessageArgument* args) = 0;
    };

    virtual ~EditorController() = default;
    virtual void sendValue(EditorValueId id, const EditorValue& value) = 0;
    virtual void beginEdit(EditorValueId id) = 0;
    virtual void endEdit(EditorValueId id) = 0;
    virtual void sendMidi(const std::uint8_t* data, std::uint32_t len) = 0;
    virtual void sendMessage(const char* path, const char* sig,
                             const sfz::MessageArgument* args) = 0;

    Receiver* receiver{nullptr};
};

namespace ControlTags
{
enum : std::int32_t
{
    LoadFile = 0,
    EditFile = 1,
    CreateFile = 2,
    OpenSfzFolder = 3,
    PreviousFile = 4,
    NextFile = 5,
    FileMenu = 6,
    Polyphony = 8,
    Oversampling = 9,
    PreloadSize = 10,
    LoadScalaFile = 11,
    ResetScalaFile = 12,
    RootKey = 13,
    TuningFrequency = 14,
    TuningStretch = 15,
    SampleQuality = 16,
    OscillatorQuality = 17,
    FreewheelingSampleQuality = 18,
    FreewheelingOscillatorQuality = 19,
    SustainCancelsRelease = 20,
    VolumeKnob = 21,
    PanKnob = 22,
    ChooseUserFilesDirectory = 23,
    About = 24,
    ThemeMenu = 25,
    ZoomMenu = 26,
    SetDefaultZoom = 27,
    PanelHome = 28,
    PanelInformation = 29,
    PanelControls = 30,
    PanelSettings = 31,
};
} // namespace ControlTags

enum Panel : std::uint32_t
{
    PanelHome = 0,
    PanelInformation = 1,
    PanelControls = 2,
    PanelSettings = 3,
    kNumPanels = 4,
};

inline constexpr std::array<int, 9> kZoomPercents{100, 125, 150, 175, 200, 225, 250, 275, 300};
} // namespace tamsel
