/*
 * The connection of an editor component's attachments: each encoded client message goes to the
 * editor's queue to the engine, and the value tooltip is the editor's shared one, shown beside
 * the widget being edited. The component owns it and ends its lifetime when it goes, so a
 * callback that outlives the component sends nothing.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "connectors/EditorConnection.h"
#include "connectors/PayloadDataAttachment.h"
#include "editor-services/HasEditor.h"

namespace klvn::ui::app
{
/// The editor that `owner` sits in now, or null.
const EditorRoles* editorAbove(const juce::Component* owner);
/// Shows the editor's tooltip beside `near` (nothing without either); hides it.
void showEditorTooltip(const EditorRoles* editor, const juce::Component* near);
void hideEditorTooltip(const EditorRoles* editor);

/// `Base`'s attachments (with `Base`'s own send path) show their value tooltip in the shared
/// tooltip of the editor that `owner` sits in, looked up when needed: the owner may be made
/// before it is placed in the editor. The owner holds the connection.
template <typename Base> struct WithEditorValueTooltip : Base
{
    template <typename... Args>
    explicit WithEditorValueTooltip(const juce::Component& o, Args&&... args)
        : Base(std::forward<Args>(args)...), owner(&o)
    {
    }
    void updateContinuousValueTooltip(const nxa::jucegui::data::Continuous& source) override
    {
        HasEditor(editorAbove(owner)).updateContinuousValueTooltip(source);
    }
    void updateDiscreteValueTooltip(const nxa::jucegui::data::Discrete& source) override
    {
        HasEditor(editorAbove(owner)).updateDiscreteValueTooltip(source);
    }
    void showValueTooltip(const juce::Component* near) override
    {
        showEditorTooltip(editorAbove(owner), near);
    }
    void hideValueTooltip() override { hideEditorTooltip(editorAbove(owner)); }

    const juce::Component* owner;
};

/// The value tooltip of a widget whose gesture callbacks its pane has set: resting on it or
/// starting a gesture shows `source`'s label and value beside it (before the pane's begin), the
/// gesture's end hides it (before the pane's end), a wheel step shows it for a second, and every
/// change from the widget side refreshes it (`Attachment` is the source when it has
/// `onGuiValueChanged`). `editor` may be null (nothing shows); the widget and source outlive the
/// callbacks, which they own.
template <typename Widget, typename Source>
void addValueTooltip(const EditorRoles* editor, Widget& w, Source& source)
{
    const auto refresh = [editor](const auto& s)
    {
        if constexpr (std::is_base_of_v<nxa::jucegui::data::Continuous, Source>)
            HasEditor(editor).updateContinuousValueTooltip(s);
        else
            HasEditor(editor).updateDiscreteValueTooltip(s);
    };
    const auto show = [editor, refresh, &w, &source]
    {
        refresh(source);
        showEditorTooltip(editor, &w);
    };
    const auto hide = [editor] { hideEditorTooltip(editor); };
    w.onIdleHover = show;
    w.onIdleHoverEnd = hide;
    w.onBeginEdit = [show, begin = std::move(w.onBeginEdit)]
    {
        show();
        if (begin)
            begin();
    };
    w.onEndEdit = [hide, end = std::move(w.onEndEdit)]
    {
        hide();
        if (end)
            end();
    };
    w.onWheelEditOccurred = [&w]
    {
        w.fireIdleHoverFor(1000);
        if (w.onIdleHover)
            w.onIdleHover();
    };
    if constexpr (requires { source.onGuiValueChanged; })
        connectors::addGuiStep(source, [refresh](const Source& s) { refresh(s); });
}

struct EditorSendConnection : connectors::EditorConnection, HasEditor
{
    explicit EditorSendConnection(const EditorRoles* e) : HasEditor(e) {}
    ~EditorSendConnection() override { endLifetime(); }
    void clientSendToSerialization(std::string encoded) override;
    void updateContinuousValueTooltip(const nxa::jucegui::data::Continuous& source) override
    {
        HasEditor::updateContinuousValueTooltip(source);
    }
    void updateDiscreteValueTooltip(const nxa::jucegui::data::Discrete& source) override
    {
        HasEditor::updateDiscreteValueTooltip(source);
    }
    void showValueTooltip(const juce::Component* near) override { showEditorTooltip(editor, near); }
    void hideValueTooltip() override { hideEditorTooltip(editor); }
};
} // namespace klvn::ui::app
