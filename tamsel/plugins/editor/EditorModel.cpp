/*
 * Gives typed access to an editor value and tells, for a value id, which range and which kind of
 * value belong to it. An empty value makes both getters throw as well, so a caller that does not
 * know what it holds asks kind() first. The two lookups depend on the id alone and share no state.
 */
#include "editor/EditorModel.h"

#include <stdexcept>

namespace tamsel
{
float EditorValue::getFloat() const
{
    if (const float* f = std::get_if<float>(&value_))
        return *f;
    throw std::runtime_error("the tagged union does not contain `float`");
}

const std::string& EditorValue::getString() const
{
    if (const std::string* s = std::get_if<std::string>(&value_))
        return *s;
    throw std::runtime_error("the tagged union does not contain `string`");
}

EditorValueRange valueRange(EditorValueId id)
{
    using namespace EditorValueIds;
    switch (id)
    {
    case Volume:
        return {0, -60, 6};
    case Polyphony:
        return {64, 1, 256};
    case Oversampling:
        return {0, 0, 3};
    case PreloadSize:
        return {8192, 1024, 65536};
    case TuningRootKey:
        return {60, 0, 127};
    case TuningFrequency:
        return {440, 300, 500};
    case TuningStretch:
        return {0, 0, 1};
    case SampleQuality:
        return {2, 0, 10};
    case OscillatorQuality:
        return {1, 0, 3};
    case FreewheelingSampleQuality:
        return {10, 0, 10};
    case FreewheelingOscillatorQuality:
        return {3, 0, 3};
    case SustainCancelsRelease:
        return {0, 0, 1};
    case UserFolderEditable:
        return {0, 0, 1};
    case VisiblePanel:
        return {0, 0, 255};
    case Zoom:
        return {100, 100, 300};
    // Ids without a row get the struct's own defaults: 0, within 0 to 1.
    default:
        return {};
    }
}

int valueKind(EditorValueId id)
{
    using namespace EditorValueIds;
    constexpr int kFloat = 1, kText = 2;
    switch (id)
    {
    case InstrumentFile:
    case TuningFile:
    case UserFolder:
    case FallbackFolder:
    case BackgroundImage:
    case ControlsImage:
    case PluginFormat:
    case HostName:
        return kText;
    default:
        break;
    }
    // The switch must come before the range tests, because some text ids lie inside those ranges:
    // TuningFile is 5, between Volume at 1 and UserFolderEditable at 14, and would otherwise count
    // as a float.
    if (id >= Volume && id <= UserFolderEditable)
        return kFloat;
    if ((id >= KeyLabel && id < KeyLabel + kNumKeys) ||
        (id >= KeyswitchLabel && id < KeyswitchLabel + kNumKeys) ||
        (id >= ControllerLabel && id < ControllerLabel + kNumControllers))
        return kText;
    if (id >= KeyValue && id <= OutputCount)
        return kFloat;
    return 0;
}
} // namespace tamsel
