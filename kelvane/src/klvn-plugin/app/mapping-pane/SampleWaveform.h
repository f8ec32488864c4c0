/*
 * The sample tab's waveform on JUCE: the shown variant's sample with its played region, loop,
 * markers and handles, whose drags `WaveformMarkerDrag` turns into variant edits.
 *
 * Two rebuilds: the handles (cheap, after every drag step) and the paths (the peak columns of the
 * visible range, read from the sample's peak pyramid, after a resize, a zoom or a new variant).
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "theme/ColorMap.h"
#include "mapping-pane-logic/SampleTabLogic.h"
#include "mapping-pane/ZoneLayoutDisplay.h"

namespace klvn::ui::app::edit_screen
{
/// The loaded sample of the shown variant, as one lookup found it, and the key its peaks are
/// kept under. `hold` keeps the frames alive while this record exists, so a record is made for
/// one use and dropped after it.
struct ShownSample
{
    SampleFrames frames;
    std::string key;
    bool missing{false};
    std::shared_ptr<const void> hold;
    /// The display name, and the secondary text shown after it in brackets (may be empty).
    std::string displayName, secondaryName;
    std::string pathUtf8;
    std::uint32_t sampleRate{0};
    /// 0 for 16-bit integer frames, 1 for float frames.
    std::int32_t format{-1};
    /// The markers stored in the file: (start, end) frames.
    std::vector<std::pair<std::int32_t, std::int32_t>> markers;
};

class SampleWaveform : public juce::Component
{
  public:
    SampleWaveform(VariantEditModel& owner, SamplePeakCache& peaks, ColourSource colours);

    /// A right-button press: the variant tab menu, opened from the waveform.
    std::function<void()> onPopupMenu;
    /// Where the shown variant's sample comes from (none: no sample loaded).
    std::function<std::optional<ShownSample>()> sampleSource;
    /// A double click anywhere on the view: the container shows its mapping tab.
    std::function<void()> onDoubleClick;

    void rebuildHandles();
    void rebuildPaths();
    /// The sample position of a voice playing this variant, drawn as a line until cleared.
    void addPlayhead(std::int64_t position);
    void clearPlayheads();
    void setHorizontalView(double start, double zoom);
    void setVerticalView(double start, double zoom);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    WaveformView view;
    WaveformHandles handles;
    WaveformMarkerDrag drags;
    std::vector<std::vector<PeakColumn>> columns;
    std::set<std::int64_t> playheads;
    /// The sample tab shows a zone: otherwise only the background and frame are drawn.
    bool tabActive{true};
    int pathRebuilds{0};
    int handleRebuilds{0};

  private:
    juce::Colour colour(std::uint32_t id, float alpha = 1.f) const;
    /// The shown variant's sample, looked up afresh for one use.
    std::optional<ShownSample> lookUp() const;
    /// The waveform's layers, painted one after another by a LayerPainter.
    void paintWaveform(juce::Graphics& g, const ShownSample& shown);
    struct LayerPainter;

    VariantEditModel& owner;
    SamplePeakCache& peaks;
    ColourSource colours;
};
} // namespace klvn::ui::app::edit_screen
