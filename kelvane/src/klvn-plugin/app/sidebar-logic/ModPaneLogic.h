/*
 * The modulation matrix pane's decisions without a toolkit: the editor's copy of a routing row
 * and of the matrix metadata (read from the engine's messages 10 to 13), what a row shows, its
 * menus as data (source, via, curve and target), the depth tooltip, the row layout, and the
 * messages a row sends (41 and 43 row updates, 42 reorder, 12 and 13 edit brackets).
 *
 * A menu is a list of `MenuItem`s; a choice carries the change it makes to the row (`RowChange`),
 * which the row component applies to the pane's copy before it sends the row, or the context
 * menu's command (`RowCommand`).
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tao/json/forward.hpp>

#include "nxa/basic_blocks/params/ParamMetaData.h"

#include "editor-responses/MenuModel.h"
#include "editor-responses/Rect.h"

namespace klvn::ui::app
{
class EditorSends;
struct MatrixPaneState;
} // namespace klvn::ui::app

namespace klvn::ui::app::edit_screen
{
using nxa::basic_blocks::params::ParamMetaData;
using nxa::basic_blocks::params::TextOptions;

inline constexpr int numModRows{18};

/// A source or target: group code, code within the group, instance index.
struct EndpointId
{
    std::uint32_t gid{0};
    std::uint32_t tid{0};
    std::uint32_t index{0};
    bool operator==(const EndpointId&) const = default;
};

constexpr std::uint32_t fourCC(const char (&s)[5])
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

/// What the engine adds to each row it sends: whether the selection agrees on the row, and the
/// target's description, current value and display flags.
struct RoutingExtra
{
    bool selConsistent{true};
    ParamMetaData targetMetadata;
    float targetBaseValue{0.f};
    TextOptions targetFeatures;
};

struct RoutingRow
{
    bool active{true};
    std::optional<EndpointId> source;
    std::optional<EndpointId> sourceVia;
    std::optional<EndpointId> target;
    std::optional<std::uint32_t> curve;
    std::int16_t srcLMS{0};
    std::int16_t srVLMS{0};
    bool srcLE{true};
    bool srVLE{true};
    std::int16_t appm{0};
    float depth{0.f};
    std::optional<RoutingExtra> extraPayload;
};

using RoutingRows = std::array<RoutingRow, numModRows>;

/// The row's wire form (never with the extra payload).
tao::json::value routingRowToJson(const RoutingRow& row);
/// Reads a row as the engine writes it; absent keys keep the defaults. Throws on a value of the
/// wrong type.
RoutingRow routingRowFromJson(const tao::json::value& v);
/// {"routes": [...]}: rows past the 18th are ignored, missing ones are default rows.
RoutingRows routingTableFromJson(const tao::json::value& v);

struct MatrixSourceEntry
{
    EndpointId id;
    std::string path;
    std::string name;
};
struct MatrixTargetEntry
{
    EndpointId id;
    std::string group;
    std::string name;
    std::string shortGroup;
    std::string shortName;
    std::int32_t flags{0}; // bit 0 allows multiplicative, bit 1 switches to it
    bool enabled{true};
    bool separatorBefore{false};
};
struct MatrixCurveEntry
{
    std::uint32_t id{0};
    std::string group;
    std::string name;
};
struct MatrixMetadata
{
    bool active{false};
    std::vector<MatrixSourceEntry> sources;
    std::vector<MatrixTargetEntry> targets;
    std::vector<MatrixCurveEntry> curves;
    std::vector<std::pair<EndpointId, std::int32_t>> sourcePolarities;
};

/// The metadata from the lists the response handler kept. Throws on an entry of the wrong shape.
MatrixMetadata matrixMetadataFromPane(const MatrixPaneState& pane);

/// "Macro n" for a macro source of index n - 1.
std::string defaultMacroName(std::uint32_t index);
bool isMacroSource(const EndpointId& id);

/// What a row shows after a refresh.
struct RowView
{
    bool consistent{true};
    std::string power;
    std::string source{"SOURCE"};
    std::string via{"VIA"};
    std::string target{"TARGET"};
    std::string curve{"-"};
    bool targetDimmed{false};
    /// Whether the target lets the user choose the application mode; kept from the previous
    /// refresh while the row's target is not in the metadata.
    bool targetAllowsMultiplicative{false};
    bool showModeButton{false};
    std::string modeGlyph{"add-mod"};
    std::string makeConsistentLabel;
};
RowView rowView(const MatrixMetadata& md, const RoutingRow& row, int index,
                bool previousAllowsMultiplicative);
/// "source[ x via][ through curve] to target[ (inactive)]" of the inconsistent row's button.
std::string rowSummary(const MatrixMetadata& md, const RoutingRow& row);

/// The row's polarity through via, curve and application mode: 0 unipolar, 1 bipolar, 2 negative.
std::int32_t rowPolarity(const MatrixMetadata& md, const RoutingRow& row,
                         bool targetAllowsMultiplicative);

/// A change a menu item makes to the pane's copy of the row, how it is sent, and whether the
/// row refreshes at once.
struct RowChange
{
    std::function<void(RoutingRow&)> edit;
    bool resend{false};
    bool refresh{true};
    /// Set by a target choice: the row's new `targetAllowsMultiplicative`.
    std::optional<bool> allowsMultiplicative{};
};

/// What an item of the row context menu does to the row or with it.
struct RowCommand
{
    enum Kind
    {
        Copy,
        Paste,
        DuplicateTo,
        SwapWith,
        MoveTo
    };
    Kind kind{Copy};
    int other{-1};
};

/// What a choice of a row's menu does: a change to the row or a context-menu command.
struct RowMenuChoice
{
    std::optional<RowChange> change;
    std::optional<RowCommand> command;
};
using Menu = std::vector<MenuItem<RowMenuChoice>>;

/// Builds nested submenus from "/"-separated paths while items are added in list order.
class PathSubmenuStack
{
  public:
    explicit PathSubmenuStack(Menu& root) : root(root) {}
    ~PathSubmenuStack() { closeDownTo(0); }
    PathSubmenuStack(const PathSubmenuStack&) = delete;
    PathSubmenuStack& operator=(const PathSubmenuStack&) = delete;

    void addItemAtPath(const std::string& path, MenuItem<RowMenuChoice> item);
    void closeDownTo(std::size_t depth);

  private:
    struct Level
    {
        std::string name;
        Menu menu;
        bool ticked{false};
    };
    Menu& top() { return levels.empty() ? root : levels.back().menu; }
    Menu& root;
    std::vector<Level> levels;
};

inline constexpr std::array<std::int16_t, 7> smoothingChoices{0, 10, 25, 50, 100, 250, 500};

/// The smoothing time a source starts with when it is chosen for a slot, in milliseconds: 50 for
/// the MIDI controllers and the MPE timbre and pressure, 25 for the mod wheel, 100 for
/// polyphonic aftertouch, 10 for pitch bend and the note expressions, 0 for every other source.
std::int16_t defaultSourceSmoothing(const EndpointId& source);

Menu sourceMenu(const MatrixMetadata& md, const RoutingRow& row, bool forVia);
Menu curveMenu(const MatrixMetadata& md, const RoutingRow& row);
Menu targetMenu(const MatrixMetadata& md, const RoutingRow& row);
/// "Row n": copy, paste (with a clipboard), and duplicate to, swap with and move to every other
/// row.
Menu rowContextMenu(int index, bool hasClipboard);
/// Runs a context-menu command: copy fills the clipboard; paste and duplicate send the row with
/// resend; swap and move send 42.
void runRowCommand(const RowCommand& command, EditorSends& sends, bool forZone, int index,
                   const RoutingRow& row, std::optional<RoutingRow>& clipboard);

/// The application-mode button's change: appm toggled, sent with resend, no local refresh.
RowChange applicationModeToggle();

/// The depth tooltip: its title and two rows (glyph, left, centre and right texts).
struct TooltipRow
{
    std::string glyph;
    std::string left;
    std::string centre;
    std::string right;
};
struct DepthTooltip
{
    std::string title;
    std::vector<TooltipRow> rows;
    /// False for a row without target description: the rows are two plain lines.
    bool fromTarget{true};
};
DepthTooltip depthTooltip(const MatrixMetadata& md, const RoutingRow& row, const RowView& view);
/// The depth attachment's description: a bipolar percentage in steps of 0.05, named "Depth".
ParamMetaData depthMetaData();

/// A typed depth in the target's units to a depth in -1 .. 1 (clamped), or an error text.
struct DepthTypein
{
    std::optional<float> depth;
    std::string error;
};
DepthTypein depthFromTypedText(const RoutingRow& row, const std::string& text);

/// The depth popup after its header and type-in: "Additive Application" and "Multiplicative
/// Application" while the row has a target that allows the choice (each sent with resend).
Menu depthApplicationItems(const RoutingRow& row, bool targetAllowsMultiplicative);
/// The type-in's first text: the upward change in the target's units, or "Error" without a
/// target description.
std::string depthTypeinInitialText(const RoutingRow& row);
/// The alert of a typed depth that did not convert.
std::string depthTypeinErrorMessage(const std::string& text, const RoutingRow& row,
                                    const std::string& errorText);

/// Row bounds within the content: row height from the visible area, six rows to a screen.
struct MatrixLayout
{
    int rowHeight{0};
    int contentWidth{0};
    int contentHeight{0};
};
MatrixLayout matrixLayout(int areaWidth, int areaHeight, int scrollBarThickness = 6);

/// The bounds of each of the row's widgets (y is the row's top, or centred glyphs).
struct RowLayout
{
    RectI makeConsistent, power, source, sourceTimes, via, viaTimes, depth, depthArrow, curve,
        application, target;
};
RowLayout rowLayout(int width, int height);

// ---- messages ----
/// 41 (zone) or 43 (group): [index, row, resend].
void sendRowUpdate(EditorSends& sends, bool forZone, int index, const RoutingRow& row, bool resend);
/// 42: [forZone, from, to, move]: the two rows swap places, or the row moves and the rows
/// between close up.
void sendReorder(EditorSends& sends, bool forZone, int from, int to, bool move = false);
/// 12 [9, forZone, index] and 13 [true] around a depth gesture.
void sendDepthBeginEdit(EditorSends& sends, bool forZone, int index);
void sendDepthEndEdit(EditorSends& sends);
/// "modrow:<index>"; the index back from a drag description, if it is one.
std::string dragDescription(int index);
std::optional<int> rowFromDragDescription(const std::string& text);

/// The key commands of a row.
enum class RowKeyCommand
{
    Copy,
    Cut,
    Paste,
    Other
};
/// Copy fills the clipboard, cut also sends the default row, paste sends the clipboard row (not
/// handled without one). Returns whether the command was handled.
bool handleRowKeyCommand(RowKeyCommand command, EditorSends& sends, bool forZone, int index,
                         const RoutingRow& row, std::optional<RoutingRow>& clipboard);
} // namespace klvn::ui::app::edit_screen
