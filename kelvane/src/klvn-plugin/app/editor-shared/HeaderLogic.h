/*
 * klvn::ui::app::shared: what the header bar decides without a toolkit: which files the name's
 * jog arrows step through, which neighbour a jog loads, what a dropped file asks and sends, and
 * names cut to a byte limit without splitting a character.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor-responses/EditorModel.h"
#include "editor-responses/EditorSends.h"

namespace klvn::ui::app::shared
{
inline constexpr std::string_view partExtension{".klp"};
inline constexpr std::string_view multiExtension{".klm"};

/// Whether the path's extension is `extension`, without regard to letter case.
bool hasExtension(const std::filesystem::path& p, std::string_view extension);

/// The regular files beside `file` (in its folder) with the extension, in path order; an empty
/// path, a missing folder or a file-system error gives none.
std::vector<std::filesystem::path> siblingFiles(const std::filesystem::path& file,
                                                std::string_view extension);

/// The file a jog loads: none for direction 0 or fewer than two siblings; else the next (or
/// previous) one after `current`, wrapping; when `current` is not listed, the first file going
/// forward and the last going back.
std::optional<std::filesystem::path> jogNeighbour(const std::vector<std::filesystem::path>& files,
                                                  const std::filesystem::path& current,
                                                  int direction);

/// At most `maxBytes` bytes of the text, cut before a partial UTF-8 character.
std::string truncateUtf8(std::string_view text, std::size_t maxBytes);

/// A file dropped on the header and the question asked before it replaces anything.
struct HeaderDrop
{
    bool multi;
    std::filesystem::path file;
    std::string title, message;
};

/// Accepts a drag of exactly one part or multi file.
bool acceptsHeaderDrag(const std::vector<std::string>& files);
/// The drop's question; none unless exactly one file was dropped.
std::optional<HeaderDrop> headerDrop(const std::vector<std::string>& files);

/// The change detection of the header's status figures: each call answers what to show, or
/// nothing when the display stays as it is.
struct HeaderStatus
{
    /// "N %" without decimals; changes of 1.5 or less are not shown, figures below 1 show 0 once,
    /// and a figure that is not a number changes nothing.
    std::optional<std::string> cpuText(float percent);
    /// Megabytes with two decimals below 10, one below 100, none above, then " MB".
    std::optional<std::string> memoryText(std::int64_t bytes);
    /// The square roots of the levels clamped to 0..8, when they moved by more than 1e-6.
    std::optional<std::pair<float, float>> vuLevels(float left, float right);

    float lastCpu{-100.f};
    std::int64_t lastMemory{-1};
    float lastLeft{0.f}, lastRight{0.f};
};

/// A file location the engine reported (message 26): the multi's or one part's. One that was
/// never reported is an empty path.
struct PatchLocation
{
    std::filesystem::path path;
    bool mono{false};
};
/// The multi's location for a negative part, else that part's.
PatchLocation patchLocation(const EngineCopies& copies, int part);
/// The part's name: the "nm" text of the editor's copy of its names (empty when none arrived).
std::string partName(const EngineCopies& copies, int part);

/// What the header's name label shows. Part mode holds on the edit screen while its sidebar
/// shows the group or zone tab: the selected part's name, prefix and file; otherwise the multi's.
struct PatchNameDisplay
{
    bool partMode{false};
    std::string prefix, name;
    std::filesystem::path file;
    std::string_view extension{multiExtension};
};
PatchNameDisplay patchNameDisplay(const EditorModel& model);

/// A committed rename of what `shown` shows. An empty or unchanged text sends nothing (false).
/// In part mode the name, cut to 255 bytes at a character boundary, goes into the editor's copy
/// of the part's names, which is sent whole (122); in multi mode the text is sent as 7.
bool sendRename(EditorSends& sends, EngineCopies& copies, const PatchNameDisplay& shown,
                const std::string& text);

/// The engine states the reset menu offers, in menu order: label and resource name.
struct BuiltInTemplate
{
    const char* label;
    const char* resource;
};
inline constexpr BuiltInTemplate builtInTemplates[]{{"Empty Part", "InitSampler.dat"},
                                                    {"16 Empty Parts", "InitSamplerMulti.dat"},
                                                    {"Basic Synth", "InitSynth.dat"}};

/// The user's templates: the multi and part files directly inside the folder, by file name, each
/// labelled with its stem. A missing folder is no error; a folder that cannot be listed gives
/// what was listed before the failure and the error's text.
struct UserTemplates
{
    struct Entry
    {
        std::string label;
        std::filesystem::path file;
    };
    std::vector<Entry> multis, parts;
    std::string error;
};
UserTemplates listUserTemplates(const std::filesystem::path& folder);
/// The startup default's menu label: "Part: " and the stem for a part file, else "Multi: ".
std::string startupEntryLabel(const std::filesystem::path& file);

/// The load that a confirmed drop or a jog sends: a multi file as LoadMulti, a part file as
/// LoadPartInto the part selected now.
void sendLoad(EditorSends& sends, bool multi, const std::filesystem::path& file,
              std::int16_t selectedPart);
} // namespace klvn::ui::app::shared
