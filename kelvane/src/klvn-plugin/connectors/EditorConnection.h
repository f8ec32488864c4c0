/*
 * klvn::ui::connectors::EditorConnection: what the attachments need of the editor, without the
 * toolkit: the send path to the engine, the value tooltip and a repaint.
 *
 * Callbacks that may outlive the editor hold `lifetime()` weakly and do nothing once it expired;
 * the editor component resets it when it goes.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connectors/ClientMessageIds.h"

namespace juce
{
class Component;
}
namespace nxa::jucegui::data
{
struct Continuous;
struct Discrete;
} // namespace nxa::jucegui::data

namespace klvn::ui::connectors
{
class EditorConnection
{
  public:
    virtual ~EditorConnection() = default;

    /// Hands one encoded client message to the engine's inbound queue; never waits.
    virtual void clientSendToSerialization(std::string encoded) = 0;
    virtual void updateContinuousValueTooltip(const nxa::jucegui::data::Continuous&) {}
    virtual void updateDiscreteValueTooltip(const nxa::jucegui::data::Discrete&) {}
    /// Shows the value tooltip beside the widget being edited (null for a gesture without a
    /// widget).
    virtual void showValueTooltip(const juce::Component* /*near*/) {}
    virtual void hideValueTooltip() {}
    virtual void repaintEditor() {}
    /// The value menu of a continuous source (right click on its widget).
    virtual void popupMenuForContinuous(nxa::jucegui::data::Continuous&) {}

    std::weak_ptr<void> lifetime() const { return alive; }
    /// The editor component is gone: callbacks holding the lifetime send nothing from now on.
    void endLifetime() { alive.reset(); }

  private:
    std::shared_ptr<int> alive{std::make_shared<int>(0)};
};

/// Encodes the client message {"id": id, "object": [elements...]}.
std::string encodeArrayMessage(std::int32_t id, const std::vector<PayloadElement>& elements);
/// Encodes the client message {"id": id, "object": element}.
std::string encodeScalarMessage(std::int32_t id, const PayloadElement& element);
} // namespace klvn::ui::connectors
