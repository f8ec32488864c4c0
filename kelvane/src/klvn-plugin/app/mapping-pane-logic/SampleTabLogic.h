/*
 * The sample tab's decisions without a toolkit: the sample points of a variant and their limits,
 * zero crossings, the waveform's frame-to-pixel mapping, its handles and marker drags, a peak
 * pyramid per sample so that redrawing a waveform costs the same for any sample length, and the
 * folder step that loads the next or previous file of a sample's folder.
 *
 * A sample is read through `SampleFrames`, a view of its channel blocks that the caller fills
 * from the loaded sample; nothing here keeps a sample alive.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <locale>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tao/json/value.hpp>

#include "editor-responses/EditorModel.h"
#include "editor-responses/EditorSends.h"
#include "mapping-pane-logic/MappingPaneLogic.h"

namespace klvn::ui::app::edit_screen
{
/// The frames of one loaded sample: 16-bit or float blocks for up to two channels.
struct SampleFrames
{
    int channels{0};
    std::int64_t frameCount{0};
    const std::int16_t* int16Data[2]{nullptr, nullptr};
    const float* floatData[2]{nullptr, nullptr};

    bool usable() const noexcept
    {
        return channels > 0 && frameCount > 0 &&
               (int16Data[0] != nullptr || floatData[0] != nullptr);
    }
    /// Channel c's value at frame i as -1..1 (16-bit frames divided by 32767).
    float value(int c, std::int64_t i) const noexcept;
    /// The sum of every channel at frame i (16-bit frames as raw integers).
    double channelSum(std::int64_t i) const noexcept;
    /// The sample library's zero-crossing search over these frames: the crossing nearest p
    /// within lo..hi (the earlier at equal distance); -1 when there is none or no frames.
    std::int64_t nearestZeroCrossing(std::int64_t p, std::int64_t lo,
                                     std::int64_t hi) const noexcept;
};

/// The four movable sample points.
enum class SnapPoint : int
{
    start = 0,
    end = 1,
    loopStart = 2,
    loopEnd = 3
};

/// The members of a variant that the waveform and the point fields edit, with their position
/// and size in the engine's variant record (the engine checks both).
struct VariantMember
{
    const char* key;
    std::int64_t offset;
    std::uint64_t size;
};
namespace variant_members
{
inline constexpr VariantMember startSample{"startSample", 72, 8};
inline constexpr VariantMember endSample{"endSample", 80, 8};
inline constexpr VariantMember startLoop{"startLoop", 88, 8};
inline constexpr VariantMember endLoop{"endLoop", 96, 8};
inline constexpr VariantMember loopFade{"loopFade", 128, 8};
inline constexpr VariantMember loopCurve{"loopCurve", 136, 4};
inline constexpr VariantMember interpolationType{"interpolationType", 104, 4};
inline constexpr VariantMember playMode{"playMode", 108, 4};
inline constexpr VariantMember loopActive{"loopActive", 112, 1};
inline constexpr VariantMember playReverse{"playReverse", 113, 1};
inline constexpr VariantMember loopMode{"loopMode", 116, 4};
inline constexpr VariantMember loopDirection{"loopDirection", 120, 4};
inline constexpr VariantMember loopCountWhenCounted{"loopCountWhenCounted", 124, 4};
inline constexpr VariantMember pitchOffset{"pitchOffset", 144, 4};
inline constexpr VariantMember amplitude{"amplitude", 148, 4};
inline constexpr VariantMember pan{"pan", 152, 4};
/// The zone's variant playback mode, after the 16 variants of the zone's variants record.
inline constexpr std::int64_t variantPlaybackModeOffset{16 * 160};
} // namespace variant_members

/// The sample points and loop settings of one variant.
struct VariantPoints
{
    bool active{false};
    std::int64_t startSample{-1};
    std::int64_t endSample{-1};
    std::int64_t startLoop{-1};
    std::int64_t endLoop{-1};
    std::int64_t loopFade{0};
    bool loopActive{false};
    bool playReverse{false};
    bool loopForward{true};
    float loopCurve{1.f};
    float normalizationAmplitude{1.f};
    std::int32_t interpolationType{
        0};                        // 0 sinc, 1 linear, 2 zero-order anti-aliased, 3 hold, 4 cubic
    std::int32_t playMode{0};      // 0 normal, 1 on release
    std::int32_t loopMode{0};      // 0 during the voice, 1 while gated, 2 for a count
    std::int32_t loopDirection{0}; // 0 forward, 1 alternate
    std::int32_t loopCountWhenCounted{0};
    float pitchOffset{0.f}; // semitones
    float amplitude{1.f};   // linear gain
    float pan{0.f};

    /// Reads a variant of the engine's variants record; absent members keep their defaults.
    static VariantPoints fromJson(const tao::json::value& v);
    /// The crossfade the loop points keep clear of the sample start and the loop's other end:
    /// the fade within the loop and the lead-in, while the loop is on; 0 otherwise.
    std::int64_t loopFadeMargin() const noexcept;
    std::int64_t& point(SnapPoint p) noexcept;
    std::int64_t point(SnapPoint p) const noexcept;
};

/// Limits a proposed position of one point: within 0..frameCount (a point past the sample
/// would have voices read outside it) and clear of the other points and the loop crossfade.
std::int64_t constrainSamplePoint(SnapPoint which, std::int64_t value, const VariantPoints& v,
                                  std::int64_t frameCount);
/// A typed or computed position as a frame within 0..frameCount; NaN gives 0.
std::int64_t samplePointFromDouble(double value, std::int64_t frameCount) noexcept;
/// A typed position ("1200", "1e20", " 5.5 "), clamped to the sample; none when unreadable.
std::optional<std::int64_t> samplePointFromText(std::string_view text, std::int64_t frameCount);

/// Minimum and maximum per bucket of 256 frames, then of 4 buckets per level, for each channel:
/// the minimum and maximum over any frame range cost O(levels + 2 x 256) whatever its length.
class SamplePeakPyramid
{
  public:
    static constexpr std::int64_t baseBucket = 256;
    static constexpr std::int64_t fanOut = 4;

    explicit SamplePeakPyramid(const SampleFrames& frames);
    /// Minimum and maximum of channel c over frames [from, to); {0, 0} when empty.
    std::pair<float, float> range(int c, std::int64_t from, std::int64_t to) const noexcept;
    std::int64_t frameCount() const noexcept { return frames.frameCount; }
    /// Whether the pyramid was built from these very frames (the same blocks and length).
    bool builtFrom(const SampleFrames& f) const noexcept
    {
        return f.frameCount == frames.frameCount && f.channels == frames.channels &&
               f.int16Data[0] == frames.int16Data[0] && f.floatData[0] == frames.floatData[0];
    }

  private:
    SampleFrames frames;
    // levels[c][l] holds (min, max) pairs of buckets of 256 x 4^l frames.
    std::vector<std::vector<std::vector<std::pair<float, float>>>> levels;
};

/// Keeps one pyramid per sample identity (the last 16 asked for), built the first time a waveform
/// asks for it and again when the identity's frames are other blocks (the sample was loaded
/// anew): a pyramid reads the frames it was built from, which only the caller's lookup keeps
/// alive.
class SamplePeakCache
{
  public:
    /// Pyramids kept at most: one per variant of the shown zone.
    static constexpr std::size_t maxEntries = 16;

    const SamplePeakPyramid& pyramidFor(const std::string& sampleKey, const SampleFrames& frames);
    void forget(const std::string& sampleKey);

  private:
    std::vector<std::pair<std::string, std::shared_ptr<SamplePeakPyramid>>> entries;
};

/// The waveform's view of one variant: frame and pixel mapping, paths, handles, marker drags.
struct WaveformView
{
    int x0{0}, y0{0}, width{0}, height{0};
    double hStart{0.0}, hZoom{1.0}, vStart{0.0}, vZoom{1.0};

    /// -1 without a sample.
    int sampleToPixel(std::int64_t frame, bool clamp, const VariantPoints& v,
                      std::int64_t frameCount) const noexcept;
    std::int64_t pixelToSample(double x, const VariantPoints& v,
                               std::int64_t frameCount) const noexcept;
    int drawWidth() const noexcept { return width >= 5 ? width - 4 : 0; }
};

/// One peak column of a path: the pixel and the (y of the maximum, y of the minimum).
struct PeakColumn
{
    float x{0.f};
    float yMax{0.f};
    float yMin{0.f};
};

/// The peak columns of each shown channel for the visible range, about one per pixel, read from
/// the sample's pyramid.
std::vector<std::vector<PeakColumn>> buildPeakColumns(const WaveformView& view,
                                                      const VariantPoints& v,
                                                      const SamplePeakPyramid& peaks,
                                                      int channelsShown);

/// The six handles of a waveform: start, end, loop start, loop end and the two crossfade ends;
/// an empty one takes no click.
struct WaveformHandles
{
    RectI start, end, loopStart, loopEnd, loopStartFade, loopEndFade;
    static WaveformHandles build(const WaveformView& view, const VariantPoints& v,
                                 std::int64_t frameCount);
};

/// What a marker drag writes: each change goes into the tab's copy first, then to the engine.
class VariantEditSink
{
  public:
    virtual ~VariantEditSink() = default;
    virtual void beginVariantEdit() = 0;
    virtual void sendVariantFieldUpdate(const VariantMember& member) = 0;
    virtual void endVariantEdit() = 0;
};

/// The marker drags of a waveform: press on a handle, drag, release.
class WaveformMarkerDrag
{
  public:
    /// 0 none, 1 start, 2 end, 3 loop start, 4 loop end, 5/6 the crossfade before the loop
    /// start/end.
    int dragTarget{0};
    float grabOffset{0.f};
    float pressY{0.f};
    float pressCurve{0.f};
    std::vector<std::pair<int, std::int64_t>> snapPoints; // (pixel, frame) of stored markers

    /// True when the press took a handle (and the edit was opened).
    bool mouseDown(int x, int y, const PointerModifiers& mods, const WaveformHandles& handles,
                   const WaveformView& view, VariantPoints& v, std::int64_t frameCount,
                   VariantEditSink& sink);
    void mouseDrag(double x, double y, const PointerModifiers& mods, const WaveformView& view,
                   VariantPoints& v, const SampleFrames* sample, VariantEditSink& sink);
    void mouseUp(VariantEditSink& sink);
};

/// One browser row dropped on the variant tabs: a file (its UTF-8 path) or an element of a
/// container (its JSON record).
struct VariantDropRow
{
    std::optional<std::string> path;
    std::optional<tao::json::value> element;
};
/// An error the sample tab shows: title and text.
using SampleTabError = std::pair<std::string, std::string>;

/// The sample tab's copy of the lead zone's variants and its sends.
class VariantEditModel : public VariantEditSink
{
  public:
    VariantEditModel(EngineCopies& copies, EditorSends& sends) : copies(copies), sends(sends) {}

    /// Takes the engine's variants record ({"variants": [...]}).
    void setVariants(const tao::json::value& record);
    /// Takes a record the engine made before the tab sent the edits of `keys`: those members of
    /// the selected variant (and, as the edits wrote them, of the others) keep the tab's values.
    void setVariantsKeeping(const tao::json::value& record, const std::vector<std::string>& keys);
    VariantPoints& selected() noexcept { return points[selectedVariation % 16]; }

    void beginVariantEdit() override;
    /// Writes the member of the selected variant into the copy of the record (and, with "EDIT
    /// ALL", into every other active variant, unless it is a sample point), then sends the
    /// selected variant's record.
    void sendVariantFieldUpdate(const VariantMember& member) override;
    void endVariantEdit() override;
    /// Message 34: moves sample point 0..4 of the selected variant by `amount` frames.
    void shiftVariantMarker(std::int32_t point, std::int64_t amount);
    /// The copy, cut and paste keys on the selected variant (messages 36, 35, 37); false when
    /// there is no variant to copy or the clipboard holds no variant.
    bool copyVariant();
    bool cutVariant();
    bool pasteVariant(bool clipboardHoldsVariant);

    /// Active variants from slot 0 up to the first inactive one, and over all 16 slots.
    int leadingActiveCount() const noexcept;
    int activeCount() const noexcept;
    /// Selects `requested`, held to the variants there are: the free slot after them only with
    /// `allowEmpty`, never above 15.
    std::size_t selectVariation(std::size_t requested, bool allowEmpty);
    /// "1" ... "16" for the active slots, then "+" while a slot is free; each with its slot
    /// (the "+" tab shows slot 15's page).
    std::vector<std::pair<std::string, std::size_t>> tabs() const;
    /// The zone's variant playback mode (0..4) as the record holds it.
    std::int32_t variantPlaybackMode() const;
    /// Whether some active variant's normalisation differs from 1 (a NaN counts).
    bool anyNormalized() const noexcept;

    /// The mode menus' choices for the selected variant: each writes the copy and sends it (the
    /// loop mode and direction as one undoable edit).
    void setPlayMode(std::int32_t mode);
    void setLoopMode(std::int32_t mode, std::int32_t direction);
    void setInterpolation(std::int32_t type);
    /// How the zone alternates between its variants (0..4), message 28.
    void setVariantPlaybackMode(std::int32_t mode);
    /// Region action 0..7 on the selected zones' variants, message 33.
    void applyRegionAction(std::int32_t action);

    /// The variant tab menu's actions on variant `index` (-1: every variant, for the
    /// normalisation): messages 31, 32, 35, 36 and 37 (paste after `index`).
    void normalize(std::int64_t index);
    void clearNormalization(std::int64_t index);
    void deleteVariantAt(std::int32_t index);
    void copyVariantAt(std::int32_t index);
    void pasteVariantAfter(std::int32_t index);
    /// Moves the listed points of the selected variant to the nearest zero crossings of the
    /// sample, within the limits the other points set, as one edit; false when nothing moved.
    bool snapToZeroCrossings(const std::vector<SnapPoint>& points, const SampleFrames* sample);
    /// Dropped files into the lead zone's slots from `slot` on (message 133), as many as fit
    /// below 16; false when there is no slot or no lead zone.
    bool loadFilesIntoSlots(const std::vector<std::string>& utf8Paths, int slot);
    /// Browser rows dropped on the tabs at `slot`. One row loads into that slot (a file by
    /// message 66, an element by 69); several rows follow the `used` variants (message 133).
    /// Refused with an error, sending nothing: more rows than free slots, or a file row that is
    /// not a single sample.
    std::optional<SampleTabError> dropBrowserRows(const std::vector<VariantDropRow>& rows,
                                                  bool severalRows, int slot, int used);
    /// Loads the next (or previous) loadable file of the shown sample's folder into the selected
    /// variant; false when there is no such file or no lead zone.
    bool jogSampleFile(const std::filesystem::path& samplePath, bool forward);

    EngineCopies& copies;
    EditorSends& sends;
    /// Runs after every field update has been sent, whoever wrote the copy (a field, a marker
    /// drag, a snap): the tab repaints, so that every field bound to the member shows it.
    std::function<void()> onFieldUpdateSent;
    tao::json::value variantView;
    std::array<VariantPoints, 16> points{};
    std::size_t selectedVariation{0};
    bool editAll{false};
};

/// The gain in decibels as the waveform's "Norm: ... dB" text shows it: the shortest text of
/// the float value 20 log10(gain).
std::string normalizationDecibelsText(float gain);

/// The facts of the shown sample's file information strip.
struct FileFacts
{
    double sampleRate{1.0};
    std::string format; // "I16", "F32" or "UNKWN"
    std::uint64_t frameCount{0};
    int channels{0};
    bool operator==(const FileFacts&) const = default;
};
/// "44.1kHz 2-chan I16. 132,300 samples (3.000s)".
std::string fileFactsLine(const FileFacts& facts);

namespace detail
{
/// Thousands separators for the frame count: the classic locale's punctuation with the given
/// separator and grouping.
struct comma_numpunct : std::numpunct<char>
{
    comma_numpunct(char separator, std::string grouping)
        : separator(separator), grouping(std::move(grouping))
    {
    }

  protected:
    char do_thousands_sep() const override { return separator; }
    std::string do_grouping() const override { return grouping; }

  private:
    char separator;
    std::string grouping;
};
} // namespace detail

/// The captions of the sample tab's buttons; empty for a value outside their lists.
std::string playModeCaption(std::int32_t playMode);
std::string loopModeCaption(std::int32_t loopMode, std::int32_t loopDirection);
std::string variantPlaybackCaption(std::int32_t mode);
std::string interpolationCaption(std::int32_t type);

/// The file after (or before) `current` among the loadable sample files of its folder, in byte
/// order of their UTF-8 paths, wrapping round; names that are not UTF-8 are skipped. None when the
/// folder cannot be listed or holds no loadable file.
std::optional<std::filesystem::path> neighbouringSampleFile(const std::filesystem::path& current,
                                                            bool forward);
} // namespace klvn::ui::app::edit_screen
