/*
 * Tuning: the frequency of every key, from twelve-tone equal temperament or a Scala scale.
 *
 * A Scala file (".scl") holds comment lines starting with '!', a description line, the number
 * of notes, then one pitch per line: cents when the value has a period, otherwise a ratio
 * "a/b" or a whole number. The scale's last pitch is its period (usually the octave). The root
 * key sounds at its equal-tempered frequency for the tuning frequency (key 69 at 440 Hz by
 * default) and the scale's degrees repeat from there. A file that cannot be read or parsed
 * leaves the current scale as it was and reports a "[tamsel] " line on the error stream.
 * Loading runs on a non-real-time thread; the key lookups never allocate. A scale may be read
 * (readScalaFile) on a thread of its own and handed to a tuning in use later (useScale), so
 * that the file is read with no lock of the engine held.
 *
 * makeStretchTuning gives per-key frequency factors for a piano-like stretched octave.
 */
#pragma once

#include "tamsel/files/FileWatch.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace sfz
{
/// A Scala file read and parsed: its ratios (degree 1..n above the root; the last is the
/// period), its path and its modification time when it was read.
struct ScalaScale
{
    std::vector<double> ratios;
    std::filesystem::path path;
    std::optional<std::filesystem::file_time_type> time;
};

/// Reads and parses a Scala file (at most 1 MiB); nothing, with a "[tamsel] " line on the error
/// stream, when it cannot be read or parsed. Any thread.
std::optional<ScalaScale> readScalaFile(const std::filesystem::path& path);
/// The watch of a Scala file read at `time`: any other time on disk is a change.
FileWatch watchScalaFile(const std::filesystem::path& path,
                         std::optional<std::filesystem::file_time_type> time);

class Tuning
{
  public:
    Tuning();

    /// Loads a scale from a file; false (scale unchanged) when it cannot be read or parsed.
    bool loadScalaFile(const std::filesystem::path& path);
    /// Loads a scale from text (the contents of a Scala file).
    bool loadScalaString(std::string_view text);
    void setScalaRootKey(int rootKey);
    int getScalaRootKey() const noexcept { return rootKey_; }
    void setTuningFrequency(float frequency);
    float getTuningFrequency() const noexcept { return tuningFrequency_; }
    /// Back to equal temperament (root 60 and the tuning frequency stay).
    void loadEqualTemperament();

    /// Frequency in Hz of a key 0..127 (keys outside are clamped).
    float getFrequencyOfKey(int key) const noexcept;
    /// The key, with fraction, that sounds a key of this tuning in equal temperament at 440 Hz.
    float getKeyFractional12TET(float key) const noexcept;
    /// Takes the scale in place of the current one, without allocating; `scale` then holds the
    /// previous scale (to be freed by the caller, outside any lock it holds).
    void useScale(ScalaScale& scale) noexcept;
    /// True when the Scala file loaded last has changed on disk since.
    bool shouldReloadScala() const;
    /// The Scala file loaded last with its time then (empty in equal temperament or after a
    /// scale from text).
    FileWatch scalaFileWatch() const;

  private:
    void updateKeys();

    int rootKey_{60};
    float tuningFrequency_{440.0f};
    std::vector<double> ratios_; // degree 1..n as ratios above the root (the last is the period)
    std::array<float, 128> frequencies_{};
    std::filesystem::path scalaPath_;
    std::optional<std::filesystem::file_time_type> scalaTime_;
};

/// Per-key frequency factors for stretch `ratio` in (0, 1]; factors 1 outside that range.
std::array<float, 128> makeStretchTuning(float ratio);
} // namespace sfz
