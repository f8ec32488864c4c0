/*
 * The mapping tab's decisions without a toolkit: the zone summaries of the current part, range
 * changes of the selected zones (`MappingDisplayModel::applyDelta` and `applyAbsolute`), the zone
 * map's coordinates, handles and mouse gestures (`ZoneLayoutGestures`), the largest free
 * rectangle around a point (`createEmptyZoneAt`), where dropped samples land (`spansForDrop`)
 * and how the map previews it while they are dragged (`dropPreview`), and the keyboard strip's
 * notes, root-key drags, sounding keys and octave labels (`ZoneLayoutKeyboardLogic`).
 *
 * The components hand these classes pointer positions in their own pixels and the modifier keys
 * of the event; everything the gestures change goes to the engine through `EditorSends`. The
 * ranges are checked and moved with the same functions the engine applies them with
 * (protocol/MappingRanges.h), so the map shows the engine's result before the engine answers.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/EngineToClientReaders.h"
#include "protocol/MappingRanges.h"

#include "editor-responses/EditorModel.h"
#include "editor-responses/EditorSends.h"
#include "editor-responses/Rect.h"

namespace klvn::ui::app::edit_screen
{
using engine::KeyboardRange;
using engine::VelocityRange;
using engine::ZoneMappingData;
using messaging::client::JsonRecord;
using messaging::client::WireZoneAddress;

/// Modifier keys and buttons of a pointer event, as bits.
struct PointerModifiers
{
    bool shift{false};
    bool ctrl{false}; // the command key
    bool alt{false};
    bool right{false};
    bool middle{false};
};

struct PointF
{
    double x{0.0};
    double y{0.0};
    bool operator==(const PointF&) const = default;
};

/// Feature bits of a zone summary that the map reads.
enum ZoneSummaryFeature : std::int32_t
{
    summaryMissingSamples = 1,
    summaryGroupLinked = 64
};

/// One zone of the current part as the part's structure message reports it.
struct ZoneMappingSummary
{
    WireZoneAddress address{};
    KeyboardRange keyboardRange{};
    VelocityRange velocityRange{};
    std::string name;
    std::int32_t features{0};
    bool operator==(const ZoneMappingSummary&) const = default;
};

/// Reads the summaries of a part structure message ({"a", "kr", "vr", "name", "features"}); a
/// missing key keeps its default, and an entry that is not an object or holds a value of the
/// wrong kind is skipped.
std::vector<ZoneMappingSummary> readZoneMappingSummaries(const std::vector<JsonRecord>& records);

class ZoneLayoutGestures;

/// The mapping tab's state and its range changes (the toolkit-free half of the mapping display).
class MappingDisplayModel
{
  public:
    MappingDisplayModel(EngineCopies& copies, EditorSends& sends) : copies(copies), sends(sends) {}

    /// Moves the named ranges of the selected zones by the deltas, which come back clamped so
    /// that no selected zone leaves 0..127. Returns 0 when nothing moved or one selected zone
    /// refused the move (nothing is sent), else 1 key axis, 2 velocity axis, 3 both. With
    /// `leadOnly` (Alt held) the engine moves the lead zone alone and the summaries stay.
    int applyDelta(std::int32_t dimensions, std::int32_t& keyDelta, std::int32_t& velocityDelta,
                   bool updateLead, bool leadOnly);
    /// Sets one bound of the selected zones (of the lead alone with `leadOnly`); false when a
    /// tested zone refuses the value.
    bool applyAbsolute(std::int32_t dimensions, std::int32_t keyValue, std::int32_t velocityValue,
                       bool leadOnly);

    void setZoneMappingSummaries(std::vector<ZoneMappingSummary> zones);
    void setLeadZone(const WireZoneAddress& lead);

    /// The lead zone or one of the selected zones.
    bool isSelected(const WireZoneAddress& a) const;
    bool isLead(const WireZoneAddress& a) const;
    /// A zone of the lead zone's group or of a group that holds a selected zone or is selected.
    bool isShown(const ZoneMappingSummary& s) const;
    void sendRequestPartStructure();

    EngineCopies& copies;
    EditorSends& sends;
    std::vector<ZoneMappingSummary> zoneSummaries;
    ZoneMappingData mappingView{}; // the lead zone's mapping as the engine last sent it
    bool beginEditPending{false};
    bool active{true};
    bool showZoneNames{true};
    /// Zones keep their ranges under mouse drags while set (the zone header's lock).
    bool zoneLock{false};
    ZoneLayoutGestures* layoutDisplay{nullptr};

    /// A drag over the tab, which the zone map and the keyboard strip preview: set while it is
    /// over; the number of dragged items, the pointer in the zone map's pixels (below its height
    /// lies the strip) and the kind of a single dragged item (0 none, 1 multi, 2 part,
    /// 3 instrument, 4 sample).
    bool isDraggingOver{false};
    int dragItemCount{0};
    PointF dragPosition{};
    int dropKind{0};
    /// The Ctrl gesture's anchor, -1 when none; the preview keeps it and a drop uses it.
    double curveAnchor{-1.0};
    /// Samples are being dragged over the tab (no single multi, part or instrument file): the
    /// map and the strip show where they would land.
    bool showsDropPreview() const noexcept
    {
        return isDraggingOver && (dropKind == 0 || dropKind == 4);
    }
};

/// The zone map's axes: key across, velocity up, in a view of W by H pixels scrolled and zoomed.
struct ZoneLayoutGeometry
{
    double width{0.0};
    double height{0.0};
    double hOffset{0.0};
    double hZoom{1.0};
    double vOffset{0.0};
    double vZoom{1.0};

    double keyToX(double key) const noexcept;
    double velocityToY(double velocity) const noexcept;
    RectD rectangleForZone(const KeyboardRange& key, const VelocityRange& velocity) const noexcept;
    RectD rectangleForZone(const ZoneMappingSummary& s) const noexcept
    {
        return rectangleForZone(s.keyboardRange, s.velocityRange);
    }
    /// Whole keys and velocities between two points of a drag (upward is positive); 0 on an
    /// axis without extent.
    std::int32_t keyDelta(double fromX, double toX) const noexcept;
    std::int32_t velocityDelta(double fromY, double toY) const noexcept;
    /// The nearest key and velocity to a point; an axis without extent gives 0.
    std::int32_t nearestKey(double x) const noexcept;
    std::int32_t nearestVelocity(double y) const noexcept;
    /// The continuous key and the upward velocity position of a point, for drawn zones.
    double continuousKey(double x) const noexcept;
    double velocityFromTop(double y) const noexcept;
};

/// The placement of one dropped sample.
struct DropSpan
{
    std::int16_t rootKey{60};
    std::int16_t keyStart{0};
    std::int16_t keyEnd{127};
    std::int16_t velocityStart{0};
    std::int16_t velocityEnd{127};
    bool operator==(const DropSpan&) const = default;
};

struct DropPlacement
{
    int count{1};
    float key{60.f};             // 0..128 under the pointer
    float verticalFraction{1.f}; // 0 top of the zone map .. 1 bottom
    bool belowDisplay{false};    // over the keyboard strip
    bool farBelowDisplay{false}; // over the strip's lower half
    bool shiftDown{false};
    bool altDown{false};
    float velocityCurve{0.f}; // -1..1 from the Ctrl gesture
};

/// What the zone map draws while samples are dragged over it: the spans' rectangles (key start to
/// past key end, velocity start to velocity end), a divider at the start of every span but the
/// first (a vertical line for a span over all velocities, else a horizontal one along its bottom),
/// and, when several samples share one span, the text "N variants".
struct DropPreview
{
    struct Line
    {
        PointF from;
        PointF to;
        bool operator==(const Line&) const = default;
    };
    std::vector<DropSpan> spans;
    std::vector<RectD> areas;
    std::vector<Line> dividers;
    std::string label;
};

/// One span per sample: spread over the keys, layered over the velocities (Shift, or the upper
/// half of the keyboard strip), stacked on one key (its lower half), or one shared span (Alt).
std::vector<DropSpan> spansForDrop(const DropPlacement& placement);

/// The six integers of an empty zone to create: part, group, keys and velocities.
using EmptyZoneRequest = std::array<std::int32_t, 6>;

/// The largest free rectangle around the key and velocity under a point, among the shown zones.
EmptyZoneRequest emptyZoneAround(std::int32_t key, std::int32_t velocity,
                                 const std::vector<ZoneMappingSummary>& shown,
                                 const std::optional<WireZoneAddress>& leadGroup);

/// The zone map's gestures: handles around the lead zone, selection clicks, range drags, the
/// rubber band, drawn zones, and what a drop would create.
class ZoneLayoutGestures
{
  public:
    enum class DragMode
    {
        none,
        velocityEdge,
        keyEdge,
        corner,
        move,
        rubberBand,
        drawZone
    };

    explicit ZoneLayoutGestures(MappingDisplayModel& owner);
    ~ZoneLayoutGestures();
    ZoneLayoutGestures(const ZoneLayoutGestures&) = delete;
    ZoneLayoutGestures& operator=(const ZoneLayoutGestures&) = delete;

    void setLeadZoneBounds(const ZoneMappingSummary& lead);
    void clearLeadZoneBounds();
    /// Recomputes the handles from the kept lead summary (after a zoom change).
    void refreshLeadZoneBounds();

    /// The pointer's shape over the map.
    enum class Cursor
    {
        normal,
        leftRight,
        upDown,
        topLeftCorner,
        topRightCorner,
        bottomRightCorner,
        bottomLeftCorner,
        draggingHand
    };
    /// The shape at `p`: a handle's resize shape, the hand over the lead zone, else the normal
    /// one. While the zone lock holds the zones nothing can be dragged, so it is always normal.
    Cursor cursorAt(PointF p) const;

    void mouseDown(PointF p, const PointerModifiers& mods);
    void mouseDrag(PointF p, const PointerModifiers& mods);
    void mouseUp(PointF p, const PointerModifiers& mods);
    /// Creates the largest free zone around the point (the "Create Empty Zone" item).
    void createEmptyZoneAt(PointF p);
    /// The spans a drop of `count` samples at the point would create (point in this display's
    /// pixels; below its height lies the keyboard strip).
    std::vector<DropSpan> dropSpansAt(PointF p, int count, const PointerModifiers& mods);
    /// The preview of the drag over the tab (empty while none is shown), from the same spans a
    /// drop at the drag's position would create.
    DropPreview dropPreview(const PointerModifiers& mods);
    /// A double click on the lead zone shows the sample tab.
    void mouseDoubleClick(PointF p);

    /// The shown summaries, in list order.
    std::vector<const ZoneMappingSummary*> shownZones() const;
    RectD bandRectangle() const noexcept;

    MappingDisplayModel& owner;
    ZoneLayoutGeometry geometry;
    std::optional<ZoneMappingSummary> leadSummary;
    DragMode dragMode{DragMode::none};
    bool keyEdgeIsHigh{false};
    bool velocityEdgeIsHigh{false};
    std::vector<RectD> velocityEdgeHandles; // top, bottom
    std::vector<RectD> keyEdgeHandles;      // left, right
    std::vector<RectD> cornerHandles;       // top-left, top-right, bottom-right, bottom-left
    std::vector<RectD> bodyHandles;
    PointF pressPosition{};
    PointF bandStart{};
    PointF dragAnchor{};
    std::vector<WireZoneAddress> bandSelection;
    /// User defaults: range edits start in the group list too; a zone move takes its root key.
    bool zoneEditsInGroupMode{false};
    bool moveRootKeyWithZone{true};

    /// What the press asks of the components around the map (each may stay empty).
    std::function<void()> switchSidebarToZones;
    std::function<void(const WireZoneAddress&)> showZoneMenu;
    std::function<void(PointF)> showNonZoneMenu;
    std::function<void()> showSampleTab;

  private:
    void updateBandSelection(const RectD& band);
};

/// The keyboard strip: notes played from the mouse, and drags of the lead zone's root key.
class ZoneLayoutKeyboardLogic
{
  public:
    explicit ZoneLayoutKeyboardLogic(MappingDisplayModel& owner) : owner(owner) {}
    /// A held note is let go: a strip that goes away or is hidden never leaves a note sounding.
    ~ZoneLayoutKeyboardLogic() { releaseHeldNote(); }
    ZoneLayoutKeyboardLogic(const ZoneLayoutKeyboardLogic&) = delete;
    ZoneLayoutKeyboardLogic& operator=(const ZoneLayoutKeyboardLogic&) = delete;

    /// The key under x in a strip `width` pixels wide, or -1.
    int keyAt(double x, double width) const noexcept;
    void mouseDown(double x, double y, double width, double height);
    void mouseDrag(double x, double y, double width, double height);
    void mouseUp();
    /// Sends the held note's note-off, if any, and ends a root-key drag.
    void releaseHeldNote();

    /// The keys' voice states from the editor's table of playing voices: every key starts at 0,
    /// then each active voice in table order sets its key (0..127; others are ignored) to 1 while
    /// it is held, else 2, so a later voice overwrites an earlier one.
    void clearVoiceStates() noexcept { voiceStates.fill(0); }
    void addVoice(std::int64_t key, bool gated) noexcept;
    /// The label of the octave starting at key 12 n: "C" and n - 1 plus the editor's octave
    /// offset (C-1 to C9 with none).
    static std::string octaveLabel(int n);

    MappingDisplayModel& owner;
    int heldNote{-1};
    bool draggingRootKey{false};
    double hOffset{0.0};
    double hZoom{1.0};
    std::array<std::uint8_t, 128> voiceStates{};
};
} // namespace klvn::ui::app::edit_screen
