/*
 * Files dropped on the mapping tab: a part file replaces the selected part, a multi file is
 * refused, samples and instruments become zones of the selected part and group where the
 * pointer put them (spread over the keys, layered, stacked on a key, or with Alt stacked as the
 * variants of one zone), and instrument files dropped on the left half of the map replace the
 * selected part. An SF2 file with several instruments asks which one to load.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mapping-pane-logic/MappingPaneLogic.h"
#include "sample/compound/CompoundElement.h"

namespace klvn::ui::app::shared
{
struct BrowserDragItem;
struct SampleDropSource;
} // namespace klvn::ui::app::shared

namespace klvn::ui::app::edit_screen
{
using sample::compound::CompoundElement;

/// What a drop needs of the editor beyond the engine's queue; an empty hook does nothing.
struct MappingDropHost
{
    /// The instruments of an SF2 file that lists more than one; empty for any other file.
    std::function<std::vector<CompoundElement>(const std::filesystem::path&)> instrumentChoices;
    /// Offers the instruments; the chosen one is loaded with the whole keyboard, after
    /// `replacePart` (when set) has cleared the selected part: a cancelled prompt keeps it.
    std::function<void(const std::vector<CompoundElement>&, std::function<void()> replacePart)>
        promptForMultiInstrument;
    /// Loads a part of a part or multi file (a browser element) into the selected part.
    std::function<void(const shared::SampleDropSource&)> loadPart;
    std::function<void(const std::string& title, const std::string& text)> displayError;
    /// The sidebar shows its zone list, where the new zones appear.
    std::function<void()> showZoneList;
};

/// Whether the files can be dropped, and how many items they count as: one part or multi file
/// alone, or any number of sample and instrument files.
bool acceptsMappingFileDrag(const std::vector<std::filesystem::path>& files, int& itemCount);

/// Sends the loads for files dropped at `at` (zone map pixels; below its height lies the
/// keyboard strip), `leftHalf` when the pointer is over the left half of the map.
void dropFilesOnMapping(ZoneLayoutGestures& layout, const MappingDropHost& host,
                        const std::vector<std::filesystem::path>& files, PointF at,
                        const PointerModifiers& mods, bool leftHalf);

/// Sends the loads for browser rows dropped at `at`: the dragged row alone, or (`severalRows`)
/// every selected row of the browser, in its order. A single part or instrument element loads as
/// itself, several rows as one undo step, and with Alt several sample files stack as variants.
void dropBrowserRowsOnMapping(ZoneLayoutGestures& layout, const MappingDropHost& host,
                              const std::vector<shared::BrowserDragItem>& rows, bool severalRows,
                              PointF at, const PointerModifiers& mods, bool leftHalf);
} // namespace klvn::ui::app::edit_screen
