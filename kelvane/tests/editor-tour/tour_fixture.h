// What the editor tours share: a real instrument on disk (an SFZ with filters and envelopes over
// WAV files the tour writes, and Debian's General MIDI SoundFont), the editor of a real plug-in
// in the host's window, steps that end with the checks every step must pass, and the pictures of
// the steps under out/screenshots/tour/.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/sine_wav.h"
#include "gui_test_support.h"
#include "reference_images.h"
#include "tour_step_hook.h"

namespace klvn::test::tour
{
namespace fs = std::filesystem;

/// Debian's General MIDI SoundFont (timgm6mb-soundfont).
inline const fs::path generalMidiSoundFont{"/usr/share/sounds/sf2/TimGM6mb.sf2"};

/// Writes an SFZ instrument into `folder`: two groups of looped tones split at middle C, the
/// low one under a resonant low-pass filter with its own envelope, the high one under a
/// high-pass filter, both with amplitude envelopes; returns the SFZ file.
inline fs::path writeFilteredSfz(const fs::path& folder)
{
    const auto samples = folder / "samples";
    fs::create_directories(samples);
    struct Tone
    {
        const char* file;
        double hz;
    };
    const Tone tones[]{
        {"c3.wav", 130.81}, {"g3.wav", 196.0}, {"c5.wav", 523.25}, {"g5.wav", 784.0}};
    for (const auto& t : tones)
        writeSineWav(samples / t.file, t.hz, 24000);
    const auto sfz = folder / "filtered-tones.sfz";
    std::ofstream out(sfz);
    out << "<global> ampeg_attack=0.01 ampeg_decay=0.6 ampeg_sustain=70 ampeg_release=0.4\n"
           "<group> lokey=0 hikey=59 fil_type=lpf_2p cutoff=800 resonance=6\n"
           "        fileg_attack=0.02 fileg_decay=0.5 fileg_sustain=20 fileg_depth=2400\n"
           "<region> sample=samples/c3.wav pitch_keycenter=48 lokey=0 hikey=52\n"
           "<region> sample=samples/g3.wav pitch_keycenter=55 lokey=53 hikey=59\n"
           "<group> lokey=60 hikey=127 fil_type=hpf_2p cutoff=300 ampeg_release=1.2\n"
           "<region> sample=samples/c5.wav pitch_keycenter=72 lokey=60 hikey=75\n"
           "<region> sample=samples/g5.wav pitch_keycenter=79 lokey=76 hikey=127\n";
    return sfz;
}

/// Where the tours write their pictures.
inline juce::File tourPictures(const std::string& tour)
{
    return juce::File(KLVN_TOUR_CAPTURE_DIR).getChildFile(tour);
}

/// A file name made of a step's name: letters, digits and dashes.
inline std::string pictureName(int number, const std::string& step)
{
    std::string out = std::to_string(number);
    out = std::string(out.size() < 3 ? 3 - out.size() : 0, '0') + out + "-";
    for (const char c : step)
        out.push_back(std::isalnum(static_cast<unsigned char>(c))
                          ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                          : '-');
    return out + ".png";
}

} // namespace klvn::test::tour
