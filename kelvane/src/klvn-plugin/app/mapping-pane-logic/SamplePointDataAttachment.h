/*
 * The data a sample-point field (start, end, loop start, loop end, loop crossfade) edits: one
 * 64-bit frame position of the shown variant, presented to the field as a 32-bit integer.
 *
 * A typed position is read as a decimal number (so "2.5e3" is frame 2500 and "1e20" the end of
 * the sample) and passed through the sample tab's constraint before it is stored; a typed sign
 * followed by digits ("+250", " -1200 ") is a shift of the point by that many frames, which the
 * engine applies. Jogs step by one frame below 8,192 frames, else by 1/4,096 of the sample, and
 * stop at -1 (shown as empty text) and at the sample's length.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "nxa/jucegui/data/Discrete.h"

namespace klvn::ui::connectors
{
struct SamplePointDataAttachment : nxa::jucegui::data::Discrete
{
    SamplePointDataAttachment(std::int64_t& position,
                              std::function<void(SamplePointDataAttachment&)> changed);
    ~SamplePointDataAttachment() override;
    SamplePointDataAttachment(const SamplePointDataAttachment&) = delete;
    SamplePointDataAttachment& operator=(const SamplePointDataAttachment&) = delete;

    std::string getLabel() const override { return label; }
    int getValue() const override;
    void setValueFromGUI(const int& f) override;
    void setValueFromModel(const int& f) override;
    std::string valueToString(int v) const override;
    void setValueAsString(const std::string& s) override;
    bool trySetValueAsString(const std::string& s) override;
    int getDefaultValue() const override { return 0; }
    int getMin() const override { return -1; }
    int getMax() const override;
    void jog(int steps) override;

    /// Stores a position chosen by the user: constrained, stored, then `onValueChanged`.
    void setPositionFromGUI(std::int64_t p);

    std::int64_t& samplePosition;
    std::string label;
    std::int64_t sampleLength{0};
    std::function<void(SamplePointDataAttachment&)> onValueChanged;
    std::function<std::int64_t(std::int64_t)> constrainValue;
    std::function<void(std::int64_t)> onShiftRequested;
};
} // namespace klvn::ui::connectors
