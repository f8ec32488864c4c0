/*
 * FileWatch: the files something was read from, with the modification time they had then, so
 * that a later look tells whether they changed on disk.
 *
 * A watch is a plain value: it is copied out of an engine once, when a load ends, and then
 * polled by another thread with no lock of the engine's held (polling costs one file status per
 * file, which may take milliseconds on a busy or remote disk). Any thread; no locks.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace sfz
{
class FileWatch
{
  public:
    /// What counts as a change of the recorded time.
    enum class Rule
    {
        Newer,     // the newest file is newer than the recorded time
        Different, // the newest file's time differs from the recorded one
    };

    /// Watches nothing: never changed.
    FileWatch() = default;
    /// Watches the files against `recorded`; no recorded time watches nothing.
    FileWatch(std::vector<std::filesystem::path> files,
              std::optional<std::filesystem::file_time_type> recorded, Rule rule);

    /// The newest modification time of the files that can be looked at; none when none can.
    static std::optional<std::filesystem::file_time_type>
    newestTime(const std::vector<std::filesystem::path>& files);

    /// Whether the files changed by the rule since the recorded time (a file that cannot be
    /// looked at is left out; none that can: no change).
    bool changed() const;
    bool empty() const noexcept { return files_.empty() || !recorded_; }

  private:
    std::vector<std::filesystem::path> files_;
    std::optional<std::filesystem::file_time_type> recorded_;
    Rule rule_{Rule::Newer};
};
} // namespace sfz
