// The value tooltips of the panes' sources, shown in the editor's shared tooltip, and the
// editor's data cache as the panes reach it.
#include "editor-services/HasEditor.h"

#include <optional>

#include "editor-services/EditorData.h"
#include "editor-services/EditorLook.h"
#include "nxa/jucegui/data/Continuous.h"
#include "nxa/jucegui/data/Discrete.h"

namespace klvn::ui::app
{
namespace
{
using Row = nxa::jucegui::components::ToolTip::Row;

/// A value's tooltip: its label over its text, with the alternate text in parentheses at the
/// row's right when the value has one.
void showValue(const HasEditor& from, const std::string& label, const std::string& value,
               const std::optional<std::string>& alternate)
{
    if (!from.editor || !from.editor->look)
        return;
    if (!alternate)
    {
        from.showSimpleTooltip(label, value);
        return;
    }
    Row row{value};
    row.rightAlignText = "(" + *alternate + ")";
    from.editor->look->updateTooltipContents(label, {row});
}
} // namespace

void HasEditor::showSimpleTooltip(const std::string& title, const std::string& line) const
{
    if (editor && editor->look)
        editor->look->setTooltipContents(title, {line});
}

void HasEditor::updateContinuousValueTooltip(const nxa::jucegui::data::Continuous& source) const
{
    showValue(*this, source.getLabel(), source.getValueAsString(),
              source.getAlternateValueAsString());
}

void HasEditor::updateDiscreteValueTooltip(const nxa::jucegui::data::Discrete& source) const
{
    showValue(*this, source.getLabel(), source.getValueAsString(),
              source.getValueAsAlternateString());
}

KLVNEditorDataCache* HasEditor::editorDataCache() const
{
    return editor && editor->data ? &editor->data->editorDataCache : nullptr;
}
} // namespace klvn::ui::app
