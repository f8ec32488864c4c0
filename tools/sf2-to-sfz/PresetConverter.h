/*
 * PresetConverter: one preset of an SF2 file as SFZ text, written the way SoundFont-to-SFZ
 * converters write them: one region per pair of preset and instrument zone, with its key and
 * velocity ranges, sample window and loop, tuning, level and pan, the amplitude envelope
 * (`ampeg_*`), the low-pass filter (`fil_type`, `cutoff`, `resonance`) with its envelope
 * (`fileg_*`) and velocity tracking, the pitch envelope (`pitcheg_*`), the two LFOs (`lfo1_*` and
 * `lfo2_*`, or the older `amplfo_*`, `fillfo_*` and `pitchlfo_*`), the velocity response
 * (`amp_veltrack`, or `amp_velcurve_*` points when the preset shapes it) and exclusive classes
 * (`group`, `off_by`).
 *
 * Generator values follow the format's rules: a zone's own value over its global zone's over
 * the default at the instrument level, the preset level adding its offsets (ranges intersect);
 * units are converted from timecents, centibels, absolute cents and tenths of a percent to
 * seconds, dB, Hz and percent.
 *
 * Each sample header the preset uses is one mono 16-bit WAV file beside the SFZ text
 * (`samples/<index>_<name>.wav`).
 */
#pragma once

#include "SoundFontFile.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace sf2sfz
{
struct ConversionOptions
{
    /// Which LFO opcodes to write: the numbered `lfoN_*` ones, or the older fixed-purpose ones.
    enum class LfoOpcodes
    {
        Numbered,
        Classic,
    };
    LfoOpcodes lfos{LfoOpcodes::Numbered};
};

/// The SFZ text of `preset`; `samplesUsed` receives the index of every sample header its regions
/// name (each names "samples/" and sampleFileName of its index).
std::string convertPreset(const SoundFontFile& font, const Preset& preset,
                          const ConversionOptions& options, std::set<std::size_t>& samplesUsed);

/// The file name of sample header `index` inside the samples folder: its index and its name
/// with every character but letters, digits, '-' and '_' replaced by '_'.
std::string sampleFileName(const SoundFontFile& font, std::size_t index);

/// A mono 16-bit PCM WAV file of the sample's frames at its rate.
std::vector<std::uint8_t> wavFileOf(const SoundFontFile& font, const SampleHeader& sample);

/// Writes the preset as `sfzPath` and the samples it uses into the "samples" folder beside it
/// (a sample file already there is kept, and so is an SFZ file that already holds the preset's
/// text, its modification time unchanged); false with `error` set when a file cannot be written.
bool writePreset(const SoundFontFile& font, const Preset& preset, const ConversionOptions& options,
                 const std::filesystem::path& sfzPath, std::string& error);
} // namespace sf2sfz
