// A recording editor connection, which decodes every message the attachments send, and a
// counting data listener.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tao/json/msgpack/from_string.hpp>
#include <tao/json/value.hpp>

#include "connectors/EditorConnection.h"
#include "nxa/jucegui/data/Continuous.h"

namespace klvn::test
{
// The decoded form of one message: `id` selects its kind, `object` is its payload, still as
// generic JSON for the test to read.
struct SentMessage
{
    std::int32_t id;
    tao::json::value object;
};

/// Counts what a widget showing a continuous source hears.
struct CountingListener : nxa::jucegui::data::Continuous::DataListener
{
    int changes{0};
    void dataChanged() override { ++changes; }
    void sourceVanished(nxa::jucegui::data::Continuous*) override {}
};

// Stands in for the editor so that a test can check what an attachment sent and which refreshes it
// asked for.
class RecordingConnection : public ui::connectors::EditorConnection
{
  public:
    void clientSendToSerialization(std::string encoded) override
    {
        // Decoding comes first because the string is moved away below. A message that doesn't
        // parse, or lacks `id` or `object`, throws here and is recorded in neither vector;
        // otherwise both grow together, so equal indices mean the same message.
        const auto v = tao::json::msgpack::from_string(encoded);
        sent.push_back({static_cast<std::int32_t>(v.at("id").as<std::int64_t>()), v.at("object")});
        encodedMessages.push_back(std::move(encoded));
    }
    void updateContinuousValueTooltip(const nxa::jucegui::data::Continuous&) override
    {
        ++tooltipRefreshes;
    }
    void updateDiscreteValueTooltip(const nxa::jucegui::data::Discrete&) override
    {
        // Shares its counter with the continuous overload, so a test sees the total and not which
        // kind was refreshed.
        ++tooltipRefreshes;
    }
    void showValueTooltip(const juce::Component* near) override
    {
        tooltipShown = true;
        // Hiding the tooltip leaves this pointer in place. Compare it with a component the test
        // still owns, and don't dereference it later.
        tooltipNear = near;
    }
    void hideValueTooltip() override { tooltipShown = false; }
    void repaintEditor() override { ++repaints; }

    std::vector<std::int32_t> ids() const
    {
        std::vector<std::int32_t> out;
        for (const auto& m : sent)
            out.push_back(m.id);
        return out;
    }

    std::vector<SentMessage> sent;
    std::vector<std::string> encodedMessages;
    int tooltipRefreshes{0};
    int repaints{0};
    bool tooltipShown{false};
    const juce::Component* tooltipNear{nullptr};
};
} // namespace klvn::test
