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
#include <utility>

#include "EditorConnection.h"
#include "HasEditor.h"

namespace klvn::ui::app
{
/// The editor that `owner` sits in now, or null.
KLVNEditor* editorAbove(const juce::Component* owner);
/// Shows the editor's tooltip beside `near` (nothing without either); hides it.
void showEditorTooltip(KLVNEditor* editor, const juce::Component* near);
void hideEditorTooltip(KLVNEditor* editor);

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

struct EditorSendConnection : connectors::EditorConnection, HasEditor
{
    explicit EditorSendConnection(KLVNEditor* e) : HasEditor(e) {}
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
