#include "EditorServices.h"

#include "KeyBindings.h"

namespace klvn::ui::app
{
EditorServices::EditorServices(const juce::String& componentName, EditorModel& m, EditorSends& s,
                               KLVNEditorDataCache& c)
    : juce::Component(componentName), model(m), sends(s), editorDataCache(c)
{
}

EditorServices::~EditorServices() = default;
} // namespace klvn::ui::app
