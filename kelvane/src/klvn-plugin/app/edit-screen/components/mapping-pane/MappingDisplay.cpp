/*
 * Ties the zone map and the keyboard strip to one model built from the editor's copies and sends.
 * New summaries, the lead zone's mapping and the active flag are written to that model, then shown
 * by repainting. Scroll and zoom bypass it: the horizontal view goes to both children so that keys
 * stay lined up with zones, the vertical one to the map alone.
 */
#include "MappingDisplay.h"

#include <algorithm>

namespace klvn::ui::app::edit_screen
{
MappingDisplay::MappingDisplay(EngineCopies& copies, EditorSends& sends, ColourSource colours)
    : model(copies, sends)
{
    layoutDisplay = std::make_unique<ZoneLayoutDisplay>(model, colours);
    layoutKeyboard = std::make_unique<ZoneLayoutKeyboard>(model, colours);
    addAndMakeVisible(*layoutDisplay);
    addAndMakeVisible(*layoutKeyboard);
    header.setTitle("Mapping zone header");
    fieldColumn.setTitle("Mapping fields");
    addAndMakeVisible(header);
    addAndMakeVisible(fieldColumn);
}

// The strip goes first, so that a held note's note-off is sent while the model still exists.
MappingDisplay::~MappingDisplay()
{
    layoutKeyboard.reset();
    layoutDisplay.reset();
}

void MappingDisplay::setZoneMappingSummaries(const std::vector<JsonRecord>& structure)
{
    model.setZoneMappingSummaries(readZoneMappingSummaries(structure));
    layoutDisplay->zoneSummariesChanged();
    repaint();
}

void MappingDisplay::setLeadZoneMapping(const ZoneMappingData& mapping)
{
    model.mappingView = mapping;
    layoutKeyboard->repaint();
}

void MappingDisplay::setActive(bool active)
{
    // A repeated call with the same state neither releases a note nor repaints.
    if (model.active == active)
        return;
    model.active = active;
    if (!active)
        layoutKeyboard->logic.releaseHeldNote();
    fieldColumn.setEnabled(active);
    header.setEnabled(active);
    repaint();
}

void MappingDisplay::setHorizontalView(double start, double zoom)
{
    layoutDisplay->setHorizontalView(start, zoom);
    // These are plain fields, so the strip needs the explicit repaint below.
    layoutKeyboard->logic.hOffset = start;
    layoutKeyboard->logic.hZoom = zoom;
    layoutKeyboard->repaint();
}

void MappingDisplay::setVerticalView(double start, double zoom)
{
    layoutDisplay->setVerticalView(start, zoom);
}

void MappingDisplay::resized()
{
    const int W = getWidth(), H = getHeight();
    header.setBounds(0, 0, W, 20);
    // At 800 by 400 the map is 594 by 362 and the strip fills y 382 to 400. At height 30 the map
    // shrinks to nothing and the strip keeps 10.
    const int mapWidth = std::max(0, W - 206);
    const int mapHeight = std::max(0, H - 20);
    layoutDisplay->setBounds(0, 20, mapWidth, std::max(0, mapHeight - 18));
    layoutKeyboard->setBounds(0, 20 + std::max(0, mapHeight - 18), mapWidth,
                              std::min(18, mapHeight));
    fieldColumn.setBounds(W - 206, 20, 206, mapHeight);
}
} // namespace klvn::ui::app::edit_screen
