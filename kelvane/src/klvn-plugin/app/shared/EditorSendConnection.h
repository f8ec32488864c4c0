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

#include "EditorConnection.h"
#include "HasEditor.h"

namespace klvn::ui::app
{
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
    void showValueTooltip(const juce::Component* near) override;
    void hideValueTooltip() override;
};
} // namespace klvn::ui::app
