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

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ColorMap.h"
#include "SampleTabLogic.h"
#include "ZoneLayoutDisplay.h"

namespace klvn::ui::app::edit_screen
{
/// The loaded sample of the shown variant and the key its peaks are kept under.
struct ShownSample
{
    SampleFrames frames;
    std::string key;
    bool missing{false};
};

class SampleWaveform : public juce::Component
{
  public:
    SampleWaveform(VariantEditModel& owner, SamplePeakCache& peaks, ColourSource colours);

    /// A right-button press: the variant tab menu, opened from the waveform.
    std::function<void()> onPopupMenu;
    /// Where the shown variant's sample comes from (none: no sample loaded).
    std::function<std::optional<ShownSample>()> sampleSource;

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

    WaveformView view;
    WaveformHandles handles;
    WaveformMarkerDrag drags;
    std::vector<std::vector<PeakColumn>> columns;
    std::set<std::int64_t> playheads;
    int pathRebuilds{0};
    int handleRebuilds{0};

  private:
    juce::Colour colour(std::uint32_t id, float alpha = 1.f) const;

    VariantEditModel& owner;
    SamplePeakCache& peaks;
    ColourSource colours;
    std::optional<ShownSample> shown;
};
} // namespace klvn::ui::app::edit_screen
