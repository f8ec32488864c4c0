/*
 * nxa::jucegui::components::ToolTip: the small styled panel shown beside a control (style class
 * "tooltip"): a title line, a rule, and below it rows of an optional glyph and up to three texts
 * (left-aligned, centred, right-aligned), each in the label font or the monospace data font.
 *
 * The owner assigns the title and rows, calls `resetSizeFromData` (the tooltip sizes itself and
 * leaves its position alone), and places, shows and hides it. Colours and fonts always come from
 * the class "tooltip" of the sheet in reach, whatever custom class is set; without a sheet the
 * tooltip is neither measured nor painted.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <string>
#include <vector>

#include "nxa/jucegui/components/GlyphPainter.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
struct ToolTip : public juce::Component, public style::ComponentStyleConsumer
{
    struct Row
    {
        Row() = default;
        /// A row of one left-aligned text in the label font.
        Row(std::string left) : leftAlignText(std::move(left)) {}

        std::int32_t glyph{0};
        bool hasGlyph{false};
        std::string leftAlignText, centerAlignText, rightAlignText;
        bool leftIsMonospace{false}, centerIsMonospace{false}, rightIsMonospace{false};
        bool drawLRArrow{false}, drawRLArrow{false}; // carried for the owner; not drawn
    };

    static constexpr int glyphWidth{18};

    ToolTip();

    /// Replaces the title and the rows, measures them and repaints.
    void setTooltipTitleAndData(const std::string& title, const std::vector<Row>& rows);
    void resetSizeFromData();
    int getRowHeight(int row);
    int getRowWidth(int row);
    void paint(juce::Graphics& g) override;

    juce::Justification titleJustification{juce::Justification::topLeft};
    std::string tooltipTitle;
    std::vector<Row> tooltipData;

  private:
    juce::Colour tooltipColour(const std::string& property);
    juce::Font tooltipFont(const std::string& property);
};
} // namespace nxa::jucegui::components
